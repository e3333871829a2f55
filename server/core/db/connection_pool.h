#pragma once
// TUibConnectionPool: the connections of one database (a company's main or
// log database). It keeps up to maxConnections attachments; each attachment
// serves one transaction at a time. GetTransaction lends an idle attachment,
// or opens a new one while fewer than the maximum exist, and otherwise waits
// (on a condition variable, never spinning) until one comes back or the
// caller's time-out passes, then throws PoolTimeoutError. That time-out is
// the wait for a free attachment only: a connect waits for the database
// server as long as the calling thread's calls may (the table of roads in
// call_bound.h), whatever the caller would wait for a free attachment,
// none included. A failed connect
// throws the engine's DbError and is not retried here.
// Attachments are opened on demand, outside the pool's lock, so a slow
// connect does not block transactions that find an idle attachment. Each
// keeps its prepared statements (statementCacheSize, statement_cache.h) and
// its shared read transaction from one lease to the next.
// Destroying the pool rolls back every transaction still handed out (their
// holders become disconnected) and detaches every attachment; it must not
// run while another thread is executing a statement of this pool.
// Threads: every member may be called from any thread.
// TInterfaseConnectionPool is the class the companies create; it adds
// nothing.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "server/core/db/db_settings.h"
#include "server/core/db/db_transaction.h"

namespace server::db {

namespace detail {
struct PoolCore;
}

class TUibConnectionPool {
  public:
    explicit TUibConnectionPool(ConnectionPoolSettings settings = {});
    virtual ~TUibConnectionPool();
    TUibConnectionPool(const TUibConnectionPool&) = delete;
    TUibConnectionPool& operator=(const TUibConnectionPool&) = delete;

    // Changing a setting closes the idle attachments; handed-out ones are
    // closed when they come back. Connections opened later use the new values.
    void SetDatabaseName(const std::string& name);
    void SetUserName(const std::string& name);
    void SetPassword(const std::string& password);
    std::string DatabaseName() const;
    // The database, account and password the pool connects with.
    ConnectionParams Params() const;
    // No statement kept on any attachment serves again, nor a column list
    // kept beside them: after a schema change made elsewhere
    // (statement_cache.h). Frees nothing and calls no database: each
    // attachment's holder frees them (a lent one's as it comes back).
    void InvalidateStatements();

    // A new transaction (not yet started) owned by the caller, of the kind
    // given (db_transaction.h: a read shares its attachment's long-lived
    // read transaction). Throws PoolTimeoutError when no attachment is free
    // within timeout (and none may be opened), DbError when connecting
    // fails; the connect has the calling thread's bound, not timeout.
    std::unique_ptr<DbTransaction> GetTransaction(
        std::chrono::milliseconds timeout = kDefaultTransactionTimeout,
        TransactionKind kind = TransactionKind::Write);
    // Rolls the transaction back when still active and gives its attachment
    // back (the same as destroying it).
    void ReleaseTransaction(std::unique_ptr<DbTransaction> transaction);

    size_t MaxConnections() const;
    size_t OpenConnections() const;  // attachments open or being opened
    size_t IdleConnections() const;

  private:
    std::shared_ptr<detail::PoolCore> m_core;
};

class TInterfaseConnectionPool final : public TUibConnectionPool {
  public:
    using TUibConnectionPool::TUibConnectionPool;
};

}  // namespace server::db
