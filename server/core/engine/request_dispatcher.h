#pragma once
// RequestDispatcher: the road of one request inside the server, from the
// worker that runs it to its reply:
//
// (the object's own life, from AcquireConnections to ReleaseConnections, is
// runServerObject's, see server_object_life.h)
//
//   command ─ not registered ─► code 2 "Server X not found." (session/node only)
//   server object (made by the registry, bound to session, node, company)
//   a client session's request its user may not make (the context's rights
//     table, command_rights.h) ─► code 4 noRightsText(), nothing runs
//   plain object:    Execute ─► reply ─► push
//   database object: AcquireConnections ─ not had ─► code 5
//                    Start, Execute
//                    read (IsUpdate 0) or cancelled ─► rollback
//                    write: stamp, journal row (IsUpdate not 4), commit data
//                       └ committed ─► commit journal, push to the company's
//                         sessions, forward to friends (IsUpdate 1: M, 2: T)
//                    raised before the commit ─► rollback, code 4
//                    reply (the object's reply, its own code)
//
// A change is never journaled or forwarded unless its data commit
// succeeded: the journal row is written in the log transaction before the
// data commit (so its failure fails the request) and committed only after
// it. After the data commit nothing changes the reply: a failed journal
// commit, push or forward is written to the log, never answered as a
// failure of a change that stays committed.
//
// A client session's reply counts against the server's request memory
// (ServerContext::requestMemory) from the first row it holds
// (reply_memory.h) until it has been handed to the connection: a worker
// whose reply would pass it waits for memory to come back (up to
// requestMemoryWait) while its reply holds nothing yet; once it holds some,
// one such worker at a time waits and the others are answered busy (inline
// ones at once); a reply past 1 MiB is not
// built for a peer whose earlier replies still wait unread. A request ended
// so is answered busy (code 5, busyText).
//
// A cancelled request ends without any reply, error reply or push. Error
// replies (codes 2, 4, 5) go only to a session or a node; a synchronous
// caller sees the object's reply, or its own message untouched when the
// request failed. Replies and pushes are frames written under the
// destination's send lock; a destination whose connection is gone is
// skipped.
// Threads: Dispatch runs in the caller's thread and may run in many threads
// at once; the dispatcher itself holds no state.

#include <memory>
#include <optional>

#include "protocol/client_server_message.h"
#include "server/core/context/server_context.h"
#include "server/core/journal/journal_entry.h"
#include "server/core/objects/base_server.h"

namespace server::core {

class TClient;
class TServerNode;
class TCompanyStructure;

// One request to run.
struct RequestRun {
    protocol::TClientServerMessage* request = nullptr;  // the job's own copy, or the sync caller's
    std::shared_ptr<TClient> session;                   // the requesting session, or none
    std::shared_ptr<TServerNode> node;                  // the requesting node, or none
    // The company a request without a session works on (the terminal's, the
    // task's); a session's request works on the session's company.
    TCompanyStructure* company = nullptr;
    protocol::TClientServerMessage* syncReply = nullptr;  // receives the final reply
    bool syncReplied = false;                             // set when it did
    std::shared_ptr<CancelFlag> cancel;                   // set by SERVER_CANCEL_QUERY
    // Whether the request may wait for memory for its reply (not in the
    // thread that read it).
    bool mayWait = true;
    // Answered only from what the object keeps in memory; when it keeps
    // nothing for the request, nothing runs or is answered and `answered`
    // turns false (the caller queues the request as any other).
    bool memoryOnly = false;
    // Run by the thread that reads requests: the company's database is
    // never read for it, not even for its rights; a request whose rights
    // must be read again first is neither run nor answered (`answered`
    // turns false: the caller queues it).
    bool readingThread = false;
    bool answered = true;
    // The code of the last reply sent for it (0: none was sent).
    int32_t replyCode = 0;
};

class RequestDispatcher {
  public:
    explicit RequestDispatcher(ServerContext& context) : m_context(context) {}

    // Runs the request to its end. Never throws.
    void dispatch(RequestRun& run);
    // Answers the request, without running it, with code 5 and busyText
    // (session or node only). Never throws.
    void refuseBusy(RequestRun& run);

  private:
    // False for a client session's request that the rights table refuses;
    // none for one on the reading thread whose rights must be read again.
    std::optional<bool> mayRun(const RequestRun& run) const;
    void afterCommit(RequestRun& run, TBaseServer& object, int kind, const JournalEntry& entry);
    void stampWrite(RequestRun& run, TBaseServer& object);
    void forwardToFriends(TBaseServer& object, int kind, const JournalEntry& entry);
    void sendReply(RequestRun& run, protocol::TClientServerMessage& reply);
    void sendError(RequestRun& run, int32_t code, const std::string& text);

    ServerContext& m_context;
};

}  // namespace server::core
