#pragma once
// A small server for the core's tests: the core's process-wide objects
// (companies, nodes, registry with the engine's and the test commands,
// sessions, engine),
// made in the running server's order, companies on embedded databases, and
// logged-in sessions whose connections record what they receive.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/core/context/company_security.h"
#include "server/core/context/company_structures.h"
#include "server/core/context/server_context.h"
#include "server/core/context/server_node.h"
#include "server/core/context/session_list.h"
#include "server/core/context/user.h"
#include "server/core/engine/core_commands.h"
#include "server/core/engine/process_manager.h"
#include "server/core/registry/server_object_registry.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/core/testing/recording_connection.h"
#include "tests/server/core/testing/test_server_objects.h"

namespace server::core::testing {

struct WorldOptions {
    int workerLimit = 20;
    bool journal = true;
    EngineSettings engine{};  // its workerLimit is the one above
};

struct TestSession {
    std::shared_ptr<RecordingConnection> connection;
    std::shared_ptr<TClient> session;
};

class CoreWorld {
  public:
    explicit CoreWorld(WorldOptions options = {})
        : m_context{m_companies, m_sessions, m_nodes, m_registry, nullptr, options.journal} {
        m_registry.registerUnit(coreCommands());
        registerTestCommands(m_registry);
        options.engine.workerLimit = options.workerLimit;
        m_engine = std::make_unique<TProcessManager>(m_context, std::move(options.engine));
        m_context.engine = m_engine.get();
        m_context.cronTasks = m_engine.get();
    }
    ~CoreWorld() {
        for (const std::shared_ptr<TClient>& session : m_sessions.takeAll()) {
            session->Connection().close();
        }
        m_engine->Stop();
    }
    CoreWorld(const CoreWorld&) = delete;
    CoreWorld& operator=(const CoreWorld&) = delete;

    TProcessManager& engine() { return *m_engine; }
    ServerContext& context() { return m_context; }
    ServerObjectRegistry& registry() { return m_registry; }
    SessionList& sessions() { return m_sessions; }
    TCompanyStructures& companies() { return m_companies; }
    const std::filesystem::path& folder() const { return m_folder.path(); }

    TCompanyStructure& addCompany(const CompanySetup& setup = {}) {
        return m_companies.Add(makeCompany(m_folder.path(), setup));
    }
    // A company of `key` naming `shared`'s main database file by another name.
    TCompanyStructure& addCompanyNamingFileOf(const TCompanyStructure& shared,
                                              const std::string& key) {
        return m_companies.Add(makeCompanyNamingFileOf(m_folder.path(), shared, key));
    }

    // A session in the session list; logged into `company` unless none.
    TestSession connect(TCompanyStructure* company, const std::string& user = "ADMIN") {
        TestSession s;
        s.connection = std::make_shared<RecordingConnection>();
        s.session = std::make_shared<TClient>(s.connection);
        if (company) {
            s.session->SetCompany(company);
            // The administrator as LOGIN attaches it (a security account:
            // the key alone makes no administrator); others as bare users.
            if (user == "ADMIN")
                s.session->SetUser(std::make_shared<TSecurityUser>("USR_ADMIN", user, user));
            else
                s.session->SetUser(std::make_shared<TUser>("USR_" + user, user));
        }
        m_sessions.add(s.session);
        return s;
    }

  private:
    TempFolder m_folder;  // outlives the companies
    TCompanyStructures m_companies;
    NodeList m_nodes;
    ServerObjectRegistry m_registry;
    SessionList m_sessions;
    ServerContext m_context;
    std::unique_ptr<TProcessManager> m_engine;
};

inline protocol::TClientServerMessage makeRequest(const std::string& command, int requestID) {
    protocol::TClientServerMessage request;
    request.Code = 0;
    request.SetAsString("Server", command);
    request.SetAsInteger("RequestID", requestID);
    return request;
}

inline constexpr std::chrono::milliseconds kWait{10000};

// Runs the request for `who` and answers its reply: the first frame after
// those the session already had whose code is neither 0 (a push) nor 999 (a
// progress line). Pushes of other sessions' work may arrive before the reply
// or after it; `before` gets those that came before it. Code -100 when no
// reply came within `wait`.
inline protocol::TClientServerMessage runForReply(
    CoreWorld& world, TestSession& who, protocol::TClientServerMessage request,
    std::vector<protocol::TClientServerMessage>* before = nullptr,
    std::chrono::milliseconds wait = kWait) {
    const size_t start = who.connection->frameCount();
    world.engine().AddClientJob(request, who.session);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::vector<protocol::TClientServerMessage> earlier;
    for (size_t seen = start;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        if (!who.connection->waitForFrames(
                seen + 1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)))
            break;
        const std::vector<Frame> frames = who.connection->frames();
        for (; seen < frames.size(); ++seen) {
            protocol::TClientServerMessage message;
            if (!RecordingConnection::decode(frames[seen], message)) continue;
            if (message.Code == 0 || message.Code == 999) {
                earlier.push_back(std::move(message));
                continue;
            }
            if (before) *before = std::move(earlier);
            return message;
        }
    }
    protocol::TClientServerMessage none;
    none.Code = -100;
    return none;
}

// Waits (bounded) until none of the session's requests is in the engine.
inline bool engineLeftBy(const TClient& session) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (session.RequestsInEngine() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return session.RequestsInEngine() == 0;
}

}  // namespace server::core::testing
