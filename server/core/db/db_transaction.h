#pragma once
// DbTransaction: the transaction a request (or a start-up step) works in.
// A transaction from the pool (TUibConnectionPool::GetTransaction) holds one
// pooled attachment for its whole life and gives it back on destruction; one
// built directly on an Attachment uses that attachment, which must outlive
// it.
//
// Two kinds (db_settings.h):
//  - Write (the default, and always for one built on an Attachment): a
//    transaction of its own. It starts by itself when a statement first
//    needs it, ends only by an explicit commit or rollback, and can start
//    again afterwards; when it is destroyed while still active it rolls
//    back. Its commit is the durable one (forced writes).
//  - SharedRead (pooled only): the attachment's long-lived read-only,
//    read-committed transaction, which every read lent that attachment
//    shares, so that a read starts no transaction of its own (whose start
//    would write the database header). Each statement sees what was
//    committed before it ran. start() starts it when it is not running, and
//    again when it is older than the pool's readTransactionLifetime;
//    commit() and rollback() leave it running (a read has nothing to end).
//    When a statement failed during the lease, it is ended as the attachment
//    comes back (and restarts with the next read); an attachment whose
//    transaction cannot be ended is not lent again. Writing in it fails.
//
// A lost attachment (DbErrorKind::ConnectionLost: the database server was
// stopped or the network dropped, an administrator ended the attachment,
// the database was shut down), met at any step, is not lent again, and
// neither is any attachment the pool opened before it: they are closed as
// they come back, the idle ones at once, and the next transaction attaches
// afresh. The step's error is thrown to the caller, except when the very
// first start of a pooled transaction fails so (nothing of it reached the
// database): it is tried once more on a fresh attachment, unless its
// server did not answer within the call's bound (call_bound.h).
//
// Statements (TInterfaseDataset) hold a reference to the transaction: the
// transaction must outlive their use. A pooled transaction lends them the
// attachment's statement cache (statement_cache.h). Threads: one thread at
// a time; not movable (the pool tracks handed-out transactions by address).

#include <memory>

#include "server/core/db/db_settings.h"

namespace Firebird {
class IAttachment;
class ITransaction;
}  // namespace Firebird

namespace server::db {

class Attachment;
class DbError;
class StatementCache;
class Transaction;
namespace detail {
struct PoolCore;
struct PooledAttachment;
}  // namespace detail

class DbTransaction {
  public:
    // A transaction on an attachment the caller owns (no pool, no cache).
    explicit DbTransaction(const Attachment& attachment, TransactionOptions options = {});
    ~DbTransaction();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;

    TransactionKind kind() const { return m_kind; }

    // Starts the transaction; does nothing when it is active.
    void start();
    bool isActive() const;
    // Both do nothing when the transaction is not active. On failure they
    // throw DbError and the transaction stays active; commit's error is
    // marked as a commit's (DbError::commitOutcomeUnknown tells a lost
    // connection, whose transaction may be stored, from a refused commit).
    void commit();
    void rollback();
    // Whether the transaction still has its attachment (false after the pool
    // that lent it was destroyed).
    bool isConnected() const;

    // For the statement layer: the attachment, and the transaction handle
    // (started when not active). Throw DbError when not connected.
    Firebird::IAttachment* attachmentHandle() const;
    Firebird::ITransaction* handle();
    // The statement cache of the pooled attachment; none when not pooled.
    std::shared_ptr<StatementCache> statementCache() const;
    // A statement failed in this transaction with `failure` (see
    // SharedRead above, and a lost attachment).
    void markStatementFailed(const DbError& failure);
    // DDL is about to run here: no statement kept for this database serves
    // again; those of this attachment and of the idle ones are freed first,
    // those of attachments lent to others by their holders (statement_cache.h).
    void metadataChanging();
    // The pooled attachment is closed instead of lent again when this
    // transaction ends (its state could not be reset).
    void discardAttachment() { m_discard = true; }

  private:
    friend struct detail::PoolCore;
    DbTransaction(std::shared_ptr<detail::PoolCore> pool,
                  std::unique_ptr<detail::PooledAttachment> lease, TransactionKind kind);
    // Rolls back and drops the attachment; called by the pool on shutdown
    // while it holds its lock.
    void orphan();
    // Starts the transaction on the attachment held now (no retry).
    void startHere();
    // When `failure` says the attachment was lost: it is not lent again
    // (nor any the pool opened before it).
    void noteIfLost(const DbError& failure);
    // Replaces the lost attachment by a fresh one of the pool. Throws
    // DbError when none can be opened (the transaction is then left
    // without attachment).
    void reattach();

    std::shared_ptr<detail::PoolCore> m_pool;           // null when not pooled
    std::unique_ptr<detail::PooledAttachment> m_lease;  // the pooled attachment, if pooled
    Firebird::IAttachment* m_attachment = nullptr;
    std::unique_ptr<Transaction> m_transaction;  // Write: its own
    TransactionOptions m_options;
    TransactionKind m_kind = TransactionKind::Write;
    bool m_readBegun = false;  // SharedRead: start() ran in this lease
    bool m_started = false;    // a start succeeded on this lease's attachment
    bool m_statementFailed = false;
    bool m_discard = false;
    bool m_lost = false;      // the attachment was found lost
    bool m_orphaned = false;  // guarded by the pool's mutex
    unsigned m_generation = 0;
};

// The transaction operations as free functions.
void StartTransaction(DbTransaction& transaction);
void CommitTransaction(DbTransaction& transaction);
void RollbackTransaction(DbTransaction& transaction);
bool TransactionConnected(const DbTransaction& transaction);

}  // namespace server::db
