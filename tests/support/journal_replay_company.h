#pragma once
// Test and benchmark support: a server runtime without network serving one
// company "EMP1" on the given databases with the journal on, into which
// journal entries are replayed in this process under their source identity
// (as a friend company or a node's exchange does). Needs server_app.
// The runtime is shut down on destruction. One thread.

#include <filesystem>
#include <string>

#include "protocol/client_server_message.h"
#include "server/app/command_units.h"
#include "server/app/server_runtime.h"
#include "server/app/services/company_start.h"
#include "server/core/engine/journal_replay.h"

namespace testing_support {

class JournalReplayCompany {
  public:
    // `base` and `log` as the INI gives them (a server's "host/port:path"
    // included); `user` and `password`: the database account, empty for the
    // program's default.
    JournalReplayCompany(const std::filesystem::path& folder, const std::string& base,
                         const std::string& log, const std::string& user = {},
                         const std::string& password = {})
        : m_runtime(settings(), server::app::serverCommandUnits({})),
          m_company(m_runtime.companies().Add(
              server::app::startCompany(config(base, log), startSettings(folder, user, password), 0,
                                        [](const std::string&) {}))) {}
    ~JournalReplayCompany() { m_runtime.shutdown(); }
    JournalReplayCompany(const JournalReplayCompany&) = delete;
    JournalReplayCompany& operator=(const JournalReplayCompany&) = delete;

    // Replays the journaled request under its source identity, its position
    // kept under `positionKey`; true when it applied.
    bool Replay(protocol::TClientServerMessage& message, const server::core::JournalEntry& source,
                const std::string& positionKey) {
        return server::core::classOf(Outcome(message, source, positionKey)) ==
               server::core::ReplayClass::Done;
    }
    // The same, answering the replay's outcome; it runs within the calling
    // thread's call bound (call_bound.h), as an exchange's replay does.
    server::core::ReplayOutcome Outcome(protocol::TClientServerMessage& message,
                                        const server::core::JournalEntry& source,
                                        const std::string& positionKey) {
        protocol::TClientServerMessage own;
        server::core::TProcMsgBaseServer self;
        server::core::ServerObjectBinding binding;
        binding.context = &m_runtime.context();
        binding.request = &own;
        binding.company = &m_company;
        self.Bind(binding);
        return self.ReplayNodeMessage(message, source, positionKey, source.Time, true);
    }
    server::core::TCompanyStructure& Company() { return m_company; }

  private:
    static server::app::RuntimeSettings settings() {
        server::app::RuntimeSettings s;
        s.logDatabaseEnabled = true;
        s.workerLimit = 4;
        return s;
    }
    static server::app::CompanyConfig config(const std::string& base, const std::string& log) {
        server::app::CompanyConfig c;
        c.Key = "EMP1";
        c.Name = "Central";
        c.Base = base;
        c.Log = log;
        return c;
    }
    static server::app::CompanyStartSettings startSettings(const std::filesystem::path& folder,
                                                           const std::string& user,
                                                           const std::string& password) {
        server::app::CompanyStartSettings s;
        s.dataFolder = folder;
        s.poolConnections = 4;
        if (!user.empty()) s.dbUser = user;
        if (!password.empty()) s.dbPassword = password;
        return s;
    }

    server::app::ServerRuntime m_runtime;
    server::core::TCompanyStructure& m_company;
};

}  // namespace testing_support
