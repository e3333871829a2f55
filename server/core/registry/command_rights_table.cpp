// The server's rights table: every command a client session may send and
// what it requires (command_rights.h). A table's standard commands take its
// window's security item through addTable; the other commands are listed
// one by one. The items are those the client's windows check for the same
// operation, so a hand-made client gets no more than the real one; a window
// that the client opens for every user (no security item) is open here too.
//
// To add a command: one line below, in its subsystem's block. A command
// with no line is refused to every session, and the registry walk test
// names it.

#include "protocol/ascii.h"
#include "server/core/registry/command_rights.h"

namespace server::core {

namespace {

using R = CommandRequirement;

constexpr std::string_view kBrowse = "SK_BROWSE";

// AUDIT names the table whose row it reads: the table's window item, with
// the browse right. The audit tables of the client's windows:
struct AuditTable {
    std::string_view table;
    std::string_view item;  // empty: a window open to every user
};
constexpr AuditTable kAuditTables[] = {
    {"PERSONS", "SI_PERSONAS"},
    {"USERS", "SI_USERS"},
    {"USER_GROUPS", "SI_USERGROUPS"},
    {"PHONE_KINDS", "SI_PHONE_TYPES"},
    {"ADDRESS_KINDS", "SI_ADDRESSES_TYPES"},
    {"ADDRESS_COUNTRY", "SI_COUNTRIES"},
    {"ADDRESS_STATE", "SI_STATES"},
    {"ADDRESS_DISTRICT", "SI_DISTRICTS"},
    {"ADDRESS_CITY", "SI_CITIES"},
    {"ADDRESS_ROAD", "SI_ROADS"},
    {"PERSON_ADDRESS", "SI_ADDRESSES"},
    {"PERSON_PHONE", "SI_PHONES"},
    {"EMPLOYEES", "SI_EMPLOYEES"},
    {"EMPLOYEE_GROUPS", "SI_EMPLOYEE_GROUPS"},
    {"EMPLOYEE_HOURS_KIND", "SI_HOUR_KINDS"},
    {"EMPLOYEE_SECTORS", "SI_SECTORS"},
    {"EMPLOYEE_FEEDING", "SI_FEEDING"},
    {"IDENTIFICATION_KINDS", ""},
    {"ANOMALIES", "SI_ANOMALIES"},
    {"EMPLOYEE_CARDS", "SI_EMPLOYEE_CARDS"},
    {"EMPLOYEE_ACCESSES", "SI_EMPLOYEE_ACCESSES"},
    {"EMPLOYEE_OBSERVATIONS_KINDS", "SI_EMP_OBS_KINDS"},
    {"EMPLOYEE_OBSERVATIONS", "SI_EMP_OBSERVATIONS"},
    {"HOLIDAYS", ""},
    {"HOLIDAYS_YEAR", ""},
    {"EMPLOYEE_FURLOUGHS", ""},
    {"EMPLOYEES_TICKETS", "SI_TICKET_SETUP"},
    {"EMPLOYEE_ACCESSES_MASK_TYPES", "SI_IMP_EXP_KINDS"},
    {"SUELDOS_CONFIG", "SI_SUELDOS"},
    {"CLOCK_DEVICES", "SIS_CLOCK_CONFIG"},
    {"BRANCHES", "SI_BRANCHES"},
    {"NODES", "SI_NODES"},
    {"NODES_LINKS", "SI_NODES_CONN"},
};

R auditRequirement(const protocol::TClientServerMessage& request) {
    const std::string table = protocol::upperAscii(request.GetAsString("TABLE_NAME"));
    for (const AuditTable& a : kAuditTables) {
        if (table == a.table) return a.item.empty() ? R::open() : R::right(a.item, kBrowse);
    }
    return R::administrator();  // a table no window audits
}

// The configuration store: the session's own user and computer scopes are
// open (every window keeps its layout there); the system scope and the
// other users' and computers' settings need the administrator right.
R settingsRequirement(const protocol::TClientServerMessage& request) {
    const std::string scope = protocol::upperAscii(request.GetAsString("Command"));
    if (scope == "CURRENT_USER" || scope == "CURRENT_COMPUTER") return R::open();
    return R::administrator();
}

CommandRights makeStandardRights() {
    CommandRights r;

    // --- login, session and what the client sends before its rights arrive
    for (std::string_view command : {"LOGIN", "LOGOUT", "LOGINSETCOMPRESSION", "REMOTEDB_LOGIN",
                                     "SYSTEM_INFO", "SERVER_TIMESTAMP", "SERVER_CANCEL_QUERY",
                                     "EXEUPD_AVAILABLE", "EXEUPD_GET", "SYSCONFIG_GETACCESS"}) {
        r.add(command, R::open());
    }

    // --- system objects
    r.addRule("SYSCONFIG_LOAD", settingsRequirement);
    r.addRule("SYSCONFIG_POST", settingsRequirement);
    r.add("SYSCONFIG_ALL", R::administrator());
    r.addRule("AUDIT", auditRequirement);
    r.add("SYSTEM_BACKUP", R::right("SIS_BACKUP", kBrowse));
    for (std::string_view command : {"SYSTEM_CREATE_DB", "SYSTEM_CRON_ADD", "SYSTEM_CRON_UPDATE",
                                     "SYSTEM_CRON_MODIDY", "SYSTEM_CRON_DELETE", "EXEUPD_PUT"}) {
        r.add(command, R::administrator());
    }
    // The SQL gateway: the outside tools' accounts (REMOTEDB_LOGIN), or a
    // staff login with the administrator right.
    for (std::string_view command : {"SQL_OPEN", "SQL_EXEC", "SQL_COMMIT", "SQL_ROLLBACK"}) {
        r.add(command, R::gateway());
    }
    // Free SQL, the server's files and schema changes.
    for (std::string_view command :
         {"GET_DRIVES", "GET_FILEDIR", "GET_FILE", "GET_FILEEXISTS", "PUT_FILE", "COPY_FILE",
          "DEL_FILE", "DEL_DIR", "QUERYS_SERVER", "ART_KINDS_CREATE_TABLES"}) {
        r.add(command, R::administrator());
    }

    // --- multi-site
    r.addTable("BRANCHES", "SI_BRANCHES");
    r.add("BRANCHES_SET_NODE", R::administrator());
    r.addTable("BRANCHES_GROUPS", "SI_BRANCHES_GRP");
    r.addTable("BRANCHES_MESSAGES", "SI_BRANCHES_MSGS");
    r.add("BRANCHES_MESSAGES_TO_READ_INFO", R::right("SI_BRANCHES_MSGS", kBrowse));
    r.add("BRANCHES_MESSAGES_MARK_READ", R::right("SI_BRANCHES_MSGS", kBrowse));
    r.addTable("NODES", "SI_NODES");
    r.addTable("NODES_LINKS", "SI_NODES_CONN");
    r.addTable("PENDANT_MESSAGES", "SI_MSGS_PENDS");
    r.add("PROCESSED_MESSAGES_INFO", R::right("SI_MSGS_PROCS", kBrowse));
    r.add("REMOTE_CONECTIONS_INFO", R::right("SIS_REMOTE_CONNECT", kBrowse));
    r.add("REMOTE_CONECTIONS_COUNT", R::right("SIS_REMOTE_CONNECT", kBrowse));
    r.add("REMOTE_CONECTION_INFO", R::right("SIS_REMOTE_CONNECT", kBrowse));
    // The exchange itself: an administrator (or the link's own task, which
    // has no session).
    r.add("REMOTE_CONECTION_DO_CONNECT_ONDEMAND", R::administrator());
    // What a peer node sends on the node port: never a client session's.
    for (std::string_view command :
         {"SERVERLOGIN", "NODE_JOURNAL_READ", "NODE_JOURNAL_POSITION", "NODE_JOURNAL_APPLY"}) {
        r.add(command, R::nodesOnly());
    }

    // --- users, groups and the security editor
    r.addTable("USERS", "SI_USERS");
    r.add("USERS_GROUP_LINKS", R::right("SI_USERS", kBrowse));
    r.addTable("USER_GROUPS", "SI_USERGROUPS");
    r.add("GROUPS_GROUP_LINKS", R::right("SI_USERGROUPS", kBrowse));
    r.add("ChangePassword_UPDATE", R::right("SI_USER_CHANGEPASS", kBrowse));
    for (std::string_view command : {"SECURITY_INFO", "SECURITY_UPDATE", "SECURITY_APPLYCHANGES",
                                     "SECURITY_GET_USER", "SECURITY_ITEMS_UPDATE"}) {
        r.add(command, R::administrator());
    }

    // --- persons and their catalogues
    r.addTable("PERSONS", "SI_PERSONAS");
    r.add("PERSONS_GET_ADDRESS", R::right("SI_PERSONAS", kBrowse));
    r.add("PERSONS_DATA_ADD", R::open());  // a new key for a phone or address row; stores nothing
    r.addTable("PERSON_ADDRESS", "SI_ADDRESSES");
    r.addTable("PERSON_PHONE", "SI_PHONES");
    r.addTable("PHONE_KINDS", "SI_PHONE_TYPES");
    r.addTable("ADDRESS_KINDS", "SI_ADDRESSES_TYPES");
    r.addTable("ADDRESS_COUNTRY", "SI_COUNTRIES");
    r.addTable("ADDRESS_STATE", "SI_STATES");
    r.addTable("ADDRESS_DISTRICT", "SI_DISTRICTS");
    r.addTable("ADDRESS_CITY", "SI_CITIES");
    r.addTable("ADDRESS_ROAD", "SI_ROADS");
    r.addTable("IDENTIFICATION_KINDS", "");
    // Catalogues without a window of their own: the tables' item.
    r.addTable("CIVIL_STATES", "SI_TABLES");
    r.addTable("NATIONALITIES", "SI_TABLES");

    // --- staff
    r.addTable("EMPLOYEES", "SI_EMPLOYEES");
    r.addTable("EMPLOYEE_CARDS", "SI_EMPLOYEE_CARDS");
    r.addTable("EMPLOYEE_GROUPS", "SI_EMPLOYEE_GROUPS");
    r.addTable("TIPO_HORARIO", "SI_HOUR_KINDS");
    r.add("TIPO_HORARIO_FRANJAS", R::right("SI_HOUR_KINDS", kBrowse));
    r.addTable("SECTORS", "SI_SECTORS");
    r.addTable("FEEDING", "SI_FEEDING");
    r.addTable("TICKET", "SI_TICKET_SETUP");
    // A ticket layout carries the script every client runs: writing it is an
    // administrator's.
    r.add("TICKET_ADD", R::administrator());
    r.add("TICKET_UPDATE", R::administrator());
    r.addTable("ANOMALIES", "SI_ANOMALIES");
    r.addTable("HOLIDAYS", "");
    r.addTable("HOLIDAYS_YEAR", "");
    r.add("HOLIDAYS_CREATE", R::open());  // an action of the holidays-per-year window
    r.addTable("EMPLOYEE_FURLOUGHS", "");
    r.addTable("EMPLOYEE_OBSERVATIONS", "SI_EMP_OBSERVATIONS");
    r.addTable("EMPLOYEE_OBSERVATIONS_KINDS", "SI_EMP_OBS_KINDS");
    r.addTable("SUELDOS_CONFIG", "SI_SUELDOS");

    // --- punches
    r.addTable("EMPLOYEE_ACCESSES", "SI_EMPLOYEE_ACCESSES");
    r.addTable("EMPLOYEE_ACCESSES_MASK_TYPES", "SI_IMP_EXP_KINDS");
    r.add("EMPLOYEE_ACCESSES_EXPORT", R::right("SI_IMP_EXP_EXECUTE", kBrowse));
    r.add("EMPLOYEE_ACCESSES_IMPORT", R::right("SI_IMP_EXP_EXECUTE", kBrowse));

    // --- terminals: the terminal configuration window's item
    r.addTable("MULTI_CLOCK", "SIS_CLOCK_CONFIG");
    for (std::string_view command :
         {"MULTI_CLOCK_EVENTS", "MULTI_CLOCK_GET_DATE", "MULTI_CLOCK_SET_DATE",
          "MULTI_CLOCK_SET_DATETIME", "MULTI_CLOCK_DOWNLOAD_NOW", "MULTI_CLOCK_DOWNLOAD_NOW_ALL",
          "MULTI_CLOCK_SET_ID", "MULTI_CLOCK_SET_USERS", "LOAD_ANVIZ_FILE", "LOAD_NDK_FILE",
          "LOAD_UT52_FILE", "LOAD_UT610_FILE", "LOAD_UT1800_FILE"}) {
        r.add(command, R::right("SIS_CLOCK_CONFIG", kBrowse));
    }
    r.add("MULTI_CLOCK_FIND_PORT", R::right("SIS_CLOCK_CONFIG", kBrowse));
    // A punch entered from the terminal windows: the punch table's right to add.
    r.add("MULTI_CLOCK_POST_EVENT", R::right("SI_EMPLOYEE_ACCESSES", "SK_NEWITEM"));
    // The live monitor: a window the client opens for every user.
    r.add("MULTI_CLOCK_MONITOR_START", R::open());
    r.add("MULTI_CLOCK_MONITOR_EVENT", R::open());

    // --- attendance and reports
    for (std::string_view command :
         {"ATTENDANCE_REPORT_INFO", "ATTENDANCE_REPORT_EMPLOYEE", "ATTENDANCE_REPORT_EMPLOYEES",
          "ATTENDANCE_REPORT_EMPLOYEES_GROUPS"}) {
        r.add(command, R::right("SIR_ATTENDANCE", kBrowse));
    }
    r.add("DAY_EMPLOYEES_ACCESSES_INFO", R::right("SIR_DAY_ACCESSES", kBrowse));
    r.add("EMPLOYEE_OBSERVATIONS_RPT_INFO", R::right("SIR_EMPLOYEE_OBS", kBrowse));

    // --- retail: no window of the client sends these and no security item
    // names them; a logged-in session reaches them (ART_KINDS_CREATE_TABLES,
    // a schema change, is listed above).
    for (std::string_view command :
         {"ITEMS_STOCK_INFO", "ITEMS_STOCK_DETAIL_INFO", "ITEMS_STOCK_ADD", "ITEMS_STOCK_ALL_INFO",
          "ITEMS_GROUPS_STOCK_INFO", "ITEMS_GROUPS_STOCK_DETAIL_INFO", "ITEMS_GROUPS_STOCK_ADD",
          "ITEMS_PRICES_INFO", "ITEMS_PRICES_DETAIL_INFO", "ITEMS_PRICES_ADD",
          "ITEMS_PRICES_ALL_INFO", "ITEMS_GROUPS_STOCK_ALL_INFO", "ART_KINDS_INFO",
          "ART_KINDS_SEARCH", "ART_KINDS_DETAIL_INFO", "ART_KINDS_ADD", "ART_KINDS_UPDATE",
          "ART_KINDS_DELETE"})
        r.add(command, R::open());
    // Articles of every kind and their labels.
    for (std::string_view command :
         {"ITEMS_INFO", "ITEMS_DETAIL_INFO", "ITEMS_STRUCTURE_INFO", "ITEMS_ADD", "ITEMS_MODIFY",
          "ITEMS_DELETE", "ITEMS_SEARCH", "ITEMS_LABELS_INFO", "ITEMS_LABELS_DETAIL_INFO",
          "ITEMS_LABELS_ADD", "ITEMS_LABELS_UPDATE", "ITEMS_LABELS_SEARCH",
          "ITEMS_LABELS_DESCRIPTIONS", "ITEMS_LABELS_PRINT"})
        r.add(command, R::open());
    for (std::string_view command :
         {"ITEMS_GROUPS_INFO", "ITEMS_GROUPS_STRUCTURE_INFO", "ITEMS_GROUPS_DETAIL_INFO",
          "ITEMS_GROUPS_ADD", "ITEMS_GROUPS_MODIFY", "ITEMS_GROUPS_DELETE", "ITEMS_GROUPS_SEARCH"})
        r.add(command, R::open());

    // The VAT catalogues take their windows' items; customers, numbering
    // and receipt layouts have none either: a logged-in session reaches them.
    r.addTable("IVA_CONDITIONS", "SI_IVA_CONDITIONS");
    r.addTable("IVA_TIPOS", "SI_IVA_TYPES");
    r.addTable("DESCRIPTION_KINDS", "SI_TABLES");
    for (std::string_view command :
         {"CLIENTS_INFO", "CLIENTS_ADD", "CLIENTS_UPDATE", "CLIENTS_DELETE", "CLIENTS_SEARCH",
          "NUMBERS_INFO", "SYSTEM_RECEIPT_DESIGN_LOAD", "SYSTEM_RECEIPT_DESIGN_SAVE",
          "SYSTEM_RECEIPT_DESIGN_INFO", "SYSTEM_RECEIPT_DESIGN_PRINT",
          "SYSTEM_RECEIPT_DESIGN_MARK_AS_PRINTED", "SYSTEM_RECEIPT_DESIGN_EXPORT"})
        r.add(command, R::open());

    return r;
}

}  // namespace

const CommandRights& standardCommandRights() {
    static const CommandRights rights = makeStandardRights();
    return rights;
}

}  // namespace server::core
