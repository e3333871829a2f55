// DBVERSION step 253: the domains and the tables of the second data
// framework (configuration, numbering, profiles, tasks, sessions and the
// accounts of the remote-database login), with their starting rows.
//
// Every table but REGISTERED_CLASSES keeps its change marks through a _BIU0
// trigger. USUARIOS keeps no password in clear: "PASSWORD" stays empty and
// PASSWORD_HASH (a column of this system, as in USERS) holds the salted hash
// of the account's upper-cased password, taken from the schema settings.

#include <string>

#include "server/core/security/password_hash.h"
#include "server/schema/step_support.h"
#include "server/schema/version_step_groups.h"

namespace server::schema {

namespace {

using namespace seed;

// The change columns every framework table ends with (before any column
// that later steps added to it).
#define FRAMEWORK_MARKS                   \
    "    ENVIADO DM_LOGIC,\n"             \
    "    ESTADO DM_STATUS,\n"             \
    "    ULTIMO_CAMBIO_SESION DM_UUID,\n" \
    "    ULTIMO_CAMBIO_FECHA DM_DATETIME"

// Each entry holds the table name, its statements, the seed columns and the seed rows; empty
// braces mean no starting rows. The statements stand in the order they depend on each other:
// CREATE TABLE first, then the primary key, an index where there is one, and the trigger. The
// values of a seed row are matched to the column list by position, so a column added to one must
// be added to the other at the same place.
const std::vector<TableDef>& frameworkTables() {
    // Built on the first call and shared from then on; C++ makes concurrent first callers wait
    // until it is complete. The trigger texts and the TAREAS rows are computed during this
    // initialization, which is why the table cannot be a compile-time constant.
    static const std::vector<TableDef> kTables = {
        {"CONFIGURACION",
         {"CREATE TABLE CONFIGURACION (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    PROPIETARIO DM_UUID,\n"
          "    GRUPO DM_DESCRIPTION,\n"
          "    CLAVE DM_DESCRIPTION,\n"
          "    VALOR DM_VARCHAR_0100,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE CONFIGURACION ADD CONSTRAINT PK_CONFIGURACION PRIMARY KEY (UUID)",
          "CREATE UNIQUE INDEX CONFIGURACION_FULL ON CONFIGURACION (PROPIETARIO, GRUPO, CLAVE)",
          frameworkTrigger("CONFIGURACION_BIU0", "CONFIGURACION")},
         {},
         {}},
        {"NUMERACION",
         {"CREATE TABLE NUMERACION (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    CLAVE DM_DESCRIPTION,\n"
          "    NUMERO DM_RECEIPT_NUMBER,\n" FRAMEWORK_MARKS ",\n"
          "    CONFIGURABLE DM_CHAR)",
          "ALTER TABLE NUMERACION ADD CONSTRAINT PK_NUMERACION PRIMARY KEY (UUID)",
          frameworkTrigger("NUMERACION_BIU0", "NUMERACION")},
         {},
         {}},
        {"PERFILES_DE_USUARIOS",
         {"CREATE TABLE PERFILES_DE_USUARIOS (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    NOMBRE DM_DESCRIPTION,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE PERFILES_DE_USUARIOS ADD CONSTRAINT PK_PERFILES_DE_USUARIOS PRIMARY KEY "
          "(UUID)",
          frameworkTrigger("PERFILES_DE_USUARIOS_BIU0", "PERFILES_DE_USUARIOS")},
         {"UUID", "NOMBRE", "ESTADO"},
         {{text("ADMINS"), text("ADMINISTRADORES"), text("A")},
          {text("USUARIOS"), text("USUARIOS"), text("A")}}},
        {"PERFILES_TAREAS",
         {"CREATE TABLE PERFILES_TAREAS (\n"
          "    UUID_PERFIL DM_UUID NOT NULL,\n"
          "    UUID_TAREA DM_UUID NOT NULL,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE PERFILES_TAREAS ADD CONSTRAINT PK_PERFILES_TAREAS PRIMARY KEY "
          "(UUID_PERFIL, UUID_TAREA)",
          frameworkTrigger("PERFILES_TAREAS_BIU0", "PERFILES_TAREAS")},
         {"UUID_PERFIL", "UUID_TAREA", "ENVIADO", "ESTADO", "ULTIMO_CAMBIO_SESION",
          "ULTIMO_CAMBIO_FECHA"},
         {{text("USUARIOS"), text("!X9XiOAmFsa2!hAWTvs6fv"), text("F"), text("A"),
           text("1ew0bTgbSPZ2R6DXa7pDl1"), timestamp("2007-06-26 21:38:30")},
          {text("USUARIOS"), text("1fUbI!sRQbcojJmYpOEnYA"), text("F"), text("A"),
           text("1ew0bTgbSPZ2R6DXa7pDl1"), timestamp("2007-06-26 21:38:30")}}},
        {"REGISTERED_CLASSES",
         {"CREATE TABLE REGISTERED_CLASSES (\n"
          "    CLASSNAME DM_DESCRIPTION NOT NULL,\n"
          "    CURRENT_VERSION DM_INTEGER)",
          "ALTER TABLE REGISTERED_CLASSES ADD CONSTRAINT PK_REGISTERED_CLASSES PRIMARY KEY "
          "(CLASSNAME)"},
         {},
         {}},
        {"SESIONES_DE_USUARIOS",
         {"CREATE TABLE SESIONES_DE_USUARIOS (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    USUARIO_UUID DM_UUID,\n"
          "    COMPUTADORA_NOMBRE DM_DESCRIPTION,\n"
          "    COMPUTADORA_DOMINIO DM_DESCRIPTION,\n"
          "    USUARIO_SISTEMA_OPERATIVO DM_DESCRIPTION,\n"
          "    COMIENZO DM_DATETIME,\n"
          "    FIN DM_DATETIME,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE SESIONES_DE_USUARIOS ADD CONSTRAINT PK_SESIONES_DE_USUARIOS PRIMARY KEY "
          "(UUID)",
          frameworkTrigger("SESIONES_DE_USUARIOS_BIU0", "SESIONES_DE_USUARIOS")},
         {},
         {}},
        {"TAREAS",
         {"CREATE TABLE TAREAS (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    NOMBRE DM_DESCRIPTION,\n"
          "    ORDEN DM_SMALLINT,\n" FRAMEWORK_MARKS ",\n"
          "    IDENTIFICADOR DM_RECEIPT_NUMBER)",
          "ALTER TABLE TAREAS ADD CONSTRAINT PK_TAREAS PRIMARY KEY (UUID)",
          frameworkTrigger("TAREAS_BIU0", "TAREAS")},
         {"UUID", "NOMBRE", "ORDEN", "ENVIADO", "ESTADO", "ULTIMO_CAMBIO_SESION",
          "ULTIMO_CAMBIO_FECHA", "IDENTIFICADOR"},
         [] {
             // The order is written twice, to ORDEN and to IDENTIFICADOR. ORDEN is a SMALLINT, so
             // a new task must stay at or below 32767 although the field here is wider; the
             // largest value now is 10009.
             struct Task {
                 std::string_view uuid;
                 std::string_view name;
                 int32_t order;
             };
             // The identifiers are fixed so that other rows can name them: PERFILES_TAREAS above
             // grants the tasks numbered 10008 and 10009 to the profile USUARIOS by repeating
             // their identifiers, and a change here must be made there too. Each one begins with
             // !, *, 0 or 1, since the first symbol of a 22-symbol identifier carries only 2 bits.
             static constexpr Task kTasks[] = {
                 {"*By0RXId4Ubo82Hm07N1Q*", "Ingreso de Información (alta)", 1},
                 {"*FMVGsZ26iaIltJyTwkYA0", "Baja de Información (borrado)", 2},
                 {"*myL4Vpz!NU2Ie0boFTr8H", "Modificación de Información (edición)", 3},
                 {"0yH0Xt9r3CUIprrH16bLUf", "Impresión", 4},
                 {"1Ojf*LfgNZa2w28F!fT313", "Exportación", 5},
                 {"!hvZQEPvXVfon4jSjSf98f", "Configuración de Seguridad", 101},
                 {"!iyslZ8ddod255pjp1lG4I", "Consulta de Autorizados", 10001},
                 {"1D2gtfVCRXbYVpsuWXCRLP", "Consulta de Grupos de Autorizados", 10002},
                 {"!lCgGnL0d2d2cEqaifsl*B", "Consulta de Sectores", 10003},
                 {"1BzbD9!b6gVIwKdUi2*vni", "Consulta de Perfiles", 10004},
                 {"*jhKWrtGgbZIYxlTPrx5vx", "Consulta de Franjas Horarias", 10005},
                 {"!UBNj2vlsSioZXMs0U689w", "Consulta de Grupos de Controles de Acceso", 10006},
                 {"*U4gf*2wSxa2G84rhv1QDb", "Consulta de Controles de Acceso", 10007},
                 {"1fUbI!sRQbcojJmYpOEnYA", "Reporte de Registraciones", 10008},
                 {"!X9XiOAmFsa2!hAWTvs6fv", "Monitoreo On-Line de Controles de Acceso", 10009},
             };
             std::vector<SeedRow> rows;
             for (const Task& task : kTasks) {
                 // The eight values follow the TAREAS column list. ENVIADO is given as F, not left
                 // out, because on an insert the trigger then finds neither an unchanged nor a
                 // null ENVIADO and leaves the session and time stamp given here alone. Without it
                 // the row would be stamped with the current time.
                 rows.push_back({text(task.uuid), text(task.name), integer(task.order), text("F"),
                                 text("A"), text("0LDzZgoXAWcopu4WXoFpPq"),
                                 timestamp("2008-05-09 00:25:44"), integer(task.order)});
             }
             return rows;
         }()},
        {"USUARIOS",
         {"CREATE TABLE USUARIOS (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    NOMBRE DM_DESCRIPTION,\n"
          "    CODIGO DM_DESCRIPTION,\n"
          "    \"PASSWORD\" DM_DESCRIPTION,\n"
          "    EMAIL DM_EMAILS,\n"
          "    HABILITADO DM_LOGIC,\n" FRAMEWORK_MARKS ",\n"
          "    FOTO DM_IMAGE,\n"
          "    PASSWORD_HASH VARCHAR(128) CHARACTER SET ISO8859_1 COLLATE ISO8859_1)",
          "ALTER TABLE USUARIOS ADD CONSTRAINT PK_USUARIOS PRIMARY KEY (UUID)",
          frameworkTrigger("USUARIOS_BIU0", "USUARIOS")},
         {"UUID", "NOMBRE", "CODIGO", "\"PASSWORD\"", "EMAIL", "HABILITADO", "ENVIADO", "ESTADO",
          "ULTIMO_CAMBIO_FECHA"},
         {{text("KOTAR"), text("ADMINISTRADOR"), text("KOTAR"), text(""), text(""), text("T"),
           text("F"), text("A"), timestamp("2007-11-29 20:14:18")},
          {text("USUARIO"), text("USUARIO"), text("USUARIO"), text(""), text(""), text("T"),
           text("F"), text("A"), timestamp("2007-06-28 20:48:24")}}},
        {"USUARIOS_PERFILES",
         {"CREATE TABLE USUARIOS_PERFILES (\n"
          "    UUID_USUARIO DM_UUID NOT NULL,\n"
          "    UUID_PERFIL DM_UUID NOT NULL,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE USUARIOS_PERFILES ADD CONSTRAINT PK_USUARIOS_PERFILES PRIMARY KEY "
          "(UUID_USUARIO, UUID_PERFIL)",
          frameworkTrigger("USUARIOS_PERFILES_BIU0", "USUARIOS_PERFILES")},
         {"UUID_USUARIO", "UUID_PERFIL", "ENVIADO", "ESTADO", "ULTIMO_CAMBIO_FECHA"},
         {{text("KOTAR"), text("ADMINS"), text("F"), text("A"), timestamp("2007-11-29 20:14:32")},
          {text("USUARIO"), text("USUARIOS"), text("F"), text("A"),
           timestamp("2007-06-21 12:19:30")}}},
    };
    return kTables;
}

#undef FRAMEWORK_MARKS

// The hashes of the two seeded USUARIOS accounts. An account whose password
// setting is empty keeps no hash, so it cannot log in until a password is
// set (no account is seeded with a blank password).
void seedRemotePasswords(TDBVersionController& c, const SchemaSettings& settings) {
    for (std::string_view account : {kRemoteAdminAccountUuid, kRemoteUserAccountUuid}) {
        // Skipping the account leaves its PASSWORD_HASH null, as the seed rows do not list that
        // column. The other account is still handled.
        if (settings.passwordFor(account).empty()) continue;
        const std::string hash = c.SeedPasswordHash(account);
        // The values travel as parameters, so the characters of a hash need no quoting in the SQL
        // text. A UUID without a row changes nothing. The statement leaves ENVIADO as it was, so
        // with the trigger in place the account gets a fresh ULTIMO_CAMBIO_FECHA instead of its
        // seeded 2007 stamp.
        execBound(c, "UPDATE USUARIOS SET PASSWORD_HASH = :HASH WHERE UUID = :UUID",
                  [&](server::db::TInterfaseDataset& s) {
                      s.SetParamByNameAsString("HASH", hash);
                      s.SetParamByNameAsString("UUID", account);
                  });
    }
}

// Domains come first because almost every column of the tables is declared with a DM_ type, and
// CREATE TABLE fails on a domain that does not exist.
void runStep253(TDBVersionController& c) {
    ensureFrameworkDomains(c);
    // Firebird carries out metadata changes at commit, so the domains are committed before a table
    // statement names them. They also stay in place if a table fails afterwards.
    c.CommitAndRestart();
    // The callback is asked by table name for extra work belonging to that table. Only USUARIOS
    // has some; the empty function returned for the others means there is none. The inner function
    // refers to c by reference, so it must not be kept beyond this call.
    ensureTables(c, frameworkTables(), [&c](std::string_view table) -> std::function<void()> {
        if (table != "USUARIOS") return {};
        return [&c] { seedRemotePasswords(c, c.Settings()); };
    });
}

}  // namespace

// The column types that the tables of steps 253 and 254 are written in. No definition refers to
// another DM_ domain. DM_UUID has room for exactly the 22 symbols of an identifier, and its
// ISO8859_1 collation compares by character code, so upper and lower case letters stay distinct.
// DM_LOGIC accepts F, T and also null, because a CHECK refuses a value only when its condition is
// false; the trigger relies on this when it looks for a null ENVIADO.
const std::vector<DomainDef>& frameworkDomains() {
    static const std::vector<DomainDef> kDomains = {
        {"DM_BINARY", "BLOB SUB_TYPE 0 SEGMENT SIZE 80"},
        {"DM_CHAR", "VARCHAR(1) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"DM_CODE", "VARCHAR(10) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"DM_CODIGO_POSTAL", "VARCHAR(16) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"DM_CUIT", "VARCHAR(13) CHARACTER SET ISO8859_1 COLLATE ISO8859_1"},
        {"DM_DATE", "DATE"},
        {"DM_DATETIME", "TIMESTAMP"},
        {"DM_DESCRIPTION", "VARCHAR(50) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"DM_EMAILS", "VARCHAR(100) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"DM_IMAGE", "BLOB SUB_TYPE 0 SEGMENT SIZE 80"},
        {"DM_INTEGER", "INTEGER"},
        {"DM_LOGIC",
         "CHAR(1) CHARACTER SET ISO8859_1 CHECK (VALUE IN ('F','T')) COLLATE ISO8859_1"},
        {"DM_MEMO", "BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET ISO8859_1"},
        {"DM_MONEY", "NUMERIC(15,4)"},
        {"DM_PERCENT", "NUMERIC(5,2)"},
        {"DM_QUANTITY", "NUMERIC(15,4)"},
        {"DM_RECEIPT_NUMBER", "NUMERIC(12,0)"},
        {"DM_SET", "VARCHAR(100) CHARACTER SET ISO8859_1 COLLATE ISO8859_1"},
        {"DM_SMALLINT", "SMALLINT"},
        {"DM_STATUS", "CHAR(1) CHARACTER SET ISO8859_1 COLLATE ISO8859_1"},
        {"DM_TELEFONO", "VARCHAR(20) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"DM_TIME", "TIME"},
        {"DM_UUID", "VARCHAR(22) CHARACTER SET ISO8859_1 COLLATE ISO8859_1"},
        {"DM_VARCHAR_0100", "VARCHAR(100) CHARACTER SET ISO8859_1 COLLATE ISO8859_1"},
        {"DM_VARCHAR_0150", "VARCHAR(150) CHARACTER SET ISO8859_1 COLLATE ISO8859_1"},
    };
    return kDomains;
}

// Has to run before any statement that uses a DM_ type. It does not commit; runStep253 does that
// itself right after the call.
void ensureFrameworkDomains(TDBVersionController& c) {
    for (const DomainDef& domain : frameworkDomains())
        c.EnsureDomain(domain.name, domain.definition);
}

// The trigger judges by value. On an insert OLD.ENVIADO is null, so the comparison is not true and
// only a missing ENVIADO leads to stamping. An update that leaves ENVIADO alone, or writes the
// value it already had, is stamped and set back to F. Changing it from F to T skips the block and
// keeps the earlier stamps, so marking a row does not count as a change to it.
std::string_view frameworkTrigger(std::string_view trigger, std::string_view table) {
    // Both names go into the SQL unquoted, so they must be plain identifiers. The trigger name is
    // a parameter of its own because older Firebird servers limit names to 31 characters:
    // ACCESS_CONTROL_OPTIMA_RECORD has 28, and adding _BIU0 would make 33. The context variable
    // read below is null on a connection that has not set it, and the session column is then null
    // too.
    std::string sql = "CREATE TRIGGER " + std::string(trigger) + " FOR " + std::string(table) +
                      " ACTIVE BEFORE INSERT OR UPDATE POSITION 0 AS\n"
                      "BEGIN\n"
                      "  IF ((NEW.ENVIADO = OLD.ENVIADO) OR (NEW.ENVIADO IS NULL)) THEN\n"
                      "  BEGIN\n"
                      "    NEW.ULTIMO_CAMBIO_FECHA = CURRENT_TIMESTAMP;\n"
                      "    NEW.ULTIMO_CAMBIO_SESION = RDB$GET_CONTEXT('USER_SESSION', "
                      "'SESSION_UUID');\n"
                      "    NEW.ENVIADO = 'F';\n"
                      "  END\n"
                      "END";
    // The string is local to this call, so it is handed to keepText: the returned view goes into a
    // static table and must stay valid long after this function ends.
    return keepText(std::move(sql));
}

// versionSteps places this entry after the steps up to 252 and before 254, which needs the domains
// created here.
SchemaStep step253() {
    return {253, runStep253};
}

}  // namespace server::schema
