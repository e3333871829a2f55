// The schema descriptions as data, without a database: the table list and
// its order, seed rows that fit their columns, texts that survive the
// ISO-8859-1 conversion, and the quoting of reserved names.
#include "server/schema/base_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "protocol/latin1.h"
#include "server/schema/base_domains.h"
#include "server/schema/schema_plan.h"

namespace server::schema {
namespace {

// The three group sizes add up to the full list: 20 + 16 + 13 = 49. A table added to one group
// needs both that group's number and the total changed here.
TEST(BaseTables, FortyNineInAsciiOrderWithTheConfigurationLast) {
    EXPECT_EQ(personAndSiteTables().size(), 20u);
    EXPECT_EQ(staffTables().size(), 16u);
    EXPECT_EQ(securityAndConfigTables().size(), 13u);
    const auto& tables = baseTables();
    ASSERT_EQ(tables.size(), 49u);
    EXPECT_EQ(tables.back()->name, "SYSCONFIG");
    // With 49 tables, i stops at 47, so the last pair compared is 46 and 47. SYSCONFIG at index 48
    // stays out because it would sort before USERS. The strict comparison also rules out a name
    // listed twice.
    for (size_t i = 1; i + 1 < tables.size(); ++i) {
        EXPECT_LT(tables[i - 1]->name, tables[i]->name);
    }
    EXPECT_EQ(findBaseTable("USERS")->name, "USERS");
    EXPECT_EQ(findBaseTable("users"), nullptr);
    EXPECT_EQ(findBaseTable("SYSTEM_IMAGES"), nullptr);
    // The elements are pointers, so equality means the plan uses the very same definitions in the
    // same order, not equal copies.
    EXPECT_EQ(defaultSchemaPlan().baseTables, tables);
}

TEST(BaseTables, StructureCreatesTheTableItNames) {
    for (const TableDef* table : baseTables()) {
        ASSERT_FALSE(table->structure.empty()) << table->name;
        int creates = 0;
        for (std::string_view statement : table->structure) {
            if (statement.starts_with("CREATE TABLE ")) {
                ++creates;
                // "CREATE TABLE " is 13 characters long, so substr(13) begins at the name. The "
                // (" after it keeps a longer name with the same beginning, such as USERS_X for
                // USERS, from passing.
                EXPECT_TRUE(statement.substr(13).starts_with(std::string(table->name) + " ("))
                    << statement;
            }
        }
        EXPECT_EQ(creates, 1) << table->name;
    }
}

TEST(BaseTables, SeedRowsFitTheirColumnsAndSurviveLatin1) {
    size_t seeded = 0;
    for (const TableDef* table : baseTables()) {
        if (table->seedRows.empty()) {
            EXPECT_TRUE(table->seedColumns.empty()) << table->name;
            continue;
        }
        ++seeded;
        // The set drops repeats, so a smaller size than the column list shows a column named
        // twice.
        std::set<std::string_view> columns(table->seedColumns.begin(), table->seedColumns.end());
        EXPECT_EQ(columns.size(), table->seedColumns.size()) << table->name;
        for (const SeedRow& row : table->seedRows) {
            // Values belong to columns by position, so a row one value short would shift every
            // later value.
            ASSERT_EQ(row.size(), table->seedColumns.size()) << table->name;
            for (const SeedValue& value : row) {
                if (value.kind != SeedValue::Kind::Text) continue;
                // The positions compared are byte offsets of the first '?'. Both are npos for a
                // text without one, and "ok?" gives 2 and 2. "é?" gives 1 in Latin-1 but 2 in
                // UTF-8, so a seed text with a question mark of its own may have only ASCII before
                // it.
                const std::string latin1 = protocol::utf8ToLatin1(value.text);
                // No character outside ISO-8859-1 (those would become '?').
                EXPECT_EQ(latin1.find('?'), value.text.find('?')) << value.text;
                // Measured after the conversion, where an accented letter counts as one byte
                // instead of two.
                EXPECT_LE(latin1.size(), 160u) << value.text;
            }
        }
    }
    EXPECT_EQ(seeded, 17u);
}

TEST(BaseTables, AccountsAreSeededWithHashesOnly) {
    const TableDef* users = findBaseTable("USERS");
    ASSERT_NE(users, nullptr);
    const auto& columns = users->seedColumns;
    // A column that isn't found gives an index equal to columns.size(), which the assertions below
    // stop before any row is indexed with it.
    const size_t password =
        std::find(columns.begin(), columns.end(), "USERPASSWORD") - columns.begin();
    const size_t hash =
        std::find(columns.begin(), columns.end(), "PASSWORD_HASH") - columns.begin();
    ASSERT_LT(password, columns.size());
    ASSERT_LT(hash, columns.size());
    for (const SeedRow& row : users->seedRows) {
        EXPECT_EQ(row[password].kind, SeedValue::Kind::Text);
        EXPECT_EQ(row[password].text, "");
        EXPECT_EQ(row[hash].kind, SeedValue::Kind::PasswordHash);
        // row[0] is taken as the account, so the first seed column of USERS must stay its
        // identifier.
        EXPECT_EQ(row[hash].text, row[0].text);  // hashed for the row's own account
    }
}

TEST(BaseDomains, ThirtyDomainsAndThreeFunctions) {
    std::set<std::string_view> names;
    for (const DomainDef& domain : baseDomains()) names.insert(domain.name);
    EXPECT_EQ(baseDomains().size(), 30u);
    // The set's size equals the list's only when no domain name is repeated.
    EXPECT_EQ(names.size(), 30u);
    ASSERT_EQ(externalFunctions().size(), 3u);
    for (const ExternalFunctionDef& function : externalFunctions()) {
        EXPECT_NE(function.declaration.find("MODULE_NAME 'uuidlib'"), std::string_view::npos);
    }
}

TEST(BaseDomains, ReservedNamesAreQuoted) {
    const struct {
        const char* name;
        const char* sql;
    } cases[] = {
        {"BOOLEAN", "\"BOOLEAN\""},
        {"boolean", "\"BOOLEAN\""},
        {"DATE", "\"DATE\""},
        {"INTEGER", "\"INTEGER\""},
        {"SMALLINT", "\"SMALLINT\""},
        {"TIME", "\"TIME\""},
        {"KEY", "\"KEY\""},
        {"VALUE", "\"VALUE\""},
        {"DEFAULT", "\"DEFAULT\""},
        {"POSITION", "\"POSITION\""},
        {"START", "\"START\""},
        {"PASSWORD", "\"PASSWORD\""},
        {"UUID", "UUID"},
        {"DATETIME", "DATETIME"},
        {"DM_INTEGER", "DM_INTEGER"},
        {"START_DATE", "START_DATE"},
        {"BOOLEANS", "BOOLEANS"},
        {"", ""},
    };
    // Only whole names count as reserved: START is quoted, START_DATE is not. A reserved name is
    // also turned to upper case, as "boolean" shows, because a quoted identifier is case-sensitive
    // in SQL.
    for (const auto& c : cases) EXPECT_EQ(sqlIdentifier(c.name), c.sql) << c.name;
}

}  // namespace
}  // namespace server::schema
