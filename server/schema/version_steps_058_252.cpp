// DBVERSION steps 58 to 252: they bring a database of an older layout to the
// layout the base schema creates directly (a new database starts at 252 and
// never runs them).
//
// Every step is guarded, so it can meet structure that already exists. The
// data conversions of steps 251 and 252 belong to the columns they add: they
// run exactly once, in the run that added the column or in the rerun of a
// step that failed after that column was committed, never on a database
// whose column was already there (step_support.h).

#include "server/schema/base_tables.h"
#include "server/schema/step_support.h"
#include "server/schema/version_step_groups.h"

namespace server::schema {

namespace {

void step58(TDBVersionController& c) {
    if (!c.FieldExists("EMPLOYEE_CARDS", "STATUS")) {
        c.ExecStepStatement("ALTER TABLE EMPLOYEE_CARDS ADD STATUS STATUS NOT NULL COLLATE ES_ES");
    }
}

void step59(TDBVersionController& c) {
    if (!c.FieldExists("EMPLOYEE_HOURS_KIND", "STRICT")) {
        c.ExecStepStatement(
            "ALTER TABLE EMPLOYEE_HOURS_KIND ADD STRICT \"BOOLEAN\" COLLATE ISO8859_1");
    }
}

void step87(TDBVersionController& c) {
    if (!c.TableExists("SYSTEM_IMAGES")) {
        execAll(c,
                {"CREATE TABLE SYSTEM_IMAGES (\n"
                 "    UUID UUID NOT NULL,\n"
                 "    DESCRIPTION DESCRIPTION,\n"
                 "    IMAGE IMAGE)",
                 "ALTER TABLE SYSTEM_IMAGES ADD CONSTRAINT PK_SYSTEM_IMAGES PRIMARY KEY (UUID)"});
    }
}

void step114(TDBVersionController& c) {
    if (!c.FieldExists("PERSONS", "OLD_ID")) {
        c.ExecStepStatement("ALTER TABLE PERSONS ADD OLD_ID INTEGER");
    }
}

// Steps 134, 135 and 142 create a base table that older databases lack, as
// the base schema describes it.
SchemaStepFunction createBaseTable(std::string_view name) {
    return [name](TDBVersionController& c) {
        if (c.TableExists(name)) return;
        const TableDef* table = findBaseTable(name);
        if (table == nullptr) c.Fail({}, "no description of base table " + std::string(name));
        for (std::string_view sql : table->structure) c.ExecStepStatement(sql);
    };
}

void step246(TDBVersionController& c) {
    // Cards without status: unassigned ones inactive, the others active.
    execAll(c, {"UPDATE EMPLOYEE_CARDS SET STATUS = 'I' WHERE STATUS IS NULL AND EMPLOYEE_UUID "
                "IS NULL",
                "UPDATE EMPLOYEE_CARDS SET STATUS = 'A' WHERE STATUS IS NULL"});
    if (!c.FieldExists("EMPLOYEE_CARDS", "CHANGE_SESSION")) {
        c.ExecStepStatement("ALTER TABLE EMPLOYEE_CARDS ADD CHANGE_SESSION UUID");
        c.CommitAndRestart();
    }
    if (!c.FieldExists("EMPLOYEE_CARDS", "CHANGE_TIMESTAMP")) {
        c.ExecStepStatement("ALTER TABLE EMPLOYEE_CARDS ADD CHANGE_TIMESTAMP DATETIME");
        c.CommitAndRestart();
    }
}

void step250(TDBVersionController& c) {
    if (!c.FieldExists("EMPLOYEES", "ENABLE_DOOR_OPEN")) {
        c.ExecStepStatement("ALTER TABLE EMPLOYEES ADD ENABLE_DOOR_OPEN \"BOOLEAN\"");
    }
}

// The old flag STRICT becomes the schedule kind: not strict, kind 0; strict,
// kind 1, a weekly cycle starting on Monday 3 January 2000.
void step251(TDBVersionController& c) {
    constexpr std::string_view kWork = "DBVERSION/251/KIND";
    const bool addKind = !c.FieldExists("EMPLOYEE_HOURS_KIND", "KIND");
    const bool addStart = !c.FieldExists("EMPLOYEE_HOURS_KIND", "START_DATE");
    if (addKind) c.ExecStepStatement("ALTER TABLE EMPLOYEE_HOURS_KIND ADD KIND INTEGER");
    if (addStart) {
        c.ExecStepStatement("ALTER TABLE EMPLOYEE_HOURS_KIND ADD START_DATE \"DATE\"");
    }
    if (addKind) c.MarkPending(kWork);
    if (addKind || addStart) c.CommitAndRestart();
    if (c.IsPending(kWork)) {
        execAll(c, {"UPDATE EMPLOYEE_HOURS_KIND SET KIND = 0 WHERE STRICT = 'F'",
                    "UPDATE EMPLOYEE_HOURS_KIND SET KIND = 1, START_DATE = '2000-01-03', "
                    "DURATION_IN_DAYS = 7 WHERE STRICT = 'T'"});
        c.ClearPending(kWork);
    }
}

// Deleted employees come back as active ones flagged disabled, so that their
// history stays visible while they are off the staff.
void step252(TDBVersionController& c) {
    addColumnThenMigrate(
        c, "DBVERSION/252/EMPLOYEE_DISABLED", "EMPLOYEES", "EMPLOYEE_DISABLED",
        {"ALTER TABLE EMPLOYEES ADD EMPLOYEE_DISABLED \"BOOLEAN\""}, [&c] {
            execAll(c, {"UPDATE EMPLOYEES SET EMPLOYEE_DISABLED = 'F' WHERE STATUS = 'A'",
                        "UPDATE EMPLOYEES SET EMPLOYEE_DISABLED = 'T', STATUS = 'A' "
                        "WHERE STATUS = 'D'"});
        });
}

}  // namespace

std::vector<SchemaStep> stepsUpTo252() {
    return {
        {58, step58},
        {59, step59},
        {87, step87},
        {114, step114},
        {134, createBaseTable("HOLIDAYS")},
        {135, createBaseTable("HOLIDAYS_YEAR")},
        {142, createBaseTable("EMPLOYEE_FURLOUGHS")},
        {246, step246},
        {250, step250},
        {251, step251},
        {252, step252},
    };
}

}  // namespace server::schema
