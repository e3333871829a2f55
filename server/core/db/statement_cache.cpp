/*
 * Lends prepared statements out by their text and takes them back into one of two bounded regions,
 * each a list in order of return with an index over it. One mutex guards the regions, the stale
 * list, the column names and the counters; statements leave these under the lock but are destroyed
 * after it, since freeing one may call the server. The generation number ties it together: a
 * statement or column list obtained under an older one is refused when it comes back.
 */
#include "server/core/db/statement_cache.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "server/core/db/attachment.h"
#include "server/core/db/prepared_statement.h"

namespace server::db {

// The program's region has no limit on text bytes. The shaped one holds at most 16 statements: a
// capacity of 100 gives it 16, a capacity of 5 gives it 5, and 0 turns both off.
StatementCache::StatementCache(size_t capacity, std::shared_ptr<const Attachment> attachment)
    : m_capacity(capacity),
      m_attachment(std::move(attachment)),
      m_program(capacity, SIZE_MAX),
      m_shaped(std::min(capacity, kShapedStatements), kShapedTextBytes) {}

StatementCache::~StatementCache() {
    close();
}

StatementCache::Region::Region(size_t maxCount, size_t maxBytes)
    : maxCount(maxCount), maxBytes(maxBytes) {}

// Defined here because destroying the list needs the complete PreparedStatement, which the header
// only declares.
StatementCache::Region::~Region() = default;

std::unique_ptr<PreparedStatement> StatementCache::Region::take(std::string_view sql) {
    auto found = index.find(sql);
    if (found == index.end()) return nullptr;
    Entries::iterator entry = found->second;
    // The key views text the statement owns, so it must leave the index while the statement still
    // lives.
    index.erase(found);
    std::unique_ptr<PreparedStatement> statement = std::move(*entry);
    entries.erase(entry);
    bytes -= statement->sql.size();
    return statement;
}

void StatementCache::Region::keep(std::unique_ptr<PreparedStatement> statement, Entries& evicted) {
    bytes += statement->sql.size();
    entries.push_front(std::move(statement));
    // The key is taken from the stored statement, not from the caller's text. It stays valid
    // because the text lives in the heap object, and list iterators survive changes elsewhere in
    // the list.
    index.emplace(std::string_view(entries.front()->sql), entries.begin());
    // Drops from the tail until both bounds hold. With 60,000 bytes kept in the shaped region, a
    // text of 8,000 makes 68,000, over 65,536, so the oldest go even if there are fewer than 16.
    while (!entries.empty() && (entries.size() > maxCount || bytes > maxBytes)) {
        Entries::iterator last = std::prev(entries.end());
        auto [begin, end] = index.equal_range(std::string_view((*last)->sql));
        // Several statements may share one text, so the index entry is found by its iterator;
        // erasing by text would lose the others.
        for (auto it = begin; it != end; ++it) {
            if (it->second == last) {
                index.erase(it);
                break;
            }
        }
        bytes -= (*last)->sql.size();
        evicted.splice(evicted.end(), entries, last);
    }
}

void StatementCache::Region::moveAllTo(Entries& out) {
    index.clear();
    bytes = 0;
    out.splice(out.end(), entries);
}

std::unique_ptr<PreparedStatement> StatementCache::acquire(Firebird::IAttachment* attachment,
                                                           Firebird::ITransaction* transaction,
                                                           std::string_view sql) {
    uint64_t generation = 0;
    Entries stale;  // freed here, unlocked, by the attachment's holder
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stale.splice(stale.end(), m_stale);
        std::unique_ptr<PreparedStatement> statement = m_program.take(sql);
        if (!statement) statement = m_shaped.take(sql);
        if (statement) {
            ++m_hits;
            statement->reused = true;
            return statement;
        }
        // Counted before preparing, so a prepare that throws is a miss too.
        ++m_misses;
        // Read before the prepare, which runs unlocked. If invalidate() moves 4 to 5 meanwhile,
        // the statement carries 4 and release() frees it.
        generation = m_generation;
    }
    std::unique_ptr<PreparedStatement> statement =
        PreparedStatement::prepare(attachment, transaction, sql);
    statement->generation = generation;
    return statement;
}

void StatementCache::release(std::unique_ptr<PreparedStatement> statement, Origin origin) {
    if (!statement) return;
    // Both are freed after the lock is released (declared before it).
    std::unique_ptr<PreparedStatement> dropped;
    Entries evicted;
    std::lock_guard<std::mutex> lock(m_mutex);
    evicted.splice(evicted.end(), m_stale);
    Region& region = origin == Origin::Request ? m_shaped : m_program;
    // The length limit binds only request-shaped texts: one of 8,192 bytes may be kept, one of
    // 8,193 is freed. Testing the generation here catches statements that were lent when
    // invalidate() ran.
    if (m_closed || region.maxCount == 0 || statement->generation != m_generation ||
        !statement->reusable() ||
        (origin == Origin::Request && statement->sql.size() > kShapedTextMaxBytes)) {
        dropped = std::move(statement);
        return;
    }
    region.keep(std::move(statement), evicted);
}

void StatementCache::invalidate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_generation;
    m_tables.clear();
    // Set aside, not freed: the attachment may be another thread's now.
    m_program.moveAllTo(m_stale);
    m_shaped.moveAllTo(m_stale);
}

void StatementCache::dropStale() {
    // Declared before the lock, so the statements are destroyed after the mutex is released.
    Entries freed;
    std::lock_guard<std::mutex> lock(m_mutex);
    freed.splice(freed.end(), m_stale);
}

void StatementCache::close() {
    Entries freed;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    ++m_generation;
    freed = takeAll(lock);
}

std::shared_ptr<const StatementCache::ColumnNames> StatementCache::tableColumns(
    std::string_view table) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_tables.find(std::string(table));
    // A shared pointer, so a caller may go on reading its list after invalidate() has emptied the
    // map.
    return found == m_tables.end() ? nullptr : found->second;
}

uint64_t StatementCache::generation() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_generation;
}

void StatementCache::keepTableColumns(std::string_view table, uint64_t generation,
                                      ColumnNames columns) {
    auto kept = std::make_shared<const ColumnNames>(std::move(columns));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed || generation != m_generation) return;
    // A new name arriving when 64 tables are kept empties the map first, leaving just that one;
    // replacing the list of a known table clears nothing.
    if (m_tables.size() >= kKeptTables && !m_tables.count(std::string(table))) m_tables.clear();
    m_tables[std::string(table)] = std::move(kept);
}

// The unused parameter makes the caller show that it holds a lock.
StatementCache::Entries StatementCache::takeAll(const std::lock_guard<std::mutex>&) {
    m_tables.clear();
    Entries all;
    all.splice(all.end(), m_stale);
    m_program.moveAllTo(all);
    m_shaped.moveAllTo(all);
    return all;
}

size_t StatementCache::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_program.entries.size() + m_shaped.entries.size();
}

size_t StatementCache::staleSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stale.size();
}

size_t StatementCache::shapedSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shaped.entries.size();
}

size_t StatementCache::shapedTextBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shaped.bytes;
}

uint64_t StatementCache::hits() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hits;
}

uint64_t StatementCache::misses() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_misses;
}

}  // namespace server::db
