// The server's terminal services: the engine's synchronous road and the
// company's sessions.

#include <utility>

#include "server/core/context/server_context.h"
#include "server/core/engine/process_manager.h"
#include "server/core/objects/session_push.h"
#include "server/terminals/terminal_services.h"

namespace server::terminals {

namespace {

// Keeps the context and the company by reference, so both must outlive this object.
class EngineTerminalServices final : public TerminalServices {
  public:
    EngineTerminalServices(server::core::ServerContext& context,
                           server::core::TCompanyStructure& company, bool commLogForced)
        : m_context(context), m_company(company), m_commLogForced(commLogForced) {}

    // Without an engine in the context nothing runs and the answer is false; otherwise the answer
    // is that of the synchronous execution, which ends before this returns.
    bool storePunch(protocol::TClientServerMessage& request) override {
        if (!m_context.engine) return false;
        return m_context.engine->ExecuteSync(request, nullptr, m_company);
    }
    void pushToClients(const protocol::TClientServerMessage& message) override {
        server::core::pushToSessions(m_context.sessions, message, &m_company);
    }
    // Answers a copy read from the context at each call, so the caller may keep it.
    std::filesystem::path exportFolder() const override { return m_context.exportFolder; }
    bool commLogForced() const override { return m_commLogForced; }

  private:
    server::core::ServerContext& m_context;
    server::core::TCompanyStructure& m_company;
    // Copied at construction: a later change of the switch is not seen by this object.
    bool m_commLogForced;
};

}  // namespace

std::unique_ptr<TerminalServices> makeEngineTerminalServices(
    server::core::ServerContext& context, server::core::TCompanyStructure& company,
    bool commLogForced) {
    return std::make_unique<EngineTerminalServices>(context, company, commLogForced);
}

}  // namespace server::terminals
