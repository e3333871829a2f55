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
    JournalReplayCompany(const std::filesystem::path& folder, const std::string& base,
                         const std::string& log)
        : m_runtime(settings(), server::app::serverCommandUnits({})),
          m_company(m_runtime.companies().Add(server::app::startCompany(
              config(base, log), startSettings(folder), 0, [](const std::string&) {}))) {}
    ~JournalReplayCompany() { m_runtime.shutdown(); }
    JournalReplayCompany(const JournalReplayCompany&) = delete;
    JournalReplayCompany& operator=(const JournalReplayCompany&) = delete;

    // Replays the journaled request under its source identity, its position
    // kept under `positionKey`; true when it applied.
    bool Replay(protocol::TClientServerMessage& message, const server::core::JournalEntry& source,
                const std::string& positionKey) {
        protocol::TClientServerMessage own;
        server::core::TProcMsgBaseServer self;
        server::core::ServerObjectBinding binding;
        binding.context = &m_runtime.context();
        binding.request = &own;
        binding.company = &m_company;
        self.Bind(binding);
        return self.ProcessNodeMessage(message, source, positionKey, source.Time, true);
    }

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
    static server::app::CompanyStartSettings startSettings(const std::filesystem::path& folder) {
        server::app::CompanyStartSettings s;
        s.dataFolder = folder;
        s.poolConnections = 4;
        return s;
    }

    server::app::ServerRuntime m_runtime;
    server::core::TCompanyStructure& m_company;
};

}  // namespace testing_support
