/*
 * Saves a person and the lists that hang from it: addresses with their place catalog, phones and
 * an employee's schedule changes. The list savers work alike: rows missing from the request's
 * dataset are soft-deleted first, then each dataset row is updated if its UUID is stored and
 * inserted if not. New UUIDs are written back into the request, where later steps read them. The
 * work runs on statement 0, which each saver binds before use, while existence checks and list
 * reads have raw queries of their own. Savers return true or leave through a raised error.
 */
#include "server/staff/movement_server.h"

#include <set>
#include <vector>

#include "protocol/ascii.h"
#include "protocol/mem_table.h"
#include "server/core/context/client.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/db_error.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/tables/table_server.h"
#include "server/staff/row_fields.h"

namespace server::staff {

using namespace server::core;
namespace {

// Upper bound on the stored rows DeleteMissingRows reads for one owner.
constexpr int kMaxListRows = 100000;

bool isBlank(std::string_view text) {
    return protocol::trimWhitespace(text).empty();
}

// One level of the place catalog that SavePersonAddresses keeps up to date. uuidColumn and
// nameColumn are columns of the address dataset; in the table itself the same values go to UUID
// and NAME.
struct CatalogLevel {
    std::string_view uuidColumn;
    std::string_view nameColumn;
    std::string_view table;
    std::string_view parentColumn;  // in the table; empty for none
    std::string_view parentValue;   // dataset column holding the parent's UUID
    std::string_view defaultChild;  // written NULL on insert
    std::string_view insertError;
    std::string_view updateError;
};

// The order is a rule: a parent must come before its children, because a child reads its parent's
// UUID from the dataset, where the parent's pass may just have put it. City and road both hang
// from the district, so those two do not depend on each other.
constexpr CatalogLevel kLevels[] = {
    {"COUNTRY_UUID", "COUNTRY_NAME", "ADDRESS_COUNTRY", "", "", "DEFAULT_STATE_UUID",
     "No se ha podido agregar el Pais.", "No se ha podido agregar el Pais."},
    {"STATE_UUID", "STATE_NAME", "ADDRESS_STATE", "ADDRESS_COUNTRY_UUID", "COUNTRY_UUID",
     "DEFAULT_DISTRICT_UUID", "No se ha podido agregar la Provincia.",
     "No se ha podido modificar la Provincia."},
    {"DISTRICT_UUID", "DISTRICT_NAME", "ADDRESS_DISTRICT", "ADDRESS_STATE_UUID", "STATE_UUID",
     "DEFAULT_CITY_UUID", "No se ha podido agregar el Partido.",
     "No se ha podido modificar el Partido."},
    {"ADDRESS_CITY_UUID", "CITY_NAME", "ADDRESS_CITY", "ADDRESS_DISTRICT_UUID", "DISTRICT_UUID", "",
     "No se ha podido agregar la ciudad.", "No se ha podido modificar la ciudad."},
    {"ADDRESS_ROAD_UUID", "ROAD_NAME", "ADDRESS_ROAD", "ADDRESS_DISTRICT_UUID", "DISTRICT_UUID", "",
     "No se ha podido agregar la calle.", "No se ha podido modificar la calle."},
};

}  // namespace

// --- identification

std::string TDbMovementServer::CUITCheckDigit(std::string_view text) {
    // Each weight belongs to the digit at the same index of kPositions, which steps over index 2,
    // the first hyphen of the 13-character form. Only the first 11 characters are read, so the
    // text may lack its check digit.
    static constexpr int kWeights[] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
    static constexpr int kPositions[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10};
    if (text.size() < 11) return {};
    int sum = 0;
    for (int i = 0; i < 10; ++i) {
        const char c = text[kPositions[i]];
        // A character that is not a digit gives an empty result, which IsValidCUIT takes as not
        // valid.
        if (c < '0' || c > '9') return {};
        sum += (c - '0') * kWeights[i];
    }
    // For 20-12345678 the weighted sum is 148; 148 % 11 is 5 and 11 - 5 gives the digit 6.
    // Remainders 0 and 1 would give 11 and 10, which are not single digits, and both become 0.
    int digit = 11 - sum % 11;
    if (digit >= 10) digit = 0;
    return std::to_string(digit);
}

bool TDbMovementServer::IsValidCUIT(std::string_view text) {
    // In the hyphenated form the check digit is the last character, index 12; 20-12345678-6
    // passes, and the same number written without hyphens fails on its length.
    if (text.size() != 13) return false;
    const std::string digit = CUITCheckDigit(text);
    return !digit.empty() && digit[0] == text[12];
}

bool TDbMovementServer::RecordExists(std::string_view table, std::string_view uuid) {
    // A table name cannot be a bound parameter and is joined into the text, so callers must pass a
    // name fixed in the code, never one from a request. The raw query leaves statement 0
    // undisturbed.
    server::db::TInterfaseDataset& q = RawQuery(2);
    q.SetSQL("SELECT COUNT(*) FROM " + std::string(table) + " WHERE UUID = :UUID");
    q.SetParamByNameAsString("UUID", uuid);
    q.Open();
    const bool exists = q.FieldAsInteger(0) > 0;
    q.Close();
    return exists;
}

// --- person

bool TDbMovementServer::SavePerson(const PersonFieldNames& fields) {
    // The caller supplies the names of the request fields, so requests with different field names
    // share this one saver. All the checks run before the first write.
    protocol::TClientServerMessage& request = Request();
    const std::string code = protocol::trimWhitespace(request.GetAsString(fields.code));
    const std::string kind =
        protocol::trimWhitespace(request.GetAsString(fields.identificationKind));
    // The trimmed code and kind go back into the request, so whatever reads it later sees the same
    // values that are stored.
    request.SetAsString(fields.code, code);
    request.SetAsString(fields.identificationKind, kind);
    // The check digit is tested for the kind CUIT only; the other kinds are accepted on their
    // name. An empty kind is allowed and means the person has no identification kind.
    if (kind == "CUIT" && !IsValidCUIT(request.GetAsString(fields.identificationValue)))
        RaiseError(reply::kNotUpdated, "CUIT Invalido.");
    if (!kind.empty() && kind != "PAS" && kind != "DNIX" && kind != "CUIT" && kind != "CUIL" &&
        kind != "DNI")
        RaiseError(reply::kNotUpdated, "Debe asignar un tipo de Identificacion.");

    const std::string uuid = protocol::trimWhitespace(request.GetAsString(fields.uuid));
    BindStatement(0);
    server::db::TInterfaseDataset& q = Statement(0);
    // An empty code is not checked, so many persons can be without one.
    if (!code.empty()) {
        // When the person has a UUID its own row is left out, or saving it again with an unchanged
        // code would be refused as a duplicate. Only that text has a :UUID parameter, hence the
        // condition on its binding.
        SetSQL(0, uuid.empty() ? "SELECT FIRST 1 UUID FROM PERSONS WHERE CODE = :CODE"
                               : "SELECT FIRST 1 UUID FROM PERSONS WHERE CODE = :CODE AND UUID "
                                 "<> :UUID");
        q.SetParamByNameAsString("CODE", code);
        if (!uuid.empty()) q.SetParamByNameAsString("UUID", uuid);
        q.Open();
        const bool taken = !q.Eof();
        q.Close();
        if (taken) RaiseError(reply::kDuplicate, "Ya existe una persona con ese codigo.");
    }

    // A UUID that is given but not stored leads to an insert under that same UUID; only an empty
    // field gets a new one. The new UUID is put in the request, from where the binding below and
    // the branch comparison at the end read it.
    const bool update = !uuid.empty() && PersonExists(uuid);
    if (!update && request.GetAsString(fields.uuid).empty())
        request.SetAsString(fields.uuid, NewUUID());
    SetSQL(0, update ? "UPDATE PERSONS SET NAME = :NAME, CODE = :CODE, EMAIL = :EMAIL, "
                       "INGRESOS_BRUTOS = :INGRESOS_BRUTOS, IVA_CONDITION = :IVA_CONDITION, "
                       "IDENTIFICATION_KIND_UUID = :IDENTIFICATION_KIND_UUID, "
                       "IDENTIFICATION_KIND_VALUE = :IDENTIFICATION_KIND_VALUE, OBSERVATION = "
                       ":OBSERVATION, CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = "
                       ":CHANGE_TIMESTAMP WHERE UUID = :UUID"
                     : "INSERT INTO PERSONS (UUID, NAME, CODE, EMAIL, INGRESOS_BRUTOS, "
                       "IVA_CONDITION, IDENTIFICATION_KIND_UUID, IDENTIFICATION_KIND_VALUE, "
                       "OBSERVATION, CHANGE_SESSION, CHANGE_TIMESTAMP) VALUES (:UUID, :NAME, "
                       ":CODE, :EMAIL, :INGRESOS_BRUTOS, :IVA_CONDITION, "
                       ":IDENTIFICATION_KIND_UUID, :IDENTIFICATION_KIND_VALUE, :OBSERVATION, "
                       ":CHANGE_SESSION, :CHANGE_TIMESTAMP)");
    PrepareStatement(0);
    SetParamString(0, "UUID", true, request.GetAsString(fields.uuid));
    SetParamString(0, "NAME", true, request.GetAsString(fields.name));
    SetParamString(0, "CODE", true, code);
    SetParamString(0, "EMAIL", true, request.GetAsString(fields.email));
    SetParamString(0, "INGRESOS_BRUTOS", true, request.GetAsString(fields.grossIncome));
    SetParamString(0, "IVA_CONDITION", true, request.GetAsString(fields.ivaCondition));
    SetParamString(0, "IDENTIFICATION_KIND_UUID", true, kind);
    SetParamString(0, "IDENTIFICATION_KIND_VALUE", true,
                   request.GetAsString(fields.identificationValue));
    // The field holds an index into the request's streams, not the text itself. An index outside
    // the list writes null, so an update then clears the stored observation.
    const int stream = request.GetAsInteger(fields.observations);
    if (stream >= 0 && stream < request.StreamCount())
        SetParamStream(0, "OBSERVATION", request.Stream(stream));
    else
        SetParamNull(0, "OBSERVATION");
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    int64_t rows = 0;
    try {
        // The lookup above can pass for two requests at the same time, as neither sees the other's
        // row yet. With an empty code the violation must concern something else and is passed on
        // unchanged.
        rows = ExecStatement(0);
    } catch (const server::db::DbError& e) {
        // Two saves of one code at once: the unique constraint decides.
        if (e.kind() == server::db::DbErrorKind::UniqueViolation && !code.empty())
            RaiseError(reply::kDuplicate, "Ya existe una persona con ese codigo.");
        throw;
    }
    UnprepareStatement(0);
    if (rows < 1)
        RaiseError(update ? reply::kNotUpdated : reply::kNotWritten,
                   "No se ha podido actualizar los datos de la persona!");
    // The branch's own person: its name is the one SYSTEM_INFO lists.
    if (Company() && !Company()->BranchUUID().empty() &&
        protocol::trimWhitespace(request.GetAsString(fields.uuid)) ==
            protocol::trimSpaces(Company()->BranchUUID()))
        MarkListedNamesChanged();
    return true;
}

// --- lists

void TDbMovementServer::StampWhenMissing() {
    protocol::TClientServerMessage& request = Request();
    // A session already in the request is kept along with its timestamp; only a request without
    // one is stamped, and then both fields are set together. Without a session object the session
    // text stays empty.
    if (!request.GetAsString(field::kChangeSession).empty()) return;
    request.SetAsString(field::kChangeSession, Session() ? Session()->SessionID() : std::string());
    request.SetAsDateTime(field::kChangeTimestamp, protocol::DateTime::now());
}

void TDbMovementServer::DeleteMissingRows(std::string_view table, std::string_view ownerColumn,
                                          const std::string& owner, protocol::MemTable& rows,
                                          bool stamp, int errorCode, std::string_view errorText) {
    // Soft-deletes the owner's stored rows that the dataset no longer has. With A, B and C stored
    // and a dataset of A plus a row without a UUID, B and C get status 'D' and A is left for the
    // caller to update. An empty dataset therefore retires the owner's whole list. Statement 0
    // must be bound before the call.
    std::set<std::string> kept;
    for (rows.first(); !rows.eof(); rows.next())
        kept.insert(protocol::trimWhitespace(rowText(rows, "UUID")));
    // The stored UUIDs are read out completely and the query closed before the first update, so
    // the list does not change while it is being read.
    std::vector<std::string> stored;
    server::db::TInterfaseDataset& q = RawQuery(3);
    q.SetSQL("SELECT UUID FROM " + std::string(table) + " WHERE " + std::string(ownerColumn) +
             " = :OWNER");
    q.SetParamByNameAsString("OWNER", owner);
    q.Open();
    // Rows beyond the limit are not read and so keep their status.
    for (int guard = 0; !q.Eof() && guard < kMaxListRows; ++guard, q.Next())
        stored.push_back(protocol::trimWhitespace(q.FieldAsString(0)));
    q.Close();
    // The two stamp parameters exist in the text only when stamp is true, and are bound under the
    // same condition below.
    const std::string sql =
        "UPDATE " + std::string(table) + " SET STATUS = 'D'" +
        (stamp ? ", CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP" : "") +
        " WHERE UUID = :UUID";
    for (const std::string& uuid : stored) {
        if (kept.count(uuid)) continue;
        SetSQL(0, sql);
        Statement(0).SetParamByNameAsString("UUID", uuid);
        if (stamp) {
            SetParamString(0, "CHANGE_SESSION", true, Request().GetAsString(field::kChangeSession));
            SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP",
                                   Request().GetAsDateTime(field::kChangeTimestamp));
        }
        // The UUID was read from this table just before, so an update that hits no row counts as a
        // failure and is raised with the caller's code and text.
        if (ExecStatement(0) < 1) RaiseError(errorCode, errorText);
    }
}

// For each address the place catalog is saved first, level by level, and then the address row that
// refers to it. The request is stamped before anything else because the deletion, the catalog and
// the addresses all take session and timestamp from it.
bool TDbMovementServer::SavePersonAddresses(std::string_view personField, int dataset) {
    protocol::TClientServerMessage& request = Request();
    StampWhenMissing();
    BindStatement(0);
    const std::string person = request.GetAsString(personField);
    protocol::MemTable& rows = request.Dataset(dataset);
    DeleteMissingRows("PERSON_ADDRESS", "PERSON_UUID", person, rows, true, reply::kNotUpdated,
                      "No se pudo actualizar la direccion de la persona.");
    const std::string session = request.GetAsString(field::kChangeSession);
    const protocol::DateTime stampTime = request.GetAsDateTime(field::kChangeTimestamp);
    for (rows.first(); !rows.eof(); rows.next()) {
        for (const CatalogLevel& level : kLevels) {
            std::string uuid = protocol::trimWhitespace(rowText(rows, level.uuidColumn));
            const std::string name = rowText(rows, level.nameColumn);
            if (uuid.empty()) {
                // A level with neither UUID nor name was left blank: nothing is written for it and
                // its UUID column stays empty in the address.
                if (isBlank(name)) continue;
                uuid = NewUUID();
                // The new UUID goes into the dataset so that the levels below find their parent
                // and the address row its road and city. For a newly typed country, the state's
                // pass reads this COUNTRY_UUID and stores it as ADDRESS_COUNTRY_UUID.
                setRowText(rows, level.uuidColumn, uuid);
            }
            // A stored level is updated with the name in the dataset. Catalog rows are not tied to
            // one person, so a changed name shows for each address that refers to the row.
            const bool exists = CatalogRowExists(level.table, uuid);
            const std::string table(level.table);
            const std::string parent(level.parentColumn);
            std::string sql;
            if (exists) {
                sql = "UPDATE " + table + " SET NAME = :NAME" +
                      (parent.empty() ? "" : ", " + parent + " = :PARENT") +
                      ", CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP "
                      "WHERE UUID = :UUID";
            } else {
                // The optional parts must agree between the column list and the values: a level
                // with a parent adds one column and :PARENT, a level with a default child adds one
                // column and NULL. A country has only the second, a road only the first.
                sql = "INSERT INTO " + table + " (UUID, NAME" +
                      (parent.empty() ? "" : ", " + parent) +
                      (level.defaultChild.empty() ? "" : ", " + std::string(level.defaultChild)) +
                      ", CHANGE_SESSION, CHANGE_TIMESTAMP, STATUS) VALUES (:UUID, :NAME" +
                      (parent.empty() ? "" : ", :PARENT") +
                      (level.defaultChild.empty() ? "" : ", NULL") +
                      ", :CHANGE_SESSION, :CHANGE_TIMESTAMP, 'A')";
            }
            SetSQL(0, sql);
            SetParamString(0, "UUID", true, uuid);
            SetParamString(0, "NAME", true, name);
            // The country's text has no :PARENT, so nothing may be bound for it.
            if (!parent.empty())
                SetParamString(0, "PARENT", true, rowText(rows, level.parentValue));
            SetParamString(0, "CHANGE_SESSION", true, session);
            SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", stampTime);
            if (ExecStatement(0) < 1)
                RaiseError(reply::kNotWritten, exists ? level.updateError : level.insertError);
        }

        std::string uuid = protocol::trimWhitespace(rowText(rows, "UUID"));
        if (uuid.empty()) {
            uuid = NewUUID();
            setRowText(rows, "UUID", uuid);
            // Only a new row is given the person of the request; a row that came with a UUID keeps
            // the PERSON_UUID it carries, which is bound below.
            setRowText(rows, "PERSON_UUID", person);
        }
        const std::string detail = rowText(rows, "ADDRESS_DETAIL");
        // Builds the address as one line of text, such as "Calle Sur 120 (2 B), city, district,
        // state, country"; the part in brackets is left out when there is no detail. The names are
        // taken from the dataset, so a place renamed later does not change text already stored.
        std::string real =
            rowText(rows, "ROAD_NAME") + " " + std::to_string(rowInteger(rows, "ADDRESS_NUMBER"));
        if (!detail.empty()) real += " (" + detail + ")";
        real += ", " + rowText(rows, "CITY_NAME") + ", " + rowText(rows, "DISTRICT_NAME") + ", " +
                rowText(rows, "STATE_NAME") + ", " + rowText(rows, "COUNTRY_NAME");
        const bool exists = RecordExists("PERSON_ADDRESS", uuid);
        SetSQL(0,
               exists
                   ? "UPDATE PERSON_ADDRESS SET PERSON_UUID = :PERSON_UUID, ADDRESS_KIND_UUID = "
                     ":ADDRESS_KIND_UUID, ADDRESS_ROAD_UUID = :ADDRESS_ROAD_UUID, "
                     "ADDRESS_CITY_UUID = :ADDRESS_CITY_UUID, ADDRESS_NUMBER = :ADDRESS_NUMBER, "
                     "ADDRESS_DETAIL = :ADDRESS_DETAIL, ZIP = :ZIP, ADDRESS_TYPE = "
                     ":ADDRESS_TYPE, REAL_ADDRESS = :REAL_ADDRESS, CHANGE_SESSION = "
                     ":CHANGE_SESSION, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP WHERE UUID = :UUID"
                   : "INSERT INTO PERSON_ADDRESS (UUID, PERSON_UUID, ADDRESS_KIND_UUID, "
                     "ADDRESS_ROAD_UUID, ADDRESS_CITY_UUID, ADDRESS_NUMBER, ADDRESS_DETAIL, ZIP, "
                     "ADDRESS_TYPE, REAL_ADDRESS, CHANGE_SESSION, CHANGE_TIMESTAMP, STATUS) "
                     "VALUES (:UUID, :PERSON_UUID, :ADDRESS_KIND_UUID, :ADDRESS_ROAD_UUID, "
                     ":ADDRESS_CITY_UUID, :ADDRESS_NUMBER, :ADDRESS_DETAIL, :ZIP, "
                     ":ADDRESS_TYPE, :REAL_ADDRESS, :CHANGE_SESSION, :CHANGE_TIMESTAMP, 'A')");
        SetParamString(0, "UUID", true, uuid);
        // Each name serves as dataset column and as parameter, so the two must stay equal.
        // ADDRESS_NUMBER is bound apart because it is an integer.
        for (const char* column : {"PERSON_UUID", "ADDRESS_KIND_UUID", "ADDRESS_ROAD_UUID",
                                   "ADDRESS_CITY_UUID", "ADDRESS_DETAIL", "ZIP", "ADDRESS_TYPE"})
            SetParamString(0, column, true, rowText(rows, column));
        SetParamInteger(0, "ADDRESS_NUMBER", rowInteger(rows, "ADDRESS_NUMBER"));
        SetParamString(0, "REAL_ADDRESS", true, real);
        SetParamString(0, "CHANGE_SESSION", true, session);
        SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", stampTime);
        if (ExecStatement(0) < 1)
            RaiseError(reply::kNotWritten, "No se ha podido agregar la Direccion.");
    }
    return true;
}

// Works as the address saver does, without a catalog. Its deletion passes stamp as false, so a
// retired phone keeps the session and timestamp of its last change.
bool TDbMovementServer::SavePersonPhones(std::string_view personField, int dataset) {
    protocol::TClientServerMessage& request = Request();
    BindStatement(0);
    const std::string person = request.GetAsString(personField);
    protocol::MemTable& rows = request.Dataset(dataset);
    DeleteMissingRows("PERSON_PHONE", "PERSON_UUID", person, rows, false, reply::kNotUpdated,
                      "No se pudo actualizar el telefono.");
    for (rows.first(); !rows.eof(); rows.next()) {
        std::string uuid = protocol::trimWhitespace(rowText(rows, "UUID"));
        if (uuid.empty()) {
            // The UUID is created before the existence check, so a new row goes through the same
            // path as a known one and ends in the insert.
            uuid = NewUUID();
            setRowText(rows, "UUID", uuid);
            setRowText(rows, "PERSON_UUID", person);
        }
        const bool exists = PhoneExists(uuid);
        SetSQL(0, exists ? "UPDATE PERSON_PHONE SET PERSON_UUID = :PERSON_UUID, NUMBER = :NUMBER, "
                           "INTERNAL = :INTERNAL, PHONE_KIND_UUID = :PHONE_KIND_UUID, PHONE_TYPE = "
                           ":PHONE_TYPE, CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = "
                           ":CHANGE_TIMESTAMP WHERE UUID = :UUID"
                         : "INSERT INTO PERSON_PHONE (UUID, PERSON_UUID, NUMBER, INTERNAL, "
                           "PHONE_KIND_UUID, PHONE_TYPE, CHANGE_SESSION, CHANGE_TIMESTAMP, STATUS) "
                           "VALUES (:UUID, :PERSON_UUID, :NUMBER, :INTERNAL, :PHONE_KIND_UUID, "
                           ":PHONE_TYPE, :CHANGE_SESSION, :CHANGE_TIMESTAMP, 'A')");
        SetParamString(0, "UUID", true, uuid);
        for (const char* column :
             {"PERSON_UUID", "NUMBER", "INTERNAL", "PHONE_KIND_UUID", "PHONE_TYPE"})
            SetParamString(0, column, true, rowText(rows, column));
        SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
        SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP",
                               request.GetAsDateTime(field::kChangeTimestamp));
        if (ExecStatement(0) < 1) {
            // The two failures have different reply codes, so the caller can tell a lost update
            // from a failed insert; the first raise leaves the method and the second is reached
            // only for an insert.
            if (exists) RaiseError(reply::kNotUpdated, "No se ha podido actualizar el telefono.");
            RaiseError(reply::kNotWritten, "No se ha podido agregar el telefono.");
        }
    }
    return true;
}

// Goes through the dataset twice: first to check the periods, then to write. The employee comes
// from the request field and the rows from the dataset.
bool TDbMovementServer::SaveScheduleChanges(std::string_view employeeField, int dataset) {
    protocol::TClientServerMessage& request = Request();
    BindStatement(0);
    const std::string employee = request.GetAsString(employeeField);
    protocol::MemTable& rows = request.Dataset(dataset);
    // Every change's period in order before any row is touched.
    static const server::core::PeriodColumns kChangePeriod{"DATE_FROM", "DATE_TO", "Desde",
                                                           "Hasta"};
    // An empty answer from periodOrderError means the period is in order. A refusal in the last
    // row thus stops the save before DeleteMissingRows has retired anything.
    for (rows.first(); !rows.eof(); rows.next()) {
        const std::string refusal = server::core::periodOrderError(
            rowDate(rows, "DATE_FROM"), rowDate(rows, "DATE_TO"), kChangePeriod);
        if (!refusal.empty()) RaiseError(reply::kFailed, refusal);
    }
    DeleteMissingRows("EMPLOYEE_HOURS_CHANGES", "EMPLOYEE_UUID", employee, rows, false,
                      reply::kNotUpdated, "No se pudo actualizar el cambio de horario.");
    for (rows.first(); !rows.eof(); rows.next()) {
        std::string uuid = protocol::trimWhitespace(rowText(rows, "UUID"));
        if (uuid.empty()) {
            uuid = NewUUID();
            setRowText(rows, "UUID", uuid);
        }
        // A UUID sent by the client but not stored here also leads to the insert, under that UUID.
        const bool exists = ScheduleChangeExists(uuid);
        SetSQL(0, exists ? "UPDATE EMPLOYEE_HOURS_CHANGES SET SUBJECT = :SUBJECT, EMPLOYEE_UUID = "
                           ":EMPLOYEE_UUID, EMPLOYEE_HOURS_KIND_UUID = :EMPLOYEE_HOURS_KIND_UUID, "
                           "DATE_FROM = :DATE_FROM, DATE_TO = :DATE_TO, CHANGE_SESSION = "
                           ":CHANGE_SESSION, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP WHERE UUID = "
                           ":UUID"
                         : "INSERT INTO EMPLOYEE_HOURS_CHANGES (UUID, SUBJECT, EMPLOYEE_UUID, "
                           "EMPLOYEE_HOURS_KIND_UUID, DATE_FROM, DATE_TO, CHANGE_SESSION, "
                           "CHANGE_TIMESTAMP, STATUS) VALUES (:UUID, :SUBJECT, :EMPLOYEE_UUID, "
                           ":EMPLOYEE_HOURS_KIND_UUID, :DATE_FROM, :DATE_TO, :CHANGE_SESSION, "
                           ":CHANGE_TIMESTAMP, 'A')");
        SetParamString(0, "UUID", true, uuid);
        SetParamString(0, "SUBJECT", true, rowText(rows, "SUBJECT"));
        // The owner is taken from the request and not from the row, so each saved change belongs
        // to this employee whatever the dataset says. The phone and address savers bind the row's
        // own PERSON_UUID instead.
        SetParamString(0, "EMPLOYEE_UUID", true, employee);
        SetParamString(0, "EMPLOYEE_HOURS_KIND_UUID", true,
                       rowText(rows, "EMPLOYEE_HOURS_KIND_UUID"));
        SetParamDateTimeOrNull(0, "DATE_FROM", rowDate(rows, "DATE_FROM"));
        SetParamDateTimeOrNull(0, "DATE_TO", rowDate(rows, "DATE_TO"));
        SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
        SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP",
                               request.GetAsDateTime(field::kChangeTimestamp));
        if (ExecStatement(0) < 1) {
            if (exists)
                RaiseError(reply::kNotUpdated, "No se ha podido actualizar el cambio de horario.");
            RaiseError(reply::kNotWritten, "No se ha podido agregar el cambio de horario.");
        }
    }
    return true;
}

}  // namespace server::staff
