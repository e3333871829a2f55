#pragma once
// The staff commands' tests: a core test world with the staff commands
// registered, and a helper that runs one request of a session through the
// engine and collects what that session received.

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "server/security/security_commands.h"
#include "server/staff/staff_commands.h"
#include "tests/server/core/testing/core_world.h"

namespace server::staff::testing {

using server::core::testing::CompanySetup;
using server::core::testing::CoreWorld;
using server::core::testing::kWait;
using server::core::testing::makeRequest;
using server::core::testing::TestSession;

inline const CompanySetup kCompanyA{"A", "Norte", "NODE-A", "BRANCH-A", 8};
inline const CompanySetup kCompanyB{"B", "Sur", "NODE-B", "BRANCH-B", 8};

class StaffWorld : public CoreWorld {
  public:
    explicit StaffWorld(const server::accounts::LoginSettings& login = {}) {
        registry().registerUnit(server::accounts::loginCommands(login));
        registry().registerUnit(staffCommands());
    }
};

// Runs the request for `who` and answers its reply and, through `pushes`,
// the pushes that arrived before it.
inline protocol::TClientServerMessage runRequest(
    CoreWorld& world, TestSession& who, protocol::TClientServerMessage request,
    std::vector<protocol::TClientServerMessage>* pushes = nullptr) {
    return server::core::testing::runForReply(world, who, std::move(request), pushes);
}

inline protocol::TClientServerMessage command(
    const std::string& name, std::vector<std::pair<std::string, std::string>> fields = {}) {
    static std::atomic<int> requestID{1000};
    protocol::TClientServerMessage request = makeRequest(name, ++requestID);
    for (auto& [key, value] : fields) request.SetAsString(key, value);
    return request;
}

}  // namespace server::staff::testing
