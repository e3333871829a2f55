// The C-steps (key DBCVERSION, 1 to 25): the scheduled-task table and its
// column descriptions, the stock and article-kind tables of the retail layer
// with their triggers and starting kinds, and two corrections of older
// structures. A database made by the base schema starts at 24 and runs only
// step 25, which has no work; the retail tables reach it through the steps
// of our own (own_steps.cpp).
//
// Column descriptions are written with COMMENT ON COLUMN and a column's
// domain is changed with ALTER COLUMN ... TYPE: the engine refuses direct
// writes to its catalogue. Statements that may meet what they create, or
// miss what they drop, are guarded by catalogue tests.

#include "server/schema/schema_plan.h"
#include "server/schema/step_support.h"
#include "server/schema/stock_and_kind_tables.h"

namespace server::schema {

namespace {

void cstep1(TDBVersionController& c) {
    if (c.ConstraintExists("SECURITY_ACCESS", "FK_SECURITY_ACCESS_KIND")) {
        c.ExecStepStatement("ALTER TABLE SECURITY_ACCESS DROP CONSTRAINT FK_SECURITY_ACCESS_KIND");
    }
}

void cstep4(TDBVersionController& c) {
    c.EnsureDomain("BLOB_BINARY", "BLOB SUB_TYPE 0 SEGMENT SIZE 80");
}

// Scheduled tasks as first made (the base schema's table has TASK_PRIORITY
// as well).
void cstepCronTable(TDBVersionController& c) {
    if (c.TableExists("SYSTEM_CRON_TASKS")) return;
    execAll(c, {"CREATE TABLE SYSTEM_CRON_TASKS (\n"
                "    UUID UUID NOT NULL,\n"
                "    DESCRIPTION DESCRIPTION,\n"
                "    NEXT_RUN DATETIME,\n"
                "    RUN_ON_START CHAR(1) CHARACTER SET ISO8859_1,\n"
                "    REPETITION_KIND CHAR(1) CHARACTER SET ISO8859_1,\n"
                "    YEARS \"INTEGER\",\n"
                "    MONTHS \"INTEGER\",\n"
                "    DAYS \"INTEGER\",\n"
                "    HOURS \"INTEGER\",\n"
                "    MINUTES \"INTEGER\",\n"
                "    SECONDS \"INTEGER\",\n"
                "    MILLISECONDS \"INTEGER\",\n"
                "    REPROGRAM_FROM CHAR(1) CHARACTER SET ISO8859_1,\n"
                "    PROGRAM_MESSAGE BLOB_BINARY)",
                "ALTER TABLE SYSTEM_CRON_TASKS ADD CONSTRAINT PK_SYSTEM_CRON_TASKS PRIMARY KEY "
                "(UUID)"});
}

void cstepCronDescriptions(TDBVersionController& c) {
    if (!c.TableExists("SYSTEM_CRON_TASKS")) return;
    commentOnColumn(c, "SYSTEM_CRON_TASKS", "NEXT_RUN", {"Fecha/Hora de la proxima ejecucion"});
    commentOnColumn(c, "SYSTEM_CRON_TASKS", "RUN_ON_START",
                    {"'N' : Nunca ", "'A' : Siempre ", "'S' : Solo si su ejecucion fue salteada "});
    commentOnColumn(c, "SYSTEM_CRON_TASKS", "REPETITION_KIND",
                    {"'N' : Sin repeticion(Al completarse se borra) ",
                     "'A' : En cada arranque del servidor ", "'P' : En forma periodica "});
    commentOnColumn(c, "SYSTEM_CRON_TASKS", "REPROGRAM_FROM",
                    {"'E' : Desde la Fecha/Hora de la ultima ejecucion ",
                     "'P' : Fecha/Hora de la ultima programacion "});
}

void cstepCronPriority(TDBVersionController& c) {
    if (!c.FieldExists("SYSTEM_CRON_TASKS", "TASK_PRIORITY")) {
        c.ExecStepStatement(
            "ALTER TABLE SYSTEM_CRON_TASKS ADD TASK_PRIORITY CHAR(1) CHARACTER SET ISO8859_1 "
            "COLLATE ISO8859_1");
    }
}

void cstep8(TDBVersionController& c) {
    if (!c.TableExists("SYSTEM_CRON_TASKS")) return;
    if (!c.FieldExists("SYSTEM_CRON_TASKS", "TASK_PRIORITY")) return;
    commentOnColumn(
        c, "SYSTEM_CRON_TASKS", "TASK_PRIORITY",
        {"'N' : Se ejecuta directamente con un nuevo hilo ", "'Q' : El mensaje va a la cola "});
}

void cstep9(TDBVersionController& c) {
    if (!c.FieldExists("BRANCHES", "RESPONSIBLE")) {
        c.ExecStepStatement("ALTER TABLE BRANCHES ADD RESPONSIBLE DESCRIPTION COLLATE ES_ES");
    }
}

void cstep10(TDBVersionController& c) {
    ensureArtStock(c);
}

void cstep11(TDBVersionController& c) {
    ensureArtStockMovements(c);
}

void cstep12(TDBVersionController& c) {
    ensureStockTriggers(c, false, true, false);
}

void cstep13(TDBVersionController& c) {
    ensureStockTriggers(c, false, false, true);
}

void cstep17(TDBVersionController& c) {
    if (!c.FieldExists("SYSTEM_FILTERS_DETAIL", "FIELD_KIND")) {
        c.ExecStepStatement(
            "ALTER TABLE SYSTEM_FILTERS_DETAIL ADD FIELD_KIND CHAR(1) CHARACTER SET ISO8859_1 "
            "COLLATE ISO8859_1");
    }
}

void cstep18(TDBVersionController& c) {
    ensureArtKindDetail(c, false);
    ensureArtKinds(c, false);
}

// Foreign keys of receipt-detail tables that tied their lines to a single
// article table; the tables themselves need not exist.
void cstep19(TDBVersionController& c) {
    static constexpr std::string_view kForeignKeys[][2] = {
        {"RECEIPT_SALES_TICKETS_DETAIL", "FK_RECEIPT_SALES_TICKETS_AR"},
        {"RECEIPT_SALES_REQUESTS_DETAIL", "FK_RECEIPT_SALES_REQUESTS_A"},
        {"RECEIPT_SALES_DEBITS_DETAIL", "FK_RECEIPT_SALES_DEBITS_ART"},
        {"RECEIPT_SALES_CREDITS_DETAIL", "FK_RECEIPT_SALES_CREDITS_DE"},
        {"RECEIPT_SALES_ADVANCE_DETAIL", "FK_RECEIPT_SALES_ADVANCE_AR"},
        {"RECEIPT_REMITS_DETAIL", "FK_RECEIPT_REMITS_DETAIL_AR"},
    };
    for (const auto& key : kForeignKeys) {
        if (c.ConstraintExists(key[0], key[1])) {
            c.ExecStepStatement("ALTER TABLE " + std::string(key[0]) + " DROP CONSTRAINT " +
                                std::string(key[1]));
        }
    }
    ensureKindSeedColumns(c);
}

void cstep20(TDBVersionController& c) {
    if (c.TableExists("ART_KINDS")) {
        seedStartingKinds(c);
    } else {
        ensureArtKinds(c, false);
    }
}

void cstep21(TDBVersionController& c) {
    if (c.TableExists("ART_KIND_DETAIL")) {
        seedStartingKinds(c);
        addSecondKindCost(c);
    } else {
        ensureArtKindDetail(c, true);
    }
}

void cstep22(TDBVersionController& c) {
    if (!c.FieldExists("ART_KIND_DETAIL", "FIELD_ACTIVE")) {
        c.ExecStepStatement(
            "ALTER TABLE ART_KIND_DETAIL ADD FIELD_ACTIVE \"BOOLEAN\" COLLATE ISO8859_1");
    }
}

void cstep23(TDBVersionController& c) {
    seedStartingKinds(c);
    addSecondKindCost(c);
}

void cstep24(TDBVersionController& c) {
    retypeColumn(c, "SYSTEM_FILTERS_DETAIL", "ITEM_FIELD", "VARCHAR160");
}

void noWork(TDBVersionController&) {}

}  // namespace

const std::vector<SchemaStep>& cVersionSteps() {
    static const std::vector<SchemaStep> kSteps = {
        {1, cstep1},
        {4, cstep4},
        {5, cstepCronTable},
        {6, cstepCronDescriptions},
        {7, cstepCronPriority},
        {8, cstep8},
        {9, cstep9},
        {10, cstep10},
        {11, cstep11},
        {12, cstep12},
        {13, cstep13},
        {14, cstepCronTable},
        {15, cstepCronDescriptions},
        {16, cstepCronPriority},
        {17, cstep17},
        {18, cstep18},
        {19, cstep19},
        {20, cstep20},
        {21, cstep21},
        {22, cstep22},
        {23, cstep23},
        {24, cstep24},
        {kTargetDbcVersion, noWork},
    };
    return kSteps;
}

}  // namespace server::schema
