/*
 * Keeps the state of a client session, sends its frames in order and manages the database
 * transactions it holds open by name. A named transaction starts in GetTransaction, which takes a
 * company slot and a pooled attachment, stamps the session id on it and lists it. It leaves the
 * list through a commit, a rollback or the idle sweep, and finish then clears the attachment and
 * returns both attachment and slot. The list has one mutex and each transaction another; the
 * list's is released before waiting for a transaction in use, so a long statement does not block
 * the session's other names.
 */
#include "server/core/context/client.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "protocol/frame.h"
#include "protocol/identifiers.h"
#include "protocol/latin1.h"
#include "server/core/base/server_exception.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/operation_deadline.h"

namespace server::core {

// ----- TClientTransaction

namespace {

std::chrono::steady_clock::rep ticksNow() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Names of transactions ended for idleness that a session remembers until
// it rolls them back; past it, the oldest is forgotten.
constexpr size_t kEndedNamesKept = 64;

}  // namespace

// The result is at least 1 and otherwise leaves kKeptAttachments of the pool for other work.
// Comparing before subtracting keeps the unsigned difference from wrapping in a small pool. With
// perCompany 0 and a pool of 1, half the pool is 0, which the outer max raises to 1.
size_t namedTransactionsOfCompany(const NamedTransactionLimits& limits, size_t poolSize) {
    const size_t most = poolSize > kKeptAttachments ? poolSize - kKeptAttachments : 1;
    const size_t wanted = limits.perCompany > 0 ? limits.perCompany : poolSize / 2;
    return std::max<size_t>(1, std::min(wanted, most));
}

TClientTransaction::TClientTransaction(std::string name,
                                       std::unique_ptr<server::db::DbTransaction> transaction,
                                       TCompanyStructure* company, std::chrono::seconds endDeadline)
    : m_name(std::move(name)),
      m_company(company),
      m_endDeadline(endDeadline),
      m_transaction(std::move(transaction)),
      m_lastUse(ticksNow()) {
    if (!m_transaction) {
        // The destructor does not run for an object whose constructor throws, so the slot taken by
        // the caller has to be given back here.
        if (m_company) m_company->GiveNamedTransactionSlot();
        throw std::invalid_argument("A named transaction needs a transaction");
    }
}

TClientTransaction::~TClientTransaction() {
    // finish requires this mutex. Holders must therefore release their Use before they drop the
    // last reference, or this lock would wait on their own.
    std::lock_guard<std::mutex> lock(m_useMutex);
    if (!m_ended) finish();
}

TClientTransaction::Use::~Use() {
    // The body runs before m_lock is destroyed, so the new time is stored while the mutex is still
    // held and EndIfIdle cannot get in with the old one. A moved-from Use has no owner and stores
    // nothing.
    if (m_owner) m_owner->m_lastUse.store(ticksNow());
}

void TClientTransaction::Commit() {
    server::db::OperationDeadline deadline(*m_transaction, m_endDeadline,
                                           "confirmación de la transacción " + m_name);
    try {
        m_transaction->commit();
    } catch (const std::exception&) {
        // A stop is tested before the deadline, so its text wins if both hold. A failure that
        // neither caused is rethrown unchanged, which keeps the database's own error.
        if (deadline.stopped()) throw EServerProcessException(reply::kFailed, commitStoppedText());
        if (deadline.fired())
            throw EServerProcessException(reply::kFailed, commitCancelledText(m_endDeadline));
        throw;
    }
}

void TClientTransaction::Rollback() {
    // With the attachment already lost, the rollback runs without a deadline; only a connected one
    // is put under m_endDeadline.
    if (!m_transaction->isConnected()) {
        m_transaction->rollback();
        return;
    }
    server::db::OperationDeadline deadline(*m_transaction, m_endDeadline,
                                           "deshacer la transacción " + m_name);
    m_transaction->rollback();
}

// Lets no failure of the rollback or the reset out, because the destructor calls it. It ends the
// transaction once: callers test m_ended first, and a second run would use the null m_transaction
// and return the slot twice.
void TClientTransaction::finish() {
    try {
        Rollback();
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
    // The attachment goes back before the slot does, so a request that gets the freed slot can
    // find the attachment in the pool.
    m_transaction.reset();
    m_ended = true;
    if (m_company) m_company->GiveNamedTransactionSlot();
}

bool TClientTransaction::EndIfIdle(std::chrono::steady_clock::time_point cutoff) {
    // The sweep calls this with the session's list locked, so it must not wait: a transaction in
    // use is skipped, and being in use it is not idle anyway.
    std::unique_lock<std::mutex> lock(m_useMutex, std::try_to_lock);
    if (!lock.owns_lock() || m_ended) return false;
    // A last use exactly at the cutoff still counts as recent. With a cutoff 60 seconds ago, a use
    // that ended 50 seconds ago keeps the transaction and one that ended 70 seconds ago ends it.
    if (m_lastUse.load() >= cutoff.time_since_epoch().count()) return false;
    finish();
    return true;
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

// Returns the local copy, so the caller gets the id it created even if another thread renews it
// again at once.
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
    bool loggedIn = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Must be computed before the move below empties user. Replacing one user with another, or
        // setting none, does not count as a login; a new login after a logout does.
        loggedIn = !m_user && user;
        m_user = std::move(user);
    }
    // Called after the state lock is released, since that mutex is not recursive and a listener
    // that asked for User() or Company() would otherwise deadlock.
    if (loggedIn && m_loginListener) m_loginListener();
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
    // Tested before anything is stored, so a refused kind leaves the session's current one in
    // force.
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

void TClient::MarkClosed(protocol::DateTime at) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The first recorded time stays; later calls change nothing.
    if (!m_closedAt) m_closedAt = at;
}

std::optional<protocol::DateTime> TClient::ClosedAt() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_closedAt;
}

// A connection that throws when asked counts as closed, so callers need no handler of their own.
bool TClient::Connected() const {
    try {
        return m_connection->connected();
    } catch (...) {
        return false;
    }
}

// A caller may keep this lock and still call Send or SendFrame in the same thread, because both
// take the same recursive mutex.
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

// The literals are UTF-8 while the text goes out in ISO-8859-1, so the two bytes C3 B3 of an ó
// become the single byte F3. A limit of 30 reads "al pasar 30 segundos".
std::string commitCancelledText(std::chrono::seconds limit) {
    return protocol::utf8ToLatin1(
        "La confirmación se canceló al pasar " + std::to_string(limit.count()) +
        " segundos, el tiempo máximo de una sentencia de SQL libre (FreeSqlSeconds); la "
        "transacción se deshizo.");
}

std::string commitStoppedText() {
    return protocol::utf8ToLatin1(
        "La confirmación se canceló porque el servidor se estaba deteniendo; la transacción se "
        "deshizo.");
}

std::string namedTransactionEndedText(const std::string& name) {
    return protocol::utf8ToLatin1("La transacción \"" + name +
                                  "\" se deshizo por estar sin uso más tiempo del permitido; lo "
                                  "hecho en ella se perdió. Use SQL_ROLLBACK con ese nombre para "
                                  "volver a usarlo.");
}

// An ended name is refused rather than reopened, so a client does not carry on in a fresh
// transaction unaware that its earlier work is gone.
void TClient::RefuseEndedName(const std::string& name) const {
    if (std::find(m_endedNames.begin(), m_endedNames.end(), name) != m_endedNames.end())
        throw EServerProcessException(reply::kFailed, namedTransactionEndedText(name));
}

std::shared_ptr<TClientTransaction> TClient::GetTransaction(const std::string& name,
                                                            const NamedTransactionLimits& limits,
                                                            std::chrono::milliseconds timeout) {
    {
        std::lock_guard<std::mutex> lock(m_transactionsMutex);
        for (const auto& held : m_transactions) {
            if (held->Name() == name) return held;
        }
        RefuseEndedName(name);
        // Transactions still being opened count too, or parallel requests could all pass before
        // any is listed. With a limit of 4, three open and one opening refuse the next.
        if (m_transactions.size() + m_transactionsOpening >= limits.perSession) {
            throw EServerProcessException(
                reply::kFailed,
                protocol::utf8ToLatin1("La sesión ya tiene " + std::to_string(limits.perSession) +
                                       " transacciones con nombre abiertas; termine alguna con "
                                       "SQL_COMMIT o SQL_ROLLBACK antes de abrir otra."));
        }
        ++m_transactionsOpening;
    }
    // Takes the count back on every way out, exceptions included. It is declared before the final
    // list lock, so that lock is released first and this destructor can take the same
    // non-recursive mutex.
    struct Opening {
        TClient& client;
        ~Opening() {
            std::lock_guard<std::mutex> lock(client.m_transactionsMutex);
            --client.m_transactionsOpening;
        }
    } opening{*this};
    TCompanyStructure* company = Company();
    if (!company) {
        throw EServerProcessException(reply::kFailed, "La sesion no tiene una compania asignada.");
    }
    // The limit follows the pool's maximum size, not the connections open now.
    const size_t companyLimit =
        namedTransactionsOfCompany(limits, company->MainPool().MaxConnections());
    // From here one owner has to return the slot: the handler below if the pool throws, and the
    // TClientTransaction once its constructor is entered.
    if (!company->TakeNamedTransactionSlot(companyLimit)) {
        throw EServerProcessException(
            reply::kFailed,
            protocol::utf8ToLatin1("Ya hay " + std::to_string(companyLimit) +
                                   " transacciones con nombre abiertas en la compañía, el máximo "
                                   "que el servidor admite junto a los demás usuarios; intente "
                                   "más tarde."));
    }
    // Opened outside the list's lock: a slow pool does not hold up the
    // session's other named transactions. The slot goes back with the
    // transaction, or here when the pool gives none.
    std::unique_ptr<server::db::DbTransaction> pooled;
    try {
        pooled = company->MainPool().GetTransaction(timeout);
    } catch (...) {
        company->GiveNamedTransactionSlot();
        throw;
    }
    auto transaction =
        std::make_shared<TClientTransaction>(name, std::move(pooled), company, limits.endDeadline);
    {
        // The stamp is made before the transaction is listed, so no other request can use it
        // without the session id. If it fails, the Use is released first and then the
        // transaction's destructor cleans up.
        auto use = transaction->Lock();
        server::db::TInterfaseDataset statement(transaction->Transaction(),
                                                "EXECUTE PROCEDURE SET_USER_SESSION(:SESSION_ID)");
        statement.SetParamByNameAsString("SESSION_ID", SessionID());
        statement.ExecSQL();
        statement.Close();
        // Ends the transaction the procedure ran in, so the client's own work starts in a new one;
        // the id stays with the attachment.
        transaction->Transaction().commit();
    }

    std::lock_guard<std::mutex> lock(m_transactionsMutex);
    for (const auto& held : m_transactions) {
        // The duplicate made here is destroyed after the list lock is released, so its rollback
        // and reset do not hold up the list. That also returns its slot and attachment.
        if (held->Name() == name) return held;  // another request made it meanwhile
    }
    m_transactions.push_back(transaction);
    return transaction;
}

// Moves the reference out of the list, so the caller can wait for the transaction, end it and
// destroy it without the list's mutex. Null means the name is not held.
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
    // The name leaves the list before the commit, so after a failure it is already dropped and the
    // destructor rolls back what remains.
    std::shared_ptr<TClientTransaction> taken = TakeTransaction(name);
    if (!taken) {
        std::lock_guard<std::mutex> lock(m_transactionsMutex);
        RefuseEndedName(name);
        return false;
    }
    // Waits for a statement running in another request. Declared after taken, so it is released
    // before taken can run the destructor, which locks the same mutex.
    auto use = taken->Lock();
    if (taken->Ended())
        throw EServerProcessException(reply::kFailed, namedTransactionEndedText(name));
    taken->Commit();
    return true;
}

bool TClient::RollbackTransaction(const std::string& name) {
    std::shared_ptr<TClientTransaction> taken = TakeTransaction(name);
    {
        std::lock_guard<std::mutex> lock(m_transactionsMutex);
        // Done even when nothing is held: rolling back an ended name answers false, yet the next
        // GetTransaction with it opens a new transaction.
        std::erase(m_endedNames, name);
    }
    if (!taken) return false;
    auto use = taken->Lock();
    if (!taken->Ended()) taken->Rollback();
    return true;
}

size_t TClient::TransactionCount() const {
    std::lock_guard<std::mutex> lock(m_transactionsMutex);
    // Leaves out transactions still being opened.
    return m_transactions.size();
}

// The list stays locked for the whole sweep, including the database work of each ending, so other
// calls that need the list wait.
size_t TClient::EndIdleTransactions(std::chrono::steady_clock::time_point cutoff) {
    size_t count = 0;
    std::lock_guard<std::mutex> lock(m_transactionsMutex);
    for (auto it = m_transactions.begin(); it != m_transactions.end();) {
        if ((*it)->EndIfIdle(cutoff)) {
            // Erasing first keeps each name once and moves a repeated one to the newest place.
            // When a 65th name arrives the oldest is dropped, and that name opens a new
            // transaction without a refusal.
            std::erase(m_endedNames, (*it)->Name());
            m_endedNames.push_back((*it)->Name());
            if (m_endedNames.size() > kEndedNamesKept) m_endedNames.erase(m_endedNames.begin());
            it = m_transactions.erase(it);
            ++count;
        } else {
            ++it;
        }
    }
    return count;
}

}  // namespace server::core
