#pragma once
// What the node exchange reads and writes in a company's databases.
//
// The journal is read in the order its rows were written here
// (PROCESS_DATETIME, then UUID), from a cursor, in bounded batches (a row
// count and a byte budget; at least one row per batch). Rows whose node is
// the peer's are left out (a change never goes back to the node it came
// from), and only writes that travel (update kinds 1 and 2). A journal row
// may commit a little after a later-stamped one, so an exchange starts
// reading kOverlap before its stored position: what is re-read is known at
// the receiving side by its journal identity and skipped.
//
// The receiving side's position for a peer is the SYSCONFIG row
// "/CONNECTIONS/NODES/<peer node>"; the replay of each received entry moves
// it in the same commit as the entry's data, and the end of a batch moves it
// past the entries skipped or refused. It never moves back.
//
// Applying an entry: known (in MESSAGE_LOG or recorded as failed) ─► Known;
// else the core's replay under the entry's source identity: committed ─►
// Applied; stored already (another process of the company received it at
// the same time and applied it: the replay's claim in the database) ─►
// Known, nothing recorded; refused by the database ─► Failed, waiting in
// FAILED_MESSAGES (recorded here when the replay could not record it, e.g.
// a command this server lacks); a change the database gave no answer to
// (silent past the exchange's bound, gone: no refusal, nothing recorded), a
// failure that cannot even be recorded, or an entry that another process
// still holds past the lock wait, raises (the caller stops and keeps its
// position before the entry, for the next exchange).
//
// Threads: every function works on the caller's thread with transactions
// of its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/byte_stream.h"
#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "server/core/context/server_context.h"
#include "server/core/journal/journal_entry.h"
#include "server/core/journal/message_log.h"

namespace server::core {
class TCompanyStructure;
}

namespace server::sites {

inline constexpr int64_t kOverlapMs = server::core::journal::kReplicationOverlapMs;
inline constexpr size_t kBatchRows = 200;
inline constexpr size_t kBatchBytes = 4u << 20;

// Mode texts of the links (MODE 0..3).
std::string linkModeText(int mode);

// An on-demand link of a company as this side stores it.
struct StoredLink {
    std::string UUID;
    std::string ServerNode;
    std::string ClientNode;
    int Mode = 0;
    std::string NetworkName;
    std::string Password;  // the link's secret as typed on this side
    std::string RasConnection;
};

// The live link `linkUUID` (any mode) whose two ends are `ownNode` and
// `peerNode`; with an empty linkUUID, the first live on-demand link between
// them. None when there is none.
std::optional<StoredLink> findLink(server::core::TCompanyStructure& company,
                                   const std::string& ownNode, const std::string& peerNode,
                                   const std::string& linkUUID);

// A live link's key and its two ends (no secret).
struct LinkEnds {
    std::string UUID;
    std::string ServerNode;
    std::string ClientNode;
    // Whether its ends are `ownNode` and `peerNode` (either way round).
    bool joins(const std::string& ownNode, const std::string& peerNode) const;
};
// Every live link of the company (any mode), in one statement.
std::vector<LinkEnds> readLiveLinks(server::core::TCompanyStructure& company);

struct ExchangeCursor {
    bool Set = false;
    protocol::DateTime Time;
    std::string UUID;  // empty: every row of Time is after the cursor
};

struct ExchangeEntry {
    server::core::JournalEntry Source;
    int UpdateKind = 0;
    protocol::DateTime ProcessTime;  // when the sending side journaled it
    std::string Description;
    protocol::ByteStream Image;  // the request, serialised without compression
};

struct JournalBatch {
    std::vector<ExchangeEntry> Entries;
    bool More = false;  // rows remain after the last one
};

JournalBatch readJournalBatch(server::core::TCompanyStructure& company, const ExchangeCursor& after,
                              const std::string& peerNode, size_t maxRows = kBatchRows,
                              size_t maxBytes = kBatchBytes);
// The number of rows after the cursor (progress).
int64_t countJournalAfter(server::core::TCompanyStructure& company, const ExchangeCursor& after,
                          const std::string& peerNode);

// Batches on the wire: dataset 0 holds the identities, stream i the image
// of row i. decodeBatch checks the shape and answers no more than kBatchRows
// entries; it throws ExchangeError on a malformed batch.
void encodeBatch(const std::vector<ExchangeEntry>& entries, protocol::TClientServerMessage& into);
std::vector<ExchangeEntry> decodeBatch(protocol::TClientServerMessage& from);
ExchangeCursor cursorAfter(const ExchangeEntry& last);
void putCursor(const ExchangeCursor& cursor, protocol::TClientServerMessage& into);
ExchangeCursor takeCursor(const protocol::TClientServerMessage& from);

std::string peerLabel(const std::string& peerNode);  // "NODES/" + node
// The stored position (as the start of an exchange: kOverlap before it);
// none stored: the whole journal.
ExchangeCursor startCursor(server::core::TCompanyStructure& company, const std::string& peerNode);
// Moves the position for the peer to `time` (ID `id`) unless it is there or
// past it already.
void advancePosition(server::core::TCompanyStructure& company, const std::string& peerNode,
                     protocol::DateTime time, int32_t id);

// Replays one entry of a batch, unless it is known here already: Applied,
// Failed (refused by the database, recorded in FAILED_MESSAGES; Error its
// text), Known, or Later (not applied and not refused: no answer, held by
// another transaction, no memory; journal_replay.h): the batch stops there,
// Error names the change and why, for the operator (ISO-8859-1).
enum class ApplyResult { Applied, Failed, Known, Later };
struct ApplyOutcome {
    ApplyResult Result = ApplyResult::Known;
    std::string Error;
    std::string Reason;  // Later: why, without naming the change
};
ApplyOutcome applyEntry(server::core::ServerContext& context,
                        server::core::TCompanyStructure& company, ExchangeEntry& entry,
                        const std::string& peerNode);

// One row of NODE_EXCHANGE_LOG.
struct ProcessedRow {
    std::string JournalUUID;
    std::string BranchUUID;
    int UpdateKind = 0;
    std::string Description;
    bool Applied = false;
    std::string Error;
};
// The receiving side's report of a batch, for the sending side's record:
// dataset `index` of the message (no more than kBatchRows rows; decode
// throws ExchangeError on a malformed one, and answers none when the
// dataset is absent).
void encodeProcessed(const std::vector<ProcessedRow>& rows, protocol::TClientServerMessage& into,
                     int index);
std::vector<ProcessedRow> decodeProcessed(protocol::TClientServerMessage& from, int index);
// Records the rows (direction 'R' received, 'S' sent) in one commit.
void recordProcessed(server::core::TCompanyStructure& company, const std::string& peerNode,
                     char direction, const std::vector<ProcessedRow>& rows);

}  // namespace server::sites
