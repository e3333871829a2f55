/*
 * Lists, saves and searches nodes through one shared view that compares each node with the one
 * running the request. A save first takes the write lock and checks the description, then writes
 * the row with its change stamp, and last reads it back through the view into the push. Statement
 * 0 serves all these steps in turn, so each result is closed before the next SQL is set. Every
 * statement built on the view has to bind NODE_UUID before it is opened.
 */
#include "server/sites/nodes.h"

#include <string>

#include "protocol/ascii.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/search/where_guard.h"

namespace server::sites {

using namespace server::core;

namespace {

// Ends inside a WHERE, so callers extend it with AND. The inner join drops a node whose branch has
// no PERSONS row, from the list and from the read-back alike.
constexpr const char* kNodesView =
    "SELECT A.*, B.NAME BRANCH_DESC, CAST((CASE WHEN (A.UUID = :NODE_UUID) THEN 'T' ELSE 'F' "
    "END) AS CHAR(1)) IS_NODE FROM NODES A INNER JOIN PERSONS B ON (A.BRANCH_UUID = B.UUID) "
    "WHERE (A.STATUS <> 'D')";

std::string nodeOf(const TBaseServer& object) {
    return object.Company() ? object.Company()->NodeUUID() : std::string();
}

}  // namespace

// keyColumn is not set here, so NODES_INFO filters on the default of TableDescription. The aliases
// must match those in the view, since the conditions are built with them.
const TableDescription kNodes{
    .prefix = "NODES",
    .table = "NODES",
    .view = kNodesView,
    .aliases = {{"A", "NODES"}, {"B", "PERSONS"}},
    .updateKind = update::kForwardM,
    .deleteError = "No se ha podido eliminar el nodo.",
    .trimInfoArguments = true,
};

void TServerObjectNODES_INFO::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    std::string sql(kNodesView);
    const GuardedCondition conditions = appendInfoConditions(
        Request(), RawQuery(0), sql, kNodes.aliases, kNodes.keyColumn, false, true);
    SetSQL(0, sql);
    server::db::TInterfaseDataset& q = Statement(0);
    bindGuarded(q, conditions);
    q.SetParamByNameAsString("NODE_UUID", nodeOf(*this));
    q.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, q);
    q.Close();
}

void TNodeSaveServer::SaveNode(bool adding) {
    protocol::TClientServerMessage& request = Request();
    const std::string description = request.GetAsString("DESCRIPTION");
    if (adding) request.SetDefaultDescription("Alta Nodo " + QuoteOrNull(description));
    Reply().Code = reply::kSuccess;
    BindStatement(0);

    // One description per node, deleted nodes included; concurrent writers
    // of the rule wait for each other.
    lockCheckedWrites(RawQuery(1), "NODES");
    std::string check = "SELECT FIRST 1 UUID FROM NODES WHERE ";
    // In SQL a comparison with NULL is not true, so a missing description needs its own test; as a
    // result only one node may go without one.
    check += description.empty() ? "DESCRIPTION IS NULL" : "DESCRIPTION = :DESCRIPTION";
    // An update leaves its own row out, or saving a node with its description unchanged would be
    // refused as a duplicate.
    if (!adding) check += " AND UUID <> :UUID";
    SetSQL(0, check);
    server::db::TInterfaseDataset& q = Statement(0);
    if (!description.empty()) q.SetParamByNameAsString("DESCRIPTION", description);
    if (!adding) q.SetParamByNameAsString("UUID", request.GetAsString("UUID"));
    q.Open();
    const bool taken = !q.Eof();
    q.Close();
    if (taken) RaiseError(reply::kDuplicate, "Ya existe un nodo con esa descripcion.");

    if (adding) {
        request.SetAsString("STATUS", "A");
        // A key sent by the client is kept; one that is blank or only spaces is replaced. This has
        // to come before uuid is read below, which serves the insert, the read-back and the reply.
        if (protocol::trimWhitespace(request.GetAsString("UUID")).empty())
            request.SetAsString("UUID", NewUUID());
    }
    StampWhenMissing();
    SetSQL(0, adding ? "INSERT INTO NODES (UUID, BRANCH_UUID, DESCRIPTION, NODE_TYPE, "
                       "CHANGE_SESSION, CHANGE_TIMESTAMP, STATUS) VALUES (:UUID, :BRANCH_UUID, "
                       ":DESCRIPTION, :NODE_TYPE, :CHANGE_SESSION, :CHANGE_TIMESTAMP, :STATUS)"
                     : "UPDATE NODES SET BRANCH_UUID = :BRANCH_UUID, DESCRIPTION = :DESCRIPTION, "
                       "NODE_TYPE = :NODE_TYPE, CHANGE_SESSION = :CHANGE_SESSION, "
                       "CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP  WHERE UUID = :UUID");
    const std::string uuid = request.GetAsString("UUID");
    SetParamString(0, "UUID", true, uuid);
    SetParamString(0, "BRANCH_UUID", true, request.GetAsString("BRANCH_UUID"));
    SetParamString(0, "DESCRIPTION", true, description);
    SetParamInteger(0, "NODE_TYPE", request.GetAsInteger("NODE_TYPE"));
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    // The UPDATE has no STATUS parameter, so it is bound for the insert alone and an update leaves
    // the stored status as it is.
    if (adding) SetParamString(0, "STATUS", true, request.GetAsString("STATUS"));
    // No row touched means failure: for an update, typically a UUID that names no node. RaiseError
    // does not return, so an add stops at its own message.
    if (ExecStatement(0) < 1) {
        if (adding) RaiseError(reply::kNotWritten, "No se ha podido agregar el nodo.");
        RaiseError(reply::kNotUpdated, "No se ha podido modificar el nodo.");
    }

    SetSQL(0, std::string(kNodesView) + " AND A.UUID = :READ_UUID");
    q.SetParamByNameAsString("NODE_UUID", nodeOf(*this));
    q.SetParamByNameAsString("READ_UUID", uuid);
    q.Open();
    server::db::LoadDatasetFromQuery(Push(), 0, q);
    q.Close();
    if (adding) Reply().SetAsString("UUID", uuid);
    SetUpdateKind(update::kForwardM);
}

void TServerObjectNODES_SEARCH::Execute() {
    // The trailing AND leaves room for the search condition that the base class adds after the
    // view's own filter.
    SetBaseSQL(std::string(kNodesView) + " AND ");
    SetFindField("A.DESCRIPTION");
    TDbFindServer::Execute();
}

// Supplies the view's own parameter, which the base search knows nothing about.
void TServerObjectNODES_SEARCH::BindSearchParams() {
    Statement(0).SetParamByNameAsString("NODE_UUID", nodeOf(*this));
}

}  // namespace server::sites
