/*
 * Holds the state a command shares with its caller: Bind supplies the request and its
 * surroundings, and the accessors refuse to work before that by throwing std::logic_error. The
 * update kind lives in the request itself, so SetUpdateKind and UpdateKind meet there, while
 * outcomes and errors gather in the object's own reply.
 */
#include "server/core/objects/base_server.h"

#include <stdexcept>
#include <utility>

#include "protocol/debug_log.h"
#include "server/core/base/server_exception.h"
#include "server/core/context/client.h"
#include "server/core/objects/session_push.h"

namespace server::core {

// The message's Code is not counted: one that carries only a code is empty.
bool hasContent(const protocol::TClientServerMessage& message) {
    return message.ParamCount() > 0 || message.StreamCount() > 0 || message.DatasetCount() > 0;
}

// A kind of 7 gives 3 here, while SetUpdateKind(7) stores kRead, so the two fallbacks differ.
int effectiveUpdateKind(int isUpdate) {
    if (isUpdate >= update::kRead && isUpdate <= update::kNoJournal) return isUpdate;
    return update::kJournalOnly;
}

TBaseServer::TBaseServer() : m_cancel(std::make_shared<CancelFlag>(false)) {
    m_reply.Code = reply::kNone;
    m_push.Code = reply::kNone;
}

TBaseServer::~TBaseServer() = default;

void TBaseServer::Bind(ServerObjectBinding binding) {
    m_context = binding.context;
    m_request = binding.request;
    m_session = std::move(binding.session);
    m_node = std::move(binding.node);
    m_company = binding.company;
    // The flag made by the constructor stays when none is given, so m_cancel is never null and
    // IsCancelled can read it unchecked.
    if (binding.cancel) m_cancel = std::move(binding.cancel);
}

ServerContext& TBaseServer::Context() const {
    if (!m_context) throw std::logic_error("Server object used without a context");
    return *m_context;
}

protocol::TClientServerMessage& TBaseServer::Request() const {
    if (!m_request) throw std::logic_error("Server object used without a request");
    return *m_request;
}

int TBaseServer::Notify(protocol::TClientServerMessage& message) {
    if (!m_context) return 0;
    return pushToSessions(m_context->sessions, message, m_company);
}

void TBaseServer::RaiseError(int32_t code, std::string_view text) {
    // The reply is filled before the throw, so code and text outlive the unwinding.
    m_reply.Code = code;
    m_reply.SetAsString(field::kErrorMsg, text);
    throw EServerProcessException(code, std::string(text));
}

void TBaseServer::SendProgress(std::string_view text, double percent) {
    if (!m_session) return;
    protocol::TClientServerMessage progress;
    progress.Code = reply::kProgress;
    progress.SetAsString(field::kStatusText, text);
    progress.SetAsFloat(field::kStatusPercent, percent);
    // Request() throws outside the try block: with a session bound, a request must be bound too.
    progress.SetAsInteger(field::kRequestID, Request().GetAsInteger(field::kRequestID));
    try {
        m_session->Send(progress);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog("Progreso a la sesion " + m_session->SessionID() +
                                " no enviado: " + e.what());
    }
}

void TBaseServer::SetUpdateKind(int kind) {
    const int value =
        (kind >= update::kForwardM && kind <= update::kNoJournal) ? kind : update::kRead;
    Request().SetAsInteger(field::kIsUpdate, value);
}

int TBaseServer::UpdateKind() const {
    return Request().GetAsInteger(field::kIsUpdate);
}

void TBaseServer::MarkSecretParameter(std::string_view name) {
    m_secretParameters.emplace_back(name);
}

}  // namespace server::core
