/*
 * Writes, deletes and searches the links between nodes. A link is one NODES_LINKS row plus one row
 * in each of four detail tables, with an auto-connect task when it qualifies. SaveLink writes the
 * main row first, then the detail rows from the table list, then the task's row, and reads the
 * result back through the view that the search also uses. Database work goes through statement 0,
 * so each step replaces the SQL of the one before. Changes to the engine's cron list are only
 * noted in m_removeTask and m_addTask, and AfterCommit carries them out.
 */
#include "server/sites/node_links.h"

#include <string>
#include <string_view>

#include "protocol/ascii.h"
#include "protocol/debug_log.h"
#include "server/core/base/secret_parameters.h"
#include "server/core/context/company_structure.h"
#include "server/core/context/server_context.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/engine/process_manager.h"
#include "server/sites/auto_connect_task.h"

namespace server::sites {

using namespace server::core;

namespace {

// Request field names, not column names: the on-demand and online tables both have a
// CONNECTION_PASSWORD column, but the online one travels as OL_CONNECTION_PASSWORD. A password
// column added to detailTables needs its request field here too, or SaveLink will not mark it
// secret.
constexpr std::string_view kPasswordFields[] = {"FTP_PASSWORD", "CONNECTION_PASSWORD",
                                                "OL_CONNECTION_PASSWORD"};

// One column of a detail row and the request field it is written from.
struct DetailColumn {
    std::string_view column;
    std::string_view field;
    bool integer = false;
    bool password = false;  // the placeholder or no value keeps the stored one
};
// A table needs at least one column that is not a password. An edit that keeps the stored password
// leaves that column out, and the UPDATE would otherwise have an empty SET list.
struct DetailTable {
    std::string_view table;
    std::vector<DetailColumn> columns;
};

// The four detail tables in their writing order. The online row prefers
// the OL_ names (onlineField).
const std::vector<DetailTable>& detailTables() {
    static const std::vector<DetailTable> kTables = {
        {"NODES_LINKS_DISK",
         {{"CLIENT_DISK_DRIVE", "CLIENT_DISK_DRIVE"},
          {"SERVER_DISK_DRIVE", "SERVER_DISK_DRIVE"},
          {"COPIES", "COPIES", true}}},
        {"NODES_LINKS_FTP",
         {{"FTP_SERVER", "FTP_SERVER"},
          {"FTP_USERNAME", "FTP_USERNAME"},
          {"FTP_PASSWORD", "FTP_PASSWORD", false, true},
          {"FTP_SERVER_FOLDER", "FTP_SERVER_FOLDER"},
          {"FTP_CLIENT_FOLDER", "FTP_CLIENT_FOLDER"}}},
        {"NODES_LINKS_ONDEMAND",
         {{"RAS_CONNECTION", "RAS_CONNECTION"},
          {"SERVER_NETWORK_NAME", "SERVER_NETWORK_NAME"},
          {"CONNECTION_PASSWORD", "CONNECTION_PASSWORD", false, true},
          {"AUTOCONNECT_MINUTES", "AUTOCONNECT_MINUTES", true}}},
        {"NODES_LINKS_ONLINE",
         {{"SERVER_NETWORK_NAME", "OL_SERVER_NETWORK_NAME"},
          {"CONNECTION_PASSWORD", "OL_CONNECTION_PASSWORD", false, true},
          {"SHARED_DATABASE", "SHARED_DATABASE"}}},
    };
    return kTables;
}

// The request field a detail column is read from: the online row's OL_
// names when the request has them, else the plain name.
std::string_view sourceField(const protocol::TClientServerMessage& request,
                             const DetailColumn& column) {
    // substr(3) drops the "OL_" prefix. A request without OL_CONNECTION_PASSWORD but with
    // CONNECTION_PASSWORD thus gives the online row the same password as the on-demand row.
    if (column.field.rfind("OL_", 0) == 0 && !request.HasParam(column.field))
        return column.field.substr(3);
    return column.field;
}

// Takes the name sourceField returned, not the column's own field, so the fallback name is the one
// tested. A field that is present with any text other than the placeholder, even empty text,
// replaces the stored password.
bool keepsStoredPassword(const protocol::TClientServerMessage& request, std::string_view field) {
    return !request.HasParam(field) || request.GetAsString(field) == kPasswordPlaceholder;
}

}  // namespace

// The view ends inside its WHERE clause, so a caller can narrow it by appending AND and a
// condition. The LEFT JOINs keep a link visible when a node or detail row is missing. The
// asterisks must stay equal to kPasswordPlaceholder: a client that sends a displayed row back
// would otherwise have them stored as the password.
const TableDescription kNodeLinks{
    .prefix = "NODES_LINKS",
    .table = "NODES_LINKS",
    // A password column shows the placeholder where a password is stored
    // and nothing where none is.
    .view =
        "SELECT A.*, B.DESCRIPTION SERVER_NODE_DESC, C.DESCRIPTION CLIENT_NODE_DESC, D.COPIES, "
        "D.SERVER_DISK_DRIVE, D.CLIENT_DISK_DRIVE, E.FTP_SERVER, E.FTP_USERNAME, "
        "CAST(CASE WHEN E.FTP_PASSWORD <> '' THEN '********************' END AS VARCHAR(20)) "
        "FTP_PASSWORD, E.FTP_SERVER_FOLDER, E.FTP_CLIENT_FOLDER, F.RAS_CONNECTION, "
        "F.SERVER_NETWORK_NAME, CAST(CASE WHEN F.CONNECTION_PASSWORD <> '' THEN "
        "'********************' END AS VARCHAR(20)) CONNECTION_PASSWORD, F.AUTOCONNECT_MINUTES, "
        "G.SERVER_NETWORK_NAME OL_SERVER_NETWORK_NAME, CAST(CASE WHEN G.CONNECTION_PASSWORD <> '' "
        "THEN '********************' END AS VARCHAR(20)) OL_CONNECTION_PASSWORD, "
        "G.SHARED_DATABASE FROM NODES_LINKS A LEFT JOIN NODES B ON "
        "(A.SERVER_NODE_UUID = B.UUID) LEFT JOIN NODES C ON (A.CLIENT_NODE_UUID = C.UUID) LEFT "
        "JOIN NODES_LINKS_DISK D ON (A.UUID = D.NODES_LINKS_UUID) LEFT JOIN NODES_LINKS_FTP E ON "
        "(A.UUID = E.NODES_LINKS_UUID) LEFT JOIN NODES_LINKS_ONDEMAND F ON (A.UUID = "
        "F.NODES_LINKS_UUID) LEFT JOIN NODES_LINKS_ONLINE G ON (A.UUID = G.NODES_LINKS_UUID) "
        "WHERE (A.STATUS <> 'D')",
    // The WHERE guard's columns: the link's own, its nodes' and its detail
    // rows'; the detail tables' password columns are secret columns, which
    // no filter may probe.
    .aliases = {{"A", "NODES_LINKS"},
                {"B", "NODES"},
                {"C", "NODES"},
                {"D", "NODES_LINKS_DISK"},
                {"E", "NODES_LINKS_FTP"},
                {"F", "NODES_LINKS_ONDEMAND"},
                {"G", "NODES_LINKS_ONLINE"}},
    .updateKind = update::kForwardM,
    .deleteError = "No se ha podido eliminar el nodo.",
    .trimInfoArguments = true,
};

// Serves both the insert and the edit. An insert creates all four detail rows whatever the MODE,
// because a later edit updates all four and fails if one is missing.
void TNodeLinkWriteServer::SaveLink(bool adding) {
    protocol::TClientServerMessage& request = Request();
    for (std::string_view password : kPasswordFields) MarkSecretParameter(password);
    request.SetDefaultDescription(
        std::string(adding ? "Alta Link Entre Nodos " : "Modificacion Link Entre Nodos ") +
        QuoteOrNull(request.GetAsString("UUID")));
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    if (adding) {
        request.SetAsString("STATUS", "A");
        // A UUID supplied by the caller is kept; only a blank one is replaced. The new value goes
        // back into the request because ReadStoredOnDemand reads it from there.
        if (protocol::trimWhitespace(request.GetAsString("UUID")).empty())
            request.SetAsString("UUID", NewUUID());
    }
    // Must come before the session and timestamp are read from the request for the statement
    // below.
    StampWhenMissing();
    const std::string uuid = request.GetAsString("UUID");
    const char* failure =
        adding ? "No se ha podido agregar el nodo." : "No se ha podido modificar el nodo.";
    const int32_t failureCode = adding ? reply::kNotWritten : reply::kNotUpdated;

    SetSQL(0, adding ? "INSERT INTO NODES_LINKS (UUID, SERVER_NODE_UUID, CLIENT_NODE_UUID, MODE, "
                       "CHANGE_SESSION, CHANGE_TIMESTAMP, STATUS) VALUES (:UUID, "
                       ":SERVER_NODE_UUID, :CLIENT_NODE_UUID, :MODE, :CHANGE_SESSION, "
                       ":CHANGE_TIMESTAMP, :STATUS)"
                     : "UPDATE NODES_LINKS SET SERVER_NODE_UUID = :SERVER_NODE_UUID, "
                       "CLIENT_NODE_UUID = :CLIENT_NODE_UUID, MODE = :MODE, CHANGE_SESSION = "
                       ":CHANGE_SESSION, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP  WHERE UUID = :UUID");
    SetParamString(0, "UUID", true, uuid);
    SetParamString(0, "SERVER_NODE_UUID", true, request.GetAsString("SERVER_NODE_UUID"));
    SetParamString(0, "CLIENT_NODE_UUID", true, request.GetAsString("CLIENT_NODE_UUID"));
    SetParamInteger(0, "MODE", request.GetAsInteger("MODE"));
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    if (adding) SetParamString(0, "STATUS", true, request.GetAsString("STATUS"));
    // No row touched counts as failure, so an edit that names an unknown UUID is reported here,
    // before the detail rows.
    if (ExecStatement(0) < 1) RaiseError(failureCode, failure);

    // The detail rows; column names come from the list above only.
    for (const DetailTable& detail : detailTables()) {
        std::string columns = "UUID, NODES_LINKS_UUID";
        std::string values = ":UUID, :NODES_LINKS_UUID";
        std::string sets;
        for (const DetailColumn& c : detail.columns) {
            const std::string_view from = sourceField(request, c);
            // Only an edit leaves the column out; an insert keeps it and binds NULL further down.
            // This test and the one in the binding loop must agree, or a parameter would be bound
            // that the SQL does not contain.
            if (c.password && !adding && keepsStoredPassword(request, from)) continue;
            const std::string column(c.column);
            columns += ", " + column;
            values += ", :" + column;
            // For NODES_LINKS_FTP with the placeholder as password, an edit yields "FTP_SERVER =
            // :FTP_SERVER, FTP_USERNAME = :FTP_USERNAME, FTP_SERVER_FOLDER = :FTP_SERVER_FOLDER,
            // FTP_CLIENT_FOLDER = :FTP_CLIENT_FOLDER", so the stored password is untouched.
            sets += (sets.empty() ? "" : ", ") + column + " = :" + column;
        }
        const std::string table(detail.table);
        if (adding)
            SetSQL(0, "INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")");
        else
            SetSQL(0, "UPDATE " + table + " SET " + sets +
                          " WHERE NODES_LINKS_UUID = :NODES_LINKS_UUID");
        // A detail row has a UUID of its own; the link is found through NODES_LINKS_UUID, which is
        // also the key of the UPDATE.
        if (adding) SetParamString(0, "UUID", true, NewUUID());
        SetParamString(0, "NODES_LINKS_UUID", true, uuid);
        for (const DetailColumn& c : detail.columns) {
            const std::string_view from = sourceField(request, c);
            if (c.password && keepsStoredPassword(request, from)) {
                // A new link has no stored password to keep, and the placeholder must not be saved
                // as one.
                if (adding) SetParamNull(0, c.column);
                continue;
            }
            if (c.integer)
                SetParamInteger(0, c.column, request.GetAsInteger(from));
            else
                SetParamString(0, c.column, true, request.GetAsString(from));
        }
        if (ExecStatement(0) < 1) RaiseError(failureCode, failure);
    }

    // The auto-connect task: its row now, the cron list after the commit.
    if (!adding) {
        // An edit drops the old task row even if the link still qualifies; the block below then
        // inserts a fresh one. A link that no longer qualifies is left without a task.
        deleteAutoConnectRow(Statement(0), uuid);
        m_removeTask = uuid;
    }
    const std::string node = Company() ? Company()->NodeUUID() : std::string();
    if (qualifiesForAutoConnect(request, node)) {
        m_addTask = makeAutoConnectTask(request, Company());
        // Has to follow the detail loop, since it reads the on-demand row just written.
        ReadStoredOnDemand(m_addTask->Request);
        // An insert may carry a caller's UUID that already has a task row; an edit has cleared its
        // own above.
        if (adding) deleteAutoConnectRow(Statement(0), uuid);
        insertAutoConnectRow(Statement(0), *m_addTask);
    }

    // Reading back through the view puts the placeholder, not the password, into the pushed row.
    readRowThroughView(kNodeLinks, Statement(0), uuid, Push());
    if (adding) Reply().SetAsString("UUID", uuid);
    SetUpdateKind(update::kForwardM);
}

// Copies the stored network name into the task's request as REMOTE_NODE_URL. If the link has no
// on-demand row, the request stays as it was.
void TNodeLinkWriteServer::ReadStoredOnDemand(protocol::TClientServerMessage& connect) {
    SetSQL(0,
           "SELECT SERVER_NETWORK_NAME FROM NODES_LINKS_ONDEMAND WHERE "
           "NODES_LINKS_UUID = :NODES_LINKS_UUID");
    server::db::TInterfaseDataset& q = Statement(0);
    q.SetParamByNameAsString("NODES_LINKS_UUID", Request().GetAsString("UUID"));
    q.Open();
    if (!q.Eof()) {
        connect.SetAsString("REMOTE_NODE_URL", q.FieldAsString(0));
    }
    q.Close();
}

// The link is only marked 'D', which the view filters out; its detail rows stay in place. The task
// row is really deleted, and the push carries just the UUID.
void TNodeLinkWriteServer::DeleteLink() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    StampWhenMissing();
    const std::string uuid = request.GetAsString("UUID");
    SetSQL(0,
           "UPDATE NODES_LINKS SET STATUS = 'D', CHANGE_SESSION = :CHANGE_SESSION, "
           "CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP WHERE UUID = :UUID");
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    SetParamString(0, "UUID", true, uuid);
    if (ExecStatement(0) < 1) RaiseError(reply::kNotDeleted, "No se ha podido eliminar el nodo.");
    deleteAutoConnectRow(Statement(0), uuid);
    m_removeTask = uuid;
    Push().SetAsString("UUID", uuid);
    SetUpdateKind(update::kForwardM);
}

// Removal comes before the add: an edit sets both for the same link, and the reverse order could
// take out the new task. Without an engine the cron list is left alone, though the task rows are
// already written.
void TNodeLinkWriteServer::AfterCommit() {
    TProcessManager* engine = Context().engine;
    if (!engine) return;
    if (m_removeTask) engine->RemoveCronTask(*m_removeTask);
    if (m_addTask) engine->AddCronTask(std::move(m_addTask));
}

// The trailing AND relies on the view ending in a WHERE condition and leaves the statement open
// for the search condition. The base SQL and both fields must be set before the inherited Execute
// runs.
void TServerObjectNODES_LINKS_SEARCH::Execute() {
    // The descriptions of the link's two nodes: the server node's contains
    // the text, or the client node's equals it.
    SetBaseSQL(std::string(kNodeLinks.view) + " AND ");
    SetFindField("B.DESCRIPTION");
    SetFindField2("C.DESCRIPTION");
    TDbFindServer::Execute();
}

}  // namespace server::sites
