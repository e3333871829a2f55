/*
 * Saves the rows of the item table one by one, in dataset order. Each row is looked up by its old
 * key, then updated or inserted, and a changed key is carried on to the rows that refer to it.
 * Statement 0 keeps the lookup text for the whole loop, while statement 1 gets new text for each
 * write. The order of the rows matters, since a rename affects how the parents of later rows are
 * read.
 */
#include "server/security/security_items.h"

#include <map>
#include <string>

#include "protocol/ascii.h"
#include "protocol/mem_table.h"
#include "server/core/db/interfase_dataset.h"

namespace server::accounts {

using namespace server::core;

namespace {

// A missing column, a NULL and a blank text all come back empty. Trimming lets keys that differ
// only in padding match in the comparisons and in the map of renamed keys.
std::string cell(protocol::MemTable& rows, std::string_view column) {
    const int f = rows.fieldIndex(column);
    return f < 0 || rows.isNull(f) ? std::string() : protocol::trimWhitespace(rows.asString(f));
}

// A missing column, a NULL or a value that cannot be read as an integer counts as 0, so a bad
// number does not stop the save.
int32_t cellInteger(protocol::MemTable& rows, std::string_view column) {
    const int f = rows.fieldIndex(column);
    if (f < 0 || rows.isNull(f)) return 0;
    try {
        return static_cast<int32_t>(rows.asInteger(f));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

void TServerObjectSECURITY_ITEMS_UPDATE::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    BindStatement(1);
    server::db::TInterfaseDataset& find = Statement(0);
    SetSQL(0, "SELECT UUID FROM SECURITY_ITEMS WHERE UUID = :UUID");
    // Keys renamed by this request: a later row that still names the old
    // key as its parent gets the new one.
    std::map<std::string, std::string> renamed;
    if (request.DatasetCount() > 0) {
        protocol::MemTable& items = request.Dataset(0);
        for (items.first(); !items.eof(); items.next()) {
            const std::string oldKey = cell(items, "OLD_UUID");
            const std::string key = cell(items, "UUID");
            SetParamString(0, "UUID", true, oldKey);
            find.Open();
            const bool stored = !find.Eof();
            // Closed on each pass, as the next row opens the same statement with another key.
            find.Close();

            // Both texts use the same parameter names, so the bindings below serve either one;
            // OLD_UUID exists only in the update and is bound only for it.
            SetSQL(1, stored
                          ? "UPDATE SECURITY_ITEMS SET UUID = :NEW_UUID, ID = :ID, DESCRIPTION = "
                            ":DESCRIPTION, DEPENDS_ON_ITEM_UUID = :DEPENDS_ON_ITEM_UUID, "
                            "ON_SYSTEM = :ON_SYSTEM, KIND_UUID = :KIND_UUID WHERE UUID = "
                            ":OLD_UUID"
                          : "INSERT INTO SECURITY_ITEMS (UUID, ID, DESCRIPTION, "
                            "DEPENDS_ON_ITEM_UUID, ON_SYSTEM, KIND_UUID) VALUES (:NEW_UUID, "
                            ":ID, :DESCRIPTION, :DEPENDS_ON_ITEM_UUID, :ON_SYSTEM, :KIND_UUID)");
            SetParamString(1, "NEW_UUID", true, key);
            SetParamInteger(1, "ID", cellInteger(items, "ID"));
            SetParamString(1, "DESCRIPTION", true, cell(items, "DESCRIPTION"));
            std::string parent = cell(items, "DEPENDS_ON_ITEM_UUID");
            // If an earlier row renamed A to B and this row still names A as its parent, B is
            // stored. Without this, the row would write A back over the link that the rename had
            // already moved.
            if (auto it = renamed.find(parent); it != renamed.end()) parent = it->second;
            SetParamString(1, "DEPENDS_ON_ITEM_UUID", true, parent);
            SetParamString(1, "ON_SYSTEM", true, cell(items, "ON_SYSTEM"));
            SetParamString(1, "KIND_UUID", true, cell(items, "KIND_UUID"));
            if (stored) SetParamString(1, "OLD_UUID", true, oldKey);
            const int64_t rows = ExecStatement(1);
            if (!stored) continue;
            // The lookup found the item, so an update that touches no row means it is no longer
            // there under that key.
            if (rows < 1) {
                RaiseError(reply::kRefused, "No se pudo grabar el detalle de items de seguridad.");
            }
            if (key == oldKey) continue;
            renamed[oldKey] = key;
            // The renamed item's children and stored values follow its key.
            for (const char* sql :
                 {"UPDATE SECURITY_ITEMS SET DEPENDS_ON_ITEM_UUID = :NEW_UUID WHERE "
                  "DEPENDS_ON_ITEM_UUID = :OLD_UUID",
                  "UPDATE SECURITY_ACCESS SET SECURITY_ITEM_UUID = :NEW_UUID WHERE "
                  "SECURITY_ITEM_UUID = :OLD_UUID"}) {
                SetSQL(1, sql);
                SetParamString(1, "NEW_UUID", true, key);
                SetParamString(1, "OLD_UUID", true, oldKey);
                ExecStatement(1);
            }
        }
    }
    SetUpdateKind(update::kForwardM);
}

}  // namespace server::accounts
