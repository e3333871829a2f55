#pragma once
// The pushes of a company whose main database other processes share (a
// company on a Firebird server): every committed write is pushed to the
// clients of every server process of the company, not only to those of the
// process that stored it.
//
// Writing: a write's push (as the dispatcher sends it, with the writing
// session's SessionID) is inserted into SESSION_PUSHES in the write's own
// transaction, so it exists exactly when the write committed; the row is
// stamped with the writing company structure's origin (one per company of
// each process) and numbered by the database (GEN_SESSION_PUSHES_ID); its
// insert posts the pushes event.
//
// Reading (PushLogReader, on the company's event thread): on the event,
// the rows from the lowest number not yet seen on are read in number
// order; those of another origin are pushed to this process's logged-in
// sessions of the company as if written here, and every row is remembered
// as seen, so none is pushed twice and none of this process's own is
// pushed again (the writer pushed it itself). A number missing below one
// read belongs to a transaction that has not committed yet (numbers are
// taken at insert) or never will: it is looked for again with every read
// for kGapPatience, then given up. Rows older than kRowsKept are removed
// by the readers now and then.
// Threads: recordPush in the writer's; a reader on one thread at a time.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "protocol/client_server_message.h"

namespace server::db {
class DbTransaction;
}

namespace server::core {

class SessionList;
class TCompanyStructure;

// Whether the company's writes are recorded for other processes: its main
// database is on a Firebird server.
bool sharesPushes(const TCompanyStructure& company);

// Inserts the push into SESSION_PUSHES in the transaction (not committed
// here). Throws server::db::DbError.
void recordPush(server::db::DbTransaction& transaction, const TCompanyStructure& company,
                const protocol::TClientServerMessage& push);

class PushLogReader {
  public:
    static constexpr std::chrono::seconds kGapPatience{30};
    static constexpr std::chrono::minutes kRowsKept{10};

    PushLogReader(TCompanyStructure& company, const SessionList& sessions);

    // Reads the rows written since the last read and pushes those of other
    // origins; answers the number pushed. With `start`, only remembers
    // where the log ends now (nothing written before is pushed). Throws
    // server::db::DbError (the next read takes up where this one stopped).
    int readAndPush(bool start = false);

  private:
    void removeOldRows();

    TCompanyStructure& m_company;
    const SessionList& m_sessions;
    bool m_started = false;
    int64_t m_next = 0;             // the lowest number not yet seen
    std::set<int64_t> m_seenAbove;  // seen numbers above m_next
    std::map<int64_t, std::chrono::steady_clock::time_point> m_gaps;  // missing since
    std::chrono::steady_clock::time_point m_lastCleanup{};
};

// Makes the company's reader and subscribes it to the pushes event (the
// company keeps it). Nothing for a company whose pushes are not shared.
void listenForOtherProcessesPushes(TCompanyStructure& company, const SessionList& sessions);

}  // namespace server::core
