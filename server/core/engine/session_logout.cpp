/*
 * Builds a LOGOUT request by hand and runs it through the same create-and-run path that serves a
 * request, bound to the closing session and its company. A failure there is only logged, so
 * control reaches the detaching steps at the end. The session's own lock is held from the first
 * check to the last step.
 */
#include "server/core/engine/session_logout.h"

#include <mutex>

#include "protocol/debug_log.h"
#include "server/core/context/client.h"
#include "server/core/context/company_security.h"
#include "server/core/context/company_structure.h"
#include "server/core/context/server_context.h"
#include "server/core/engine/server_object_life.h"

namespace server::core {

void logoutDisconnectedSession(ServerContext& context, const std::shared_ptr<TClient>& session) {
    if (!session) return;
    // Taken before the login check: a second caller waits here, then finds the session logged out
    // and returns.
    std::unique_lock<std::mutex> lock = session->LogoutLock();
    if (!session->IsLoggedIn()) return;
    TCompanyStructure* company = session->Company();
    try {
        // The journal entry names its command, so it can be told apart (and
        // replayed) like any other.
        protocol::TClientServerMessage request;
        request.SetAsString(field::kServer, "LOGOUT");
        ServerObjectBinding binding;
        binding.context = &context;
        binding.request = &request;
        binding.session = session;
        binding.company = company;
        // With no object made for the command, only the detaching below happens.
        if (std::unique_ptr<TBaseServer> object = createBoundObject("LOGOUT", binding)) {
            const ObjectLifeResult result = runServerObject(*object);
            if (result.outcome == ObjectOutcome::Failed) {
                protocol::WriteDebugLog("LOGOUT al desconectar: " + result.failureText);
            } else if (result.outcome == ObjectOutcome::NoConnections) {
                protocol::WriteDebugLog("LOGOUT al desconectar: " + noConnectionsText("LOGOUT"));
            }
        }
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("LOGOUT al desconectar: ") + e.what());
    }
    // Whatever LOGOUT did, the session leaves its user.
    if (company) company->Security().DetachSession(*session);
    session->SetUser(nullptr);
}

}  // namespace server::core
