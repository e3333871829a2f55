/*
 * Serves the permission editor: it sends out the access values that users and groups hold on
 * security items, and stores the changes that come back. SECURITY_INFO fills the reply with five
 * datasets; SECURITY_UPDATE applies a delta whose rows each carry an action letter, while
 * SECURITY_APPLYCHANGES only sets levels on rows that already exist. SECURITY_GET_USER supplies
 * the name for one user or group. Handlers bind a statement slot before giving it SQL and
 * parameters. The writing handlers call SetUpdateKind last, when the request holds its final row
 * keys.
 */
#include "server/security/access_values.h"

#include <string>
#include <string_view>

#include "protocol/ascii.h"
#include "protocol/mem_table.h"
#include "server/core/db/db_error.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"

namespace server::accounts {

using namespace server::core;

namespace {

// The delta's fields, by position.
enum DeltaField {
    // The values are the column positions in the delta, so their order has to match what the
    // sender writes. kDeltaFields comes last and equals the number of columns before it, 7, which
    // Execute uses as the minimum width.
    kRowUuid = 0,
    kItem,
    kKindDetail,
    kUserKind,
    kUser,
    kAccessLevel,
    kAction,
    kDeltaFields
};

// The unique key of one value per owner, item and access definition.
constexpr std::string_view kOneValueKey = "UNQ_SECURITY_ACCESS_VALUE";

// NULL and an empty string become the same here. A row with a NULL action therefore matches no
// action, and an insert with a NULL key is given a new one.
std::string text(protocol::MemTable& rows, int field) {
    return rows.isNull(field) ? std::string() : rows.asString(field);
}

// A column absent from the dataset reads as empty, just like a NULL cell. The index is tested
// first, so isNull is not asked about a negative position.
std::string cell(protocol::MemTable& rows, std::string_view column) {
    const int f = rows.fieldIndex(column);
    return f < 0 || rows.isNull(f) ? std::string() : rows.asString(f);
}

}  // namespace

// --- SECURITY_INFO

void TServerObjectSECURITY_INFO::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    // Without NO_FILTER, only items whose ON_SYSTEM contains an F or a P are sent.
    const bool all = Request().GetAsBoolean("NO_FILTER");
    const std::string queries[] = {
        "SELECT sk.uuid sk_uuid, sk.description sk_description, skd.uuid skd_uuid, "
        "sbk.description sbk_description, sbk.data_type sbk_data_type, sbk.id sbk_id, sbk.uuid "
        "sbk_uuid from security_kinds sk inner join security_kinds_detail skd on "
        "(skd.kind_uuid=sk.uuid) inner join security_basic_kinds sbk on "
        "(sbk.uuid=skd.basic_kind_uuid) order by sk.description, sbk.id",
        std::string("SELECT S.UUID, S.DESCRIPTION, S.DEPENDS_ON_ITEM_UUID, S.KIND_UUID, "
                    "S.ON_SYSTEM, CAST(0 AS INTEGER) ID FROM SECURITY_ITEMS S ") +
            (all ? "" : "WHERE ON_SYSTEM LIKE '%F%' OR ON_SYSTEM LIKE '%P%' ") + "ORDER BY S.ID",
        "SELECT U.UUID UUID, P.NAME NAME, 'U' KIND FROM USERS U INNER JOIN PERSONS P ON "
        "(P.UUID=U.UUID) WHERE U.STATUS = 'A' UNION SELECT G.UUID UUID, G.DESCRIPTION NAME, 'G' "
        "KIND FROM USER_GROUPS G WHERE G.STATUS = 'A' ORDER BY 2",
        "SELECT UUID, SECURITY_ITEM_UUID, USER_UUID, SECURITY_KIND_UUID, ACCESS_LEVEL FROM "
        "SECURITY_ACCESS ORDER BY SECURITY_ITEM_UUID, USER_UUID",
        // The memberships in active groups: the editor resolves through
        // them which rights its entries give, as the login does.
        "SELECT L.PARENT_UUID, L.CHILD_UUID, L.CHILD_KIND FROM USER_GROUPS_LINKS L INNER JOIN "
        "USER_GROUPS G ON (G.UUID = L.PARENT_UUID AND G.STATUS = 'A') ORDER BY L.CHILD_UUID"};
    server::db::TInterfaseDataset& q = Statement(0);
    // The query's position in the array is the dataset's position in the reply: 0 kinds, 1 items,
    // 2 users and groups, 3 access values, 4 memberships. The receiver depends on this order, and
    // the loop bound must match the array. One statement serves all five, so it is closed before
    // the next SQL is set.
    for (int i = 0; i < 5; ++i) {
        SetSQL(0, queries[i]);
        q.Open();
        server::db::LoadDatasetFromQuery(Reply(), i, q);
        q.Close();
    }
    // The items are numbered 1, 2, 3 ... in their stored order; the stored
    // IDs are not sent.
    protocol::MemTable& items = Reply().Dataset(1);
    const int id = items.fieldIndex("ID");
    int number = 0;
    // The query delivers 0 in ID as a placeholder, sorted by the stored ID. Stored IDs 10, 20 and
    // 35 go out as 1, 2 and 3. Filtered items are numbered without gaps too, so an item's number
    // can differ with NO_FILTER.
    for (items.first(); !items.eof(); items.next()) items.setInteger(id, ++number);
    items.first();
}

// --- SECURITY_UPDATE

// An owner holds one value per item and access definition: an "I" for a
// triple that already has its row (stored by another editor since this one
// loaded, or an earlier row of the same delta) changes that row, and the
// delta carries the row's key, so the journal replays the same change. Two
// requests adding one triple at once meet at the table's unique key
// (UNQ_SECURITY_ACCESS_VALUE): the later one waits for the earlier one's
// commit, finds its row (transactions read committed rows) and changes it.
void TServerObjectSECURITY_UPDATE::insertOrChange(protocol::MemTable& delta) {
    // The second round is for an insert that lost to another request: the lookup now finds the
    // other row and the update branch finishes the work.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string stored = storedRowOf(delta);
        if (!stored.empty()) {
            // The stored key replaces whatever key the sender gave the row.
            delta.setString(kRowUuid, stored);
            SetSQL(0,
                   "UPDATE SECURITY_ACCESS SET ACCESS_LEVEL = :ACCESS_LEVEL, USER_KIND = "
                   ":USER_KIND WHERE UUID = :UUID");
            SetParamString(0, "ACCESS_LEVEL", true, text(delta, kAccessLevel));
            SetParamString(0, "USER_KIND", true, text(delta, kUserKind));
            SetParamString(0, "UUID", true, stored);
            ExecStatement(0);
            return;
        }
        // A key generated here is also written to the delta, so that the row in the request and
        // the row in the table share it.
        std::string uuid = text(delta, kRowUuid);
        if (protocol::trimWhitespace(uuid).empty()) {
            uuid = NewUUID();
            delta.setString(kRowUuid, uuid);
        }
        SetSQL(0,
               "INSERT INTO SECURITY_ACCESS (UUID, SECURITY_ITEM_UUID, SECURITY_KIND_UUID, "
               "USER_KIND, USER_UUID, ACCESS_LEVEL) VALUES (:UUID, :SECURITY_ITEM_UUID, "
               ":SECURITY_KIND_UUID, :USER_KIND, :USER_UUID, :ACCESS_LEVEL)");
        SetParamString(0, "UUID", true, uuid);
        SetParamString(0, "SECURITY_ITEM_UUID", true, text(delta, kItem));
        SetParamString(0, "SECURITY_KIND_UUID", true, text(delta, kKindDetail));
        SetParamString(0, "USER_KIND", true, text(delta, kUserKind));
        SetParamString(0, "USER_UUID", true, text(delta, kUser));
        SetParamString(0, "ACCESS_LEVEL", true, text(delta, kAccessLevel));
        try {
            ExecStatement(0);
            // The constraint is recognised by its name in the error text, so renaming it in the
            // schema means changing kOneValueKey as well; otherwise a lost insert would be
            // rethrown instead of tried again.
            return;
        } catch (const server::db::DbError& e) {
            // Another key (a row key repeated) fails the request as it is.
            if (e.kind() != server::db::DbErrorKind::UniqueViolation ||
                std::string_view(e.what()).find(kOneValueKey) == std::string_view::npos)
                throw;
        }
    }
    // Reached when both inserts hit the unique key although each lookup before them had found no
    // row.
    RaiseError(reply::kDuplicate,
               "Otro usuario acaba de guardar un valor del mismo permiso para ese usuario o grupo "
               "en ese nodo. Vuelva a cargar los permisos y repita el cambio.");
}

// Uses slot 1, which leaves slot 0 to the writes. An empty result means no row holds the triple;
// USER_KIND is not part of the search.
std::string TServerObjectSECURITY_UPDATE::storedRowOf(protocol::MemTable& delta) {
    SetSQL(1,
           "SELECT UUID FROM SECURITY_ACCESS WHERE USER_UUID = :USER_UUID AND "
           "SECURITY_ITEM_UUID = :SECURITY_ITEM_UUID AND SECURITY_KIND_UUID = :SECURITY_KIND_UUID");
    SetParamString(1, "USER_UUID", true, text(delta, kUser));
    SetParamString(1, "SECURITY_ITEM_UUID", true, text(delta, kItem));
    SetParamString(1, "SECURITY_KIND_UUID", true, text(delta, kKindDetail));
    server::db::TInterfaseDataset& q = Statement(1);
    q.Open();
    const std::string stored = q.Eof() ? std::string() : q.FieldAsString(0);
    q.Close();
    return stored;
}

void TServerObjectSECURITY_UPDATE::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    BindStatement(1);
    // A request without a dataset has nothing to write and still succeeds.
    if (request.DatasetCount() < 1) {
        SetUpdateKind(update::kForwardM);
        return;
    }
    protocol::MemTable& delta = request.Dataset(0);
    // Fields are read by position, so the width is checked before any row is touched. An empty
    // delta may have any width, since the loop does not run.
    if (delta.rowCount() > 0 && delta.fieldCount() < kDeltaFields)
        RaiseError(reply::kNotWritten, "Datos de permisos invalidos.");
    for (delta.first(); !delta.eof(); delta.next()) {
        const std::string action = text(delta, kAction);
        if (action == "I") {
            insertOrChange(delta);
            continue;
        }
        if (action == "U") {
            // Only the level changes, on the row found by its key; owner, item and definition stay
            // as stored.
            SetSQL(0, "UPDATE SECURITY_ACCESS SET ACCESS_LEVEL = :ACCESS_LEVEL WHERE UUID = :UUID");
            SetParamString(0, "ACCESS_LEVEL", true, text(delta, kAccessLevel));
            SetParamString(0, "UUID", true, text(delta, kRowUuid));
        } else if (action == "D") {
            SetSQL(0, "DELETE FROM SECURITY_ACCESS WHERE UUID = :UUID");
            SetParamString(0, "UUID", true, text(delta, kRowUuid));
        } else {
            // Unknown or empty actions are skipped without an error. Falling through instead would
            // execute the statement left over from an earlier row.
            continue;
        }
        ExecStatement(0);
    }
    delta.first();
    SetUpdateKind(update::kForwardM);
}

// --- SECURITY_APPLYCHANGES

void TServerObjectSECURITY_APPLYCHANGES::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    if (request.DatasetCount() > 0) {
        protocol::MemTable& rows = request.Dataset(0);
        // The SQL is set once for all rows, and only the parameters change in the loop.
        SetSQL(0,
               "UPDATE SECURITY_ACCESS SET ACCESS_LEVEL = :ACCESS_LEVEL WHERE "
               "SECURITY_KIND_UUID = :SECURITY_KIND_UUID AND SECURITY_ITEM_UUID = "
               ":SECURITY_ITEM_UUID AND USER_UUID = :USER_UUID");
        for (rows.first(); !rows.eof(); rows.next()) {
            SetParamString(0, "ACCESS_LEVEL", true, cell(rows, "ACCESO"));
            SetParamString(0, "SECURITY_KIND_UUID", true, cell(rows, "SECURITY_KIND_UUID"));
            SetParamString(0, "SECURITY_ITEM_UUID", true, cell(rows, "SECURITY_ITEM_UUID"));
            SetParamString(0, "USER_UUID", true, cell(rows, "USER_UUID"));
            int64_t changed = 0;
            try {
                changed = ExecStatement(0);
            } catch (const server::db::DbError&) {
                changed = 0;
            }
            // A database error and a triple without a row end alike. If the second of three rows
            // matches nothing, the third is not tried and the first one's change is lost too. The
            // return also leaves SetUpdateKind uncalled.
            if (changed < 1) {
                // Nothing is kept: the request is rolled back.
                Reply().Code = reply::kNotUpdated;
                return;
            }
        }
    }
    SetUpdateKind(update::kForwardM);
}

// --- SECURITY_GET_USER

void TServerObjectSECURITY_GET_USER::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    server::db::TInterfaseDataset& q = Statement(0);
    // Any kind other than "G", an empty one included, is looked up as a person.
    SetSQL(0, Request().GetAsString("USER_KIND") == "G"
                  ? "SELECT DESCRIPTION FROM USER_GROUPS WHERE UUID = :UUID"
                  : "SELECT NAME FROM PERSONS WHERE UUID = :UUID");
    SetParamString(0, "UUID", true, Request().GetAsString("USER_UUID"));
    q.Open();
    // An unknown UUID is not an error: the reply succeeds with an empty USER_NAME.
    Reply().SetAsString("USER_NAME", q.Eof() ? std::string() : q.FieldAsString(0));
    q.Close();
}

}  // namespace server::accounts
