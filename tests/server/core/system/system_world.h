#pragma once
// Test support for the system objects: a CoreWorld with the system commands,
// one company and a session logged into it (user ANA on computer PC-CAJA),
// and run(), which sends a request for that session and answers its reply.

#include <string>
#include <utility>
#include <vector>

#include "server/core/system/system_commands.h"
#include "tests/server/core/testing/core_world.h"

namespace server::core::testing {

class SystemObjectsWorld : public CoreWorld {
  public:
    explicit SystemObjectsWorld(WorldOptions options = {}) : CoreWorld(std::move(options)) {
        registry().registerUnit(systemCommands());
        company = &addCompany();
        who = connect(company, "ANA");
        who.session->SetComputerName("PC-CAJA");
    }

    // The reply to the request (pushes skipped); code -100 when none came.
    protocol::TClientServerMessage run(protocol::TClientServerMessage request) {
        const size_t before = who.connection->frameCount();
        engine().AddClientJob(request, who.session);
        for (size_t want = before + 1; want <= before + 8; ++want) {
            if (!who.connection->waitForFrames(want, kWait)) break;
            std::vector<protocol::TClientServerMessage> all = who.connection->messages();
            if (all.back().Code != 0) return std::move(all.back());
        }
        protocol::TClientServerMessage none;
        none.Code = -100;
        return none;
    }
    protocol::TClientServerMessage request(const std::string& command) {
        return makeRequest(command, ++m_id);
    }

    TCompanyStructure* company = nullptr;
    TestSession who;

  private:
    int m_id = 0;
};

}  // namespace server::core::testing
