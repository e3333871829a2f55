// DBVERSION step 254: the procedure SET_USER_SESSION, through which a
// connection names the session its changes belong to (the _BIU0 triggers
// read it), and the thirteen access-control tables of the second framework
// with their starting rows: 34 time bands, 33 profiles allowing access at
// all times on every weekday (231 profile-day rows), the default groups and
// the seven sectors.

#include <cstdio>
#include <string>

#include "server/schema/step_support.h"
#include "server/schema/version_step_groups.h"

namespace server::schema {

namespace {

using namespace seed;

// The USER_SESSION context belongs to the connection and outlasts its transactions, so one call
// covers all later changes made through that connection. The namespace and the variable name must
// match those read in frameworkTrigger; with a difference in either, the stamps would get a null
// session. CREATE OR ALTER lets the step run again over an existing procedure.
constexpr std::string_view kSetUserSession =
    "CREATE OR ALTER PROCEDURE SET_USER_SESSION (SESSION_UUID VARCHAR(22))\n"
    "AS\n"
    "BEGIN\n"
    "  RDB$SET_CONTEXT('USER_SESSION', 'SESSION_UUID', SESSION_UUID);\n"
    "END";

// Same four columns as the macro of step 253, but with ESTADO ahead of ENVIADO, so the two are not
// interchangeable if the column order is to stay. The text is joined to the neighbouring literals
// and ends without a comma: a table adds either the closing bracket or a comma and further
// columns.
#define FRAMEWORK_MARKS                   \
    "    ESTADO DM_STATUS,\n"             \
    "    ENVIADO DM_LOGIC,\n"             \
    "    ULTIMO_CAMBIO_SESION DM_UUID,\n" \
    "    ULTIMO_CAMBIO_FECHA DM_DATETIME"

// Pads to two digits, so 3 gives 03 and the keys FRANJA03 and PERFIL03 have one length and sort in
// numeric order.
std::string twoDigits(int n) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", n);
    return buffer;
}

// "2007-11-03 09:49:35" plus some seconds (all within the same minute span
// the rows were made in).
std::string_view stampPlus(int hour, int minute, int second, int plus, std::string_view day) {
    // Going through total seconds carries an overflow into minutes and hours: 09:49:35 plus 33 is
    // 35375 + 33 = 35408 seconds, which prints as 09:50:08. The day is copied unchanged, so the
    // sum must stay below 86400.
    const int total = hour * 3600 + minute * 60 + second + plus;
    char buffer[32];
    // The precision argument limits the copy to the length of the view, which need not end in a
    // terminator. A ten-character day gives 19 characters, well within the buffer.
    std::snprintf(buffer, sizeof buffer, "%.*s %02d:%02d:%02d", static_cast<int>(day.size()),
                  day.data(), total / 3600, total / 60 % 60, total % 60);
    // The buffer ends with this call, while the view is stored in a seed row, so the text has to
    // be kept elsewhere.
    return keepText(buffer);
}

// Time bands: FRANJA01 .. FRANJA32 (the first four with hours), SIEMPRE, NUNCA.
std::vector<SeedRow> timeBandRows() {
    struct Hours {
        std::string_view name;
        std::string_view from;
        std::string_view to;
    };
    // Indexed by n - 1 in the loop below, so the entries must stay in band order and their number
    // must match the limit 4 there.
    static constexpr Hours kFirst[] = {
        {"FRANJA 1 - 09 A 18HS", "09:00:00", "18:00:00"},
        {"FRANJA 2 - 09 A 13HS", "09:00:00", "13:00:00"},
        {"FRANJA 3 - 14 A 18HS", "14:00:00", "18:00:00"},
        {"FRANJA 4 - 04 A 06HS", "04:00:00", "06:00:00"},
    };
    std::vector<SeedRow> rows;
    // Adds one row in the order of the ACCESS_CONTROL_FRANJ_HOR column list. The position also
    // serves as the offset of the time stamp: band 1 gets 09:49:35 and band 34 gets 09:50:08.
    auto add = [&rows](std::string_view uuid, std::string_view name, int position, SeedValue from,
                       SeedValue to) {
        rows.push_back({text(uuid), text(name), integer(position), from, to, text("A"), text("F"),
                        timestamp(stampPlus(9, 49, 35, position - 1, "2007-11-03"))});
    };
    for (int n = 1; n <= 32; ++n) {
        // The key is padded but the visible name is not: band 5 has the key FRANJA05 and the name
        // FRANJA 5.
        const std::string_view uuid = keepText("FRANJA" + twoDigits(n));
        if (n <= 4) {
            const Hours& h = kFirst[n - 1];
            add(uuid, h.name, n, text(h.from), text(h.to));
        } else {
            // Bands 5 to 32 exist without hours. Null, not midnight, marks both ends as unset.
            add(uuid, keepText("FRANJA " + std::to_string(n)), n, null(), null());
        }
    }
    // These two also have null hours, so in this table only the key tells them from an unset band.
    // profileDayRows names both keys, which must therefore stay as they are.
    add("SIEMPRE", "SIEMPRE", 33, null(), null());
    add("NUNCA", "NUNCA", 34, null(), null());
    return rows;
}

// Profiles PERFIL01 .. PERFIL32 and SIEMPRE.
std::string_view profileUuid(int p) {
    // Number 33 is the one profile whose key is not built from its number. The same key SIEMPRE
    // also exists among the time bands, but in another table, so the two do not collide.
    return p == 33 ? std::string_view("SIEMPRE") : keepText("PERFIL" + twoDigits(p));
}

std::vector<SeedRow> profileRows() {
    std::vector<SeedRow> rows;
    for (int p = 1; p <= 33; ++p) {
        const std::string_view name =
            p == 33 ? std::string_view("SIEMPRE") : keepText("PERFIL " + std::to_string(p));
        // Multiplying before the integer division spreads the 33 stamps over 24 seconds: profile 2
        // adds 24 / 32 = 0, profile 3 adds 48 / 32 = 1, and profile 33 adds 768 / 32 = 24, giving
        // 09:47:42. Dividing first would give 0 for every profile. Some neighbours share a second,
        // so the stamp is no substitute for POSICION when sorting.
        rows.push_back({text(profileUuid(p)), text(name), integer(p), text("A"), text("F"),
                        timestamp(stampPlus(9, 47, 18, (p - 1) * 24 / 32, "2007-11-03"))});
    }
    return rows;
}

// One row per profile and weekday: access at all times (SIEMPRE / NUNCA).
std::vector<SeedRow> profileDayRows() {
    std::vector<SeedRow> rows;
    for (int p = 1; p <= 33; ++p) {
        for (int d = 1; d <= 7; ++d) {
            // Only the first profile has stamps that advance by day, from 20:45:50 to 20:45:56.
            // The others share a single one.
            const std::string_view stamp = p == 1 ? stampPlus(20, 45, 50, d - 1, "2007-06-28")
                                                  : std::string_view("2007-06-20 18:52:45");
            // The row key always uses the number, even for profile 33: its Monday-to-Sunday style
            // set of seven runs from PERFIL33_FRA1 to PERFIL33_FRA7, while the PERFIL column holds
            // SIEMPRE. The day is stored as a number in POSICION and as text in DIA, whose domain
            // takes one character. SIEMPRE and NUNCA here are keys of time bands.
            rows.push_back({text(keepText("PERFIL" + twoDigits(p) + "_FRA" + std::to_string(d))),
                            text(profileUuid(p)), integer(d), text(keepText(std::to_string(d))),
                            text("SIEMPRE"), text("NUNCA"), text("A"), text("F"),
                            timestamp(stamp)});
        }
    }
    return rows;
}

// The tables refer to each other by key values alone; no foreign key is declared, so the database
// does not refuse a wrong reference. The seeded link in ACCESS_CONTROL_AUTZ_GRP_OPT joins the two
// groups called DEFAULT with PERFIL01, and those keys must be changed together. All seed rows give
// ENVIADO as F, which makes the trigger keep their 2007 stamps; the session column is not listed
// and stays null.
const std::vector<TableDef>& accessControlTables() {
    // The row functions called in this initializer run once, on the first call, and their rows are
    // held for the rest of the program. The views inside those rows must last as long, hence
    // literals or kept texts throughout.
    static const std::vector<TableDef> kTables = {
        {"ACCESS_CONTROL_AUTORIZADOS",
         {"CREATE TABLE ACCESS_CONTROL_AUTORIZADOS (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    NOMBRE DM_DESCRIPTION,\n"
          "    GRUPO DM_UUID,\n"
          "    NUMERO_TARJETA_ACTIVA DM_INTEGER,\n"
          "    FOTO DM_IMAGE,\n"
          "    SECTOR_UUID DM_UUID,\n" FRAMEWORK_MARKS ",\n"
          "    POSICION DM_INTEGER)",
          "ALTER TABLE ACCESS_CONTROL_AUTORIZADOS ADD CONSTRAINT PK_ACCESS_CONTROL_AUTORIZADOS "
          "PRIMARY KEY (UUID)",
          frameworkTrigger("ACCESS_CONTROL_AUTORIZADOS_BIU0", "ACCESS_CONTROL_AUTORIZADOS")},
         {},
         {}},
        {"ACCESS_CONTROL_AUTZ_GRP",
         {"CREATE TABLE ACCESS_CONTROL_AUTZ_GRP (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    NOMBRE DM_DESCRIPTION,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE ACCESS_CONTROL_AUTZ_GRP ADD CONSTRAINT PK_ACCESS_CONTROL_AUTZ_GRP PRIMARY "
          "KEY (UUID)",
          frameworkTrigger("ACCESS_CONTROL_AUTZ_GRP_BIU0", "ACCESS_CONTROL_AUTZ_GRP")},
         {"UUID", "NOMBRE", "ESTADO", "ENVIADO", "ULTIMO_CAMBIO_FECHA"},
         {{text("DEFAULT"), text("AUTORIZADOS (GRUPO PREDETERMINADO)"), text("A"), text("F"),
           timestamp("2007-07-18 13:24:02")}}},
        {"ACCESS_CONTROL_AUTZ_GRP_OPT",
         {"CREATE TABLE ACCESS_CONTROL_AUTZ_GRP_OPT (\n"
          "    UUID DM_UUID,\n"
          "    GRUPO_AUTORIZADOS DM_UUID NOT NULL,\n"
          "    GRUPO_CONTROLES DM_UUID NOT NULL,\n"
          "    PERFIL DM_UUID,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE ACCESS_CONTROL_AUTZ_GRP_OPT ADD CONSTRAINT PK_ACCESS_CONTROL_AUTZ_GRP_ "
          "PRIMARY KEY (GRUPO_AUTORIZADOS, GRUPO_CONTROLES)",
          frameworkTrigger("ACCESS_CONTROL_AZ_GRP_OPT_BIU0", "ACCESS_CONTROL_AUTZ_GRP_OPT")},
         {"UUID", "GRUPO_AUTORIZADOS", "GRUPO_CONTROLES", "PERFIL", "ESTADO", "ENVIADO",
          "ULTIMO_CAMBIO_FECHA"},
         {{text("DEFAULT"), text("DEFAULT"), text("DEFAULT"), text("PERFIL01"), text("A"),
           text("F"), timestamp("2007-06-28 20:43:27")}}},
        {"ACCESS_CONTROL_FRANJ_HOR",
         {"CREATE TABLE ACCESS_CONTROL_FRANJ_HOR (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    NOMBRE DM_DESCRIPTION,\n"
          "    POSICION DM_INTEGER,\n"
          "    DESDE DM_TIME,\n"
          "    HASTA DM_TIME,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE ACCESS_CONTROL_FRANJ_HOR ADD CONSTRAINT PK_ACCESS_CONTROL_FRANJ_HOR "
          "PRIMARY KEY (UUID)",
          frameworkTrigger("ACCESS_CONTROL_FRANJ_HOR_BIU0", "ACCESS_CONTROL_FRANJ_HOR")},
         {"UUID", "NOMBRE", "POSICION", "DESDE", "HASTA", "ESTADO", "ENVIADO",
          "ULTIMO_CAMBIO_FECHA"},
         timeBandRows()},
        {"ACCESS_CONTROL_OPTIMA_ACCESS",
         {"CREATE TABLE ACCESS_CONTROL_OPTIMA_ACCESS (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    GRUPO DM_UUID NOT NULL,\n"
          "    TIPO_DISPOSITIVO DM_CHAR,\n"
          "    NOMBRE DM_DESCRIPTION,\n"
          "    NUMERO_SERIE DM_INTEGER,\n"
          "    CODIGO DM_DESCRIPTION,\n"
          "    CLAVE DM_DESCRIPTION,\n"
          "    IDENTIFICADOR DM_INTEGER,\n"
          "    PUERTO DM_CHAR,\n"
          "    VERSION_HARD DM_INTEGER,\n"
          "    VERSION_SOFT DM_INTEGER,\n"
          "    PERIFERICOS DM_INTEGER,\n"
          "    FUNCION_DE_PUERTA DM_INTEGER,\n"
          "    TIEMPO_DE_APERTURA DM_INTEGER,\n"
          "    TIEMPO_DE_ACCESO DM_INTEGER,\n"
          "    TIEMPO_DE_BUZZER DM_INTEGER,\n" FRAMEWORK_MARKS ",\n"
          "    NOMBRE_LECTOR_1 DM_DESCRIPTION,\n"
          "    NOMBRE_LECTOR_2 DM_DESCRIPTION)",
          "ALTER TABLE ACCESS_CONTROL_OPTIMA_ACCESS ADD CONSTRAINT PK_ACCESS_CONTROL_OPTIMA_AC "
          "PRIMARY KEY (UUID)",
          frameworkTrigger("ACCESS_CONTROL_OPTIMA_ACCS_BIU0", "ACCESS_CONTROL_OPTIMA_ACCESS")},
         {},
         {}},
        {"ACCESS_CONTROL_OPTIMA_FRA",
         {"CREATE TABLE ACCESS_CONTROL_OPTIMA_FRA (\n"
          "    UUID DM_UUID,\n"
          "    CONTROL_UUID DM_UUID NOT NULL,\n"
          "    FRANJA_UUID DM_UUID NOT NULL,\n"
          "    ACTUALIZACION DM_CHAR,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE ACCESS_CONTROL_OPTIMA_FRA ADD CONSTRAINT PK_ACCESS_CONTROL_OPTIMA_FRA "
          "PRIMARY KEY (CONTROL_UUID, FRANJA_UUID)",
          frameworkTrigger("ACCESS_CONTROL_OPTIMA_FRA_BIU0", "ACCESS_CONTROL_OPTIMA_FRA")},
         {},
         {}},
        {"ACCESS_CONTROL_OPTIMA_GROUP",
         {"CREATE TABLE ACCESS_CONTROL_OPTIMA_GROUP (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    NOMBRE DM_DESCRIPTION,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE ACCESS_CONTROL_OPTIMA_GROUP ADD CONSTRAINT PK_ACCESS_CONTROL_OPTIMA_GROUP "
          "PRIMARY KEY (UUID)",
          frameworkTrigger("ACCESS_CONTROL_OPTIMA_GRP_BIU0", "ACCESS_CONTROL_OPTIMA_GROUP")},
         {"UUID", "NOMBRE", "ESTADO", "ENVIADO", "ULTIMO_CAMBIO_FECHA"},
         {{text("DEFAULT"), text("EQUIPOS (GRUPO PREDETERMINADO)"), text("A"), text("F"),
           timestamp("2007-07-18 13:24:22")}}},
        {"ACCESS_CONTROL_OPTIMA_PRF",
         {"CREATE TABLE ACCESS_CONTROL_OPTIMA_PRF (\n"
          "    UUID DM_UUID,\n"
          "    CONTROL_UUID DM_UUID NOT NULL,\n"
          "    PERFIL_UUID DM_UUID NOT NULL,\n"
          "    ACTUALIZACION DM_CHAR,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE ACCESS_CONTROL_OPTIMA_PRF ADD CONSTRAINT PK_ACCESS_CONTROL_OPTIMA_PRF "
          "PRIMARY KEY (CONTROL_UUID, PERFIL_UUID)",
          frameworkTrigger("ACCESS_CONTROL_OPTIMA_PRF_BIU0", "ACCESS_CONTROL_OPTIMA_PRF")},
         {},
         {}},
        {"ACCESS_CONTROL_OPTIMA_RECORD",
         {"CREATE TABLE ACCESS_CONTROL_OPTIMA_RECORD (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    ACCESS_UUID DM_UUID,\n"
          "    RECEPCION_EN_PC DM_DATETIME,\n"
          "    FECHA_HORA DM_DATETIME,\n"
          "    TARJETA DM_INTEGER,\n"
          "    LECTOR DM_CHAR,\n"
          "    AUTORIZADO_UUID DM_UUID,\n"
          "    SECTOR_UUID DM_UUID,\n"
          "    GRUPO_UUID DM_UUID,\n"
          "    RESULTADO DM_CHAR,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE ACCESS_CONTROL_OPTIMA_RECORD ADD CONSTRAINT "
          "PK_ACCESS_CONTROL_OPTIMA_RECORD PRIMARY KEY (UUID)",
          frameworkTrigger("ACCESS_CONTROL_OPTIMA_REC_BIU0", "ACCESS_CONTROL_OPTIMA_RECORD")},
         {},
         {}},
        {"ACCESS_CONTROL_OPTIMA_USR",
         {"CREATE TABLE ACCESS_CONTROL_OPTIMA_USR (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    CONTROL_UUID DM_UUID NOT NULL,\n"
          "    AUTORIZADO_UUID DM_UUID,\n"
          "    ACTUALIZACION DM_CHAR,\n"
          "    POSICION DM_INTEGER,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE ACCESS_CONTROL_OPTIMA_USR ADD CONSTRAINT PK_ACCESS_CONTROL_OPTIMA_US "
          "PRIMARY KEY (UUID)",
          frameworkTrigger("ACCESS_CONTROL_OPTIMA_USR_BIU0", "ACCESS_CONTROL_OPTIMA_USR")},
         {},
         {}},
        {"ACCESS_CONTROL_PERFILES",
         {"CREATE TABLE ACCESS_CONTROL_PERFILES (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    NOMBRE DM_DESCRIPTION,\n"
          "    POSICION DM_INTEGER,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE ACCESS_CONTROL_PERFILES ADD CONSTRAINT PK_ACCESS_CONTROL_PERFILES PRIMARY "
          "KEY (UUID)",
          frameworkTrigger("ACCESS_CONTROL_PERFILES_BIU0", "ACCESS_CONTROL_PERFILES")},
         {"UUID", "NOMBRE", "POSICION", "ESTADO", "ENVIADO", "ULTIMO_CAMBIO_FECHA"},
         profileRows()},
        {"ACCESS_CONTROL_PERF_FRANJAS",
         {"CREATE TABLE ACCESS_CONTROL_PERF_FRANJAS (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    PERFIL DM_UUID,\n"
          "    POSICION DM_INTEGER,\n"
          "    DIA DM_CHAR,\n"
          "    FRANJA1 DM_UUID,\n"
          "    FRANJA2 DM_UUID,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE ACCESS_CONTROL_PERF_FRANJAS ADD CONSTRAINT PK_ACCESS_CONTROL_PERF_FRANJAS "
          "PRIMARY KEY (UUID)",
          frameworkTrigger("ACCESS_CONTROL_PERF_FRANJ_BIU0", "ACCESS_CONTROL_PERF_FRANJAS")},
         {"UUID", "PERFIL", "POSICION", "DIA", "FRANJA1", "FRANJA2", "ESTADO", "ENVIADO",
          "ULTIMO_CAMBIO_FECHA"},
         profileDayRows()},
        {"ACCESS_CONTROL_SECTORES",
         {"CREATE TABLE ACCESS_CONTROL_SECTORES (\n"
          "    UUID DM_UUID NOT NULL,\n"
          "    NOMBRE DM_DESCRIPTION,\n" FRAMEWORK_MARKS ")",
          "ALTER TABLE ACCESS_CONTROL_SECTORES ADD CONSTRAINT PK_ACCESS_CONTROL_SECTORES PRIMARY "
          "KEY (UUID)",
          frameworkTrigger("ACCESS_CONTROL_SECTORES_BIU0", "ACCESS_CONTROL_SECTORES")},
         {"UUID", "NOMBRE", "ESTADO", "ENVIADO", "ULTIMO_CAMBIO_FECHA"},
         [] {
             // The sectors of the base schema, with their time stamps.
             static constexpr std::string_view kSectors[][2] = {
                 {"ADMINISTRACION", "2007-07-18 13:25:48"},   {"GERENCIA", "2007-07-18 13:26:01"},
                 {"SEGURIDAD", "2007-07-18 13:26:15"},        {"LIMPIEZA", "2007-07-18 13:26:22"},
                 {"DEPOSITO", "2007-07-18 13:26:33"},         {"FABRICA", "2007-07-18 13:26:48"},
                 {"COMERCIALIZACION", "2007-07-18 13:27:59"},
             };
             std::vector<SeedRow> rows;
             for (const auto& sector : kSectors) {
                 // The name serves both as key and as NOMBRE. It must therefore fit the 22
                 // characters of DM_UUID, not just the 50 of a description; COMERCIALIZACION has
                 // 16.
                 rows.push_back({text(sector[0]), text(sector[0]), text("A"), text("F"),
                                 timestamp(sector[1])});
             }
             return rows;
         }()},
    };
    return kTables;
}

#undef FRAMEWORK_MARKS

void runStep254(TDBVersionController& c) {
    // The framework's domains come with step 253; a database that failed
    // there never reaches this step.
    c.ExecStepStatement(kSetUserSession);
    // Commits the procedure on its own, so a failure among the tables does not take it away. A
    // rerun simply defines it again.
    c.CommitAndRestart();
    // No callback is passed, unlike in step 253: none of these tables needs work beyond its
    // statements and seed rows.
    ensureTables(c, accessControlTables());
}

}  // namespace

// Must come after step 253 in the list, because both the table columns and the trigger text build
// on what that step defines.
SchemaStep step254() {
    return {254, runStep254};
}

}  // namespace server::schema
