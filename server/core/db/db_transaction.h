#pragma once
// DbTransaction: the transaction a request (or a start-up step) works in.
// It starts by itself when a statement first needs it, ends only by an
// explicit commit or rollback, and can start again afterwards; when it is
// destroyed while still active it rolls back. A transaction from the pool
// (TUibConnectionPool::GetTransaction) holds one pooled attachment for its
// whole life and gives it back on destruction; one built directly on an
// Attachment uses that attachment, which must outlive it.
//
// Statements (TInterfaseDataset) hold a reference to the transaction: the
// transaction must outlive their use. Threads: one thread at a time; not
// movable (the pool tracks handed-out transactions by address).

#include <memory>

#include "server/core/db/db_settings.h"

namespace Firebird {
class IAttachment;
class ITransaction;
}  // namespace Firebird

namespace server::db {

class Attachment;
class Transaction;
namespace detail {
struct PoolCore;
}

class DbTransaction {
  public:
    // A transaction on an attachment the caller owns (no pool).
    explicit DbTransaction(const Attachment& attachment, TransactionOptions options = {});
    ~DbTransaction();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;

    // Starts the transaction; does nothing when it is active.
    void start();
    bool isActive() const;
    // Both do nothing when the transaction is not active. On failure they
    // throw DbError and the transaction stays active.
    void commit();
    void rollback();
    // Whether the transaction still has its attachment (false after the pool
    // that lent it was destroyed).
    bool isConnected() const;

    // For the statement layer: the attachment, and the transaction handle
    // (started when not active). Throw DbError when not connected.
    Firebird::IAttachment* attachmentHandle() const;
    Firebird::ITransaction* handle();

  private:
    friend struct detail::PoolCore;
    DbTransaction(std::shared_ptr<detail::PoolCore> pool, std::unique_ptr<Attachment> lease,
                  TransactionOptions options);
    // Rolls back and drops the attachment; called by the pool on shutdown
    // while it holds its lock.
    void orphan();

    std::shared_ptr<detail::PoolCore> m_pool;  // null when not pooled
    std::unique_ptr<Attachment> m_lease;       // the pooled attachment, if pooled
    Firebird::IAttachment* m_attachment = nullptr;
    std::unique_ptr<Transaction> m_transaction;
    TransactionOptions m_options;
    bool m_orphaned = false;  // guarded by the pool's mutex
    unsigned m_generation = 0;
};

// The transaction operations as free functions.
void StartTransaction(DbTransaction& transaction);
void CommitTransaction(DbTransaction& transaction);
void RollbackTransaction(DbTransaction& transaction);
bool TransactionConnected(const DbTransaction& transaction);

}  // namespace server::db
