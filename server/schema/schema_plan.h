#pragma once
// The table of work the version controller executes: the base tables (in
// creation order) and, per version key, the list of numbered steps.
//
// A step is a function of the controller (its helpers TableExists,
// FieldExists, EnsureDomain, ExecStepStatement, CommitAndRestart ...). The
// controller runs the steps above the stored version in ascending order,
// each in its own transaction, and writes the step's number into the
// version key in that same transaction. Numbers not listed have no work and
// are passed over; nothing is recorded for them. A sequence's version thus
// ends at its highest listed step, or stays where it was; the last step of
// each table is its target (279, 25), listed even where it has no work.
//
// Steps must be idempotent (guarded by existence tests), so that a step that
// failed, and was rolled back, simply runs again at the next start; a step
// that commits in its middle must be safe to resume, and data it converts
// for a structure it adds is converted exactly once (step_support.h).
//
// Static constants, except plans that tests build; thread-safe to read.

#include <functional>
#include <string_view>
#include <vector>

#include "server/schema/schema_types.h"

namespace server::schema {

class TDBVersionController;

using SchemaStepFunction = std::function<void(TDBVersionController&)>;

struct SchemaStep {
    int number = 0;
    SchemaStepFunction apply;
};

struct StepSequence {
    std::string_view versionKey;    // SYSCONFIG key: "DBVERSION", "DBCVERSION" ...
    std::vector<SchemaStep> steps;  // strictly ascending numbers
};

struct SchemaPlan {
    std::vector<const TableDef*> baseTables;  // creation order, SYSCONFIG last
    std::vector<StepSequence> sequences;      // run in this order
};

inline constexpr std::string_view kDbVersionKey = "DBVERSION";
inline constexpr std::string_view kDbcVersionKey = "DBCVERSION";
// The key of the steps of this system's own: structures the server needs
// that no numbered step creates, the security seed, and corrections of
// older layouts. Runs after the two numbered sequences.
inline constexpr std::string_view kOwnVersionKey = "DBXVERSION";
// The versions the base schema writes for a new database, and the versions
// the steps bring every database to.
inline constexpr int kBaseDbVersion = 252;
inline constexpr int kBaseDbcVersion = 24;
inline constexpr int kTargetDbVersion = 279;
inline constexpr int kTargetDbcVersion = 25;

// The numbered steps of the two version keys (version_steps.cpp) and the
// steps of our own key (own_steps.cpp).
const std::vector<SchemaStep>& versionSteps();
const std::vector<SchemaStep>& cVersionSteps();
const std::vector<SchemaStep>& ownSteps();

// The base tables and the sequences DBVERSION, DBCVERSION, then our own.
const SchemaPlan& defaultSchemaPlan();

}  // namespace server::schema
