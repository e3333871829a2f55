// Friend companies: the FRIENDS text, name resolution, the replay threads
// and the catch-up from the sources' journals.

#include "server/app/services/friend_companies.h"

#include <algorithm>
#include <utility>

#include "protocol/byte_stream.h"
#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/db_error.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/engine/journal_replay.h"
#include "server/core/journal/message_log.h"

namespace server::app {

using server::core::TCompanyFriendsMessage;
using server::core::TCompanyStructure;
using server::core::TCompanyStructures;
using server::core::TFriendCompany;

// Reads entries of the form NAME[FLAGS] separated by semicolons. "ana[mt];beta[];x" gives the
// single friend ANA with FlagM and FlagT: the text is upper-cased first, BETA has no flags and X
// has no brackets. Malformed entries are dropped without an error, and the ones after them are
// still read.
std::vector<TFriendCompany> ParseFriends(std::string_view text) {
    std::vector<TFriendCompany> out;
    while (!text.empty()) {
        size_t semicolon = text.find(';');
        std::string entry = protocol::upperLatin1(text.substr(0, semicolon));
        text =
            semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
        size_t open = entry.find('[');
        size_t close = entry.find(']');
        if (open == std::string::npos || close == std::string::npos) continue;
        // Drops an empty name, empty brackets and brackets in reverse order. "A[]" has open 1 and
        // close 2, so open + 1 >= close holds; this also keeps the substr and the flag loop below
        // within the entry.
        if (open < 1 || close < 2 || open + 1 >= close) continue;
        TFriendCompany item;
        item.Name = entry.substr(0, open);
        for (size_t i = open + 1; i < close; ++i) {
            switch (entry[i]) {
                case 'C':
                    item.FlagC = true;
                    break;
                case 'M':
                    item.FlagM = true;
                    break;
                case 'S':
                    item.FlagS = true;
                    break;
                case 'T':
                    item.FlagT = true;
                    break;
                default:
                    break;
            }
        }
        // Unknown letters are ignored one by one, so "A[XM]" stays with FlagM, while "A[X]" ends
        // up with no flag and is left out.
        if (item.FlagC || item.FlagM || item.FlagS || item.FlagT) out.push_back(std::move(item));
    }
    return out;
}

// Links each friend entry to its company by name, so the list must already hold the companies when
// this runs. The entries are copied out before the friend list is cleared and then added again in
// the same order. An entry whose name is not found stays in the list, and the loops below skip it
// because its Company matches no receiver.
void ResolveFriends(TCompanyStructures& companies) {
    for (TCompanyStructure* company : companies.All()) {
        std::vector<TFriendCompany> entries;
        for (int i = 0; i < company->FriendCount(); ++i) entries.push_back(*company->Friend(i));
        company->ClearFriends();
        for (TFriendCompany& entry : entries) {
            entry.Company = companies.FindByName(entry.Name);
            company->AddFriend(std::move(entry));
        }
    }
}

struct TCompanyFriendsProcessThread::JournalRow {
    server::core::JournalEntry entry;
    protocol::DateTime processTime;
    std::string description;
    int updateKind = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

// What a source's delivery waits on when the journals could not be read.
constexpr const char* kJournalUnread = "*";

// Rows read from a source's journal per statement.
constexpr int kJournalBatch = 200;
// Batches at most per reading of one source.
constexpr int kMaxJournalBatches = 1000;

std::string textOrEmpty(server::db::TInterfaseDataset& q, int i) {
    return q.FieldIsNull(i) ? std::string() : q.FieldAsString(i);
}

// Returns the text of the receiver's saved position for one source, or an empty string when there
// is no row. The inner block ends the dataset before its transaction is committed and handed back
// to the pool; the helpers below follow the same order.
std::string storedPosition(TCompanyStructure& receiver, const std::string& label) {
    auto transaction = receiver.MainPool().GetTransaction();
    std::string position;
    {
        server::db::TInterfaseDataset q(
            *transaction,
            "SELECT \"VALUE\" FROM SYSCONFIG WHERE ROOT = 'S' AND OWNER = 'SYSTEM' AND "
            "\"KEY\" = :KEY");
        q.SetParamByNameAsString("KEY", server::core::journal::replicationKey(label));
        q.Open();
        if (!q.Eof()) position = q.FieldAsString(0);
        q.Close();
    }
    transaction->commit();
    receiver.MainPool().ReleaseTransaction(std::move(transaction));
    return position;
}

// Moves the receiver's position for the source; another process of the
// company writing the row at the same moment leaves it to that one.
void writePosition(TCompanyStructure& receiver, const std::string& label, protocol::DateTime time,
                   int32_t id) {
    auto transaction = receiver.MainPool().GetTransaction();
    try {
        {
            server::db::TInterfaseDataset q(*transaction);
            server::core::journal::writeReplicationPosition(
                q, label, server::core::journal::formatReplicationPosition(time, id));
        }
        transaction->commit();
    } catch (const server::db::DbError& e) {
        // After a lock conflict nothing was committed and the position stays as the other writer
        // leaves it. That costs at most a second reading of some rows, which DeliverFrom
        // recognises as done. Any other database error goes up to the caller.
        if (e.kind() != server::db::DbErrorKind::LockConflict) throw;
    }
    receiver.MainPool().ReleaseTransaction(std::move(transaction));
}

// Whether the change is known at the receiver: in its MESSAGE_LOG, or
// its refusal recorded.
bool knownAt(TCompanyStructure& receiver, const std::string& uuid) {
    // Both the queue and the journal path ask this before a replay, which keeps a change from
    // being applied twice. A recorded refusal counts as known, so a refused change does not come
    // back in each round. RDB$DATABASE has a single row, so the second query yields one row or
    // none.
    auto& pool = receiver.LogPool();
    auto transaction = pool.GetTransaction();
    bool seen = false;
    {
        server::db::TInterfaseDataset q(*transaction);
        seen = server::core::journal::messageLogContains(q, uuid);
        if (!seen) {
            q.SetSQL(
                "SELECT 1 EXISTE FROM RDB$DATABASE WHERE EXISTS "
                "(SELECT UUID FROM FAILED_MESSAGES WHERE UUID = :UUID)");
            q.SetParamByNameAsString("UUID", uuid);
            q.Open();
            seen = !q.Eof();
            q.Close();
        }
    }
    transaction->commit();
    pool.ReleaseTransaction(std::move(transaction));
    return seen;
}

// Whether the source's journal row is a replay there (of another
// company's or site's change) rather than a change served there.
bool replayedAtSource(TCompanyStructure& source, const std::string& uuid) {
    // DeliverFrom skips the rows for which this is true, so a change does not travel on through a
    // chain: what B received from A is not passed by B to C. C gets it only if A lists C itself.
    auto transaction = source.MainPool().GetTransaction();
    bool replayed = false;
    {
        server::db::TInterfaseDataset q(*transaction);
        replayed = server::core::journal::replayedKeyStored(q, uuid);
    }
    transaction->commit();
    source.MainPool().ReleaseTransaction(std::move(transaction));
    return replayed;
}

// The request of a source's journal row; false when the row is gone.
bool readRequest(TCompanyStructure& source, const std::string& uuid, protocol::ByteStream& image) {
    // On true the image holds the stored message; on false it is left untouched, and ReplayRow
    // then counts the row as done.
    auto transaction = source.LogPool().GetTransaction();
    bool found = false;
    {
        server::db::TInterfaseDataset q(*transaction,
                                        "SELECT MSG FROM MESSAGE_LOG WHERE UUID = :UUID");
        q.SetParamByNameAsString("UUID", uuid);
        q.Open();
        if (!q.Eof()) {
            q.ReadBlobToStream(0, image);
            found = true;
        }
        q.Close();
    }
    transaction->commit();
    source.LogPool().ReleaseTransaction(std::move(transaction));
    return found;
}

}  // namespace

TCompanyFriendsProcessThread::TCompanyFriendsProcessThread(server::core::ServerContext& context,
                                                           TCompanyStructure& company,
                                                           Options options)
    : m_context(context), m_company(company), m_options(options) {
    // Started in the body, after the members are built, because Run() uses them from its first
    // step.
    m_thread = server::db::EngineThread([this] { Run(); });
}

TCompanyFriendsProcessThread::~TCompanyFriendsProcessThread() {
    Stop();
}

// Can be called more than once: joinable() is false after the first join. A replay under way ends
// first, since the flag is looked at only between messages, sources and rows. The isCurrent() test
// keeps the thread from joining itself. Messages still in the memory queue are not replayed.
void TCompanyFriendsProcessThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable() && !m_thread.isCurrent()) m_thread.join();
}

// A journaled message serves only as a signal: it is discarded here and the change is read from
// the source's journal. One without a journal exists only in memory, so it is kept in the queue.
// After Stop() both kinds are dropped.
void TCompanyFriendsProcessThread::enqueue(std::unique_ptr<TCompanyFriendsMessage> message) {
    if (!message) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) return;
        if (message->Journaled) {
            m_due = true;
        } else {
            m_queue.push_back(std::move(message));
        }
    }
    m_changed.notify_all();
}

void TCompanyFriendsProcessThread::CatchUp() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A flag and not a count: several calls before the thread wakes lead to one reading. Run()
        // clears it before it reads, so a call during a reading brings another one.
        m_due = true;
    }
    m_changed.notify_all();
}

size_t TCompanyFriendsProcessThread::QueuedCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

uint64_t TCompanyFriendsProcessThread::ReplayedCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_replayed;
}

// True once nothing is queued, running, due or waiting for a retry; false when the timeout comes
// first. A message stays in the queue while it is replayed, and m_busy covers the journal reading.
// Run() notifies at the end of each round, which lets this test its condition again.
bool TCompanyFriendsProcessThread::WaitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(
        lock, timeout, [&] { return m_queue.empty() && !m_busy && !m_due && m_waiting == 0; });
}

// Each round first replays the memory queue, then reads the journals if they are due, and last
// works out when to wake again. The mutex is held for the bookkeeping but not during database
// work, so enqueue() and CatchUp() do not wait for a replay. Replay() and DeliverJournals() use
// m_sources without the mutex because both run on this thread.
void TCompanyFriendsProcessThread::Run() {
    auto pause = m_options.firstRetryPause;
    Clock::time_point queueRetry{};
    // A zero time point has already passed, so the first wait ends at once and the journals are
    // read without waiting for a poll interval.
    Clock::time_point nextRead{};
    int journalsWaiting = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Woken by a message, a catch-up, the stop, or the time of the next
        // reading of the journals (or of a waiting source's next try).
        m_changed.wait_until(lock, nextRead, [&] {
            return m_stopping || m_due || (!m_queue.empty() && Clock::now() >= queueRetry);
        });
        if (m_stopping) return;
        // Worked out again because the wait does not say why it ended: a queued message alone does
        // not cause a reading, while the passing of nextRead does.
        const bool readJournals = m_due || Clock::now() >= nextRead;
        // Cleared before the reading begins; if it were cleared afterwards, a catch-up asked for
        // in the meantime would be lost.
        m_due = false;
        m_busy = true;
        lock.unlock();

        // The changes held in memory (sources without a journal), in order.
        for (;;) {
            TCompanyFriendsMessage* message = nullptr;
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                if (m_stopping || m_queue.empty() || Clock::now() < queueRetry) break;
                // The raw pointer stays good without the lock: only this thread removes messages,
                // and enqueue() adds at the back without moving the message object itself.
                message = m_queue.front().get();
            }
            if (!Replay(*message)) {
                // Not replayed: it stays first and is tried again after a
                // pause that grows up to the longest.
                queueRetry = Clock::now() + pause;
                // The pause is used first and doubled afterwards. With a first pause of 1 s and a
                // longest of 5 s, the waits are 1, 2, 4 and then 5 s, until a replay succeeds and
                // puts it back to 1 s.
                pause = std::min(pause * 2, m_options.longestRetryPause);
                break;
            }
            std::lock_guard<std::mutex> guard(m_mutex);
            m_queue.pop_front();
            ++m_replayed;
            pause = m_options.firstRetryPause;
            queueRetry = {};
        }
        if (readJournals) journalsWaiting = DeliverJournals();

        lock.lock();
        m_busy = false;
        // The whole queue counts as one: two waiting sources and five queued messages make 3. A
        // round that read no journals keeps the count of the last reading, so WaitIdle() does not
        // take a waiting source for an idle one.
        m_waiting = journalsWaiting + (m_queue.empty() ? 0 : 1);
        // The poll interval is the upper limit, brought forward by the earliest retry. With a poll
        // of 30 s and a source due again in 4 s, the thread wakes after 4 s; a time already past
        // becomes now. Sources still in their pause are passed over in that round by
        // DeliverJournals().
        nextRead = Clock::now() + m_options.pollInterval;
        for (const auto& [name, state] : m_sources) {
            // (the memory queue's, under no name, has its own time)
            if (!name.empty() && (!state.waitingUUID.empty() || !state.waitingReason.empty()))
                nextRead = std::min(nextRead, std::max(state.nextTry, Clock::now()));
        }
        if (!m_queue.empty()) nextRead = std::min(nextRead, std::max(queueRetry, Clock::now()));
        m_changed.notify_all();
    }
}

// True means that the message may leave the queue: it was known already, was stored, or was
// refused. False keeps it at the front, and Run() sets the pause. Exceptions are turned into false
// here, so a database failure does not end the thread.
bool TCompanyFriendsProcessThread::Replay(TCompanyFriendsMessage& message) {
    // A receiver whose start has not ended yet (its database out of reach
    // since the server started) keeps the message for later.
    if (!m_company.Started()) return false;
    // The empty name holds one state for the whole memory queue, whichever sources its messages
    // come from, since only its first message can be waiting.
    SourceState& state = m_sources[std::string()];
    const std::string source = message.PeerLabel;
    try {
        if (knownAt(m_company, message.JournalUUID)) return true;

        server::core::JournalEntry entry;
        entry.UUID = message.JournalUUID;
        entry.SessionID = message.SessionID;
        entry.BranchUUID = message.BranchUUID;
        entry.NodeUUID = message.NodeUUID;
        entry.Time = message.JournalTime;
        entry.ID = message.JournalID;
        // Done when stored, or refused by the database with its record
        // committed; anything else keeps it first, to be tried again:
        // nothing after it is applied before it.
        const server::core::ReplayOutcome outcome =
            server::core::ReplayInCompany(m_context, m_company, message.Request, entry,
                                          message.PeerLabel, message.PositionTime, true);
        // Done and Refused both take the message off the queue; only Later holds it back.
        if (server::core::classOf(outcome) != server::core::ReplayClass::Later) {
            NoteWaiting(state, source, {}, {}, {});
            return true;
        }
        NoteWaiting(state, source, message.JournalUUID, message.Request.GetMessageDesc(),
                    server::core::laterReasonText(outcome));
        return false;
    } catch (const std::exception& e) {
        NoteWaiting(state, source, message.JournalUUID, message.Request.GetMessageDesc(), e.what());
        return false;
    }
}

// Records what a source's delivery is waiting for, or clears it when the uuid is empty. The two
// stored fields are also what Run() and DeliverJournals() look at to tell a waiting source from
// one that is up to date, so each outcome has to pass through here. The end of a wait is logged
// only if a change was noted, which keeps ordinary successes silent.
void TCompanyFriendsProcessThread::NoteWaiting(SourceState& state, const std::string& source,
                                               const std::string& uuid,
                                               const std::string& description,
                                               const std::string& reason) {
    if (uuid.empty()) {
        if (!state.waitingUUID.empty()) {
            protocol::WriteDebugLog(protocol::utf8ToLatin1("Compañía amiga ") + m_company.Name() +
                                        ": el cambio " + state.waitingUUID + " de " + source +
                                        protocol::utf8ToLatin1(" ya no espera"),
                                    true);
        }
        state.waitingUUID.clear();
        state.waitingReason.clear();
        return;
    }
    // One line per change and reason, not one per try.
    if (state.waitingUUID == uuid && state.waitingReason == reason) return;
    state.waitingUUID = uuid;
    state.waitingReason = reason;
    if (uuid == kJournalUnread) {
        protocol::WriteDebugLog(protocol::utf8ToLatin1("Compañía amiga ") + m_company.Name() +
                                    ": los cambios de " + source +
                                    protocol::utf8ToLatin1(" esperan: ") + reason,
                                true);
        return;
    }
    protocol::WriteDebugLog(
        protocol::utf8ToLatin1("Compañía amiga ") + m_company.Name() + ": el cambio \"" +
            description + "\" (" + uuid + ") de " + source + protocol::utf8ToLatin1(" espera: ") +
            reason +
            protocol::utf8ToLatin1(
                "; los cambios siguientes de esa compañía esperan detrás de él."),
        true);
}

// Gives each source its turn and returns how many are still waiting. Each source has its own state
// and pause, so one that is blocked does not hold up the others.
int TCompanyFriendsProcessThread::DeliverJournals() {
    // The sources that list this company, with the update kinds each takes.
    std::map<TCompanyStructure*, std::pair<bool, bool>> sources;
    for (TCompanyStructure* source : m_context.companies.All()) {
        if (source == &m_company) continue;
        for (int i = 0; i < source->FriendCount(); ++i) {
            const TFriendCompany* entry = source->Friend(i);
            if (entry->Company != &m_company) continue;
            // Several entries of one source that name this company are merged: one with M and
            // another with T make the source read once for both kinds. An unresolved entry has no
            // Company equal to this one and was skipped above.
            auto& flags = sources[source];
            flags.first = flags.first || entry->FlagM;
            flags.second = flags.second || entry->FlagT;
        }
    }
    int waiting = 0;
    for (auto& [source, flags] : sources) {
        // A source that lists this company only with C or S has nothing to deliver through the
        // journal.
        if (!flags.first && !flags.second) continue;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_stopping) break;
        }
        SourceState& state = m_sources[source->Name()];
        const bool wasWaiting = !state.waitingUUID.empty() || !state.waitingReason.empty();
        // Still in its pause: not tried, but counted, so the total covers each waiting source and
        // not just those tried in this round.
        if (wasWaiting && Clock::now() < state.nextTry) {
            ++waiting;
            continue;
        }
        if (DeliverFrom(*source, flags.first, flags.second, state)) {
            state.pause = m_options.firstRetryPause;
            continue;
        }
        ++waiting;
        // Here the stored pause is doubled before it is used. With a first pause of 1 s and a
        // longest of 5 s, an unset pause gives 1 s, and a stored 1 s gives 2, then 4, then 5 s.
        state.pause = state.pause.count() <= 0
                          ? m_options.firstRetryPause
                          : std::min(state.pause * 2, m_options.longestRetryPause);
        state.nextTry = Clock::now() + state.pause;
    }
    return waiting;
}

// Reads one source's journal from the receiver's saved position, in order of process time and
// UUID, and replays the rows that the receiver lacks. It stops at the first row that has to wait,
// so that later changes are not applied before it. False means that something waits or that the
// thread is stopping; true means there is nothing to retry.
bool TCompanyFriendsProcessThread::DeliverFrom(TCompanyStructure& source, bool flagM, bool flagT,
                                               SourceState& state) {
    // A company whose start has not ended is read when it ends
    // (catchUpFriendsOf); one served without a journal hands its changes
    // to the memory queue.
    if (!m_company.Started() || !source.Started() || !source.JournalAvailable()) {
        NoteWaiting(state, source.Name(), {}, {}, {});
        return true;
    }
    const std::string label = source.FriendsPeerLabel();
    protocol::DateTime position;
    int32_t positionID = 0;
    bool hasPosition = false;
    protocol::DateTime reached;
    int32_t reachedID = 0;
    bool moved = false;
    std::string waitingOn, waitingDescription, reason;
    std::string trying, tryingDescription;  // the change being replayed
    try {
        hasPosition = server::core::journal::parseReplicationPosition(
            storedPosition(m_company, label), position, &positionID);
        // FlagM takes update kind 1 and FlagT kind 2. DeliverJournals() has dropped sources with
        // neither flag, so the last case is T alone.
        const std::string kinds = flagM && flagT ? "(1, 2)" : (flagM ? "(1)" : "(2)");
        bool cursorSet = hasPosition;
        protocol::DateTime cursorTime;
        std::string cursorUUID;
        // Reading begins a little before the position, so a row that turns up late with an earlier
        // process time is still found. If the overlap were 60000 ms, a position of 12:00:00 would
        // start at 11:59:00. Without a saved position there is no lower bound and the journal is
        // read from its beginning.
        if (hasPosition) {
            cursorTime = protocol::DateTime::fromMilliseconds(
                position.milliseconds() - server::core::journal::kReplicationOverlapMs);
        }
        reached = position;
        reachedID = positionID;
        // Ends at a waiting row, at a batch that is not full, or at the limit: 1000 batches of
        // 200, or 200000 rows. What lies beyond the limit is left for a later round, which goes on
        // from the position reached.
        for (int batch = 0; batch < kMaxJournalBatches && waitingOn.empty(); ++batch) {
            std::vector<JournalRow> rows;
            {
                // The batch is copied to memory and the source's transaction closed before any row
                // is replayed, so no read transaction stays open there during the replays.
                auto transaction = source.LogPool().GetTransaction();
                {
                    server::db::TInterfaseDataset q(*transaction);
                    std::string sql =
                        "SELECT UUID, SESSION_ID, BRANCH_UUID, NODE_UUID, DATETIME, ID, "
                        "PROCESS_DATETIME, MESSAGE_DESC, UPDATE_KIND FROM MESSAGE_LOG WHERE "
                        "UPDATE_KIND IN " +
                        kinds;
                    // The next batch begins after the last row seen, with the UUID deciding
                    // between equal times: after (10:00, B) come (10:00, C) and then later times.
                    // Comparing the time alone would lose rows that share it across a batch
                    // boundary.
                    if (cursorSet) {
                        sql +=
                            " AND (PROCESS_DATETIME > :AFTER OR (PROCESS_DATETIME = :AFTER AND "
                            "UUID > :UUID))";
                    }
                    sql += " ORDER BY PROCESS_DATETIME, UUID ROWS " + std::to_string(kJournalBatch);
                    q.SetSQL(sql);
                    if (cursorSet) {
                        q.SetParamByNameAsDateTime("AFTER", cursorTime);
                        q.SetParamByNameAsString("UUID", cursorUUID);
                    }
                    for (q.Open(); !q.Eof(); q.Next()) {
                        JournalRow row;
                        row.entry = server::core::journal::readIdentity(q);
                        row.processTime = q.FieldIsNull(6) ? row.entry.Time : q.FieldAsDateTime(6);
                        row.description = textOrEmpty(q, 7);
                        row.updateKind = q.FieldIsNull(8) ? 0 : q.FieldAsInteger(8);
                        rows.push_back(std::move(row));
                    }
                    q.Close();
                }
                transaction->commit();
                source.LogPool().ReleaseTransaction(std::move(transaction));
            }
            for (JournalRow& row : rows) {
                {
                    std::lock_guard<std::mutex> guard(m_mutex);
                    // This leaves without writing the position. Rows passed since the last commit
                    // are read again next time and found to be done.
                    if (m_stopping) return false;
                }
                cursorSet = true;
                cursorTime = row.processTime;
                cursorUUID = row.entry.UUID;
                // The cheapest test comes first: the map in memory spares two database queries for
                // each row that the overlap brings back.
                if (!state.handled.contains(row.entry.UUID) &&
                    !replayedAtSource(source, row.entry.UUID) &&
                    !knownAt(m_company, row.entry.UUID)) {
                    // A row from the overlap may be older than the position; the larger time keeps
                    // its replay from moving the position back. With 12:00:00 reached and a row of
                    // 11:59:30, 12:00:00 is passed.
                    const protocol::DateTime positionTime = std::max(reached, row.processTime);
                    trying = row.entry.UUID;
                    tryingDescription = row.description;
                    reason = ReplayRow(source, row, label, positionTime);
                    // Cleared so that an exception from a later step is not blamed on this row.
                    // While it is set, the handler below names this change; once empty, the
                    // handler reports the journal as unread.
                    trying.clear();
                    if (!reason.empty()) {
                        // The row is neither added to handled nor allowed to advance the position,
                        // so the next round comes upon it again. Setting waitingOn also ends the
                        // batch loop.
                        waitingOn = row.entry.UUID;
                        waitingDescription = row.description;
                        break;
                    }
                    std::lock_guard<std::mutex> guard(m_mutex);
                    ++m_replayed;
                }
                // Skipped and replayed rows are both remembered, with their time, so that the
                // pruning below can drop them.
                state.handled[row.entry.UUID] = row.processTime;
                if (!hasPosition || row.processTime > reached) {
                    reached = row.processTime;
                    reachedID = row.entry.ID;
                    hasPosition = true;
                    moved = true;
                }
            }
            if (rows.size() < static_cast<size_t>(kJournalBatch)) break;
        }
        // Past the rows found done (the replays moved it with their commits).
        if (moved) writePosition(m_company, label, reached, reachedID);
    } catch (const std::exception& e) {
        NoteWaiting(state, source.Name(), trying.empty() ? kJournalUnread : trying,
                    tryingDescription, e.what());
        return false;
    }
    // What lies further back than the overlap is not read again.
    const protocol::DateTime oldest = protocol::DateTime::fromMilliseconds(
        reached.milliseconds() - server::core::journal::kReplicationOverlapMs);
    // Keeps the map to about the width of the overlap. The limit must match the distance by which
    // the reading steps back: a shorter one would send rows to the database tests again.
    std::erase_if(state.handled, [&](const auto& item) { return item.second < oldest; });
    if (!waitingOn.empty()) {
        NoteWaiting(state, source.Name(), waitingOn, waitingDescription, reason);
        return false;
    }
    NoteWaiting(state, source.Name(), {}, {}, {});
    return true;
}

// An empty result means the row is finished: replayed, refused with a record, or no longer in the
// journal. Any other text is the reason why it has to wait. Exceptions go to DeliverFrom(), which
// also treats the row as waiting.
std::string TCompanyFriendsProcessThread::ReplayRow(TCompanyStructure& source, JournalRow& row,
                                                    const std::string& label,
                                                    protocol::DateTime positionTime) {
    protocol::ByteStream image;
    if (!readRequest(source, row.entry.UUID, image)) return {};
    protocol::TClientServerMessage request;
    try {
        image.seek(0);
        request.Deserialize(image);
    } catch (const std::exception& e) {
        // Unreadable: refused for good, and recorded as such.
        auto transaction = m_company.LogPool().GetTransaction();
        {
            server::db::TInterfaseDataset q(*transaction);
            // Deserialize() may have stopped partway, so the stream is rewound before it is
            // stored.
            image.seek(0);
            server::core::journal::insertFailedMessage(
                q, row.entry, row.updateKind, image, row.description,
                std::string("Mensaje ilegible: ") + e.what());
        }
        transaction->commit();
        m_company.LogPool().ReleaseTransaction(std::move(transaction));
        return {};
    }
    const server::core::ReplayOutcome outcome = server::core::ReplayInCompany(
        m_context, m_company, request, row.entry, label, positionTime, true);
    switch (server::core::classOf(outcome)) {
        case server::core::ReplayClass::Done:
            return {};
        case server::core::ReplayClass::Later:
            return server::core::laterReasonText(outcome);
        case server::core::ReplayClass::Refused:
            break;
    }
    // Refused: done once its record is committed. A refusal the replay did
    // not record itself (no such command here) is recorded now.
    if (knownAt(m_company, row.entry.UUID)) return {};
    auto transaction = m_company.LogPool().GetTransaction();
    {
        server::db::TInterfaseDataset q(*transaction);
        server::core::journal::insertFailedMessage(
            q, row.entry, row.updateKind, image, row.description,
            "No se pudo procesar " + request.GetAsString("Server"));
    }
    transaction->commit();
    m_company.LogPool().ReleaseTransaction(std::move(transaction));
    return {};
}

namespace {

// Has the receiver read the source's journal.
void catchUpPair(TCompanyStructure& source, const TFriendCompany& entry) {
    TCompanyStructure* receiver = entry.Company;
    auto* thread = dynamic_cast<TCompanyFriendsProcessThread*>(receiver->FriendsThread());
    if (!thread || !source.Started() || !receiver->Started()) return;
    thread->CatchUp();
}

}  // namespace

// Needs the friends resolved first, since it follows entry->Company. The thread belongs to the
// receiver: if A and B both list C, C gets one thread that serves both. Companies that no other
// company lists get none.
void startFriendThreads(server::core::ServerContext& context, TCompanyStructures& companies) {
    for (TCompanyStructure* source : companies.All()) {
        for (int i = 0; i < source->FriendCount(); ++i) {
            const TFriendCompany* entry = source->Friend(i);
            TCompanyStructure* receiver = entry->Company;
            if (!receiver || receiver == source) continue;
            if (!receiver->FriendsThread()) {
                receiver->SetFriendsThread(
                    std::make_unique<TCompanyFriendsProcessThread>(context, *receiver));
            }
            catchUpPair(*source, *entry);
        }
    }
}

void catchUpFriendsOf(TCompanyStructures& companies, TCompanyStructure& started) {
    for (TCompanyStructure* source : companies.All()) {
        for (int i = 0; i < source->FriendCount(); ++i) {
            const TFriendCompany* entry = source->Friend(i);
            TCompanyStructure* receiver = entry->Company;
            if (!receiver || receiver == source) continue;
            // The started company matters on either side. If A lists B, C lists A, and A has just
            // started, B's thread is woken to read A and A's thread to read C; a pair without A is
            // left alone.
            if (source != &started && receiver != &started) continue;
            catchUpPair(*source, *entry);
        }
    }
}

// Stops the threads one after another, each call waiting for the work under way to end. The thread
// objects stay with their companies, and messages queued afterwards are dropped by enqueue().
void stopFriendThreads(TCompanyStructures& companies) {
    for (TCompanyStructure* company : companies.All()) {
        if (auto* thread = dynamic_cast<TCompanyFriendsProcessThread*>(company->FriendsThread())) {
            thread->Stop();
        }
    }
}

}  // namespace server::app
