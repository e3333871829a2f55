#pragma once
// Friend companies at start-up and their replay threads.
//
// ParseFriends reads the FRIENDS text of a company's INI section: entries
// separated by ';', each a name immediately followed by flag letters in
// brackets (NORTE[M];SUR[MT]); names are upper-cased, blanks kept; entries
// without name, brackets or a known flag (C, M, S, T) are ignored.
// ResolveFriends points every entry at the loaded company of that name.
//
// TCompanyFriendsProcessThread is the receiving side of a company. A
// change of a source company (one that lists this one) that has its row in
// the source's journal is taken from that journal, never from memory: the
// dispatcher's message after the source's commit only wakes the thread,
// which also reads every source's journal every pollInterval, at start
// (CatchUp) and when a company's start ends late. For each source, in the
// order the journal rows were written there (PROCESS_DATETIME, UUID), from
// kReplicationOverlapMs before the receiver's stored position
// "/CONNECTIONS/FRIENDS/<SOURCE>" (a row may commit a little after a
// later-stamped one, and a row the sweep moves late is stamped with its
// arrival), every row of the update kinds the friend entry takes, served at
// the source (not itself a replay there: REPLAYED_MESSAGES_KEYS), and not
// yet in the receiver's MESSAGE_LOG or FAILED_MESSAGES, is replayed through
// TProcMsgBaseServer::ReplayNodeMessage, which journals it under the
// source's identity and claims it in the receiver's table of replayed keys
// (so a second process of the company, or a second try, applies it once).
// A row is done when the replay stored it or found it stored, or the
// database refused it and its FAILED_MESSAGES row is committed; anything
// else (class Later: no answer, a held key or row, a stop's cancel, an
// engine error of a moment, no memory, a refusal not recorded; or the
// databases out of reach) stops that source's delivery at the row, to be
// tried again with a growing pause, so nothing after it is applied before
// it and the position (moved with each replay's commit, and past rows found
// done) never passes it. The first time a change waits, and again when its
// reason changes, one line goes to the debug log whatever DEBUGGING says
// (the change, the friend and why); its delivery after a wait is logged
// too.
//
// A source serving without a journal hands the change itself (Journaled
// false): it waits in this thread's memory, replayed in order as above;
// such a change has nothing to outlive the process.
//
// Ownership: the receiving company owns its thread
// (TCompanyStructure::SetFriendsThread); stopping it (Stop or destruction)
// loses nothing journaled. Threads: Enqueue and CatchUp from any thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "protocol/date_time.h"
#include "server/core/context/company_structures.h"
#include "server/core/context/friend_company.h"
#include "server/core/context/server_context.h"
#include "server/core/db/engine_thread.h"

namespace server::app {

std::vector<server::core::TFriendCompany> ParseFriends(std::string_view text);
void ResolveFriends(server::core::TCompanyStructures& companies);

class TCompanyFriendsProcessThread final : public server::core::CompanyFriendsReceiver {
  public:
    struct Options {
        std::chrono::milliseconds firstRetryPause{100};
        std::chrono::milliseconds longestRetryPause{5000};
        // How often the sources' journals are read without a message.
        std::chrono::milliseconds pollInterval{2000};
    };

    TCompanyFriendsProcessThread(server::core::ServerContext& context,
                                 server::core::TCompanyStructure& company, Options options);
    TCompanyFriendsProcessThread(server::core::ServerContext& context,
                                 server::core::TCompanyStructure& company)
        : TCompanyFriendsProcessThread(context, company, Options{}) {}
    ~TCompanyFriendsProcessThread() override;

    void enqueue(std::unique_ptr<server::core::TCompanyFriendsMessage> message) override;
    void Stop();

    // Has the sources' journals read again now.
    void CatchUp();

    // The changes without a journal row still held in memory.
    size_t QueuedCount() const;
    uint64_t ReplayedCount() const;
    // Waits until nothing is held in memory, no source's delivery waits on
    // a change and no reading of the journals is due or running, up to the
    // timeout.
    bool WaitIdle(std::chrono::milliseconds timeout) const;

  private:
    // Where a source's delivery stands, for this thread only.
    struct SourceState {
        std::chrono::milliseconds pause{0};
        std::chrono::steady_clock::time_point nextTry{};
        std::string waitingUUID;    // the change it waits on, logged once
        std::string waitingReason;  // per reason
        // Rows found done within the overlap, by UUID: their time here.
        std::map<std::string, protocol::DateTime> handled;
    };
    struct JournalRow;

    void Run();
    // Answers false when the message must be tried again.
    bool Replay(server::core::TCompanyFriendsMessage& message);
    // The journaled changes of every source; answers how many sources wait.
    int DeliverJournals();
    // Answers true when the source's journal is caught up.
    bool DeliverFrom(server::core::TCompanyStructure& source, bool flagM, bool flagT,
                     SourceState& state);
    // Replays one row; answers the reason it waits, empty when done.
    std::string ReplayRow(server::core::TCompanyStructure& source, JournalRow& row,
                          const std::string& label, protocol::DateTime positionTime);
    void NoteWaiting(SourceState& state, const std::string& source, const std::string& uuid,
                     const std::string& description, const std::string& reason);

    server::core::ServerContext& m_context;
    server::core::TCompanyStructure& m_company;
    const Options m_options;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;  // with m_mutex
    std::deque<std::unique_ptr<server::core::TCompanyFriendsMessage>>
        m_queue;              // guarded by m_mutex
    bool m_busy = false;      // guarded by m_mutex
    bool m_due = true;        // guarded by m_mutex: read the journals now
    int m_waiting = 0;        // guarded by m_mutex: sources (and the memory queue) waiting
    bool m_stopping = false;  // guarded by m_mutex
    uint64_t m_replayed = 0;  // guarded by m_mutex
    std::map<std::string, SourceState> m_sources;  // the thread's own
    server::db::EngineThread m_thread;
};

// Gives every company named by a resolved friend entry (of any company) a
// replay thread, when it has none, and has it read its sources' journals.
void startFriendThreads(server::core::ServerContext& context,
                        server::core::TCompanyStructures& companies);
// Has the sources' journals read again by every receiver that `started`
// (whose start ended late) is one end of a pair with.
void catchUpFriendsOf(server::core::TCompanyStructures& companies,
                      server::core::TCompanyStructure& started);
// Stops the replay thread of every company that has one (shut-down, before
// the engine stops); what they still hold in memory is dropped (a change
// with a journal row is taken from the journal again at the next start).
void stopFriendThreads(server::core::TCompanyStructures& companies);

}  // namespace server::app
