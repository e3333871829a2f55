/*
 * Keeps the rule of one punch per card and second for the commands that write punches. A writer
 * reduces the instant to its second, claims the card and second in the company's in-process guard,
 * takes the same pair in the table EMPLOYEE_ACCESSES_KEYS, which settles it between processes, and
 * then writes the punch. The add treats a pair already taken as stored and answers with success,
 * while the update refuses it. The claim is kept in the command object and has to be taken before
 * the key statement runs.
 */
#include "server/staff/punch_store.h"

#include <chrono>
#include <exception>
#include <string>

#include "protocol/ascii.h"
#include "protocol/checked_number.h"
#include "protocol/debug_log.h"
#include "server/core/base/server_exception.h"
#include "server/core/context/client.h"
#include "server/core/context/company_structure.h"
#include "server/core/context/company_structures.h"
#include "server/core/db/db_error.h"
#include "server/staff/card_assignments.h"

namespace server::staff {

using protocol::DateTime;
using server::core::PunchKey;
using server::core::PunchKeyGuard;
namespace field = server::core::field;
namespace reply = server::core::reply;
namespace update = server::core::update;

namespace {

// How long a writer waits for another writer of the same punch to end (its
// transaction holds no more than the database's own lock wait).
constexpr std::chrono::seconds kClaimWait{10};

// Must stay above kEmployeeAccesses: objects at namespace scope in one file are initialised in
// order of definition, and that description takes its view from here. Date and time are returned
// as two columns, the same pair handPunchInstant puts together again. The LEFT joins keep a punch
// whose card nobody held, with no employee name.
const std::string kPunchView =
    "SELECT A.UUID, A.CARD_NUMBER, A.REAL_ACCESS, A.CLOCK_NUMBER, A.ANOMALY_UUID, "
    "CAST(A.ACCESS_DATETIME AS DATE) AS ACCESS_DATETIME_DATE, CAST(A.ACCESS_DATETIME AS TIME) "
    "AS ACCESS_DATETIME_TIME, B.DESCRIPTION ANOMALY_DESC, B.JUSTIFIED ANOMALY_JUST, D.UUID "
    "EMPLOYEE_UUID, D.NAME FROM EMPLOYEE_ACCESSES A LEFT JOIN ANOMALIES B ON (A.ANOMALY_UUID = "
    "B.UUID) LEFT JOIN EMPLOYEE_CARDS C ON (" +
    cardHeldAtPunch() +
    ") LEFT JOIN PERSONS D ON (C.EMPLOYEE_UUID = D.UUID) WHERE (A.STATUS <> 'D')";

constexpr const char* kUpdateError = "No se ha podido modificar el registro.";
constexpr const char* kDuplicateError =
    "Ya existe otra fichada con la misma tarjeta, fecha y hora.";

// The key statements' outcome when another writer had the same key: it was
// inserted by a request that committed meanwhile (unique key), or its row
// was changed by one (update conflict).
bool keyTakenByAnother(const server::db::DbError& e) {
    return e.kind() == server::db::DbErrorKind::UniqueViolation || e.isUpdateConflict();
}

// Trimmed first, so a padded "T" still counts. Another value, or none, means a punch entered by
// hand.
bool isTerminalPunch(const protocol::TClientServerMessage& request) {
    return protocol::trimWhitespace(request.GetAsString("REAL_ACCESS")) == "T";
}

// Add and update push the same three values, so both go through here.
void putPunchParams(protocol::TClientServerMessage& push, const std::string& uuid,
                    int32_t clockNumber, const std::string& realAccess) {
    push.SetAsString("UUID", uuid);
    push.SetAsInteger("CLOCK_NUMBER", clockNumber);
    push.SetAsString("REAL_ACCESS", realAccess);
}

}  // namespace

// The text is tied to the letters A for the punch and C for the card, and a query using it must
// name its tables so. The instant passed on is the punch's own, not the present moment, so a card
// that has changed hands leads to its holder at the time of the punch.
std::string cardHeldAtPunch() {
    return "C.CARD_NUMBER = A.CARD_NUMBER AND C.STATUS <> 'D' AND " +
           cardCoversInstant("C", "A.ACCESS_DATETIME");
}

// There is no column list, because the punch writes are done by the classes below and not from
// this description.
const server::core::TableDescription kEmployeeAccesses{
    .prefix = "EMPLOYEE_ACCESSES",
    .table = "EMPLOYEE_ACCESSES",
    .view = kPunchView,
    .aliases = {{"A", "EMPLOYEE_ACCESSES"},
                {"B", "ANOMALIES"},
                {"C", "EMPLOYEE_CARDS"},
                {"D", "PERSONS"}},
    .updateKind = update::kForwardM,
    .findColumn1 = "A.CARD_NUMBER",
    .findColumn2 = "A.ACCESS_DATETIME",
    .updateError = kUpdateError,
    .updateErrorCode = reply::kNotUpdated,
    .deleteError = "No se ha podido eliminar el registro.",
    .mergesFilter = true,
    .trimInfoArguments = true,
};

// Takes the day from one field and the time of day from the other and ignores the rest of both. A
// date field of Monday 10:00 and a time field of 08:15:30 on another day give Monday 08:15:30.
DateTime handPunchInstant(const protocol::TClientServerMessage& request) {
    const DateTime date = request.GetAsDateTime("ACCESS_DATETIME_DATE").date();
    const DateTime time = request.GetAsDateTime("ACCESS_DATETIME_TIME");
    return server::core::punchSecond(
        DateTime::fromMilliseconds(date.milliseconds() + time.timeOfDayMs()));
}

namespace {

// The second after a punch's own: "the same punch" is any row of the card
// from the punch's second up to this one (rows stored earlier may carry a
// fraction).
DateTime nextSecond(DateTime second) {
    // The result is used as an exclusive end: for 08:15:30 a row at 08:15:30.500 is the same
    // punch, and one at 08:15:31 is not.
    return DateTime::fromMilliseconds(second.milliseconds() + 1000);
}

}  // namespace

// --- the writers' shared steps

PunchKeyGuard::Claim claimPunchKeys(server::core::TCompanyStructure* company,
                                    std::vector<PunchKey> keys) {
    // The guard belongs to a company, so without one there is nothing to claim in and the write is
    // refused.
    if (!company)
        throw server::core::EServerProcessException(reply::kFailed,
                                                    "No hay compania para grabar fichadas.");
    std::optional<PunchKeyGuard::Claim> claim =
        company->PunchKeys().claim(std::move(keys), kClaimWait);
    // An empty result means the wait ran out; it becomes an error here, so a caller that goes on
    // does hold the claim.
    if (!claim) {
        throw server::core::EServerProcessException(
            reply::kFailed,
            "Otra grabacion de la misma fichada no termino a tiempo. Intente de nuevo.");
    }
    return std::move(*claim);
}

// A request without a company of its own falls back to the first one loaded. The claim is stored
// in the object so that it outlasts this call and covers the statements that follow. A second call
// would replace it, so a command with several punches passes their keys together.
void TPunchWriterServer::ClaimPunches(std::vector<PunchKey> keys) {
    m_claim = claimPunchKeys(Company() ? Company() : Context().companies.First(), std::move(keys));
}

// There is no test on STATUS: the UUID of a deleted punch counts as stored too, so an import does
// not bring that punch back.
bool TPunchWriterServer::UuidStored(const std::string& uuid) {
    SetSQL(1, "SELECT STATUS FROM EMPLOYEE_ACCESSES WHERE (UUID = :UUID)");
    server::db::TInterfaseDataset& statement = Statement(1);
    statement.SetParamByNameAsString("UUID", uuid);
    statement.Open();
    const bool found = !statement.Eof();
    statement.Close();
    return found;
}

// Returns 1 when the punch was inserted and 0 when its card and second were already taken. The
// caller claims the key first. Two tests follow each other: the key table catches a pair that has
// a key row, and the NOT EXISTS of the insert catches a punch stored without one.
int64_t TPunchWriterServer::InsertPunchUnlessStored(const PunchRow& punch) {
    const DateTime instant = server::core::punchSecond(punch.accessDateTime);
    // The key first: between processes the database's unique key is the
    // test (the claim serialises this process's writers only).
    SetSQL(3,
           "INSERT INTO EMPLOYEE_ACCESSES_KEYS (CARD_NUMBER, ACCESS_DATETIME) VALUES "
           "(:CARD_NUMBER, :ACCESS_DATETIME)");
    SetParamInteger(3, "CARD_NUMBER", punch.cardNumber);
    SetParamDateTimeOrNull(3, "ACCESS_DATETIME", instant);
    try {
        ExecStatement(3);
    } catch (const server::db::DbError& e) {
        // Gives the same 0 as the refused insert below, so callers treat the two as one case.
        // Other database errors go on to the caller.
        if (keyTakenByAnother(e)) return 0;
        throw;
    }
    // One statement for the test and the insert: the values travel typed
    // (the select list needs the casts), and a row of any status with the
    // same card in the same second inserts nothing.
    SetSQL(2,
           "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, REAL_ACCESS, "
           "CLOCK_NUMBER, ANOMALY_UUID, CHANGE_SESSION, CHANGE_TIMESTAMP, STATUS) SELECT "
           "CAST(:UUID AS CHAR(22)), CAST(:ACCESS_DATETIME AS TIMESTAMP), CAST(:CARD_NUMBER AS "
           "INTEGER), CAST(:REAL_ACCESS AS CHAR(1)), CAST(:CLOCK_NUMBER AS INTEGER), "
           "CAST(:ANOMALY_UUID AS CHAR(22)), CAST(:CHANGE_SESSION AS CHAR(22)), "
           "CAST(:CHANGE_TIMESTAMP AS TIMESTAMP), 'A' FROM RDB$DATABASE WHERE NOT EXISTS (SELECT 1 "
           "FROM EMPLOYEE_ACCESSES E WHERE E.CARD_NUMBER = :CARD_NUMBER AND E.ACCESS_DATETIME >= "
           ":ACCESS_DATETIME AND E.ACCESS_DATETIME < :NEXT_SECOND)");
    // CARD_NUMBER and ACCESS_DATETIME appear in both the select list and the NOT EXISTS test; one
    // binding by name serves both places.
    SetParamString(2, "UUID", true, punch.uuid);
    SetParamDateTimeOrNull(2, "ACCESS_DATETIME", instant);
    SetParamDateTimeOrNull(2, "NEXT_SECOND", nextSecond(instant));
    SetParamInteger(2, "CARD_NUMBER", punch.cardNumber);
    SetParamString(2, "REAL_ACCESS", true, punch.realAccess);
    SetParamInteger(2, "CLOCK_NUMBER", punch.clockNumber);
    SetParamString(2, "ANOMALY_UUID", true, punch.anomalyUuid);
    SetParamString(2, "CHANGE_SESSION", true, punch.changeSession);
    SetParamDateTimeOrNull(2, "CHANGE_TIMESTAMP", punch.changeTimestamp);
    // RDB$DATABASE is Firebird's table of exactly one row, so the SELECT yields one row to insert,
    // or none when the test finds a punch.
    return ExecStatement(2);
}

// Refuses a value outside the 32-bit range instead of cutting it down: 3000000000 is above
// 2147483647 and raises an error that names the parameter.
int32_t TPunchWriterServer::CheckedNumber(std::string_view name) {
    const std::optional<int32_t> value = protocol::int32Param(Request(), name);
    if (!value) RaiseError(reply::kFailed, protocol::badNumberText(name));
    return *value;
}

// --- ADD

void TServerObjectEMPLOYEE_ACCESSES_ADD::Execute() {
    Request().SetDefaultDescription("Alta de Fichada");
    try {
        StorePunch();
    } catch (const std::exception& e) {
        // Written whether debugging is on or not: a terminal's punch that
        // was not stored must leave a trace.
        protocol::WriteDebugLog(std::string("Error incorporando fichada: ") + e.what(), true);
        // Logging does not handle the failure; the error travels on, so the request still fails.
        throw;
    }
}

void TServerObjectEMPLOYEE_ACCESSES_ADD::StorePunch() {
    protocol::TClientServerMessage& request = Request();
    // Applies to a request made in a session that carries no change session yet; its UUID is then
    // replaced by a new one. A request that already has a change session, as a journaled one may,
    // skips the block and keeps its own identifier and stamps.
    if (request.GetAsString(field::kChangeSession).empty() && Session()) {
        request.SetAsString(field::kChangeSession, Session()->SessionID());
        request.SetAsDateTime(field::kChangeTimestamp, DateTime::now());
        request.SetAsString("STATUS", "A");
        request.SetAsString("UUID", NewUUID());
    }
    // A terminal's request keeps the identifier its driver made; one that
    // came without gets one here, so the journal replays the same row.
    if (request.GetAsString("UUID").empty()) request.SetAsString("UUID", NewUUID());
    // The origin decides where the instant comes from. A terminal sends it whole in
    // ACCESS_DATETIME and is stored without a session; a punch by hand is put together from its
    // date and time fields. REAL_ACCESS leaves here as exactly "T" or "F".
    if (isTerminalPunch(request)) {
        request.SetAsString("REAL_ACCESS", "T");
        request.SetAsString(field::kChangeSession, "");
    } else {
        request.SetAsDateTime("ACCESS_DATETIME", handPunchInstant(request));
        request.SetAsString("REAL_ACCESS", "F");
    }
    // The reduced instant is written back to the request, so the request holds the same second as
    // the key and the row.
    request.SetAsDateTime("ACCESS_DATETIME",
                          server::core::punchSecond(request.GetAsDateTime("ACCESS_DATETIME")));

    // Filled from the request after the changes above, not before, so that the stored row and the
    // request agree.
    PunchRow punch;
    punch.uuid = request.GetAsString("UUID");
    punch.accessDateTime = request.GetAsDateTime("ACCESS_DATETIME");
    punch.cardNumber = CheckedNumber("CARD_NUMBER");
    punch.clockNumber = CheckedNumber("CLOCK_NUMBER");
    punch.anomalyUuid = request.GetAsString("ANOMALY_UUID");
    punch.realAccess = request.GetAsString("REAL_ACCESS");
    punch.changeSession = request.GetAsString(field::kChangeSession);
    punch.changeTimestamp = request.GetAsDateTime(field::kChangeTimestamp);

    // Taken before the inserts below: a second writer of this punch in the same process has to
    // wait its turn and then meets the stored key.
    ClaimPunches({PunchKey::of(punch.cardNumber, punch.accessDateTime)});
    BindStatement(0);
    BindStatement(2);
    BindStatement(3);
    if (InsertPunchUnlessStored(punch) < 1) {
        // Already stored: answered as stored; nothing is written, journaled
        // or pushed.
        SetUpdateKind(update::kRead);
    } else {
        ReadBackIntoPush(punch.uuid);
        putPunchParams(Push(), punch.uuid, punch.clockNumber, punch.realAccess);
        SetUpdateKind(update::kForwardM);
    }
    // For a duplicate this is the identifier in the request, which may differ from that of the row
    // already stored.
    Reply().SetAsString("UUID", punch.uuid);
    Reply().Code = reply::kSuccess;
}

// --- UPDATE

void TServerObjectEMPLOYEE_ACCESSES_UPDATE::TakeNewKey(const std::string& uuid, int32_t cardNumber,
                                                       DateTime instant) {
    // Returns normally when the card and second are free for this punch and raises otherwise. The
    // order is claim, then key row, then the search for another punch, so the search runs with
    // competing writers held back.
    ClaimPunches({PunchKey::of(cardNumber, instant)});
    // Inserted, or rewritten as it is: either way the row stays locked by
    // this transaction until it ends, so a writer of the same key in another
    // process waits for this one.
    SetSQL(3,
           "UPDATE OR INSERT INTO EMPLOYEE_ACCESSES_KEYS (CARD_NUMBER, ACCESS_DATETIME) VALUES "
           "(:CARD_NUMBER, :ACCESS_DATETIME) MATCHING (CARD_NUMBER, ACCESS_DATETIME)");
    SetParamInteger(3, "CARD_NUMBER", cardNumber);
    SetParamDateTimeOrNull(3, "ACCESS_DATETIME", instant);
    try {
        ExecStatement(3);
    } catch (const server::db::DbError& e) {
        // The insert of a new punch quietly skips a key held by another writer; an edit must not,
        // since the user's change would be lost, so it is refused.
        if (keyTakenByAnother(e)) RaiseError(reply::kNotUpdated, kDuplicateError);
        throw;
    }
    // The statement above also succeeds on a key that already exists, so the key alone does not
    // show that the second is taken; the punches are searched for that. The punch being edited is
    // left out by its UUID, and as only status 'A' counts, a deleted punch does not block the
    // change.
    server::db::TInterfaseDataset& q = Statement(4);
    q.SetSQL(
        "SELECT FIRST 1 UUID FROM EMPLOYEE_ACCESSES WHERE CARD_NUMBER = :CARD_NUMBER AND "
        "ACCESS_DATETIME >= :ACCESS_DATETIME AND ACCESS_DATETIME < :NEXT_SECOND AND STATUS = "
        "'A' AND UUID <> :UUID");
    q.SetParamByNameAsInteger("CARD_NUMBER", cardNumber);
    q.SetParamByNameAsDateTime("ACCESS_DATETIME", instant);
    q.SetParamByNameAsDateTime("NEXT_SECOND", nextSecond(instant));
    q.SetParamByNameAsString("UUID", uuid);
    q.Open();
    const bool taken = !q.Eof();
    q.Close();
    // The query is closed before this point, so raising leaves no open dataset behind.
    if (taken) RaiseError(reply::kNotUpdated, kDuplicateError);
}

void TServerObjectEMPLOYEE_ACCESSES_UPDATE::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    BindStatement(1);
    BindStatement(3);
    BindStatement(4);
    StampRequest();
    // The date and time fields are used for terminal punches as well, unlike in the add, so an
    // update request has to bring both.
    request.SetAsDateTime("ACCESS_DATETIME", handPunchInstant(request));
    request.SetAsString("REAL_ACCESS", isTerminalPunch(request) ? "T" : "F");
    const std::string uuid = request.GetAsString("UUID");
    const int32_t cardNumber = CheckedNumber("CARD_NUMBER");
    const int32_t clockNumber = CheckedNumber("CLOCK_NUMBER");
    const DateTime instant = request.GetAsDateTime("ACCESS_DATETIME");

    // The key the punch has now.
    SetSQL(1, "SELECT CARD_NUMBER, ACCESS_DATETIME FROM EMPLOYEE_ACCESSES WHERE UUID = :UUID");
    server::db::TInterfaseDataset& current = Statement(1);
    current.SetParamByNameAsString("UUID", uuid);
    current.Open();
    // An unknown UUID ends here, before a key has been claimed or written.
    if (current.Eof()) {
        current.Close();
        RaiseError(reply::kNotUpdated, kUpdateError);
    }
    // A stored row may lack its card or instant. It then has no old key: the new one is taken in
    // all cases, and the removal at the end is skipped.
    const bool oldKeyKnown = !current.FieldIsNull(0) && !current.FieldIsNull(1);
    const int32_t oldCard = oldKeyKnown ? static_cast<int32_t>(current.FieldAsInteger(0)) : 0;
    const DateTime oldInstant = oldKeyKnown ? current.FieldAsDateTime(1) : DateTime();
    // Closed now because statement 1 is used again below to delete the old key.
    current.Close();
    // Compared to the millisecond: a row stored at 08:15:30.500 and sent back as 08:15:30 counts
    // as moved although the second is the same. The search in TakeNewKey leaves out the punch
    // itself, so it does not collide with its own row.
    const bool moves = !oldKeyKnown || oldCard != cardNumber ||
                       oldInstant.milliseconds() != instant.milliseconds();
    // An edit of the clock number or the anomaly alone leaves the keys untouched and needs no
    // claim.
    if (moves) TakeNewKey(uuid, cardNumber, instant);

    SetSQL(0,
           "UPDATE EMPLOYEE_ACCESSES SET ACCESS_DATETIME = :ACCESS_DATETIME, CARD_NUMBER = "
           ":CARD_NUMBER, REAL_ACCESS = :REAL_ACCESS, CLOCK_NUMBER = :CLOCK_NUMBER, ANOMALY_UUID "
           "= :ANOMALY_UUID, CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = "
           ":CHANGE_TIMESTAMP  WHERE UUID = :UUID");
    SetParamDateTimeOrNull(0, "ACCESS_DATETIME", instant);
    SetParamInteger(0, "CARD_NUMBER", cardNumber);
    SetParamString(0, "REAL_ACCESS", true, request.GetAsString("REAL_ACCESS"));
    SetParamInteger(0, "CLOCK_NUMBER", clockNumber);
    SetParamString(0, "ANOMALY_UUID", true, request.GetAsString("ANOMALY_UUID"));
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    SetParamString(0, "UUID", true, uuid);
    // The row was found above, so a count of 0 means that it is gone by now.
    if (ExecStatement(0) < 1) RaiseError(reply::kNotUpdated, kUpdateError);

    // Must follow the UPDATE. When card 77 moves from 08:00:00 to 08:05:00, the punch no longer
    // stands at 08:00:00 and that key can go; run earlier, NOT EXISTS would still find the punch
    // there and keep the key.
    if (moves && oldKeyKnown) {
        // The key left goes when no punch of any status has it any more, so
        // a terminal that delivers it again stores it as before.
        SetSQL(1,
               "DELETE FROM EMPLOYEE_ACCESSES_KEYS K WHERE K.CARD_NUMBER = :CARD_NUMBER AND "
               "K.ACCESS_DATETIME = :ACCESS_DATETIME AND NOT EXISTS (SELECT 1 FROM "
               "EMPLOYEE_ACCESSES E WHERE E.CARD_NUMBER = K.CARD_NUMBER AND E.ACCESS_DATETIME = "
               "K.ACCESS_DATETIME)");
        SetParamInteger(1, "CARD_NUMBER", oldCard);
        SetParamDateTimeOrNull(1, "ACCESS_DATETIME", oldInstant);
        ExecStatement(1);
    }

    // Placed after the UPDATE, so that what is read for the push is the row with its new values.
    ReadBackIntoPush(uuid);
    putPunchParams(Push(), uuid, request.GetAsInteger("CLOCK_NUMBER"),
                   request.GetAsString("REAL_ACCESS"));
    SetUpdateKind(update::kForwardM);
}

}  // namespace server::staff
