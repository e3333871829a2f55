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
// Statements whose text a request shaped (a client's guarded condition, a
// list of keys: release(..., Origin::Request)) are kept apart, in a smaller
// least-recently-used set bounded both by count (kShapedStatements, at most
// `capacity`) and by the bytes of their texts (kShapedTextBytes; a text
// longer than kShapedTextMaxBytes is never kept): a client's filter of a
// stable shape is prepared once per attachment, while a flood of distinct or
// large conditions can neither grow the cache nor push out the program's own
// statements.
//
// Metadata: invalidate() sets every kept statement aside as stale (never
// served again) and makes the ones lent at that moment be freed when they
// come back, so that no statement outlives a change of the tables it was
// prepared against (a kept statement would block the change of its table or
// read it with its old format). DDL and transaction-control statements are
// never kept. invalidate() itself frees nothing and calls nothing: it may
// run on any thread, while the attachment is lent to another one (perhaps
// waiting in a call, or given up by the watchdog, call_bound.h). The stale
// statements are freed by whoever holds the attachment: dropStale(), and
// acquire() and release() before anything else (the pool frees those of
// idle attachments before DDL runs, and those of a lent one as it comes
// back). close() frees everything for good, on the holder's thread, before
// the attachment detaches; statements given back later are freed.
//
// The cache keeps the attachment its statements were prepared on open (it
// holds it, shared with the pooled attachment): a statement still lent when
// the pool lets go of the attachment is freed before it detaches, by
// whoever gives it back last.
//
// Beside the statements, the column names of tables as the catalogue lists
// them (read for the guard of a client's condition), at most kKeptTables
// tables: invalidate() and close() drop them with the statements, and the
// pool invalidates again when a transaction that ran DDL commits or rolls
// back, so that no list read while the change was under way outlives it.
// A list read under an earlier generation than the current one is not kept.
// Threads: every member may be called from any thread (the attachment's
// user, the pool invalidating it, a late dataset giving its statement back);
// acquire(), release(), dropStale() and close() free statements, and must
// be called only by the attachment's holder.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
}  // namespace Firebird

namespace server::db {

class Attachment;
struct PreparedStatement;

class StatementCache {
  public:
    // Who gave a statement's text its shape: the program, or a request.
    enum class Origin { Program, Request };
    static constexpr size_t kShapedStatements = 16;
    static constexpr size_t kShapedTextBytes = 64 * 1024;
    static constexpr size_t kShapedTextMaxBytes = 8 * 1024;
    static constexpr size_t kKeptTables = 64;
    using ColumnNames = std::vector<std::string>;

    // `attachment`: the attachment the statements are prepared on, kept
    // open while the cache lives (none: the caller keeps it open).
    explicit StatementCache(size_t capacity,
                            std::shared_ptr<const Attachment> attachment = nullptr);
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement of that text (positional parameters), prepared on the
    // attachment within the transaction when none is kept. Throws DbError.
    std::unique_ptr<PreparedStatement> acquire(Firebird::IAttachment* attachment,
                                               Firebird::ITransaction* transaction,
                                               std::string_view sql);
    // Takes a lent statement back: kept when it may serve again (among the
    // statements of its origin), freed when not (a statement with an open
    // cursor must not come back).
    void release(std::unique_ptr<PreparedStatement> statement, Origin origin = Origin::Program);
    void invalidate();
    // Frees the statements invalidate() set aside.
    void dropStale();
    void close();

    // The kept column names of a table (as named in the catalogue), or none.
    std::shared_ptr<const ColumnNames> tableColumns(std::string_view table) const;
    // The generation to give keepTableColumns(), read before the catalogue.
    uint64_t generation() const;
    // Keeps a table's column names read since `generation()` answered
    // `generation`; nothing is kept when the metadata changed meanwhile.
    void keepTableColumns(std::string_view table, uint64_t generation, ColumnNames columns);

    size_t capacity() const { return m_capacity; }
    // Statements kept, of both origins (not the stale ones).
    size_t size() const;
    // Stale statements not freed yet.
    size_t staleSize() const;
    // Statements kept whose text a request shaped, and the bytes of their texts.
    size_t shapedSize() const;
    size_t shapedTextBytes() const;
    // Uses served by a kept statement, and statements prepared.
    uint64_t hits() const;
    uint64_t misses() const;

  private:
    using Entries = std::list<std::unique_ptr<PreparedStatement>>;
    // The kept statements of one origin, most recently given back first,
    // with their bounds.
    struct Region {
        Region(size_t maxCount, size_t maxBytes);
        ~Region();
        Region(const Region&) = delete;
        Region& operator=(const Region&) = delete;
        const size_t maxCount;
        const size_t maxBytes;  // of the texts
        Entries entries;
        // Keys view the text held by their entry.
        std::unordered_multimap<std::string_view, Entries::iterator> index;
        size_t bytes = 0;

        std::unique_ptr<PreparedStatement> take(std::string_view sql);
        // Keeps it, and moves what falls beyond the bounds into `evicted`.
        void keep(std::unique_ptr<PreparedStatement> statement, Entries& evicted);
        void moveAllTo(Entries& out);
    };
    // Takes every kept and stale statement out (freed by the caller,
    // unlocked).
    Entries takeAll(const std::lock_guard<std::mutex>&);

    const size_t m_capacity;
    // Declared first: it goes last, after every statement prepared on it.
    const std::shared_ptr<const Attachment> m_attachment;
    mutable std::mutex m_mutex;
    Region m_program;
    Region m_shaped;
    Entries m_stale;  // set aside by invalidate(), freed by the holder
    std::unordered_map<std::string, std::shared_ptr<const ColumnNames>> m_tables;
    uint64_t m_generation = 0;  // advances with every invalidation
    bool m_closed = false;
    uint64_t m_hits = 0;
    uint64_t m_misses = 0;
};

}  // namespace server::db
