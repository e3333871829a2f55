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
        CatalogueReplies* held = kept.get();
        for (std::string_view event : {kCataloguesEvent, kSchemaEvent})
            company.Events().Subscribe(event, [held](bool) { held->forgetAll(); });
        return kept;
    }));
}

bool CatalogueReplies::keeps() const {
    return !m_database.empty() || (m_events && m_events->Listening());
}

std::string databaseIdentity(const std::string& host, const std::string& path) {
    if (!host.empty() || path.empty() || server::db::isRemoteDatabase(path)) return {};
    struct stat file {};
    if (::stat(path.c_str(), &file) == 0) {
        return "file:" + std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
    }
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return "path:" + (error ? path : canonical.string());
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

void CatalogueReplies::keep(std::string_view key, const std::vector<std::string_view>& tables,
                            uint64_t generation, const protocol::TClientServerMessage& reply) {
    if (!keeps()) return;
    Kept kept;
    for (std::string_view table : tables) kept.tables.emplace_back(table);
    kept.reply.Assign(const_cast<protocol::TClientServerMessage&>(reply), false);
    std::lock_guard lock(m_mutex);
    if (generation != m_generation) return;
    m_replies.insert_or_assign(std::string(key), std::move(kept));
}

void CatalogueReplies::forget(const std::vector<std::string_view>& tables) {
    std::lock_guard lock(m_mutex);
    ++m_generation;
    std::erase_if(m_replies, [&](const auto& entry) {
        return std::any_of(
            entry.second.tables.begin(), entry.second.tables.end(), [&](const std::string& table) {
                return std::find(tables.begin(), tables.end(), table) != tables.end();
            });
    });
}

void CatalogueReplies::forgetAll() {
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_replies.clear();
}

size_t CatalogueReplies::size() const {
    std::lock_guard lock(m_mutex);
    return m_replies.size();
}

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
    if (!companies || !own.keeps()) return;
    for (TCompanyStructure* other : companies->All()) {
        if (!other || other == &company) continue;
        CatalogueReplies& theirs = CatalogueReplies::Of(*other);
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
