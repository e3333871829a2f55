#pragma once
// Building blocks of the schema steps, on top of the version controller's
// helpers: guarded table creation with a seed that runs exactly once,
// columns added with a data migration that runs exactly once, statements
// with bound values, and column descriptions.
//
// Exactly once: a step commits after DDL (the engine makes a new table or
// column usable only once its creation is committed), so a step can fail
// between its commits and run again at the next start. The structure and a
// pending mark (TDBVersionController::MarkPending) are committed together;
// the data work and the removal of the mark are committed together. A rerun
// then finds the structure and the mark and does the data work it still
// owes; a structure that existed before the step (no mark) gets no data
// work, so values already there are never reset.
//
// All functions run in the controller's current transaction and throw
// SchemaError. Threads: the controller's.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/db/interfase_dataset.h"
#include "server/schema/db_version_controller.h"
#include "server/schema/schema_types.h"

namespace server::schema {

// Executes each statement in order (an object that already exists is
// tolerated, see ExecStepStatement).
void execAll(TDBVersionController& c, std::initializer_list<std::string_view> statements);

// When the table is missing: its structure statements, commit. Then its seed
// rows and `moreSeed`, exactly once (pending mark "TABLE/" + name).
void ensureTable(TDBVersionController& c, const TableDef& table,
                 const std::function<void()>& moreSeed = {});

// ensureTable for several tables with one commit: the structures of the
// missing tables (in order) and their pending marks, one commit, then the
// seeds still owed, in order. `moreSeed` (may be empty) gives a table's
// further seed by its name, as ensureTable's argument does.
void ensureTables(
    TDBVersionController& c, const std::vector<TableDef>& tables,
    const std::function<std::function<void()>(std::string_view table)>& moreSeed = {});

// Keeps a generated statement text for the program's life (descriptions hold
// views of their texts). Thread-safe.
std::string_view keepText(std::string text);

// When `column` of `table` is missing: the statements (which add it and
// whatever belongs with it), commit. Then `migrate`, exactly once (pending
// mark `work`). A missing table gets neither (FieldExists answers true).
void addColumnThenMigrate(TDBVersionController& c, std::string_view work, std::string_view table,
                          std::string_view column,
                          std::initializer_list<std::string_view> statements,
                          const std::function<void()>& migrate);

// Executes one statement whose values `bind` sets; the rows it changed.
// Both this and forEachRow run the controller's kept statement of that text
// (TDBVersionController::StepStatement), prepared once.
int64_t execBound(TDBVersionController& c, std::string_view sql,
                  const std::function<void(server::db::TInterfaseDataset&)>& bind);

// Runs a query with bound values and calls `row` for each row (the dataset
// stands on it). `row` reads the row; it runs no statement of the same text
// and no schema statement (either would close the query under it).
void forEachRow(TDBVersionController& c, std::string_view sql,
                const std::function<void(server::db::TInterfaseDataset&)>& bind,
                const std::function<void(server::db::TInterfaseDataset&)>& row);

// The text as an SQL string literal (quotes doubled). For the schema's own
// constants only; values from outside are always bound.
std::string sqlLiteral(std::string_view text);

// The description of a column as the catalogue stores it: the lines (UTF-8
// in the source) joined by one carriage return each, in ISO-8859-1. Written
// with COMMENT ON COLUMN (the engine refuses direct catalogue writes).
void commentOnColumn(TDBVersionController& c, std::string_view table, std::string_view column,
                     std::initializer_list<std::string_view> lines);

// Changes a column's domain with ALTER COLUMN ... TYPE when it has another.
void retypeColumn(TDBVersionController& c, std::string_view table, std::string_view column,
                  std::string_view domain);

}  // namespace server::schema
