#pragma once
// The branch a retail command works in: the branch of the requesting
// session's company, else of the object's company (a replay or a scheduled
// request), else none. Any thread.

#include <memory>
#include <string>

namespace server::core {
class TClient;
class TCompanyStructure;
}  // namespace server::core

namespace server::retail {

std::string sessionBranch(const std::shared_ptr<server::core::TClient>& session,
                          const server::core::TCompanyStructure* company);

}  // namespace server::retail
