/*
 * Answers questions about this node's links and its exchange log, each with read transactions of
 * its own taken from the company's pools. COUNT and the list look only at on-demand links where
 * this node is the client, while the single-link query accepts any mode and either end, and
 * describes the link from this node's side. The processed messages come from the log database, and
 * their branch names are looked up afterwards in the main one. All four need a company and fail
 * without it.
 */
#include "server/sites/remote_connections.h"

#include <map>
#include <string>

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "protocol/mem_table.h"
#include "protocol/message_fields.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/search/where_guard.h"
#include "server/sites/node_exchange_store.h"

namespace server::sites {

using server::core::TCompanyStructure;
using server::db::TInterfaseDataset;
namespace reply = protocol::reply;

namespace {

// Stands in for the password, which none of these queries selects; its 20 characters fill the
// OD_PASSWORD field exactly.
constexpr const char* kPlaceholder = "********************";

// The startable links: live, on demand, this node their client node.
constexpr const char* kStartable =
    "SELECT A.UUID, P.NAME BRANCH, F.SERVER_NETWORK_NAME SERVER, A.MODE FROM NODES_LINKS A "
    "LEFT JOIN NODES_LINKS_ONDEMAND F ON (A.UUID = F.NODES_LINKS_UUID) LEFT JOIN NODES B ON "
    "(A.SERVER_NODE_UUID = B.UUID) LEFT JOIN PERSONS P ON (B.BRANCH_UUID = P.UUID) WHERE "
    "(A.STATUS <> 'D') AND A.MODE = 2 AND A.CLIENT_NODE_UUID = :NODE";

TCompanyStructure& requireCompany(TCompanyStructure* company) {
    if (!company) throw std::runtime_error("No hay una empresa para la consulta.");
    return *company;
}

// Reads a column as trimmed text and turns NULL into an empty string, so callers can compare and
// store it without a null test.
std::string text(TInterfaseDataset& q, int i) {
    return q.FieldIsNull(i) ? std::string() : protocol::trimSpaces(q.FieldAsString(i));
}

void addField(protocol::MemTable& table, const char* name, protocol::FieldType type, int size) {
    table.addFieldDef({name, type, size});
}

}  // namespace

void TServerObjectREMOTE_CONECTIONS_COUNT::Execute() {
    TCompanyStructure& company = requireCompany(Company());
    auto transaction = company.MainPool().GetTransaction();
    TInterfaseDataset q(*transaction, kStartable + std::string(" ORDER BY A.UUID"));
    q.SetParamByNameAsString("NODE", company.NodeUUID());
    int count = 0;
    std::string first;
    for (q.Open(); !q.Eof(); q.Next()) {
        if (count++ == 0) first = text(q, 0);
    }
    q.Close();
    Reply().SetAsInteger("COUNT", count);
    // The key is sent only when there is no choice to make: one link gives COUNT 1 and its UUID,
    // two links give COUNT 2 and no UUID.
    if (count == 1) Reply().SetAsString("CONNECTION_UUID", first);
    Reply().Code = reply::kSuccess;
}

void TServerObjectREMOTE_CONECTIONS_INFO::Execute() {
    TCompanyStructure& company = requireCompany(Company());
    // The list as the client names its columns; the client's WHERE and
    // SQL_UUID are conditions on them, through the shared guard.
    std::string sql =
        "SELECT * FROM (SELECT A.UUID, CAST(P.NAME AS VARCHAR(50)) BRANCH, "
        "CAST(F.SERVER_NETWORK_NAME AS VARCHAR(50)) SERVER, CAST('" +
        linkModeText(2) +
        "' AS VARCHAR(50)) MODE FROM NODES_LINKS A LEFT JOIN NODES_LINKS_ONDEMAND F ON (A.UUID = "
        "F.NODES_LINKS_UUID) LEFT JOIN NODES B ON (A.SERVER_NODE_UUID = B.UUID) LEFT JOIN PERSONS "
        "P ON (B.BRANCH_UUID = P.UUID) WHERE (A.STATUS <> 'D') AND A.MODE = 2 AND "
        "A.CLIENT_NODE_UUID = :NODE) L";
    server::core::QueryColumns columns;
    for (const char* column : {"UUID", "BRANCH", "SERVER", "MODE"}) columns.add("", column);
    const server::core::GuardedCondition where =
        server::core::guardWhere(protocol::trimSpaces(Request().GetAsString("WHERE")), columns);
    const std::string only = protocol::trimSpaces(Request().GetAsString("SQL_UUID"));
    std::vector<std::string> conditions;
    // The parentheses keep an OR inside its own condition: "BRANCH = 'X' OR BRANCH = 'Y'" together
    // with SQL_UUID becomes WHERE (BRANCH = 'X' OR BRANCH = 'Y') AND (UUID = :ONLY_UUID). Without
    // them the key would restrict only the second branch.
    if (!where.empty()) conditions.push_back("(" + where.sql + ")");
    if (!only.empty()) conditions.push_back("(UUID = :ONLY_UUID)");
    for (size_t i = 0; i < conditions.size(); ++i)
        sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    auto transaction = company.MainPool().GetTransaction();
    TInterfaseDataset q(*transaction, sql + " ORDER BY BRANCH, UUID");
    q.SetParamByNameAsString("NODE", company.NodeUUID());
    // Bound only when given, because the parameter is in the SQL only then.
    if (!only.empty()) q.SetParamByNameAsString("ONLY_UUID", only);
    server::core::bindGuarded(q, where);
    q.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, q);
    q.Close();
    Reply().Code = reply::kSuccess;
}

// Finds the link only if this node is one of its two ends, so another node's link gets the same
// answer as an unknown key. The reply is a single row in which local and remote depend on which
// end this node is.
void TServerObjectREMOTE_CONECTION_INFO::Execute() {
    TCompanyStructure& company = requireCompany(Company());
    const std::string link = protocol::trimSpaces(Request().GetAsString("NodeLinkUuid"));
    const std::string own = company.NodeUUID();
    auto transaction = company.MainPool().GetTransaction();
    TInterfaseDataset q(
        *transaction,
        "SELECT A.SERVER_NODE_UUID, A.CLIENT_NODE_UUID, A.MODE, F.SERVER_NETWORK_NAME, "
        "F.RAS_CONNECTION, B.NODE_TYPE, C.NODE_TYPE, PB.NAME, PC.NAME FROM NODES_LINKS A "
        "LEFT JOIN NODES_LINKS_ONDEMAND F ON (A.UUID = F.NODES_LINKS_UUID) LEFT JOIN NODES B ON "
        "(A.SERVER_NODE_UUID = B.UUID) LEFT JOIN NODES C ON (A.CLIENT_NODE_UUID = C.UUID) LEFT "
        "JOIN PERSONS PB ON (B.BRANCH_UUID = PB.UUID) LEFT JOIN PERSONS PC ON (C.BRANCH_UUID = "
        "PC.UUID) WHERE (A.STATUS <> 'D') AND A.UUID = :UUID AND (A.SERVER_NODE_UUID = :NODE OR "
        "A.CLIENT_NODE_UUID = :NODE)");
    q.SetParamByNameAsString("UUID", link);
    q.SetParamByNameAsString("NODE", own);
    q.Open();
    if (q.Eof()) {
        q.Close();
        RaiseError(reply::kFailed, "No existe esa conexion remota para este nodo.");
    }
    // Decides which column of each pair is remote. As server, the remote key is column 1, the
    // local type 5, the remote type 6 and the remote branch 8; as client they are 0, 6, 5 and 7.
    const bool weAreServer = text(q, 0) == own;
    // A NULL mode counts as 0, the disk exchange, and a missing node type also becomes 0.
    const int mode = q.FieldIsNull(2) ? 0 : q.FieldAsInteger(2);
    auto nodeType = [&](int i) { return q.FieldIsNull(i) ? 0 : q.FieldAsInteger(i); };
    protocol::MemTable& table = Reply().Dataset(0);
    table.clearFieldDefs();
    addField(table, "REMOTE_NODE_UUID", protocol::FieldType::String, 22);
    addField(table, "LOCAL_NODE_TYPE", protocol::FieldType::Integer, 0);
    addField(table, "REMOTE_NODE_TYPE", protocol::FieldType::Integer, 0);
    addField(table, "MODE", protocol::FieldType::Integer, 0);
    addField(table, "MODE_DESC", protocol::FieldType::String, 50);
    addField(table, "REMOTE_BRANCH", protocol::FieldType::String, 50);
    addField(table, "OD_PASSWORD", protocol::FieldType::String, 20);
    addField(table, "OD_SERVER", protocol::FieldType::String, 50);
    addField(table, "OD_RAS_CONNECTION", protocol::FieldType::String, 50);
    table.open();
    table.append();
    table.setString(0, text(q, weAreServer ? 1 : 0));
    table.setInteger(1, nodeType(weAreServer ? 5 : 6));
    table.setInteger(2, nodeType(weAreServer ? 6 : 5));
    table.setInteger(3, mode);
    table.setString(4, linkModeText(mode));
    table.setString(5, text(q, weAreServer ? 8 : 7).substr(0, 50));
    // Only an on-demand link has these values; for other modes the three OD fields are left as
    // append made them. An empty RAS name is shown as a network connection.
    if (mode == 2) {
        const std::string ras = text(q, 4);
        table.setString(6, kPlaceholder);
        table.setString(7, text(q, 3).substr(0, 50));
        table.setString(8, ras.empty() ? protocol::utf8ToLatin1("Conexión de Red") : ras);
    }
    q.Close();
    Reply().Code = reply::kSuccess;
}

// Builds its table in three passes: the log rows with the branch key in the name column, then one
// name lookup per distinct branch, then the swap of keys for names. The names cannot be joined in
// SQL because PERSONS is in the main database.
void TServerObjectPROCESSED_MESSAGES_INFO::Execute() {
    TCompanyStructure& company = requireCompany(Company());
    const bool all = Request().GetAsBoolean("VIEW_ALL");
    protocol::MemTable& table = Reply().Dataset(0);
    table.clearFieldDefs();
    addField(table, "PROCESS_DATETIME", protocol::FieldType::DateTime, 0);
    addField(table, "BRANCH_NAME", protocol::FieldType::String, 50);
    addField(table, "MESSAGE_KIND", protocol::FieldType::String, 10);
    addField(table, "DESCRIPTION", protocol::FieldType::String, 160);
    addField(table, "PROCESS_STATUS", protocol::FieldType::String, 1);
    addField(table, "ERROR_MESSAGE", protocol::FieldType::String, 160);
    table.open();
    std::map<std::string, std::string> branchNames;
    {
        auto transaction = company.LogPool().GetTransaction();
        std::string sql =
            "SELECT PROCESS_DATETIME, BRANCH_UUID, DIRECTION, MESSAGE_DESC, PROCESS_STATUS, "
            "ERROR_MESSAGE FROM NODE_EXCHANGE_LOG";
        // VIEW_ALL lifts the start date but not the row limit. As the order is ascending, the
        // limit keeps the earliest rows of the range.
        if (!all) sql += " WHERE PROCESS_DATETIME >= :START";
        sql += " ORDER BY PROCESS_DATETIME, UUID ROWS " + std::to_string(kProcessedRows);
        TInterfaseDataset q(*transaction, sql);
        if (!all) q.SetParamByNameAsDateTime("START", Request().GetAsDateTime("START_DATETIME"));
        for (q.Open(); !q.Eof(); q.Next()) {
            table.append();
            table.setDateTime(0, q.FieldAsDateTime(0));
            const std::string branch = text(q, 1);
            table.setString(1, branch);  // the key until the names are read
            // Only "S" counts as sent; any other value, NULL included, is shown as received.
            table.setString(2, text(q, 2) == "S" ? "Enviado" : "Recibido");
            table.setString(3, text(q, 3));
            table.setString(4, text(q, 4));
            table.setString(5, text(q, 5));
            // emplace ignores a key it already has, so 300 rows from 3 branches lead to 3 lookups.
            if (!branch.empty()) branchNames.emplace(branch, std::string());
        }
        q.Close();
    }
    if (!branchNames.empty()) {
        auto transaction = company.MainPool().GetTransaction();
        TInterfaseDataset q(*transaction, "SELECT NAME FROM PERSONS WHERE UUID = :UUID");
        for (auto& [uuid, name] : branchNames) {
            q.SetParamByNameAsString("UUID", uuid);
            q.Open();
            // A branch without a PERSONS row keeps the empty name it was given when collected.
            if (!q.Eof()) name = text(q, 0).substr(0, 50);
            q.Close();
        }
    }
    // Has to run even if no names were read, since the column still holds keys. A key without a
    // name ends up empty, so no raw UUID is shown as a branch name.
    for (table.first(); !table.eof(); table.next()) {
        const std::string key = table.asString(1);
        auto it = branchNames.find(key);
        table.setString(1, it == branchNames.end() ? std::string() : it->second);
    }
    Reply().Code = reply::kSuccess;
}

}  // namespace server::sites
