#pragma once
// Friend companies at start-up and their replay threads.
//
// ParseFriends reads the FRIENDS text of a company's INI section: entries
// separated by ';', each a name immediately followed by flag letters in
// brackets (NORTE[M];SUR[MT]); names are upper-cased, blanks kept; entries
// without name, brackets or a known flag (C, M, S, T) are ignored.
// ResolveFriends points every entry at the loaded company of that name.
//
// TCompanyFriendsProcessThread is the receiving side of a company: the
// dispatcher queues a copy of each committed write of a company that lists
// this one (Enqueue, from worker threads); the thread replays the queue in
// order into its company through TProcMsgBaseServer::ProcessNodeMessage,
// which journals the replay under the source's identity and moves the
// receiver's replication position "/CONNECTIONS/FRIENDS/<SOURCE>". A
// message already in the receiver's MESSAGE_LOG or FAILED_MESSAGES is
// skipped. A message is done when the replay stored it (or found it
// stored) or the database refused it (recorded in FAILED_MESSAGES); an
// error outside the replay (the receiver's databases out of reach), a
// replay of class Later (no answer, the entry or a row it changes held by
// another transaction past the lock wait, no memory: journal_replay.h;
// never recorded as failed), or a receiver whose start has not ended yet,
// keeps the message at the head of the queue and retries it with a growing
// pause, so the position never moves past it; the thread never ends
// because of it.
//
// CatchUp: at start, before the listeners open, the writes journaled in a
// source company after the receiver's stored position (with the update
// kinds the friend entry takes) are queued again, so writes that were
// still queued when the server stopped are not lost.
//
// Ownership: the receiving company owns its thread
// (TCompanyStructure::SetFriendsThread); stopping it (Stop or destruction)
// drops what is still queued. Threads: Enqueue from any thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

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
    };

    TCompanyFriendsProcessThread(server::core::ServerContext& context,
                                 server::core::TCompanyStructure& company, Options options);
    TCompanyFriendsProcessThread(server::core::ServerContext& context,
                                 server::core::TCompanyStructure& company)
        : TCompanyFriendsProcessThread(context, company, Options{}) {}
    ~TCompanyFriendsProcessThread() override;

    void enqueue(std::unique_ptr<server::core::TCompanyFriendsMessage> message) override;
    void Stop();

    // Queues the source's journaled writes after the position this company
    // stored for it. Answers the number queued. Throws server::db errors.
    int CatchUp(server::core::TCompanyStructure& source, bool flagM, bool flagT);

    size_t QueuedCount() const;
    uint64_t ReplayedCount() const;
    // Waits until the queue is empty and no replay runs, up to the timeout.
    bool WaitIdle(std::chrono::milliseconds timeout) const;

  private:
    void Run();
    // Answers false when the message must be tried again.
    bool Replay(server::core::TCompanyFriendsMessage& message);

    server::core::ServerContext& m_context;
    server::core::TCompanyStructure& m_company;
    const Options m_options;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;  // with m_mutex
    std::deque<std::unique_ptr<server::core::TCompanyFriendsMessage>>
        m_queue;              // guarded by m_mutex
    bool m_busy = false;      // guarded by m_mutex
    bool m_stopping = false;  // guarded by m_mutex
    uint64_t m_replayed = 0;  // guarded by m_mutex
    server::db::EngineThread m_thread;
};

// Gives every company named by a resolved friend entry (of any company) a
// replay thread, when it has none, and queues each source's writes after
// the stored positions. Errors of one catch-up are logged and skipped; a
// pair with a company not started yet is caught up when it starts.
void startFriendThreads(server::core::ServerContext& context,
                        server::core::TCompanyStructures& companies);
// The catch-up of every pair of started companies that `started` (whose
// start ended late) is one end of. A message queued twice is replayed once
// (see above).
void catchUpFriendsOf(server::core::TCompanyStructures& companies,
                      server::core::TCompanyStructure& started);
// Stops the replay thread of every company that has one (shut-down, before
// the engine stops); what they still hold is dropped.
void stopFriendThreads(server::core::TCompanyStructures& companies);

}  // namespace server::app
