/*
 * Holds the SQL for the message log, for failed messages, for the keys of replayed messages and
 * for replication positions, with functions that each run one statement. They set the SQL, bind
 * every parameter, execute and close, on a statement whose transaction the caller chose and must
 * commit. The inserts of journal entries share bindIdentity, so their parameter names must agree.
 * Positions are kept as one text, a fixed-width time followed by an ID, which a formatting and a
 * parsing function convert both ways.
 */
#include "server/core/journal/message_log.h"

#include <stdexcept>
#include <string>

#include "protocol/ascii.h"

namespace server::core::journal {

namespace {

using server::db::TInterfaseDataset;

// Returns a view into the caller's text, so that text must outlive it; a shorter text comes back
// whole.
std::string_view cut(std::string_view text, size_t length) {
    return text.substr(0, length);
}

// The ID column is left out of the list on purpose: the database assigns the number and RETURNING
// hands it back.
constexpr std::string_view kInsertServed =
    "INSERT INTO MESSAGE_LOG (UUID, SESSION_ID, BRANCH_UUID, DATETIME, NODE_UUID, UPDATE_KIND, "
    "MSG, MESSAGE_DESC, PROCESS_DATETIME) VALUES (:UUID, :CHANGE_SESSION, :BRANCH_UUID, "
    ":DATETIME, :NODE_UUID, :MESSAGE_KIND, :PMESSAGE, :MESSAGE_DESC, :PROCESS_DATETIME) "
    "RETURNING ID";

constexpr std::string_view kInsertReplayed =
    "INSERT INTO MESSAGE_LOG (UUID, SESSION_ID, BRANCH_UUID, DATETIME, NODE_UUID, UPDATE_KIND, "
    "MSG, ID, MESSAGE_DESC, PROCESS_DATETIME) VALUES (:UUID, :CHANGE_SESSION, :BRANCH_UUID, "
    ":DATETIME, :NODE_UUID, :MESSAGE_KIND, :PMESSAGE, :ID, :MESSAGE_DESC, :PROCESS_DATETIME)";

constexpr std::string_view kContains = "SELECT COUNT(*) FROM MESSAGE_LOG WHERE UUID = :UUID";

// NULL node (an entry without session) compares equal to NULL here, so a
// repeated failure of such an entry is recognised too.
constexpr std::string_view kFailedRecorded =
    "SELECT 1 EXISTE FROM RDB$DATABASE WHERE EXISTS (SELECT UUID FROM FAILED_MESSAGES "
    "WHERE NODE_UUID IS NOT DISTINCT FROM :NODE_UUID AND DATETIME = :DATETIME AND ID = :ID)";

constexpr std::string_view kInsertFailed =
    "INSERT INTO FAILED_MESSAGES (UUID, SESSION_ID, BRANCH_UUID, DATETIME, NODE_UUID, "
    "UPDATE_KIND, MSG, ID, MESSAGE_DESC, ERROR_MESSAGE) VALUES (:UUID, :CHANGE_SESSION, "
    ":BRANCH_UUID, :DATETIME, :NODE_UUID, :MESSAGE_KIND, :PMESSAGE, :ID, :MESSAGE_DESC, "
    ":ERROR_MESSAGE)";

constexpr std::string_view kInsertReplayedKey =
    "INSERT INTO REPLAYED_MESSAGES_KEYS (UUID) VALUES (:UUID)";

constexpr std::string_view kReplayedKeyStored =
    "SELECT COUNT(*) FROM REPLAYED_MESSAGES_KEYS WHERE UUID = :UUID";

// The first write for a key creates its row and later ones overwrite it, so a peer keeps a single
// position.
constexpr std::string_view kWritePosition =
    "UPDATE OR INSERT INTO SYSCONFIG (ROOT, OWNER, \"KEY\", \"VALUE\") "
    "VALUES ('S', 'SYSTEM', :KEY, :POSITION) MATCHING (ROOT, OWNER, \"KEY\")";

}  // namespace

// Empty text becomes NULL, which the IS NOT DISTINCT FROM lookup of failed messages relies on to
// find entries without a node.
void bindText(TInterfaseDataset& statement, std::string_view name, std::string_view value) {
    if (value.empty()) {
        statement.SetParamByNameIsNull(name, true);
    } else {
        statement.SetParamByNameAsString(name, value);
    }
}

// Shared with the outbox insert, so renaming a parameter here means renaming it in four
// statements. The SQL must already be set. ID, PROCESS_DATETIME and ERROR_MESSAGE are not bound
// here; each caller adds those its statement has.
void bindIdentity(TInterfaseDataset& statement, const JournalEntry& entry, int updateKind,
                  const protocol::ByteStream& message, std::string_view description) {
    statement.SetParamByNameAsString("UUID", entry.UUID);
    bindText(statement, "CHANGE_SESSION", entry.SessionID);
    bindText(statement, "BRANCH_UUID", entry.BranchUUID);
    bindText(statement, "NODE_UUID", entry.NodeUUID);
    statement.SetParamByNameAsDateTime("DATETIME", entry.Time);
    statement.SetParamByNameAsInteger("MESSAGE_KIND", updateKind);
    statement.SetParamByNameFromStream("PMESSAGE", message);
    bindText(statement, "MESSAGE_DESC", description);
}

int32_t insertServedEntry(TInterfaseDataset& statement, const JournalEntry& entry, int updateKind,
                          const protocol::ByteStream& message, std::string_view description,
                          std::optional<protocol::DateTime> processTime) {
    statement.SetSQL(kInsertServed);
    bindIdentity(statement, entry, updateKind, message, cut(description, kFailedTextLength));
    // Without a processing time the entry counts as processed when it was first journaled.
    statement.SetParamByNameAsDateTime("PROCESS_DATETIME", processTime.value_or(entry.Time));
    statement.ExecSQL();
    // The returned number has to be read before Close ends the result.
    const int32_t id = statement.FieldAsInteger(0);
    statement.Close();
    return id;
}

// The entry keeps the ID it arrived with, so nothing is read back. The value is bound as it is,
// zero included; copyToMessageLog sends only nonzero IDs here.
void insertReplayedEntry(TInterfaseDataset& statement, const JournalEntry& entry, int updateKind,
                         const protocol::ByteStream& message, std::string_view description,
                         protocol::DateTime processTime) {
    statement.SetSQL(kInsertReplayed);
    bindIdentity(statement, entry, updateKind, message, cut(description, kFailedTextLength));
    statement.SetParamByNameAsInteger("ID", entry.ID);
    statement.SetParamByNameAsDateTime("PROCESS_DATETIME", processTime);
    statement.ExecSQL();
    statement.Close();
}

bool messageLogContains(TInterfaseDataset& statement, std::string_view uuid) {
    statement.SetSQL(kContains);
    statement.SetParamByNameAsString("UUID", uuid);
    statement.Open();
    // COUNT yields a row even when nothing matches, so the field can be read without testing Eof.
    const bool found = statement.FieldAsInteger(0) != 0;
    statement.Close();
    return found;
}

// Recognises an entry by node, time and ID together, not by UUID. The query yields one row or
// none, so reaching Eof at once means it was not recorded.
bool failedMessageRecorded(TInterfaseDataset& statement, const JournalEntry& entry) {
    statement.SetSQL(kFailedRecorded);
    bindText(statement, "NODE_UUID", entry.NodeUUID);
    statement.SetParamByNameAsDateTime("DATETIME", entry.Time);
    statement.SetParamByNameAsInteger("ID", entry.ID);
    statement.Open();
    const bool found = !statement.Eof();
    statement.Close();
    return found;
}

// Makes no check of its own for an earlier record of the same failure; failedMessageRecorded
// answers that. An empty error text is stored as NULL.
void insertFailedMessage(TInterfaseDataset& statement, const JournalEntry& entry, int updateKind,
                         const protocol::ByteStream& message, std::string_view description,
                         std::string_view errorText) {
    statement.SetSQL(kInsertFailed);
    bindIdentity(statement, entry, updateKind, message, cut(description, kFailedTextLength));
    statement.SetParamByNameAsInteger("ID", entry.ID);
    bindText(statement, "ERROR_MESSAGE", cut(errorText, kFailedTextLength));
    statement.ExecSQL();
    statement.Close();
}

// A plain insert without a lookup: replayedKeyStored is the separate question, and a database
// error passes to the caller.
void insertReplayedKey(TInterfaseDataset& mainStatement, std::string_view uuid) {
    mainStatement.SetSQL(kInsertReplayedKey);
    mainStatement.SetParamByNameAsString("UUID", uuid);
    mainStatement.ExecSQL();
    mainStatement.Close();
}

bool replayedKeyStored(TInterfaseDataset& mainStatement, std::string_view uuid) {
    mainStatement.SetSQL(kReplayedKeyStored);
    mainStatement.SetParamByNameAsString("UUID", uuid);
    mainStatement.Open();
    const bool found = mainStatement.FieldAsInteger(0) != 0;
    mainStatement.Close();
    return found;
}

// The first 17 digits are the time down to milliseconds and the rest is the ID, hence at least 18.
// "2024031514253012342" gives 2024-03-15 14:25:30.123 and ID 42. The outputs count only when the
// answer is true, since the time may be set before the ID is refused.
bool parseReplicationPosition(const std::string& text, protocol::DateTime& time, int32_t* id) {
    if (text.size() < 18) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    // The digits were checked above and no slice exceeds four, so stoi can neither fail nor
    // overflow here.
    auto num = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
    protocol::CivilDateTime civil{num(0, 4),  num(4, 2),  num(6, 2), num(8, 2),
                                  num(10, 2), num(12, 2), num(14, 3)};
    if (!protocol::DateTime::tryFromCivil(civil, time)) return false;
    // A caller that passes no ID pointer wants the time alone; the remaining digits are then only
    // known to be digits.
    if (!id) return true;
    try {
        *id = static_cast<int32_t>(std::stol(text.substr(17)));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// No separator is needed because the time part has a fixed width. A negative ID would not read
// back, as the parser refuses the minus sign.
std::string formatReplicationPosition(protocol::DateTime time, int32_t id) {
    return protocol::formatDateTime("yyyymmddhhnnsszzz", time) + std::to_string(id);
}

// Combined with nodePeerLabel, node "7" gives "NODES/7" and then the key "/CONNECTIONS/NODES/7".
std::string replicationKey(std::string_view peerLabel) {
    return "/CONNECTIONS/" + std::string(peerLabel);
}

std::string nodePeerLabel(std::string_view node) {
    return "NODES/" + std::string(node);
}

// Takes the label, not the finished key, and stores the position unchecked; the text should come
// from formatReplicationPosition if parseReplicationPosition is to read it.
void writeReplicationPosition(TInterfaseDataset& statement, std::string_view peerLabel,
                              std::string_view position) {
    statement.SetSQL(kWritePosition);
    statement.SetParamByNameAsString("KEY", replicationKey(peerLabel));
    statement.SetParamByNameAsString("POSITION", position);
    statement.ExecSQL();
    statement.Close();
}

// Expects the statement on a row whose first six columns are UUID, session, branch, node, time and
// ID, in that order; the outbox statements order theirs differently. It neither advances nor
// closes the statement.
JournalEntry readIdentity(server::db::TInterfaseDataset& statement) {
    const auto text = [&statement](int i) {
        // Spaces are trimmed because fixed-width CHAR columns come back padded, which would spoil
        // comparisons with unpadded keys.
        return statement.FieldIsNull(i) ? std::string()
                                        : protocol::trimSpaces(statement.FieldAsString(i));
    };
    JournalEntry entry;
    entry.UUID = text(0);
    entry.SessionID = text(1);
    entry.BranchUUID = text(2);
    entry.NodeUUID = text(3);
    entry.Time = statement.FieldAsDateTime(4);
    entry.ID = statement.FieldIsNull(5) ? 0 : statement.FieldAsInteger(5);
    return entry;
}

}  // namespace server::core::journal
