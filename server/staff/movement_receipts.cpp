// TDbMovementServer's receipt operations: the receipt context of the
// request, receipt numbering, a person's accounts, stock movements, price
// upserts and the balances push (movement_server.h).
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "protocol/ascii.h"
#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/core/db/db_error.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/objects/session_push.h"
#include "server/core/objects/statement_binding.h"
#include "server/staff/movement_server.h"

namespace server::staff {

using namespace server::core;

namespace {

constexpr std::string_view kReceiptKind = "RECEIPT_KIND_UUID";
constexpr std::string_view kReceiptUUID = "RECEIPT_UUID";
constexpr std::string_view kReceiptNumber = "RECEIPT_NUMBER";
constexpr std::string_view kMovementsDate = "MOVEMENTS_DATE";
constexpr std::string_view kMovementsDateTime = "MOVEMENTS_DATETIME";
constexpr std::string_view kStockAffected = "STOCK_AFFECTED";

// A pass pauses at most once, so the retries add up to 20 * 100 ms = 2 seconds of sleeping,
// besides the time the database itself waits for a lock.
constexpr int kNumberAttempts = 20;
constexpr std::chrono::milliseconds kNumberPause{100};
// Raw queries of the receipt operations (the savers use 2 and 3).
constexpr int kLookupQuery = 4;
constexpr int kTotalQuery = 5;

constexpr std::string_view kNumberBusy =
    "Hay otro usuario en este mismo momento cargando un comprobante igual. Aguarde unos "
    "instantes y vuelva a intentar guardar su operación.";
constexpr std::string_view kStockNotCreated = "No se ha podido crear el Stock.";
constexpr std::string_view kMovementNotWritten = "No se ha podido generar el movimiento de stock.";

bool isBlank(std::string_view text) {
    return protocol::trimWhitespace(text).empty();
}

}  // namespace

const std::vector<TDbMovementServer::AccountKind>& TDbMovementServer::PersonAccountKinds() {
    // The first text of each pair is part of the key EnsureAccount searches by: changing one would
    // make it create new accounts instead of finding the stored ones. The second is only the
    // description given to a new account. EnsurePersonAccounts follows this order.
    static const std::vector<AccountKind> kKinds = {{"CTACTE", "Cta. Cte."},
                                                    {"NOIMPUTED", "Cta. No imputado"},
                                                    {"CHEQUES", "Cheques"},
                                                    {"DOCUMENTS", "Documentos"},
                                                    {"COUPONS", "Cupones"}};
    return kKinds;
}

// --- receipt context

void TDbMovementServer::SetReceiptKind(std::string_view kind) {
    // The receipt context lives in fields of the request, not in members. NextReceiptNumber reads
    // the kind, and AddStockMovement reads kind, UUID and date, so they have to be set before
    // those calls.
    Request().SetAsString(kReceiptKind, kind);
}
std::string TDbMovementServer::GetReceiptKind() const {
    return Request().GetAsString(kReceiptKind);
}
void TDbMovementServer::SetReceiptUUID(std::string_view uuid) {
    Request().SetAsString(kReceiptUUID, uuid);
}
std::string TDbMovementServer::GetReceiptUUID() const {
    return Request().GetAsString(kReceiptUUID);
}
void TDbMovementServer::SetReceiptNumber(double number) {
    Request().SetAsFloat(kReceiptNumber, number);
}
double TDbMovementServer::GetReceiptNumber() const {
    return Request().GetAsFloat(kReceiptNumber);
}
void TDbMovementServer::SetMovementsDate(protocol::DateTime value) {
    Request().SetAsDateTime(kMovementsDate, value);
}
protocol::DateTime TDbMovementServer::MovementDateTime() const {
    // The full date and time wins when the request has one; a zero value falls back to the plain
    // movements date.
    const protocol::DateTime exact = Request().GetAsDateTime(kMovementsDateTime);
    return exact.isZero() ? Request().GetAsDateTime(kMovementsDate) : exact;
}

// --- numbering

int64_t TDbMovementServer::NextReceiptNumber(bool increment) {
    // With increment the kind's counter is advanced and its new value returned; without it the
    // next number is only looked up and the counter stays. A stored 41 gives 42 either way, but
    // only the first form stores the 42. In both forms a kind without a row gets one at 0, and the
    // next pass answers 1.
    const std::string kind = GetReceiptKind();
    BindStatement(1);
    server::db::TInterfaseDataset& q = Statement(1);
    for (int attempt = 0; attempt < kNumberAttempts; ++attempt) {
        try {
            if (increment) {
                // The update takes the kind's row lock first: a second
                // request waits for it and then reads the advanced number.
                q.Close();
                q.SetSQL(
                    "UPDATE SYSTEM_NUMBERS SET NUMBER = COALESCE(NUMBER, 0) + 1 WHERE "
                    "RECEIPT_KIND_UUID = :RECEIPT_KIND_UUID");
                q.SetParamByNameAsString("RECEIPT_KIND_UUID", kind);
                // No row updated means the kind has no counter yet; control then drops to the
                // insert below. Otherwise the select runs under the row lock the update took, so
                // it reads this request's own number.
                if (q.ExecSQL() > 0) {
                    q.SetSQL(
                        "SELECT NUMBER FROM SYSTEM_NUMBERS WHERE RECEIPT_KIND_UUID = "
                        ":RECEIPT_KIND_UUID");
                    q.SetParamByNameAsString("RECEIPT_KIND_UUID", kind);
                    q.Open();
                    const int64_t number = q.FieldAsInt64(0);
                    q.Close();
                    return number;
                }
            } else {
                q.Close();
                q.SetSQL(
                    "SELECT NUMBER FROM SYSTEM_NUMBERS WHERE RECEIPT_KIND_UUID = "
                    ":RECEIPT_KIND_UUID");
                q.SetParamByNameAsString("RECEIPT_KIND_UUID", kind);
                q.Open();
                if (!q.Eof()) {
                    // A null NUMBER counts as 0, as COALESCE does in the update, so both forms
                    // agree on 1 as the next number.
                    const int64_t number = q.FieldIsNull(0) ? 0 : q.FieldAsInt64(0);
                    q.Close();
                    return number + 1;
                }
                q.Close();
            }
        } catch (const server::db::DbError& e) {
            // Another request holds the kind's row: wait a little and retry.
            if (e.kind() != server::db::DbErrorKind::LockConflict) throw;
            q.Close();
            std::this_thread::sleep_for(kNumberPause);
            continue;
        }
        // The kind is not numbered yet: its row starts at 0. A request that
        // made it first wins the unique index; this one then reads its row.
        try {
            q.SetSQL(
                "INSERT INTO SYSTEM_NUMBERS (UUID, RECEIPT_KIND_UUID, NUMBER) VALUES (:UUID, "
                ":RECEIPT_KIND_UUID, :NUMBER)");
            q.SetParamByNameAsString("UUID", NewUUID());
            q.SetParamByNameAsString("RECEIPT_KIND_UUID", kind);
            q.SetParamByNameAsInteger("NUMBER", 0);
            // The insert returns no number itself: the loop goes round again and reads or advances
            // the row, which uses up one attempt.
            q.ExecSQL();
        } catch (const server::db::DbError& e) {
            // Both kinds of error mean that another request is creating the same row, so it is
            // worth pausing and looking again; other errors go to the caller.
            if (e.kind() != server::db::DbErrorKind::UniqueViolation &&
                e.kind() != server::db::DbErrorKind::LockConflict)
                throw;
            std::this_thread::sleep_for(kNumberPause);
        }
    }
    // Reached only when the attempts are used up. The raise leaves the method, which is why no
    // return follows.
    RaiseError(reply::kNotUpdated, protocol::utf8ToLatin1(kNumberBusy));
}

// --- accounts

int64_t TDbMovementServer::EnsureAccount(std::string_view kind, std::string_view owner,
                                         std::string_view description) {
    // Finds or creates the account of one kind for one owner and leaves its UUID in
    // m_currentAccount. In ACCOUNTS the column ACCOUNT_UUID holds the owner, while UUID is the
    // account's own key. The result is 1 for an account found, or the number of rows inserted, so
    // a value above 0 means the account is there.
    server::db::TInterfaseDataset& q = RawQuery(kLookupQuery);
    q.SetSQL(
        "SELECT UUID FROM ACCOUNTS WHERE ACCOUNT_KIND = :ACCOUNT_KIND AND ACCOUNT_UUID = "
        ":ACCOUNT_UUID");
    q.SetParamByNameAsString("ACCOUNT_KIND", kind);
    q.SetParamByNameAsString("ACCOUNT_UUID", owner);
    q.Open();
    if (!q.Eof()) {
        m_currentAccount = protocol::trimWhitespace(q.FieldAsString(0));
        q.Close();
        return 1;
    }
    q.Close();
    // The member is set before the insert runs, so it names a stored account only when the result
    // is above 0.
    m_currentAccount = NewUUID();
    const protocol::TClientServerMessage& request = Request();
    // A new account starts live, with a balance of 0, and carries the request's session and
    // timestamp.
    q.SetSQL(
        "INSERT INTO ACCOUNTS (UUID, ACCOUNT_KIND, ACCOUNT_UUID, CHANGE_SESSION, "
        "CHANGE_TIMESTAMP, BALANCE, DESCRIPTION, STATUS) VALUES (:UUID, :ACCOUNT_KIND, "
        ":ACCOUNT_UUID, :CHANGE_SESSION, :CHANGE_TIMESTAMP, 0, :DESCRIPTION, 'A')");
    q.SetParamByNameAsString("UUID", m_currentAccount);
    q.SetParamByNameAsString("ACCOUNT_KIND", kind);
    q.SetParamByNameAsString("ACCOUNT_UUID", owner);
    bindString(q, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    bindDateTimeOrNull(q, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    bindString(q, "DESCRIPTION", true, description);
    return q.ExecSQL();
}

// Ensures the accounts in list order and stops at the first one that could not be written,
// returning that result. After a full run m_currentAccount holds the last kind's account, COUPONS.
int64_t TDbMovementServer::EnsurePersonAccounts(std::string_view owner) {
    int64_t result = 0;
    for (const AccountKind& kind : PersonAccountKinds()) {
        result = EnsureAccount(kind.kind, owner, kind.description);
        if (result <= 0) break;
    }
    return result;
}

void TDbMovementServer::AddTouchedAccount(std::string_view accountUUID) {
    const std::string uuid = protocol::trimWhitespace(accountUUID);
    // Blank UUIDs and repeats are dropped, so Notify builds one condition per distinct account and
    // sends nothing when no account was touched.
    if (uuid.empty()) return;
    for (const std::string& known : m_touchedAccounts)
        if (known == uuid) return;
    m_touchedAccounts.push_back(uuid);
}

// --- stock

void TDbMovementServer::AddStockMovement(std::string_view item, std::string_view branch,
                                         std::string_view allotment, std::string_view person,
                                         double quantity, int statement, bool checkAvailability) {
    // Records one stock movement; a negative quantity takes stock out. The order matters:
    // availability is checked first, then the stock and total rows are made to exist, then the
    // movement is inserted, and last the branch total is changed. A zero quantity returns before
    // the checks and leaves no trace, not even the push flag.
    if (quantity == 0) return;
    if (isBlank(item) || isBlank(branch)) RaiseError(reply::kNotWritten, kMovementNotWritten);
    const std::string itemKey = protocol::trimWhitespace(item);
    const std::string branchKey = protocol::trimWhitespace(branch);
    // Item and branch are trimmed, but the allotment is used exactly as given, in the lookups as
    // well as in the inserts; spaces in it count as part of the key.
    const std::string lot(allotment);
    BindStatement(statement);
    server::db::TInterfaseDataset& q = Statement(statement);

    if (checkAvailability && quantity < 0) {
        // The query starts from the item and joins the stock, so an item without a stock row still
        // returns its description for the message. Its null STOCK is then read as 0.
        q.SetSQL(
            "SELECT S.STOCK, I.DESCRIPTION FROM ART_ITEMS I LEFT JOIN ART_STOCK S ON "
            "(S.ITEM_UUID = I.UUID AND S.BRANCH_UUID = :BRANCH_UUID AND S.ALLOTMENT = "
            ":ALLOTMENT) WHERE I.UUID = :ITEM_UUID");
        q.SetParamByNameAsString("BRANCH_UUID", branchKey);
        q.SetParamByNameAsString("ALLOTMENT", lot);
        q.SetParamByNameAsString("ITEM_UUID", itemKey);
        q.Open();
        const double stock = q.Eof() || q.FieldIsNull(0) ? 0 : q.FieldAsFloat(0);
        const std::string description = q.Eof() ? std::string() : q.FieldAsString(1);
        q.Close();
        // With a stock of 3, a quantity of -5 is refused because 5 > 3, while -3 passes and
        // empties the stock. Only the stock of this allotment in this branch counts.
        if (-quantity > stock) {
            std::string text = "No hay existencia disponible para el articulo \"" +
                               protocol::trimWhitespace(description) + "\"";
            if (!lot.empty()) text += " - lote \"" + lot + "\"";
            RaiseError(reply::kConflict, text);
        }
    }

    // The stock rows are made to exist; the movement moves them.
    q.SetSQL(
        "SELECT COUNT(*) FROM ART_STOCK WHERE ITEM_UUID = :ITEM_UUID AND BRANCH_UUID = "
        ":BRANCH_UUID AND ALLOTMENT = :ALLOTMENT");
    q.SetParamByNameAsString("ITEM_UUID", itemKey);
    q.SetParamByNameAsString("BRANCH_UUID", branchKey);
    q.SetParamByNameAsString("ALLOTMENT", lot);
    q.Open();
    // COUNT(*) gives one row even when nothing matches, so the field is read without an end test.
    const bool haveStock = q.FieldAsInteger(0) > 0;
    q.Close();
    if (!haveStock) {
        // The row starts at 0 and not at the movement's quantity; the movement's own insert adds
        // the quantity, and starting with it would count it twice.
        q.SetSQL(
            "INSERT INTO ART_STOCK (ITEM_UUID, BRANCH_UUID, ALLOTMENT, STOCK, STOCK_IN_TRANSIT) "
            "VALUES (:ITEM_UUID, :BRANCH_UUID, :ALLOTMENT, 0, 0)");
        q.SetParamByNameAsString("ITEM_UUID", itemKey);
        q.SetParamByNameAsString("BRANCH_UUID", branchKey);
        q.SetParamByNameAsString("ALLOTMENT", lot);
        if (q.ExecSQL() < 1) RaiseError(reply::kNotWritten, kStockNotCreated);
    }
    // The total is kept per item and branch, without the allotment, so one total row stands over
    // several stock rows.
    q.SetSQL(
        "SELECT COUNT(*) FROM ART_STOCK_TOTAL WHERE ITEM_UUID = :ITEM_UUID AND BRANCH_UUID = "
        ":BRANCH_UUID");
    q.SetParamByNameAsString("ITEM_UUID", itemKey);
    q.SetParamByNameAsString("BRANCH_UUID", branchKey);
    q.Open();
    const bool haveTotal = q.FieldAsInteger(0) > 0;
    q.Close();
    if (!haveTotal) {
        q.SetSQL(
            "INSERT INTO ART_STOCK_TOTAL (ITEM_UUID, BRANCH_UUID, STOCK, STOCK_IN_TRANSIT) "
            "VALUES (:ITEM_UUID, :BRANCH_UUID, 0, 0)");
        q.SetParamByNameAsString("ITEM_UUID", itemKey);
        q.SetParamByNameAsString("BRANCH_UUID", branchKey);
        if (q.ExecSQL() < 1) RaiseError(reply::kNotWritten, kStockNotCreated);
    }

    const protocol::TClientServerMessage& request = Request();
    // Kind, receipt and date come from the receipt context in the request, which ties the movement
    // to its receipt.
    q.SetSQL(
        "INSERT INTO ART_STOCK_MOVEMENTS (UUID, PERSON_UUID, ITEM_UUID, MOVEMENT_DATETIME, "
        "RECEIPT_KIND_UUID, RECEIPT_UUID, QUANTITY, BRANCH_UUID, ALLOTMENT) VALUES (:UUID, "
        ":PERSON_UUID, :ITEM_UUID, :MOVEMENT_DATETIME, :RECEIPT_KIND_UUID, :RECEIPT_UUID, "
        ":QUANTITY, :BRANCH_UUID, :ALLOTMENT)");
    q.SetParamByNameAsString("UUID", NewUUID());
    bindString(q, "PERSON_UUID", true, person);
    q.SetParamByNameAsString("ITEM_UUID", itemKey);
    bindDateTimeOrNull(q, "MOVEMENT_DATETIME", MovementDateTime());
    bindString(q, "RECEIPT_KIND_UUID", true, request.GetAsString(kReceiptKind));
    bindString(q, "RECEIPT_UUID", true, request.GetAsString(kReceiptUUID));
    q.SetParamByNameAsDouble("QUANTITY", quantity);
    q.SetParamByNameAsString("BRANCH_UUID", branchKey);
    q.SetParamByNameAsString("ALLOTMENT", lot);
    if (q.ExecSQL() < 1) RaiseError(reply::kNotWritten, kMovementNotWritten);

    // The branch total follows its stock rows (the triggers move those).
    server::db::TInterfaseDataset& total = RawQuery(kTotalQuery);
    // The sum is done in the database and not on a value read earlier, so a change made by another
    // request in between is kept. A total of 10 with a quantity of -4 becomes 6; a null total
    // counts as 0.
    total.SetSQL(
        "UPDATE ART_STOCK_TOTAL SET STOCK = COALESCE(STOCK, 0) + :QUANTITY WHERE ITEM_UUID = "
        ":ITEM_UUID AND BRANCH_UUID = :BRANCH_UUID");
    total.SetParamByNameAsDouble("QUANTITY", quantity);
    total.SetParamByNameAsString("ITEM_UUID", itemKey);
    total.SetParamByNameAsString("BRANCH_UUID", branchKey);
    if (total.ExecSQL() < 1) RaiseError(reply::kNotWritten, kStockNotCreated);

    // Set only after the writes above succeeded.
    Push().SetAsBoolean(kStockAffected, true);
}

// --- prices

void TDbMovementServer::UpsertPrice(std::string_view item, std::string_view priceList,
                                    int statement, double price) {
    // Writes the price of an item in a list, choosing between three cases: no row leads to an
    // insert, a row with a null or different price to an update, and a row with an equal price to
    // no write, which leaves its change session and timestamp alone.
    BindStatement(statement);
    server::db::TInterfaseDataset& q = Statement(statement);
    const protocol::TClientServerMessage& request = Request();
    q.SetSQL(
        "SELECT PRICE FROM ART_PRICES WHERE PRICE_LIST_UUID = :PRICE_LIST_UUID AND ITEM_UUID = "
        ":ITEM_UUID");
    q.SetParamByNameAsString("PRICE_LIST_UUID", priceList);
    q.SetParamByNameAsString("ITEM_UUID", item);
    q.Open();
    const bool found = !q.Eof();
    const bool nullPrice = found && q.FieldIsNull(0);
    // Prices are compared as whole ten-thousandths: 12.3456 and 12.34561 both round to 123456 and
    // count as equal, while 12.3457 gives 123457 and is written.
    const double stored = found && !nullPrice ? q.FieldAsFloat(0) : 0;
    q.Close();
    // MONEY keeps four decimals: a price equal at that scale is unchanged.
    if (found && !nullPrice && std::llround(stored * 10000) == std::llround(price * 10000)) return;
    // Both texts use the same five parameter names, so the bindings below serve either one. A
    // parameter added to one text must be added to the other.
    q.SetSQL(found ? "UPDATE ART_PRICES SET PRICE = :PRICE, CHANGE_SESSION = :CHANGE_SESSION, "
                     "CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP WHERE ITEM_UUID = :ITEM_UUID AND "
                     "PRICE_LIST_UUID = :PRICE_LIST_UUID"
                   : "INSERT INTO ART_PRICES (ITEM_UUID, PRICE_LIST_UUID, PRICE, CHANGE_SESSION, "
                     "CHANGE_TIMESTAMP) VALUES (:ITEM_UUID, :PRICE_LIST_UUID, :PRICE, "
                     ":CHANGE_SESSION, :CHANGE_TIMESTAMP)");
    q.SetParamByNameAsString("ITEM_UUID", item);
    q.SetParamByNameAsString("PRICE_LIST_UUID", priceList);
    q.SetParamByNameAsDouble("PRICE", price);
    bindString(q, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    bindDateTimeOrNull(q, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    q.ExecSQL();
}

// --- balances push

int TDbMovementServer::Notify(protocol::TClientServerMessage& message) {
    // The base push goes first and its count is the result on each path; the balances push neither
    // adds to the count nor raises a standard exception to the caller.
    const int reached = TDbBaseServer::Notify(message);
    if (m_touchedAccounts.empty() || !Company()) return reached;
    // The balances are read after the commit, in a transaction of the push's
    // own, and reach only the sessions of the company that owns them.
    protocol::TClientServerMessage balances;
    balances.Code = reply::kPush;
    balances.SetAsString(field::kServer, "ACCOUNTS_UPDATED");
    try {
        if (!AcquireConnections()) throw std::runtime_error("sin conexion a la base de datos");
        BindStatement(0);
        server::db::TInterfaseDataset& q = Statement(0);
        // Two accounts give "(UUID = :U0) OR (UUID = :U1)". Only the index goes into the text; the
        // UUIDs are bound by the same index in the loop below.
        std::string sql = "SELECT ACCOUNT_UUID, ACCOUNT_KIND, BALANCE FROM ACCOUNTS WHERE ";
        for (size_t i = 0; i < m_touchedAccounts.size(); ++i)
            sql += (i ? " OR (UUID = :U" : "(UUID = :U") + std::to_string(i) + ")";
        q.SetSQL(sql);
        for (size_t i = 0; i < m_touchedAccounts.size(); ++i)
            q.SetParamByNameAsString("U" + std::to_string(i), m_touchedAccounts[i]);
        q.Open();
        server::db::LoadDatasetFromQuery(balances, 0, q);
        q.Close();
    } catch (const std::exception& e) {
        // The request's own work is already committed here, so a failure to read balances is
        // logged and this push dropped rather than turned into an error for the request.
        protocol::WriteDebugLog(
            "ACCOUNTS_UPDATED de " + Request().GetAsString(field::kServer) + ": " + e.what(), true);
        ReleaseConnections();
        return reached;
    }
    // The connections are given back before the push, so they are not held while sessions are
    // being reached; the rows are already copied into the message.
    ReleaseConnections();
    pushToSessions(Context().sessions, balances, Company());
    return reached;
}

}  // namespace server::staff
