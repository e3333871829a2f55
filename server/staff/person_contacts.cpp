/*
 * Describes the address and phone tables as data for the generic table commands and adds the hooks
 * that run around a row's write. Before an address is written, its one-line text is put into the
 * request; after an address or phone is written, its type is stored by separate statements. The
 * type columns are therefore left out of the column lists, and the hooks work on the request and
 * statement that the step hands them.
 */
#include "server/staff/person_contacts.h"

#include "server/core/db/interfase_dataset.h"
#include "server/core/objects/statement_binding.h"

namespace server::staff {
namespace {

using server::core::DefaultsForm;
using server::core::TableDescription;
using server::core::TableWriteStep;
namespace update = server::core::update;

// Runs as the beforeWrite hook because REAL_ADDRESS is one of the written columns: the text has to
// be in the request before the row's values are taken from it.
void composeAddress(const TableWriteStep& step) {
    protocol::TClientServerMessage& request = step.request;
    // A text that came with the request wins, whatever the separate parts say.
    if (!request.GetAsString("REAL_ADDRESS").empty()) return;
    // No lookup is made for the names. The row itself stores the road and city as UUIDs, so a name
    // the request lacks goes into the text as an empty part.
    request.SetAsString(
        "REAL_ADDRESS",
        composeRealAddress(
            request.GetAsString("ADDRESS_ROAD_NAME"), request.GetAsInteger("ADDRESS_NUMBER"),
            request.GetAsString("ADDRESS_DETAIL"), request.GetAsString("ADDRESS_CITY_NAME"),
            request.GetAsString("ADDRESS_DISTRICT_NAME"), request.GetAsString("ADDRESS_STATE_NAME"),
            request.GetAsString("ADDRESS_COUNTRY_NAME")));
}

// Demotes the person's other holder of a unique type, then writes the
// saved row's type (table and column come from the program).
void applyType(const TableWriteStep& step, const std::string& table, const std::string& column,
               const std::vector<std::string>& uniqueTypes) {
    protocol::TClientServerMessage& request = step.request;
    server::db::TInterfaseDataset& q = step.statement;
    const std::string type = request.GetAsString(column);
    // The lists passed in hold distinct values, so at most one entry matches. A type outside the
    // list, such as "A", skips the demotion and leaves the person's other rows alone.
    for (const std::string& unique : uniqueTypes) {
        if (type != unique) continue;
        // Demotes the person's rows of this type, the saved one included if it already has it; the
        // statement after the loop then sets the saved row again. With row 1 as "L" and row 2
        // being saved as "L", row 1 turns "A" and row 2 ends as "L". In the opposite order both
        // would end as "A".
        q.SetSQL("UPDATE " + table + " SET " + column + " = 'A' WHERE " + column +
                 " = :TYPE_VALUE AND PERSON_UUID = :PERSON_UUID");
        q.SetParamByNameAsString("TYPE_VALUE", type);
        server::core::bindString(q, "PERSON_UUID", true, request.GetAsString("PERSON_UUID"));
        q.ExecSQL();
    }
    // The row is found by the request's UUID, so an add relies on the new key being in the request
    // by the time this hook runs.
    q.SetSQL("UPDATE " + table + " SET " + column + " = :TYPE_VALUE WHERE UUID = :UUID");
    server::core::bindString(q, "TYPE_VALUE", true, type);
    server::core::bindString(q, "UUID", true, request.GetAsString("UUID"));
    q.ExecSQL();
}

// "L" and "E" share one column, so an address holds one of them at a time. Saving the "L" address
// as "E" takes the "L" away, and no other row receives it.
void addressType(const TableWriteStep& step) {
    applyType(step, "PERSON_ADDRESS", "ADDRESS_TYPE", {"L", "E"});
}

// Just "L" is exclusive here; several phones of one person may share another type.
void phoneType(const TableWriteStep& step) {
    applyType(step, "PERSON_PHONE", "PHONE_TYPE", {"L"});
}

}  // namespace

// Road "Main", number 120, detail "2 B" and the four places give "Main 120 (2 B), city, district,
// state, country". Without a detail the brackets go too, but an empty place name keeps its comma.
std::string composeRealAddress(const std::string& road, int number, const std::string& detail,
                               const std::string& city, const std::string& district,
                               const std::string& state, const std::string& country) {
    std::string text = road + " " + std::to_string(number);
    if (!detail.empty()) text += " (" + detail + ")";
    return text + ", " + city + ", " + district + ", " + state + ", " + country;
}

// District, state and country are reached through the road, not the city, so an address without a
// road has none of the three. The INNER JOIN drops an address whose person row is missing, while
// the other joins keep the address and leave the names null. The letters in aliases and in the
// find columns are those of the view's FROM clause and must change together with it.
const TableDescription kPersonAddress{
    .prefix = "PERSON_ADDRESS",
    .table = "PERSON_ADDRESS",
    .view =
        "SELECT A.*, B.NAME PERSON_NAME, C.DESCRIPTION ADDRESS_KIND_DESC, D.NAME "
        "ADDRESS_ROAD_NAME, E.NAME ADDRESS_CITY_NAME, F.UUID ADDRESS_DISTRICT_UUID, F.NAME "
        "ADDRESS_DISTRICT_NAME, G.UUID ADDRESS_STATE_UUID, G.NAME ADDRESS_STATE_NAME, H.UUID "
        "ADDRESS_COUNTRY_UUID, H.NAME ADDRESS_COUNTRY_NAME FROM person_addresS A INNER JOIN "
        "PERSONS B ON (A.PERSON_UUID = B.UUID) LEFT JOIN ADDRESS_KINDS C ON "
        "(A.ADDRESS_KIND_UUID = C.uuid) LEFT JOIN ADDRESS_ROAD D ON (A.ADDRESS_ROAD_UUID = "
        "D.UUID) LEFT JOIN ADDRESS_CITY E ON (A.ADDRESS_CITY_UUID = E.UUID) LEFT JOIN "
        "ADDRESS_DISTRICT F ON (D.ADDRESS_DISTRICT_UUID = F.UUID) LEFT JOIN ADDRESS_STATE G "
        "ON (F.ADDRESS_STATE_UUID = G.UUID) LEFT JOIN ADDRESS_COUNTRY H ON "
        "(G.ADDRESS_COUNTRY_UUID = H.UUID) WHERE (A.STATUS <> 'D')",
    .aliases = {{"A", "PERSON_ADDRESS"},
                {"B", "PERSONS"},
                {"C", "ADDRESS_KINDS"},
                {"D", "ADDRESS_ROAD"},
                {"E", "ADDRESS_CITY"},
                {"F", "ADDRESS_DISTRICT"},
                {"G", "ADDRESS_STATE"},
                {"H", "ADDRESS_COUNTRY"}},
    .columns = {"PERSON_UUID", "ADDRESS_KIND_UUID", "ADDRESS_ROAD_UUID", "ADDRESS_CITY_UUID",
                "ADDRESS_NUMBER", "ADDRESS_DETAIL", "ZIP", "REAL_ADDRESS"},
    .integerColumns = {"ADDRESS_NUMBER"},
    .nameField = "ADDRESS_DETAIL",
    .required = {{"PERSON_UUID", "Propietario"}},
    .defaults = DefaultsForm::B,
    .updateKind = update::kForwardM,
    .deleteKind = update::kForwardT,
    .beforeWrite = composeAddress,
    .afterWrite = addressType,
    .findColumn1 = "C.DESCRIPTION",
    .findColumn2 = "A.ADDRESS_DETAIL",
    .addLabel = "Alta Direccion ",
    .addError = "No se ha podido agregar la Direccion.",
    .updateError = "No se ha podido modificar Direcicon.",
    .deleteError = "No se ha podido eliminar la Direccion.",
};

// The letters differ from the address view: here B is the kind and C the person, so entries cannot
// be copied between the two descriptions unchanged. PERSON_UUID is qualified in the base filter
// with the phone table's letter.
const TableDescription kPersonPhone{
    .prefix = "PERSON_PHONE",
    .table = "PERSON_PHONE",
    .view =
        "SELECT A.*, B.DESCRIPTION PHONE_KIND_DESC, C.NAME PERSON_NAME FROM PERSON_PHONE A "
        "LEFT JOIN PHONE_KINDS B ON (A.PHONE_KIND_UUID = B.UUID) INNER JOIN PERSONS C ON "
        "(A.PERSON_UUID = C.UUID) WHERE (A.STATUS <> 'D')",
    .aliases = {{"A", "PERSON_PHONE"}, {"B", "PHONE_KINDS"}, {"C", "PERSONS"}},
    .columns = {"PERSON_UUID", "PHONE_KIND_UUID", "NUMBER", "INTERNAL"},
    .nameField = "NUMBER",
    .required = {{"PERSON_UUID", "Propietario"}},
    .defaults = DefaultsForm::B,
    .updateRepliesUUID = true,
    .updateKind = update::kForwardM,
    .deleteKind = update::kForwardT,
    .afterWrite = phoneType,
    .findColumn1 = "A.NUMBER",
    .findColumn2 = "B.DESCRIPTION",
    .baseFilterColumn = "A.PERSON_UUID",
    .addLabel = "Alta Telefono ",
    .addError = "No se ha podido agregar el telefono.",
    .updateError = "No se ha podido modificar el telefono.",
    .deleteError = "No se ha podido eliminar el telefono.",
};

}  // namespace server::staff
