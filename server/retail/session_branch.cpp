/*
 * Resolves the branch UUID by falling through: a null session, or one without a company, leaves
 * the choice to the company pointer, which may be null.
 */
#include "server/retail/session_branch.h"

#include "server/core/context/client.h"
#include "server/core/context/company_structure.h"

namespace server::retail {

std::string sessionBranch(const std::shared_ptr<server::core::TClient>& session,
                          const server::core::TCompanyStructure* company) {
    if (session && session->Company()) return session->Company()->BranchUUID();
    return company ? company->BranchUUID() : std::string();
}

}  // namespace server::retail
