#pragma once
// The staff commands' tests: a core test world with the staff commands
// registered, and a helper that runs one request of a session through the
// engine and collects what that session received.

#include <string>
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

// Runs the request for `who` and waits for its reply (a frame with a code
// other than 0); answers the reply and, through `pushes`, the pushes that
// arrived before it.
inline protocol::TClientServerMessage runRequest(
    CoreWorld& world, TestSession& who, protocol::TClientServerMessage request,
    std::vector<protocol::TClientServerMessage>* pushes = nullptr) {
    const size_t before = who.connection->frameCount();
    world.engine().AddClientJob(request, who.session);
    for (size_t want = before + 1; want <= before + 4; ++want) {
        if (!who.connection->waitForFrames(want, kWait)) break;
        std::vector<protocol::TClientServerMessage> all = who.connection->messages();
        if (all.back().Code != 0) {
            if (pushes) {
                pushes->clear();
                for (size_t i = before; i + 1 < all.size(); ++i)
                    pushes->push_back(std::move(all[i]));
            }
            return std::move(all.back());
        }
    }
    protocol::TClientServerMessage none;
    none.Code = -100;
    return none;
}

inline protocol::TClientServerMessage command(
    const std::string& name, std::vector<std::pair<std::string, std::string>> fields = {}) {
    static int requestID = 1000;
    protocol::TClientServerMessage request = makeRequest(name, ++requestID);
    for (auto& [key, value] : fields) request.SetAsString(key, value);
    return request;
}

}  // namespace server::staff::testing
