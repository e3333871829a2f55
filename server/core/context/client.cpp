#include "server/core/context/client.h"

#include <stdexcept>
#include <utility>

#include "protocol/frame.h"
#include "protocol/identifiers.h"
#include "server/core/base/server_exception.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/interfase_dataset.h"

namespace server::core {

// ----- TClientTransaction

TClientTransaction::TClientTransaction(std::string name,
                                       std::unique_ptr<server::db::DbTransaction> transaction)
    : m_name(std::move(name)), m_transaction(std::move(transaction)) {
    if (!m_transaction) throw std::invalid_argument("A named transaction needs a transaction");
}

TClientTransaction::~TClientTransaction() {
    std::lock_guard<std::mutex> lock(m_useMutex);
    try {
        m_transaction->rollback();
        // The session's id lives in the attachment's context, not in the
        // transaction: cleared here, or the next borrower of this pooled
        // attachment would stamp its changes with this session.
        if (m_transaction->isConnected()) {
            server::db::TInterfaseDataset reset(*m_transaction,
                                                "EXECUTE PROCEDURE SET_USER_SESSION(NULL)");
            reset.ExecSQL();
            reset.Close();
            m_transaction->commit();
        }
    } catch (...) {
        // An attachment that could not be cleared is not lent again.
        m_transaction->discardAttachment();
    }
    m_transaction.reset();
}

// ----- TClient

TClient::TClient(std::shared_ptr<SessionConnection> connection)
    : m_connection(std::move(connection)),
      m_connectedAt(protocol::DateTime::now()),
      m_sessionID(protocol::CreateUUID()),
      m_lastActivity(m_connectedAt) {
    if (!m_connection) throw std::invalid_argument("A session needs a connection");
}

// The named transactions roll back in their destructors; the user is not
// touched (the listener runs LOGOUT before it drops a logged-in session).
TClient::~TClient() = default;

std::string TClient::SessionID() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_sessionID;
}

std::string TClient::RenewSessionID() {
    std::string id = protocol::CreateUUID();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_sessionID = id;
    return id;
}

std::shared_ptr<TUser> TClient::User() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_user;
}

void TClient::SetUser(std::shared_ptr<TUser> user) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_user = std::move(user);
}

bool TClient::IsLoggedIn() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_user != nullptr;
}

TCompanyStructure* TClient::Company() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_company;
}

void TClient::SetCompany(TCompanyStructure* company) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_company = company;
}

int TClient::CompressionKind() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_compressionKind;
}

void TClient::SetCompressionKind(int kind) {
    if (kind < protocol::ckNone || kind > protocol::ckLzrw1kh) {
        throw std::invalid_argument("Unknown compression kind " + std::to_string(kind));
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_compressionKind = kind;
}

std::string TClient::ComputerName() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_computerName;
}

void TClient::SetComputerName(std::string name) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_computerName = std::move(name);
}

std::string TClient::ComputerKey() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_computerKey;
}

void TClient::SetComputerKey(std::string key) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_computerKey = std::move(key);
}

protocol::DateTime TClient::LastActivity() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_lastActivity;
}

void TClient::Touch() {
    const protocol::DateTime now = protocol::DateTime::now();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_lastActivity = now;
}

bool TClient::Connected() const {
    try {
        return m_connection->connected();
    } catch (...) {
        return false;
    }
}

std::unique_lock<std::recursive_mutex> TClient::Lock() const {
    return std::unique_lock<std::recursive_mutex>(m_sendMutex);
}

void TClient::Send(const protocol::TClientServerMessage& message) const {
    if (message.HasStreamSources()) {
        // A reply that carries a file: the file is read as the peer takes
        // it, so the frame goes uncompressed (every reader takes kind 0).
        auto frame = std::make_shared<SourcedFrame>();
        frame->bytes = protocol::encodeFrameCut(message, frame->cuts);
        std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
        m_connection->sendSourced(std::move(frame));
        return;
    }
    // Encoding happens outside the send lock: only the hand-over is ordered.
    SendFrame(std::make_shared<const std::vector<uint8_t>>(
        protocol::encodeFrame(message, CompressionKind())));
}

void TClient::SendFrame(Frame frame) const {
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    m_connection->send(std::move(frame));
}

std::shared_ptr<TClientTransaction> TClient::GetTransaction(const std::string& name,
                                                            std::chrono::milliseconds timeout) {
    {
        std::lock_guard<std::mutex> lock(m_transactionsMutex);
        for (const auto& held : m_transactions) {
            if (held->Name() == name) return held;
        }
    }
    TCompanyStructure* company = Company();
    if (!company) {
        throw EServerProcessException(reply::kFailed, "La sesion no tiene una compania asignada.");
    }
    // Opened outside the list's lock: a slow pool does not hold up the
    // session's other named transactions.
    auto transaction =
        std::make_shared<TClientTransaction>(name, company->MainPool().GetTransaction(timeout));
    {
        server::db::TInterfaseDataset statement(transaction->Transaction(),
                                                "EXECUTE PROCEDURE SET_USER_SESSION(:SESSION_ID)");
        statement.SetParamByNameAsString("SESSION_ID", SessionID());
        statement.ExecSQL();
        statement.Close();
    }
    transaction->Transaction().commit();

    std::lock_guard<std::mutex> lock(m_transactionsMutex);
    for (const auto& held : m_transactions) {
        if (held->Name() == name) return held;  // another request made it meanwhile
    }
    m_transactions.push_back(transaction);
    return transaction;
}

std::shared_ptr<TClientTransaction> TClient::TakeTransaction(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_transactionsMutex);
    for (auto it = m_transactions.begin(); it != m_transactions.end(); ++it) {
        if ((*it)->Name() == name) {
            std::shared_ptr<TClientTransaction> taken = std::move(*it);
            m_transactions.erase(it);
            return taken;
        }
    }
    return nullptr;
}

bool TClient::CommitTransaction(const std::string& name) {
    std::shared_ptr<TClientTransaction> taken = TakeTransaction(name);
    if (!taken) return false;
    auto use = taken->Lock();
    taken->Transaction().commit();
    return true;
}

bool TClient::RollbackTransaction(const std::string& name) {
    std::shared_ptr<TClientTransaction> taken = TakeTransaction(name);
    if (!taken) return false;
    auto use = taken->Lock();
    taken->Transaction().rollback();
    return true;
}

size_t TClient::TransactionCount() const {
    std::lock_guard<std::mutex> lock(m_transactionsMutex);
    return m_transactions.size();
}

}  // namespace server::core
