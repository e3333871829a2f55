// The data of the security seed: access definitions, item kinds, kind
// details, the security items of this system, and the saved filters.
//
// Item IDs are the items' places in the product's item list, which also
// holds items of other editions; the permission tree loads items in ID
// order, so a parent always has a lower ID than its children. Two items
// hang under an item of another edition (SICFG_RECEIPTS): they are stored
// with that parent and left out of the tree, which does not load it.

#include <cstdio>

#include "server/schema/security_seed.h"

namespace server::schema {

// The numeric IDs are independent of the order of the rows, and rows are matched by UUID. The last
// column becomes the administrators' ACCESS_LEVEL when a kind detail uses the definition: "G" for
// the ACCESS type, "0" for percentages, amounts and dates.
const std::vector<SeedBasicKind>& seedBasicKinds() {
    // Built on the first call, which C++ makes safe between threads, and kept until the program
    // ends, so the returned reference stays valid. The views in it point to string literals, which
    // live as long.
    static const std::vector<SeedBasicKind> kKinds = {
        {"SK_NEWITEM", 1, "ALTA", "ACCESS", "G"},
        {"SK_EDITITEM", 3, "MODIFICACION", "ACCESS", "G"},
        {"SK_DELITEM", 2, "BAJA", "ACCESS", "G"},
        {"SK_AUDIT", 0, "AUDITORIA", "ACCESS", "G"},
        {"SK_BROWSE", 4, "CONSULTA", "ACCESS", "G"},
        {"SK_ANNUL", 6, "ANULACION", "ACCESS", "G"},
        {"SK_FIND", 5, "BUSQUEDA", "ACCESS", "G"},
        {"SK_PERC_MAX", 12, "PORCENTAJE MAXIMO", "PERCENT", "0"},
        {"SK_PERC_MIN", 11, "PORCENTAJE MINIMO", "PERCENT", "0"},
        {"SK_AMOUNT_MAX", 10, "IMPORTE MAXIMO", "AMOUNT", "0"},
        {"SK_AMOUNT_MIN", 9, "IMPORTE MINIMO", "AMOUNT", "0"},
        {"SK_DATE_MAX", 8, "FECHA MAXIMA", "DATE", "0"},
        {"SK_DATE_MIN", 7, "FECHA_MINIMA", "DATE", "0"},
        {"SK_PRINT", 13, "IMPRESION", "ACCESS", "G"},
        {"SK_EXPORT", 14, "EXPORTACION", "ACCESS", "G"},
    };
    return kKinds;
}

// The details and the items name these UUIDs as plain text and nothing checks the spelling at
// compile time. An item whose kind matches no detail would find nothing to join and bring the
// administrators no access values.
const std::vector<SeedKind>& seedKinds() {
    static const std::vector<SeedKind> kKinds = {
        {"SK_FIELD", "CAMPO COMUN"}, {"SK_MODULE", "MODULO"},
        {"SK_REPORT", "REPORTE"},    {"SK_ACTION", "ACCION"},
        {"SK_PROCESS", "PROCESO"},   {"SK_UPDATABLE", "ACTUALIZAR TABLA"},
    };
    return kKinds;
}

// Each row ties one basic kind to one item kind and stands for one access value per group and
// item: SK_MODULE has eight, SK_FIELD and SK_REPORT three each, SK_UPDATABLE two, SK_ACTION and
// SK_PROCESS one each. A detail added later reaches the administrators only on items inserted from
// then on, or where the group has no values at all.
const std::vector<SeedKindDetail>& seedKindDetails() {
    static const std::vector<SeedKindDetail> kDetails = {
        {"U_MODULE_BROWSE", "SK_MODULE", "SK_BROWSE"},
        {"U_MODULE_NEWITEM", "SK_MODULE", "SK_NEWITEM"},
        {"U_MODULE_DELITEM", "SK_MODULE", "SK_DELITEM"},
        {"U_MODULE_EDITITEM", "SK_MODULE", "SK_EDITITEM"},
        {"U_MODULE_FIND", "SK_MODULE", "SK_FIND"},
        {"U_MODULE_AUDIT", "SK_MODULE", "SK_AUDIT"},
        {"U_FIELD_BROWSE", "SK_FIELD", "SK_BROWSE"},
        {"U_FIELD_EDITITEM", "SK_FIELD", "SK_EDITITEM"},
        {"U_FIELD_NEWITEM", "SK_FIELD", "SK_NEWITEM"},
        {"U_MODULE_PRINT", "SK_MODULE", "SK_PRINT"},
        {"U_MODULE_EXPORT", "SK_MODULE", "SK_EXPORT"},
        {"U_REPORT_BROWSE", "SK_REPORT", "SK_BROWSE"},
        {"U_REPORT_EXPORT", "SK_REPORT", "SK_EXPORT"},
        {"U_REPORT_PRINT", "SK_REPORT", "SK_PRINT"},
        {"U_ACTION_BROWSE", "SK_ACTION", "SK_BROWSE"},
        {"U_PROCESS_BROWSE", "SK_PROCESS", "SK_BROWSE"},
        {"U_UPDATABLE_BROWSE", "SK_UPDATABLE", "SK_BROWSE"},
        {"U_UPDATABLE_EDITITEM", "SK_UPDATABLE", "SK_EDITITEM"},
    };
    return kDetails;
}

// The UUID is an item's identity; descriptions repeat, as "DIRECCIONES" does under both users and
// branches. ID, text, parent and kind can be changed here and are corrected in existing databases,
// but a changed UUID adds a second item, and removing a row deletes nothing that is stored. Rows
// are inserted in this order, so a new child goes below its parent: SI_SYSTEM (43), SI_SECURITY
// (45), SI_USERS (46).
const std::vector<SeedSecurityItem>& seedSecurityItems() {
    static const std::vector<SeedSecurityItem> kItems = {
        {0, "SIR_REPORTS", "REPORTES", "", "F", "SK_REPORT"},
        {2, "SIR_EMPLOYEE_OBS", "OBSERVACIONES DEL EMPLEADO", "SIR_REPORTS", "P", "SK_REPORT"},
        {3, "SIR_DAY_ACCESSES", "ACCESSOS DE EMPLEADOS POR DIA", "SIR_REPORTS", "P", "SK_REPORT"},
        {4, "SIR_ATTENDANCE", "REPORTE DE ASISTENCIA", "SIR_REPORTS", "P", "SK_REPORT"},
        {43, "SI_SYSTEM", "SISTEMA", "", "F", "SK_MODULE"},
        {44, "SI_PERSONAS", "PERSONAS", "SI_SYSTEM", "F", "SK_MODULE"},
        {45, "SI_SECURITY", "ADMINISTRACION DE SEGURIDAD", "SI_SYSTEM", "F", "SK_MODULE"},
        {46, "SI_USERS", "USUARIOS", "SI_SECURITY", "F", "SK_MODULE"},
        {47, "SIF_USERPASSWORD", "CONTRASEÑA DEL USUARIO", "SI_USERS", "F", "SK_FIELD"},
        {48, "SI_USER_CHANGEPASS", "CAMBIO DE CONTRASEÑA", "SI_USERS", "F", "SK_PROCESS"},
        {49, "SI_USER_ADD", "DIRECCIONES", "SI_USERS", "F", "SK_MODULE"},
        {50, "SI_USER_PHO", "TELEFONOS", "SI_USERS", "F", "SK_MODULE"},
        {51, "SI_USERGROUPS", "GRUPOS", "SI_SECURITY", "F", "SK_MODULE"},
        {52, "SI_SECURITY_ACCESSES", "PERMISOS", "SI_SECURITY", "F", "SK_MODULE"},
        {53, "SI_COMPANYS", "COMPANIAS", "SI_SYSTEM", "F", "SK_MODULE"},
        {54, "SI_BRANCHES", "SUCURSALES", "SI_COMPANYS", "F", "SK_MODULE"},
        {55, "SI_BRA_ADD", "DIRECCIONES", "SI_BRANCHES", "F", "SK_MODULE"},
        {56, "SI_BRA_PHO", "TELEFONOS", "SI_BRANCHES", "F", "SK_MODULE"},
        {57, "SI_BRANCHES_MSGS", "MENSAJES ENTRE SUCURSALES", "SI_BRANCHES", "F", "SK_MODULE"},
        {58, "SI_BRANCHES_GRP", "GRUPOS DE SUCURSALES", "SI_COMPANYS", "F", "SK_MODULE"},
        {59, "SI_NODES", "NODOS", "SI_COMPANYS", "F", "SK_MODULE"},
        {60, "SIS_REMOTE_CONNECT", "REALIZAR CONEXION REMOTA", "SI_COMPANYS", "F", "SK_MODULE"},
        {61, "SI_NODES_CONN", "CONEXION ENTRE NODOS", "SI_COMPANYS", "F", "SK_MODULE"},
        {62, "SI_MSGS_PROCS", "MENSAJES PROCESADOS", "SI_COMPANYS", "F", "SK_MODULE"},
        {63, "SI_MSGS_PENDS", "MENSAJES PENDIENTES", "SI_COMPANYS", "F", "SK_MODULE"},
        {64, "SIS_BACKUP", "BACKUP DEL SISTEMA", "SI_SYSTEM", "F", "SK_PROCESS"},
        {65, "SIS_CLOCK_CONFIG", "CONFIGURACION DEL RELOJ", "SI_SYSTEM", "P", "SK_PROCESS"},
        {67, "SICFG_PRINTERS", "IMPRESORAS", "SICFG_RECEIPTS", "F", "SK_PROCESS"},
        {78, "SICFG_LOADF", "PLANILLAS DE CARGA", "SICFG_RECEIPTS", "F", "SK_PROCESS"},
        {87, "SI_MASTER", "MAESTROS", "", "P", "SK_MODULE"},
        {88, "SI_EMPLOYEES", "EMPLEADOS", "SI_MASTER", "P", "SK_MODULE"},
        {89, "SI_EMPLOYEE_CARDS", "TARJETAS DE EMPLEADOS", "SI_MASTER", "P", "SK_MODULE"},
        {90, "SI_EMPLOYEE_GROUPS", "GRUPOS DE EMPLEADOS", "SI_MASTER", "P", "SK_MODULE"},
        {91, "SI_SECTORS", "SECTORES", "SI_MASTER", "P", "SK_MODULE"},
        {92, "SI_FEEDING", "REFRIGERIOS", "SI_MASTER", "P", "SK_MODULE"},
        {93, "SI_HOUR_KINDS", "TIPOS DE HORARIOS", "SI_MASTER", "P", "SK_MODULE"},
        {94, "SI_EMPLOYEE_ACCESSES", "FICHADAS", "SI_MASTER", "P", "SK_MODULE"},
        {95, "SI_ANOMALIES", "ANOMALIAS", "SI_MASTER", "P", "SK_MODULE"},
        {96, "SI_EMP_OBS_KINDS", "TIPOS DE OBSERVACIONES", "SI_MASTER", "P", "SK_MODULE"},
        {97, "SI_EMP_OBSERVATIONS", "OBSERVACIONES", "SI_MASTER", "P", "SK_MODULE"},
        {98, "SI_IMP_EXP_ACCESSES", "IMPORTACION/EXPORTACION DE FICHADAS", "SI_MASTER", "P",
         "SK_MODULE"},
        {99, "SI_IMP_EXP_KINDS", "TIPOS DE MASCARA PARA IMPORTAR/EXPORTAR", "SI_IMP_EXP_ACCESSES",
         "P", "SK_MODULE"},
        {100, "SI_IMP_EXP_EXECUTE", "IMPORTAR/EXPORTAR FICHADAS", "SI_IMP_EXP_ACCESSES", "P",
         "SK_PROCESS"},
        {191, "SI_TABLES", "TABLAS", "", "F", "SK_MODULE"},
        {199, "SI_ADDRESSES_TYPES", "TIPOS DE DOMICILIOS", "SI_TABLES", "F", "SK_MODULE"},
        {200, "SI_ADDRESSES", "DOMICILIOS", "SI_TABLES", "F", "SK_MODULE"},
        {201, "SI_IVA_TYPES", "TIPOS DE IVA", "SI_TABLES", "F", "SK_MODULE"},
        {202, "SI_IVA_CONDITIONS", "CONDICIONES DE IVA", "SI_TABLES", "F", "SK_MODULE"},
        {205, "SI_PHONE_TYPES", "TIPOS DE TELEFONOS", "SI_TABLES", "F", "SK_MODULE"},
        {206, "SI_PHONES", "TELEFONOS", "SI_TABLES", "F", "SK_MODULE"},
        {207, "SI_GEOGRAPHY", "GEOGRAFIA", "SI_TABLES", "F", "SK_MODULE"},
        {208, "SI_COUNTRIES", "PAISES", "SI_GEOGRAPHY", "F", "SK_MODULE"},
        {209, "SI_STATES", "PROVINCIAS", "SI_GEOGRAPHY", "F", "SK_MODULE"},
        {210, "SI_DISTRICTS", "PARTIDOS", "SI_GEOGRAPHY", "F", "SK_MODULE"},
        {211, "SI_ROADS", "CALLES", "SI_GEOGRAPHY", "F", "SK_MODULE"},
        {212, "SI_CITIES", "CIUDADES", "SI_GEOGRAPHY", "F", "SK_MODULE"},
        {218, "SI_PAY_CONCEPTS", "CONCEPTOS DE GASTO", "SI_TABLES", "F", "SK_MODULE"},
    };
    return kItems;
}

namespace {

// Writes "D" followed by two digits of day, two of month and four of year: 5 March 2024 gives
// "D05032024", the same layout as the placeholders below. That is nine characters and the
// terminator, which fit the buffer of 16; snprintf would cut a longer text instead of running past
// the end.
std::string dateOperand(protocol::DateTime day) {
    const protocol::CivilDateTime d = day.civil();
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "D%02d%02d%04d", d.day, d.month, d.year);
    return buffer;
}

// Giving a placeholder does more than name the old operand: it also marks the row as dependent on
// the day, and RefreshSeedValues recomputes only such rows. A condition with a fixed operand must
// leave it out.
SeedFilterRow condition(std::string op, std::string field, std::optional<std::string> operand,
                        std::optional<std::string> kind,
                        std::optional<std::string> placeholder = std::nullopt) {
    // The values are matched to the fields of SeedFilterRow by position. Most of them are optional
    // strings, so reordering the struct would still compile and put them in the wrong columns.
    return {"C",
            std::move(op),
            std::move(field),
            std::move(operand),
            std::move(kind),
            std::move(placeholder)};
}

SeedFilterRow connector(std::string code) {
    // The operand is the four-letter text "NULL", which is bound as text like any other operand;
    // the column and operand kind are absent and are inserted as a real NULL.
    return {"E", std::move(code), std::nullopt, std::string("NULL"), std::nullopt, std::nullopt};
}

// Templates of the filters of this system.
SeedFilter lastDays(std::string uuid, std::string parent, std::string field, int days) {
    // The operand is a number of days, not a date: 30 gives "I30". It means the same on whichever
    // day the filter is used, so it has no placeholder and is never refreshed.
    return {std::move(uuid),
            std::move(parent),
            "Ultimos N días",
            {condition("19", std::move(field), "I" + std::to_string(days), "I")}};
}

// The column is taken by reference and copied into both conditions; moving it into the first would
// leave the second without a dependable name.
SeedFilter betweenDates(std::string uuid, std::string parent, const std::string& field,
                        protocol::DateTime today) {
    // Thirty days exactly, not a calendar month: from 31 March it goes back to 1 March. The
    // product is 2,592,000,000 milliseconds, more than a signed 32-bit integer holds, so the
    // arithmetic needs the day constant to be 64 bits wide.
    const protocol::DateTime monthAgo = protocol::DateTime::fromMilliseconds(
        today.milliseconds() - 30 * protocol::DateTime::kMsPerDay);
    // The rows take positions 0, 1 and 2, with the connector between the two dates. Each date has
    // its own placeholder, so a user's change to one of them does not stop the other from being
    // brought up to date.
    return {std::move(uuid),
            std::move(parent),
            "Entre fechas",
            {condition("4", field, dateOperand(monthAgo), "D", "D16032007"), connector("1"),
             condition("6", field, dateOperand(today), "D", "D15042007")}};
}

SeedFilter ofYear(std::string uuid, std::string parent, std::string caption, std::string field,
                  protocol::DateTime today) {
    // For a day in 2024 the operand is "I2024". A stored "I2007" is taken for the placeholder and
    // replaced, even if a user typed it, while "I2010" is kept.
    return {std::move(uuid),
            std::move(parent),
            std::move(caption),
            {condition("22", std::move(field), "I" + std::to_string(today.civil().year), "I",
                       "I2007")}};
}

SeedFilter sqlCondition(std::string uuid, std::string parent, std::string caption,
                        std::string sql) {
    // The SQL text travels in the column field, with neither operand nor kind. It is bound as data
    // when the row is stored, and later seed runs write it again, so an edit to the stored
    // condition does not last.
    return {std::move(uuid),
            std::move(parent),
            std::move(caption),
            {condition("24", std::move(sql), std::nullopt, std::nullopt)}};
}

}  // namespace

// Built anew on each call and returned by value, because the operands depend on the day, unlike
// the static tables above. The order of filters and rows does not vary with the day, which lets
// RefreshSeedValues address the stored rows by position.
std::vector<SeedFilter> seedFilters(protocol::DateTime today) {
    // Drops the time of day, so that two runs on the same day produce the same operands.
    today = today.date();
    // A new filter needs a UUID not used here before, since an existing one would be taken for the
    // stored filter and have its conditions written over. The first argument after the UUID is
    // stored as PARENT_NAME in the filter and repeated in each of its rows.
    return {
        lastDays("FQUILTERA_1", "/EMPLOYEE_ACCESSES", "ACCESS_DATETIME", 30),
        betweenDates("FQUILTERA_2", "/EMPLOYEE_ACCESSES", "ACCESS_DATETIME", today),
        betweenDates("FQUILTERA_3", "/EMPLOYEE_CARDS", "VALIDITY_BEGIN", today),
        lastDays("FQUILTERA_4", "/EMPLOYEE_OBSERVATIONS", "OBSERVATION_DATE", 30),
        betweenDates("FQUILTERA_5", "/EMPLOYEE_OBSERVATIONS", "OBSERVATION_DATE", today),
        ofYear("FQUILTERA_6", "/EMPLOYEE_ACCESSES", "Fichadas de un año", "ACCESS_DATETIME", today),
        ofYear("FQUILTERA_7", "/HOLIDAYS_YEAR", "Feriados de un año", "DAY_DATE", today),
        sqlCondition("FQUILTERA_8", "/EMPLOYEES", "Empleados Activos", " EMPLOYEE_DISABLED = 'F' "),
        sqlCondition("FQUILTERA_9", "/EMPLOYEES", "Empleados dados de baja",
                     " EMPLOYEE_DISABLED = 'T' "),
    };
}

}  // namespace server::schema
