#include "server/core/db/statement_cache.h"

#include <utility>

#include "server/core/db/prepared_statement.h"

namespace server::db {

StatementCache::StatementCache(size_t capacity) : m_capacity(capacity) {}

StatementCache::~StatementCache() {
    close();
}

std::unique_ptr<PreparedStatement> StatementCache::acquire(Firebird::IAttachment* attachment,
                                                           Firebird::ITransaction* transaction,
                                                           std::string_view sql) {
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_index.find(sql);
        if (found != m_index.end()) {
            Entries::iterator entry = found->second;
            m_index.erase(found);
            std::unique_ptr<PreparedStatement> statement = std::move(*entry);
            m_entries.erase(entry);
            ++m_hits;
            return statement;
        }
        ++m_misses;
        generation = m_generation;
    }
    std::unique_ptr<PreparedStatement> statement =
        PreparedStatement::prepare(attachment, transaction, sql);
    statement->generation = generation;
    return statement;
}

void StatementCache::release(std::unique_ptr<PreparedStatement> statement) {
    if (!statement) return;
    // Both are freed after the lock is released (declared before it).
    std::unique_ptr<PreparedStatement> dropped;
    Entries evicted;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed || m_capacity == 0 || statement->generation != m_generation ||
        !statement->reusable()) {
        dropped = std::move(statement);
        return;
    }
    m_entries.push_front(std::move(statement));
    m_index.emplace(std::string_view(m_entries.front()->sql), m_entries.begin());
    while (m_entries.size() > m_capacity) {
        Entries::iterator last = std::prev(m_entries.end());
        auto [begin, end] = m_index.equal_range(std::string_view((*last)->sql));
        for (auto it = begin; it != end; ++it) {
            if (it->second == last) {
                m_index.erase(it);
                break;
            }
        }
        evicted.splice(evicted.end(), m_entries, last);
    }
}

void StatementCache::invalidate() {
    Entries freed;
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_generation;
    freed = takeAll(lock);
}

void StatementCache::close() {
    Entries freed;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    ++m_generation;
    freed = takeAll(lock);
}

StatementCache::Entries StatementCache::takeAll(const std::lock_guard<std::mutex>&) {
    m_index.clear();
    return std::exchange(m_entries, Entries());
}

size_t StatementCache::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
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
