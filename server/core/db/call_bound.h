#pragma once
// The bound on every call on an attachment to a Firebird server. A server
// that hangs, or a network that drops everything while the peer's TCP stack
// still acknowledges, leaves a call of the client library waiting for its
// answer for ever (keep-alives see nothing wrong); the connect has its own
// bound (connect_bound.h), this one covers what follows it: starting,
// committing and rolling back transactions, preparing, executing and
// fetching, blobs, events, pings and the detach.
//
// Each attachment to a server (opened through Attachment) is watched: a
// call on it, or on a transaction, statement, cursor or blob of it, arms
// the attachment's deadline as it starts (two atomic stores, BoundCall) and
// clears it as it ends. One watchdog thread per process looks at the armed
// deadlines (only while attachments to servers exist) and gives up an
// attachment whose call is past due: IAttachment::cancelOperation with
// fb_cancel_abort closes its connection from that thread, and the call
// returns at once with the network's error, which BoundCall::check throws
// as DbError (ConnectionLost, noAnswer). Everything else on that attachment
// then fails at once, its detach included; a pool never lends it again.
// Attachments of the embedded engine are not watched (their calls cost one
// test of a null pointer more): the engine runs on the calling thread and
// cannot go silent.
//
// The bound of a call is the calling thread's (CallBoundScope). Which bound
// each road gives, in one place. A wait is for a free attachment of a pool
// (a server object's AcquireConnections, or GetTransaction's time-out); a
// connect attempt waits at most DbConnectTimeout and a second, and no
// longer than the road's bound (connect_bound.h), and a server object's
// wait tries again until its own bound; a call is everything after the
// connect:
//
//   road                       waits               connects and calls    set by
//   -------------------------  ------------------  --------------------  -----------------
//   a request's server object  its TimeOut (5 s when none) for both      server_object_life
//   (a session's, a node's,
//   a task's, a terminal's)
//   free SQL statements        5 s (a named        the operation's       operation_deadline
//                              transaction's)      deadline
//   a site exchange's own      5 s (the pool's     its TimeOut (60 s     node_exchange
//   reads and writes, at       default)            when none: the
//   both nodes                                     automatic exchange)
//   a replay in a site         the exchange's TimeOut, or the replayed   journal_replay
//   exchange                   request's when longer, for both
//   a replay of the friend     DbConnectTimeout, or the replayed         journal_replay (the
//   thread                     request's TimeOut when longer, for both   thread sets none)
//   a replay of "Procesar      the PENDANT_MESSAGES_UPDATE request's     journal_replay
//   mensaje"                   TimeOut, or the replayed one's when
//                              longer, for both
//   the schema's steps at a    5 s (the pool's     none (the stop still  company_start
//   company's start            default)            gives them up)
//   anything else (start-up,   its caller's time-  DbConnectTimeout      connect_bound.h
//   sweeps, listeners)         out (5 s default)
//   any call once the stop began                   kStopCallGrace at     abandonCalls
//                                                  most
//
// The stop (abandonCalls) gives up, from then on, every call that has
// waited kStopCallGrace since it began or since the stop began, and then at
// once every idle attachment to the same server: no stop waits for a
// server that does not answer, not even for the rollbacks and detaches of
// its attachments.
// Threads: any; a BoundCall lives on the thread that makes the call.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace Firebird {
class IAttachment;
}

namespace server::db {

namespace fb {
class Status;
}

// How long a call may still wait for its server once the stop began.
inline constexpr std::chrono::milliseconds kStopCallGrace{2000};

// The bound of the calls the calling thread makes while the scope lives
// (zero or less: none; the stop still gives them up). Scopes nest.
class CallBoundScope {
  public:
    explicit CallBoundScope(std::chrono::milliseconds bound);
    ~CallBoundScope();
    CallBoundScope(const CallBoundScope&) = delete;
    CallBoundScope& operator=(const CallBoundScope&) = delete;

  private:
    long long m_previous;
};

// The bound in effect on the calling thread; zero: none.
std::chrono::milliseconds currentCallBound();

// One watched attachment to a server.
struct CallWatch;
using CallWatchRef = std::shared_ptr<CallWatch>;

// Watches an attachment to a server (it keeps a reference to it until
// unwatched); `database` names it ("host/port:path") in the log.
CallWatchRef watchAttachment(Firebird::IAttachment* attachment, const std::string& database);
// Ends the watch (after the detach, or before the last release): no cancel
// reaches the attachment once this returns.
void unwatchAttachment(const CallWatchRef& watch);
// The watch of an attachment; none for one of the embedded engine.
CallWatchRef watchOf(Firebird::IAttachment* attachment);
// Closes the attachment's connection now (a connection known lost, closed
// without waiting for its server); its calls fail at once from then on.
void giveUpAttachment(const CallWatchRef& watch);
// Whether the attachment was given up.
bool givenUp(const CallWatchRef& watch);

// One call on a watched attachment (none: unwatched, nothing to do).
class BoundCall {
  public:
    explicit BoundCall(const CallWatchRef& watch) noexcept : m_watch(watch.get()) {
        if (m_watch) arm();
    }
    ~BoundCall() {
        if (m_watch) disarm();
    }
    BoundCall(const BoundCall&) = delete;
    BoundCall& operator=(const BoundCall&) = delete;

    // Throws the call's error when it failed (status.check()); a call on an
    // attachment given up fails as ConnectionLost marked noAnswer.
    void check(fb::Status& status);

  private:
    void arm() noexcept;
    void disarm() noexcept;
    CallWatch* m_watch;
};

// The stop: see above. For good.
void abandonCalls();
// Attachments to servers still open (watched).
size_t watchedAttachments();

}  // namespace server::db
