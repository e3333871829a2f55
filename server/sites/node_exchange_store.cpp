/*
 * Reads and writes what two nodes need to exchange journal entries, and replays the received ones.
 * On the sending side a cursor, built from the stored position or taken from a message, selects
 * journal rows that are encoded into a message; on the receiving side the decoded entries go one
 * by one through applyEntry, and the results are encoded, decoded and logged. No state is kept
 * between calls: links and positions are reached through the company's main pool, the journal,
 * failures and exchange log through its log pool. The position is written apart from the entries,
 * so it may move only past settled ones, and an entry that arrives twice is recognised by its
 * source identity.
 */
#include "server/sites/node_exchange_store.h"

#include <stdexcept>
#include <utility>

#include "protocol/ascii.h"
#include "protocol/identifiers.h"
#include "protocol/latin1.h"
#include "protocol/mem_table.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/db_error.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/engine/journal_replay.h"
#include "server/core/journal/message_log.h"
#include "server/sites/exchange_error.h"

namespace server::sites {

using server::core::TCompanyStructure;
using server::db::TInterfaseDataset;

namespace {

// Equals the size of the MESSAGE_DESC and ERROR_MESSAGE fields defined below; the processed lists
// and the exchange log cut their texts to it before storing them.
constexpr size_t kErrorLength = 160;

// Gives an empty text when the peer has no row yet; both callers hand the text to
// parseReplicationPosition and take a failed parse as no position. Each call asks for its own
// transaction, which lets the retry in advancePosition see what another process has committed
// meanwhile.
std::string readStoredPosition(TCompanyStructure& company, const std::string& peerNode) {
    auto transaction = company.MainPool().GetTransaction();
    TInterfaseDataset q(*transaction,
                        "SELECT \"VALUE\" FROM SYSCONFIG WHERE ROOT = 'S' AND OWNER = 'SYSTEM' "
                        "AND \"KEY\" = :KEY");
    q.SetParamByNameAsString("KEY", server::core::journal::replicationKey(peerLabel(peerNode)));
    q.Open();
    std::string value = q.Eof() ? std::string() : protocol::trimSpaces(q.FieldAsString(0));
    q.Close();
    return value;
}

// Shared by the batch query and the count, so that both select the same rows. Entries that came
// from the peer are left out, or a change would travel back to its origin. The IS NULL test is
// needed because in SQL a null NODE_UUID compared with <> is not true, and those rows would be
// lost.
std::string journalFilter(const ExchangeCursor& after) {
    std::string sql =
        " FROM MESSAGE_LOG WHERE UPDATE_KIND IN (1, 2) AND (NODE_UUID IS NULL OR NODE_UUID <> "
        ":PEER)";
    // Continues strictly after the pair (PROCESS_DATETIME, UUID), the order in which
    // readJournalBatch sorts. Several entries can share one time: after the cursor (5000, "B"),
    // entries "A" and "B" of time 5000 are skipped, while "C" of time 5000 and everything later
    // follow. With the time alone, a batch ending inside such a group would lose the rest of it.
    if (after.Set) {
        sql += " AND (PROCESS_DATETIME > :AFTER OR (PROCESS_DATETIME = :AFTER AND UUID > :UUID))";
    }
    return sql;
}

// Needs the same cursor that journalFilter got: AFTER and UUID exist in the statement only when
// the cursor is set.
void bindFilter(TInterfaseDataset& q, const ExchangeCursor& after, const std::string& peerNode) {
    q.SetParamByNameAsString("PEER", peerNode);
    if (after.Set) {
        q.SetParamByNameAsDateTime("AFTER", after.Time);
        q.SetParamByNameAsString("UUID", after.UUID);
    }
}

// An empty text is bound as NULL. A query on such a column therefore has to use IS NOT DISTINCT
// FROM, as knownHere does, because = does not match NULL with NULL.
void bindText(TInterfaseDataset& q, std::string_view name, const std::string& value) {
    if (value.empty()) {
        q.SetParamByNameIsNull(name, true);
    } else {
        q.SetParamByNameAsString(name, value);
    }
}

// NULL and blank both become an empty string, and the padding of a CHAR column goes, so
// identifiers can be compared with ==.
std::string textOrEmpty(TInterfaseDataset& q, int i) {
    return q.FieldIsNull(i) ? std::string() : protocol::trimSpaces(q.FieldAsString(i));
}

void addField(protocol::MemTable& table, const char* name, protocol::FieldType type, int size) {
    protocol::FieldDef def;
    def.name = name;
    def.type = type;
    def.size = size;
    table.addFieldDef(std::move(def));
}

// Columns are found by name, so their order in the peer's table does not matter. A missing one
// ends the decoding before a row has been read.
int requireField(const protocol::MemTable& table, const char* name) {
    const int f = table.fieldIndex(name);
    if (f < 0) throw ExchangeError(std::string("Lote sin ") + name);
    return f;
}

// A null cell reads as empty, so a text that must be present has to be tested for emptiness
// afterwards, as decodeBatch does with the entry's UUID.
std::string cellText(const protocol::MemTable& table, int f) {
    return table.isNull(f) ? std::string() : table.asString(f);
}

}  // namespace

// A mode outside 0 to 3 gets a text too, instead of an error. Mode 2 is the one findLink looks for
// when no link is named.
std::string linkModeText(int mode) {
    switch (mode) {
        case 0:
            return "Disco";
        case 1:
            return "FTP";
        case 2:
            return "A pedido";
        case 3:
            return "En linea";
    }
    return "Desconocido";
}

// Matches the two nodes in either role, since each can be the link's server or its client. The
// LEFT JOIN keeps a link without an on-demand row: it is returned with empty network name and
// password, so the caller has to test for them.
std::optional<StoredLink> findLink(TCompanyStructure& company, const std::string& ownNode,
                                   const std::string& peerNode, const std::string& linkUUID) {
    if (ownNode.empty() || peerNode.empty()) return std::nullopt;
    auto transaction = company.MainPool().GetTransaction();
    std::string sql =
        "SELECT A.UUID, A.SERVER_NODE_UUID, A.CLIENT_NODE_UUID, A.MODE, F.SERVER_NETWORK_NAME, "
        "F.CONNECTION_PASSWORD, F.RAS_CONNECTION FROM NODES_LINKS A LEFT JOIN "
        "NODES_LINKS_ONDEMAND F ON (A.UUID = F.NODES_LINKS_UUID) WHERE (A.STATUS <> 'D') AND "
        "((A.SERVER_NODE_UUID = :OWN AND A.CLIENT_NODE_UUID = :PEER) OR "
        "(A.SERVER_NODE_UUID = :PEER AND A.CLIENT_NODE_UUID = :OWN))";
    // Without a link named, only on-demand links count. A link named by its UUID is returned
    // whatever its mode, and the caller can read that in Mode.
    sql += linkUUID.empty() ? " AND A.MODE = 2" : " AND A.UUID = :LINK";
    // Only the first row is read, so the order makes the choice repeatable: of two matching links
    // "A1" and "B1", "A1" is taken each time.
    sql += " ORDER BY A.UUID";
    TInterfaseDataset q(*transaction, sql);
    q.SetParamByNameAsString("OWN", ownNode);
    q.SetParamByNameAsString("PEER", peerNode);
    if (!linkUUID.empty()) q.SetParamByNameAsString("LINK", linkUUID);
    q.Open();
    std::optional<StoredLink> link;
    if (!q.Eof()) {
        link.emplace();
        link->UUID = textOrEmpty(q, 0);
        link->ServerNode = textOrEmpty(q, 1);
        link->ClientNode = textOrEmpty(q, 2);
        link->Mode = q.FieldIsNull(3) ? 0 : q.FieldAsInteger(3);
        link->NetworkName = textOrEmpty(q, 4);
        // The secret is compared as typed: only trailing blanks of a CHAR go.
        link->Password = q.FieldIsNull(5) ? std::string() : q.FieldAsString(5);
        while (!link->Password.empty() && link->Password.back() == ' ') link->Password.pop_back();
        link->RasConnection = textOrEmpty(q, 6);
    }
    q.Close();
    return link;
}

// The test findLink makes in SQL, for rows already read. Empty identifiers are refused first,
// because readLiveLinks turns a null end into an empty string and two empty ones would otherwise
// match.
bool LinkEnds::joins(const std::string& ownNode, const std::string& peerNode) const {
    if (ownNode.empty() || peerNode.empty()) return false;
    return (ServerNode == ownNode && ClientNode == peerNode) ||
           (ServerNode == peerNode && ClientNode == ownNode);
}

// Takes the links of all nodes and modes, to be matched afterwards with LinkEnds::joins. Passwords
// are not read here; findLink gets them for a single link.
std::vector<LinkEnds> readLiveLinks(TCompanyStructure& company) {
    auto transaction = company.MainPool().GetTransaction();
    TInterfaseDataset q(*transaction,
                        "SELECT UUID, SERVER_NODE_UUID, CLIENT_NODE_UUID FROM NODES_LINKS WHERE "
                        "STATUS <> 'D'");
    std::vector<LinkEnds> links;
    for (q.Open(); !q.Eof(); q.Next()) {
        links.push_back({textOrEmpty(q, 0), textOrEmpty(q, 1), textOrEmpty(q, 2)});
    }
    q.Close();
    return links;
}

// Returns entries in cursor order, so the last one can be given to cursorAfter to ask for the next
// batch. More is set only when a further row was really seen.
JournalBatch readJournalBatch(TCompanyStructure& company, const ExchangeCursor& after,
                              const std::string& peerNode, size_t maxRows, size_t maxBytes) {
    // With a limit of zero the loop would see one row, set More and return no entry, and a caller
    // repeating while More is set would not move forward.
    if (maxRows == 0) maxRows = 1;
    auto transaction = company.LogPool().GetTransaction();
    TInterfaseDataset q(*transaction);
    // Asks for one row above the limit to learn whether more remain: for maxRows 100, row 101 is
    // not returned and only sets More.
    q.SetSQL(
        "SELECT UUID, SESSION_ID, BRANCH_UUID, NODE_UUID, DATETIME, ID, UPDATE_KIND, "
        "MESSAGE_DESC, PROCESS_DATETIME, MSG" +
        journalFilter(after) + " ORDER BY PROCESS_DATETIME, UUID ROWS " +
        std::to_string(maxRows + 1));
    bindFilter(q, after, peerNode);
    JournalBatch batch;
    size_t bytes = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        // The bytes are those of the entries already taken, so a batch may pass maxBytes by its
        // last image. With maxBytes 1000 and images of 600, 700 and 50, the first two go (1300
        // bytes) and the third sets More. The first entry is taken whatever its size; otherwise an
        // image above the limit would block the journal for good.
        if (batch.Entries.size() >= maxRows || (bytes >= maxBytes && !batch.Entries.empty())) {
            batch.More = true;
            break;
        }
        ExchangeEntry entry;
        entry.Source = server::core::journal::readIdentity(q);
        entry.UpdateKind = q.FieldIsNull(6) ? 0 : q.FieldAsInteger(6);
        entry.Description = textOrEmpty(q, 7);
        entry.ProcessTime = q.FieldAsDateTime(8);
        q.ReadBlobToStream(9, entry.Image);
        bytes += entry.Image.size();
        batch.Entries.push_back(std::move(entry));
    }
    q.Close();
    return batch;
}

// Counts everything after the cursor, not one batch. Entries the peer already knows are included,
// so fewer may turn out to be new there.
int64_t countJournalAfter(TCompanyStructure& company, const ExchangeCursor& after,
                          const std::string& peerNode) {
    auto transaction = company.LogPool().GetTransaction();
    TInterfaseDataset q(*transaction, "SELECT COUNT(*)" + journalFilter(after));
    bindFilter(q, after, peerNode);
    q.Open();
    const int64_t count = q.Eof() ? 0 : q.FieldAsInt64(0);
    q.Close();
    return count;
}

// Row i of dataset 0 and stream i form one entry: the row has its identity and description, the
// stream its image. Times travel as whole milliseconds, which decodeBatch turns back without
// parsing a date. Field names must stay the ones decodeBatch requires.
void encodeBatch(const std::vector<ExchangeEntry>& entries, protocol::TClientServerMessage& into) {
    protocol::MemTable& table = into.Dataset(0);
    table.clearFieldDefs();
    addField(table, "UUID", protocol::FieldType::String, 22);
    addField(table, "SESSION_ID", protocol::FieldType::String, 22);
    addField(table, "BRANCH_UUID", protocol::FieldType::String, 22);
    addField(table, "NODE_UUID", protocol::FieldType::String, 22);
    addField(table, "DATETIME_MS", protocol::FieldType::LargeInt, 0);
    addField(table, "ID", protocol::FieldType::Integer, 0);
    addField(table, "UPDATE_KIND", protocol::FieldType::Integer, 0);
    addField(table, "MESSAGE_DESC", protocol::FieldType::String, 160);
    addField(table, "PROCESS_MS", protocol::FieldType::LargeInt, 0);
    table.open();
    int i = 0;
    for (const ExchangeEntry& entry : entries) {
        table.append();
        table.setString(0, entry.Source.UUID);
        table.setString(1, entry.Source.SessionID);
        table.setString(2, entry.Source.BranchUUID);
        table.setString(3, entry.Source.NodeUUID);
        table.setInteger(4, entry.Source.Time.milliseconds());
        table.setInteger(5, entry.Source.ID);
        table.setInteger(6, entry.UpdateKind);
        table.setString(7, entry.Description);
        table.setInteger(8, entry.ProcessTime.milliseconds());
        into.Stream(i++).write(entry.Image.data(), entry.Image.size());
    }
}

// An absent or closed table means a batch with nothing in it, not an error. Sizes are checked
// before any row is read. The images are moved out of the message, so it can be decoded only once.
std::vector<ExchangeEntry> decodeBatch(protocol::TClientServerMessage& from) {
    std::vector<ExchangeEntry> entries;
    if (from.DatasetCount() < 1) return entries;
    protocol::MemTable& table = from.Dataset(0);
    if (!table.active()) return entries;
    if (table.rowCount() > kBatchRows) throw ExchangeError("Lote demasiado grande");
    // Each row needs its own image: 3 rows with 2 streams are refused whole, while surplus streams
    // are ignored.
    if (static_cast<size_t>(from.StreamCount()) < table.rowCount()) {
        throw ExchangeError("Lote incompleto");
    }
    const int uuid = requireField(table, "UUID"), session = requireField(table, "SESSION_ID"),
              branch = requireField(table, "BRANCH_UUID"), node = requireField(table, "NODE_UUID"),
              time = requireField(table, "DATETIME_MS"), id = requireField(table, "ID"),
              kind = requireField(table, "UPDATE_KIND"), desc = requireField(table, "MESSAGE_DESC"),
              process = requireField(table, "PROCESS_MS");
    int i = 0;
    for (table.first(); !table.eof(); table.next(), ++i) {
        ExchangeEntry entry;
        entry.Source.UUID = cellText(table, uuid);
        // The UUID is the key by which an entry is recognised as known, so it must be present and
        // fit its 22 characters. The exception drops the entries decoded so far, and nothing of
        // such a batch is returned for replay.
        if (entry.Source.UUID.empty() || entry.Source.UUID.size() > 22) {
            throw ExchangeError("Lote con una clave de mensaje invalida");
        }
        entry.Source.SessionID = cellText(table, session);
        entry.Source.BranchUUID = cellText(table, branch);
        entry.Source.NodeUUID = cellText(table, node);
        entry.Source.Time = protocol::DateTime::fromMilliseconds(table.asInteger(time));
        entry.Source.ID = static_cast<int32_t>(table.asInteger(id));
        entry.UpdateKind = static_cast<int>(table.asInteger(kind));
        entry.Description = cellText(table, desc);
        entry.ProcessTime = protocol::DateTime::fromMilliseconds(table.asInteger(process));
        entry.Image = std::move(from.Stream(i));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Takes time and UUID together, so the next batch can start among entries that share the same
// time.
ExchangeCursor cursorAfter(const ExchangeEntry& last) {
    return {true, last.ProcessTime, last.Source.UUID};
}

// The time is sent as decimal text, which takeCursor parses again. For a cursor that is not set,
// time and UUID are written too, but the reader ignores them.
void putCursor(const ExchangeCursor& cursor, protocol::TClientServerMessage& into) {
    into.SetAsBoolean("AFTER_SET", cursor.Set);
    into.SetAsString("AFTER_MS", std::to_string(cursor.Time.milliseconds()));
    into.SetAsString("AFTER_UUID", cursor.UUID);
}

// A cursor without AFTER_SET stays unset, and the journal is then read from its beginning.
ExchangeCursor takeCursor(const protocol::TClientServerMessage& from) {
    ExchangeCursor cursor;
    cursor.Set = from.GetAsBoolean("AFTER_SET");
    if (!cursor.Set) return cursor;
    // std::stoll throws one exception for text that is no number and another for a value out of
    // range; both become the same ExchangeError.
    try {
        cursor.Time =
            protocol::DateTime::fromMilliseconds(std::stoll(from.GetAsString("AFTER_MS")));
    } catch (const std::exception&) {
        throw ExchangeError("Posicion invalida");
    }
    cursor.UUID = from.GetAsString("AFTER_UUID").substr(0, 22);
    return cursor;
}

// Reading the position, writing it and replaying entries all take the label from here. If one of
// them used another label, the position would be stored under a key that is not read.
std::string peerLabel(const std::string& peerNode) {
    return server::core::journal::nodePeerLabel(peerNode);
}

// Starts kOverlapMs before the stored time, so an entry committed late with a slightly earlier
// process time is still found. With a stored time of 10000 and an overlap of 2000, reading would
// resume from 8000. The entries repeated by this are dropped by the knownHere check. Without a
// readable position the cursor stays unset.
ExchangeCursor startCursor(TCompanyStructure& company, const std::string& peerNode) {
    ExchangeCursor cursor;
    protocol::DateTime stored;
    if (!server::core::journal::parseReplicationPosition(readStoredPosition(company, peerNode),
                                                         stored))
        return cursor;
    cursor.Set = true;
    cursor.Time = protocol::DateTime::fromMilliseconds(stored.milliseconds() - kOverlapMs);
    return cursor;
}

// The position moves only forward: when the stored time is equal or later, nothing is written.
// Only the time is compared; the id is just stored with it. Call it once the entries up to that
// time are settled, since later exchanges start from here.
void advancePosition(TCompanyStructure& company, const std::string& peerNode,
                     protocol::DateTime time, int32_t id) {
    // Another process of the company may move the row at the same moment:
    // its commit makes this write fail, and the row is read again.
    constexpr int kAttempts = 3;
    // The position is read again on each attempt, as the other process may have gone further. When
    // this call wants 500 and the other one committed 700, the second pass returns without
    // writing; had it committed 300, the second pass writes 500.
    for (int attempt = 1;; ++attempt) {
        protocol::DateTime stored;
        if (server::core::journal::parseReplicationPosition(readStoredPosition(company, peerNode),
                                                            stored) &&
            stored >= time)
            return;
        try {
            auto transaction = company.MainPool().GetTransaction();
            TInterfaseDataset statement(*transaction);
            server::core::journal::writeReplicationPosition(
                statement, peerLabel(peerNode),
                server::core::journal::formatReplicationPosition(time, id));
            transaction->commit();
            return;
        } catch (const server::db::DbError& e) {
            // Only a lock conflict is tried again. The third conflict, like any other database
            // error, goes to the caller. The transaction belongs to the try block, so it is gone
            // before the next attempt asks for a new one.
            if (e.kind() != server::db::DbErrorKind::LockConflict || attempt == kAttempts) throw;
        }
    }
}

namespace {

// Whether the entry is known here; with `error`, the text of its recorded failure.
bool knownHere(TCompanyStructure& company, const server::core::JournalEntry& source,
               std::string* error) {
    // Looks first for the UUID in the message log, then for the source identity among the failed
    // messages. A recorded failure counts as known, so a later exchange does not replay it. The
    // error text is filled only in that second case and otherwise stays as the caller passed it.
    auto transaction = company.LogPool().GetTransaction();
    TInterfaseDataset q(*transaction);
    if (server::core::journal::messageLogContains(q, source.UUID)) return true;
    if (!server::core::journal::failedMessageRecorded(q, source)) return false;
    if (error) {
        q.SetSQL(
            "SELECT ERROR_MESSAGE FROM FAILED_MESSAGES WHERE NODE_UUID IS NOT DISTINCT FROM :NODE "
            "AND DATETIME = :DATETIME AND ID = :ID");
        bindText(q, "NODE", source.NodeUUID);
        q.SetParamByNameAsDateTime("DATETIME", source.Time);
        q.SetParamByNameAsInteger("ID", source.ID);
        q.Open();
        if (!q.Eof()) *error = textOrEmpty(q, 0);
        q.Close();
    }
    return true;
}

// Commits in a transaction of its own, so the failure stays recorded even if the exchange breaks
// right after. The image is stored with the text, and from then on knownHere finds the entry.
void recordFailure(TCompanyStructure& company, const ExchangeEntry& entry,
                   const std::string& text) {
    auto transaction = company.LogPool().GetTransaction();
    TInterfaseDataset q(*transaction);
    server::core::journal::insertFailedMessage(q, entry.Source, entry.UpdateKind, entry.Image,
                                               entry.Description, text);
    transaction->commit();
}

}  // namespace

// Handles one entry and reports what became of it. After Applied or Failed the entry is on record
// here and the position may pass it; after Later it is not, and the caller has to stop before it.
// An entry known already returns the outcome as it was constructed.
ApplyOutcome applyEntry(server::core::ServerContext& context, TCompanyStructure& company,
                        ExchangeEntry& entry, const std::string& peerNode) {
    ApplyOutcome outcome;
    // Overlapping cursors and resumed exchanges bring entries again, so this comes before any
    // replay. Another process may still store the entry after this check; the replay then answers
    // StoredAlready.
    if (knownHere(company, entry.Source, nullptr)) return outcome;
    protocol::TClientServerMessage request;
    try {
        entry.Image.seek(0);
        // Parsing works on a copy of the bytes, so the image is still whole for recordFailure.
        protocol::ByteStream copy(entry.Image.bytes());
        request.Deserialize(copy);
    } catch (const std::exception& e) {
        // Failed and not Later, because another attempt would read the same bytes and hold up all
        // the entries behind it.
        outcome.Result = ApplyResult::Failed;
        outcome.Error = std::string("Mensaje ilegible: ") + e.what();
        recordFailure(company, entry, outcome.Error);
        return outcome;
    }
    const server::core::ReplayOutcome replayed = server::core::ReplayInCompany(
        context, company, request, entry.Source, peerLabel(peerNode), entry.ProcessTime, true);
    switch (server::core::classOf(replayed)) {
        case server::core::ReplayClass::Done:
            // StoredAlready: another process of the company received it too
            // and stored it.
            if (replayed == server::core::ReplayOutcome::Applied)
                outcome.Result = ApplyResult::Applied;
            return outcome;
        case server::core::ReplayClass::Later:
            // Not a refusal: the entry and the ones after it wait for the
            // next exchange, the position left before it.
            outcome.Result = ApplyResult::Later;
            outcome.Reason = server::core::laterReasonText(replayed);
            outcome.Error = "El mensaje \"" + entry.Description + "\" (" + entry.Source.UUID +
                            protocol::utf8ToLatin1(") no se aplicó: ") + outcome.Reason +
                            protocol::utf8ToLatin1(
                                "; ese mensaje y los siguientes quedan para la próxima conexión.");
            return outcome;
        case server::core::ReplayClass::Refused:
            break;
    }
    // Only refused entries get here; the other classes have returned above.
    outcome.Result = ApplyResult::Failed;
    // Fetches the error text the replay recorded. When nothing was recorded, the block below does
    // it, so a refused entry is known here either way.
    if (!knownHere(company, entry.Source, &outcome.Error)) {
        // The replay could not record it (no such command here, no
        // transaction): it waits among the pending messages all the same.
        outcome.Error = "No se pudo procesar " + request.GetAsString("Server");
        recordFailure(company, entry, outcome.Error);
    }
    outcome.Error = outcome.Error.substr(0, kErrorLength);
    return outcome;
}

// The index lets a message carry this list beside other datasets. A row has only T or F as its
// status, so an entry left for later shows as F and is told apart from a refusal by its error text
// alone.
void encodeProcessed(const std::vector<ProcessedRow>& rows, protocol::TClientServerMessage& into,
                     int index) {
    protocol::MemTable& table = into.Dataset(index);
    table.clearFieldDefs();
    addField(table, "JOURNAL_UUID", protocol::FieldType::String, 22);
    addField(table, "BRANCH_UUID", protocol::FieldType::String, 22);
    addField(table, "UPDATE_KIND", protocol::FieldType::Integer, 0);
    addField(table, "MESSAGE_DESC", protocol::FieldType::String, 160);
    addField(table, "PROCESS_STATUS", protocol::FieldType::String, 1);
    addField(table, "ERROR_MESSAGE", protocol::FieldType::String, 160);
    table.open();
    for (const ProcessedRow& row : rows) {
        table.append();
        table.setString(0, row.JournalUUID);
        table.setString(1, row.BranchUUID);
        table.setInteger(2, row.UpdateKind);
        table.setString(3, row.Description.substr(0, kErrorLength));
        table.setString(4, row.Applied ? "T" : "F");
        table.setString(5, row.Error.substr(0, kErrorLength));
    }
}

// A message without this dataset, or with a closed one, is a report with no rows. The limit is
// that of decodeBatch, as a report covers the entries of one batch.
std::vector<ProcessedRow> decodeProcessed(protocol::TClientServerMessage& from, int index) {
    std::vector<ProcessedRow> rows;
    if (from.DatasetCount() <= index) return rows;
    protocol::MemTable& table = from.Dataset(index);
    if (!table.active()) return rows;
    if (table.rowCount() > kBatchRows) throw ExchangeError("Informe demasiado grande");
    const int uuid = requireField(table, "JOURNAL_UUID"),
              branch = requireField(table, "BRANCH_UUID"),
              kind = requireField(table, "UPDATE_KIND"), desc = requireField(table, "MESSAGE_DESC"),
              status = requireField(table, "PROCESS_STATUS"),
              error = requireField(table, "ERROR_MESSAGE");
    for (table.first(); !table.eof(); table.next()) {
        ProcessedRow row;
        // Over-long identifiers are cut here, where decodeBatch refuses them. Descriptions and
        // errors keep their length until recordProcessed cuts them.
        row.JournalUUID = cellText(table, uuid).substr(0, 22);
        row.BranchUUID = cellText(table, branch).substr(0, 22);
        row.UpdateKind = static_cast<int>(table.isNull(kind) ? 0 : table.asInteger(kind));
        row.Description = cellText(table, desc);
        // Any other text, and a null cell too, counts as not applied.
        row.Applied = cellText(table, status) == "T";
        row.Error = cellText(table, error);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Writes the whole list in one transaction with a single commit at the end, so an insert that
// throws leaves the list uncommitted. An empty list returns before a transaction is taken.
void recordProcessed(TCompanyStructure& company, const std::string& peerNode, char direction,
                     const std::vector<ProcessedRow>& rows) {
    if (rows.empty()) return;
    auto transaction = company.LogPool().GetTransaction();
    TInterfaseDataset q(*transaction,
                        "INSERT INTO NODE_EXCHANGE_LOG (UUID, JOURNAL_UUID, PEER_NODE_UUID, "
                        "DIRECTION, PROCESS_DATETIME, BRANCH_UUID, UPDATE_KIND, MESSAGE_DESC, "
                        "PROCESS_STATUS, ERROR_MESSAGE) VALUES (:UUID, :JOURNAL_UUID, :PEER, "
                        ":DIRECTION, :PROCESS_DATETIME, :BRANCH_UUID, :UPDATE_KIND, :MESSAGE_DESC, "
                        ":PROCESS_STATUS, :ERROR_MESSAGE)");
    // Taken once, so all rows of one list carry the same time.
    const protocol::DateTime now = protocol::DateTime::now();
    for (const ProcessedRow& row : rows) {
        // The row gets a new UUID and keeps the entry's own in JOURNAL_UUID, so one entry can be
        // logged several times, for example as not processed in one exchange and as applied in the
        // next.
        q.SetParamByNameAsString("UUID", protocol::CreateUUID());
        q.SetParamByNameAsString("JOURNAL_UUID", row.JournalUUID);
        q.SetParamByNameAsString("PEER", peerNode);
        q.SetParamByNameAsString("DIRECTION", std::string(1, direction));
        q.SetParamByNameAsDateTime("PROCESS_DATETIME", now);
        bindText(q, "BRANCH_UUID", row.BranchUUID);
        q.SetParamByNameAsInteger("UPDATE_KIND", row.UpdateKind);
        q.SetParamByNameAsString("MESSAGE_DESC", row.Description.substr(0, kErrorLength));
        q.SetParamByNameAsString("PROCESS_STATUS", row.Applied ? "T" : "F");
        bindText(q, "ERROR_MESSAGE", row.Error.substr(0, kErrorLength));
        q.ExecSQL();
        q.Close();
    }
    transaction->commit();
}

}  // namespace server::sites
