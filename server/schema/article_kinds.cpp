/*
 * Looks up article kinds and their fields by exact text or by position. Searches walk the lists in
 * order and answer nullptr, while indexed getters share one bounds check that throws. Results are
 * references or pointers into the registry, which keeps ownership, so they must not outlive it.
 */
#include "server/schema/article_kinds.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace server::schema {

namespace {

// The `what` text opens the message: index 3 in a list of 3 gives "article kind index 3 out of
// bounds (count 3)".
template <typename List>
const auto& at(const List& list, int index, const char* what) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        throw std::out_of_range(std::string(what) + " index " + std::to_string(index) +
                                " out of bounds (count " + std::to_string(list.size()) + ")");
    }
    return list[static_cast<size_t>(index)];
}

}  // namespace

void ArticleKindRegistry::add(std::unique_ptr<ArticleKindDef> kind) {
    // Null kinds are dropped because FindArticleKind dereferences every entry unchecked. Keys are
    // not compared: a second kind with the same key is counted and reachable by index, but the
    // search stops at the first.
    if (kind) m_kinds.push_back(std::move(kind));
}

const ArticleKindDef* FindArticleKind(const ArticleKindRegistry* registry, const std::string& key) {
    if (registry == nullptr) return nullptr;
    for (const auto& kind : registry->kinds()) {
        if (kind->key == key) return kind.get();
    }
    return nullptr;
}

int ArticleKindCount(const ArticleKindRegistry* registry) {
    return registry == nullptr ? 0 : static_cast<int>(registry->kinds().size());
}

const ArticleKindDef& GetArticleKind(const ArticleKindRegistry& registry, int index) {
    return *at(registry.kinds(), index, "article kind");
}

const ArticleKindField* FindArticleKindField(const ArticleKindDef& kind,
                                             const std::string& description) {
    for (const auto& field : kind.fields) {
        // Entries are dereferenced without a check, so whoever fills a kind must not add a null
        // field.
        if (field->description == description) return field.get();
    }
    return nullptr;
}

int ArticleKindFieldCount(const ArticleKindDef& kind) {
    return static_cast<int>(kind.fields.size());
}

const ArticleKindField& GetArticleKindField(const ArticleKindDef& kind, int index) {
    return *at(kind.fields, index, "article kind field");
}

const ArticleKindDimension& GetArticleKindDimension(const ArticleKindDef& kind, int index) {
    // Dimensions are stored by value, not through unique_ptr, hence no dereference here.
    return at(kind.dimensions, index, "article kind dimension");
}

int ArticleKindGroupFieldCount(const ArticleKindDef& kind) {
    return static_cast<int>(kind.groupFields.size());
}

const ArticleKindField& GetArticleKindGroupField(const ArticleKindDef& kind, int index) {
    return *at(kind.groupFields, index, "article kind group field");
}

}  // namespace server::schema
