// TDbBaseServer: the change-journal writes (served, replayed and failed
// requests). The rows of a change go into the journal outbox of the
// change's own transaction (journal_outbox.h), so they commit with it;
// CommitLog moves them to MESSAGE_LOG after. Failed replays go straight
// into the log transaction (no change was committed).
#include <chrono>
#include <mutex>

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

void TDbBaseServer::LogFailedMessage(protocol::TClientServerMessage& request,
                                     const JournalEntry& source, std::string_view errorText) {
    if (!m_logTransaction) return;
    server::db::TInterfaseDataset& statement = JournalStatement();
    if (journal::failedMessageRecorded(statement, source)) return;
    journal::insertFailedMessage(statement, source, request.GetAsInteger(field::kIsUpdate),
                                 JournalImage(request), request.GetMessageDesc(), errorText);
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
        const int moved = journal::moveJournalOutbox(*main, *log, &before);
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
