/*
 * Brings a company database to the versions of its plan. Construction makes sure the base schema
 * exists, then loads each sequence's stored version into m_versions; UpgradeDatabase afterwards
 * walks the sequences and runs the steps above those versions. A step's number is written in the
 * same transaction as its last work, so a stored number means a finished step. Two shared
 * datasets, m_statement and m_query, serve most statements, while catalogue tests and step queries
 * have kept ones of their own. m_where is set before each piece of work, because Fail copies it
 * into the SchemaError that ends a failed run.
 */
#include "server/schema/db_version_controller.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "server/core/db/db_error.h"
#include "server/core/security/password_hash.h"
#include "server/schema/base_domains.h"
#include "server/schema/schema_error.h"

namespace server::schema {

using server::db::DbError;
using server::db::DbErrorKind;
using server::db::TInterfaseDataset;

namespace {

// Answers a view into the caller's text, so that text must outlive the result. The casts matter:
// isspace is undefined for a negative char, which an accented letter can be.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// A decimal integer with optional sign and surrounding blanks, or -1.
int parseVersion(std::string_view text) {
    text = trim(text);
    // from_chars takes a minus sign but refuses a plus, so the plus is removed by hand.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: " +279 " gives 279, while "25a" stops before the "a" and
    // gives -1. An empty value or one too large for an int gives -1 too, which makes every step of
    // the sequence due.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return -1;
    return value;
}

// "Already exists" as the engine reports it for DDL. The database layer
// classifies most duplicate-object errors; these messages of the engine's
// DDL facility (sequence, function, procedure, exception already exists) are
// recognised here as well.
bool isAlreadyExists(const DbError& e) {
    constexpr intptr_t kDdlDuplicateCodes[] = {
        336068743,  // procedure already exists
        336068861,  // exception already exists
        336068862,  // sequence (generator) already exists
        336068876,  // function already exists
    };
    if (e.kind() == DbErrorKind::AlreadyExists) return true;
    for (intptr_t code : kDdlDuplicateCodes) {
        if (e.hasCode(code)) return true;
    }
    return false;
}

// Both version statements fix ROOT and OWNER and bind only the key and the number, so one pair of
// texts serves every sequence of the plan.
constexpr std::string_view kReadVersionSql =
    R"(SELECT "VALUE" FROM SYSCONFIG WHERE ROOT = 'S' AND OWNER = 'SYSTEM' AND "KEY" = :KEY)";
constexpr std::string_view kUpdateVersionSql =
    R"(UPDATE SYSCONFIG SET "VALUE" = :VERSION WHERE ROOT = 'S' AND OWNER = 'SYSTEM' AND "KEY" = :KEY)";
constexpr std::string_view kInsertVersionSql =
    R"(INSERT INTO SYSCONFIG (ROOT, OWNER, "KEY", "VALUE") VALUES ('S', 'SYSTEM', :KEY, :VERSION))";

}  // namespace

TDBVersionController::TDBVersionController(server::db::DbTransaction& transaction,
                                           const SchemaPlan& plan, SchemaSettings settings)
    : TSingleConnectionObject(transaction),
      m_plan(plan),
      m_settings(std::move(settings)),
      m_statement(NewDataset()),
      m_query(NewDataset()) {
    // The base schema goes first because the versions are read from its SYSCONFIG table. A
    // SchemaError is rethrown as it is, keeping its own statement text; any other exception is
    // wrapped with an empty statement. The rollback is explicit because the destructor does not
    // run for an object whose constructor throws.
    try {
        CreateBaseSchemaWhenNeeded();
        ReadVersions();
    } catch (const SchemaError&) {
        RollbackQuietly();
        throw;
    } catch (const std::exception& e) {
        RollbackQuietly();
        Fail({}, e.what());
    }
    m_where = "start";
}

// Futures made by std::async wait for their thread when destroyed, so hashes still being worked
// out and never collected delay the end of the controller.
TDBVersionController::~TDBVersionController() = default;

void TDBVersionController::StartSeedPasswordHashes() {
    // SeedPasswordHash looks for its entry after this loop has run, so a further seeded account
    // with a password must be added to this list.
    for (std::string_view account :
         {kDemoAccountUuid, kAdminAccountUuid, kRemoteAdminAccountUuid, kRemoteUserAccountUuid}) {
        // An account whose hash is under way or waiting to be collected is left alone, so repeated
        // calls start no second thread for it.
        if (m_passwordHashes.count(account) > 0) continue;
        std::string password = m_settings.passwordFor(account);
        if (password.empty()) continue;
        // The password moves into the lambda, so the thread touches no member of the controller.
        m_passwordHashes.emplace(std::string(account),
                                 std::async(std::launch::async, [password = std::move(password)] {
                                     return server::security::hashPassword(password);
                                 }));
    }
}

// Hands out the hash begun earlier, or starts the work now when there is none, and blocks until it
// is ready. An exception thrown while hashing comes out of get() here.
std::string TDBVersionController::SeedPasswordHash(std::string_view accountUuid) {
    if (m_settings.passwordFor(accountUuid).empty()) return {};
    auto found = m_passwordHashes.find(accountUuid);
    if (found == m_passwordHashes.end()) {
        StartSeedPasswordHashes();
        found = m_passwordHashes.find(accountUuid);
    }
    // The future is moved out before its entry is erased, since erasing invalidates the iterator.
    // With the entry gone, the next call for this account finds nothing and hashes again.
    std::future<std::string> hash = std::move(found->second);
    m_passwordHashes.erase(found);
    return hash.get();
}

int TDBVersionController::Version(std::string_view key) const {
    const auto found = m_versions.find(key);
    return found == m_versions.end() ? -1 : found->second;
}

void TDBVersionController::UpgradeDatabase() {
    // Sequences run in plan order, and a failure in one throws past the rest, so later sequences
    // can count on the earlier ones being complete.
    for (const StepSequence& sequence : m_plan.sequences) RunSequence(sequence);
    m_where = "start";
}

// Numbers may have gaps, since only the order is compared: with 1 stored, the C-steps continue at
// 4, and with 24 stored only 25 runs. A step that commits midway through CommitAndRestart and then
// fails keeps its committed part but not its number, so it runs again from its beginning and must
// tolerate what it already did.
void TDBVersionController::RunSequence(const StepSequence& sequence) {
    const std::string key(sequence.versionKey);
    int current = Version(key);
    // Starting at -1 lets 0 be a valid first step and refuses negative numbers.
    int previous = -1;
    for (const SchemaStep& step : sequence.steps) {
        // Tested before the skip below, so a badly ordered table is reported even when the step
        // concerned was completed long ago.
        if (step.number <= previous || !step.apply) {
            m_where = key + " step table";
            Fail({}, "steps must have ascending numbers and a function (step " +
                         std::to_string(step.number) + ")");
        }
        previous = step.number;
        if (step.number <= current) continue;

        m_where = key + " step " + std::to_string(step.number);
        try {
            StartTransaction();
            step.apply(*this);
            // Written after the step's work and committed with it; written earlier, a
            // CommitAndRestart inside the step would store the number of an unfinished step.
            WriteVersionKey(key, step.number);
            CommitStep();
        } catch (const SchemaError&) {
            RollbackQuietly();
            throw;
        } catch (const std::exception& e) {
            RollbackQuietly();
            Fail({}, e.what());
        }
        current = step.number;
        // Updated only after the commit, so Version() does not report a step that was rolled back.
        m_versions[key] = current;
    }
}

void TDBVersionController::ReadVersions() {
    for (const StepSequence& sequence : m_plan.sequences) {
        const std::string key(sequence.versionKey);
        m_where = "version key " + key;
        StartTransaction();
        bool present = false;
        const int version = ReadVersionKey(key, present);
        if (!present) {
            // Stored as 0; the controller still starts below step 0.
            WriteVersionKey(key, 0);
            CommitStep();
        } else {
            // Nothing was written on this path, so the transaction that served the read is simply
            // ended.
            RollbackQuietly();
        }
        m_versions[key] = version;
    }
}

// A missing row and an unreadable value both give -1; `present` tells them apart. ReadVersions
// inserts a row only for the missing one and leaves an unreadable value in place until a completed
// step overwrites it.
int TDBVersionController::ReadVersionKey(std::string_view key, bool& present) {
    try {
        m_query->SetSQL(kReadVersionSql);
        m_query->SetParamByNameAsString("KEY", key);
        m_query->Open();
        present = !m_query->Eof();
        const int version = present ? parseVersion(m_query->FieldAsString(0)) : -1;
        m_query->Close();
        return version;
    } catch (const DbError& e) {
        Fail(std::string(kReadVersionSql), e.what());
    }
}

void TDBVersionController::WriteVersionKey(std::string_view key, int number) {
    const std::string value = std::to_string(number);
    std::string_view sql = kUpdateVersionSql;
    try {
        m_statement->SetSQL(sql);
        m_statement->SetParamByNameAsString("VERSION", value);
        m_statement->SetParamByNameAsString("KEY", key);
        // No row updated means the key is not stored yet, and the insert follows. `sql` changes
        // along with the statement, so that Fail reports the one that failed.
        if (m_statement->ExecSQL() > 0) return;
        sql = kInsertVersionSql;
        m_statement->SetSQL(sql);
        m_statement->SetParamByNameAsString("KEY", key);
        m_statement->SetParamByNameAsString("VERSION", value);
        m_statement->ExecSQL();
    } catch (const DbError& e) {
        Fail(std::string(sql), e.what());
    }
}

int64_t TDBVersionController::QueryCount(std::string_view sql, std::string_view first,
                                         std::string_view second) {
    try {
        server::db::TInterfaseDataset& query = CatalogueQuery(sql);
        query.SetParamAsString(0, first);
        // An empty second value is not bound, so the text must then hold a single placeholder.
        if (!second.empty()) query.SetParamAsString(1, second);
        query.Open();
        const int64_t count = query.Eof() ? 0 : query.FieldAsInt64(0);
        query.Close();
        return count;
    } catch (const DbError& e) {
        Fail(std::string(sql), e.what());
    }
}

bool TDBVersionController::TableExists(std::string_view table) {
    // RDB$RELATION_FIELDS has a row per column; DISTINCT makes a table of 14 columns count as 1.
    return QueryCount(
               "SELECT COUNT(DISTINCT RDB$RELATION_NAME) FROM RDB$RELATION_FIELDS "
               "WHERE RDB$RELATION_NAME = ?",
               table) > 0;
}

bool TDBVersionController::FieldExists(std::string_view table, std::string_view column) {
    // A true answer therefore does not prove that the column is there: cstep8 tests TableExists
    // first, before it comments on a column.
    if (!TableExists(table)) return true;
    return QueryCount(
               "SELECT COUNT(*) FROM RDB$RELATION_FIELDS "
               "WHERE RDB$RELATION_NAME = ? AND RDB$FIELD_NAME = ?",
               table, column) > 0;
}

bool TDBVersionController::DomainExists(std::string_view name) {
    return QueryCount("SELECT COUNT(*) FROM RDB$FIELDS WHERE RDB$FIELD_NAME = ?", trim(name)) > 0;
}

bool TDBVersionController::FunctionExists(std::string_view name) {
    return QueryCount("SELECT COUNT(*) FROM RDB$FUNCTIONS WHERE RDB$FUNCTION_NAME = ?",
                      trim(name)) > 0;
}

bool TDBVersionController::TableIsEmpty(std::string_view table) {
    // The name is one of the schema's own constants, never outside input.
    const std::string sql = "SELECT FIRST 1 1 FROM " + sqlIdentifier(trim(table));
    try {
        m_query->SetSQL(sql);
        m_query->Open();
        const bool empty = m_query->Eof();
        m_query->Close();
        return empty;
    } catch (const DbError& e) {
        Fail(sql, e.what());
    }
}

bool TDBVersionController::IndexExists(std::string_view index) {
    return QueryCount("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?", index) > 0;
}

bool TDBVersionController::ConstraintExists(std::string_view table, std::string_view constraint) {
    return QueryCount(
               "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS "
               "WHERE RDB$RELATION_NAME = ? AND RDB$CONSTRAINT_NAME = ?",
               table, constraint) > 0;
}

bool TDBVersionController::TriggerExists(std::string_view trigger) {
    return QueryCount("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?", trigger) > 0;
}

bool TDBVersionController::GeneratorExists(std::string_view generator) {
    return QueryCount("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = ?",
                      generator) > 0;
}

std::string TDBVersionController::FieldSource(std::string_view table, std::string_view column) {
    // Catalogue names can come back padded with blanks; TRIM lets callers compare the answer with
    // a plain domain name.
    constexpr std::string_view kSql =
        "SELECT TRIM(RDB$FIELD_SOURCE) FROM RDB$RELATION_FIELDS "
        "WHERE RDB$RELATION_NAME = ? AND RDB$FIELD_NAME = ?";
    try {
        // This is the dataset that Query() lends to steps, so a step still reading from Query()
        // loses its statement here, as it does in TableIsEmpty.
        m_query->SetSQL(kSql);
        m_query->SetParamAsString(0, table);
        m_query->SetParamAsString(1, column);
        m_query->Open();
        std::string source = m_query->Eof() ? std::string() : m_query->FieldAsString(0);
        m_query->Close();
        return source;
    } catch (const DbError& e) {
        Fail(std::string(kSql), e.what());
    }
}

// Only the name is compared: an existing domain with another definition stays as it is. The
// definition is appended unchanged, so it must be valid text after AS, such as "BLOB SUB_TYPE 0
// SEGMENT SIZE 80".
void TDBVersionController::EnsureDomain(std::string_view name, std::string_view definition) {
    name = trim(name);
    if (DomainExists(name)) return;
    std::string sql = "CREATE DOMAIN " + sqlIdentifier(name) + " AS ";
    sql += definition;
    ExecStepStatement(sql);
}

namespace {
// Finds the dataset kept for this exact text or makes one. Each is held by pointer, so a reference
// stays valid while others are added. Asking for the same text again gives the same dataset and
// closes its cursor, so one text cannot serve two nested reads.
server::db::TInterfaseDataset& keptStatement(
    std::map<std::string, std::unique_ptr<server::db::TInterfaseDataset>, std::less<>>& kept,
    std::string_view sql,
    const std::function<std::unique_ptr<server::db::TInterfaseDataset>()>& make) {
    auto found = kept.find(sql);
    if (found == kept.end()) found = kept.emplace(std::string(sql), make()).first;
    server::db::TInterfaseDataset& statement = *found->second;
    statement.SetSQL(sql);  // the same text: keeps it prepared, closes a cursor
    statement.ClearParams();
    return statement;
}
}  // namespace

server::db::TInterfaseDataset& TDBVersionController::StepStatement(std::string_view sql) {
    return keptStatement(m_stepStatements, sql, [this] { return NewDataset(); });
}

// These survive schema statements, so only queries on system tables belong here; a query on a
// table of the schema's own goes through StepStatement.
server::db::TInterfaseDataset& TDBVersionController::CatalogueQuery(std::string_view sql) {
    return keptStatement(m_catalogueQueries, sql, [this] { return NewDataset(); });
}

bool TDBVersionController::ExecStepStatement(std::string_view sql) {
    // No statement of ours may hold on to what this one changes.
    m_stepStatements.clear();
    // The old dataset is destroyed, not just closed. References taken earlier from Query() or
    // StepStatement() dangle after this call and must be fetched again.
    m_query = NewDataset();
    try {
        m_statement->SetSQL(sql);
        m_statement->ExecSQL();
        return true;
    } catch (const DbError& e) {
        if (isAlreadyExists(e)) return false;
        Fail(std::string(sql), e.what());
    }
}

// Work before this call can no longer be undone by a failing step, while the step's number is
// still unwritten. Filling that must not be lost or repeated across such a commit is tracked with
// the pending marks.
void TDBVersionController::CommitAndRestart() {
    CommitStep();
    StartTransaction();
}

namespace {
// Marks share ROOT and OWNER with the version keys; the prefix keeps the two apart.
constexpr std::string_view kPendingPrefix = "/SCHEMA/PENDING/";
constexpr std::string_view kCountPendingSql =
    R"(SELECT COUNT(*) FROM SYSCONFIG WHERE ROOT = 'S' AND OWNER = 'SYSTEM' AND "KEY" = ?)";
constexpr std::string_view kInsertPendingSql =
    R"(INSERT INTO SYSCONFIG (ROOT, OWNER, "KEY", "VALUE") VALUES ('S', 'SYSTEM', ?, 'PENDING'))";
constexpr std::string_view kDeletePendingSql =
    R"(DELETE FROM SYSCONFIG WHERE ROOT = 'S' AND OWNER = 'SYSTEM' AND "KEY" = ?)";
}  // namespace

void TDBVersionController::MarkPending(std::string_view name) {
    // A step that runs again may meet the mark of its earlier attempt; testing first avoids
    // inserting it twice.
    if (IsPending(name)) return;
    const std::string key = std::string(kPendingPrefix) + std::string(name);
    try {
        m_statement->SetSQL(kInsertPendingSql);
        m_statement->SetParamAsString(0, key);
        m_statement->ExecSQL();
    } catch (const DbError& e) {
        Fail(std::string(kInsertPendingSql), e.what());
    }
}

bool TDBVersionController::IsPending(std::string_view name) {
    const std::string key = std::string(kPendingPrefix) + std::string(name);
    // SYSCONFIG is a table of ours: a step statement, not a kept catalogue query.
    try {
        server::db::TInterfaseDataset& query = StepStatement(kCountPendingSql);
        query.SetParamAsString(0, key);
        query.Open();
        const bool pending = !query.Eof() && query.FieldAsInt64(0) > 0;
        query.Close();
        return pending;
    } catch (const DbError& e) {
        Fail(std::string(kCountPendingSql), e.what());
    }
}

// Deleting a mark that does not exist affects no row and is no error. Called in the transaction
// that does the filling, it is undone together with it on a rollback.
void TDBVersionController::ClearPending(std::string_view name) {
    const std::string key = std::string(kPendingPrefix) + std::string(name);
    try {
        m_statement->SetSQL(kDeletePendingSql);
        m_statement->SetParamAsString(0, key);
        m_statement->ExecSQL();
    } catch (const DbError& e) {
        Fail(std::string(kDeletePendingSql), e.what());
    }
}

void TDBVersionController::CommitStep() {
    try {
        // Only the two shared datasets are closed here; a cursor opened through StepStatement is
        // its caller's to close.
        m_statement->Close();
        m_query->Close();
        Commit();
    } catch (const DbError& e) {
        Fail("COMMIT", e.what());
    }
}

// Called while another error is being handled, so a failure here is swallowed: letting it out of a
// noexcept function would end the program and hide the first error.
void TDBVersionController::RollbackQuietly() noexcept {
    try {
        m_statement->Close();
        m_query->Close();
        Rollback();
    } catch (...) {
        // The transaction's owner rolls back again when it releases it.
    }
}

void TDBVersionController::Fail(std::string statement, std::string engineText) const {
    throw SchemaError(m_where, std::move(statement), std::move(engineText));
}

}  // namespace server::schema
