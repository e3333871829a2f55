// TDbBaseServer: the change-journal writes (served, replayed and failed
// requests). The rows of a change go into the journal outbox of the
// change's own transaction (journal_outbox.h), so they commit with it;
// CommitLog moves them to MESSAGE_LOG after. Failed replays go straight
// into the log transaction (no change was committed).
#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "protocol/debug_log.h"
#include "protocol/identifiers.h"
#include "server/core/base/secret_parameters.h"
#include "server/core/context/client.h"
#include "server/core/context/company_structures.h"
#include "server/core/db/db_error.h"
#include "server/core/journal/message_log.h"
#include "server/core/objects/db_base_server.h"

namespace server::core {

namespace {

// A row is taken by the company's sweep once it is this old: its writer
// moves it within milliseconds of its commit, or has failed to.
constexpr int64_t kStaleOutboxMs = 30000;
constexpr auto kSweepPeriod = std::chrono::seconds(30);

// The company's sweep: one at a time, at most once per period.
class OutboxSweep final : public TCompanyExtension {
  public:
    std::mutex mutex;
    std::chrono::steady_clock::time_point next{};
};

// Rows taken out of the outbox per change at most (the backlog is one row
// per change that committed since the last one).
constexpr size_t kRemovalsPerChange = 64;

// The company's outbox rows already in MESSAGE_LOG whose removal is still
// to commit: waiting for a change to take them, or taken by one whose
// transaction is not decided yet. Listed rows are their writers' to
// remove: the sweep leaves them alone, so the two never delete one row
// at once.
class MovedOutboxRows final : public TCompanyExtension {
  public:
    void list(std::vector<std::string> uuids) {
        std::lock_guard lock(m_mutex);
        for (std::string& uuid : uuids) {
            if (m_listed.insert(uuid).second) m_waiting.push_back(std::move(uuid));
        }
    }
    std::vector<std::string> take(size_t most) {
        std::lock_guard lock(m_mutex);
        const size_t count = std::min(most, m_waiting.size());
        std::vector<std::string> taken(std::make_move_iterator(m_waiting.end() - count),
                                       std::make_move_iterator(m_waiting.end()));
        m_waiting.resize(m_waiting.size() - count);
        return taken;
    }
    void settle(std::vector<std::string> uuids, bool removed) {
        std::lock_guard lock(m_mutex);
        for (std::string& uuid : uuids) {
            if (removed) {
                m_listed.erase(uuid);
            } else {
                m_waiting.push_back(std::move(uuid));
            }
        }
    }
    bool listed(std::string_view uuid) {
        std::lock_guard lock(m_mutex);
        return m_listed.contains(std::string(uuid));
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_waiting;
    std::unordered_set<std::string> m_listed;  // waiting and taken
};

MovedOutboxRows& movedOutboxRows(TCompanyStructure& company) {
    return static_cast<MovedOutboxRows&>(company.Extension(
        "journal-outbox-moved", [] { return std::make_unique<MovedOutboxRows>(); }));
}

}  // namespace

protocol::ByteStream TDbBaseServer::JournalImage(protocol::TClientServerMessage& request) const {
    protocol::ByteStream image;
    bool hasSecret = false;
    for (const auto& [name, value] : request.Params()) {
        hasSecret = hasSecret || isAccountPasswordParameter(name);
    }
    if (!hasSecret && SecretParameters().empty()) {
        request.Serialize(image, protocol::ckNone);
        return image;
    }
    protocol::TClientServerMessage copy;
    copy.Assign(request, false);
    removeSecretParameters(copy, SecretParameters());
    copy.Serialize(image, protocol::ckNone);
    return image;
}

JournalEntry TDbBaseServer::LogMessage() {
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription("Server: " + request.GetAsString(field::kServer));
    if (!m_logTransaction) return {};

    JournalEntry entry;
    entry.UUID = protocol::CreateUUID();
    if (const std::shared_ptr<TClient>& session = Session()) {
        entry.SessionID = session->SessionID();
        TCompanyStructure* identity =
            (session->Company() && Company()) ? session->Company() : Context().companies.First();
        if (identity) {
            entry.BranchUUID = identity->BranchUUID();
            entry.NodeUUID = identity->NodeUUID();
        }
    }
    entry.Time = protocol::DateTime::now();
    m_logTransaction->start();
    if (OutboxTransaction()) {
        RemoveMovedOutboxRows();
        // The ID comes with the move to MESSAGE_LOG (JournaledID).
        journal::OutboxRow row;
        row.entry = entry;
        row.updateKind = UpdateKind();
        row.message = JournalImage(request);
        row.description = request.GetMessageDesc();
        row.processTime = entry.Time;
        journal::insertOutboxRow(OutboxStatement(), row);
        m_outbox.push_back(std::move(row));
        journal::reachJournalStep(journal::JournalStep::OutboxWritten);
        return entry;
    }
    entry.ID = journal::insertServedEntry(JournalStatement(), entry, UpdateKind(),
                                          JournalImage(request), request.GetMessageDesc());
    return entry;
}

void TDbBaseServer::LogNodeMessage(protocol::TClientServerMessage& request,
                                   const JournalEntry& source) {
    if (!m_logTransaction) return;
    server::db::TInterfaseDataset& statement = JournalStatement();
    if (journal::messageLogContains(statement, source.UUID)) return;
    if (OutboxTransaction()) {
        if (journal::outboxContains(OutboxStatement(), source.UUID)) return;
        RemoveMovedOutboxRows();
        journal::OutboxRow row;
        row.entry = source;
        row.updateKind = request.GetAsInteger(field::kIsUpdate);
        row.message = JournalImage(request);
        row.description = request.GetMessageDesc();
        row.processTime = protocol::DateTime::now();
        journal::insertOutboxRow(OutboxStatement(), row);
        m_outbox.push_back(std::move(row));
        journal::reachJournalStep(journal::JournalStep::OutboxWritten);
        return;
    }
    journal::insertReplayedEntry(statement, source, request.GetAsInteger(field::kIsUpdate),
                                 JournalImage(request), request.GetMessageDesc(),
                                 protocol::DateTime::now());
}

NodeMessageClaim TDbBaseServer::ClaimNodeMessage(const JournalEntry& source) {
    server::db::DbTransaction& transaction = CompanyTransaction();
    // A reading command stores nothing: there is nothing to hold.
    if (transaction.kind() != server::db::TransactionKind::Write) return NodeMessageClaim::Claimed;
    server::db::TInterfaseDataset statement(transaction);
    try {
        journal::insertReplayedKey(statement, source.UUID);
    } catch (const server::db::DbError& e) {
        if (e.kind() != server::db::DbErrorKind::UniqueViolation &&
            e.kind() != server::db::DbErrorKind::LockConflict)
            throw;
        // Another transaction has the key: its commit shows here once made;
        // one still running after the lock wait leaves the outcome open.
        return journal::replayedKeyStored(statement, source.UUID) ? NodeMessageClaim::StoredAlready
                                                                  : NodeMessageClaim::Undecided;
    }
    if (m_logTransaction && journal::messageLogContains(JournalStatement(), source.UUID))
        return NodeMessageClaim::StoredAlready;
    if (OutboxTransaction() && journal::outboxContains(OutboxStatement(), source.UUID))
        return NodeMessageClaim::StoredAlready;
    return NodeMessageClaim::Claimed;
}

bool TDbBaseServer::LogFailedMessage(protocol::TClientServerMessage& request,
                                     const JournalEntry& source, std::string_view errorText) {
    if (!m_logTransaction) return false;
    server::db::TInterfaseDataset& statement = JournalStatement();
    if (journal::failedMessageRecorded(statement, source)) return true;
    journal::insertFailedMessage(statement, source, request.GetAsInteger(field::kIsUpdate),
                                 JournalImage(request), request.GetMessageDesc(), errorText);
    return true;
}

void TDbBaseServer::RemoveMovedOutboxRows() {
    if (m_outboxRemovalTaken || !m_logCompany) return;
    m_outboxRemovalTaken = true;
    m_removedOutbox = movedOutboxRows(*m_logCompany).take(kRemovalsPerChange);
    for (const std::string& uuid : m_removedOutbox)
        journal::deleteOutboxRow(OutboxStatement(), uuid);
}

void TDbBaseServer::SettleMovedOutboxRows(bool committed) {
    if (m_removedOutbox.empty() || !m_logCompany) return;
    movedOutboxRows(*m_logCompany).settle(std::move(m_removedOutbox), committed);
    m_removedOutbox.clear();
}

void TDbBaseServer::ListMovedOutboxRows() {
    if (!m_logCompany || m_outbox.empty()) return;
    std::vector<std::string> uuids;
    for (const journal::OutboxRow& row : m_outbox) uuids.push_back(row.entry.UUID);
    movedOutboxRows(*m_logCompany).list(std::move(uuids));
}

void TDbBaseServer::MoveStaleOutboxRows() {
    TCompanyStructure* company = m_logCompany;
    if (!company) return;
    auto& sweep = static_cast<OutboxSweep&>(
        company->Extension("journal-outbox-sweep", [] { return std::make_unique<OutboxSweep>(); }));
    std::unique_lock lock(sweep.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < sweep.next) return;
    sweep.next = now + kSweepPeriod;
    try {
        auto main = company->MainPool().GetTransaction(std::chrono::milliseconds(0));
        auto log = company->LogPool().GetTransaction(std::chrono::milliseconds(0));
        const protocol::DateTime before = protocol::DateTime::fromMilliseconds(
            protocol::DateTime::now().milliseconds() - kStaleOutboxMs);
        MovedOutboxRows& listed = movedOutboxRows(*company);
        const int moved = journal::moveJournalOutbox(
            *main, *log, &before, [&listed](std::string_view uuid) { return listed.listed(uuid); });
        company->LogPool().ReleaseTransaction(std::move(log));
        company->MainPool().ReleaseTransaction(std::move(main));
        if (moved > 0) {
            protocol::WriteDebugLog("Compania " + company->Key() + ": " + std::to_string(moved) +
                                    " registros pendientes pasados a MESSAGE_LOG");
        }
    } catch (const server::db::PoolTimeoutError&) {
        sweep.next = now;  // nothing free now: the next write tries
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(
            "Compania " + company->Key() + ": registros pendientes no pasados: " + e.what(), true);
    }
}

}  // namespace server::core
