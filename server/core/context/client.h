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
// context (SET_USER_SESSION), and are rolled back when the session goes.
//
// Threads: every member may be called from any thread. The session state
// (user, company, ids) has its own lock; the send lock is taken after the
// session list's lock when both are needed, never the other way round.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "server/core/context/session_connection.h"
#include "server/core/context/user.h"
#include "server/core/db/db_settings.h"
#include "server/core/db/db_transaction.h"

namespace server::core {

class TCompanyStructure;

// One named transaction of a session. Holders take Lock() while they run
// statements on it, so a commit from another request waits for them.
class TClientTransaction {
  public:
    TClientTransaction(std::string name, std::unique_ptr<server::db::DbTransaction> transaction);
    // Rolls back when still active and gives the attachment back to its pool.
    ~TClientTransaction();
    TClientTransaction(const TClientTransaction&) = delete;
    TClientTransaction& operator=(const TClientTransaction&) = delete;

    const std::string& Name() const { return m_name; }
    server::db::DbTransaction& Transaction() { return *m_transaction; }
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_useMutex); }

  private:
    const std::string m_name;
    std::mutex m_useMutex;
    std::unique_ptr<server::db::DbTransaction> m_transaction;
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

    // --- named transactions
    // The transaction of that name (names compare exactly, case included);
    // created on first use from the main pool of the session's company.
    // Throws EServerProcessException when the session has no company,
    // server::db errors when the pool or SET_USER_SESSION fails.
    std::shared_ptr<TClientTransaction> GetTransaction(
        const std::string& name,
        std::chrono::milliseconds timeout = server::db::kDefaultTransactionTimeout);
    // Commit (rollback) the named transaction and drop it; a name the
    // session does not hold does nothing. Answers whether it was held. A
    // commit that fails raises, and the transaction is dropped rolled back.
    bool CommitTransaction(const std::string& name);
    bool RollbackTransaction(const std::string& name);
    size_t TransactionCount() const;

  private:
    std::shared_ptr<TClientTransaction> TakeTransaction(const std::string& name);

    const std::shared_ptr<SessionConnection> m_connection;
    const protocol::DateTime m_connectedAt;
    mutable std::recursive_mutex m_sendMutex;
    std::atomic<int> m_requestsInEngine{0};

    mutable std::mutex m_stateMutex;
    std::string m_sessionID;                 // guarded by m_stateMutex
    std::shared_ptr<TUser> m_user;           // guarded by m_stateMutex
    TCompanyStructure* m_company = nullptr;  // guarded by m_stateMutex
    int m_compressionKind = 0;               // guarded by m_stateMutex
    std::string m_computerName;              // guarded by m_stateMutex
    std::string m_computerKey;               // guarded by m_stateMutex
    protocol::DateTime m_lastActivity;       // guarded by m_stateMutex

    mutable std::mutex m_transactionsMutex;
    std::vector<std::shared_ptr<TClientTransaction>>
        m_transactions;  // guarded by m_transactionsMutex
};

}  // namespace server::core
