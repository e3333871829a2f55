/*
 * Records price adjustments as a receipt with lines, and answers queries for one receipt's lines
 * and for a starting price sheet. The add command puts the list's discount and its currency's rate
 * into the request, binds the header from there, then walks the lines and passes changed prices on
 * to UpsertPrice. The order matters: the header goes in before the lines, a detail row before its
 * price is touched, and FinishReceipt runs last. The price sheet is loaded into the reply first
 * and two of its columns are then filled in memory.
 */
#include "server/retail/price_adjustments.h"

#include <cmath>
#include <string>

#include "protocol/ascii.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/retail/article_kind_cache.h"
#include "server/staff/row_fields.h"

namespace server::retail {

using namespace server::core;
using server::schema::FindArticleKind;

// The currency is not stored on the adjustment: its description is reached through the price list
// (C to D), so an adjustment without a list shows none. The outer joins keep a row whose branch,
// list, currency or item group is missing.
const TableDescription kPriceAdjusts{
    .prefix = "ITEMS_PRICES",
    .table = "ART_PRICES_ADJUSTS",
    .view =
        "SELECT A.*, B.NAME BRANCH_NAME, C.DESCRIPTION PRICE_LIST_DESC, D.DESCRIPTION "
        "CURRENCY_TYPE_DESC, E.DESCRIPTION ITEM_GROUP_DESC FROM ART_PRICES_ADJUSTS A LEFT "
        "JOIN PERSONS B ON (A.branch_UUID = B.UUID) LEFT JOIN ARTICLE_PRICE_LISTS C ON "
        "(A.PRICE_LIST_UUID = C.UUID) LEFT JOIN CURRENCY_TYPES D ON (C.CURRENCY_TYPE_UUID = "
        "D.UUID) LEFT JOIN NIBROK_ITEMS_GRP E ON (A.ITEM_GROUP_UUID = E.UUID) WHERE A.STATUS "
        "<> 'D'",
    .aliases = {{"A", "ART_PRICES_ADJUSTS"},
                {"B", "PERSONS"},
                {"C", "ARTICLE_PRICE_LISTS"},
                {"D", "CURRENCY_TYPES"},
                {"E", "NIBROK_ITEMS_GRP"}},
    .mergesFilter = true,
    .trimInfoArguments = true,
};

namespace {

constexpr std::string_view kNotAdded = "No se ha podido agregar el relevamiento de precios.";

// MONEY keeps four decimals: two prices equal at that scale are one price.
bool samePrice(double a, double b) {
    // 10.00001 and 10.00004 both become 100000 and count as equal; 10.0001 and 10.0002 become
    // 100001 and 100002 and differ.
    return std::llround(a * 10000) == std::llround(b * 10000);
}

}  // namespace

// Works by overwriting fields of the request, not by returning values; Execute reads them back
// from there when it binds the header.
void TServerObjectITEMS_PRICES_ADD::ReadPriceListValues() {
    protocol::TClientServerMessage& request = Request();
    server::db::TInterfaseDataset& q = RawQuery(0);
    q.SetSQL("SELECT DISCOUNT, CURRENCY_TYPE_UUID FROM ARTICLE_PRICE_LISTS WHERE UUID = :UUID");
    q.SetParamByNameAsString("UUID", request.GetAsString("PRICE_LIST_UUID"));
    q.Open();
    const bool found = !q.Eof();
    request.SetAsFloat("DISCOUNT", found && !q.FieldIsNull(0) ? q.FieldAsFloat(0) : 0);
    const std::string currency = found ? protocol::trimWhitespace(q.FieldAsString(1)) : "";
    q.Close();
    request.SetAsString("CURRENCY_TYPE_UUID", currency);
    // The row without an EXCHANGE_DATETIME is the one taken as the current rate. The query runs
    // even when the list has no currency, so EXCHANGE is overwritten in that case too.
    q.SetSQL(
        "SELECT EXCHANGE FROM CURRENCY_EXCHANGE WHERE CURRENCY_TYPE_UUID = :CURRENCY_TYPE_UUID "
        "AND EXCHANGE_DATETIME IS NULL");
    q.SetParamByNameAsString("CURRENCY_TYPE_UUID", currency);
    q.Open();
    request.SetAsFloat("EXCHANGE", !q.Eof() && !q.FieldIsNull(0) ? q.FieldAsFloat(0) : 0);
    q.Close();
}

void TServerObjectITEMS_PRICES_ADD::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    request.SetDefaultDescription("Alta de precio");
    BindStatement(0);
    BindStatement(1);
    // The list's values are looked up only when StampReceipt answers true; otherwise DISCOUNT and
    // EXCHANGE stay as the request brought them, so a rate changed since then does not alter the
    // stored header.
    if (StampReceipt(false)) ReadPriceListValues();
    OpenReceipt();

    SetSQL(0,
           "INSERT INTO ART_PRICES_ADJUSTS (UUID, RECEIPT_NUMBER, RECEIPT_DATETIME, BRANCH_UUID, "
           "PRICE_LIST_UUID, ITEM_GROUP_UUID, EXCHANGE, DISCOUNT, COMMENTS, STATUS, "
           "CHANGE_SESSION, CHANGE_TIMESTAMP) VALUES (:UUID, :RECEIPT_NUMBER, :RECEIPT_DATETIME, "
           ":BRANCH_UUID, :PRICE_LIST_UUID, :ITEM_GROUP_UUID, :EXCHANGE, :DISCOUNT, :COMMENTS, "
           ":STATUS, :CHANGE_SESSION, :CHANGE_TIMESTAMP)");
    // The parameters not set in the lines below, among them UUID, RECEIPT_NUMBER and STATUS, are
    // left to this call, so the INSERT must keep the names it binds.
    BindReceiptHeader(0);
    const std::string priceList = request.GetAsString("PRICE_LIST_UUID");
    SetParamString(0, "PRICE_LIST_UUID", true, priceList);
    SetParamString(0, "ITEM_GROUP_UUID", true, request.GetAsString("ITEM_GROUP_UUID"));
    SetParamFloat(0, "EXCHANGE", request.GetAsFloat("EXCHANGE"));
    SetParamFloat(0, "DISCOUNT", request.GetAsFloat("DISCOUNT"));
    if (ExecStatement(0) < 1) RaiseError(reply::kNotWritten, kNotAdded);

    protocol::MemTable* lines = Lines();
    int order = 0;
    // Without a lines dataset the loop body does not run and the receipt consists of its header.
    for (lines ? lines->first() : void(); lines && !lines->eof(); lines->next()) {
        const double oldPrice = rowFloat(*lines, "PRICE_OLD");
        const double newPrice = rowFloat(*lines, "ADJUST");
        // Skipped before the article check and before the counter moves: prices 10 to 10, 10 to 12
        // and 5 to 6 store two rows with ITEM_ORDER 1 and 2, and an unchanged line with no article
        // does not fail the request.
        if (samePrice(oldPrice, newPrice)) continue;
        // A price without its article would be a row nobody can read.
        const std::string item =
            protocol::trimWhitespace(server::staff::rowText(*lines, "ITEM_UUID"));
        if (item.empty()) RaiseError(reply::kNotWritten, kNotAdded);
        SetSQL(0,
               "INSERT INTO ART_PRICES_ADJUSTS_DETAIL (UUID, RECEIPT_UUID, ITEM_UUID, PRICE_OLD, "
               "ADJUST, DISCOUNT, RESULT, ITEM_ORDER) VALUES (:UUID, :RECEIPT_UUID, :ITEM_UUID, "
               ":PRICE_OLD, :ADJUST, :DISCOUNT, :RESULT, :ITEM_ORDER)");
        SetParamString(0, "UUID", true, LineUUID(*lines));
        SetParamString(0, "RECEIPT_UUID", true, GetReceiptUUID());
        SetParamString(0, "ITEM_UUID", true, item);
        SetParamFloat(0, "PRICE_OLD", oldPrice);
        SetParamFloat(0, "ADJUST", newPrice);
        SetParamFloat(0, "DISCOUNT", rowFloat(*lines, "DISCOUNT"));
        SetParamFloat(0, "RESULT", rowFloat(*lines, "RESULT"));
        SetParamInteger(0, "ITEM_ORDER", ++order);
        if (ExecStatement(0) < 1) RaiseError(reply::kNotWritten, kNotAdded);
        // Reached once the detail row is stored, so a price is not written without the line that
        // accounts for it.
        UpsertPrice(item, priceList, 1, newPrice);
    }
    FinishReceipt(kPriceAdjusts);
}

void TServerObjectITEMS_PRICES_DETAIL_INFO::Execute() {
    const std::string receipt = Request().GetAsString("RECEIPT_UUID");
    Reply().Code = reply::kSuccess;
    Reply().SetAsString("RECEIPT_UUID", receipt);
    BindStatement(0);
    server::db::TInterfaseDataset& q = Statement(0);
    // The articles of any kind: an article outside the seeded vectorial
    // kind shows without its size.
    q.SetSQL(
        "SELECT a.UUID, a.RECEIPT_UUID, a.PRICE_OLD, a.ADJUST, A.DISCOUNT, A.RESULT, "
        "b.description, b.barcode, d.description col_desc FROM ART_PRICES_ADJUSTS_DETAIL A left "
        "join art_items b on (a.item_uuid = b.uuid) left join nibrok_items c on (b.uuid = "
        "c.uuid) left join art_sizes d on (c.size_uuid = d.uuid) where a.Receipt_UUID = "
        ":Receipt_uuid ORDER BY a.ITEM_ORDER");
    q.SetParamByNameAsString("Receipt_uuid", receipt);
    q.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, q);
    q.Close();
}

void TServerObjectITEMS_PRICES_ALL_INFO::Execute() {
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription("Precios de items");
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    // Kept in a local because kind and dimension below are reached through the object it holds and
    // are used until the query text is built.
    const auto kinds = companyArticleKinds(Company(), RawQuery(0));
    const ArticleKindDef* kind = FindArticleKind(kinds.get(), request.GetAsString("KIND_UUID"));
    if (!kind) RaiseError(reply::kRefused, kindMissingText());
    // front() on an empty list is undefined, so this test has to come first. Only the first
    // dimension is used, for COL_UUID and COL_DESC.
    if (kind->dimensions.empty()) RaiseError(reply::kRefused, noDimensionText());
    const server::schema::ArticleKindDimension& dimension = kind->dimensions.front();
    const std::string priceList = request.GetAsString("PRICE_LIST_UUID");

    server::db::TInterfaseDataset& list = RawQuery(0);
    list.SetSQL("SELECT DISCOUNT FROM ARTICLE_PRICE_LISTS WHERE UUID = :UUID");
    list.SetParamByNameAsString("UUID", priceList);
    list.Open();
    const double discount = !list.Eof() && !list.FieldIsNull(0) ? list.FieldAsFloat(0) : 0;
    list.Close();
    request.SetAsFloat("DISCOUNT", discount);

    const std::string group = request.GetAsString("ITEM_GROUP_UUID");
    server::db::TInterfaseDataset& q = Statement(0);
    // Table and column names cannot be bound as parameters, so they come from the kind's
    // definition; the request supplies just values. The inner join limits the sheet to articles of
    // the kind, and the two zero columns reserve DISCOUNT and RESULT for the loop below. The group
    // condition and its parameter depend on the same test, so they appear together or not at all.
    q.SetSQL(
        "SELECT A.UUID, A.BARCODE, A.DESCRIPTION, C.UUID COL_UUID, C.DESCRIPTION COL_DESC, "
        "CAST(COALESCE(D.PRICE,0) AS NUMERIC(15,4)) PRICE, CAST(0 AS NUMERIC(15,4)) "
        "DISCOUNT, CAST(0 AS NUMERIC(15,4)) RESULT FROM ART_ITEMS A INNER JOIN " +
        kind->baseTable + " B ON (A.UUID = B.UUID) LEFT JOIN " + dimension.table + " C ON (B." +
        dimension.columnName +
        " = C.UUID) LEFT JOIN ART_PRICES D ON (D.ITEM_UUID = A.UUID AND D.PRICE_LIST_UUID = "
        ":PRICE_LIST_UUID) WHERE A.STATUS <> 'D' AND B.STATUS <> 'D' " +
        (group.empty() ? std::string() : " AND B.GROUP_UUID = :GROUP_UUID"));
    SetParamString(0, "PRICE_LIST_UUID", true, priceList);
    if (!group.empty()) SetParamString(0, "GROUP_UUID", true, group);
    q.Open();
    protocol::TClientServerMessage& reply = Reply();
    server::db::LoadDatasetFromQuery(reply, 0, q);
    q.Close();
    const double exchange = request.GetAsFloat("EXCHANGE");
    protocol::MemTable& rows = reply.Dataset(0);
    const int price = rows.fieldIndex("PRICE");
    const int discounted = rows.fieldIndex("DISCOUNT");
    const int result = rows.fieldIndex("RESULT");
    for (rows.first(); !rows.eof(); rows.next()) {
        // DISCOUNT receives the discounted price, not a percentage, and RESULT that price times
        // the request's exchange rate: a price of 200 with 10 percent off and a rate of 2 gives
        // 180 and 360.
        const double value = rows.asFloat(price) * (1 - discount / 100);
        rows.setFloat(discounted, value);
        rows.setFloat(result, exchange * value);
    }
    rows.first();
}

void addPriceAdjustmentCommands(std::vector<CommandEntry>& commands) {
    commands.push_back(makeCommand<TTableInfo<kPriceAdjusts>>("ITEMS_PRICES_INFO"));
    commands.push_back(
        makeCommand<TServerObjectITEMS_PRICES_DETAIL_INFO>("ITEMS_PRICES_DETAIL_INFO"));
    commands.push_back(makeCommand<TServerObjectITEMS_PRICES_ADD>("ITEMS_PRICES_ADD"));
    commands.push_back(makeCommand<TServerObjectITEMS_PRICES_ALL_INFO>("ITEMS_PRICES_ALL_INFO"));
}

}  // namespace server::retail
