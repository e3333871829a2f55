/*
 * Saves login accounts, each a USERS row over a PERSONS row with the same UUID, and lists an
 * account's groups, phones and addresses. A save settles first whether the request is a replay,
 * then checks the user id and the password, then writes the person, the USERS row and the group
 * links in that order, and last reads the account back for the push. The steps pass values through
 * the request's own parameters, which are rewritten on the way, and run their SQL one after
 * another on Statement(0), so a query has to be closed before the next text is set.
 */
#include "server/security/users.h"

#include <string>

#include "protocol/latin1.h"
#include "protocol/mem_table.h"
#include "server/core/context/client.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/security/password_hash.h"

namespace server::accounts {

using namespace server::core;

namespace {

// The text ends inside its WHERE clause, so a caller can narrow it by appending " AND ...", as
// PushAccount does. Because the placeholder stands in for the password, a client that loads a row
// and saves it unedited sends back the value that PasswordHashToStore reads as "unchanged".
constexpr const char* kUsersView =
    "SELECT A.NAME, A.UUID, A.EMAIL, B.STATUS, B.USERID, "
    "CAST('********************' AS VARCHAR(20)) USERPASSWORD, B.BRANCH, B.ENABLED "
    "FROM PERSONS A INNER JOIN USERS B ON (A.UUID = B.UUID) "
    "WHERE (B.STATUS <> 'D') AND (B.INTERNAL <> 'T')";

// Compared with the Latin-1 text, where one byte is one character. The refusal message in
// SaveAccount spells out the same 4, so change both together.
constexpr int kMinUserIdLength = 4;

// A column the dataset does not have and a null value both come back as empty text, so callers
// cannot tell them apart.
std::string cell(protocol::MemTable& rows, std::string_view column) {
    const int f = rows.fieldIndex(column);
    return f < 0 || rows.isNull(f) ? std::string() : rows.asString(f);
}

std::string invalidPasswordText() {
    return protocol::utf8ToLatin1("La Contraseña del Usuario es Invalida.") + kCR +
           protocol::utf8ToLatin1("Por Favor ingrese una contraña valida para el usuario.");
}

}  // namespace

// The key can be the person's UUID although the table is USERS, because the view joins both rows
// on equal UUIDs.
const TableDescription kUsers{
    .prefix = "USERS",
    .table = "USERS",
    .view = kUsersView,
    .keyColumn = "A.UUID",
    .aliases = {{"A", "PERSONS"}, {"B", "USERS"}},
    .updateKind = update::kForwardM,
    .findColumn1 = "A.NAME",
    .findColumn2 = "B.USERID",
    .deleteError = "No se ha podido borrar el Usuario.",
};

// --- USERS_ADD and USERS_UPDATE

std::string TUserSaveServer::PasswordHashToStore(bool adding, bool replay) {
    protocol::TClientServerMessage& request = Request();
    if (replay) {
        // A replayed request carries the hash its source computed (and no
        // password, which the journal never keeps).
        const std::string hash = request.GetAsString("PASSWORD_HASH");
        // Only a new account needs a hash here. A replayed update without one returns empty, which
        // SaveAccount takes as "leave the stored hash alone".
        if (hash.empty() && adding) RaiseError(reply::kNotUpdated, invalidPasswordText());
        return hash;
    }
    // Removed before the placeholder test: that path returns without setting a hash, and a value
    // sent by the client would otherwise stay in the request.
    request.RemoveParam("PASSWORD_HASH");
    const std::string password = request.GetAsString("PASSWORD");
    // An account being added has no stored password to keep, so the placeholder is refused there
    // and accepted only for an update.
    if (password == kPasswordPlaceholder) {
        if (adding) RaiseError(reply::kNotUpdated, invalidPasswordText());
        return {};
    }
    if (password.empty()) RaiseError(reply::kNotUpdated, invalidPasswordText());
    std::string hash = server::security::hashPassword(password);
    // A replay has no password to hash again, so it needs this very value.
    request.SetAsString("PASSWORD_HASH", hash);
    return hash;
}

void TUserSaveServer::SaveAccount(bool adding) {
    protocol::TClientServerMessage& request = Request();
    if (adding)
        request.SetDefaultDescription("Alta Usuario " + QuoteOrNull(request.GetAsString("NAME")));
    Reply().Code = reply::kSuccess;
    // Must be read before the block below, which fills CHANGE_SESSION itself; afterwards a
    // client's request would look like a replay. A replay keeps the session and timestamp it came
    // with.
    const bool replay = !request.GetAsString(field::kChangeSession).empty();
    if (!replay) {
        request.SetAsString(field::kChangeSession, Session() ? Session()->SessionID() : "");
        request.SetAsDateTime(field::kChangeTimestamp, protocol::DateTime::now());
    }
    BindStatement(0);

    // Written back in upper case because SavePerson takes the person's code from this parameter,
    // so PERSONS and USERS get the same id: "ana1" is stored as "ANA1" in both.
    const std::string userId = protocol::upperLatin1(request.GetAsString("USERID"));
    request.SetAsString("USERID", userId);
    if (adding) {
        // Without a session the company comes from the object itself.
        const TCompanyStructure* company = Session() ? Session()->Company() : Company();
        if (company && company->IsReservedAccount(userId)) {
            RaiseError(reply::kRefused, "No puede dar de alta un usuario con el nombre " +
                                            QuoteOrNull(userId) + kCR +
                                            "Por favor, escoja otro nombre y vuelva a intentar.");
        }
    }
    if (userId.size() < kMinUserIdLength)
        RaiseError(reply::kNotUpdated, "El ID del usuario debe poseer al menos 4 caracteres.");
    // Settled before the first write, so a bad password is refused before the person, phones or
    // addresses are touched.
    const std::string hash = PasswordHashToStore(adding, replay);

    server::staff::PersonFieldNames person;
    person.code = "USERID";
    SavePerson(person);
    SavePersonPhones("UUID", 1);
    SavePersonAddresses("UUID", 2);
    // Read after the person is saved, so the USERS row, the links and the push all use the UUID
    // that step leaves in the request.
    const std::string uuid = request.GetAsString("UUID");
    server::db::TInterfaseDataset& q = Statement(0);

    if (adding) {
        // Deleted accounts do not block an id, so it can be given out again. The row's own UUID is
        // left out of the search.
        SetSQL(0,
               "SELECT FIRST 1 UUID FROM USERS WHERE USERID = :USERID AND UUID <> :UUID AND "
               "STATUS <> 'D'");
        q.SetParamByNameAsString("USERID", userId);
        q.SetParamByNameAsString("UUID", uuid);
        q.Open();
        const bool taken = !q.Eof();
        q.Close();
        if (taken) RaiseError(reply::kDuplicate, "Ya hay un Usuario con esa identificacion.");

        // The INSERT writes these two as literals; setting them here makes the request agree with
        // the row, whatever the client sent.
        request.SetAsString("STATUS", "A");
        request.SetAsString("INTERNAL", "F");
        // A new account is enabled unless the request says it is not.
        request.SetAsString("ENABLED", request.GetAsString("ENABLED") == "F" ? "F" : "T");
        request.SetAsString("ACTIVATED", "T");
        // A replay keeps the creation date of its source and gets the current time only when it
        // brings none.
        if (!replay || request.GetAsDateTime("ADD_DATE").isZero())
            request.SetAsDateTime("ADD_DATE", protocol::DateTime::now());
        // The clear column keeps no password: only its hash is stored.
        SetSQL(0,
               "INSERT INTO USERS (UUID, USERID, USERPASSWORD, ENABLED, ADD_DATE, LAST_ACCESS, "
               "INTERNAL, BRANCH, CHANGE_SESSION, CHANGE_TIMESTAMP, STATUS, PASSWORD_HASH) VALUES "
               "(:UUID, :USERID, '', :ENABLED, :ADD_DATE, NULL, 'F', :BRANCH, :CHANGE_SESSION, "
               ":CHANGE_TIMESTAMP, 'A', :PASSWORD_HASH)");
        SetParamString(0, "UUID", true, uuid);
        SetParamString(0, "USERID", true, userId);
        SetParamString(0, "ENABLED", true, request.GetAsString("ENABLED"));
        SetParamDateTimeOrNull(0, "ADD_DATE", request.GetAsDateTime("ADD_DATE"));
        SetParamString(0, "BRANCH", true, request.GetAsString("BRANCH"));
        SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
        SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP",
                               request.GetAsDateTime(field::kChangeTimestamp));
        SetParamString(0, "PASSWORD_HASH", true, hash);
        if (ExecStatement(0) < 1)
            RaiseError(reply::kNotWritten, "No se ha podido agregar el Usuario.");
    } else {
        SetSQL(0,
               "UPDATE USERS SET USERID = :USERID, ENABLED = :ENABLED, CHANGE_SESSION = "
               ":CHANGE_SESSION, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP WHERE UUID = :UUID");
        SetParamString(0, "USERID", true, userId);
        SetParamString(0, "ENABLED", true, request.GetAsString("ENABLED"));
        SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
        SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP",
                               request.GetAsDateTime(field::kChangeTimestamp));
        SetParamString(0, "UUID", true, uuid);
        if (ExecStatement(0) < 1)
            RaiseError(reply::kNotWritten, "No se ha podido modificar el Usuario.");
        // A statement of its own, so that an update with the placeholder never touches the
        // password columns.
        if (!hash.empty()) {
            SetSQL(0,
                   "UPDATE USERS SET PASSWORD_HASH = :PASSWORD_HASH, USERPASSWORD = '' WHERE "
                   "UUID = :UUID");
            SetParamString(0, "PASSWORD_HASH", true, hash);
            SetParamString(0, "UUID", true, uuid);
            ExecStatement(0);
        }
    }

    // Comes after the USERS row is written, for new and existing accounts alike.
    SaveGroupLinks(uuid);
    if (adding) Reply().SetAsString("UUID", uuid);
    PushAccount(uuid);
    SetUpdateKind(update::kForwardM);
}

// The account's groups become exactly those of dataset 0 (PARENT_UUID).
void TUserSaveServer::SaveGroupLinks(const std::string& uuid) {
    protocol::TClientServerMessage& request = Request();
    // Old links are dropped first and the rest inserted anew. With links to G1 and G2 and a
    // dataset of G2 and G3, G1 goes, G3 is added and G2 returns under a new link UUID. The number
    // of rows deleted is not checked, since a new account has none.
    SetSQL(0, "DELETE FROM USER_GROUPS_LINKS WHERE (CHILD_KIND = 'U') AND (CHILD_UUID = :UUID)");
    SetParamString(0, "UUID", true, uuid);
    ExecStatement(0);
    // With no dataset the delete stands, and the account is left in no group.
    if (request.DatasetCount() < 1) return;
    protocol::MemTable& groups = request.Dataset(0);
    SetSQL(0,
           "INSERT INTO USER_GROUPS_LINKS (UUID, CHILD_UUID, CHILD_KIND, PARENT_UUID) VALUES "
           "(:UUID, :CHILD_UUID, 'U', :PARENT_UUID)");
    // The INSERT text is set once before the loop; each pass only replaces its parameters.
    for (groups.first(); !groups.eof(); groups.next()) {
        SetParamString(0, "UUID", true, NewUUID());
        SetParamString(0, "CHILD_UUID", true, uuid);
        SetParamString(0, "PARENT_UUID", true, cell(groups, "PARENT_UUID"));
        if (ExecStatement(0) < 1)
            RaiseError(reply::kNotWritten, "No se ha podido asignar los grupos al usuario.");
    }
}

// Dataset 0: the account as the view lists it; dataset 1: its group links
// (PARENT_UUID, CHILD_UUID, NAME), which the group windows follow.
void TUserSaveServer::PushAccount(const std::string& uuid) {
    server::db::TInterfaseDataset& q = Statement(0);
    // The view's own filter still applies, so an internal account gives an empty dataset 0.
    SetSQL(0, std::string(kUsersView) + " AND A.UUID = :UUID");
    q.SetParamByNameAsString("UUID", uuid);
    q.Open();
    server::db::LoadDatasetFromQuery(Push(), 0, q);
    q.Close();
    SetSQL(0,
           "SELECT A.PARENT_UUID, A.CHILD_UUID, C.NAME FROM USER_GROUPS_LINKS A INNER JOIN "
           "PERSONS C ON (A.CHILD_UUID = C.UUID) WHERE (A.CHILD_KIND = 'U') AND (A.CHILD_UUID = "
           ":UUID)");
    q.SetParamByNameAsString("UUID", uuid);
    q.Open();
    server::db::LoadDatasetFromQuery(Push(), 1, q);
    q.Close();
}

// --- USERS_GROUP_LINKS

void TServerObjectUSERS_GROUP_LINKS::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    const std::string person = Request().GetAsString("PERSON_UUID");
    // The position of a query is also the reply stream it fills: 0 groups, 1 phones, 2 addresses.
    // Each takes the single parameter PERSON_UUID. Links to deleted groups are left out, while the
    // LEFT JOINs keep phones and addresses whose kind is missing. District, state and country are
    // reached through the road, not the city, so an address without a road lists none of them.
    const char* queries[] = {
        "SELECT A.UUID, A.PARENT_UUID, A.CHILD_KIND, A.CHILD_UUID AS PERSON_UUID, B.DESCRIPTION, "
        "C.NAME FROM USER_GROUPS_LINKS A INNER JOIN USER_GROUPS B ON (A.PARENT_UUID = B.UUID AND "
        "B.STATUS <> 'D') INNER JOIN PERSONS C ON (A.CHILD_UUID = C.UUID) WHERE (A.CHILD_KIND = "
        "'U') AND (A.CHILD_UUID = :PERSON_UUID) ORDER BY B.DESCRIPTION",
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
    server::db::TInterfaseDataset& q = Statement(0);
    // The bound has to match the number of queries above.
    for (int i = 0; i < 3; ++i) {
        SetSQL(0, queries[i]);
        SetParamString(0, "PERSON_UUID", true, person);
        q.Open();
        server::db::LoadDatasetFromQuery(Reply(), i, q);
        // Closed on each pass because the next one sets new SQL on the same statement.
        q.Close();
    }
    Reply().SetAsString("PERSON_UUID", person);
}

}  // namespace server::accounts
