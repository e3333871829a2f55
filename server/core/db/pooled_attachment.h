#pragma once
// PooledAttachment: one attachment of a connection pool with what it keeps
// from one lease to the next: its statement cache and its shared read
// transaction (read-only, read committed; see db_transaction.h). Owned by
// the pool while idle and by the DbTransaction it is lent to.
// Destruction frees the kept statements, ends the read transaction and then
// lets go of the attachment, which detaches once no statement prepared on it
// is lent any more (the cache holds it too, statement_cache.h). Every
// handle of the attachment is freed by its holder's thread: the pool never
// frees one of an attachment it has lent. Private to server/core/db.
// Threads: one thread at a time (the cache has its own lock).

#include <chrono>
#include <memory>

#include "server/core/db/attachment.h"
#include "server/core/db/transaction.h"

namespace server::db {

class StatementCache;

namespace detail {

struct PooledAttachment {
    PooledAttachment(Attachment opened, size_t statementCacheSize);
    ~PooledAttachment();
    PooledAttachment(const PooledAttachment&) = delete;
    PooledAttachment& operator=(const PooledAttachment&) = delete;

    // Starts the read transaction when it is not running, or again when it
    // is older than lifetime. Throws DbError (the engine's, when ending the
    // old one or starting the new one fails).
    void beginRead(std::chrono::seconds lifetime);
    // The read transaction's handle, started when not running.
    Firebird::ITransaction* readHandle();
    bool reading() const { return reader.isActive(); }
    // Ends the read transaction; false when that failed.
    bool endRead() noexcept;

    // The attachment's watch (call_bound.h): none for the embedded engine.
    const CallWatchRef& watch() const { return attachment->watch(); }

    std::shared_ptr<Attachment> attachment;
    std::shared_ptr<StatementCache> statements;
    Transaction reader;
    std::chrono::steady_clock::time_point readerStarted;
    // DDL ran in the current lease's transaction: the pool invalidates the
    // statement caches again when that transaction ends.
    bool metadataChanged = false;
};

}  // namespace detail
}  // namespace server::db
