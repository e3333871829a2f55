// A new company's main database made from the program's template: it holds
// the same schema and rows as one built by the normal road (catalogue,
// procedures, views, keys, generators and their values, every table's
// rows), with the values worked out for it (saved filters' dates, fresh
// password hashes); a template that is missing, unreadable or of another
// version leaves the database to the normal road; an existing database is
// left alone.
#include "server/schema/database_template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "protocol/date_time.h"
#include "server/core/security/password_hash.h"
#include "server/schema/db_version_controller.h"
#include "tests/server/schema/schema_test_support.h"

namespace server::schema {
namespace {

using testing::catalogueListing;
using testing::exec;
using testing::rows;
using testing::scalar;
using testing::TestDatabase;

// Columns whose values are the moment a row was written (CURRENT_TIMESTAMP
// of a seed statement or of a trigger): they differ between any two builds.
bool isWriteMoment(const std::string& column) {
    return column == "CHANGE_TIMESTAMP" || column == "ULTIMO_CAMBIO_FECHA";
}

// Identifiers the seed draws at random for each database.
bool isRandomIdentifier(const std::string& table, const std::string& column) {
    // The table is part of the test because UUID columns elsewhere hold fixed keys, which must
    // still be compared.
    return table == "SECURITY_ACCESS" && column == "UUID";
}

// Everything a database holds that two builds of the same schema share: the
// catalogue (catalogueListing and what it leaves out), the values of the
// generators, and every table's rows (password hashes, write moments and
// random identifiers left out), in a stable order.
std::vector<std::string> contents(const TestDatabase& db) {
    std::vector<std::string> out = catalogueListing(db);
    // Each section begins with its title, so a section without rows still leaves a line and the
    // differences printed on failure can be placed.
    auto add = [&](std::string_view title, std::string_view sql) {
        out.emplace_back(title);
        for (std::string& row : rows(db, sql)) out.push_back(std::move(row));
    };
    // The source is cast from a blob to VARCHAR so that its text, not a blob reference, is
    // compared. A null system flag counts as 0, meaning an object made by the schema and not by
    // Firebird.
    add("procedures",
        "SELECT TRIM(RDB$PROCEDURE_NAME), CAST(RDB$PROCEDURE_SOURCE AS VARCHAR(8000)) "
        "FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    add("procedure parameters",
        "SELECT TRIM(RDB$PROCEDURE_NAME), RDB$PARAMETER_TYPE, RDB$PARAMETER_NUMBER, "
        "TRIM(RDB$PARAMETER_NAME), TRIM(RDB$FIELD_SOURCE) FROM RDB$PROCEDURE_PARAMETERS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 2, 3");
    add("views",
        "SELECT TRIM(RDB$RELATION_NAME), CAST(RDB$VIEW_SOURCE AS VARCHAR(8000)) "
        "FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "AND RDB$VIEW_BLR IS NOT NULL ORDER BY 1");
    // Firebird names unnamed constraints INTEG_ plus a running number, which depends on the order
    // of creation, so those names are blanked. The left join keeps the CHECK and NOT NULL rows,
    // which have no referential part and show nulls there.
    add("foreign keys and checks",
        "SELECT TRIM(C.RDB$RELATION_NAME), TRIM(C.RDB$CONSTRAINT_TYPE), "
        "CASE WHEN C.RDB$CONSTRAINT_NAME STARTING WITH 'INTEG_' THEN '' "
        "ELSE TRIM(C.RDB$CONSTRAINT_NAME) END, TRIM(R.RDB$CONST_NAME_UQ), "
        "TRIM(R.RDB$UPDATE_RULE), TRIM(R.RDB$DELETE_RULE) "
        "FROM RDB$RELATION_CONSTRAINTS C LEFT JOIN RDB$REF_CONSTRAINTS R "
        "ON R.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME "
        "WHERE C.RDB$CONSTRAINT_TYPE IN ('FOREIGN KEY', 'CHECK', 'NOT NULL') "
        "ORDER BY 1, 2, 3, 4");
    add("exceptions",
        "SELECT TRIM(RDB$EXCEPTION_NAME), RDB$MESSAGE FROM RDB$EXCEPTIONS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    add("function arguments",
        "SELECT TRIM(RDB$FUNCTION_NAME), RDB$ARGUMENT_POSITION, RDB$MECHANISM, "
        "RDB$FIELD_TYPE, RDB$FIELD_LENGTH FROM RDB$FUNCTION_ARGUMENTS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 2");
    // GEN_ID with a step of 0 reads the value without advancing the generator, so taking the
    // listing doesn't change what it lists.
    for (const std::string& generator : rows(db,
                                             "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS "
                                             "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1")) {
        out.push_back("generator " + generator + "=" +
                      scalar(db, "SELECT GEN_ID(\"" + generator + "\", 0) FROM RDB$DATABASE"));
    }
    // Views are left out here because their rows come from the tables and their source is already
    // listed above.
    for (const std::string& table : rows(db,
                                         "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                         "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                                         "AND RDB$VIEW_BLR IS NULL ORDER BY 1")) {
        std::string columns;
        // The column list is read from the catalogue, so a new table or column is compared without
        // a change here. Computed columns and those of field type 261 are skipped.
        for (const std::string& column :
             rows(db,
                  "SELECT TRIM(F.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS F "
                  "JOIN RDB$FIELDS T ON T.RDB$FIELD_NAME = F.RDB$FIELD_SOURCE "
                  "WHERE F.RDB$RELATION_NAME = '" +
                      table +
                      "' AND T.RDB$COMPUTED_BLR IS NULL AND T.RDB$FIELD_TYPE <> 261 "
                      "ORDER BY F.RDB$FIELD_POSITION")) {
            if (column == "PASSWORD_HASH" || isWriteMoment(column) ||
                isRandomIdentifier(table, column)) {
                continue;
            }
            // The first column adds an opening quote and later ones a comma before it: ID and NAME
            // give "ID", "NAME". Quoting is needed because some columns, such as VALUE and KEY in
            // SYSCONFIG, have reserved names.
            columns += (columns.empty() ? "\"" : ", \"") + column + "\"";
        }
        // When every column was skipped there is nothing to select, and an empty column list would
        // be invalid SQL.
        if (columns.empty()) continue;
        // A SELECT without ORDER BY promises no order, so the rows are sorted as text here.
        // Repeated rows are kept, so a row present twice in only one database still shows.
        std::vector<std::string> tableRows =
            rows(db, "SELECT " + columns + " FROM \"" + table + "\"");
        std::sort(tableRows.begin(), tableRows.end());
        // The heading carries the columns compared, so an empty table is also checked for having
        // the same ones.
        out.push_back("table " + table + " (" + columns + ")");
        for (std::string& row : tableRows) out.push_back(std::move(row));
    }
    return out;
}

// The arguments go into the SQL unescaped, so callers pass only the program's own table names and
// account constants. A null hash comes back as the text "<null>".
std::string passwordHash(const TestDatabase& db, std::string_view table, std::string_view uuid) {
    return scalar(db, "SELECT PASSWORD_HASH FROM " + std::string(table) + " WHERE UUID = '" +
                          std::string(uuid) + "'");
}

// The first lines where two listings differ, for the failure's text.
std::string firstDifferences(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::string text;
    int shown = 0;
    // The walk goes to the end of the longer listing and stops after five differing pairs. For {x,
    // y} against {x} it prints y and <end>. Lines are paired by index, so one extra line shifts
    // all that follow, and the first pair is the one to read.
    for (size_t i = 0; i < std::max(a.size(), b.size()) && shown < 5; ++i) {
        const std::string left = i < a.size() ? a[i] : "<end>";
        const std::string right = i < b.size() ? b[i] : "<end>";
        if (left == right) continue;
        text += "\n  " + left + "\n  " + right;
        ++shown;
    }
    return text;
}

// One template and two databases, NORMAL.fdb and COPY.fdb, are made once for the whole suite and
// shared by its tests. A test that needs a damaged or altered template must work on its own copy,
// as the fallback test does.
class DatabaseTemplate : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id keeps two runs at the same time apart. The folder is cleared first
        // because an id can come round again after a run that left its files.
        s_folder = std::filesystem::temp_directory_path() /
                   ("database_template_test_" + std::to_string(::getpid()));
        std::filesystem::remove_all(s_folder);
        std::filesystem::create_directories(templates());
        // Another version's template goes when a template is built; other
        // files stay.
        std::ofstream(templates() / "BASE-1-2-3.fdb") << "old";
        std::ofstream(templates() / "notes.txt") << "kept";
        s_template = buildDatabaseTemplate(templates());
        // As if the template had been built on another day: the filters'
        // dates of that day.
        {
            // The inner scope ends this connection before the template file is used as the source
            // of COPY.fdb below.
            TestDatabase db(s_template);
            // Without these old values a template built moments ago would already hold today's
            // dates, and a copy that never refreshed them would pass. Date filters get D01012001
            // and year filters I2001, which the copy must turn into the current ones.
            exec(db,
                 "UPDATE SYSTEM_FILTERS_DETAIL SET LAST_VALUE = 'D01012001' "
                 "WHERE LAST_VALUE STARTING WITH 'D'");
            exec(db,
                 "UPDATE SYSTEM_FILTERS_DETAIL SET LAST_VALUE = 'I2001' "
                 "WHERE LAST_VALUE STARTING WITH 'I2'");
        }
        // An empty template folder sends NORMAL.fdb down the normal road. COPY.fdb differs only in
        // being given the folder, so any difference between the two comes from the template.
        s_normalOrigin = buildMainDatabaseIfMissing(params("NORMAL.fdb"), {});
        s_copyOrigin = buildMainDatabaseIfMissing(params("COPY.fdb"), templates());
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        // The overload with an error code doesn't throw, so a file that can't be removed doesn't
        // disturb the test results.
        std::filesystem::remove_all(s_folder, ignored);
    }

    static std::filesystem::path templates() { return s_folder / "templates"; }
    static server::db::ConnectionParams params(const std::string& name) {
        server::db::ConnectionParams p;
        p.database = (s_folder / name).string();
        return p;
    }

    static inline std::filesystem::path s_folder;
    static inline std::filesystem::path s_template;
    // Both origins start as Existed, a value the comparison test doesn't accept, so a set-up that
    // stopped before the builds can't look like a success.
    static inline MainDatabaseOrigin s_normalOrigin = MainDatabaseOrigin::Existed;
    static inline MainDatabaseOrigin s_copyOrigin = MainDatabaseOrigin::Existed;
};

TEST_F(DatabaseTemplate, IsNamedAfterTheVersionsAndReplacesOtherVersions) {
    // The name joins the two target versions and the number of the last own step, so raising any
    // of them makes the program look for a new file. Versions 1, 2 and 3 would give
    // BASE-1-2-3.fdb, the shape of the old file planted in the set-up.
    EXPECT_EQ(databaseTemplateName(), "BASE-" + std::to_string(kTargetDbVersion) + "-" +
                                          std::to_string(kTargetDbcVersion) + "-" +
                                          std::to_string(ownSteps().back().number) + ".fdb");
    EXPECT_EQ(s_template, templates() / databaseTemplateName());
    EXPECT_FALSE(std::filesystem::exists(templates() / "BASE-1-2-3.fdb"));
    EXPECT_TRUE(std::filesystem::exists(templates() / "notes.txt"));
}

TEST_F(DatabaseTemplate, CopyHoldsWhatTheNormalRoadBuilds) {
    // The origins are asserted first: had the copy fallen back to the normal road, the listings
    // would match without the template being tested at all.
    ASSERT_EQ(s_normalOrigin, MainDatabaseOrigin::Built);
    ASSERT_EQ(s_copyOrigin, MainDatabaseOrigin::FromTemplate);
    EXPECT_FALSE(std::filesystem::exists(s_folder / "COPY.fdb.new"));
    const TestDatabase normal(s_folder / "NORMAL.fdb");
    const TestDatabase copy(s_folder / "COPY.fdb");
    // Forced writes are a setting of the database file and not part of the schema or rows, so
    // contents() would not show a difference.
    EXPECT_TRUE(copy.attachment().forcedWrites());
    const std::vector<std::string> expected = contents(normal);
    const std::vector<std::string> actual = contents(copy);
    // Two empty listings would be equal too, so a minimum size shows that the queries really
    // returned something.
    EXPECT_GT(expected.size(), 1000u);
    // The listings are compared inside EXPECT_TRUE so that a failure prints only the first
    // differences, not both listings of over a thousand lines. firstDifferences runs only when the
    // check fails.
    EXPECT_TRUE(expected == actual)
        << "first differences (normal road, then copy):" << firstDifferences(expected, actual);
    // The filters' dates are today's, not the template's day.
    const std::string thisYear = "I" + std::to_string(protocol::DateTime::today().civil().year);
    // The set-up wrote I2001 into the template's year filters, so finding two rows with the
    // current year shows that the copy's values were worked out anew.
    EXPECT_EQ(scalar(copy, "SELECT COUNT(*) FROM SYSTEM_FILTERS_DETAIL WHERE LAST_VALUE = '" +
                               thisYear + "'"),
              "2");
}

TEST_F(DatabaseTemplate, CopyGetsItsOwnGrantIdentifiers) {
    const TestDatabase source(s_template);
    const TestDatabase copy(s_folder / "COPY.fdb");
    const std::string grants = "SELECT UUID FROM SECURITY_ACCESS ORDER BY 1";
    const std::vector<std::string> before = rows(source, grants);
    std::vector<std::string> after = rows(copy, grants);
    // With no grants the intersection would be empty anyway and the test would prove nothing.
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(after.size(), before.size());
    std::vector<std::string> shared;
    // set_intersection needs both lists in ascending order, which the ORDER BY in the shared query
    // provides.
    std::set_intersection(before.begin(), before.end(), after.begin(), after.end(),
                          std::back_inserter(shared));
    EXPECT_TRUE(shared.empty()) << shared.size() << " identifiers taken from the template";
}

TEST_F(DatabaseTemplate, CopyGetsFreshPasswordHashes) {
    const TestDatabase source(s_template);
    const TestDatabase copy(s_folder / "COPY.fdb");
    // The databases were built without settings of their own, so the default passwords are the
    // ones the hashes must match.
    const SchemaSettings defaults;
    struct Account {
        std::string_view table;
        std::string_view uuid;
    };
    for (const Account& account :
         {Account{"USERS", kDemoAccountUuid}, Account{"USERS", kAdminAccountUuid},
          Account{"USUARIOS", kRemoteAdminAccountUuid}}) {
        SCOPED_TRACE(std::string(account.uuid));
        const std::string hash = passwordHash(copy, account.table, account.uuid);
        // The password is the same in both files, so only a hash computed again for the copy can
        // differ. The check after it shows that the new hash still belongs to that password and
        // isn't just another value.
        EXPECT_NE(hash, passwordHash(source, account.table, account.uuid));
        EXPECT_TRUE(server::security::verifyPassword(defaults.passwordFor(account.uuid), hash));
    }
    // An account without a password setting keeps no hash.
    EXPECT_EQ(passwordHash(copy, "USUARIOS", kRemoteUserAccountUuid), "<null>");
}

TEST_F(DatabaseTemplate, ExistingDatabaseIsLeftAlone) {
    const std::filesystem::path path = s_folder / "COPY.fdb";
    const auto before = std::filesystem::last_write_time(path);
    // The folder holds a usable template, so the existing file alone must stop the copy. The
    // unchanged write time shows that nothing was replaced, even by a file with equal contents.
    EXPECT_EQ(buildMainDatabaseIfMissing(params("COPY.fdb"), templates()),
              MainDatabaseOrigin::Existed);
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

// A template that cannot serve sends the database to the normal road, which
// builds it complete, and leaves nothing of the attempt behind.
TEST_F(DatabaseTemplate, UnusableTemplateFallsBackToTheNormalRoad) {
    // Each prepare puts its kind of template into an empty folder. The lambdas capture nothing,
    // which lets them convert to plain function pointers; s_template is static and needs no
    // capture.
    struct Case {
        const char* name;
        void (*prepare)(const std::filesystem::path& folder);
    };
    const Case cases[] = {
        {"missing", [](const std::filesystem::path&) {}},
        {"unreadable",
         [](const std::filesystem::path& folder) {
             // The file has the expected name, so it is found and the failure comes only when it
             // is opened as a database.
             std::ofstream(folder / databaseTemplateName()) << std::string(65536, 'x');
         }},
        {"of another version",
         [](const std::filesystem::path& folder) {
             // The name is right and only the version stored inside is wrong, so this case passes
             // only if the version is read from the database itself. It changes a copy because the
             // other tests still use the shared template.
             const std::filesystem::path path = folder / databaseTemplateName();
             std::filesystem::copy_file(s_template, path);
             TestDatabase db(path);
             exec(db,
                  "UPDATE SYSCONFIG SET \"VALUE\" = '1' WHERE ROOT = 'S' AND OWNER = 'SYSTEM' "
                  "AND \"KEY\" = 'DBXVERSION'");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = s_folder / ("case_" + std::string(c.name));
        std::filesystem::create_directories(folder);
        c.prepare(folder);
        // c refers to the array element itself, so the subtraction gives its index: FALLBACK_0.fdb
        // to FALLBACK_2.fdb. Each case needs a new name, since a database that is already there
        // would give Existed instead of Built.
        const std::string name = "FALLBACK_" + std::to_string(&c - cases) + ".fdb";
        EXPECT_EQ(buildMainDatabaseIfMissing(params(name), folder), MainDatabaseOrigin::Built);
        EXPECT_FALSE(std::filesystem::exists(s_folder / (name + ".new")));
        const TestDatabase db(s_folder / name);
        // The transaction uses the attachment and the controller uses the transaction. Declared in
        // this order, they are destroyed in reverse, each before what it depends on.
        server::db::DbTransaction tx(db.attachment());
        TDBVersionController controller(tx);
        // Reaching both the last own step and the target version shows that the fallback ran the
        // whole build and didn't stop at a partly made database.
        EXPECT_EQ(controller.Version(kOwnVersionKey), ownSteps().back().number);
        EXPECT_EQ(controller.DbVersion(), kTargetDbVersion);
    }
}

}  // namespace
}  // namespace server::schema
