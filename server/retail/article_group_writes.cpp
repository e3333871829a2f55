/*
 * Adds, modifies and deletes article groups together with their members, a member being a row in
 * ART_ITEMS and one with the same UUID in the kind's base table. A command finds the kind, stamps
 * the request and then writes; add and modify also build the member list, save it, spread cost and
 * price, and read the group back for the push. Group and member writes share statement 0, and the
 * small reads between them share RawQuery(1), so a helper must be done with a query before the
 * next one sets its SQL. Generated keys and the member list are put into the request, which lets a
 * replay write the same rows.
 */
#include "server/retail/article_group_writes.h"

#include <cmath>
#include <set>
#include <string>

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "server/core/context/client.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/retail/adjustment_receipt.h"
#include "server/retail/article_groups.h"
#include "server/retail/article_kind_cache.h"
#include "server/staff/row_fields.h"

namespace server::retail {

using namespace server::core;
using server::staff::rowText;

namespace {

std::string barcodeTakenText() {
    return protocol::utf8ToLatin1("Ya existe un artículo con ese código de barras.");
}

std::string memberBarcodeTakenText(const std::string& barcode) {
    // Only the fixed text is converted; the barcode is added as the row holds it.
    return protocol::utf8ToLatin1("Ya existe un item con ese código de barras: ") + "\"" + barcode +
           "\"";
}

// The whole number of a reorder value; a half goes to the even neighbour.
int32_t wholeNumber(double value) {
    // nearbyint follows the current rounding mode, by default ties to even: 2.5 becomes 2 and 3.5
    // becomes 4.
    return static_cast<int32_t>(std::nearbyint(value));
}

}  // namespace

// --- shared steps

const ArticleKindDef& TArticleGroupWriteServer::RequestKind() {
    // Loaded at the first call and held in m_kinds, because the returned reference points into the
    // registry and the commands use it to their end.
    if (!m_kinds) m_kinds = companyArticleKinds(Company(), RawQuery(0));
    const ArticleKindDef& kind = resolveGroupKind(Request(), m_kinds.get(), kindMissingText());
    // Called for its refusal alone: a kind without a dimension is turned down before anything is
    // written.
    groupDimension(kind);
    return kind;
}

// Tells three origins apart. With a session, the stamps and price list are overwritten; with
// neither session nor CHANGE_SESSION, just the time is set; with CHANGE_SESSION but no session,
// the request stays as it is. The first two also get STATUS "A", even for a deletion, where
// MarkDeleted binds its own "D".
void TArticleGroupWriteServer::StampGroup(bool adding) {
    protocol::TClientServerMessage& request = Request();
    if (Session()) {
        // A client's request: whatever it carried, the session stamps it and
        // the member list is built here.
        request.SetAsString(field::kChangeSession, Session()->SessionID());
        request.SetAsDateTime(field::kChangeTimestamp, protocol::DateTime::now());
        request.SetAsString("DEFAULT_PRICE_LIST_UUID", sessionPriceList(Session()));
        request.SetAsBoolean("NOT_FIRST", false);
    } else if (request.GetAsString(field::kChangeSession).empty()) {
        request.SetAsDateTime(field::kChangeTimestamp, protocol::DateTime::now());
    } else {
        return;  // a replay keeps what its source wrote
    }
    request.SetAsString("STATUS", "A");
    // An add replaces whatever UUID the request held. Modify and delete keep it, as it names the
    // group to work on.
    if (adding) request.SetAsString("UUID", NewUUID());
}

// Answers whether `sql`, which has to name :UUID, returns a row. It runs on RawQuery(1) and so
// leaves statement 0 alone. SaveMembers passes texts without a status condition, so a deleted row
// is found too and is brought back by an UPDATE, not inserted again under the same key.
bool TArticleGroupWriteServer::RowExists(const std::string& sql, const std::string& uuid) {
    server::db::TInterfaseDataset& q = RawQuery(1);
    q.SetSQL(sql);
    q.SetParamByNameAsString("UUID", uuid);
    q.Open();
    const bool found = !q.Eof();
    q.Close();
    return found;
}

// Binds on statement 0 after its SQL is set. `withStatus` has to match that text: true where
// :STATUS takes the request's value, false where the text has no :STATUS or the caller binds
// another value, as MarkDeleted does.
void TArticleGroupWriteServer::BindStamps(bool withStatus) {
    const protocol::TClientServerMessage& request = Request();
    if (withStatus) SetParamString(0, "STATUS", true, request.GetAsString("STATUS"));
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
}

// Keeps the row and sets its STATUS to "D" with the request's stamps. The result counts the rows
// matched by UUID, so 0 means there is no such row, while a row already deleted still counts.
// `table` goes into the text unchanged, so callers pass a quoted or a fixed name.
int64_t TArticleGroupWriteServer::MarkDeleted(const std::string& table, const std::string& uuid) {
    SetSQL(0, "UPDATE " + table +
                  " SET STATUS = :STATUS, CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = "
                  ":CHANGE_TIMESTAMP WHERE UUID = :UUID");
    BindStamps(false);
    SetParamString(0, "STATUS", true, "D");
    SetParamString(0, "UUID", true, uuid);
    return ExecStatement(0);
}

// The two filters differ for a status that is neither "A" nor "D": `activeOnly` leaves such a row
// out, the other filter takes it. The keys are collected and the query closed before returning, so
// callers can update those rows while they walk the list.
std::vector<std::string> TArticleGroupWriteServer::MemberKeys(const ArticleKindDef& kind,
                                                              bool activeOnly) {
    std::vector<std::string> keys;
    server::db::TInterfaseDataset& q = RawQuery(1);
    q.SetSQL("SELECT UUID FROM " + baseTableName(kind) + " WHERE GROUP_UUID = :GROUP_UUID AND " +
             (activeOnly ? "STATUS = :STATUS" : "STATUS <> :STATUS"));
    q.SetParamByNameAsString("GROUP_UUID", Request().GetAsString("UUID"));
    q.SetParamByNameAsString("STATUS", activeOnly ? "A" : "D");
    q.Open();
    for (; !q.Eof(); q.Next()) keys.push_back(protocol::trimWhitespace(q.FieldAsString(0)));
    q.Close();
    return keys;
}

// Compares with active groups alone, so a deleted group frees its barcode. `excludeOwn` adds the
// condition and its parameter together; without it, a modify that keeps its barcode would find its
// own row. `code` is the reply code for the refusal, which differs between add and modify.
void TArticleGroupWriteServer::CheckGroupBarcode(const ArticleKindDef& kind, int code,
                                                 bool excludeOwn) {
    protocol::TClientServerMessage& request = Request();
    SetSQL(0, "SELECT BARCODE FROM " + groupTableName(kind) +
                  " WHERE BARCODE = :BARCODE AND STATUS = :STATUS" +
                  (excludeOwn ? " AND UUID <> :UUID" : ""));
    SetParamString(0, "BARCODE", true, request.GetAsString("BARCODE"));
    SetParamString(0, "STATUS", true, "A");
    if (excludeOwn) SetParamString(0, "UUID", true, request.GetAsString("UUID"));
    server::db::TInterfaseDataset& q = Statement(0);
    q.Open();
    const bool taken = !q.Eof();
    q.Close();
    if (taken) RaiseError(code, barcodeTakenText());
}

// Turns the ticked rows of request dataset 0 into dataset 1, one row per member. StampGroup must
// have run, since the group's UUID is read from the request. A group "Camisa" with a ticked value
// described as "Rojo" gives a member "Camisa Rojo", with the value's key in COL_LINK.
protocol::MemTable& TArticleGroupWriteServer::MemberList(const ArticleKindDef& kind, bool modify) {
    protocol::TClientServerMessage& request = Request();
    protocol::MemTable& members = request.Dataset(1);
    // Only a replay (no session) brings the list of its first run.
    if (!Session() && request.GetAsBoolean("NOT_FIRST")) {
        members.first();
        return members;
    }
    const ArticleKindDimension& dimension = groupDimension(kind);
    // The order of these definitions fixes positions 0 to 5 used by the set calls below; change
    // both together.
    members.clearFieldDefs();
    members.addFieldDef({"UUID", protocol::FieldType::String, 22});
    for (const char* name : {"DESCRIPTION", "BARCODE", "COL_LINK"})
        members.addFieldDef({name, protocol::FieldType::String, 50});
    members.addFieldDef({"REQUEST_POINT", protocol::FieldType::Float, 0});
    members.addFieldDef({"TO_REQUEST", protocol::FieldType::Float, 0});
    members.open();

    const std::string group = request.GetAsString("UUID");
    const std::string description = request.GetAsString("DESCRIPTION");
    const std::string barcode = request.GetAsString("BARCODE");
    server::db::TInterfaseDataset& q = RawQuery(1);
    protocol::MemTable& matrix = request.Dataset(0);
    for (matrix.first(); !matrix.eof(); matrix.next()) {
        // A value that is not ticked gets no entry, and its absence is what makes a modify delete
        // its member.
        if (protocol::trimWhitespace(rowText(matrix, "COL_CHECK")) != "T") continue;
        const std::string value = protocol::trimWhitespace(rowText(matrix, "COL_UUID"));
        std::string uuid;
        // A new group has no members yet, so an add skips the search. In a modify, leaving it out
        // would give a value that is ticked again a second row in the group.
        if (modify) {
            // The member this value had, even a deleted one, comes back.
            q.SetSQL("SELECT UUID FROM " + baseTableName(kind) +
                     " WHERE GROUP_UUID = :GROUP_UUID AND " + quotedName(dimension.columnName) +
                     " = :DIMENSION_VALUE");
            q.SetParamByNameAsString("GROUP_UUID", group);
            q.SetParamByNameAsString("DIMENSION_VALUE", value);
            q.Open();
            if (!q.Eof()) uuid = protocol::trimWhitespace(q.FieldAsString(0));
            q.Close();
        }
        if (uuid.empty()) uuid = NewUUID();
        q.SetSQL("SELECT BARCODE FROM " + quotedName(dimension.table) + " WHERE UUID = :UUID");
        q.SetParamByNameAsString("UUID", value);
        q.Open();
        // Group barcode 8400 and a value with barcode 07 give 840007. A value without a row or a
        // barcode adds nothing, so its member carries the group's barcode alone.
        const std::string suffix = q.Eof() || q.FieldIsNull(0) ? "" : q.FieldAsString(0);
        q.Close();
        members.append();
        members.setString(0, uuid);
        members.setString(1, description + " " + rowText(matrix, "COL_DESC"));
        members.setString(2, barcode + suffix);
        members.setString(3, value);
        members.setFloat(4, rowFloat(matrix, "REQUEST_POINT"));
        members.setFloat(5, rowFloat(matrix, "TO_REQUEST"));
    }
    matrix.first();
    // Marks the list as built: a replay of this request then takes the stored rows with their
    // UUIDs and does not draw new ones.
    request.SetAsBoolean("NOT_FIRST", true);
    members.first();
    return members;
}

// Binds the same groupColumns list from which add and modify build their SQL, so text and
// parameters stay in step. valueType picks the conversion: 1 text, 4 date and time, 6 integer, 7
// floating point. Another type binds null, so its placeholder is not left without a value.
void TArticleGroupWriteServer::BindGroupFields(const ArticleKindDef& kind) {
    const protocol::TClientServerMessage& request = Request();
    for (const server::schema::ArticleKindField* field : groupColumns(kind)) {
        const std::string& column = field->columnName;
        switch (field->valueType) {
            case 1:
                SetParamString(0, column, true, request.GetAsString(column));
                break;
            case 4:
                SetParamDateTimeOrNull(0, column, request.GetAsDateTime(column));
                break;
            case 6:
                SetParamInteger(0, column, request.GetAsInteger(column));
                break;
            case 7:
                SetParamFloat(0, column, request.GetAsFloat(column));
                break;
            default:
                SetParamNull(0, column);
        }
    }
}

// Writes the listed members one by one: barcode check, ART_ITEMS row, base-table row. Both tables
// are updated where the key exists and inserted otherwise. `code` is the reply code for a barcode
// that another active article holds.
void TArticleGroupWriteServer::SaveMembers(const ArticleKindDef& kind, protocol::MemTable& members,
                                           int code) {
    const protocol::TClientServerMessage& request = Request();
    const std::string dimension = quotedName(groupDimension(kind).columnName);
    const std::string base = baseTableName(kind);
    const int requestPoint = members.fieldIndex("REQUEST_POINT");
    const int toRequest = members.fieldIndex("TO_REQUEST");
    for (members.first(); !members.eof(); members.next()) {
        const std::string uuid = protocol::trimWhitespace(rowText(members, "UUID"));
        const std::string barcode = rowText(members, "BARCODE");
        // Checked right before the member is written, so a barcode repeated within the list is
        // also caught, against the row saved a moment earlier. The UUID condition lets a member
        // keep its own barcode.
        SetSQL(0,
               "SELECT BARCODE FROM ART_ITEMS WHERE BARCODE = :BARCODE AND STATUS = :STATUS AND "
               "UUID <> :UUID");
        SetParamString(0, "BARCODE", true, barcode);
        SetParamString(0, "STATUS", true, "A");
        SetParamString(0, "UUID", true, uuid);
        server::db::TInterfaseDataset& q = Statement(0);
        q.Open();
        const bool taken = !q.Eof();
        q.Close();
        if (taken) RaiseError(code, memberBarcodeTakenText(barcode));

        const bool itemExists = RowExists("SELECT UUID FROM ART_ITEMS WHERE UUID = :UUID", uuid);
        SetSQL(0, itemExists
                      ? "UPDATE ART_ITEMS SET DESCRIPTION = :DESCRIPTION, BARCODE = :BARCODE, "
                        "REQUEST_POINT = :REQUEST_POINT, TO_REQUEST = :TO_REQUEST, STATUS = "
                        ":STATUS, CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = "
                        ":CHANGE_TIMESTAMP WHERE UUID = :UUID"
                      : "INSERT INTO ART_ITEMS (UUID, DESCRIPTION, BARCODE, ARTICLE_KIND_UUID, "
                        "REQUEST_POINT, TO_REQUEST, STATUS, CHANGE_SESSION, CHANGE_TIMESTAMP) "
                        "VALUES (:UUID, :DESCRIPTION, :BARCODE, :ARTICLE_KIND_UUID, "
                        ":REQUEST_POINT, :TO_REQUEST, :STATUS, :CHANGE_SESSION, "
                        ":CHANGE_TIMESTAMP)");
        SetParamString(0, "UUID", true, uuid);
        SetParamString(0, "DESCRIPTION", true, rowText(members, "DESCRIPTION"));
        SetParamString(0, "BARCODE", true, barcode);
        // The kind is fixed when the article is created; the UPDATE text has no such parameter, so
        // it is bound for the insert alone.
        if (!itemExists) SetParamString(0, "ARTICLE_KIND_UUID", true, kind.key);
        // A list that lacks the column stores null, while a listed value is stored as a whole
        // number.
        if (requestPoint >= 0)
            SetParamInteger(0, "REQUEST_POINT", wholeNumber(members.asFloat(requestPoint)));
        else
            SetParamNull(0, "REQUEST_POINT");
        if (toRequest >= 0)
            SetParamInteger(0, "TO_REQUEST", wholeNumber(members.asFloat(toRequest)));
        else
            SetParamNull(0, "TO_REQUEST");
        BindStamps(true);
        ExecStatement(0);

        // Looked up apart from the ART_ITEMS row, so a member that has one of the two rows gets
        // the other inserted.
        const bool memberExists =
            RowExists("SELECT UUID FROM " + base + " WHERE UUID = :UUID", uuid);
        SetSQL(0, memberExists ? "UPDATE " + base +
                                     " SET STATUS = :STATUS, CHANGE_SESSION = :CHANGE_SESSION, "
                                     "CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP, " +
                                     dimension + " = :DIMENSION_VALUE WHERE UUID = :UUID"
                               : "INSERT INTO " + base +
                                     " (UUID, STATUS, CHANGE_SESSION, CHANGE_TIMESTAMP, "
                                     "GROUP_UUID, " +
                                     dimension +
                                     ") VALUES (:UUID, :STATUS, :CHANGE_SESSION, "
                                     ":CHANGE_TIMESTAMP, :GROUP_UUID, :DIMENSION_VALUE)");
        SetParamString(0, "UUID", true, uuid);
        // An existing row keeps its group; GROUP_UUID is written when the row is created.
        if (!memberExists) SetParamString(0, "GROUP_UUID", true, request.GetAsString("UUID"));
        SetParamString(0, "DIMENSION_VALUE", true,
                       protocol::trimWhitespace(rowText(members, "COL_LINK")));
        BindStamps(true);
        ExecStatement(0);
    }
    members.first();
}

// Has to follow SaveMembers, whose INSERT leaves COST out: this step gives newly created members
// their cost. Prices are then written member by member into the request's price list.
void TArticleGroupWriteServer::PropagateCostAndPrice(const ArticleKindDef& kind,
                                                     protocol::MemTable& members) {
    protocol::TClientServerMessage& request = Request();
    const std::string group = request.GetAsString("UUID");
    const std::string base = baseTableName(kind);
    server::db::TInterfaseDataset& q = RawQuery(1);
    // ORDER BY makes the choice repeatable: the lowest member key goes into the request as
    // ITEM_PRICE_UUID, or an empty text when the group has no rows.
    q.SetSQL("SELECT FIRST 1 UUID FROM " + base + " WHERE GROUP_UUID = :GROUP_UUID ORDER BY UUID");
    q.SetParamByNameAsString("GROUP_UUID", group);
    q.Open();
    request.SetAsString("ITEM_PRICE_UUID",
                        q.Eof() ? std::string() : protocol::trimWhitespace(q.FieldAsString(0)));
    q.Close();

    // Every member that differs, not only when the first one does.
    if (hasMemberCost(kind)) {
        // IS DISTINCT FROM treats null as a value that differs, so a member without a cost is
        // updated too; with <> it would be skipped. Rows that already hold the cost are not
        // written again.
        SetSQL(0, "UPDATE " + base +
                      " SET COST = :COST WHERE GROUP_UUID = :GROUP_UUID AND COST IS DISTINCT "
                      "FROM :COST");
        SetParamFloat(0, "COST", request.GetAsFloat("COST"));
        SetParamString(0, "GROUP_UUID", true, group);
        ExecStatement(0);
    }
    // A price needs a price list to live in.
    const std::string priceList = request.GetAsString("DEFAULT_PRICE_LIST_UUID");
    // For a client's request the list came from the session in StampGroup; a replay uses the one
    // it carries. A blank one ends the step here, with the cost already written.
    if (protocol::trimWhitespace(priceList).empty()) return;
    const double price = request.GetAsFloat("PRICE");
    for (members.first(); !members.eof(); members.next())
        UpsertPrice(protocol::trimWhitespace(rowText(members, "UUID")), priceList, 1, price);
    members.first();
}

// Runs after the writes, so the push carries the group as stored, along with the descriptions of
// its lookup fields. query.text() already holds a WHERE, hence the AND before the key.
void TArticleGroupWriteServer::FinishGroup(const ArticleKindDef& kind) {
    const std::string group = Request().GetAsString("UUID");
    const GroupQuery query = groupQuery(kind);
    SetSQL(0, query.text() + " AND A.UUID = :UUID");
    SetParamString(0, "UUID", true, group);
    server::db::TInterfaseDataset& q = Statement(0);
    q.Open();
    server::db::LoadDatasetFromQuery(Push(), 0, q);
    q.Close();
    Reply().SetAsString("UUID", group);
    SetUpdateKind(update::kForwardM);
}

// --- the commands

void TServerObjectITEMS_GROUPS_ADD::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    request.SetDefaultDescription(protocol::utf8ToLatin1("Alta de artículo ") +
                                  request.GetAsString("DESCRIPTION"));
    BindStatement(0);
    // The kind comes before everything else, as it supplies the table and column names; the stamps
    // come next, because the member list and the INSERT read the new UUID.
    const ArticleKindDef& kind = RequestKind();
    StampGroup(true);
    if (!request.GetAsString("BARCODE").empty()) CheckGroupBarcode(kind, reply::kNotWritten, false);
    protocol::MemTable& members = MemberList(kind, false);

    std::string columns = "UUID, STATUS, CHANGE_SESSION, CHANGE_TIMESTAMP";
    std::string values = ":UUID, :STATUS, :CHANGE_SESSION, :CHANGE_TIMESTAMP";
    for (const server::schema::ArticleKindField* field : groupColumns(kind)) {
        // quotedName refuses a name that is not a plain identifier before the next line uses the
        // same name, unquoted, as a parameter name.
        columns += ", " + quotedName(field->columnName);
        values += ", :" + field->columnName;
    }
    SetSQL(0, "INSERT INTO " + groupTableName(kind) + " (" + columns + ") VALUES (" + values + ")");
    SetParamString(0, "UUID", true, request.GetAsString("UUID"));
    BindStamps(true);
    BindGroupFields(kind);
    ExecStatement(0);

    SaveMembers(kind, members, reply::kNotWritten);
    PropagateCostAndPrice(kind, members);
    FinishGroup(kind);
}

// Updates the group, deletes members whose value is no longer ticked and saves the rest. If S and
// M were ticked and now M and L are, the member for S is deleted, M is updated under its key, and
// L gets its former key back or a new one.
void TServerObjectITEMS_GROUPS_MODIFY::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    request.SetDefaultDescription(protocol::utf8ToLatin1("Modificación de artículo ") +
                                  request.GetAsString("DESCRIPTION"));
    BindStatement(0);
    const ArticleKindDef& kind = RequestKind();
    StampGroup(false);
    CheckGroupBarcode(kind, reply::kNotUpdated, true);
    protocol::MemTable& members = MemberList(kind, true);

    std::string sets = "CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP";
    for (const server::schema::ArticleKindField* field : groupColumns(kind))
        sets += ", " + quotedName(field->columnName) + " = :" + field->columnName;
    const std::string group = request.GetAsString("UUID");
    SetSQL(0, "UPDATE " + groupTableName(kind) + " SET " + sets + " WHERE UUID = :UUID");
    SetParamString(0, "UUID", true, group);
    // STATUS is not among the assignments, so it must not be bound here.
    BindStamps(false);
    BindGroupFields(kind);
    // No row matched the UUID, so the modify is refused before any member is touched.
    if (ExecStatement(0) < 1)
        RaiseError(reply::kNotUpdated,
                   protocol::utf8ToLatin1("No se ha podido modificar el artículo."));

    // The members of values no longer ticked are deleted.
    std::set<std::string> kept;
    for (members.first(); !members.eof(); members.next())
        kept.insert(protocol::trimWhitespace(rowText(members, "UUID")));
    // Active members alone are compared, so members deleted earlier keep the stamps of their own
    // deletion. The keys are trimmed on both sides; otherwise a padded key would miss its entry in
    // `kept` and be deleted.
    for (const std::string& uuid : MemberKeys(kind, true)) {
        if (kept.count(uuid)) continue;
        MarkDeleted(baseTableName(kind), uuid);
        MarkDeleted("ART_ITEMS", uuid);
    }

    // Saved after the deletions because the barcode check looks at active articles: a barcode
    // given up by a deleted member can be used again in the same request.
    SaveMembers(kind, members, reply::kNotUpdated);
    PropagateCostAndPrice(kind, members);
    FinishGroup(kind);
}

// Marks the group and its members as deleted; no row is removed. The group goes first, so an
// unknown UUID is refused before the members are read.
void TServerObjectITEMS_GROUPS_DELETE::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    request.SetDefaultDescription(protocol::utf8ToLatin1("Baja de artículo"));
    BindStatement(0);
    const ArticleKindDef& kind = RequestKind();
    StampGroup(false);
    const std::string group = request.GetAsString("UUID");
    if (MarkDeleted(groupTableName(kind), group) < 1)
        RaiseError(reply::kNotDeleted,
                   protocol::utf8ToLatin1("No se ha podido eliminar el artículo."));
    // Takes members of any status but "D", so one that is neither active nor deleted goes too. The
    // key is the same in both tables.
    for (const std::string& uuid : MemberKeys(kind, false)) {
        MarkDeleted("ART_ITEMS", uuid);
        MarkDeleted(baseTableName(kind), uuid);
    }
    // The group is not read back through FinishGroup, whose query leaves out rows with STATUS "D";
    // reply and push carry its key instead.
    Reply().SetAsString("UUID", group);
    Push().SetAsString("UUID", group);
    SetUpdateKind(update::kForwardM);
}

}  // namespace server::retail
