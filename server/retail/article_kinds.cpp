/*
 * Serves the commands that list, add, change and delete article kinds. An add or update stamps the
 * request, checks its names and types, writes the ART_KINDS row, then the properties of both
 * datasets, and pushes the resulting row. These steps pass the kind's UUID and values along in the
 * request itself, so their order matters. After the commit Notify drops the company's cached
 * definitions. Deleting marks the row with STATUS 'D', which the kind query and the cache loader
 * filter out.
 */
#include "server/retail/article_kinds.h"

#include <set>
#include <string>

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "server/core/context/client.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/retail/article_kind_cache.h"
#include "server/retail/kind_identifiers.h"
#include "server/retail/kind_tables.h"
#include "server/staff/row_fields.h"

namespace server::retail {

using namespace server::core;
using server::staff::rowText;

// ART_KIND_DETAIL is joined twice, as B for the article property flagged IS_COL and as D for the
// one flagged IS_ROW. They are left joins so that a kind without such a property is still listed,
// with null captions.
const TableDescription kArticleKinds{
    .prefix = "ART_KINDS",
    .table = "ART_KINDS",
    .view =
        "SELECT A.*, B.DESCRIPTION FIELD_X, B.DESCRIPTION FIELD_X2, D.DESCRIPTION FIELD_Y "
        "FROM ART_KINDS A LEFT JOIN ART_KIND_DETAIL B ON (B.KIND_UUID = A.UUID AND "
        "B.PROPERTY_KIND='A' AND B.IS_COL='T') LEFT JOIN ART_KIND_DETAIL D ON (D.KIND_UUID "
        "= A.UUID AND D.PROPERTY_KIND='A' AND D.IS_ROW='T') WHERE (A.STATUS <> 'D')",
    .aliases = {{"A", "ART_KINDS"}, {"B", "ART_KIND_DETAIL"}, {"D", "ART_KIND_DETAIL"}},
    .findColumn1 = "A.DESCRIPTION",
};

namespace {

// CheckKindRequest and SaveProperties share this test, so a row that the check passes over is also
// not written.
bool isProperty(const protocol::MemTable& rows) {
    return !protocol::trimWhitespace(rowText(rows, "DESCRIPTION")).empty() &&
           !rowText(rows, "DATA_TYPE").empty();
}

}  // namespace

// --- writes

int TArticleKindWriteServer::Notify(protocol::TClientServerMessage& message) {
    // The drop comes first, so the old definitions are gone before the base class handles the
    // message; its result is returned unchanged.
    dropArticleKinds(Company());
    return TDbBaseServer::Notify(message);
}

void TArticleKindWriteServer::StampKind(bool adding) {
    protocol::TClientServerMessage& request = Request();
    // A request that already carries a change session is left as it came. An add of that sort has
    // to bring its own STATUS and UUID, because the insert takes both from the request.
    if (!request.GetAsString(field::kChangeSession).empty()) return;
    request.SetAsString(field::kChangeSession, Session() ? Session()->SessionID() : std::string());
    request.SetAsDateTime(field::kChangeTimestamp, protocol::DateTime::now());
    if (adding) {
        request.SetAsString("STATUS", "A");
        // Kept in the request because the insert, SaveProperties and the push all take the UUID
        // from there.
        request.SetAsString("UUID", NewUUID());
    }
}

void TArticleKindWriteServer::CheckKindRequest(int code) {
    protocol::TClientServerMessage& request = Request();
    const std::string table = request.GetAsString("BASE_TABLE");
    if (!isBaseTableName(table)) RaiseError(code, invalidNameText(table));
    for (int index = 0; index < 2 && index < request.DatasetCount(); ++index) {
        protocol::MemTable& rows = request.Dataset(index);
        for (rows.first(); !rows.eof(); rows.next()) {
            if (!isProperty(rows)) continue;
            const std::string type = rowText(rows, "DATA_TYPE");
            if (!isKnownDataType(type)) RaiseError(code, invalidTypeText(type));
            const std::string name = rowText(rows, "NAME");
            // TIPO:: types skip the name check because the cache loader gives TIPO::TALLE and
            // TIPO::COLOR the fixed columns SIZE_UUID and COLOR_UUID, whatever NAME says.
            if (!type.starts_with("TIPO::") && !isPlainIdentifier(name))
                RaiseError(code, invalidNameText(name));
        }
        rows.first();
    }
}

void TArticleKindWriteServer::SaveProperties(int index, bool prune) {
    protocol::TClientServerMessage& request = Request();
    // An absent dataset returns before the pruning, so an update sent without dataset 1 leaves the
    // stored item properties alone. A dataset that is present but empty does reach it, and with
    // prune set the stored properties of that kind are deleted.
    if (index >= request.DatasetCount()) return;
    protocol::MemTable& rows = request.Dataset(index);
    const std::string kind = request.GetAsString("UUID");
    const std::string propertyKind = index == 0 ? "A" : "I";
    const bool matrix = request.GetAsString("STRUCTURE") == "M";
    if (prune) {
        std::set<std::string> kept;
        for (rows.first(); !rows.eof(); rows.next()) {
            if (!protocol::trimWhitespace(rowText(rows, "DESCRIPTION")).empty() &&
                !protocol::trimWhitespace(rowText(rows, "NAME")).empty() &&
                !rowText(rows, "DATA_TYPE").empty())
                kept.insert(protocol::trimWhitespace(rowText(rows, "UUID")));
        }
        // Read to the end before the first delete, since q itself then runs the DELETE statements.
        // With a, b and c stored and a and c kept, just b is deleted.
        std::vector<std::string> stored;
        server::db::TInterfaseDataset& q = RawQuery(1);
        q.SetSQL(
            "SELECT UUID FROM ART_KIND_DETAIL WHERE KIND_UUID = :KIND_UUID AND PROPERTY_KIND = "
            ":PROPERTY_KIND");
        q.SetParamByNameAsString("KIND_UUID", kind);
        q.SetParamByNameAsString("PROPERTY_KIND", propertyKind);
        q.Open();
        for (int guard = 0; !q.Eof() && guard < 1000; ++guard, q.Next())
            stored.push_back(protocol::trimWhitespace(q.FieldAsString(0)));
        q.Close();
        for (const std::string& uuid : stored) {
            if (kept.count(uuid)) continue;
            q.SetSQL("DELETE FROM ART_KIND_DETAIL WHERE UUID = :UUID");
            q.SetParamByNameAsString("UUID", uuid);
            q.ExecSQL();
        }
    }
    for (rows.first(); !rows.eof(); rows.next()) {
        if (!isProperty(rows)) continue;
        std::string uuid = protocol::trimWhitespace(rowText(rows, "UUID"));
        if (uuid.empty()) {
            uuid = NewUUID();
            server::staff::setRowText(rows, "UUID", uuid);
        }
        const std::string description = rowText(rows, "DESCRIPTION");
        // The flags are worked out from the captions in the request, not read from the rows: with
        // FIELD_X "Talle", the article property described as "Talle" gets IS_COL. An empty FIELD_X
        // matches nothing, because isProperty has already passed over blank descriptions.
        const bool isCol = index == 0 && (description == request.GetAsString("FIELD_X") ||
                                          description == request.GetAsString("FIELD_X2"));
        const bool isRow = index == 0 && matrix && description == request.GetAsString("FIELD_Y");
        // The condition groups as (index == 0 || prune): item properties of a new kind are stored
        // with "T" whatever the row says, while article properties and the rows of an update take
        // the row's FIELD_ACTIVE.
        const std::string active = index == 0 || prune ? rowText(rows, "FIELD_ACTIVE") : "T";
        server::db::TInterfaseDataset& q = RawQuery(1);
        // The table decides between update and insert, not the command: a row that brings a UUID
        // not yet stored is inserted under that UUID.
        q.SetSQL("SELECT UUID FROM ART_KIND_DETAIL WHERE UUID = :UUID");
        q.SetParamByNameAsString("UUID", uuid);
        q.Open();
        const bool exists = !q.Eof();
        q.Close();
        SetSQL(0, exists ? "UPDATE ART_KIND_DETAIL SET NAME = :NAME, DESCRIPTION = :DESCRIPTION, "
                           "DATA_TYPE = :DATA_TYPE, IS_COL = :IS_COL, IS_ROW = :IS_ROW, "
                           "FIELD_ACTIVE = :FIELD_ACTIVE WHERE UUID = :UUID"
                         : "INSERT INTO ART_KIND_DETAIL (UUID, KIND_UUID, NAME, DESCRIPTION, "
                           "DATA_TYPE, PROPERTY_KIND, IS_COL, IS_ROW, FIELD_ACTIVE) VALUES (:UUID, "
                           ":KIND_UUID, :NAME, :DESCRIPTION, :DATA_TYPE, :PROPERTY_KIND, :IS_COL, "
                           ":IS_ROW, :FIELD_ACTIVE)");
        SetParamString(0, "UUID", true, uuid);
        // The UPDATE has no such parameters, so an existing property keeps its kind and its
        // PROPERTY_KIND.
        if (!exists) {
            SetParamString(0, "KIND_UUID", true, kind);
            SetParamString(0, "PROPERTY_KIND", true, propertyKind);
        }
        SetParamString(0, "NAME", true, rowText(rows, "NAME"));
        SetParamString(0, "DESCRIPTION", true, description);
        SetParamString(0, "DATA_TYPE", true, rowText(rows, "DATA_TYPE"));
        SetParamBoolean(0, "IS_COL", isCol);
        SetParamBoolean(0, "IS_ROW", isRow);
        SetParamString(0, "FIELD_ACTIVE", true, active);
        ExecStatement(0);
    }
    rows.first();
}

void TArticleKindWriteServer::PushKindRow(const std::string& uuid) {
    // Reads through the joined view, so FIELD_X and FIELD_Y are filled from the detail rows. That
    // is why callers save the properties first.
    readRowThroughView(kArticleKinds, Statement(0), uuid, Push());
}

void TServerObjectART_KINDS_ADD::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    request.SetDefaultDescription("Alta tipo de articulo " +
                                  QuoteOrNull(request.GetAsString("DESCRIPTION")));
    BindStatement(0);
    StampKind(true);
    CheckKindRequest(reply::kNotWritten);
    SetSQL(0,
           "INSERT INTO ART_KINDS (UUID, DESCRIPTION, STRUCTURE, BASE_TABLE, STOCK_MODE, "
           "STOCK_POLICY, KIND_STATUS, STATUS, CHANGE_TIMESTAMP, CHANGE_SESSION) VALUES (:UUID, "
           ":DESCRIPTION, :STRUCTURE, :BASE_TABLE, :STOCK_MODE, :STOCK_POLICY, :KIND_STATUS, "
           ":STATUS, :CHANGE_TIMESTAMP, :CHANGE_SESSION)");
    for (const char* column : {"UUID", "DESCRIPTION", "STRUCTURE", "BASE_TABLE", "STOCK_MODE",
                               "STOCK_POLICY", "KIND_STATUS", "STATUS", "CHANGE_SESSION"})
        SetParamString(0, column, true, request.GetAsString(column));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    if (ExecStatement(0) < 1)
        RaiseError(reply::kNotWritten, "No se ha podido agregar el tipo de articulo.");
    // No pruning: the kind is new and has no stored properties.
    SaveProperties(0, false);
    SaveProperties(1, false);
    const std::string uuid = request.GetAsString("UUID");
    PushKindRow(uuid);
    Reply().SetAsString("UUID", uuid);
    SetUpdateKind(update::kForwardM);
}

void TServerObjectART_KINDS_UPDATE::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    request.SetDefaultDescription(protocol::utf8ToLatin1("Modificación tipo de articulo"));
    BindStatement(0);
    StampKind(false);
    CheckKindRequest(reply::kNotWritten);
    SetSQL(0,
           "UPDATE ART_KINDS SET DESCRIPTION = :DESCRIPTION, STRUCTURE = :STRUCTURE, BASE_TABLE = "
           ":BASE_TABLE, STOCK_MODE = :STOCK_MODE, STOCK_POLICY = :STOCK_POLICY, KIND_STATUS = "
           ":KIND_STATUS, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP, CHANGE_SESSION = :CHANGE_SESSION "
           "WHERE UUID = :UUID");
    for (const char* column : {"UUID", "DESCRIPTION", "STRUCTURE", "BASE_TABLE", "STOCK_MODE",
                               "STOCK_POLICY", "KIND_STATUS", "CHANGE_SESSION"})
        SetParamString(0, column, true, request.GetAsString(column));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    if (ExecStatement(0) < 1)
        RaiseError(reply::kNotWritten, "No se ha podido modificar el tipo de articulo.");
    // With pruning, a dataset stands for the complete new list: a stored property it leaves out is
    // deleted.
    SaveProperties(0, true);
    SaveProperties(1, true);
    PushKindRow(request.GetAsString("UUID"));
    SetUpdateKind(update::kForwardM);
}

void TServerObjectART_KINDS_DELETE::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    request.SetDefaultDescription("Borrar tipo de articulo");
    BindStatement(0);
    StampKind(false);
    // The row and its ART_KIND_DETAIL rows stay in the database. CheckKindRequest is not called,
    // as the statement uses nothing from the request but the UUID and the stamp.
    SetSQL(0,
           "UPDATE ART_KINDS SET STATUS = 'D', CHANGE_SESSION = :CHANGE_SESSION, "
           "CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP WHERE UUID = :UUID");
    SetParamString(0, "UUID", true, request.GetAsString("UUID"));
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    if (ExecStatement(0) < 1)
        RaiseError(reply::kNotDeleted, "No se ha podido eliminar el tipo de articulo.");
    // Just the UUID is pushed: the kind query filters out deleted kinds, so PushKindRow would have
    // no row to read.
    Push().SetAsString("UUID", request.GetAsString("UUID"));
    SetUpdateKind(update::kForwardM);
}

// --- reads

void TServerObjectART_KINDS_DETAIL_INFO::Execute() {
    Request().SetDefaultDescription("Detalle de tipos de articulo");
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    server::db::TInterfaseDataset& q = Statement(0);
    // Dataset 0 holds the article properties and 1 the item properties, the same layout
    // SaveProperties expects back. One statement serves both rounds, so it is closed before the
    // second query is set.
    for (int index = 0; index < 2; ++index) {
        q.SetSQL(
            "SELECT UUID, NAME, DESCRIPTION, DATA_TYPE, IS_COL, IS_ROW, FIELD_ACTIVE FROM "
            "ART_KIND_DETAIL WHERE PROPERTY_KIND = :PROPERTY_KIND AND KIND_UUID = :KIND_UUID");
        q.SetParamByNameAsString("PROPERTY_KIND", index == 0 ? "A" : "I");
        q.SetParamByNameAsString("KIND_UUID", Request().GetAsString("UUID"));
        q.Open();
        server::db::LoadDatasetFromQuery(Reply(), index, q);
        q.Close();
    }
}

void addArticleKindCommands(std::vector<CommandEntry>& commands) {
    // Info and search have no class of their own here; the table templates are driven by
    // kArticleKinds.
    commands.push_back(makeCommand<TTableInfo<kArticleKinds>>("ART_KINDS_INFO"));
    commands.push_back(makeCommand<TTableSearch<kArticleKinds>>("ART_KINDS_SEARCH"));
    commands.push_back(makeCommand<TServerObjectART_KINDS_DETAIL_INFO>("ART_KINDS_DETAIL_INFO"));
    commands.push_back(makeCommand<TServerObjectART_KINDS_ADD>("ART_KINDS_ADD"));
    commands.push_back(makeCommand<TServerObjectART_KINDS_UPDATE>("ART_KINDS_UPDATE"));
    commands.push_back(makeCommand<TServerObjectART_KINDS_DELETE>("ART_KINDS_DELETE"));
    commands.push_back(
        makeCommand<TServerObjectART_KINDS_CREATE_TABLES>("ART_KINDS_CREATE_TABLES"));
}

}  // namespace server::retail
