/*
 * Turns the stored properties of an article kind into one or two CREATE TABLE statements. Execute
 * reads the article and item properties, checks each type and the column it makes, makes sure the
 * tables are new, and then builds and runs the DDL. The checks and the DDL both take their column
 * names from columnName, so what is checked is what is written.
 */
#include "server/retail/kind_tables.h"

#include <set>
#include <vector>

#include "protocol/ascii.h"
#include "server/core/db/interfase_dataset.h"
#include "server/retail/kind_identifiers.h"

namespace server::retail {

using namespace server::core;

namespace {

struct Property {
    std::string name;
    std::string dataType;
};

// The column a property makes: "TIPO::TALLE" and "TIPO::COLOR" name a
// catalogue row; every other type is the property's own column.
std::string columnName(const Property& p) {
    if (p.dataType == "TIPO::TALLE") return "SIZE_UUID";
    if (p.dataType == "TIPO::COLOR") return "COLOR_UUID";
    return p.name;
}

// Relies on the type check having run: of the "TIPO::" types just the two that columnName maps get
// through it. A UUID property is made NOT NULL because the primary key is put on that column.
std::string columnDefinition(const Property& p) {
    if (p.dataType.starts_with("TIPO::")) return columnName(p) + " UUID";
    return p.name + " " + p.dataType + (p.name == "UUID" ? " NOT NULL" : "");
}

}  // namespace

std::string invalidNameText(std::string_view name) {
    return "Nombre de tabla o campo no valido: \"" + std::string(name) + "\"";
}

std::string invalidTypeText(std::string_view type) {
    return "Tipo de dato no valido: \"" + std::string(type) + "\"";
}

// Looks the name up in the database's own catalogue. Unquoted names are stored there in upper
// case, which the identifier check has already ensured for the name passed in.
bool TServerObjectART_KINDS_CREATE_TABLES::TableExists(const std::string& name) {
    server::db::TInterfaseDataset& q = RawQuery(1);
    q.SetSQL(
        "SELECT COUNT(DISTINCT(RDB$RELATION_NAME)) FROM RDB$RELATION_FIELDS WHERE "
        "RDB$RELATION_NAME = :NAME");
    q.SetParamByNameAsString("NAME", name);
    q.Open();
    const bool exists = q.FieldAsInteger(0) > 0;
    q.Close();
    return exists;
}

void TServerObjectART_KINDS_CREATE_TABLES::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    request.SetDefaultDescription("Generacion de tablas");
    BindStatement(0);
    const std::string base = request.GetAsString("BASE_TABLE");
    const bool vectorial = request.GetAsString("STRUCTURE") == "V";
    if (!isBaseTableName(base)) RaiseError(reply::kNotWritten, invalidNameText(base));

    std::vector<Property> properties[2];  // article, item
    server::db::TInterfaseDataset& q = Statement(0);
    for (int index = 0; index < 2; ++index) {
        q.SetSQL(
            "SELECT NAME, DATA_TYPE FROM ART_KIND_DETAIL WHERE PROPERTY_KIND = :PROPERTY_KIND "
            "AND KIND_UUID = :KIND_UUID ORDER BY UUID");
        q.SetParamByNameAsString("PROPERTY_KIND", index == 0 ? "A" : "I");
        q.SetParamByNameAsString("KIND_UUID", request.GetAsString("UUID"));
        q.Open();
        for (int guard = 0; !q.Eof() && guard < 1000; ++guard, q.Next())
            properties[index].push_back({protocol::trimWhitespace(q.FieldAsString(0)),
                                         protocol::trimWhitespace(q.FieldAsString(1))});
        q.Close();
    }

    // Every check before the first statement.
    for (int index = 0; index < 2; ++index) {
        // Item properties are checked even when the kind is not vectorial. The set starts afresh
        // for each table, so an article and an item property may share a column name.
        std::set<std::string> columns;
        // The group table's DDL writes these four columns itself, so an item property may not
        // bring them. The base table adds its own just where no property declares them.
        if (index == 1) columns = {"UUID", "STATUS", "CHANGE_SESSION", "CHANGE_TIMESTAMP"};
        for (const Property& p : properties[index]) {
            if (!isKnownDataType(p.dataType))
                RaiseError(reply::kNotWritten, invalidTypeText(p.dataType));
            // Two "TIPO::TALLE" properties with different names both give SIZE_UUID, so the second
            // is refused as repeated.
            const std::string column = columnName(p);
            if (!isPlainIdentifier(column)) RaiseError(reply::kNotWritten, invalidNameText(column));
            if (!columns.insert(column).second)
                RaiseError(reply::kNotWritten, "Campo repetido: \"" + column + "\"");
        }
    }
    if (TableExists(base))
        RaiseError(reply::kNotWritten, "Ya existe una tabla con ese nombre: " + base);
    if (vectorial && TableExists(base + "_GRP"))
        RaiseError(reply::kNotWritten, "Ya existe una tabla con ese nombre: " + base + "_GRP");

    std::string sql = "CREATE TABLE " + base + " (";
    std::set<std::string> named;
    for (const Property& p : properties[0]) {
        sql += columnDefinition(p) + ", ";
        named.insert(columnName(p));
    }
    // For base SHOES, not vectorial, with one property BRAND of type VARCHAR40, the result is
    // CREATE TABLE SHOES (BRAND VARCHAR40, UUID UUID NOT NULL, STATUS STATUS, CHANGE_SESSION UUID,
    // CHANGE_TIMESTAMP DATETIME).
    if (vectorial && !named.count("GROUP_UUID")) sql += "GROUP_UUID UUID, ";
    if (!named.count("UUID")) sql += "UUID UUID NOT NULL, ";
    // The article commands soft-delete a kind's rows.
    if (!named.count("STATUS")) sql += "STATUS STATUS, ";
    if (!named.count("CHANGE_SESSION")) sql += "CHANGE_SESSION UUID, ";
    if (!named.count("CHANGE_TIMESTAMP")) sql += "CHANGE_TIMESTAMP DATETIME, ";
    // Drops the last ", ". There is always one, since the UUID column comes either from a property
    // or from the line above.
    sql.resize(sql.size() - 2);
    sql += ")";
    ExecSQL(0, sql);
    ExecSQL(0, "ALTER TABLE " + base + " ADD CONSTRAINT PK_" + base + " PRIMARY KEY (UUID)");

    if (vectorial) {
        std::string group = "CREATE TABLE " + base + "_GRP (UUID UUID NOT NULL, ";
        for (const Property& p : properties[1]) group += columnDefinition(p) + ", ";
        group += "STATUS STATUS, CHANGE_SESSION UUID, CHANGE_TIMESTAMP DATETIME)";
        ExecSQL(0, group);
        ExecSQL(0, "ALTER TABLE " + base + "_GRP ADD CONSTRAINT PK_" + base +
                       "_GRP PRIMARY KEY (UUID)");
    }
    Reply().SetAsString("RESULT_MSG", "Las tablas se han creado correctamente!");
    SetUpdateKind(update::kForwardM);
}

}  // namespace server::retail
