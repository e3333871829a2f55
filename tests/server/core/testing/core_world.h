#pragma once
// A small server for the core's tests: the runtime (registry with the test
// commands, sessions, engine), companies on embedded databases, and
// logged-in sessions whose connections record what they receive.

#include <chrono>
#include <memory>
#include <string>

#include "server/core/registry/server_runtime.h"
#include "server/core/session/user.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/core/testing/recording_connection.h"
#include "tests/server/core/testing/test_server_objects.h"

namespace server::core::testing {

struct WorldOptions {
    int workerLimit = 20;
    bool journal = true;
};

struct TestSession {
    std::shared_ptr<RecordingConnection> connection;
    std::shared_ptr<TClient> session;
};

class CoreWorld {
  public:
    explicit CoreWorld(WorldOptions options = {}) : m_runtime(settingsOf(options)) {
        registerTestCommands(m_runtime.Registry());
    }

    ServerRuntime& runtime() { return m_runtime; }
    TProcessManager& engine() { return m_runtime.Engine(); }
    ServerContext& context() { return m_runtime.Context(); }
    const std::filesystem::path& folder() const { return m_folder.path(); }

    TCompanyStructure& addCompany(const CompanySetup& setup) {
        return m_runtime.Companies().Add(makeCompany(m_folder.path(), setup));
    }

    // A session in the session list; logged into `company` unless none.
    TestSession connect(TCompanyStructure* company, const std::string& user = "ADMIN") {
        TestSession s;
        s.connection = std::make_shared<RecordingConnection>();
        s.session = std::make_shared<TClient>(s.connection);
        if (company) {
            s.session->SetCompany(company);
            s.session->SetUser(std::make_shared<TUser>("USR_" + user, user));
        }
        m_runtime.Sessions().Add(s.session);
        return s;
    }

  private:
    static RuntimeSettings settingsOf(const WorldOptions& options) {
        RuntimeSettings settings;
        settings.workerLimit = options.workerLimit;
        settings.logDatabaseEnabled = options.journal;
        return settings;
    }

    TempFolder m_folder;  // outlives the runtime and its companies
    ServerRuntime m_runtime;
};

inline protocol::TClientServerMessage makeRequest(const std::string& command, int requestID) {
    protocol::TClientServerMessage request;
    request.Code = 0;
    request.SetAsString("Server", command);
    request.SetAsInteger("RequestID", requestID);
    return request;
}

inline constexpr std::chrono::milliseconds kWait{10000};

}  // namespace server::core::testing
