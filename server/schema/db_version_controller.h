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
// each in its own transaction with its version key (see schema_plan.h).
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

#include <map>
#include <memory>
#include <string>
#include <string_view>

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
                                  const SchemaPlan& plan = DefaultSchemaPlan(),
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
    // Creates the domain when no domain of that (trimmed) name exists; the
    // reserved names are created as quoted identifiers.
    void EnsureDomain(std::string_view name, std::string_view definition);
    // Executes one schema statement. Returns false when the engine refused
    // it only because its object already exists (tolerated), true when it
    // ran; throws SchemaError for any other failure.
    bool ExecStepStatement(std::string_view sql);
    // Commits the work so far and starts the transaction again.
    void CommitAndRestart();
    // Writes the decimal number into the version key (inserting the row
    // when it is missing), in the current transaction.
    void WriteVersionKey(std::string_view key, int number);
    // The stored value of a version key: -1 when missing (present false) or
    // not a decimal number.
    int ReadVersionKey(std::string_view key, bool& present);

    // A statement for a step's own queries, bound to the transaction.
    server::db::TInterfaseDataset& Query() { return *m_query; }

  private:
    void createBaseSchemaWhenNeeded();
    void createBaseTable(const TableDef& table);
    void seedBaseTable(const TableDef& table);
    void verifyBaseTables(bool exceptConfig);
    void readVersions();
    void runSequence(const StepSequence& sequence);

    int64_t queryCount(std::string_view sql, std::string_view first, std::string_view second = {});
    void commitStep();
    void rollbackQuietly() noexcept;
    [[noreturn]] void fail(std::string statement, std::string engineText) const;

    const SchemaPlan& m_plan;
    SchemaSettings m_settings;
    std::unique_ptr<server::db::TInterfaseDataset> m_statement;  // schema statements
    std::unique_ptr<server::db::TInterfaseDataset> m_query;      // catalogue and reads
    std::map<std::string, int, std::less<>> m_versions;
    std::string m_where = "start";  // what runs now, for SchemaError
    bool m_baseSchemaCreated = false;
};

}  // namespace server::schema
