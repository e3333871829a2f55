/*
 * Answers the read commands on article groups and registers them together with the group writes.
 * Each read first resolves the request's article kind, because table and column names in the SQL
 * come from that kind's definition. The list and the matrix then run on statement 0 and load their
 * rows into reply dataset 0, while the column description fills that dataset straight from the
 * definition. The search only prepares its base SQL and columns, then hands over to the general
 * dynamic search.
 */
#include "server/retail/article_groups.h"

#include <string>

#include "protocol/latin1.h"
#include "server/core/context/client.h"
#include "server/core/context/company_security.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/search/filter_translation.h"
#include "server/core/tables/table_server.h"
#include "server/retail/article_group_writes.h"
#include "server/retail/article_kind_cache.h"

namespace server::retail {

using namespace server::core;
using server::schema::ArticleKindStructure;

// Empty also when the session has no user or one that is not a TSecurityUser, since dynamic_cast
// then yields null. The local `user` holds the object while the plain pointer into it is read.
std::string sessionPriceList(const std::shared_ptr<TClient>& session) {
    if (!session) return {};
    const auto user = session->User();
    const auto* account = dynamic_cast<const TSecurityUser*>(user.get());
    return account ? account->DefaultPriceList : std::string();
}

// The registry is fetched on the first call and kept in m_kinds. resolveGroupKind gets only a bare
// pointer, so the member is what keeps the registry alive while the kind is in use.
const ArticleKindDef& TArticleGroupReadServer::RequestKind() {
    if (!m_kinds) m_kinds = companyArticleKinds(Company(), RawQuery(0));
    return resolveGroupKind(Request(), m_kinds.get(), kindMissingText());
}

// --- the list

void TServerObjectITEMS_GROUPS_INFO::Execute() {
    protocol::TClientServerMessage& request = Request();
    mergeFilterIntoWhere(request);
    request.SetDefaultDescription("Articulos");
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    const ArticleKindDef& kind = RequestKind();
    const GroupQuery query = groupQuery(kind);
    // A request for one group selects two extra zero columns, so that the loaded dataset already
    // has COST and PRICE fields for FillCostAndPrice to overwrite.
    const bool single = !request.GetAsString("SQL_UUID").empty();
    std::string sql =
        query.text(single ? ", CAST(0 AS NUMERIC(15,4)) COST, CAST(0 AS NUMERIC(15,4)) PRICE" : "");
    // Extends `sql` in place, so it has to run before SetSQL; the values it took out of the
    // conditions are bound once the statement has its final text.
    const GuardedCondition conditions =
        appendInfoConditions(request, RawQuery(1), sql, query.aliases(), "A.UUID", false, false);
    SetSQL(0, sql);
    server::db::TInterfaseDataset& q = Statement(0);
    bindGuarded(q, conditions);
    q.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, q);
    q.Close();
    if (single) FillCostAndPrice(kind);
}

// Runs up to two queries per row on raw query 1, and does nothing if the dataset lacks one of the
// three columns.
void TServerObjectITEMS_GROUPS_INFO::FillCostAndPrice(const ArticleKindDef& kind) {
    protocol::MemTable& rows = Reply().Dataset(0);
    const int uuid = rows.fieldIndex("UUID");
    const int cost = rows.fieldIndex("COST");
    const int price = rows.fieldIndex("PRICE");
    if (uuid < 0 || cost < 0 || price < 0) return;
    const std::string priceList = sessionPriceList(Session());
    server::db::TInterfaseDataset& q = RawQuery(1);
    for (rows.first(); !rows.eof(); rows.next()) {
        const std::string group = rows.asString(uuid);
        // Every member has the group's cost and price (the writes keep them
        // equal); the first by UUID answers for the group.
        q.SetSQL("SELECT FIRST 1 UUID" + std::string(hasMemberCost(kind) ? ", COST" : "") +
                 " FROM " + baseTableName(kind) + " WHERE GROUP_UUID = :GROUP_UUID ORDER BY UUID");
        q.SetParamByNameAsString("GROUP_UUID", group);
        q.Open();
        // No row means a group without members: `member` stays empty, COST becomes 0 and PRICE
        // keeps the 0 it was selected with.
        const std::string member = q.Eof() ? std::string() : q.FieldAsString(0);
        // Column 1 is in the SELECT only when the kind has a member cost, so hasMemberCost must be
        // tested before the field is touched. A null cost counts as 0.
        const double memberCost =
            !q.Eof() && hasMemberCost(kind) && !q.FieldIsNull(1) ? q.FieldAsFloat(1) : 0;
        // The same query object is reused for the price, so both results are copied out before it
        // is closed.
        q.Close();
        rows.setFloat(cost, memberCost);
        if (member.empty()) continue;
        q.SetSQL(
            "SELECT FIRST 1 PRICE FROM ART_PRICES WHERE ITEM_UUID = :ITEM_UUID AND "
            "PRICE_LIST_UUID = :PRICE_LIST_UUID");
        q.SetParamByNameAsString("ITEM_UUID", member);
        q.SetParamByNameAsString("PRICE_LIST_UUID", priceList);
        q.Open();
        // A member without a row in this price list, or with a null price, shows 0.
        rows.setFloat(price, !q.Eof() && !q.FieldIsNull(0) ? q.FieldAsFloat(0) : 0);
        q.Close();
    }
    // The loop leaves the cursor past the last row; put it back on the first.
    rows.first();
}

// --- the group table's columns

void TServerObjectITEMS_GROUPS_STRUCTURE_INFO::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    const ArticleKindDef& kind = RequestKind();
    protocol::TClientServerMessage& reply = Reply();
    // Every structure other than Simple and Vectorial is reported as "M".
    reply.SetAsString("STRUCTURE_KIND", kind.structure == ArticleKindStructure::Simple      ? "S"
                                        : kind.structure == ArticleKindStructure::Vectorial ? "V"
                                                                                            : "M");
    protocol::MemTable& rows = reply.Dataset(0);
    // The fields are defined before the dataset is opened, and their order fixes the positions 0
    // to 4 used to fill the rows below.
    rows.clearFieldDefs();
    for (const char* name : {"FIELDNAME", "FIELD_DESCRIPTION", "DATA_TYPE", "REAL_FIELDNAME"})
        rows.addFieldDef({name, protocol::FieldType::String, 50});
    rows.addFieldDef({"FIELD_SIZE", protocol::FieldType::Integer, 0});
    rows.open();
    for (const server::schema::ArticleKindField* field : groupColumns(kind)) {
        const std::string& column = field->columnName;
        rows.append();
        rows.setString(0, column);
        rows.setString(1, field->description);
        rows.setString(2, field->dataType);
        // The name qualified with the group table's alias in the group query: a column COLOR gives
        // "A.COLOR".
        rows.setString(3, "A." + column);
        rows.setInteger(4, field->size);
    }
    rows.first();
}

// --- the dimension matrix

void TServerObjectITEMS_GROUPS_DETAIL_INFO::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    const ArticleKindDef& kind = RequestKind();
    // A kind without a dimension still answers success, but with no matrix loaded. Only the first
    // dimension is used, even if the kind lists more.
    if (kind.structure != ArticleKindStructure::Vectorial || kind.dimensions.empty()) return;
    const ArticleKindDimension& dimension = kind.dimensions.front();
    // Identifiers cannot be bound as parameters, so these names are quoted into the text; the
    // group's UUID is bound.
    const std::string values = quotedName(dimension.table);
    const std::string column = quotedName(dimension.columnName);
    const std::string base = baseTableName(kind);
    // For values S, M and L with a live member for M, mode 0 gives M ticked, mode 1 gives all
    // three unticked, and any other mode gives all three with M ticked. That last mode tests the
    // group inside the join's ON: in the WHERE it would drop the values that have no member.
    const int mode = request.GetAsInteger("CO_MODE");
    std::string sql;
    if (mode == 0) {
        // The group's members only.
        sql =
            "SELECT A.UUID COL_UUID, A.DESCRIPTION COL_DESC, C.REQUEST_POINT, C.TO_REQUEST, "
            "CASE WHEN (B.UUID IS NULL) THEN 'F' ELSE 'T' END COL_CHECK FROM " +
            values + " A INNER JOIN " + base + " B ON (A.UUID = B." + column +
            " AND B.STATUS <> 'D') INNER JOIN ART_ITEMS C ON (C.UUID = B.UUID AND C.STATUS <> "
            "'D') WHERE A.STATUS <> 'D' AND B.GROUP_UUID = :ITEM_UUID";
    } else if (mode == 1) {
        // An empty matrix for a new group.
        sql =
            "SELECT A.UUID COL_UUID, A.DESCRIPTION COL_DESC, B.REQUEST_POINT, B.TO_REQUEST, "
            "CAST('F' AS CHAR(1)) COL_CHECK FROM " +
            values +
            " A LEFT JOIN ART_ITEMS B ON (A.UUID = B.UUID AND B.STATUS <> 'D') WHERE A.STATUS "
            "<> 'D'";
    } else {
        // Every value, ticked where the group has a live member.
        sql =
            "SELECT A.UUID COL_UUID, A.DESCRIPTION COL_DESC, C.REQUEST_POINT, C.TO_REQUEST, "
            "CASE WHEN (B.UUID IS NULL) THEN 'F' ELSE 'T' END COL_CHECK FROM " +
            values + " A LEFT JOIN " + base + " B ON (A.UUID = B." + column +
            " AND B.GROUP_UUID = :ITEM_UUID AND B.STATUS <> 'D') LEFT JOIN ART_ITEMS C ON "
            "(C.UUID = B.UUID AND C.STATUS <> 'D') WHERE A.STATUS <> 'D'";
    }
    SetSQL(0, sql);
    server::db::TInterfaseDataset& q = Statement(0);
    // The text of mode 1 has no :ITEM_UUID parameter, so there is nothing to bind.
    if (mode != 1) SetParamString(0, "ITEM_UUID", true, request.GetAsString("ITEM_UUID"));
    q.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, q);
    q.Close();
}

// --- the search

void TServerObjectITEMS_GROUPS_SEARCH::Execute() {
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription(protocol::utf8ToLatin1("Busqueda de artículos"));
    BindStatement(0);
    // This class derives from the dynamic search and not from the group read base, so it keeps its
    // own copy of the kinds lookup.
    if (!m_kinds) m_kinds = companyArticleKinds(Company(), RawQuery(0));
    const ArticleKindDef& kind = resolveGroupKind(
        request, m_kinds.get(),
        protocol::utf8ToLatin1("No esta asignado ningun tipo de articulo con esa descripción"),
        true);
    const GroupQuery query = groupQuery(kind);
    // The trailing AND lets the search append its own condition, which relies on the group query's
    // text already holding a WHERE clause.
    SetBaseSQL(query.text() + " AND ");
    // Qualified: a lookup's catalogue has a BARCODE and a DESCRIPTION too.
    AddFindItem(3, "A.BARCODE");
    AddFindItem(3, "A.DESCRIPTION");
    // The base SQL and both search columns must be set by now, as the inherited Execute builds and
    // runs the search from them.
    TServerObjectDYNAMIC_SEARCH::Execute();
}

// Appends to the caller's list without clearing it. The three write commands are registered here
// too, so this is the one place that ties each group command name to its class.
void addArticleGroupCommands(std::vector<CommandEntry>& commands) {
    commands.push_back(makeCommand<TServerObjectITEMS_GROUPS_INFO>("ITEMS_GROUPS_INFO"));
    commands.push_back(
        makeCommand<TServerObjectITEMS_GROUPS_STRUCTURE_INFO>("ITEMS_GROUPS_STRUCTURE_INFO"));
    commands.push_back(
        makeCommand<TServerObjectITEMS_GROUPS_DETAIL_INFO>("ITEMS_GROUPS_DETAIL_INFO"));
    commands.push_back(makeCommand<TServerObjectITEMS_GROUPS_ADD>("ITEMS_GROUPS_ADD"));
    commands.push_back(makeCommand<TServerObjectITEMS_GROUPS_MODIFY>("ITEMS_GROUPS_MODIFY"));
    commands.push_back(makeCommand<TServerObjectITEMS_GROUPS_DELETE>("ITEMS_GROUPS_DELETE"));
    commands.push_back(makeCommand<TServerObjectITEMS_GROUPS_SEARCH>("ITEMS_GROUPS_SEARCH"));
}

}  // namespace server::retail
