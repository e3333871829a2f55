#include "server/security/rights_refresh.h"

#include "server/core/context/company_structure.h"

namespace server::accounts {

void reloadCompanyRights(server::core::TCompanyStructure* company) {
    if (company) company->ReloadRights();
}

}  // namespace server::accounts
