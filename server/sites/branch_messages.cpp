/*
 * Lists, writes and searches the notes that branches send each other, kept in BRANCHES_MESSAGES.
 * Scope runs through most of it: scopeOf finds the branch and whether the session is limited to
 * notes it sent or received, and the SQL text and its parameters are then built to match. The
 * writes share one path: find the scope, complete the request's fields, run the statement, raise
 * an error if no row changed, and set the update kind. New notes and read marks that arrive with a
 * change session keep their own origin or read data.
 */
#include "server/sites/branch_messages.h"

#include <string>
#include <vector>

#include "protocol/ascii.h"
#include "server/core/context/client.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/tables/table_server.h"

namespace server::sites {

using namespace server::core;

namespace {

// The left joins keep a note in the list when a branch, session or user is missing, as with an
// unread note, whose READ_SESSION is null. The text ends inside the WHERE clause, so callers
// append further conditions starting with AND.
constexpr const char* kMessagesView =
    "SELECT A.*, B.NAME ORIGIN_NAME, C.NAME DESTINATION_NAME, E.NAME WRITE_USER_NAME, G.NAME "
    "READ_USER_NAME FROM BRANCHES_MESSAGES A LEFT JOIN PERSONS B ON (A.ORIGIN_UUID = B.UUID) "
    "LEFT JOIN PERSONS C ON (A.DESTINATION_UUID = C.UUID) LEFT JOIN SESSIONS D ON "
    "(A.CREATE_SESSION = D.UUID) LEFT JOIN PERSONS E ON (D.USER_UUID = E.UUID) LEFT JOIN "
    "SESSIONS F ON (A.READ_SESSION = F.UUID) LEFT JOIN PERSONS G ON (F.USER_UUID = G.UUID) "
    "WHERE (A.STATUS <> 'D') ";

// Uses alias A of the view above; the updates have no alias and use the form in Limited. The
// parameter stands twice in the text but is bound once by name.
constexpr const char* kBranchCondition =
    "(A.ORIGIN_UUID = :BRANCH_UUID OR A.DESTINATION_UUID = :BRANCH_UUID)";

const std::vector<TableAlias>& messageAliases() {
    static const std::vector<TableAlias> kAliases = {
        {"A", "BRANCHES_MESSAGES"}, {"B", "PERSONS"},  {"C", "PERSONS"}, {"D", "SESSIONS"},
        {"E", "PERSONS"},           {"F", "SESSIONS"}, {"G", "PERSONS"}};
    return kAliases;
}

// Blank when there is no company, which scopeOf treats like a company without a branch.
std::string branchOf(const TBaseServer& object) {
    return object.Company() ? protocol::trimSpaces(object.Company()->BranchUUID()) : std::string();
}

// The scope of a session's request (see the header), read on `q` (free).
BranchScope scopeOf(const TBaseServer& object, bool fromSession, server::db::TInterfaseDataset& q) {
    BranchScope scope;
    scope.branch = branchOf(object);
    // A request without a session skips the node lookup and keeps the default value of `limited`.
    if (!fromSession) return scope;
    int nodeType = 0;
    if (!scope.branch.empty()) {
        q.SetSQL("SELECT FIRST 1 NODE_TYPE FROM NODES WHERE BRANCH_UUID = :BRANCH_UUID");
        q.SetParamByNameAsString("BRANCH_UUID", scope.branch);
        q.Open();
        if (!q.Eof()) nodeType = q.FieldAsInteger(0);
        q.Close();
    }
    // Only node type 1 lifts the limit. A blank branch, or one without a node, leaves nodeType at
    // 0, so the session is limited.
    scope.limited = nodeType != 1;
    return scope;
}

// A blank branch binds NULL: a session without branch matches no note.
void bindBranch(server::db::TInterfaseDataset& q, const std::string& branch) {
    if (branch.empty())
        q.SetParamByNameIsNull("BRANCH_UUID", true);
    else
        q.SetParamByNameAsString("BRANCH_UUID", branch);
}

const char* kNotWrittenText = "No se ha podido agregar el Mensaje.";
const char* kNotUpdatedText = "No se ha podido modificar el Mensaje.";
const char* kNotDeletedText = "No se ha podido eliminar el Mensaje.";

}  // namespace

// --- lists

namespace {

// Runs one list query and loads it into reply dataset 0. sql is taken by value because it is
// extended here. branchParam names a parameter the caller has already put in the text, or is blank
// when there is none; text and name must agree.
void loadMessages(server::db::TInterfaseDataset& catalogue, server::db::TInterfaseDataset& q,
                  protocol::TClientServerMessage& request, protocol::TClientServerMessage& reply,
                  std::string sql, const std::string& branchParam, const std::string& branch) {
    // The view ends in a blank: the guarded conditions join with "AND ".
    sql.pop_back();
    // Must come before SetSQL, since it extends the text; the conditions it returns are bound once
    // the finished statement is set.
    const GuardedCondition conditions =
        appendInfoConditions(request, catalogue, sql, messageAliases(), "A.UUID", false, true);
    q.SetSQL(sql);
    bindGuarded(q, conditions);
    if (!branchParam.empty()) {
        if (branch.empty())
            q.SetParamByNameIsNull(branchParam, true);
        else
            q.SetParamByNameAsString(branchParam, branch);
    }
    q.Open();
    server::db::LoadDatasetFromQuery(reply, 0, q);
    q.Close();
}

}  // namespace

void TServerObjectBRANCHES_MESSAGES_INFO::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    const BranchScope scope = scopeOf(*this, true, RawQuery(1));
    std::string sql = kMessagesView;
    // The parameter name passed on below is blank exactly when this condition is left out, so text
    // and binding agree.
    if (scope.limited) sql += std::string("AND ") + kBranchCondition + " ";
    loadMessages(RawQuery(0), Statement(0), Request(), Reply(), sql,
                 scope.limited ? "BRANCH_UUID" : "", scope.branch);
}

// Needs no scopeOf: the destination test alone narrows the list to the session's own branch, even
// on a node of type 1. With no branch the parameter is NULL and the list is empty.
void TServerObjectBRANCHES_MESSAGES_TO_READ_INFO::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    const std::string sql = std::string(kMessagesView) +
                            " AND (A.READ_DATETIME IS NULL)  AND (A.DESTINATION_UUID = "
                            ":DESTINATION_UUID) ";
    loadMessages(RawQuery(0), Statement(0), Request(), Reply(), sql, "DESTINATION_UUID",
                 branchOf(*this));
}

// --- writes

std::string TBranchMessageWriteServer::Limited(const std::string& sql,
                                               const BranchScope& scope) const {
    // For a note outside the scope the limited update changes no row, so the caller raises its
    // usual error for a failed write. BindLimit must follow with the same scope, or the added
    // parameter stays unbound.
    if (!scope.limited) return sql;
    return sql + " AND (ORIGIN_UUID = :BRANCH_UUID OR DESTINATION_UUID = :BRANCH_UUID)";
}

void TBranchMessageWriteServer::BindLimit(const BranchScope& scope) {
    if (scope.limited) bindBranch(Statement(0), scope.branch);
}

// Loads the stored row through the list view, so Push() carries the joined names as well. It
// replaces the SQL of statement 0 and so must come after the write has run and its row count was
// checked.
void TBranchMessageWriteServer::ReadBack(const std::string& uuid) {
    SetSQL(0, std::string(kMessagesView) + "AND A.UUID = :READ_UUID");
    server::db::TInterfaseDataset& q = Statement(0);
    q.SetParamByNameAsString("READ_UUID", uuid);
    q.Open();
    server::db::LoadDatasetFromQuery(Push(), 0, q);
    q.Close();
}

namespace {

// Binds TEXT from the request stream whose index the field holds; an index
// the request lacks binds an empty text.
void bindText(protocol::TClientServerMessage& request, server::db::TInterfaseDataset& q) {
    // HasParam is tested too, so a missing field can't select a stream, whatever number it reads
    // as. With 2 streams, index 1 is bound and index 2 gives the empty text.
    const int index = request.GetAsInteger("TEXT");
    if (request.HasParam("TEXT") && index >= 0 && index < request.StreamCount())
        q.SetParamByNameFromStream("TEXT", request.Stream(index));
    else
        q.SetParamByNameAsString("TEXT", "");
}

}  // namespace

void TBranchMessageWriteServer::AddMessage() {
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription("Alta Mensaje Sucursal " +
                                  QuoteOrNull(request.GetAsString("TEXT")));
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    const BranchScope scope = scopeOf(*this, Session() != nullptr, RawQuery(1));
    request.SetAsString("STATUS", "A");
    if (protocol::trimWhitespace(request.GetAsString("UUID")).empty())
        request.SetAsString("UUID", NewUUID());
    // Tested before StampWhenMissing, which fills in the change fields: afterwards a new note
    // could not be told from one that arrived with its change session. The creation time is copied
    // after the stamp, so both times agree.
    if (request.GetAsString(field::kChangeSession).empty()) {
        // Written here: the note comes from this server's branch.
        request.SetAsString("ORIGIN_UUID", scope.branch);
        StampWhenMissing();
        request.SetAsDateTime("CREATE_DATETIME", request.GetAsDateTime(field::kChangeTimestamp));
    }
    // A note written here has just been given this branch and passes. The test rejects a limited
    // session's note that came with a change session and names another origin.
    if (scope.limited && request.GetAsString("ORIGIN_UUID") != scope.branch)
        RaiseError(reply::kNotWritten, kNotWrittenText);
    SetSQL(0,
           "INSERT INTO BRANCHES_MESSAGES (UUID, TEXT, ORIGIN_UUID, DESTINATION_UUID, "
           "CREATE_SESSION, CREATE_DATETIME, READ_DATETIME, READ_SESSION, CHANGE_SESSION, "
           "CHANGE_TIMESTAMP, STATUS) VALUES (:UUID, :TEXT, :ORIGIN_UUID, :DESTINATION_UUID, "
           ":CREATE_SESSION, :CREATE_DATETIME, NULL, NULL, :CHANGE_SESSION, :CHANGE_TIMESTAMP, "
           ":STATUS)");
    const std::string uuid = request.GetAsString("UUID");
    SetParamString(0, "UUID", true, uuid);
    bindText(request, Statement(0));
    SetParamString(0, "ORIGIN_UUID", true, request.GetAsString("ORIGIN_UUID"));
    SetParamString(0, "DESTINATION_UUID", true, request.GetAsString("DESTINATION_UUID"));
    SetParamString(0, "CREATE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CREATE_DATETIME", request.GetAsDateTime("CREATE_DATETIME"));
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    SetParamString(0, "STATUS", true, "A");
    if (ExecStatement(0) < 1) RaiseError(reply::kNotWritten, kNotWrittenText);
    ReadBack(uuid);
    Reply().SetAsString("UUID", uuid);
    SetUpdateKind(update::kForwardM);
}

// Rewrites text, destination and change fields; origin, creation and read fields stay as stored.
// The scope test looks at the stored origin and destination, not at the new destination in the
// request.
void TBranchMessageWriteServer::UpdateMessage() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    const BranchScope scope = scopeOf(*this, Session() != nullptr, RawQuery(1));
    StampWhenMissing();
    SetSQL(0, Limited("UPDATE BRANCHES_MESSAGES SET TEXT = :TEXT, DESTINATION_UUID = "
                      ":DESTINATION_UUID, CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = "
                      ":CHANGE_TIMESTAMP WHERE UUID = :UUID",
                      scope));
    const std::string uuid = request.GetAsString("UUID");
    bindText(request, Statement(0));
    SetParamString(0, "DESTINATION_UUID", true, request.GetAsString("DESTINATION_UUID"));
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    SetParamString(0, "UUID", true, uuid);
    BindLimit(scope);
    if (ExecStatement(0) < 1) RaiseError(reply::kNotUpdated, kNotUpdatedText);
    ReadBack(uuid);
    SetUpdateKind(update::kForwardM);
}

// The row stays in the table with STATUS 'D', which kMessagesView filters out. ReadBack would
// therefore find nothing, so Push() gets just the UUID.
void TBranchMessageWriteServer::DeleteMessage() {
    protocol::TClientServerMessage& request = Request();
    const std::string uuid = request.GetAsString("UUID");
    request.SetDefaultDescription("Borrar Sucursal " + QuoteOrNull(uuid));
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    const BranchScope scope = scopeOf(*this, Session() != nullptr, RawQuery(1));
    StampWhenMissing();
    SetSQL(0, Limited("UPDATE BRANCHES_MESSAGES SET STATUS = 'D', CHANGE_SESSION = "
                      ":CHANGE_SESSION, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP WHERE UUID = :UUID",
                      scope));
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    SetParamString(0, "UUID", true, uuid);
    BindLimit(scope);
    if (ExecStatement(0) < 1) RaiseError(reply::kNotDeleted, kNotDeletedText);
    Push().SetAsString("UUID", uuid);
    SetUpdateKind(update::kForwardM);
}

void TBranchMessageWriteServer::MarkRead() {
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription("Marcar Mensaje como leido.");
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    const BranchScope scope = scopeOf(*this, Session() != nullptr, RawQuery(1));
    // The order matters as in AddMessage: a mark made here takes the stamped session and time,
    // while one that arrives with a change session keeps the READ_SESSION and READ_DATETIME of its
    // request.
    if (request.GetAsString(field::kChangeSession).empty()) {
        StampWhenMissing();
        request.SetAsString("READ_SESSION", request.GetAsString(field::kChangeSession));
        request.SetAsDateTime("READ_DATETIME", request.GetAsDateTime(field::kChangeTimestamp));
    }
    SetSQL(0, Limited("UPDATE BRANCHES_MESSAGES SET READ_DATETIME = :READ_DATETIME, READ_SESSION "
                      "= :READ_SESSION, CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = "
                      ":CHANGE_TIMESTAMP WHERE UUID = :UUID",
                      scope));
    SetParamDateTimeOrNull(0, "READ_DATETIME", request.GetAsDateTime("READ_DATETIME"));
    SetParamString(0, "READ_SESSION", true, request.GetAsString("READ_SESSION"));
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    SetParamString(0, "UUID", true, request.GetAsString("UUID"));
    BindLimit(scope);
    if (ExecStatement(0) < 1) RaiseError(reply::kNotUpdated, kNotUpdatedText);
    SetUpdateKind(update::kForwardM);
}

// --- search

void TServerObjectBRANCHES_MESSAGES_SEARCH::Execute() {
    // Kept on the object because BindSearchParams binds the limit separately; it must be set
    // before the base Execute runs.
    m_scope = scopeOf(*this, true, RawQuery(1));
    // The text ends in AND, so a search condition has to follow it. The find fields are the names
    // of the origin branch (B) and the destination branch (C).
    std::string base = std::string(kMessagesView) + "AND ";
    if (m_scope.limited) base += std::string(kBranchCondition) + " AND ";
    SetBaseSQL(base);
    SetFindField("B.NAME");
    SetFindField2("C.NAME");
    TDbFindServer::Execute();
}

// Binds under the same test that added kBranchCondition in Execute; the two must change together.
void TServerObjectBRANCHES_MESSAGES_SEARCH::BindSearchParams() {
    if (m_scope.limited) bindBranch(Statement(0), m_scope.branch);
}

}  // namespace server::sites
