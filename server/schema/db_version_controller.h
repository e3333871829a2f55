#pragma once
// TDBVersionController: creates and upgrades a company's main database.
//
// Construction (on a transaction the company start lends):
//   1. when SYSCONFIG is missing or empty, the base schema: the 30 domains,
//      the external-function declarations, then each base table that is
//      missing (structure in one transaction) and each seeded table that is
//      empty (seed rows in one transaction); SYSCONFIG, whose seed holds the
//      version keys DBVERSION 252 and DBCVERSION 24, comes last, after every
//      other base table is verified to exist;
//   2. reading the version key of every sequence of the plan; a missing key
//      is stored as "0" and counts as -1 (so step 0 would run), an empty or
//      non-numeric value counts as -1.
// UpgradeDatabase() then runs the plan's steps above each stored version,
// each in its own transaction with its version key (see schema_plan.h): the
// default plan's DBVERSION steps to 279, C-steps to 25, then the steps of
// our own key, the last of which seeds the security vocabulary and the
// saved filters (own_steps.cpp).
//
// Failure: any statement that fails, except one whose object already exists,
// stops the work with SchemaError (where, statement text, engine text); the
// open transaction is rolled back, the database keeps the versions of the
// steps that completed, and the next start tries again. Engine errors of
// catalogue queries and commits are reported the same way. The caller logs
// the error and does not serve the company.
//
// Statement texts are the schema's own constants; values (names, seed values,
// version numbers) are bound as parameters. Seed texts are UTF-8 in the
// source and are converted to ISO-8859-1 where they are bound.
//
// Threads: runs once per company on the start-up thread; not shared.

#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "server/schema/schema_plan.h"
#include "server/schema/schema_settings.h"
#include "server/schema/schema_types.h"
#include "server/schema/single_connection_object.h"

namespace server::schema {

class TDBVersionController : public TSingleConnectionObject {
  public:
    // Runs the base schema when needed and reads the versions. Throws
    // SchemaError. The transaction and the plan must outlive the controller.
    explicit TDBVersionController(server::db::DbTransaction& transaction,
                                  const SchemaPlan& plan = defaultSchemaPlan(),
                                  SchemaSettings settings = {});
    ~TDBVersionController() override;

    // Runs every step above the stored versions. Throws SchemaError.
    void UpgradeDatabase();

    // The stored versions as last read or written (-1: missing or not a
    // number).
    int DbVersion() const { return Version(kDbVersionKey); }
    int DbcVersion() const { return Version(kDbcVersionKey); }
    int Version(std::string_view key) const;
    // True when this construction ran the base schema.
    bool BaseSchemaCreated() const { return m_baseSchemaCreated; }

    // Helpers for the steps. All run in the current transaction (starting
    // it when needed) and throw SchemaError on engine errors.

    // A table or view of that exact (upper-case) name.
    bool TableExists(std::string_view table);
    // True also when the table is missing, so that a step adding a column
    // to a missing table does nothing.
    bool FieldExists(std::string_view table, std::string_view column);
    bool DomainExists(std::string_view name);
    bool FunctionExists(std::string_view name);
    bool TableIsEmpty(std::string_view table);
    // Catalogue objects by their exact (upper-case) names.
    bool IndexExists(std::string_view index);
    bool ConstraintExists(std::string_view table, std::string_view constraint);
    bool TriggerExists(std::string_view trigger);
    bool GeneratorExists(std::string_view generator);
    // The domain a column takes its type from ("" when the column or table
    // is missing, "RDB$..." for a column declared with a built-in type).
    std::string FieldSource(std::string_view table, std::string_view column);
    // Creates the domain when no domain of that (trimmed) name exists; the
    // reserved names are created as quoted identifiers.
    void EnsureDomain(std::string_view name, std::string_view definition);
    // Executes one schema statement. Returns false when the engine refused
    // it only because its object already exists (tolerated), true when it
    // ran; throws SchemaError for any other failure.
    bool ExecStepStatement(std::string_view sql);
    // Commits the work so far and starts the transaction again.
    void CommitAndRestart();

    // Inserts the seed rows of a table description (see schema_types.h),
    // in the current transaction.
    void SeedRows(const TableDef& table);

    // Pending work: a mark kept in SYSCONFIG (ROOT "S", OWNER "SYSTEM", key
    // "/SCHEMA/PENDING/" + name) that a step writes in the transaction that
    // creates a structure and removes in the transaction that fills it, so
    // that the filling runs exactly once even when the step fails between
    // its commits and runs again at a later start.
    void MarkPending(std::string_view name);
    bool IsPending(std::string_view name);
    void ClearPending(std::string_view name);

    // The settings the controller was made with (seed passwords ...).
    const SchemaSettings& Settings() const { return m_settings; }
    // A fresh salted hash of the seeded account's password setting (an
    // empty text for an account without one). The hashes of all seeded
    // accounts are worked out side by side in threads of their own, started
    // as soon as a new database's base schema begins, so that they are
    // ready, or nearly, when its seed rows want them; each is handed out
    // once, and a later call for the same account hashes again.
    std::string SeedPasswordHash(std::string_view accountUuid);
    // Starts working out the seeded accounts' hashes that are not under way
    // yet, for SeedPasswordHash calls to come.
    void PrepareSeedPasswordHashes() { StartSeedPasswordHashes(); }

    // What runs now ("DBVERSION step 253" ...), for SchemaError.
    const std::string& Where() const { return m_where; }
    // Stops the step with SchemaError (where, statement, engine text).
    [[noreturn]] void Fail(std::string statement, std::string engineText) const;
    // Writes the decimal number into the version key (inserting the row
    // when it is missing), in the current transaction.
    void WriteVersionKey(std::string_view key, int number);
    // The stored value of a version key: -1 when missing (present false) or
    // not a decimal number.
    int ReadVersionKey(std::string_view key, bool& present);

    // A statement for a step's own queries, bound to the transaction.
    server::db::TInterfaseDataset& Query() { return *m_query; }
    // A statement of this text for a step's data work, prepared once and
    // kept (its parameters cleared, no cursor open) until the next schema
    // statement (ExecStepStatement), which may change what it refers to.
    // The caller closes it after use.
    server::db::TInterfaseDataset& StepStatement(std::string_view sql);

  private:
    void StartSeedPasswordHashes();
    void CreateBaseSchemaWhenNeeded();
    void CreateBaseTable(const TableDef& table);
    void SeedBaseTable(const TableDef& table);
    void VerifyBaseTables(bool exceptConfig);
    void ReadVersions();
    void RunSequence(const StepSequence& sequence);

    int64_t QueryCount(std::string_view sql, std::string_view first, std::string_view second = {});
    void CommitStep();
    void RollbackQuietly() noexcept;

    const SchemaPlan& m_plan;
    SchemaSettings m_settings;
    std::unique_ptr<server::db::TInterfaseDataset> m_statement;  // schema statements
    std::unique_ptr<server::db::TInterfaseDataset> m_query;      // catalogue and reads
    std::map<std::string, int, std::less<>> m_versions;
    std::string m_where = "start";  // what runs now, for SchemaError
    bool m_baseSchemaCreated = false;
    server::db::TInterfaseDataset& CatalogueQuery(std::string_view sql);
    // Prepared statements by text: the step's (dropped before every schema
    // statement) and the catalogue queries' (system tables only, kept).
    std::map<std::string, std::unique_ptr<server::db::TInterfaseDataset>, std::less<>>
        m_stepStatements;
    std::map<std::string, std::unique_ptr<server::db::TInterfaseDataset>, std::less<>>
        m_catalogueQueries;
    // Hashes being worked out, by account UUID.
    std::map<std::string, std::future<std::string>, std::less<>> m_passwordHashes;
};

}  // namespace server::schema
