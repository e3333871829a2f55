// Resolution of rights in the permission tree: own values, groups, parent
// groups and ancestors, as a table of cases; the template's linking by
// parent key; the PermissionTable text.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "server/core/context/company_security.h"

namespace server::core {
namespace {

// One SetValue call of a case. For the access kinds the value is "G" to grant or "D" to deny; for
// SK_LIMIT it is the number as text.
struct Value {
    std::string account;  // "U" the user, else a group key
    std::string item;
    std::string kind;
    std::string value;
};

// The test applies values first, then groupLinks, then userGroups. The expected map is compared
// whole, so an item left out of it must give no row at all.
struct Case {
    const char* name;
    std::vector<Value> values;
    std::vector<std::string> userGroups;                          // in order
    std::vector<std::pair<std::string, std::string>> groupLinks;  // parent, child
    std::map<std::string, std::string> expected;                  // item -> PERMISSIONS
};

// Items: ROOT > CHILD > LEAF, and OTHER (a second root).
void Fill(TCompanySecurity& security) {
    // The blanks after this key, and after "FLOAT" below, are deliberate: the cases set and expect
    // "SK_BROWSE" without them, so registering a kind has to drop trailing blanks.
    security.AddAccessKind("SK_BROWSE            ", "ACCESS", "Ver");
    security.AddAccessKind("SK_FIND", "ACCESS", "Buscar");
    security.AddAccessKind("SK_LIMIT", "FLOAT ", "Limite");
    // Each entry ends with the key of its parent, and an empty parent key makes a root.
    security.BuildTemplate({{"ROOT", "Raiz", ""},
                            {"CHILD", "Hijo", "ROOT"},
                            {"LEAF", "Hoja", "CHILD"},
                            {"OTHER", "Otro", ""}});
    // All four groups exist in every case but start without values or links. A group counts for
    // the user only once the case adds it to the user or links it above a group the user has.
    for (const char* key : {"G1", "G2", "GP", "GI"}) security.AddGroup(key, key);
}

// Column 0 is the item key and column 1 its permission text. Collecting the rows in a map makes
// the comparison independent of the order in which the rows are exported.
std::map<std::string, std::string> Export(const TSecurityAccount& account) {
    protocol::MemTable table;
    exportAccountRights(account, table);
    std::map<std::string, std::string> rows;
    for (table.first(); !table.eof(); table.next()) rows[table.asString(0)] = table.asString(1);
    return rows;
}

TEST(PermissionTree, ResolvesRights) {
    // Ancestors limit a right but do not hand it down. With SK_BROWSE granted on ROOT and CHILD,
    // LEAF has no value and gets no row; with SK_BROWSE on CHILD but only SK_FIND on ROOT, CHILD
    // gets none either. Groups count only where the user has no own value. If G1 has no value and
    // its parent GI has none, G1 counts as a denial and outweighs the grant of G2.
    const Case cases[] = {
        {"nothing at all gives no rows", {}, {}, {}, {}},
        {"own grants on an item and its ancestors",
         {{"U", "ROOT", "SK_BROWSE", "G"}, {"U", "CHILD", "SK_BROWSE", "G"}},
         {},
         {},
         {{"ROOT", "SK_BROWSE"}, {"CHILD", "SK_BROWSE"}}},
        {"an ancestor without the right hides the child's grant",
         {{"U", "CHILD", "SK_BROWSE", "G"}, {"U", "ROOT", "SK_FIND", "G"}},
         {},
         {},
         {{"ROOT", "SK_FIND"}}},
        {"only SK_FIND", {{"U", "OTHER", "SK_FIND", "G"}}, {}, {}, {{"OTHER", "SK_FIND"}}},
        {"inherited from a group",
         {{"G1", "ROOT", "SK_BROWSE", "G"}, {"G1", "CHILD", "SK_BROWSE", "G"}},
         {"G1"},
         {},
         {{"ROOT", "SK_BROWSE"}, {"CHILD", "SK_BROWSE"}}},
        {"one denying group outweighs a granting one",
         {{"G1", "ROOT", "SK_BROWSE", "G"}, {"G2", "ROOT", "SK_BROWSE", "D"}},
         {"G1", "G2"},
         {},
         {}},
        {"the order of the groups makes no difference",
         {{"G1", "ROOT", "SK_BROWSE", "G"}, {"G2", "ROOT", "SK_BROWSE", "D"}},
         {"G2", "G1"},
         {},
         {}},
        {"own deny wins over the groups",
         {{"U", "ROOT", "SK_BROWSE", "D"}, {"G1", "ROOT", "SK_BROWSE", "G"}},
         {"G1"},
         {},
         {}},
        {"own grant wins over the groups",
         {{"U", "ROOT", "SK_BROWSE", "G"}, {"G2", "ROOT", "SK_BROWSE", "D"}},
         {"G2"},
         {},
         {{"ROOT", "SK_BROWSE"}}},
        {"a group with I and no parents grants nothing", {}, {"GI"}, {}, {}},
        {"inherited through a parent group",
         {{"GP", "ROOT", "SK_BROWSE", "G"}},
         {"G1"},
         {{"GP", "G1"}},
         {{"ROOT", "SK_BROWSE"}}},
        {"a group with I whose parents grant nothing denies",
         {{"G2", "ROOT", "SK_BROWSE", "G"}},
         {"G1", "G2"},
         {{"GI", "G1"}},
         {}},
        {"a cycle of group links ends in a denial", {}, {"G1"}, {{"G2", "G1"}, {"G1", "G2"}}, {}},
        {"a numeric kind is exported with its value",
         {{"U", "OTHER", "SK_LIMIT", "12.5"}, {"U", "OTHER", "SK_BROWSE", "G"}},
         {},
         {},
         {{"OTHER", "SK_BROWSE;SK_LIMIT=12.5"}}},
        {"values for unknown items or kinds change nothing",
         {{"U", "NOPE", "SK_BROWSE", "G"}, {"U", "ROOT", "SK_NOPE", "G"}},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, so values and links of one case cannot reach the next.
        TCompanySecurity security;
        Fill(security);
        auto user = security.MakeUser({"USER1", "ana", "Ana"});
        for (const Value& v : c.values) {
            // The cast gives both branches of the conditional one common pointer type.
            TSecurityAccount* account = v.account == "U"
                                            ? static_cast<TSecurityAccount*>(user.get())
                                            : security.FindGroup(v.account);
            // A mistyped group key in the table stops here. An ASSERT leaves the whole test, so
            // the cases after it do not run.
            ASSERT_NE(account, nullptr);
            account->SetValue(v.item, v.kind, v.value);
        }
        // In the cycle case the second link closes the circle and must still be accepted: the
        // cycle is dealt with when rights are resolved, not when groups are linked.
        for (const auto& [parent, child] : c.groupLinks) {
            ASSERT_TRUE(security.LinkGroups(parent, child));
        }
        for (const std::string& key : c.userGroups) user->AddGroup(security.FindGroup(key));
        EXPECT_EQ(Export(*user), c.expected);
    }
}

TEST(PermissionTree, TemplateLinksByParentKeyWhateverTheOrder) {
    TCompanySecurity security;
    security.AddAccessKind("SK_BROWSE", "ACCESS", "Ver");
    // The child comes before its parent (its ID is lower); an orphan and a
    // two-item cycle stay out.
    security.BuildTemplate({{"CHILD", "Hijo", "ROOT"},
                            {"ROOT  ", "Raiz", ""},
                            {"ORPHAN", "Huerfano", "MISSING"},
                            {"A", "a", "B"},
                            {"B", "b", "A"}});
    // Of the five entries only ROOT becomes a root. ORPHAN names a parent that does not exist, and
    // A and B name each other, so neither hangs from a root. This is an ASSERT because the next
    // line takes element 0.
    ASSERT_EQ(security.Template().size(), 1u);
    TSecurityTask& root = *security.Template()[0];
    // The entry was given as "ROOT" with two blanks while CHILD names it without them, so keys are
    // matched and returned without trailing blanks.
    EXPECT_EQ(root.ItemKey(), "ROOT");
    ASSERT_EQ(root.ChildCount(), 1);
    EXPECT_EQ(root.Child(0)->ItemKey(), "CHILD");
    EXPECT_EQ(root.Child(0)->Parent(), &root);
    EXPECT_EQ(root.Find("ORPHAN"), nullptr);
    // With one child and one access kind, index 1 is just past the end and must give null instead
    // of raising.
    EXPECT_EQ(root.Child(1), nullptr);
    EXPECT_EQ(root.AccessKind(1), nullptr);
}

TEST(PermissionTree, AllNineRightsMakeTheSeededText) {
    TCompanySecurity security;
    const char* keys[] = {"SK_AUDIT", "SK_NEWITEM", "SK_DELITEM", "SK_EDITITEM", "SK_BROWSE",
                          "SK_FIND",  "SK_ANNUL",   "SK_PRINT",   "SK_EXPORT"};
    // The kinds are registered in the order expected in the text. The numeric case above shows
    // that this order counts, not the order of SetValue: there SK_LIMIT is set first but comes out
    // after SK_BROWSE.
    for (const char* key : keys) security.AddAccessKind(key, "ACCESS", key);
    security.BuildTemplate({{"ITEM", "Item", ""}});
    auto user = security.MakeUser({"U1", "u", "U"});
    for (const char* key : keys) user->SetValue("ITEM", key, "G");
    auto rows = Export(*user);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows["ITEM"],
              "SK_AUDIT;SK_NEWITEM;SK_DELITEM;SK_EDITITEM;SK_BROWSE;SK_FIND;SK_ANNUL;SK_PRINT;"
              "SK_EXPORT");
    // The nine keys have 80 characters together, and the 8 separators between them make 88.
    EXPECT_EQ(rows["ITEM"].size(), 88u);
}

TEST(PermissionTree, OverlongTextIsCutAfterAWholeKey) {
    TCompanySecurity security;
    // Keys 0 to 9 have 16 characters, 10 and 11 have 17. With 11 separators the full text would be
    // 10 * 16 + 2 * 17 + 11 = 205 characters.
    for (int i = 0; i < 12; ++i)
        security.AddAccessKind("SK_KIND_NUMBER_" + std::to_string(i), "ACCESS", "k");
    security.BuildTemplate({{"ITEM", "Item", ""}});
    auto user = security.MakeUser({"U1", "u", "U"});
    for (int i = 0; i < 12; ++i) user->SetValue("ITEM", "SK_KIND_NUMBER_" + std::to_string(i), "G");
    std::string text = Export(*user)["ITEM"];
    EXPECT_LE(text.size(), kPermissionsFieldSize);
    EXPECT_NE(text.back(), ';');
    // The last 16 characters must be one whole key with a single digit. An uncut text would end in
    // the 17-character key number 11, the search would find it one place earlier, and the check
    // would fail.
    EXPECT_EQ(text.rfind("SK_KIND_NUMBER_", text.size() - 16), text.size() - 16);
}

}  // namespace
}  // namespace server::core
