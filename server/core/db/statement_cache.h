#pragma once
// StatementCache: the prepared statements of one pooled attachment, kept
// between requests and keyed by their SQL text, so that a command prepares
// its statements once per attachment instead of once per request.
//
// A statement is lent whole: acquire() takes a kept statement of that text
// out of the cache (or prepares a new one) and the caller owns it until it
// gives it back with release(); so two users of the same text at once each
// get their own. The cache keeps at most `capacity` statements and frees the
// least recently given back beyond that (capacity 0 keeps none).
//
// Metadata: invalidate() frees every kept statement and makes the ones lent
// at that moment be freed when they come back, so that no statement outlives
// a change of the tables it was prepared against (the pool calls it on every
// attachment before DDL runs: a kept statement would block the change of its
// table or read it with its old format). DDL and transaction-control
// statements are never kept. close() does the same for good: it runs before
// the attachment detaches, and statements given back later are freed.
// Threads: every member may be called from any thread (the attachment's
// user, the pool invalidating it, a late dataset giving its statement back).

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace Firebird {
class IAttachment;
class ITransaction;
}  // namespace Firebird

namespace server::db {

struct PreparedStatement;

class StatementCache {
  public:
    explicit StatementCache(size_t capacity);
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement of that text (positional parameters), prepared on the
    // attachment within the transaction when none is kept. Throws DbError.
    std::unique_ptr<PreparedStatement> acquire(Firebird::IAttachment* attachment,
                                               Firebird::ITransaction* transaction,
                                               std::string_view sql);
    // Takes a lent statement back: kept when it may serve again, freed when
    // not (a statement with an open cursor must not come back).
    void release(std::unique_ptr<PreparedStatement> statement);
    void invalidate();
    void close();

    size_t capacity() const { return m_capacity; }
    size_t size() const;
    // Uses served by a kept statement, and statements prepared.
    uint64_t hits() const;
    uint64_t misses() const;

  private:
    using Entries = std::list<std::unique_ptr<PreparedStatement>>;
    // Takes every kept statement out (freed by the caller, unlocked).
    Entries takeAll(const std::lock_guard<std::mutex>&);

    const size_t m_capacity;
    mutable std::mutex m_mutex;
    Entries m_entries;  // most recently given back first
    // Keys view the text held by their entry.
    std::unordered_multimap<std::string_view, Entries::iterator> m_index;
    uint64_t m_generation = 0;  // advances with every invalidation
    bool m_closed = false;
    uint64_t m_hits = 0;
    uint64_t m_misses = 0;
};

}  // namespace server::db
