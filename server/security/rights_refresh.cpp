#include "server/security/rights_refresh.h"

#include <exception>
#include <string>

#include "protocol/debug_log.h"
#include "server/core/context/company_security.h"
#include "server/core/context/company_structure.h"

namespace server::accounts {

void reloadCompanyRights(server::core::TCompanyStructure* company) {
    if (!company) return;
    try {
        auto transaction = company->MainPool().GetTransaction();
        company->Security().ReloadAndSendRights(*transaction);
        transaction->rollback();
        company->MainPool().ReleaseTransaction(std::move(transaction));
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(
            "Permisos de la compania " + company->Name() + " no recargados: " + e.what(), true);
    }
}

}  // namespace server::accounts
