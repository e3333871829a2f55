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
        return runForReply(*this, who, std::move(request));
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
