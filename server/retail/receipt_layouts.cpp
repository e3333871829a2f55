/*
 * Loads, saves and exports the print layout of a receipt kind and marks a receipt as printed.
 * Loading fills three datasets of the reply one after another; saving and exporting share
 * SaveItems, which applies deletions and then inserts or updates item by item. The queries run on
 * statement 0, so one has to be closed before the next text is set.
 */
#include "server/retail/receipt_layouts.h"

#include <string>
#include <string_view>

#include "protocol/ascii.h"
#include "server/core/context/client.h"
#include "server/core/context/company_security.h"
#include "server/core/db/load_dataset.h"
#include "server/retail/receipt_kinds.h"

namespace server::retail {

using namespace server::core;

namespace {

constexpr size_t kKeyWidth = 50;
constexpr size_t kPropertiesWidth = 100;

// The width counts bytes of the string, not characters.
std::string cut(std::string text, size_t width) {
    if (text.size() > width) text.resize(width);
    return text;
}

// The request's kind, trimmed.
std::string requestKind(const protocol::TClientServerMessage& request) {
    return protocol::trimWhitespace(request.GetAsString("RECEIPT_KIND_UUID"));
}

// The kind's items into dataset `index` of `target`.
void loadItems(server::db::TInterfaseDataset& statement, const std::string& kind,
               protocol::TClientServerMessage& target, int index) {
    statement.SetSQL(
        "SELECT UUID, ITEM_KEY, ITEM_PROPERTIES FROM SYSTEM_RECEIPTS_DESIGN "
        "WHERE RECEIPT_KIND_UUID = :RECEIPT_KIND_UUID ORDER BY ITEM_KEY");
    statement.SetParamByNameAsString("RECEIPT_KIND_UUID", kind);
    statement.Open();
    server::db::LoadDatasetFromQuery(target, index, statement);
    statement.Close();
}

// The position of a field the request's dataset must have, or -1 when the
// dataset holds no rows (nothing to read).
int requiredField(const protocol::MemTable& rows, std::string_view name) {
    // -1 also stands for a missing column, so the callers test isEmpty() before they treat it as
    // an error.
    return rows.isEmpty() ? -1 : rows.fieldIndex(name);
}

}  // namespace

void TServerObjectSYSTEM_RECEIPT_DESIGN_LOAD::Execute() {
    Reply().Code = reply::kSuccess;
    const std::string kind = requestKind(Request());
    if (kind.empty()) RaiseError(reply::kRefused, "No se encuentra el tipo del comprobante.");
    BindStatement(0);
    loadItems(Statement(0), kind, Reply(), 0);

    server::db::TInterfaseDataset& statement = Statement(0);
    statement.SetSQL("SELECT UUID, PERCENT FROM IVA_TIPOS WHERE STATUS <> 'D' ORDER BY PERCENT");
    statement.Open();
    server::db::LoadDatasetFromQuery(Reply(), 1, statement);
    statement.Close();

    std::string defaultCurrency;
    if (Session()) {
        // Without a session, or with a user that is not a TSecurityUser, the default currency
        // stays empty and loading goes on.
        if (auto* user = dynamic_cast<const TSecurityUser*>(Session()->User().get()))
            defaultCurrency = user->DefaultCurrencyType;
    }
    // IS DISTINCT FROM treats null as a comparable value; with <> a null on either side would drop
    // the row.
    statement.SetSQL(
        "SELECT UUID, DESCRIPTION FROM CURRENCY_TYPES WHERE STATUS <> 'D' AND "
        "UUID IS DISTINCT FROM :DEFAULT_CURRENCY");
    statement.SetParamByNameAsString("DEFAULT_CURRENCY", defaultCurrency);
    statement.Open();
    server::db::LoadDatasetFromQuery(Reply(), 2, statement);
    statement.Close();
}

void TServerObjectSYSTEM_RECEIPT_DESIGN_INFO::Execute() {
    Reply().Code = reply::kSuccess;
}

// Deletions come first, so an item deleted and sent again under the same key is not found by the
// lookup and is inserted as a new row with a new UUID.
void TReceiptLayoutWriter::SaveItems() {
    protocol::TClientServerMessage& request = Request();
    const std::string kind = requestKind(request);

    protocol::MemTable& deleted = request.Dataset(1);
    const int deletedUuid = requiredField(deleted, "UUID");
    // Checked before the first row is read, since -1 is no valid field position.
    if (!deleted.isEmpty() && deletedUuid < 0)
        RaiseError(reply::kNotWritten, "Error al grabar datos.");
    for (deleted.first(); !deleted.eof(); deleted.next()) {
        const std::string uuid = deleted.asString(deletedUuid);
        if (protocol::trimWhitespace(uuid).empty()) {
            // UUID = :UUID is not true for a null, so rows without a UUID need their own
            // statement.
            SetSQL(0, "DELETE FROM SYSTEM_RECEIPTS_DESIGN WHERE UUID IS NULL");
        } else {
            SetSQL(0, "DELETE FROM SYSTEM_RECEIPTS_DESIGN WHERE UUID = :UUID");
            SetParamString(0, "UUID", false, uuid);
        }
        // The count is not tested: deleting a row that is already gone is no error.
        ExecStatement(0);
    }

    protocol::MemTable& items = request.Dataset(0);
    const int keyField = requiredField(items, "ITEM_KEY");
    const int propertiesField = requiredField(items, "ITEM_PROPERTIES");
    if (!items.isEmpty() && (keyField < 0 || propertiesField < 0))
        RaiseError(reply::kNotWritten, "Error al grabar datos.");
    // Optional, unlike the other two: it is used just to hand back the UUID of an inserted row.
    const int uuidField = items.fieldIndex("UUID");
    for (items.first(); !items.eof(); items.next()) {
        const std::string key = cut(protocol::trimWhitespace(items.asString(keyField)), kKeyWidth);
        const std::string properties =
            cut(protocol::trimWhitespace(items.asString(propertiesField)), kPropertiesWidth);

        // A row is identified by kind and key; the UUID sent with an item plays no part. If a key
        // occurs twice in the request, the second occurrence finds the row of the first and
        // updates it, so the last properties stay.
        SetSQL(0,
               "SELECT FIRST 1 UUID FROM SYSTEM_RECEIPTS_DESIGN WHERE RECEIPT_KIND_UUID = "
               ":RECEIPT_KIND_UUID AND ITEM_KEY = :ITEM_KEY");
        SetParamString(0, "RECEIPT_KIND_UUID", false, kind);
        SetParamString(0, "ITEM_KEY", false, key);
        server::db::TInterfaseDataset& lookup = Statement(0);
        lookup.Open();
        const bool found = !lookup.Eof();
        lookup.Close();

        // An update keeps the stored UUID and leaves the one in the dataset as it came.
        if (found) {
            SetSQL(0,
                   "UPDATE SYSTEM_RECEIPTS_DESIGN SET ITEM_PROPERTIES = :ITEM_PROPERTIES WHERE "
                   "RECEIPT_KIND_UUID = :RECEIPT_KIND_UUID AND ITEM_KEY = :ITEM_KEY");
            SetParamString(0, "ITEM_PROPERTIES", false, properties);
            SetParamString(0, "RECEIPT_KIND_UUID", false, kind);
            SetParamString(0, "ITEM_KEY", false, key);
            if (ExecStatement(0) < 1) RaiseError(reply::kNotUpdated, "Error al actualizar datos.");
            continue;
        }
        const std::string uuid = NewUUID();
        if (uuidField >= 0) items.setString(uuidField, uuid);
        SetSQL(0,
               "INSERT INTO SYSTEM_RECEIPTS_DESIGN (UUID, RECEIPT_KIND_UUID, ITEM_KEY, "
               "ITEM_PROPERTIES) VALUES (:UUID, :RECEIPT_KIND_UUID, :ITEM_KEY, :ITEM_PROPERTIES)");
        SetParamString(0, "UUID", false, uuid);
        SetParamString(0, "RECEIPT_KIND_UUID", false, kind);
        SetParamString(0, "ITEM_KEY", false, key);
        SetParamString(0, "ITEM_PROPERTIES", false, properties);
        if (ExecStatement(0) < 1) RaiseError(reply::kNotWritten, "Error al grabar datos.");
    }
}

void TServerObjectSYSTEM_RECEIPT_DESIGN_SAVE::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    SaveItems();
    SetUpdateKind(update::kForwardM);
}

void TServerObjectSYSTEM_RECEIPT_DESIGN_EXPORT::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    // Loaded before SaveItems changes the table; the other way round the reply would show the new
    // items.
    loadItems(Statement(0), requestKind(Request()), Reply(), 0);
    SaveItems();
    SetUpdateKind(update::kForwardM);
}

void TServerObjectSYSTEM_RECEIPT_DESIGN_MARK_AS_PRINTED::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    // The table comes from the list of kinds; a kind without one has no
    // receipt to mark.
    const std::string table(receiptTableOf(request.GetAsString("RECEIPT_KIND_UUID")));
    if (table.empty()) RaiseError(reply::kRefused, "No se encuentra el tipo del comprobante.");
    const std::string receipt = request.GetAsString("RECEIPT_UUID");

    BindStatement(0);
    // This lookup tells a receipt that does not exist from an update that fails, so the two get
    // different messages. The value of PRINTED is not looked at: a receipt printed before is
    // marked again. The table name is joined into the text because it cannot be a parameter.
    SetSQL(0, "SELECT PRINTED FROM " + table + " WHERE UUID = :UUID");
    SetParamString(0, "UUID", false, receipt);
    server::db::TInterfaseDataset& lookup = Statement(0);
    lookup.Open();
    const bool found = !lookup.Eof();
    lookup.Close();
    if (!found) RaiseError(reply::kNotUpdated, "No se ha encontrado el Comprobante.");

    // A client's request is stamped here; a replayed one keeps its stamps.
    StampWhenMissing();
    SetSQL(0, "UPDATE " + table +
                  " SET PRINTED = 'T', CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = "
                  ":CHANGE_TIMESTAMP WHERE UUID = :UUID");
    // Both stamps are read from the request, where StampWhenMissing puts them, so that call has to
    // run first.
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    SetParamString(0, "UUID", false, receipt);
    if (ExecStatement(0) < 1)
        RaiseError(reply::kNotUpdated, "No se pudo marcar el comprobante como impreso.");
    Push().SetAsString("RECEIPT_UUID", receipt);
    SetUpdateKind(update::kForwardT);
}

}  // namespace server::retail
