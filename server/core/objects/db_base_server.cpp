#include "server/core/objects/db_base_server.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/core/base/server_exception.h"
#include "server/core/context/client.h"
#include "server/core/context/company_structures.h"
#include "server/core/db/call_bound.h"
#include "server/core/db/connect_bound.h"
#include "server/core/db/db_error.h"
#include "server/core/objects/catalogue_replies.h"
#include "server/core/objects/push_log.h"

namespace server::core {

namespace {

using Clock = std::chrono::steady_clock;

// Pause before trying again a database that could not be attached (server
// down, file locked): a retry within the request's TimeOut, not a spin.
constexpr std::chrono::milliseconds kReattachPause{100};

std::chrono::milliseconds remainingUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// A transaction of `pool` for a request due at `deadline`: it waits for a
// free attachment, and a connect made for it waits for the database
// server, no longer than what is left of the request's time.
std::unique_ptr<server::db::DbTransaction> transactionUntil(server::db::TUibConnectionPool& pool,
                                                            Clock::time_point deadline,
                                                            server::db::TransactionKind kind) {
    const auto left = remainingUntil(deadline);
    const auto bound = server::db::currentCallBound();
    const auto connect = std::max(left, std::chrono::milliseconds(1));  // 0 would be none
    server::db::CallBoundScope connectBound(bound.count() > 0 ? std::min(bound, connect) : connect);
    return pool.GetTransaction(left, kind);
}

[[noreturn]] void raiseInvalidCompany() {
    throw EServerProcessException(
        reply::kFailed,
        protocol::utf8ToLatin1("Se ha intentado conectar una consulta a una compañia inválida."));
}

}  // namespace

TDbBaseServer::TDbBaseServer() = default;

TDbBaseServer::~TDbBaseServer() {
    ReleaseConnections();
}

std::chrono::milliseconds TDbBaseServer::RequestTimeout() const {
    int seconds = HasRequest() ? Request().GetAsInteger(field::kTimeOut) : 0;
    if (seconds < 1) seconds = kDefaultTimeOutSeconds;
    return std::chrono::seconds(seconds);
}

void TDbBaseServer::AddConnection(std::string_view key) {
    if (TCompanyStructure* company = Context().companies.FindByKey(key)) AddConnection(*company);
}

void TDbBaseServer::AddConnection(TCompanyStructure& company) {
    if (FindConnection(company.Key())) return;
    TDbConnection connection;
    connection.CompanyKey = company.Key();
    connection.Company = &company;
    m_connections.push_back(std::move(connection));
}

void TDbBaseServer::AddAllConnections() {
    // A company whose start has not ended (its database out of reach since
    // the server started) holds up no request but its own (the object's
    // company: a LOGIN into it).
    const TCompanyStructure* own = Company();
    for (TCompanyStructure* company : Context().companies.All()) {
        if (company->Started() || company == own) AddConnection(*company);
    }
}

TDbConnection* TDbBaseServer::FindConnection(std::string_view key) {
    for (TDbConnection& connection : m_connections) {
        if (connection.CompanyKey == key) return &connection;
    }
    return nullptr;
}

bool TDbBaseServer::AcquireConnections() {
    // A wait bound of zero is none: the request's TimeOut then.
    const auto bound = m_waitBound && m_waitBound->count() > 0 ? *m_waitBound : RequestTimeout();
    const Clock::time_point deadline = Clock::now() + bound;
    TCompanyStructure* sessionCompany = Session() ? Session()->Company() : nullptr;
    if (m_connections.empty()) {
        if (sessionCompany) {
            AddConnection(*sessionCompany);
        } else if (Company()) {
            AddConnection(*Company());
        } else {
            AddAllConnections();
        }
    }
    for (;;) {
        bool missing = false;
        for (TDbConnection& connection : m_connections) {
            if (connection.Obtained) continue;
            // Not started yet: its start is asked to try now, and the
            // request waits for it as for a database out of reach.
            if (!connection.Company->Started()) {
                connection.Company->WakeStart();
                missing = true;
                continue;
            }
            try {
                connection.Transaction =
                    transactionUntil(connection.Company->MainPool(), deadline,
                                     ReadsOnly() ? server::db::TransactionKind::SharedRead
                                                 : server::db::TransactionKind::Write);
                connection.Obtained = true;
            } catch (const server::db::PoolTimeoutError&) {
                return false;  // the pool stayed full until the deadline
            } catch (const std::exception& e) {
                protocol::WriteDebugLog("Base de datos de " + connection.CompanyKey +
                                        " no disponible: " + e.what());
                // The server stops: no connect is made any more.
                if (server::db::connectsAbandoned()) return false;
                missing = true;
            }
        }
        if (!missing) break;
        const auto left = remainingUntil(deadline);
        if (left.count() == 0) return false;
        std::this_thread::sleep_for(std::min(left, kReattachPause));
    }
    // A reading command is never journaled: it takes no log transaction,
    // unless it reads the log database itself.
    if (!Context().logDatabaseEnabled || (ReadsOnly() && !ReadsLog())) return true;
    // The object's company is the session's unless the object chose another
    // (LOGIN into a new company): the change is journaled where it is made.
    TCompanyStructure* logCompany = Company() ? Company() : sessionCompany;
    if (!logCompany) logCompany = Context().companies.First();
    if (!logCompany) return true;                      // no company at all: nothing to journal into
    if (!logCompany->Started()) return false;          // its log database is not ready yet
    if (!logCompany->JournalAvailable()) return true;  // served without a journal
    try {
        m_logTransaction =
            transactionUntil(logCompany->LogPool(), deadline, server::db::TransactionKind::Write);
        m_logCompany = logCompany;
    } catch (const std::exception& e) {
        protocol::WriteDebugLog("Base de registro de " + logCompany->Key() +
                                " no disponible: " + e.what());
        return false;
    }
    return true;
}

// The log transaction is not started here: it starts with its first
// statement (the journal row of a write), so a read costs the log database
// nothing.
void TDbBaseServer::StartTransactions(std::string_view key) {
    for (TDbConnection& connection : m_connections) {
        if (!connection.Obtained) continue;
        if (key.empty() || connection.CompanyKey == key) connection.Transaction->start();
    }
}

void TDbBaseServer::Commit(std::string_view key) {
    for (TDbConnection& connection : m_connections) {
        if (!connection.Obtained) continue;
        if (key.empty() || connection.CompanyKey == key) connection.Transaction->commit();
    }
}

// The change is committed with its outbox rows (and with the removal of
// the rows earlier changes moved): they are copied into MESSAGE_LOG (log
// commit), then listed for the company's next change to remove. A failure
// leaves the rows in the outbox unlisted, where a later write's sweep or
// the company's next start finds them.
void TDbBaseServer::CommitLog() {
    const bool removed = !m_removedOutbox.empty();
    SettleMovedOutboxRows(true);
    if (!m_logTransaction) return;
    const bool moving = !m_outbox.empty();
    if (moving) {
        journal::reachJournalStep(journal::JournalStep::DataCommitted);
        if (removed) journal::reachJournalStep(journal::JournalStep::OutboxCleared);
        for (journal::OutboxRow& row : m_outbox) journal::copyToMessageLog(JournalStatement(), row);
    }
    m_logTransaction->commit();
    if (!moving) return;
    for (const journal::OutboxRow& row : m_outbox) m_journaled.push_back(row.entry);
    journal::reachJournalStep(journal::JournalStep::LogCommitted);
    ListMovedOutboxRows();
    m_outbox.clear();
    MoveStaleOutboxRows();
}

void TDbBaseServer::ForgetKeptReplies() {
    const auto tables = ChangedTables();
    for (TDbConnection& connection : m_connections) {
        if (!connection.Obtained || !connection.Company || !connection.Transaction) continue;
        if (connection.Transaction->kind() != server::db::TransactionKind::Write) continue;
        forgetSameDatabase(*connection.Company, HasContext() ? &Context().companies : nullptr,
                           tables);
    }
}

int32_t TDbBaseServer::JournaledID(std::string_view uuid) const {
    for (const JournalEntry& entry : m_journaled) {
        if (entry.UUID == uuid) return entry.ID;
    }
    return 0;
}

// A rollback that fails leaves nothing to save: the pool drops an
// attachment whose rollback failed when the transaction comes back.
void TDbBaseServer::Rollback(std::string_view key) {
    auto rollback = [](server::db::DbTransaction& transaction) {
        try {
            transaction.rollback();
        } catch (const std::exception& e) {
            protocol::WriteDebugLog(std::string("Rollback fallido: ") + e.what());
        }
    };
    for (TDbConnection& connection : m_connections) {
        if (!connection.Obtained) continue;
        if (key.empty() || connection.CompanyKey == key) rollback(*connection.Transaction);
    }
    if (m_logTransaction) rollback(*m_logTransaction);
    // The outbox rows went with the transaction of the journal's company,
    // and the removal of earlier ones with them.
    if (key.empty() || (m_logCompany && m_logCompany->Key() == key)) {
        m_outbox.clear();
        SettleMovedOutboxRows(false);
    }
}

void TDbBaseServer::ReleaseConnections() {
    // Statements first: they are bound to the transactions given back here.
    m_journalStatement.reset();
    m_outboxStatement.reset();
    // Not settled by a commit: rolled back with the transaction below.
    SettleMovedOutboxRows(false);
    m_outboxRemovalTaken = false;
    m_outbox.clear();
    m_journaled.clear();
    m_rawQueries.clear();
    m_statements.clear();
    for (TDbConnection& connection : m_connections) {
        connection.Transaction.reset();  // rolled back when active, back to its pool
        connection.Obtained = false;
    }
    m_logTransaction.reset();
}

void TDbBaseServer::RecordPushForOtherProcesses() {
    TCompanyStructure* company = Company();
    if (!company || !sharesPushes(*company) || !hasContent(Push())) return;
    TDbConnection* connection = FindConnection(company->Key());
    if (!connection || !connection->Obtained || !connection->Transaction ||
        connection->Transaction->kind() != server::db::TransactionKind::Write)
        return;
    protocol::TClientServerMessage push;
    push.Assign(Push(), false);
    if (Session()) push.SetAsString(field::kSessionID, Session()->SessionID());
    recordPush(*connection->Transaction, *company, push);
}

server::db::DbTransaction& TDbBaseServer::TransactionOf(const TCompanyStructure* company) {
    for (TDbConnection& connection : m_connections) {
        if (connection.Obtained && connection.Company == company) return *connection.Transaction;
    }
    raiseInvalidCompany();
}

server::db::DbTransaction& TDbBaseServer::FirstTransaction() {
    for (TDbConnection& connection : m_connections) {
        if (connection.Obtained) return *connection.Transaction;
    }
    raiseInvalidCompany();
}

server::db::DbTransaction& TDbBaseServer::CompanyTransaction() {
    return Company() ? TransactionOf(Company()) : FirstTransaction();
}

server::db::DbTransaction& TDbBaseServer::TransactionForKey(std::string_view key) {
    if (key.empty()) return CompanyTransaction();
    if (key == kLogKey) {
        if (!m_logTransaction) {
            throw EServerProcessException(reply::kFailed,
                                          "El registro de cambios no esta habilitado.");
        }
        return *m_logTransaction;
    }
    TDbConnection* connection = FindConnection(key);
    if (!connection || !connection->Obtained) raiseInvalidCompany();
    return *connection->Transaction;
}

server::db::DbTransaction* TDbBaseServer::OutboxTransaction() {
    if (!m_logCompany) return nullptr;
    TDbConnection* connection = FindConnection(m_logCompany->Key());
    if (!connection || !connection->Obtained || !connection->Transaction) return nullptr;
    if (connection->Transaction->kind() != server::db::TransactionKind::Write) return nullptr;
    return connection->Transaction.get();
}

server::db::TInterfaseDataset& TDbBaseServer::OutboxStatement() {
    if (!m_outboxStatement) {
        server::db::DbTransaction* main = OutboxTransaction();
        if (!main) raiseInvalidCompany();
        m_outboxStatement = std::make_unique<server::db::TInterfaseDataset>(*main);
    }
    return *m_outboxStatement;
}

server::db::TInterfaseDataset& TDbBaseServer::JournalStatement() {
    if (!m_journalStatement) {
        m_journalStatement = std::make_unique<server::db::TInterfaseDataset>(*m_logTransaction);
    }
    return *m_journalStatement;
}

}  // namespace server::core
