/*
 * Passes the caller's choice of recipients on to the company's own rights reload.
 */
#include "server/security/rights_refresh.h"

namespace server::accounts {

void reloadCompanyRights(server::core::TCompanyStructure* company, server::core::RightsSend send) {
    if (company) company->ReloadRights(send);
}

}  // namespace server::accounts
