// Friend companies: the FRIENDS text, name resolution, the replay threads
// and the catch-up from the sources' journals.

#include "server/app/services/friend_companies.h"

#include <algorithm>

#include "protocol/byte_stream.h"
#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/engine/journal_replay.h"
#include "server/core/journal/message_log.h"

namespace server::app {

using server::core::TCompanyFriendsMessage;
using server::core::TCompanyStructure;
using server::core::TCompanyStructures;
using server::core::TFriendCompany;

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
        if (item.FlagC || item.FlagM || item.FlagS || item.FlagT) out.push_back(std::move(item));
    }
    return out;
}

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

TCompanyFriendsProcessThread::TCompanyFriendsProcessThread(server::core::ServerContext& context,
                                                           TCompanyStructure& company,
                                                           Options options)
    : m_context(context), m_company(company), m_options(options) {
    m_thread = server::db::EngineThread([this] { Run(); });
}

TCompanyFriendsProcessThread::~TCompanyFriendsProcessThread() {
    Stop();
}

void TCompanyFriendsProcessThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable() && !m_thread.isCurrent()) m_thread.join();
}

void TCompanyFriendsProcessThread::enqueue(std::unique_ptr<TCompanyFriendsMessage> message) {
    if (!message) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) return;
        m_queue.push_back(std::move(message));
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

bool TCompanyFriendsProcessThread::WaitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_queue.empty() && !m_busy; });
}

void TCompanyFriendsProcessThread::Run() {
    auto pause = m_options.firstRetryPause;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) return;
        TCompanyFriendsMessage& message = *m_queue.front();
        m_busy = true;
        lock.unlock();
        bool done = Replay(message);
        lock.lock();
        m_busy = false;
        if (done) {
            m_queue.pop_front();
            ++m_replayed;
            pause = m_options.firstRetryPause;
            m_changed.notify_all();
            continue;
        }
        // Not replayed (databases out of reach): the message stays first and
        // is tried again after a pause that grows up to the longest.
        m_changed.wait_for(lock, pause, [&] { return m_stopping; });
        pause = std::min(pause * 2, m_options.longestRetryPause);
    }
}

bool TCompanyFriendsProcessThread::Replay(TCompanyFriendsMessage& message) {
    // A receiver whose start has not ended yet (its database out of reach
    // since the server started) keeps the message for later.
    if (!m_company.Started()) return false;
    try {
        auto& pool = m_company.LogPool();
        auto transaction = pool.GetTransaction();
        bool seen = false;
        {
            server::db::TInterfaseDataset q(*transaction);
            seen = server::core::journal::messageLogContains(q, message.JournalUUID);
            if (!seen) {
                q.SetSQL(
                    "SELECT 1 EXISTE FROM RDB$DATABASE WHERE EXISTS "
                    "(SELECT UUID FROM FAILED_MESSAGES WHERE UUID = :UUID)");
                q.SetParamByNameAsString("UUID", message.JournalUUID);
                q.Open();
                seen = !q.Eof();
                q.Close();
            }
        }
        transaction->commit();
        pool.ReleaseTransaction(std::move(transaction));
        if (seen) return true;

        protocol::TClientServerMessage own;
        server::core::TProcMsgBaseServer self;
        server::core::ServerObjectBinding binding;
        binding.context = &m_context;
        binding.request = &own;
        binding.company = &m_company;
        self.Bind(binding);
        server::core::JournalEntry source;
        source.UUID = message.JournalUUID;
        source.SessionID = message.SessionID;
        source.BranchUUID = message.BranchUUID;
        source.NodeUUID = message.NodeUUID;
        source.Time = message.JournalTime;
        source.ID = message.JournalID;
        // Done when stored, or refused by the database (then recorded in
        // FAILED_MESSAGES by the replay itself); anything else (no answer,
        // held by another transaction, no memory) keeps it first, to be
        // tried again: nothing after it is applied before it.
        const server::core::ReplayOutcome outcome = self.ReplayNodeMessage(
            message.Request, source, message.PeerLabel, message.PositionTime, true);
        switch (server::core::classOf(outcome)) {
            case server::core::ReplayClass::Done:
            case server::core::ReplayClass::Refused:
                return true;
            case server::core::ReplayClass::Later:
                break;
        }
        protocol::WriteDebugLog("Reenvio a " + m_company.Name() + " pendiente (" +
                                message.JournalUUID +
                                "): " + server::core::laterReasonText(outcome));
        return false;
    } catch (const std::exception& e) {
        protocol::WriteDebugLog("Reenvio a " + m_company.Name() + " pendiente (" +
                                message.JournalUUID + "): " + e.what());
        return false;
    }
}

int TCompanyFriendsProcessThread::CatchUp(TCompanyStructure& source, bool flagM, bool flagT) {
    if (!flagM && !flagT) return 0;
    const std::string label = source.FriendsPeerLabel();
    std::string position;
    {
        auto transaction = m_company.MainPool().GetTransaction();
        server::db::TInterfaseDataset q(*transaction,
                                        "SELECT \"VALUE\" FROM SYSCONFIG WHERE \"KEY\" = :KEY");
        q.SetParamByNameAsString("KEY", server::core::journal::replicationKey(label));
        q.Open();
        if (!q.Eof()) position = q.FieldAsString(0);
        q.Close();
        m_company.MainPool().ReleaseTransaction(std::move(transaction));
    }
    protocol::DateTime after;
    int32_t afterID = 0;
    bool hasPosition = server::core::journal::parseReplicationPosition(position, after, &afterID);

    auto transaction = source.LogPool().GetTransaction();
    server::db::TInterfaseDataset q(*transaction);
    std::string kinds = flagM && flagT ? "(1, 2)" : (flagM ? "(1)" : "(2)");
    std::string sql =
        "SELECT UUID, SESSION_ID, BRANCH_UUID, NODE_UUID, DATETIME, ID, MSG FROM MESSAGE_LOG "
        "WHERE UPDATE_KIND IN " +
        kinds;
    if (hasPosition) sql += " AND (DATETIME > :AFTER OR (DATETIME = :AFTER AND ID > :ID))";
    sql += " ORDER BY DATETIME, ID";
    q.SetSQL(sql);
    if (hasPosition) {
        q.SetParamByNameAsDateTime("AFTER", after);
        q.SetParamByNameAsInteger("ID", afterID);
    }
    int queued = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        auto message = std::make_unique<TCompanyFriendsMessage>();
        message->JournalUUID = q.FieldAsString(0);
        message->SessionID = q.FieldAsString(1);
        message->BranchUUID = q.FieldAsString(2);
        message->NodeUUID = q.FieldAsString(3);
        message->JournalTime = q.FieldAsDateTime(4);
        message->JournalID = q.FieldAsInteger(5);
        message->PeerLabel = label;
        message->PositionTime = message->JournalTime;
        protocol::ByteStream image;
        q.ReadBlobToStream(6, image);
        image.seek(0);
        try {
            message->Request.Deserialize(image);
        } catch (const std::exception& e) {
            protocol::WriteDebugLog("Cambio " + message->JournalUUID + " ilegible: " + e.what());
            continue;
        }
        enqueue(std::move(message));
        ++queued;
    }
    q.Close();
    source.LogPool().ReleaseTransaction(std::move(transaction));
    return queued;
}

namespace {

// Queues the source's writes after the receiver's stored position; errors
// are logged. Both companies must be started (their databases read).
void catchUpPair(TCompanyStructure& source, const TFriendCompany& entry) {
    TCompanyStructure* receiver = entry.Company;
    auto* thread = dynamic_cast<TCompanyFriendsProcessThread*>(receiver->FriendsThread());
    if (!thread || !source.Started() || !receiver->Started()) return;
    try {
        int queued = thread->CatchUp(source, entry.FlagM, entry.FlagT);
        if (queued > 0) {
            protocol::WriteDebugLog("Reenvio pendiente de " + source.Name() + " a " +
                                    receiver->Name() + ": " + std::to_string(queued));
        }
    } catch (const std::exception& e) {
        protocol::WriteDebugLog("No se pudo recuperar el reenvio de " + source.Name() + " a " +
                                receiver->Name() + ": " + e.what());
    }
}

}  // namespace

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
            if (source != &started && receiver != &started) continue;
            catchUpPair(*source, *entry);
        }
    }
}

void stopFriendThreads(TCompanyStructures& companies) {
    for (TCompanyStructure* company : companies.All()) {
        if (auto* thread = dynamic_cast<TCompanyFriendsProcessThread*>(company->FriendsThread())) {
            thread->Stop();
        }
    }
}

}  // namespace server::app
