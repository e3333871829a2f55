/*
 * Works across two databases: the failed messages are read from the log database, and the branch
 * and node names come from the main one. The list and the search load their rows into the reply
 * first, and fillNames then completes them in place. The update reads one stored message, rebuilds
 * the request from its image, replays it in the session's company and deletes the row only if the
 * outcome counts as done. That deletion belongs to the log transaction, which AfterCommit commits.
 */
#include "server/sites/pending_messages.h"

#include <string>

#include "protocol/byte_stream.h"
#include "protocol/latin1.h"
#include "protocol/mem_table.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/engine/journal_replay.h"
#include "server/core/search/where_guard.h"
#include "server/core/tables/table_server.h"

namespace server::sites {

using namespace server::core;

namespace {

// The two empty columns reserve room in the dataset for names that this query cannot join, as they
// live in the other database. There is no WHERE, so the search adds its own.
constexpr const char* kPendingList =
    "SELECT UUID, NODE_UUID, BRANCH_UUID, MESSAGE_DESC, ERROR_MESSAGE, DATETIME, CAST ('' AS "
    "VARCHAR(50)) BRANCH_NAME, CAST ('' AS VARCHAR(50)) NODE_DESC FROM FAILED_MESSAGES";
// Has to match the VARCHAR(50) of the two reserved columns.
constexpr size_t kNameLength = 50;
// The reply of a replay that could not run: the row stays.
constexpr int32_t kReplayFailed = 2;
constexpr const char* kNoPendingText = "No hay ningun mensaje pendiente activo";

// Runs a prepared one-column query for one key, and closes it so that the next row can bind again.
// A key without a row gives an empty name, and longer names are cut: 60 characters become 50.
std::string lookUp(server::db::TInterfaseDataset& q, const std::string& uuid) {
    q.SetParamByNameAsString("UUID", uuid);
    q.Open();
    std::string value = q.Eof() ? std::string() : q.FieldAsString(0);
    q.Close();
    return value.substr(0, kNameLength);
}

// Fills BRANCH_NAME and NODE_DESC of every listed row from the main
// database, on the two free statements given.
void fillNames(protocol::MemTable& rows, server::db::TInterfaseDataset& branches,
               server::db::TInterfaseDataset& nodes) {
    branches.SetSQL("SELECT NAME FROM PERSONS WHERE UUID = :UUID");
    nodes.SetSQL("SELECT DESCRIPTION FROM NODES WHERE UUID = :UUID");
    const int branch = rows.fieldIndex("BRANCH_UUID");
    const int node = rows.fieldIndex("NODE_UUID");
    const int branchName = rows.fieldIndex("BRANCH_NAME");
    const int nodeDesc = rows.fieldIndex("NODE_DESC");
    // Without one of the four columns there is nothing to match or fill, so the rows stay as they
    // were loaded.
    if (branch < 0 || node < 0 || branchName < 0 || nodeDesc < 0) return;
    for (rows.first(); !rows.eof(); rows.next()) {
        rows.setString(branchName,
                       lookUp(branches, rows.isNull(branch) ? "" : rows.asString(branch)));
        rows.setString(nodeDesc, lookUp(nodes, rows.isNull(node) ? "" : rows.asString(node)));
    }
}

}  // namespace

void TServerObjectPENDANT_MESSAGES_INFO::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0, kLogKey);
    BindStatement(2, kLogKey);  // the WHERE guard reads the log database's columns
    std::string sql = kPendingList;
    const GuardedCondition conditions = appendInfoConditions(
        Request(), Statement(2), sql, {{"", "FAILED_MESSAGES"}}, "UUID", true, true);
    SetSQL(0, sql);
    server::db::TInterfaseDataset& q = Statement(0);
    bindGuarded(q, conditions);
    q.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, q);
    q.Close();
    // Statement 1 goes to the main database, unlike 0 and 2. The list is already in the reply and
    // its query closed, so the names are filled in memory.
    BindStatement(1);
    fillNames(Reply().Dataset(0), Statement(1), RawQuery(1));
}

void TServerObjectPENDANT_MESSAGES_UPDATE::Execute() {
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription("Mensajes pendientes");
    const std::string uuid = request.GetAsString("UUID");
    if (uuid.empty()) RaiseError(reply::kNoPendingMessage, kNoPendingText);

    BindStatement(0, kLogKey);
    BindStatement(1, kLogKey);
    SetSQL(0,
           "SELECT UUID, SESSION_ID, BRANCH_UUID, NODE_UUID, DATETIME, ID, MSG FROM "
           "FAILED_MESSAGES WHERE UUID = :UUID");
    server::db::TInterfaseDataset& q = Statement(0);
    q.SetParamByNameAsString("UUID", uuid);
    q.Open();
    if (q.Eof()) {
        q.Close();
        RaiseError(reply::kNoPendingMessage, kNoPendingText);
    }
    // The fields are read by position, in the order of the SELECT above. They are copied out
    // because the query is closed before the replay starts.
    JournalEntry source;
    source.UUID = q.FieldAsString(0);
    source.SessionID = q.FieldAsString(1);
    source.BranchUUID = q.FieldAsString(2);
    source.NodeUUID = q.FieldAsString(3);
    source.Time = q.FieldAsDateTime(4);
    source.ID = q.FieldAsInteger(5);
    protocol::ByteStream image;
    q.ReadBlobToStream(6, image);
    q.Close();
    // Reading the blob leaves the stream at its end; Deserialize needs it back at the start.
    image.seek(0);
    protocol::TClientServerMessage replayed;
    replayed.Deserialize(image);

    // The replay runs in its own transactions, in this request's company.
    TCompanyStructure* company = Company();
    if (!company) RaiseError(reply::kNoPendingMessage, kNoPendingText);
    const ReplayOutcome outcome =
        ReplayInCompany(Context(), *company, replayed, source, {}, source.Time, false);
    // Each class sets its own reply code, and only Done touches the row. If the replay committed
    // but this deletion did not, the row is still there, and trying again finds the change already
    // stored, which is Done as well.
    switch (classOf(outcome)) {
        case ReplayClass::Done:
            Reply().Code = reply::kSuccess;
            SetSQL(1, "DELETE FROM FAILED_MESSAGES WHERE UUID = :UUID");
            Statement(1).SetParamByNameAsString("UUID", source.UUID);
            ExecStatement(1);
            // Tells AfterCommit that the log transaction holds a deletion; in the other two cases
            // it has nothing to commit.
            m_removed = true;
            break;
        case ReplayClass::Refused:
            Reply().Code = kReplayFailed;
            break;
        case ReplayClass::Later:
            // Neither applied nor refused this time: the row stays, and the
            // user reads why.
            Reply().Code = kReplayFailed;
            Reply().SetAsString(field::kErrorMsg,
                                protocol::utf8ToLatin1("El mensaje no se aplicó: ") +
                                    laterReasonText(outcome) +
                                    protocol::utf8ToLatin1("; sigue pendiente."));
            break;
    }
    // The replayed request is journaled under its source identity, so journaling this command too
    // would record more than the change itself.
    SetUpdateKind(update::kNoJournal);
}

void TServerObjectPENDANT_MESSAGES_UPDATE::AfterCommit() {
    if (m_removed) CommitLog();
}

void TServerObjectPENDANT_MESSAGES_SEARCH::Execute() {
    SetStatementKey(kLogKey);
    SetBaseSQL(std::string(kPendingList) + " WHERE ");
    SetFindField("MESSAGE_DESC");
    SetFindField2("NODE_UUID");
    SetFindField3("BRANCH_UUID");
    TDbFindServer::Execute();
    // A search may end without a dataset; only rows that were really loaded are given names.
    if (Reply().DatasetCount() > 0) {
        BindStatement(1);
        fillNames(Reply().Dataset(0), Statement(1), RawQuery(1));
    }
}

}  // namespace server::sites
