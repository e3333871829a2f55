// The article-kind registry: an absent or empty registry finds no kind,
// lookups compare exactly and take the first match, and indexed access
// outside the lists is refused.
#include "server/schema/article_kinds.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace server::schema {
namespace {

// Builds a kind with only its key and base table set, and hands ownership to the caller, ready for
// the registry's add.
std::unique_ptr<ArticleKindDef> kind(std::string key, std::string baseTable) {
    auto def = std::make_unique<ArticleKindDef>();
    def->key = std::move(key);
    def->baseTable = std::move(baseTable);
    return def;
}

TEST(ArticleKinds, NoRegistryAndEmptyRegistryFindNothing) {
    ArticleKindRegistry empty;
    // A null registry must behave as an empty one. The casts give both list elements one type,
    // without which the braced list would not compile.
    for (const ArticleKindRegistry* registry : {static_cast<const ArticleKindRegistry*>(nullptr),
                                                static_cast<const ArticleKindRegistry*>(&empty)}) {
        EXPECT_EQ(FindArticleKind(registry, "!Ql2WAnVs9i2RJCKfkSnzN"), nullptr);
        EXPECT_EQ(FindArticleKind(registry, ""), nullptr);
        EXPECT_EQ(ArticleKindCount(registry), 0);
    }
    // Indexed access takes a reference, so it has no null case; it throws where the lookups return
    // nullptr.
    EXPECT_THROW(GetArticleKind(empty, 0), std::out_of_range);
}

TEST(ArticleKinds, LookupsCompareExactlyAndTakeTheFirst) {
    ArticleKindRegistry registry;
    // Both K1 entries are kept, so the count below is 3. The base table tells which of them a
    // lookup returned.
    registry.add(kind("K1", "FIRST_ITEMS"));
    registry.add(kind("K1", "SECOND_ITEMS"));
    registry.add(kind("K2", "OTHER_ITEMS"));
    registry.add(nullptr);  // ignored
    ASSERT_EQ(ArticleKindCount(&registry), 3);

    // K1 must give FIRST_ITEMS, the entry added first. A different case or a trailing space makes
    // another key, and nothing is trimmed or folded.
    const struct {
        const char* key;
        const char* baseTable;  // nullptr: not found
    } cases[] = {
        {"K1", "FIRST_ITEMS"}, {"K2", "OTHER_ITEMS"}, {"k1", nullptr},
        {"K1 ", nullptr},      {"", nullptr},
    };
    for (const auto& k : cases) {
        const ArticleKindDef* found = FindArticleKind(&registry, k.key);
        if (k.baseTable == nullptr) {
            EXPECT_EQ(found, nullptr) << "[" << k.key << "]";
        } else {
            ASSERT_NE(found, nullptr) << k.key;
            EXPECT_EQ(found->baseTable, k.baseTable);
        }
    }
    // The position counts duplicates too: the two K1 entries hold 0 and 1, so K2 is at 2. The
    // ignored null took no position, so 3 is already outside.
    EXPECT_EQ(GetArticleKind(registry, 2).key, "K2");
    EXPECT_THROW(GetArticleKind(registry, 3), std::out_of_range);
    // The index is signed, so a negative one needs its own refusal.
    EXPECT_THROW(GetArticleKind(registry, -1), std::out_of_range);
}

TEST(ArticleKinds, FieldsDimensionsAndGroupFields) {
    ArticleKindDef def;
    auto cost = std::make_unique<ArticleKindField>();
    cost->columnName = "COST";
    cost->description = "Costo";
    auto size = std::make_unique<ArticleKindLookupField>();
    size->columnName = "SIZE_UUID";
    size->description = "Talle";
    size->lookupTable = "ART_SIZES";
    // The list owns the fields from here on; cost and size are empty after the moves.
    def.fields.push_back(std::move(cost));
    def.fields.push_back(std::move(size));
    def.dimensions.push_back({"SIZE_UUID", "ART_SIZES"});

    EXPECT_EQ(ArticleKindFieldCount(def), 2);
    // Fields are looked up by description, not by column name, and as exactly as kinds are by key.
    const ArticleKindField* found = FindArticleKindField(def, "Talle");
    ASSERT_NE(found, nullptr);
    // The list holds pointers to the base type; the cast shows that the lookup field kept its own
    // type in it.
    EXPECT_NE(dynamic_cast<const ArticleKindLookupField*>(found), nullptr);
    EXPECT_EQ(FindArticleKindField(def, "talle"), nullptr);
    EXPECT_EQ(FindArticleKindField(def, "Costo "), nullptr);
    EXPECT_EQ(GetArticleKindField(def, 0).columnName, "COST");
    EXPECT_THROW(GetArticleKindField(def, 2), std::out_of_range);
    EXPECT_EQ(GetArticleKindDimension(def, 0).table, "ART_SIZES");
    EXPECT_THROW(GetArticleKindDimension(def, 1), std::out_of_range);
    EXPECT_EQ(ArticleKindGroupFieldCount(def), 0);
    EXPECT_THROW(GetArticleKindGroupField(def, 0), std::out_of_range);
}

}  // namespace
}  // namespace server::schema
