/*
 * Keeps copies of catalogue replies per company and drops them when their tables change. A reader
 * asks serve() first; on a miss it must take generation() before it reads the database and hand
 * that number to keep() afterwards, which discards the copy if a forget came in between. The map,
 * the generation, the queue of condition keys and their byte total change together under one
 * mutex, and the private helpers expect the caller to hold it.
 */
#include "server/core/objects/catalogue_replies.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "server/core/context/company_events.h"
#include "server/core/context/company_structures.h"
#include "server/core/db/attachment.h"

namespace server::core {

CatalogueReplies& CatalogueReplies::Of(TCompanyStructure& company) {
    return static_cast<CatalogueReplies&>(company.Extension("catalogue-replies", [&company] {
        auto kept = std::make_unique<CatalogueReplies>(
            databaseIdentity(company.MainHost(), company.MainDatabase()), &company.Events());
        // The subscriptions capture a raw pointer, so the cache must live as long as the company's
        // events can call them. Both events drop everything, since they do not say here which
        // tables changed.
        CatalogueReplies* held = kept.get();
        for (std::string_view event : {kCataloguesEvent, kSchemaEvent})
            company.Events().Subscribe(event, [held](bool) { held->forgetAll(); });
        return kept;
    }));
}

// The answer can change from call to call as the listener connects and drops, so serve(), holds()
// and keep() each ask again.
bool CatalogueReplies::keeps() const {
    return !m_database.empty() || (m_events && m_events->Listening());
}

std::string databaseIdentity(const std::string& host, const std::string& path) {
    if (!host.empty() || path.empty() || server::db::isRemoteDatabase(path)) return {};
    struct stat file {};
    // Device and inode make two spellings of a path, or two links to one file, the same database:
    // device 2049 and inode 77 give "file:2049:77". The prefixes keep this form apart from the
    // path fallback.
    if (::stat(path.c_str(), &file) == 0) {
        return "file:" + std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
    }
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return "path:" + (error ? path : canonical.string());
}

namespace {

// Separates a command from its condition in a key: no catalogue's prefix
// holds it.
constexpr char kConditionMark = '\0';

bool isConditionKey(std::string_view key) {
    return key.find(kConditionMark) != std::string_view::npos;
}

}  // namespace

// The mark keeps the two parts unambiguous, and its presence alone tells keep() to apply the
// bounds, even when the condition text is empty.
std::string CatalogueReplies::conditionKey(std::string_view command, std::string_view where) {
    std::string key;
    key.reserve(command.size() + 1 + where.size());
    key.append(command);
    key.push_back(kConditionMark);
    key.append(where);
    return key;
}

uint64_t CatalogueReplies::generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

bool CatalogueReplies::serve(std::string_view key, protocol::TClientServerMessage& reply) const {
    if (!keeps()) return false;
    std::lock_guard lock(m_mutex);
    const auto found = m_replies.find(key);
    if (found == m_replies.end()) return false;
    // A deep copy: the kept reply stays as it is (Assign does not change a
    // source it copies).
    reply.Assign(const_cast<protocol::TClientServerMessage&>(found->second.reply), false);
    return true;
}

bool CatalogueReplies::holds(std::string_view key) const {
    if (!keeps()) return false;
    std::lock_guard lock(m_mutex);
    return m_replies.find(key) != m_replies.end();
}

// Sizing and copying happen before the lock is taken, so other threads wait only for the map
// update.
void CatalogueReplies::keep(std::string_view key, const std::vector<std::string_view>& tables,
                            uint64_t generation, const protocol::TClientServerMessage& reply) {
    if (!keeps()) return;
    Kept kept;
    for (std::string_view table : tables) kept.tables.emplace_back(table);
    if (isConditionKey(key)) {
        kept.conditionBytes = key.size() + reply.SerializedSize();
        // A reply that alone exceeds the 4 MiB bound is turned away here; otherwise trimming would
        // evict the other conditions and then this one too.
        if (kept.conditionBytes > kKeptConditionBytes) return;
    }
    kept.reply.Assign(const_cast<protocol::TClientServerMessage&>(reply), false);
    // The copy that a reply replaced is freed after the lock is released.
    std::optional<Kept> replaced;
    std::lock_guard lock(m_mutex);
    // A read begun at generation 7 may hold rows from before a change; if a forget has since made
    // it 8, the copy is dropped.
    if (generation != m_generation) return;
    const size_t bytes = kept.conditionBytes;
    auto [at, added] = m_replies.try_emplace(std::string(key));
    if (!added) {
        // The old copy's bytes leave the total before the new ones are added, or the sum would
        // drift upwards with each replacement.
        m_conditionBytes -= at->second.conditionBytes;
        replaced = std::move(at->second);
    }
    at->second = std::move(kept);
    // Zero marks an unconditioned reply: a condition key holds at least the mark, so its byte
    // count is never 0.
    if (bytes == 0) return;
    m_conditionBytes += bytes;
    // A replaced reply keeps its old place in the queue, so the order is by first keeping, not by
    // last refresh or use.
    if (added) m_conditionOrder.push_back(at->first);
    trimConditions();
}

void CatalogueReplies::trimConditions() {
    // With 65 conditions queued one goes; with too many bytes, as many go as it takes to fit.
    while (!m_conditionOrder.empty() &&
           (m_conditionOrder.size() > kKeptConditions || m_conditionBytes > kKeptConditionBytes)) {
        const auto oldest = m_replies.find(m_conditionOrder.front());
        if (oldest != m_replies.end()) {
            m_conditionBytes -= oldest->second.conditionBytes;
            m_replies.erase(oldest);
        }
        // The front key is removed last because the lookup above still needs it.
        m_conditionOrder.pop_front();
    }
}

void CatalogueReplies::recountConditions() {
    // Vanished keys must leave the queue first: the sum below dereferences each lookup without
    // checking it.
    std::erase_if(m_conditionOrder,
                  [&](const std::string& key) { return m_replies.find(key) == m_replies.end(); });
    m_conditionBytes = 0;
    for (const std::string& key : m_conditionOrder)
        m_conditionBytes += m_replies.find(key)->second.conditionBytes;
}

void CatalogueReplies::forget(const std::vector<std::string_view>& tables) {
    std::lock_guard lock(m_mutex);
    // The generation moves even when no kept reply matches, because a read of these tables may be
    // under way and not yet in the map.
    ++m_generation;
    std::erase_if(m_replies, [&](const auto& entry) {
        // One shared table is enough: a reply read from A and B goes when only B is named. Names
        // are compared exactly, case included.
        return std::any_of(
            entry.second.tables.begin(), entry.second.tables.end(), [&](const std::string& table) {
                return std::find(tables.begin(), tables.end(), table) != tables.end();
            });
    });
    recountConditions();
}

void CatalogueReplies::forgetAll() {
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_replies.clear();
    recountConditions();
}

size_t CatalogueReplies::size() const {
    std::lock_guard lock(m_mutex);
    return m_replies.size();
}

size_t CatalogueReplies::conditionReplies() const {
    std::lock_guard lock(m_mutex);
    return m_conditionOrder.size();
}

size_t CatalogueReplies::conditionBytes() const {
    std::lock_guard lock(m_mutex);
    return m_conditionBytes;
}

// Each cache is locked and released in turn, so two companies' locks are never held together here.
void forgetSameDatabase(TCompanyStructure& company, const TCompanyStructures* companies,
                        const std::optional<std::vector<std::string_view>>& tables) {
    auto forget = [&tables](CatalogueReplies& kept) {
        if (tables) {
            kept.forget(*tables);
        } else {
            kept.forgetAll();
        }
    };
    CatalogueReplies& own = CatalogueReplies::Of(company);
    forget(own);
    // The company's own replies are already forgotten at this point, even if it keeps none now.
    if (!companies || !own.keeps()) return;
    for (TCompanyStructure* other : companies->All()) {
        if (!other || other == &company) continue;
        CatalogueReplies& theirs = CatalogueReplies::Of(*other);
        // Companies on a database server all have an empty identity and so match one another: a
        // change in one may forget more than needed in the others, which costs only a new read.
        if (theirs.database() == own.database()) forget(theirs);
    }
}

void forgetCatalogueReplies(const TCompanyStructures& companies) {
    for (int i = 0; i < companies.Count(); ++i) {
        if (TCompanyStructure* company = companies.Items(i))
            CatalogueReplies::Of(*company).forgetAll();
    }
}

}  // namespace server::core
