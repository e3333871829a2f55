#pragma once
// TClient: one connected client session (a desktop client, or an outside
// tool that speaks the client protocol). The listener creates it when a
// connection opens and drops it from the session list when the connection
// closes; every job, push and server object that refers to it holds a
// std::shared_ptr, so a disconnect never frees what a worker still uses.
// A session is logged in while it holds a user (LOGIN attaches the user and
// the company; LOGOUT detaches the user, the company stays).
//
// Frames: Send() serialises a message with the session's compression kind
// and hands the frame to the connection under the send lock, so frames never
// interleave. Lock() gives a caller the same lock around several steps
// (connected test, send); the lock is recursive.
//
// Named transactions: the SQL gateway keeps transactions open across
// requests under names of the client's choosing. They come from the main
// pool of the session's company, carry the session id in the attachment's
// context (SET_USER_SESSION), and are rolled back when the session goes,
// or earlier when left idle (NamedTransactionLimits).
//
// Threads: every member may be called from any thread. The session state
// (user, company, ids) has its own lock; the send lock is taken after the
// session list's lock when both are needed, never the other way round.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "server/core/context/named_transaction_limits.h"
#include "server/core/context/session_connection.h"
#include "server/core/context/user.h"
#include "server/core/db/db_settings.h"
#include "server/core/db/db_transaction.h"

namespace server::core {

class TCompanyStructure;

// The refusal of a name whose transaction was ended for idleness
// (ISO-8859-1).
std::string namedTransactionEndedText(const std::string& name);

// The refusal of a commit cancelled past the end deadline of `limit`
// (ISO-8859-1).
std::string commitCancelledText(std::chrono::seconds limit);
// The refusal of a commit that the server's stop cancelled (ISO-8859-1).
std::string commitStoppedText();

// One named transaction of a session. Holders take Lock() while they run
// statements on it, so a commit from another request waits for them, and
// test Ended() under that lock: a transaction left idle past its deadline
// has been rolled back (EndIfIdle) and must not be used.
class TClientTransaction {
  public:
    // `company`, when given, had a named transaction's slot taken for this
    // one (TCompanyStructure::TakeNamedTransactionSlot): given back as the
    // transaction ends.
    // Its commit and rollback are cancelled in the engine past `endDeadline`
    // (0: never; NamedTransactionLimits::endDeadline).
    TClientTransaction(std::string name, std::unique_ptr<server::db::DbTransaction> transaction,
                       TCompanyStructure* company = nullptr,
                       std::chrono::seconds endDeadline = std::chrono::seconds{0});
    // Rolls back when still active and gives the attachment back to its pool.
    ~TClientTransaction();
    TClientTransaction(const TClientTransaction&) = delete;
    TClientTransaction& operator=(const TClientTransaction&) = delete;

    // The use of the transaction by one holder; its end counts as the
    // transaction's last use.
    class Use {
      public:
        explicit Use(TClientTransaction& owner) : m_owner(&owner), m_lock(owner.m_useMutex) {}
        ~Use();
        Use(Use&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)), m_lock(std::move(other.m_lock)) {}
        Use& operator=(Use&&) = delete;
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

      private:
        TClientTransaction* m_owner;
        std::unique_lock<std::mutex> m_lock;
    };

    const std::string& Name() const { return m_name; }
    // Only under Lock() and while not Ended().
    server::db::DbTransaction& Transaction() { return *m_transaction; }
    Use Lock() { return Use(*this); }
    // Under Lock(): it was rolled back for idleness.
    bool Ended() const { return m_ended; }
    // Rolls it back and gives its attachment back when nobody uses it now
    // and its last use ended before `cutoff`; answers whether it did.
    bool EndIfIdle(std::chrono::steady_clock::time_point cutoff);
    // Under Lock() and while not Ended(): commits, under the end deadline;
    // past it, or cancelled by the server's stop, raises code 4
    // (commitCancelledText, commitStoppedText) and stays uncommitted.
    void Commit();
    // Under Lock() and while not Ended(): rolls back, under the end deadline
    // (the engine ends a rollback whose trigger it cancelled).
    void Rollback();

  private:
    // Rolls back, clears the session id from the attachment and gives it
    // back; needs m_useMutex.
    void finish();

    const std::string m_name;
    TCompanyStructure* const m_company;
    const std::chrono::seconds m_endDeadline;
    std::mutex m_useMutex;
    std::unique_ptr<server::db::DbTransaction> m_transaction;  // guarded by m_useMutex
    bool m_ended = false;                                      // guarded by m_useMutex
    std::atomic<std::chrono::steady_clock::rep> m_lastUse;     // steady_clock ticks
};

class TClient {
  public:
    explicit TClient(std::shared_ptr<SessionConnection> connection);
    ~TClient();
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;

    // --- session state
    std::string SessionID() const;
    // A fresh session id (LOGIN); answers it.
    std::string RenewSessionID();
    std::shared_ptr<TUser> User() const;
    void SetUser(std::shared_ptr<TUser> user);
    bool IsLoggedIn() const;
    // Called each time the session logs in (SetUser with a user where there
    // was none), in the thread that logs it in, outside the session's locks
    // (the listener frees a place of the address's connections before
    // login). Set once, before the session's first request.
    void SetLoginListener(std::function<void()> listener) { m_loginListener = std::move(listener); }
    // The company the session logged into; none before the first LOGIN.
    TCompanyStructure* Company() const;
    void SetCompany(TCompanyStructure* company);
    int CompressionKind() const;
    // Kinds outside 0..3 are refused with std::invalid_argument.
    void SetCompressionKind(int kind);
    std::string ComputerName() const;
    void SetComputerName(std::string name);
    std::string ComputerKey() const;
    void SetComputerKey(std::string key);
    protocol::DateTime ConnectedAt() const { return m_connectedAt; }
    protocol::DateTime LastActivity() const;
    // Records now as the last activity (the listener, on every frame read).
    void Touch();
    // When the connection closed, recorded by the listener as it sees the
    // close (none while open): a logout that runs later ends the session
    // then.
    void MarkClosed(protocol::DateTime at);
    std::optional<protocol::DateTime> ClosedAt() const;

    // --- frames
    bool Connected() const;
    // The send lock (recursive), for callers that test and send in one step.
    std::unique_lock<std::recursive_mutex> Lock() const;
    // Serialises the message with the session's compression kind and sends
    // it as one frame, under the send lock. A message with stream sources (a
    // file in a reply) goes uncompressed, its sources read as the connection
    // writes them (SessionConnection::sendSourced). Throws SessionSendError
    // when the connection is closed or broken, ProtocolError when encoding
    // fails.
    void Send(const protocol::TClientServerMessage& message) const;
    // Sends a frame encoded by the caller (with CompressionKind()).
    void SendFrame(Frame frame) const;
    SessionConnection& Connection() const { return *m_connection; }

    // --- requests in the engine
    // How many of the session's requests are queued or running in the
    // request engine. Kept by the engine: a request answered inline must
    // not overtake them. Any thread.
    int RequestsInEngine() const { return m_requestsInEngine.load(std::memory_order_acquire); }
    void AddRequestInEngine() { m_requestsInEngine.fetch_add(1, std::memory_order_relaxed); }
    // After the request's reply was handed to the connection.
    void RemoveRequestInEngine() { m_requestsInEngine.fetch_sub(1, std::memory_order_release); }

    // --- the logout of a closed connection
    // Held while the session is logged out for its connection's close
    // (logoutDisconnectedSession), so the close and the server's stop,
    // reaching the session together, log it out once; a lock of this
    // session's own, so one company's logouts never wait for another's.
    std::unique_lock<std::mutex> LogoutLock() const {
        return std::unique_lock<std::mutex>(m_logoutMutex);
    }

    // --- named transactions
    // The transaction of that name (names compare exactly, case included);
    // created on first use from the main pool of the session's company.
    // Throws EServerProcessException when the session has no company, when
    // the name's transaction was ended for idleness (until a rollback of
    // that name), or when a new one would pass `limits` (the session's, or
    // its company's); server::db errors when the pool or SET_USER_SESSION
    // fails.
    std::shared_ptr<TClientTransaction> GetTransaction(
        const std::string& name, const NamedTransactionLimits& limits = {},
        std::chrono::milliseconds timeout = server::db::kDefaultTransactionTimeout);
    // Commit (rollback) the named transaction and drop it; a name the
    // session does not hold does nothing. Answers whether it was held. A
    // commit that fails raises, and the transaction is dropped rolled back;
    // so does the commit of a name ended for idleness (its work is lost).
    // A rollback of such a name clears it for use again.
    bool CommitTransaction(const std::string& name);
    bool RollbackTransaction(const std::string& name);
    size_t TransactionCount() const;
    // Ends the transactions that nobody uses and that were last used before
    // `cutoff` (EndIfIdle); answers how many.
    size_t EndIdleTransactions(std::chrono::steady_clock::time_point cutoff);

  private:
    std::shared_ptr<TClientTransaction> TakeTransaction(const std::string& name);

    const std::shared_ptr<SessionConnection> m_connection;
    const protocol::DateTime m_connectedAt;
    mutable std::recursive_mutex m_sendMutex;
    std::atomic<int> m_requestsInEngine{0};
    std::function<void()> m_loginListener;  // set before the first request
    mutable std::mutex m_logoutMutex;

    mutable std::mutex m_stateMutex;
    std::string m_sessionID;                       // guarded by m_stateMutex
    std::shared_ptr<TUser> m_user;                 // guarded by m_stateMutex
    TCompanyStructure* m_company = nullptr;        // guarded by m_stateMutex
    int m_compressionKind = 0;                     // guarded by m_stateMutex
    std::string m_computerName;                    // guarded by m_stateMutex
    std::string m_computerKey;                     // guarded by m_stateMutex
    protocol::DateTime m_lastActivity;             // guarded by m_stateMutex
    std::optional<protocol::DateTime> m_closedAt;  // guarded by m_stateMutex

    // Throws the refusal of a name ended for idleness; needs
    // m_transactionsMutex.
    void RefuseEndedName(const std::string& name) const;

    mutable std::mutex m_transactionsMutex;
    std::vector<std::shared_ptr<TClientTransaction>>
        m_transactions;                     // guarded by m_transactionsMutex
    size_t m_transactionsOpening = 0;       // guarded by m_transactionsMutex
    std::vector<std::string> m_endedNames;  // guarded by m_transactionsMutex, oldest first
};

}  // namespace server::core
