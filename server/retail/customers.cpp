/*
 * Reads, searches, writes and marks as deleted the customer records, which span the person tables,
 * the CLIENTS row and the person's accounts. The readers put customer rows in reply dataset 0 and,
 * when one customer is asked for, add its payment-condition detail as dataset 1. Add and update
 * first save the person, then the CLIENTS row, then the accounts, and last read the customer back
 * into the push. These steps reuse statement 0, so each sets its SQL before binding and closes its
 * query before the next one starts. A step that changes nothing raises an error, which stops the
 * ones after it.
 */
#include "server/retail/customers.h"

#include <string>

#include "server/core/db/load_dataset.h"
#include "server/core/tables/table_server.h"
#include "server/retail/customer_row.h"

namespace server::retail {

using namespace server::core;
using server::db::TInterfaseDataset;

namespace {

constexpr std::string_view kNotAdded = "No se ha podido agregar el Cliente.";
constexpr std::string_view kNotUpdated = "No se ha podido modificar el Cliente.";
constexpr std::string_view kNotDeleted = "No se ha podido eliminar el Cliente.";

// The payment-condition detail of `condition` into dataset 1 of `target`,
// on `statement`.
void loadPaymentConditionDetail(TInterfaseDataset& statement, const std::string& condition,
                                protocol::TClientServerMessage& target) {
    statement.SetSQL(kPaymentConditionDetailSql);
    statement.SetParamByNameAsString("PAYMENT_CONDITION_UUID", condition);
    statement.Open();
    server::db::LoadDatasetFromQuery(target, 1, statement);
    statement.Close();
    target.Dataset(1).first();
}

// The PAYMENT_CONDITION_UUID of the dataset's first row ("" when empty).
std::string firstPaymentCondition(protocol::MemTable& rows) {
    // A negative index means the dataset has no such column. Both tests come before the read, so
    // an empty result gives "" and the caller still runs the detail query with it. The cursor is
    // left on the first row.
    const int field = rows.fieldIndex("PAYMENT_CONDITION_UUID");
    if (rows.isEmpty() || field < 0) return {};
    rows.first();
    return rows.asString(field);
}

}  // namespace

// --- list and search

void TServerObjectCLIENTS_INFO::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    std::string sql(kCustomerRowSql);
    // The guard extends the SQL text and returns the values that belong to it. The text is
    // therefore handed to statement 0 only after this call, and the returned values are bound only
    // after SetSQL.
    const GuardedCondition conditions = appendInfoConditions(
        Request(), RawQuery(0), sql, customerRowAliases(), "A.UUID", false, false);
    SetSQL(0, sql);
    TInterfaseDataset& statement = Statement(0);
    bindAccountKinds(statement);
    bindGuarded(statement, conditions);
    statement.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, statement);
    statement.Close();
    protocol::MemTable& rows = Reply().Dataset(0);
    // A plain list gets no detail, since its rows may have different payment conditions. With
    // SQL_UUID the result holds at most the one customer, so its first row decides the condition.
    if (!Request().GetAsString("SQL_UUID").empty()) {
        BindStatement(1);
        loadPaymentConditionDetail(Statement(1), firstPaymentCondition(rows), Reply());
    }
    rows.first();
}

void TServerObjectCLIENTS_SEARCH::Execute() {
    // The trailing AND leaves room for the search condition that the base class adds. It relies on
    // kCustomerRowSql already having a WHERE clause, as PushCustomerRow does too.
    SetBaseSQL(std::string(kCustomerRowSql) + " AND ");
    SetFindField("B.NAME");
    SetFindField2("B.CODE");
    SetFindField3("B.IDENTIFICATION_KIND_VALUE");
    TDbFindServer::Execute();
    // Without a FIND_UUID in the reply there is no single customer to detail, so the rows stand as
    // the search left them.
    if (Reply().GetAsString("FIND_UUID").empty()) return;
    protocol::MemTable& rows = Reply().Dataset(0);
    BindStatement(1);
    loadPaymentConditionDetail(Statement(1), firstPaymentCondition(rows), Reply());
    rows.first();
}

// The customer row SQL has account-kind parameters of its own. The base class runs the search
// statement, so this hook is where they get their values; the other readers of that SQL call
// bindAccountKinds directly.
void TServerObjectCLIENTS_SEARCH::BindSearchParams() {
    bindAccountKinds(Statement(0));
}

// --- writers

void TCustomerWriter::SavePersonWithContacts(int errorCode, std::string_view errorText) {
    // The savers raise their own refusals; one that answers without
    // completing fails the request as well, so nothing of it is kept.
    if (!SavePerson() || !SavePersonPhones("UUID", 0) || !SavePersonAddresses("UUID", 1))
        RaiseError(errorCode, errorText);
}

void TCustomerWriter::EnsureAccounts(const std::string& customer) {
    // Zero counts as failure as well as a negative result. Updates come through here too and so
    // answer with the same code and text.
    if (EnsurePersonAccounts(customer) <= 0) RaiseError(reply::kNotWritten, kNotAdded);
}

// The parameter names must match the placeholders of the INSERT and both UPDATE texts, so a new
// column has to be added in all of them and here. STATUS is taken from the request, which means
// the caller must have settled it before this call. Passing true binds a blank text as NULL; the
// key passes false because it must hold a value.
void TCustomerWriter::BindCustomerRow() {
    protocol::TClientServerMessage& request = Request();
    SetParamString(0, "UUID", false, request.GetAsString("UUID"));
    SetParamInteger(0, "BRANCH", request.GetAsInteger("BRANCH"));
    SetParamFloat(0, "DISCOUNT", request.GetAsFloat("DISCOUNT"));
    SetParamString(0, "PAYMENT_CONDITION_UUID", true,
                   request.GetAsString("PAYMENT_CONDITION_UUID"));
    SetParamString(0, "VENDOR_UUID", true, request.GetAsString("VENDOR_UUID"));
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    SetParamString(0, "STATUS", true, request.GetAsString("STATUS"));
}

void TCustomerWriter::PushCustomerRow(const std::string& customer) {
    // Reading the row back, instead of copying the request, gives the push the joined columns as
    // they stand after the writes.
    SetSQL(0, std::string(kCustomerRowSql) + " AND A.UUID = :CUSTOMER_UUID");
    TInterfaseDataset& statement = Statement(0);
    bindAccountKinds(statement);
    SetParamString(0, "CUSTOMER_UUID", false, customer);
    statement.Open();
    server::db::LoadDatasetFromQuery(Push(), 0, statement);
    statement.Close();
}

void TServerObjectCLIENTS_ADD::Execute() {
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription("Alta de Cliente " + QuoteOrNull(request.GetAsString("NAME")));
    Reply().Code = reply::kSuccess;
    // An empty CHANGE_SESSION marks a client's request, which gets stamps, status A and a new key.
    // A replay brings its own session, and keeps the key and status it carries. This must precede
    // the savers, which take the person's key from the request's UUID field.
    if (request.GetAsString(field::kChangeSession).empty()) {
        StampWhenMissing();
        request.SetAsString("STATUS", "A");
        request.SetAsString("UUID", NewUUID());
    }
    BindStatement(0);
    SavePersonWithContacts(reply::kNotWritten, kNotAdded);
    const std::string customer = request.GetAsString("UUID");

    // A customer deleted before (a replayed request) is taken up again.
    const bool exists = RecordExists("CLIENTS", customer);
    // Both texts use the same eight placeholders, so one BindCustomerRow serves either. For
    // example, a replay for a key whose row is marked D runs the UPDATE, and the row takes the
    // STATUS of the request instead of colliding with the existing key.
    SetSQL(0, exists ? "UPDATE CLIENTS SET BRANCH = :BRANCH, DISCOUNT = :DISCOUNT, "
                       "PAYMENT_CONDITION_UUID = :PAYMENT_CONDITION_UUID, VENDOR_UUID = "
                       ":VENDOR_UUID, CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = "
                       ":CHANGE_TIMESTAMP, STATUS = :STATUS WHERE UUID = :UUID"
                     : "INSERT INTO CLIENTS (UUID, BRANCH, DISCOUNT, PAYMENT_CONDITION_UUID, "
                       "VENDOR_UUID, CHANGE_SESSION, CHANGE_TIMESTAMP, STATUS) VALUES (:UUID, "
                       ":BRANCH, :DISCOUNT, :PAYMENT_CONDITION_UUID, :VENDOR_UUID, "
                       ":CHANGE_SESSION, :CHANGE_TIMESTAMP, :STATUS)");
    BindCustomerRow();
    if (ExecStatement(0) < 1) RaiseError(reply::kNotWritten, kNotAdded);
    EnsureAccounts(customer);

    PushCustomerRow(customer);
    Reply().SetAsString("UUID", customer);
    SetUpdateKind(update::kForwardM);
}

void TServerObjectCLIENTS_UPDATE::Execute() {
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription("Modificacion de Cliente " +
                                  QuoteOrNull(request.GetAsString("NAME")));
    Reply().Code = reply::kSuccess;
    // No new key is made here: the request's UUID names the customer to change. A replay keeps the
    // stamps it brought.
    StampWhenMissing();
    BindStatement(0);
    SavePersonWithContacts(reply::kNotUpdated, kNotUpdated);
    const std::string customer = request.GetAsString("UUID");

    // Set for replays as well, so an update puts a row marked D back to A. It must come before
    // BindCustomerRow, which reads STATUS from the request.
    request.SetAsString("STATUS", "A");
    SetSQL(0,
           "UPDATE CLIENTS SET BRANCH = :BRANCH, DISCOUNT = :DISCOUNT, PAYMENT_CONDITION_UUID = "
           ":PAYMENT_CONDITION_UUID, VENDOR_UUID = :VENDOR_UUID, CHANGE_SESSION = "
           ":CHANGE_SESSION, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP, STATUS = :STATUS WHERE UUID = "
           ":UUID");
    BindCustomerRow();
    // The WHERE tests only the key, so zero rows means there is no such customer. Raising here
    // also discards the person data saved above, as it shares the transaction.
    if (ExecStatement(0) < 1) RaiseError(reply::kNotUpdated, kNotUpdated);
    EnsureAccounts(customer);

    PushCustomerRow(customer);
    Reply().SetAsString("UUID", customer);
    SetUpdateKind(update::kForwardM);
}

void TServerObjectCLIENTS_DELETE::Execute() {
    protocol::TClientServerMessage& request = Request();
    const std::string customer = request.GetAsString("UUID");
    BindStatement(0);
    // The name is read only to describe the request. An unknown customer gives no row and no
    // description, and is refused by the UPDATE further down. The lookup is closed before
    // statement 0 takes that UPDATE.
    SetSQL(0,
           "SELECT B.NAME FROM CLIENTS A INNER JOIN PERSONS B ON (B.UUID = A.UUID) WHERE "
           "A.UUID = :UUID");
    SetParamString(0, "UUID", false, customer);
    TInterfaseDataset& lookup = Statement(0);
    lookup.Open();
    if (!lookup.Eof()) request.SetDefaultDescription(lookup.FieldAsString(0));
    lookup.Close();

    Reply().Code = reply::kSuccess;
    StampWhenMissing();
    SetSQL(0,
           "UPDATE CLIENTS SET STATUS = 'D', CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP "
           "= :CHANGE_TIMESTAMP WHERE UUID = :UUID");
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    SetParamString(0, "UUID", false, customer);
    if (ExecStatement(0) < 1) RaiseError(reply::kNotDeleted, kNotDeleted);
    // Only the key goes into the push, whereas add and update send the whole row.
    Push().SetAsString("UUID", customer);
    SetUpdateKind(update::kForwardM);
}

}  // namespace server::retail
