#pragma once
// Helpers of the schema tests: an embedded database in a temporary folder,
// one-shot queries, and a listing of the schema's catalogue for comparing
// databases. A TestDatabase that creates its database owns its folder and
// removes it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/db/attachment.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "server/schema/schema_plan.h"

namespace server::schema::testing {

// The default plan without any step (and without the key of our own): the
// base schema alone, for the tests of the base schema and of the driver (a
// full upgrade takes seconds).
inline const SchemaPlan& basePlan() {
    static const SchemaPlan kPlan = [] {
        SchemaPlan plan = defaultSchemaPlan();
        plan.sequences.resize(2);  // DBVERSION, DBCVERSION
        for (StepSequence& sequence : plan.sequences) sequence.steps.clear();
        return plan;
    }();
    return kPlan;
}

class TestDatabase {
  public:
    TestDatabase() {
        static std::atomic<int> counter{0};
        m_dir = std::filesystem::temp_directory_path() /
                ("schema_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_params.database = (m_dir / "BASE.fdb").string();
        m_attachment = server::db::Attachment::create(m_params);
    }
    // Opens a database that exists (its folder stays the caller's).
    explicit TestDatabase(const std::filesystem::path& existing) {
        m_params.database = existing.string();
        m_attachment = server::db::Attachment::open(m_params);
    }
    ~TestDatabase() {
        m_attachment = server::db::Attachment();
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const server::db::Attachment& attachment() const { return m_attachment; }

  private:
    std::filesystem::path m_dir;
    server::db::ConnectionParams m_params;
    server::db::Attachment m_attachment;
};

// Runs one statement in its own committed transaction.
inline void exec(const TestDatabase& db, std::string_view sql) {
    server::db::DbTransaction tx(db.attachment());
    server::db::TInterfaseDataset ds(tx, sql);
    ds.ExecSQL();
    ds.Close();
    tx.commit();
}

// The rows of a query as texts, columns joined by '|'.
inline std::vector<std::string> rows(const TestDatabase& db, std::string_view sql) {
    server::db::DbTransaction tx(db.attachment());
    server::db::TInterfaseDataset ds(tx, sql);
    ds.Open();
    std::vector<std::string> out;
    for (int guard = 0; !ds.Eof() && guard < 100000; ++guard) {
        std::string line;
        for (int i = 0; i < ds.FieldCount(); ++i) {
            if (i > 0) line += '|';
            line += ds.FieldIsNull(i) ? std::string("<null>") : ds.FieldAsString(i);
        }
        out.push_back(line);
        ds.Next();
    }
    ds.Close();
    tx.rollback();
    return out;
}

inline std::string scalar(const TestDatabase& db, std::string_view sql) {
    const std::vector<std::string> result = rows(db, sql);
    return result.empty() ? std::string("<no row>") : result.front();
}

inline int64_t count(const TestDatabase& db, const std::string& table) {
    return std::stoll(scalar(db, "SELECT COUNT(*) FROM " + table));
}

// Everything the schema defines, as comparable text: tables and columns with
// their types, domains, indexes, constraints, triggers, generators and
// external functions. Names of implicit objects (RDB$...) are left out.
inline std::vector<std::string> catalogueListing(const TestDatabase& db) {
    std::vector<std::string> listing;
    auto add = [&](std::string_view title, std::string_view sql) {
        listing.emplace_back(title);
        for (std::string& row : rows(db, sql)) listing.push_back(std::move(row));
    };
    add("columns",
        "SELECT TRIM(RF.RDB$RELATION_NAME), RF.RDB$FIELD_POSITION, TRIM(RF.RDB$FIELD_NAME), "
        "CASE WHEN RF.RDB$FIELD_SOURCE STARTING WITH 'RDB$' THEN '' "
        "ELSE TRIM(RF.RDB$FIELD_SOURCE) END, F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, "
        "F.RDB$FIELD_LENGTH, F.RDB$FIELD_SCALE, F.RDB$CHARACTER_SET_ID, "
        "COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID), "
        "COALESCE(RF.RDB$NULL_FLAG, 0), COALESCE(F.RDB$NULL_FLAG, 0), "
        "CAST(RF.RDB$DEFAULT_SOURCE AS VARCHAR(200)) "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$RELATIONS R "
        "ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
        "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 2");
    add("domains",
        "SELECT TRIM(RDB$FIELD_NAME), RDB$FIELD_TYPE, RDB$FIELD_SUB_TYPE, RDB$FIELD_LENGTH, "
        "RDB$FIELD_SCALE, RDB$CHARACTER_SET_ID, RDB$COLLATION_ID, COALESCE(RDB$NULL_FLAG, 0), "
        "CAST(RDB$DEFAULT_SOURCE AS VARCHAR(200)), CAST(RDB$VALIDATION_SOURCE AS VARCHAR(200)), "
        "RDB$SEGMENT_LENGTH FROM RDB$FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "AND RDB$FIELD_NAME NOT STARTING WITH 'RDB$' ORDER BY 1");
    add("indexes",
        "SELECT TRIM(I.RDB$RELATION_NAME), "
        "CASE WHEN I.RDB$INDEX_NAME STARTING WITH 'RDB$' THEN '' ELSE TRIM(I.RDB$INDEX_NAME) END, "
        "COALESCE(I.RDB$UNIQUE_FLAG, 0), COALESCE(I.RDB$INDEX_TYPE, 0), "
        "S.RDB$FIELD_POSITION, TRIM(S.RDB$FIELD_NAME) "
        "FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
        "WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 2, 3, 4, 5, 6");
    add("constraints",
        "SELECT TRIM(RDB$RELATION_NAME), TRIM(RDB$CONSTRAINT_TYPE), "
        "CASE WHEN RDB$CONSTRAINT_NAME STARTING WITH 'INTEG_' THEN '' "
        "ELSE TRIM(RDB$CONSTRAINT_NAME) END, TRIM(RDB$INDEX_NAME) "
        "FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE') "
        "ORDER BY 1, 2, 3");
    add("triggers",
        "SELECT TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), RDB$TRIGGER_TYPE, "
        "RDB$TRIGGER_SEQUENCE, COALESCE(RDB$TRIGGER_INACTIVE, 0), "
        "CAST(RDB$TRIGGER_SOURCE AS VARCHAR(1000)) FROM RDB$TRIGGERS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    add("generators",
        "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    add("functions",
        "SELECT TRIM(RDB$FUNCTION_NAME), TRIM(RDB$MODULE_NAME), TRIM(RDB$ENTRYPOINT), "
        "RDB$RETURN_ARGUMENT FROM RDB$FUNCTIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "ORDER BY 1");
    return listing;
}

}  // namespace server::schema::testing
