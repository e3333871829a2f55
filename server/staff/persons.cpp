/*
 * Reads persons, their contacts and their delivery address, and hands out new person keys. The
 * search reuses the SQL text of the table description and leaves the rest to its base class. The
 * detail command passes a person key to a shared loader that runs two queries in turn on statement
 * 0, and the delivery address is found by trying two address types in order and flattening the
 * first hit into one line.
 */
#include "server/staff/persons.h"

#include "protocol/latin1.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"

namespace server::staff {

// The view ends without a WHERE, which viewHasWhere states, so a condition added to it has to
// bring its own. The joins are LEFT joins: a person with no identification kind or IVA condition
// stays in the list.
const server::core::TableDescription kPersons{
    .prefix = "PERSONS",
    .table = "PERSONS",
    .view =
        "SELECT A.*, B.DESCRIPTION IDENTIFICATION_KIND_DESC, B.MASK IDENTIFICATION_KIND_MASK, "
        "C.DESCRIPTION IVA_CONDITION_DESC FROM PERSONS A LEFT JOIN IDENTIFICATION_KINDS B ON "
        "(A.IDENTIFICATION_KIND_UUID = B.UUID) LEFT JOIN IVA_CONDITIONS C ON "
        "(A.IVA_CONDITION = C.UUID) ",
    .viewHasWhere = false,
    .aliases = {{"A", "PERSONS"}, {"B", "IDENTIFICATION_KINDS"}, {"C", "IVA_CONDITIONS"}},
    .hasStatus = false,
    .findColumn1 = "A.NAME",
    .findColumn2 = "A.CODE",
    .trimInfoArguments = true,
};

void TServerObjectPERSONS_SEARCH::Execute() {
    Request().SetDefaultDescription("Busqueda de personas");
    // The text is left open after WHERE, for the base class to complete with the search condition.
    // These settings come before the base Execute because that call runs the search.
    SetBaseSQL(std::string(kPersons.view) + " WHERE ");
    SetFindField("A.NAME");
    SetFindField2("A.CODE");
    TDbFindServer::Execute();
}

void TServerObjectPERSONS_DETAIL_INFO::Execute() {
    Reply().Code = server::core::reply::kSuccess;
    LoadPersonContacts(Request().GetAsString("PERSON_UUID"));
}

// The reply code is left to the calling command; this method fills the two datasets. A person with
// no phones or addresses gives empty results, not an error.
void TPersonDetailServer::LoadPersonContacts(const std::string& person) {
    BindStatement(0);
    // A query's position is also its reply dataset number: phones at 0, addresses at 1. Reordering
    // them would swap the lists the client receives, and a third query would need the loop's bound
    // raised.
    const char* queries[] = {
        "SELECT A.UUID, A.PERSON_UUID, A.PHONE_KIND_UUID, A.NUMBER, A.INTERNAL, A.PHONE_TYPE, "
        "B.DESCRIPTION KIND_DESC, A.CHANGE_SESSION, A.CHANGE_TIMESTAMP FROM PERSON_PHONE A LEFT "
        "JOIN PHONE_KINDS B ON (A.PHONE_KIND_UUID = B.UUID)  WHERE (A.STATUS <> 'D') AND "
        "(A.PERSON_UUID = :PERSON_UUID)",
        "SELECT A.UUID, A.PERSON_UUID, A.ADDRESS_KIND_UUID, A.ADDRESS_ROAD_UUID, "
        "A.ADDRESS_CITY_UUID, A.ADDRESS_NUMBER, A.ADDRESS_DETAIL, A.ZIP, A.ADDRESS_TYPE, "
        "B.DESCRIPTION KIND_DESC, C.NAME ROAD_NAME, D.NAME CITY_NAME, E.UUID DISTRICT_UUID, "
        "E.NAME DISTRICT_NAME, F.UUID STATE_UUID, F.NAME STATE_NAME, G.UUID COUNTRY_UUID, G.NAME "
        "COUNTRY_NAME FROM person_addresS A LEFT JOIN ADDRESS_KINDS B ON (A.ADDRESS_KIND_UUID = "
        "B.uuid) LEFT JOIN ADDRESS_ROAD C ON (A.ADDRESS_ROAD_UUID = C.UUID) LEFT JOIN "
        "ADDRESS_CITY D ON (A.ADDRESS_CITY_UUID = D.UUID) LEFT JOIN ADDRESS_DISTRICT E ON "
        "(C.ADDRESS_DISTRICT_UUID = E.UUID) LEFT JOIN ADDRESS_STATE F ON (E.ADDRESS_STATE_UUID = "
        "F.UUID) LEFT JOIN ADDRESS_COUNTRY G ON (F.ADDRESS_COUNTRY_UUID = G.UUID) WHERE "
        "(A.STATUS <> 'D') AND (A.PERSON_UUID = :PERSON_UUID)"};
    // Both queries use the same statement, so the first result is copied, closed and unprepared
    // before the next text is set.
    for (int i = 0; i < 2; ++i) {
        SetSQL(0, queries[i]);
        PrepareStatement(0);
        SetParamString(0, "PERSON_UUID", true, person);
        server::db::TInterfaseDataset& q = Statement(0);
        q.Open();
        server::db::LoadDatasetFromQuery(Reply(), i, q);
        q.Close();
        UnprepareStatement(0);
    }
}

// Here the person's key arrives as UUID, not as PERSON_UUID as in the detail command. A person
// with neither type of address gets a success reply without ADDRESS_DESCRIPTION.
void TServerObjectPERSONS_GET_ADDRESS::Execute() {
    Request().SetDefaultDescription(protocol::utf8ToLatin1("Consulta de dirección de entrega"));
    Reply().Code = server::core::reply::kSuccess;
    BindStatement(0);
    SetSQL(0,
           "SELECT A.*, D.NAME ADDRESS_ROAD_NAME, E.NAME ADDRESS_CITY_NAME, F.UUID "
           "ADDRESS_DISTRICT_UUID, F.NAME ADDRESS_DISTRICT_NAME, G.UUID ADDRESS_STATE_UUID, G.NAME "
           "ADDRESS_STATE_NAME, H.UUID ADDRESS_COUNTRY_UUID, H.NAME ADDRESS_COUNTRY_NAME FROM "
           "PERSON_ADDRESS A LEFT JOIN ADDRESS_ROAD D ON (A.ADDRESS_ROAD_UUID = D.UUID) LEFT JOIN "
           "ADDRESS_CITY E ON (A.ADDRESS_CITY_UUID = E.UUID) LEFT JOIN ADDRESS_DISTRICT F ON "
           "(D.ADDRESS_DISTRICT_UUID = F.UUID) LEFT JOIN ADDRESS_STATE G ON (F.ADDRESS_STATE_UUID "
           "= G.UUID) LEFT JOIN ADDRESS_COUNTRY H ON (G.ADDRESS_COUNTRY_UUID = H.UUID) WHERE "
           "A.ADDRESS_TYPE = :ADDRESS_TYPE   AND A.PERSON_UUID = :PERSON_UUID AND A.STATUS<>'D' ");
    server::db::TInterfaseDataset& q = Statement(0);
    // The delivery address is tried first and the legal one stands in when there is none. The SQL
    // stays the same; just the type parameter changes between the two runs.
    for (const char* type : {"E", "L"}) {
        q.SetParamByNameAsString("ADDRESS_TYPE", type);
        SetParamString(0, "PERSON_UUID", true, Request().GetAsString("UUID"));
        q.Open();
        if (!q.Eof()) {
            std::string text = q.FieldByNameAsString("ADDRESS_ROAD_NAME") + " " +
                               q.FieldByNameAsString("ADDRESS_NUMBER");
            // Adds a piece together with its surrounding marks, or nothing at all when the field
            // is empty, so a missing value leaves no stray dash or bracket.
            const auto part = [&](const char* field, const char* before, const char* after) {
                const std::string value = q.FieldByNameAsString(field);
                if (!value.empty()) text += before + value + after;
            };
            // Road "Main", number 120, no detail, city "Rosario", ZIP "2000", state "Santa Fe" and
            // country "Argentina" give "Main 120 - Rosario (2000) - Santa Fe - Argentina".
            part("ADDRESS_DETAIL", "(", ") ");
            part("ADDRESS_CITY_NAME", " - ", "");
            part("ZIP", " (", ")");
            part("ADDRESS_STATE_NAME", " - ", "");
            part("ADDRESS_COUNTRY_NAME", " - ", "");
            // The pieces are read from the current row, so the text has to be complete before the
            // dataset is closed.
            Reply().SetAsString("ADDRESS_DESCRIPTION", text);
            q.Close();
            break;
        }
        // Reached when no row of this type exists; the dataset is closed so that it can be opened
        // again with the next type.
        q.Close();
    }
    UnprepareStatement(0);
}

void TServerObjectPERSONS_DATA_ADD::Execute() {
    Reply().Code = server::core::reply::kSuccess;
    // No row is written here: the client gets a key to use in a later save.
    Reply().SetAsString("UUID", NewUUID());
}

}  // namespace server::staff
