#include "server/core/engine/request_dispatcher.h"

#include <chrono>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "protocol/debug_log.h"
#include "protocol/identifiers.h"
#include "server/core/base/secret_parameters.h"
#include "server/core/context/client.h"
#include "server/core/context/company_structures.h"
#include "server/core/context/server_node.h"
#include "server/core/db/reply_memory.h"
#include "server/core/engine/server_object_life.h"
#include "server/core/objects/db_base_server.h"
#include "server/core/registry/command_rights.h"

namespace server::core {

namespace {

// A reply past this size is not built for a peer that has replies waiting
// unread.
constexpr size_t kLargeReplyBytes = size_t{1} << 20;

class ReplyMemoryRefused : public std::runtime_error {
  public:
    ReplyMemoryRefused() : std::runtime_error("Memoria de pedidos agotada.") {}
};

// What the reply to a client's request takes while it is built, taken from
// the server's request memory as the rows come and given back once the
// reply has been handed to the connection (the unsent caps count it from
// there). A worker whose reply holds nothing yet waits for the memory up
// to the wait; of those that already hold some, one at a time waits (the
// others are answered busy at once and give back what they hold, so the
// one waiting can finish: replies that each hold part and wait for more
// would hold the memory between them); an inline request does not wait.
// The copies of statement parameters that the request makes are counted
// here too, until it ends.
class ReplyCharge final : public server::db::ReplyMemory {
  public:
    ReplyCharge(std::shared_ptr<protocol::SharedMemoryBudget> budget,
                std::chrono::milliseconds wait, const TClient& session)
        : m_budget(std::move(budget)), m_wait(wait), m_session(session) {}
    ~ReplyCharge() override {
        if (m_held) m_budget->give(m_held);
    }
    ReplyCharge(const ReplyCharge&) = delete;
    ReplyCharge& operator=(const ReplyCharge&) = delete;

    void grow(size_t bytes) override {
        if (bytes == 0) return;
        // A peer that leaves its replies unread gets no second large one.
        if (m_held + bytes >= kLargeReplyBytes && m_session.Connection().unsentBytes() > 0)
            refuse();
        take(bytes);
    }
    void holdForRequest(size_t bytes) override {
        if (bytes > 0) take(bytes);
    }
    // Whether the request was ended for want of memory (answered busy).
    bool refused() const { return m_refused; }

  private:
    void take(size_t bytes) {
        const auto deadline = std::chrono::steady_clock::now() + m_wait;
        const bool taken = m_held == 0 ? m_budget->takeWithin(bytes, deadline)
                                       : m_budget->takeWhileHolding(bytes, deadline);
        if (!taken) refuse();
        m_held += bytes;
    }
    [[noreturn]] void refuse() {
        m_refused = true;
        throw ReplyMemoryRefused();
    }

    const std::shared_ptr<protocol::SharedMemoryBudget> m_budget;
    const std::chrono::milliseconds m_wait;
    const TClient& m_session;
    size_t m_held = 0;
    bool m_refused = false;
};

// The answer busy to the request (code 5), small enough to go when the
// reply did not fit in the system's memory.
protocol::TClientServerMessage busyAnswer(const RequestRun& run) {
    protocol::TClientServerMessage answer;
    answer.Code = reply::kNoConnections;
    answer.SetAsString(field::kErrorMsg, busyText(run.request->GetAsString(field::kServer)));
    answer.SetAsInteger(field::kRequestID, run.request->GetAsInteger(field::kRequestID));
    return answer;
}

// Sends the reply to the session or node; one the system has no memory to
// encode goes as the answer busy instead. Never throws.
std::string peerLabel(const TClient& session) {
    return "a la sesion " + session.SessionID();
}
std::string peerLabel(const TServerNode&) {
    return "al nodo";
}

template <typename Peer>
void sendTo(Peer& peer, const protocol::TClientServerMessage& reply, RequestRun& run) {
    try {
        try {
            peer.Send(reply);
        } catch (const std::bad_alloc&) {
            run.replyCode = reply::kNoConnections;
            peer.Send(busyAnswer(run));
        }
    } catch (const std::exception& e) {
        try {
            protocol::WriteDebugLog("Respuesta " + peerLabel(peer) + " no enviada: " + e.what());
        } catch (...) {
        }
    }
}

bool cancelled(const RequestRun& run) {
    return run.cancel && run.cancel->load();
}

int32_t requestID(const RequestRun& run) {
    return run.request->GetAsInteger(field::kRequestID);
}

}  // namespace

void RequestDispatcher::dispatch(RequestRun& run) {
    if (!run.request) return;
    const std::string command = run.request->GetAsString(field::kServer);
    // A client's reply counts against the request memory while it is built
    // (declared first: given back after the object and its reply are gone).
    std::optional<ReplyCharge> charge;
    if (run.session && m_context.requestMemory) {
        charge.emplace(m_context.requestMemory,
                       run.mayWait ? m_context.requestMemoryWait : std::chrono::milliseconds{0},
                       *run.session);
    }
    std::unique_ptr<TBaseServer> object;
    try {
        ServerObjectBinding binding;
        binding.context = &m_context;
        binding.request = run.request;
        binding.session = run.session;
        binding.node = run.node;
        binding.company = run.session ? run.session->Company() : run.company;
        binding.cancel = run.cancel;
        object = createBoundObject(command, std::move(binding));
    } catch (...) {
        // Making or binding the object failed: the request still gets its answer.
        const std::string text = currentFailureText("Server " + command);
        if (!cancelled(run)) {
            sendError(run, reply::kFailed,
                      failureText(run.request->GetMessageDesc(), command, text));
        }
        return;
    }
    if (!object) {
        sendError(run, reply::kNotFound, notFoundText(command));
        return;
    }
    const std::optional<bool> allowed = mayRun(run);
    if (!allowed) {
        run.answered = false;
        return;
    }
    if (!*allowed) {
        sendError(run, reply::kFailed, noRightsText());
        return;
    }

    ObjectLifeSteps steps;
    steps.beforeJournal = [&](TDbBaseServer& database) { stampWrite(run, database); };
    steps.memoryOnly = run.memoryOnly;
    ObjectLifeResult result;
    {
        server::db::ReplyMemory::Scope counted(charge ? &*charge : nullptr);
        result = runServerObject(*object, steps);
    }
    // Memory refused, by the server's count or by the system: busy.
    if (result.outcome == ObjectOutcome::Failed &&
        ((charge && charge->refused()) || (result.outOfMemory && !result.outcomeUnknown))) {
        if (result.outOfMemory)
            protocol::WriteDebugLog("Server " + command + ": memoria del sistema agotada", true);
        if (!cancelled(run)) sendError(run, reply::kNoConnections, busyText(command));
        return;
    }
    // A committed change is pushed and forwarded even when a cancel came
    // after its commit; only the reply follows the cancel.
    if (result.outcome == ObjectOutcome::Committed) {
        afterCommit(run, *object, result.kind, result.entry);
    }
    if (result.outcome == ObjectOutcome::NotInMemory) {
        run.answered = false;
        return;
    }
    if (cancelled(run)) return;
    switch (result.outcome) {
        case ObjectOutcome::NotInMemory:
            return;
        case ObjectOutcome::NoConnections:
            sendError(run, reply::kNoConnections, noConnectionsText(command));
            return;
        case ObjectOutcome::Failed:
            if (result.outcomeUnknown) {
                sendError(
                    run, reply::kFailed,
                    outcomeUnknownText(run.request->GetMessageDesc(), command, result.failureText));
                return;
            }
            sendError(run, reply::kFailed,
                      failureText(run.request->GetMessageDesc(), command, result.failureText));
            return;
        case ObjectOutcome::Ran:
            object->Reply().SetAsInteger(field::kRequestID, requestID(run));
            sendReply(run, object->Reply());
            if (hasContent(object->Push())) {
                object->Push().SetAsString(field::kServer, command);
                object->Push().Code = reply::kPush;
                object->Notify(object->Push());
            }
            return;
        case ObjectOutcome::Committed:
        case ObjectOutcome::Read:
            object->Reply().SetAsInteger(field::kRequestID, requestID(run));
            sendReply(run, object->Reply());
            return;
    }
}

std::optional<bool> RequestDispatcher::mayRun(const RequestRun& run) const {
    if (!run.session || !m_context.rights) return true;
    const std::optional<bool> allowed =
        run.readingThread
            ? m_context.rights->allowsFromMemory(*run.session, *run.request)
            : std::optional<bool>(m_context.rights->allows(*run.session, *run.request));
    if (!allowed || *allowed) return allowed;
    const auto user = run.session->User();
    protocol::WriteDebugLog("Permiso denegado: Server " + run.request->GetAsString(field::kServer) +
                                " para " + (user ? user->UserName() : std::string("(sin usuario)")),
                            true);
    return false;
}

void RequestDispatcher::afterCommit(RequestRun& run, TBaseServer& object, int kind,
                                    const JournalEntry& entry) {
    if (run.session) object.Push().SetAsString(field::kSessionID, run.session->SessionID());
    object.Notify(object.Push());
    // LOGIN attaches the session to its company during Execute: its
    // forwarding uses that company although its push above did not.
    if (!object.Company() && run.session) object.SetCompany(run.session->Company());
    try {
        forwardToFriends(object, kind, entry);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog("Server " + run.request->GetAsString(field::kServer) +
                                    ": reenvio a companias amigas fallido: " + e.what(),
                                true);
    }
}

void RequestDispatcher::stampWrite(RequestRun& run, TBaseServer& object) {
    protocol::TClientServerMessage& request = *run.request;
    if (run.session) {
        request.SetAsString(field::kSessionID, run.session->SessionID());
        TCompanyStructure* company = run.session->Company();
        if (!company) company = m_context.companies.First();
        request.SetAsString(field::kNodeUUID, company ? company->NodeUUID() : std::string());
        request.SetAsString(field::kBranchUUID, company ? company->BranchUUID() : std::string());
    } else if (run.node) {
        object.Push().SetAsString(field::kSessionID, "");
        request.SetAsString(field::kNodeUUID, "");
        request.SetAsString(field::kBranchUUID, "");
    }
}

void RequestDispatcher::forwardToFriends(TBaseServer& object, int kind, const JournalEntry& entry) {
    if (kind != update::kForwardM && kind != update::kForwardT) return;
    TCompanyStructure* company = object.Company();
    if (!company || company->FriendCount() == 0) return;
    // With the journal off the write has no journal entry: it travels under
    // an identity of its own, so the friend's duplicate test still tells
    // writes apart.
    JournalEntry identity = entry;
    if (!identity.written()) {
        identity.UUID = protocol::CreateUUID();
        identity.Time = protocol::DateTime::now();
    }
    const std::string label = company->FriendsPeerLabel();
    for (int i = 0; i < company->FriendCount(); ++i) {
        const TFriendCompany* entryOfFriend = company->Friend(i);
        const bool wanted =
            kind == update::kForwardM ? entryOfFriend->HasFlagM() : entryOfFriend->HasFlagT();
        if (!wanted) continue;
        CompanyFriendsReceiver* receiver =
            entryOfFriend->Company ? entryOfFriend->Company->FriendsThread() : nullptr;
        if (!receiver) {
            protocol::WriteDebugLog("Compania amiga " + entryOfFriend->Name +
                                    " sin cola de reenvio: cambio " + identity.UUID +
                                    " no reenviado");
            continue;
        }
        auto message = std::make_unique<TCompanyFriendsMessage>();
        message->Request.Assign(object.Request(), false);
        removeSecretParameters(message->Request, object.SecretParameters());
        message->JournalUUID = identity.UUID;
        message->SessionID = identity.SessionID;
        message->BranchUUID = identity.BranchUUID;
        message->NodeUUID = identity.NodeUUID;
        message->JournalTime = identity.Time;
        message->JournalID = identity.ID;
        message->PeerLabel = label;
        message->PositionTime = identity.Time;
        message->Journaled = entry.written();
        receiver->enqueue(std::move(message));
    }
}

void RequestDispatcher::refuseBusy(RequestRun& run) {
    if (!run.request) return;
    sendError(run, reply::kNoConnections, busyText(run.request->GetAsString(field::kServer)));
}

void RequestDispatcher::sendReply(RequestRun& run, protocol::TClientServerMessage& reply) {
    run.replyCode = reply.Code;
    if (run.session && run.session->Connected()) sendTo(*run.session, reply, run);
    if (run.node && run.node->Connected()) sendTo(*run.node, reply, run);
    if (run.syncReply) {
        run.syncReply->Assign(reply, true);
        run.syncReplied = true;
    }
}

void RequestDispatcher::sendError(RequestRun& run, int32_t code, const std::string& text) {
    if (!run.session && !run.node) return;
    protocol::TClientServerMessage error;
    error.Code = code;
    error.SetAsString(field::kErrorMsg, text);
    error.SetAsInteger(field::kRequestID, requestID(run));
    sendReply(run, error);
}

}  // namespace server::core
