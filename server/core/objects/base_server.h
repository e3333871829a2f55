#pragma once
// TBaseServer: the base of every server command. The dispatcher makes one
// instance per request (through the registry), binds it to the request, the
// requesting session or node, the company it works on and the process-wide
// context, runs Execute, and destroys it when the request has ended.
//
// Contract of Execute (the one operation a command writes):
//  - read the arguments from Request(); a write completes the request with
//    what the server generates (new UUID, CHANGE_SESSION, CHANGE_TIMESTAMP,
//    STATUS) when the request does not carry it yet, so that the journaled
//    request, replayed elsewhere, stores the same row;
//  - on success set Reply().Code (reply::kSuccess, or another outcome code
//    such as reply::kNothingFound);
//  - declare a write with SetUpdateKind (otherwise the work is rolled back);
//  - put into Push() what other sessions need to refresh (the dispatcher
//    pushes it after the commit);
//  - fail by raising (RaiseError for a refused operation with its Spanish
//    text); never answer a failure as success.
// A command has no sockets and no threads of its own.
//
// Ownership: the object owns its reply and push messages; the request
// belongs to the dispatcher's job; session, node and company are shared or
// long-lived and not owned.
// Threads: one object is used by one thread; its cancel flag, shared with
// its job, may be set from another thread (SERVER_CANCEL_QUERY).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/client_server_message.h"
#include "server/core/base/reply_texts.h"
#include "server/core/context/server_context.h"

namespace server::core {

class TClient;
class TServerNode;
class TCompanyStructure;

// A request's cancel flag, shared by its job and its server object.
using CancelFlag = std::atomic<bool>;

// What the dispatcher binds an object to.
struct ServerObjectBinding {
    ServerContext* context = nullptr;
    protocol::TClientServerMessage* request = nullptr;
    std::shared_ptr<TClient> session;
    std::shared_ptr<TServerNode> node;
    TCompanyStructure* company = nullptr;
    std::shared_ptr<CancelFlag> cancel;  // none: the object makes its own
};

class TBaseServer {
  public:
    TBaseServer();
    virtual ~TBaseServer();
    TBaseServer(const TBaseServer&) = delete;
    TBaseServer& operator=(const TBaseServer&) = delete;

    // --- what the dispatcher uses
    void Bind(ServerObjectBinding binding);

    // The command's work (see the contract above).
    virtual void Execute() = 0;

    // Sends the message, when it holds at least one parameter, stream or
    // dataset, to every logged-in session of the object's company (of every
    // company when the object has none). A session whose connection is
    // closed or breaks is logged and skipped: a push never fails the
    // request. Answers the number of sessions reached.
    virtual int Notify(protocol::TClientServerMessage& message);

    // True for the commands that run the requester's own SQL: a database
    // error is answered with the engine's text, which that requester needs
    // to mend its statement. Every other command answers in Spanish.
    virtual bool AnswersEngineText() const { return false; }

    // IsUpdate as the request carries it (0 when missing).
    int UpdateKind() const;
    // Parameters of this command whose values must not be journaled or
    // forwarded (beside the account passwords, see secret_parameters.h).
    const std::vector<std::string>& SecretParameters() const { return m_secretParameters; }

    protocol::TClientServerMessage& Request() const;
    protocol::TClientServerMessage& Reply() { return m_reply; }
    protocol::TClientServerMessage& Push() { return m_push; }
    TCompanyStructure* Company() const { return m_company; }
    void SetCompany(TCompanyStructure* company) { m_company = company; }
    bool IsCancelled() const { return m_cancel->load(); }
    // Whether the object's write changes a name SYSTEM_INFO lists of its
    // company (see MarkListedNamesChanged).
    bool ListedNamesChanged() const { return m_listedNamesChanged; }

  protected:
    // --- what a command uses inside Execute
    // Records code and text in the reply (code, ERROR_MSG) and raises
    // EServerProcessException with the text.
    [[noreturn]] void RaiseError(int32_t code, std::string_view text);
    // A reply::kProgress message (StatusText, StatusPercent, RequestID) to
    // the requesting session; nothing without a session. A failed send is
    // logged, not raised.
    void SendProgress(std::string_view text, double percent);
    // Writes IsUpdate into the request: update::kForwardM..kNoJournal as
    // given, anything else update::kRead.
    void SetUpdateKind(int kind);
    void MarkSecretParameter(std::string_view name);
    // Declares that the write changes the company name row of SYSCONFIG
    // (kCompanyNameConfigKey) or the PERSONS row of the company's branch:
    // once it is committed the company reads its listed names again (a
    // replayed write too).
    void MarkListedNamesChanged() { m_listedNamesChanged = true; }

    ServerContext& Context() const;
    bool HasContext() const { return m_context != nullptr; }
    bool HasRequest() const { return m_request != nullptr; }
    const std::shared_ptr<TClient>& Session() const { return m_session; }
    const std::shared_ptr<TServerNode>& Node() const { return m_node; }

  private:
    ServerContext* m_context = nullptr;
    protocol::TClientServerMessage* m_request = nullptr;
    protocol::TClientServerMessage m_reply;
    protocol::TClientServerMessage m_push;
    std::shared_ptr<TClient> m_session;
    std::shared_ptr<TServerNode> m_node;
    TCompanyStructure* m_company = nullptr;
    std::shared_ptr<CancelFlag> m_cancel;
    std::vector<std::string> m_secretParameters;
    bool m_listedNamesChanged = false;
};

// True when the message holds at least one parameter, stream or dataset.
bool hasContent(const protocol::TClientServerMessage& message);

// The update kind as the dispatcher acts on it: 0..4, any other value 3.
int effectiveUpdateKind(int isUpdate);

}  // namespace server::core
