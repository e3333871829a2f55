/*
 * Records stock counts and reads them back. An adjustment is written as one receipt header, then
 * one line for each item whose count differs from its earlier stock, and each such line also moves
 * the stock by that difference. Plain and grouped adjustments share one Execute, where m_grouped
 * picks the tables, the error text and the table description. The read commands fill reply dataset
 * 0, either with the lines of one receipt or with the current stock in the session's branch.
 */
#include "server/retail/stock_adjustments.h"

#include <cmath>
#include <string>

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/retail/article_kind_cache.h"
#include "server/retail/session_branch.h"
#include "server/staff/row_fields.h"

namespace server::retail {

using namespace server::core;
using server::schema::FindArticleKind;

// Used by both the listing command and FinishReceipt, so a change here reaches both. The left join
// keeps an adjustment whose branch has no PERSONS row; its BRANCH_NAME is then null. The aliases
// must match the letters used in the view.
const TableDescription kStockAdjusts{
    .prefix = "ITEMS_STOCK",
    .table = "ART_STOCK_ADJUSTS",
    .view =
        "SELECT A.*, B.NAME BRANCH_NAME FROM ART_STOCK_ADJUSTS A LEFT JOIN PERSONS B ON "
        "(A.branch_UUID = B.UUID) where (a.status <> 'D')",
    .aliases = {{"A", "ART_STOCK_ADJUSTS"}, {"B", "PERSONS"}},
    .mergesFilter = true,
    .trimInfoArguments = true,
};

// The grouped counterpart, with the article group's description joined in the same tolerant way: a
// missing group gives a null ITEM_GROUP_DESC, not a missing row.
const TableDescription kGroupStockAdjusts{
    .prefix = "ITEMS_GROUPS_STOCK",
    .table = "ART_STOCK_GRP_ADJUSTS",
    .view =
        "SELECT A.*, B.NAME BRANCH_NAME, C.DESCRIPTION ITEM_GROUP_DESC FROM "
        "ART_STOCK_GRP_ADJUSTS A LEFT JOIN PERSONS B ON (A.branch_UUID = B.UUID) LEFT JOIN "
        "NIBROK_ITEMS_GRP C ON (A.ITEM_GROUP_UUID = C.UUID) WHERE A.STATUS <> 'D'",
    .aliases = {{"A", "ART_STOCK_GRP_ADJUSTS"}, {"B", "PERSONS"}, {"C", "NIBROK_ITEMS_GRP"}},
    .mergesFilter = true,
    .trimInfoArguments = true,
};

namespace {

// These texts pass through utf8ToLatin1 before they are raised.
constexpr std::string_view kNotAdded = "No se ha podido agregar el ajuste de existencias.";
constexpr std::string_view kGroupNotAdded =
    "No se ha podido agregar el ajuste de existencias de artículos.";
// A count that moves stock needs the branch it moves it in: the branch of
// the server's own node, which a new company has not chosen yet.
constexpr std::string_view kNoBranch =
    "No se puede mover el stock: esta empresa no tiene sucursal, que es la de su nodo local. "
    "Elija el nodo de este servidor en la ventana de nodos con \"Establecer como nodo actual\" "
    "y reinicie el servidor.";

// Lines of a receipt into reply dataset 0, RECEIPT_UUID echoed.
void loadLines(const protocol::TClientServerMessage& request, protocol::TClientServerMessage& reply,
               server::db::TInterfaseDataset& statement, std::string_view sql) {
    // The statement must be bound by the caller. Nothing checks that the receipt exists, so an
    // unknown UUID gives a success reply without lines.
    const std::string receipt = request.GetAsString("RECEIPT_UUID");
    reply.Code = reply::kSuccess;
    reply.SetAsString("RECEIPT_UUID", receipt);
    statement.SetSQL(sql);
    statement.SetParamByNameAsString("Receipt_uuid", receipt);
    statement.Open();
    server::db::LoadDatasetFromQuery(reply, 0, statement);
    statement.Close();
}

}  // namespace

// The header goes in first, the lines after it under the same receipt UUID, and FinishReceipt
// comes last. Statement 0 carries the header and then every line, so each insert must be executed
// before the next SetSQL.
void TStockAdjustAddServer::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    request.SetDefaultDescription("Alta de ajuste de existencias");
    BindStatement(0);
    BindStatement(1);
    StampReceipt(true);
    OpenReceipt();
    const std::string notAdded = protocol::utf8ToLatin1(m_grouped ? kGroupNotAdded : kNotAdded);

    // The two inserts differ only in the table and in ITEM_GROUP_UUID, which is why that parameter
    // is bound separately, for grouped adjustments alone.
    SetSQL(0, m_grouped
                  ? "INSERT INTO ART_STOCK_GRP_ADJUSTS (UUID, RECEIPT_NUMBER, RECEIPT_DATETIME, "
                    "BRANCH_UUID, ITEM_GROUP_UUID, COMMENTS, STATUS, CHANGE_SESSION, "
                    "CHANGE_TIMESTAMP) VALUES (:UUID, :RECEIPT_NUMBER, :RECEIPT_DATETIME, "
                    ":BRANCH_UUID, :ITEM_GROUP_UUID, :COMMENTS, :STATUS, :CHANGE_SESSION, "
                    ":CHANGE_TIMESTAMP)"
                  : "INSERT INTO ART_STOCK_ADJUSTS (UUID, RECEIPT_NUMBER, RECEIPT_DATETIME, "
                    "BRANCH_UUID, COMMENTS, STATUS, CHANGE_SESSION, CHANGE_TIMESTAMP) VALUES "
                    "(:UUID, :RECEIPT_NUMBER, :RECEIPT_DATETIME, :BRANCH_UUID, :COMMENTS, "
                    ":STATUS, :CHANGE_SESSION, :CHANGE_TIMESTAMP)");
    BindReceiptHeader(0);
    if (m_grouped)
        SetParamString(0, "ITEM_GROUP_UUID", true, request.GetAsString("ITEM_GROUP_UUID"));
    if (ExecStatement(0) < 1) RaiseError(reply::kNotWritten, notAdded);

    // Trimmed so that a branch made of blanks counts as missing in the check below.
    const std::string branch = protocol::trimWhitespace(request.GetAsString("BRANCH_UUID"));
    const std::string lineSql =
        std::string("INSERT INTO ") +
        (m_grouped ? "ART_STOCK_GRP_ADJUSTS_DETAIL" : "ART_STOCK_ADJUSTS_DETAIL") +
        " (UUID, RECEIPT_UUID, ITEM_UUID, STOCK_OLD, ADJUST, ITEM_ORDER) VALUES (:UUID, "
        ":RECEIPT_UUID, :ITEM_UUID, :STOCK_OLD, :ADJUST, :ITEM_ORDER)";
    protocol::MemTable* lines = Lines();
    int order = 0;
    // Without a line table the loop body never runs, and the receipt is finished with its header
    // alone.
    for (lines ? lines->first() : void(); lines && !lines->eof(); lines->next()) {
        // Whole units, the nearest (a half to the even neighbour).
        const double before = std::nearbyint(rowFloat(*lines, "STOCK_OLD"));
        // ADJUST is the new count, not the difference. With STOCK_OLD 9.6, before becomes 10: a
        // count of 10 is skipped, while a count of 7 writes a line and moves -3.
        const double counted = rowFloat(*lines, "ADJUST");
        if (counted - before == 0) continue;
        const std::string item =
            protocol::trimWhitespace(server::staff::rowText(*lines, "ITEM_UUID"));
        SetSQL(0, lineSql);
        SetParamString(0, "UUID", true, LineUUID(*lines));
        SetParamString(0, "RECEIPT_UUID", true, GetReceiptUUID());
        SetParamString(0, "ITEM_UUID", true, item);
        SetParamInteger(0, "STOCK_OLD", static_cast<int32_t>(before));
        SetParamInteger(0, "ADJUST", static_cast<int32_t>(std::nearbyint(counted)));
        // Numbers only the lines written, from 1, so skipped items leave no gaps. The detail
        // queries sort by it.
        SetParamInteger(0, "ITEM_ORDER", ++order);
        if (ExecStatement(0) < 1) RaiseError(reply::kNotWritten, notAdded);
        // Reached only when a line changes stock, so a count without differences needs no branch.
        if (branch.empty()) RaiseError(reply::kNotWritten, protocol::utf8ToLatin1(kNoBranch));
        // The quantity is signed: negative when less was counted than expected.
        AddStockMovement(item, branch, "", branch, counted - before, 1, false);
    }
    FinishReceipt(m_grouped ? kGroupStockAdjusts : kStockAdjusts);
}

// A line whose article row is missing still appears, with null description and barcode.
void TServerObjectITEMS_STOCK_DETAIL_INFO::Execute() {
    BindStatement(0);
    loadLines(Request(), Reply(), Statement(0),
              "SELECT a.UUID, a.RECEIPT_UUID, a.STOCK_OLD, a.ADJUST, b.description, b.barcode "
              "FROM ART_STOCK_ADJUSTS_DETAIL A left join art_items b on (a.item_uuid = b.uuid) "
              "where a.Receipt_UUID = :Receipt_uuid ORDER BY a.ITEM_ORDER");
}

// The inner join drops lines whose article has no nibrok_items row, whereas a missing size only
// leaves col_desc null.
void TServerObjectITEMS_GROUPS_STOCK_DETAIL_INFO::Execute() {
    BindStatement(0);
    loadLines(Request(), Reply(), Statement(0),
              "SELECT a.UUID, a.RECEIPT_UUID, a.STOCK_OLD, a.ADJUST, b.description, b.barcode, "
              "d.description col_desc, b.uuid item_uuid FROM ART_STOCK_GRP_ADJUSTS_DETAIL A left "
              "join art_items b on (a.item_uuid = b.uuid) inner join nibrok_items c on (b.uuid = "
              "c.uuid) left join art_sizes d on (c.size_uuid = d.uuid) where a.Receipt_UUID = "
              ":Receipt_uuid ORDER BY a.ITEM_ORDER");
}

// The branch condition sits in the join, not in the WHERE, so articles without a stock row in that
// branch are still listed, with a null STOCK.
void TServerObjectITEMS_STOCK_ALL_INFO::Execute() {
    Request().SetDefaultDescription("Stock de items");
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    server::db::TInterfaseDataset& q = Statement(0);
    q.SetSQL(
        "SELECT A.UUID, A.DESCRIPTION, A.BARCODE, B.STOCK FROM ART_ITEMS A LEFT JOIN ART_STOCK B "
        "ON (A.UUID = B.ITEM_UUID AND B.BRANCH_UUID = :BRANCH_UUID) WHERE A.STATUS <> 'D'");
    SetParamString(0, "BRANCH_UUID", true, sessionBranch(Session(), Company()));
    q.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, q);
    q.Close();
}

void TServerObjectITEMS_GROUPS_STOCK_ALL_INFO::Execute() {
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription(protocol::utf8ToLatin1("Stock de artículos"));
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    // The kind is looked up in the set that kinds holds, so keep kinds alive while kind is in use.
    const auto kinds = companyArticleKinds(Company(), RawQuery(0));
    const ArticleKindDef* kind = FindArticleKind(kinds.get(), request.GetAsString("KIND_UUID"));
    if (!kind) RaiseError(reply::kRefused, kindMissingText());
    // Both refusals must precede the SQL: kind is dereferenced below, and front() on an empty list
    // is undefined.
    if (kind->dimensions.empty()) RaiseError(reply::kRefused, noDimensionText());
    // Only the first dimension is shown; further ones do not appear in the rows.
    const server::schema::ArticleKindDimension& dimension = kind->dimensions.front();
    server::db::TInterfaseDataset& q = Statement(0);
    // Table and column names cannot be bound as parameters, so they are joined in from the kind's
    // definition, while the UUIDs are bound. Stock rows are summed per article: 3 and 4 give 7,
    // and none gives 0 instead of null. Articles without a value in the dimension drop out through
    // the inner join.
    q.SetSQL(
        "SELECT A.UUID, A.BARCODE, A.DESCRIPTION, C.UUID COL_UUID, C.DESCRIPTION COL_DESC, "
        "COALESCE((SELECT SUM(D.STOCK) FROM ART_STOCK D WHERE D.ITEM_UUID = A.UUID AND "
        "D.BRANCH_UUID = :BRANCH_UUID), 0) STOCK FROM ART_ITEMS A INNER JOIN " +
        kind->baseTable + " B ON (A.UUID = B.UUID) INNER JOIN " + dimension.table + " C ON (B." +
        dimension.columnName +
        " = C.UUID) WHERE A.STATUS <> 'D' AND B.STATUS <> 'D' AND B.GROUP_UUID = "
        ":GROUP_UUID");
    SetParamString(0, "BRANCH_UUID", true, sessionBranch(Session(), Company()));
    SetParamString(0, "GROUP_UUID", true, request.GetAsString("GROUP_UUID"));
    q.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, q);
    q.Close();
}

// The two listings have no class of their own: TTableInfo is instantiated on the table
// descriptions above. The other commands name their server class.
void addStockAdjustmentCommands(std::vector<CommandEntry>& commands) {
    commands.push_back(makeCommand<TTableInfo<kStockAdjusts>>("ITEMS_STOCK_INFO"));
    commands.push_back(
        makeCommand<TServerObjectITEMS_STOCK_DETAIL_INFO>("ITEMS_STOCK_DETAIL_INFO"));
    commands.push_back(makeCommand<TServerObjectITEMS_STOCK_ADD>("ITEMS_STOCK_ADD"));
    commands.push_back(makeCommand<TServerObjectITEMS_STOCK_ALL_INFO>("ITEMS_STOCK_ALL_INFO"));
    commands.push_back(makeCommand<TTableInfo<kGroupStockAdjusts>>("ITEMS_GROUPS_STOCK_INFO"));
    commands.push_back(
        makeCommand<TServerObjectITEMS_GROUPS_STOCK_DETAIL_INFO>("ITEMS_GROUPS_STOCK_DETAIL_INFO"));
    commands.push_back(makeCommand<TServerObjectITEMS_GROUPS_STOCK_ADD>("ITEMS_GROUPS_STOCK_ADD"));
    commands.push_back(
        makeCommand<TServerObjectITEMS_GROUPS_STOCK_ALL_INFO>("ITEMS_GROUPS_STOCK_ALL_INFO"));
}

}  // namespace server::retail
