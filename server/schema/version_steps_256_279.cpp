// DBVERSION steps 256 to 279: the terminal table with its default terminal,
// ticket layouts, program files, schedule changes, meal breaks, payroll
// export settings, and the columns of the schedule rules and of the access
// control side. Every database passes through them, a new one included.
//
// Every step is guarded. A data change that belongs to a column or table a
// step adds (default rows, values for existing rows) runs exactly once
// (step_support.h); plain data corrections that are safe to repeat run
// whenever the step runs.

#include "server/schema/step_support.h"
#include "server/schema/version_step_groups.h"

namespace server::schema {

namespace {

using namespace seed;

// Punch filters that still name the receipts' date column.
void step256(TDBVersionController& c) {
    // The statement is its own guard: once it has run, no row matches the WHERE clause and a
    // repeat changes nothing. PARENT_NAME confines it to one filter, so other filters that name
    // RECEIPT_DATETIME keep that field.
    c.ExecStepStatement(
        "UPDATE SYSTEM_FILTERS_DETAIL SET ITEM_FIELD = 'ACCESS_DATETIME' "
        "WHERE ITEM_FIELD = 'RECEIPT_DATETIME' AND PARENT_NAME = '/EMPLOYEE_ACCESSES'");
}

// Adds each column of `table` that is missing: {column, definition}.
void addMissingColumns(
    TDBVersionController& c, std::string_view table,
    std::initializer_list<std::pair<std::string_view, std::string_view>> columns) {
    // Each column is checked on its own, so a table that already has some of them receives just
    // the rest, in list order. If EXTRA_MIN_PREHORA exists when step 270 runs, only
    // EXTRA_MIN_POSHORA is added. Nothing is committed here: a caller that goes on to write to the
    // new columns commits first, as steps 269 and 270 do.
    for (const auto& [column, definition] : columns) {
        if (c.FieldExists(table, column)) continue;
        // Name and definition enter the statement as plain text, without quoting. A definition
        // that needs double quotes has to bring them itself, as "BOOLEAN" does in step 263. Step
        // 277 gives "ALTER TABLE CLOCK_DEVICES ADD DEVICE_MODEL_ID DM_INTEGER".
        c.ExecStepStatement("ALTER TABLE " + std::string(table) + " ADD " + std::string(column) +
                            " " + std::string(definition));
    }
}

// The definitions are domain names, so DM_DATETIME and DM_DESCRIPTION must exist when this step
// runs. No values are written for rows already in the two tables.
void step258(TDBVersionController& c) {
    addMissingColumns(c, "ACCESS_CONTROL_AUTORIZADOS",
                      {{"ULTIMO_ACCESO_FECHA", "DM_DATETIME"},
                       {"ULTIMO_ACCESO_EQUIPO", "DM_DESCRIPTION"},
                       {"ULTIMO_ACCESO_LECTOR", "DM_DESCRIPTION"}});
    addMissingColumns(c, "ACCESS_CONTROL_OPTIMA_RECORD",
                      {{"ULTIMO_ACCESO_EQUIPO", "DM_DESCRIPTION"},
                       {"ULTIMO_ACCESO_LECTOR", "DM_DESCRIPTION"},
                       {"ULTIMO_ACCESO_AUTORIZADO", "DM_DESCRIPTION"},
                       {"ULTIMO_ACCESO_AUTZGRP", "DM_DESCRIPTION"},
                       {"ULTIMO_ACCESO_SECTOR", "DM_DESCRIPTION"}});
}

void step259(TDBVersionController& c) {
    // The column stands for the whole step: where it exists, neither the domain nor the table is
    // touched.
    if (c.FieldExists("NODES_LINKS_ONDEMAND", "AUTOCONNECT_MINUTES")) return;
    c.EnsureDomain("DM_INTEGER", "INTEGER");
    // Firebird completes schema changes at commit, so the domain has to be committed before a
    // column can be declared with it.
    c.CommitAndRestart();
    c.ExecStepStatement("ALTER TABLE NODES_LINKS_ONDEMAND ADD AUTOCONNECT_MINUTES DM_INTEGER");
}

// The definition is built on the first call and lives until the program ends, so the returned
// reference stays valid. Its statements are in running order, the table before its primary key.
// The last two groups, column names and rows in step 279, are empty here: the default terminal
// takes its export mask from a subquery and its time from the server, so step 260 inserts it with
// a statement of its own.
const TableDef& clockDevices() {
    static const TableDef kTable = {
        "CLOCK_DEVICES",
        {"CREATE TABLE CLOCK_DEVICES (\n"
         "    UUID UUID NOT NULL,\n"
         "    DESCRIPTION DESCRIPTION,\n"
         "    CLOCK_NUMBER DM_INTEGER,\n"
         "    DEVICE_MODEL CODE,\n"
         "    COM_PORT CODE,\n"
         "    IP DESCRIPTION,\n"
         "    SERIAL_NUMBER DESCRIPTION,\n"
         "    NAME_INTERNAL DESCRIPTION,\n"
         "    NAME_EXTERNAL DESCRIPTION,\n"
         "    VERIFY_TIME_INTERVAL TIME,\n"
         "    VERIFY_TIME_ACTION DM_INTEGER,\n"
         "    AUTOEXPORT \"BOOLEAN\",\n"
         "    EXPORT_MASK_UUID UUID,\n"
         "    EXPORT_FILENAME VARCHAR160,\n"
         "    STATUS STATUS,\n"
         "    CHANGE_SESSION UUID,\n"
         "    CHANGE_TIMESTAMP DATETIME)",
         "ALTER TABLE CLOCK_DEVICES ADD CONSTRAINT PK_CLOCK_DEVICES PRIMARY KEY (UUID)"},
        {},
        {}};
    return kTable;
}

// The default terminal. Its model "NDK60" (without the hyphen of the model
// text the terminal controller knows) makes it stand for no polled terminal
// until its model is set.
constexpr std::string_view kDefaultTerminal =
    "INSERT INTO CLOCK_DEVICES (UUID, DESCRIPTION, CLOCK_NUMBER, DEVICE_MODEL, COM_PORT, IP, "
    "VERIFY_TIME_INTERVAL, VERIFY_TIME_ACTION, AUTOEXPORT, EXPORT_MASK_UUID, EXPORT_FILENAME, "
    "STATUS, CHANGE_TIMESTAMP) "
    "VALUES ('DEFAULT', 'QUILTERA', 1, 'NDK60', 'TCP/IP', '192.168.1.201', '00:30:00', 1, 'T', "
    "(SELECT FIRST 1 UUID FROM EMPLOYEE_ACCESSES_MASK_TYPES ORDER BY CHANGE_TIMESTAMP), "
    "'EXPORT.TXT', 'A', CURRENT_TIMESTAMP)";

// Every existing bell event belongs to the default terminal, is still to be
// sent to it, and is active.
void step260(TDBVersionController& c) {
    // The terminal has to exist before the events below are given its key, 'DEFAULT'. Its export
    // mask is the first mask type by CHANGE_TIMESTAMP, or NULL when the mask table is empty.
    ensureTable(c, clockDevices(), [&c] { c.ExecStepStatement(kDefaultTerminal); });
    // The UPDATE has no WHERE clause and reaches every event. That is right only in the run that
    // adds the column; a repeat would move events since assigned to other terminals back to
    // 'DEFAULT'. Each of the three columns has a key of its own, made of step number and column
    // name, which must not be reused for another change.
    addColumnThenMigrate(c, "DBVERSION/260/CLOCK_UUID", "CLOCK_EVENTS", "CLOCK_UUID",
                         {"ALTER TABLE CLOCK_EVENTS ADD CLOCK_UUID UUID COLLATE ES_ES"}, [&c] {
                             c.ExecStepStatement("UPDATE CLOCK_EVENTS SET CLOCK_UUID = 'DEFAULT'");
                         });
    // A repeat of this update would mark events that were already sent as pending again.
    addColumnThenMigrate(
        c, "DBVERSION/260/DEVICE_UPDATE_PENDING", "CLOCK_EVENTS", "DEVICE_UPDATE_PENDING",
        {"ALTER TABLE CLOCK_EVENTS ADD DEVICE_UPDATE_PENDING \"BOOLEAN\""},
        [&c] { c.ExecStepStatement("UPDATE CLOCK_EVENTS SET DEVICE_UPDATE_PENDING = 'T'"); });
    // Run a second time, this update would make events active again whose status had been changed
    // since.
    addColumnThenMigrate(c, "DBVERSION/260/STATUS", "CLOCK_EVENTS", "STATUS",
                         {"ALTER TABLE CLOCK_EVENTS ADD STATUS STATUS"},
                         [&c] { c.ExecStepStatement("UPDATE CLOCK_EVENTS SET STATUS = 'A'"); });
}

// The new table and the new columns are guarded separately, so either can be present already.
// CLOCK_DEVICES comes from step 260, which therefore has to run first.
void step261(TDBVersionController& c) {
    ensureTable(c, {"EMPLOYEES_TICKETS",
                    {"CREATE TABLE EMPLOYEES_TICKETS (\n"
                     "    UUID UUID NOT NULL,\n"
                     "    DESCRIPTION DESCRIPTION,\n"
                     "    TICKET_FORMAT MEMO,\n"
                     "    TICKET_SCRIPT MEMO,\n"
                     "    CHANGE_SESSION UUID,\n"
                     "    CHANGE_TIMESTAMP DATETIME,\n"
                     "    STATUS STATUS)",
                     "ALTER TABLE EMPLOYEES_TICKETS ADD CONSTRAINT PK_EMPLOYEE_TICKETS PRIMARY KEY "
                     "(UUID)"},
                    {},
                    {}});
    // COLLATE is part of the definition text and follows the domain name, the order in which
    // Firebird expects the two.
    addMissingColumns(c, "CLOCK_DEVICES",
                      {{"TICKET_UUID", "UUID COLLATE ES_ES"},
                       {"TICKET_COM_PORT", "CODE COLLATE ES_ES"},
                       {"TICKET_IP", "DESCRIPTION COLLATE ES_ES"},
                       {"TICKET_SERIAL_NUMBER", "DESCRIPTION COLLATE ES_ES"}});
}

// The columns of the schedule rules (the attendance computation gives them
// their meaning).
void step263(TDBVersionController& c) {
    // No values are written, so code that reads these columns has to cope with NULL in schedules
    // stored before this step. Steps 270 and 274, by contrast, fill the columns they add to the
    // same table.
    addMissingColumns(c, "EMPLOYEE_HOURS_KIND",
                      {{"ANUL_INASISTENCIAS", "\"BOOLEAN\""},
                       {"ANUL_LLEGADAS", "\"BOOLEAN\""},
                       {"ANUL_SALIDAS", "\"BOOLEAN\""},
                       {"LIBRE_INGRESO_EGRESO", "\"BOOLEAN\""},
                       {"COMPUTAR_FERIADOS_NORMALES", "\"BOOLEAN\""},
                       {"RESTAR_NORMALES", "INTEGER"},
                       {"COMPENSA_NORMALES", "INTEGER"},
                       {"REDONDEO_NORMALES", "INTEGER"},
                       {"REDONDEO_NORMALES_CADA", "INTEGER"},
                       {"REDONDEO_EXTRAS", "INTEGER"},
                       {"REDONDEO_EXTRAS_CADA", "INTEGER"},
                       {"NOCTURNO_INICIO", "TIME"},
                       {"NOCTURNO_FIN", "TIME"},
                       {"NOCTURNO_EXTRA", "INTEGER"},
                       {"LABORAL_NORMAL_MAX", "QUANTITY"},
                       {"LABORAL_EXTRA50_MAX", "QUANTITY"},
                       {"LABORAL_EXTRA100_MAX", "QUANTITY"},
                       {"FRANCO_NORMAL_MAX", "QUANTITY"},
                       {"FRANCO_EXTRA50_MAX", "QUANTITY"},
                       {"FRANCO_EXTRA100_MAX", "QUANTITY"},
                       {"FERIADO_NORMAL_MAX", "QUANTITY"},
                       {"FERIADO_EXTRA50_MAX", "QUANTITY"},
                       {"FERIADO_EXTRA100_MAX", "QUANTITY"},
                       {"NORMAL_MAX", "QUANTITY"},
                       {"EXTRA50_MAX", "QUANTITY"},
                       {"EXTRA100_MAX", "QUANTITY"}});
}

// Indexes of the retail layer's account tables, where those tables exist
// (a database that gets them later gets the index with the table).
void step265(TDBVersionController& c) {
    // The table is tested first because CREATE INDEX on a table that does not exist would fail the
    // step. The two tables are tested apart, so a database with only one of them still gets that
    // one's index.
    if (c.TableExists("ACCOUNTS") && !c.IndexExists("ACCOUNTS_UUID_IDX")) {
        c.ExecStepStatement(
            "CREATE INDEX ACCOUNTS_UUID_IDX ON ACCOUNTS (ACCOUNT_UUID, ACCOUNT_KIND)");
    }
    // With ACCOUNT_UUID leading and DATETIME second, the index suits a search for one account's
    // movements within a range of dates.
    if (c.TableExists("ACCOUNTS_MOVEMENTS") && !c.IndexExists("ACCOUNTS_MOVEMENTS_IDX1")) {
        c.ExecStepStatement(
            "CREATE INDEX ACCOUNTS_MOVEMENTS_IDX1 ON ACCOUNTS_MOVEMENTS (ACCOUNT_UUID, DATETIME)");
    }
}

// The table starts without rows. ESTADO is declared as a plain CHAR(1) with its own character set,
// not through the STATUS domain that other tables of these steps use.
void step267(TDBVersionController& c) {
    ensureTable(c, {"EXE_VERSIONS",
                    {"CREATE TABLE EXE_VERSIONS (\n"
                     "    UUID UUID NOT NULL,\n"
                     "    FILENAME DESCRIPTION,\n"
                     "    FILESIZE DM_INTEGER,\n"
                     "    FILEVERSION DESCRIPTION,\n"
                     "    FILEMD5 DESCRIPTION,\n"
                     "    ESTADO CHAR(1) CHARACTER SET ISO8859_1,\n"
                     "    ENVIADO \"BOOLEAN\",\n"
                     "    ULTIMO_CAMBIO_SESION UUID,\n"
                     "    ULTIMO_CAMBIO_FECHA DATETIME,\n"
                     "    LINKEDTO DESCRIPTION,\n"
                     "    ONLY_SID \"BOOLEAN\")",
                     "ALTER TABLE EXE_VERSIONS ADD CONSTRAINT PK_EXE_VERSIONS PRIMARY KEY (UUID)"},
                    {},
                    {}});
}

// Search windows before and after a band default to 240 minutes; the
// flexibility columns stay NULL.
void step269(TDBVersionController& c) {
    addMissingColumns(c, "EMPLOYEE_HOURS_KIND_DETAIL",
                      {{"BUSQUEDA_PRE", "INTEGER"},
                       {"BUSQUEDA_POS", "INTEGER"},
                       {"FLEX_PREINGRESO", "INTEGER"},
                       {"FLEX_POSINGRESO", "INTEGER"},
                       {"FLEX_PREEGRESO", "INTEGER"},
                       {"FLEX_POSEGRESO", "INTEGER"}});
    // The new columns have to be committed before the statements below can name them.
    c.CommitAndRestart();
    // The IS NULL tests make this safe to repeat: a window that was set, even to 0, is kept. Each
    // column has its own statement, so a band with 60 before and NULL after becomes 60 and 240.
    execAll(c, {"UPDATE EMPLOYEE_HOURS_KIND_DETAIL SET BUSQUEDA_PRE = 240 WHERE BUSQUEDA_PRE IS "
                "NULL",
                "UPDATE EMPLOYEE_HOURS_KIND_DETAIL SET BUSQUEDA_POS = 240 WHERE BUSQUEDA_POS IS "
                "NULL"});
}

void step270(TDBVersionController& c) {
    addMissingColumns(c, "EMPLOYEE_HOURS_KIND",
                      {{"EXTRA_MIN_PREHORA", "INTEGER"}, {"EXTRA_MIN_POSHORA", "INTEGER"}});
    // As in step 269, the columns are committed before the UPDATE uses them.
    c.CommitAndRestart();
    // EXTRA_MIN_POSHORA alone decides for both columns. After the update it is 0, so a repeat
    // passes over the row and keeps minutes entered since.
    c.ExecStepStatement(
        "UPDATE EMPLOYEE_HOURS_KIND SET EXTRA_MIN_PREHORA = 0, EXTRA_MIN_POSHORA = 0 "
        "WHERE EXTRA_MIN_POSHORA IS NULL");
}

// Firebird reads an index in one direction only. The descending order therefore serves queries
// that want the latest punches of a card first, or its last punch before a given time; an
// ascending index on the same columns would not.
void step271(TDBVersionController& c) {
    if (!c.IndexExists("EMPLOYEE_ACCESSES_TIME")) {
        c.ExecStepStatement(
            "CREATE DESCENDING INDEX EMPLOYEE_ACCESSES_TIME ON EMPLOYEE_ACCESSES "
            "(CARD_NUMBER, ACCESS_DATETIME)");
    }
}

// SYSCONFIG loses the primary key of older databases for the unique index
// the base schema creates. Duplicates of one key (possible where there was
// no key at all) are reduced to the row stored last before the index is made.
void step272(TDBVersionController& c) {
    // Dropping the constraint also drops the index behind it. The commit completes that before the
    // table's rows are changed and the new index is made.
    if (c.ConstraintExists("SYSCONFIG", "PK_SYSCONFIG")) {
        c.ExecStepStatement("ALTER TABLE SYSCONFIG DROP CONSTRAINT PK_SYSCONFIG");
        c.CommitAndRestart();
    }
    // Once the unique index exists there can be no duplicates, so the deletion is tied to its
    // absence and does not run again.
    if (!c.IndexExists("SYSCONFIG_IDX")) {
        // A row goes if another row with the same three values has a higher RDB$DB_KEY, Firebird's
        // physical row position. Of three duplicates at positions 1, 2 and 3, the first two are
        // deleted and the third stays, since nothing lies above it. A key held by a single row is
        // not affected.
        c.ExecStepStatement(
            "DELETE FROM SYSCONFIG A WHERE EXISTS (SELECT 1 FROM SYSCONFIG B "
            "WHERE B.ROOT = A.ROOT AND B.OWNER = A.OWNER AND B.\"KEY\" = A.\"KEY\" "
            "AND B.RDB$DB_KEY > A.RDB$DB_KEY)");
        // The deletion is committed first because creating a unique index fails on duplicate keys.
        c.CommitAndRestart();
        c.ExecStepStatement(
            "CREATE UNIQUE INDEX SYSCONFIG_IDX ON SYSCONFIG (ROOT, OWNER, \"KEY\")");
    }
}

void step273(TDBVersionController& c) {
    ensureTable(c, {"EMPLOYEE_HOURS_CHANGES",
                    {"CREATE TABLE EMPLOYEE_HOURS_CHANGES (\n"
                     "    UUID UUID NOT NULL,\n"
                     "    SUBJECT VARCHAR100,\n"
                     "    EMPLOYEE_UUID UUID,\n"
                     "    EMPLOYEE_HOURS_KIND_UUID UUID,\n"
                     "    DATE_FROM \"DATE\",\n"
                     "    DATE_TO \"DATE\",\n"
                     "    STATUS STATUS,\n"
                     "    CHANGE_SESSION UUID,\n"
                     "    CHANGE_TIMESTAMP DATETIME)",
                     "ALTER TABLE EMPLOYEE_HOURS_CHANGES ADD CONSTRAINT PK_EMPLOYEE_HOURS_CHANGES "
                     "PRIMARY KEY (UUID)"},
                    {},
                    {}});
    // The index has its own guard, so a database that has the table without the index still
    // receives it. EMPLOYEE_UUID leads, which suits looking up one employee's changes by starting
    // date.
    if (!c.IndexExists("EMPLOYEE_HOURS_CHANGES_IDX")) {
        c.ExecStepStatement(
            "CREATE INDEX EMPLOYEE_HOURS_CHANGES_IDX ON EMPLOYEE_HOURS_CHANGES "
            "(EMPLOYEE_UUID, DATE_FROM)");
    }
}

// Two minutes between punches on every schedule, set in the run that adds
// the column only.
void step274(TDBVersionController& c) {
    // The UPDATE covers every schedule, so running it again would overwrite intervals set by
    // users. The column has no default: schedules created later must bring their own value.
    addColumnThenMigrate(
        c, "DBVERSION/274/DISTANCIA_MINIMA_FICHADAS", "EMPLOYEE_HOURS_KIND",
        "DISTANCIA_MINIMA_FICHADAS",
        {"ALTER TABLE EMPLOYEE_HOURS_KIND ADD DISTANCIA_MINIMA_FICHADAS TIME"}, [&c] {
            c.ExecStepStatement(
                "UPDATE EMPLOYEE_HOURS_KIND SET DISTANCIA_MINIMA_FICHADAS = '00:02:00'");
        });
}

// A download interval of one minute on every terminal, set in the run that
// adds the column only.
void step275(TDBVersionController& c) {
    // This includes the default terminal of step 260, which creates the table. The column is
    // declared without a default, so code that inserts a terminal later has to supply the
    // interval.
    addColumnThenMigrate(
        c, "DBVERSION/275/DOWNLOAD_EVENTS_INTERVAL", "CLOCK_DEVICES", "DOWNLOAD_EVENTS_INTERVAL",
        {"ALTER TABLE CLOCK_DEVICES ADD DOWNLOAD_EVENTS_INTERVAL TIME"}, [&c] {
            c.ExecStepStatement("UPDATE CLOCK_DEVICES SET DOWNLOAD_EVENTS_INTERVAL = '00:01:00'");
        });
}

// Neither table declares a foreign key. The database accepts any value in HOUR_KIND_UUID and
// EMPLOYEE_FEEDING_UUID, and keeping them in step with the rows they name is up to the code that
// writes them.
void step276(TDBVersionController& c) {
    ensureTable(c, {"EMPLOYEE_FEEDING",
                    {"CREATE TABLE EMPLOYEE_FEEDING (\n"
                     "    UUID UUID NOT NULL,\n"
                     "    DESCRIPTION DESCRIPTION,\n"
                     "    CHANGE_SESSION UUID,\n"
                     "    CHANGE_TIMESTAMP DATETIME,\n"
                     "    STATUS STATUS)",
                     "ALTER TABLE EMPLOYEE_FEEDING ADD CONSTRAINT PK_EMPLOYEE_FEEDING PRIMARY KEY "
                     "(UUID)"},
                    {},
                    {}});
    // In double quotes, "INTEGER", "TIME" and "BOOLEAN" are names of domains, not the built-in
    // types, so those domains must exist before this statement runs.
    ensureTable(c, {"EMPLOYEE_HOURS_KIND_FEED",
                    {"CREATE TABLE EMPLOYEE_HOURS_KIND_FEED (\n"
                     "    UUID UUID NOT NULL,\n"
                     "    HOUR_KIND_UUID UUID,\n"
                     "    EMPLOYEE_FEEDING_UUID UUID,\n"
                     "    DAY_NUMBER \"INTEGER\",\n"
                     "    HOUR_START \"TIME\",\n"
                     "    HOUR_DURATION \"TIME\",\n"
                     "    TIME_LIMIT \"TIME\",\n"
                     "    COMPUTE_AS_WORKED \"BOOLEAN\",\n"
                     "    CHANGE_SESSION UUID,\n"
                     "    CHANGE_TIMESTAMP DATETIME,\n"
                     "    STATUS STATUS)",
                     "ALTER TABLE EMPLOYEE_HOURS_KIND_FEED ADD CONSTRAINT "
                     "PK_EMPLOYEE_HOURS_KIND_FEED PRIMARY KEY (UUID)"},
                    {},
                    {}});
}

// The text column DEVICE_MODEL stays beside the new one, and no number is derived from it for
// terminals already stored.
void step277(TDBVersionController& c) {
    addMissingColumns(c, "CLOCK_DEVICES", {{"DEVICE_MODEL_ID", "DM_INTEGER"}});
}

// Payroll export settings with the default payroll database.
void step279(TDBVersionController& c) {
    // The row's values follow the order of the column names above them, so a column added to one
    // list needs its counterpart in the other. The fixed timestamp gives the default row the same
    // change time in every database.
    ensureTable(c, {"SUELDOS_CONFIG",
                    {"CREATE TABLE SUELDOS_CONFIG (\n"
                     "    UUID UUID NOT NULL,\n"
                     "    BASE DESCRIPTION,\n"
                     "    CHANGE_SESSION UUID,\n"
                     "    CHANGE_TIMESTAMP DATETIME,\n"
                     "    STATUS STATUS)",
                     "ALTER TABLE SUELDOS_CONFIG ADD CONSTRAINT PK_SUELDOS_CONFIG PRIMARY KEY "
                     "(UUID)"},
                    {"UUID", "BASE", "CHANGE_SESSION", "CHANGE_TIMESTAMP", "STATUS"},
                    {{text("DEFAULT"), text("LOCALHOST:SUELDOS"), text("*onOt86ri7b2dQ*hLfhPzH"),
                      timestamp("2020-06-05 10:00:00"), text("A")}}});
}

}  // namespace

// A step runs only through its entry here, so a new one needs both the function and its number.
// Numbers without an entry, such as 257 and 262, have no work in this group. The ascending order
// matters: steps 261, 275 and 277 alter CLOCK_DEVICES, which step 260 creates.
std::vector<SchemaStep> steps256To279() {
    return {
        {256, step256}, {258, step258}, {259, step259}, {260, step260}, {261, step261},
        {263, step263}, {265, step265}, {267, step267}, {269, step269}, {270, step270},
        {271, step271}, {272, step272}, {273, step273}, {274, step274}, {275, step275},
        {276, step276}, {277, step277}, {279, step279},
    };
}

}  // namespace server::schema
