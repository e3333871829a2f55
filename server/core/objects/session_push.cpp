/*
 * Delivers one message to the sessions that pass the login, company and connection tests, sharing
 * the encoded bytes between sessions of the same compression kind. Failures are caught per session
 * inside the walk, so the count returned covers completed sends only.
 */
#include "server/core/objects/session_push.h"

#include <array>

#include "protocol/debug_log.h"
#include "protocol/frame.h"
#include "server/core/context/session_list.h"
#include "server/core/objects/base_server.h"

namespace server::core {

int pushToSessions(const SessionList& sessions, const protocol::TClientServerMessage& message,
                   const TCompanyStructure* company) {
    if (!hasContent(message)) return 0;
    std::array<Frame, 4> frames;  // by compression kind, encoded on first need
    int reached = 0;
    sessions.forEach([&](const std::shared_ptr<TClient>& session) {
        if (!session->IsLoggedIn()) return;
        if (company && session->Company() != company) return;
        if (!session->Connected()) return;
        try {
            // A compression kind beyond the array makes at() throw, which the catch below turns
            // into a log line for this session alone.
            Frame& frame = frames.at(static_cast<size_t>(session->CompressionKind()));
            // If encoding throws, the slot stays empty and the next session of that kind tries
            // again.
            if (!frame) {
                frame = std::make_shared<const std::vector<uint8_t>>(
                    protocol::encodeFrame(message, session->CompressionKind()));
            }
            session->SendFrame(frame);
            ++reached;
        } catch (const std::exception& e) {
            protocol::WriteDebugLog("Push " + message.GetAsString(field::kServer) +
                                    " a la sesion " + session->SessionID() +
                                    " no enviado: " + e.what());
        }
    });
    return reached;
}

}  // namespace server::core
