#include "server/core/db/connection_pool.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "server/core/db/attachment.h"
#include "server/core/db/call_bound.h"
#include "server/core/db/db_error.h"
#include "server/core/db/pooled_attachment.h"
#include "server/core/db/statement_cache.h"
#include "server/core/db/transaction.h"

namespace server::db {
namespace detail {

// The shared state of a pool. Handed-out transactions keep it alive, so a
// transaction that outlives its pool can still find out that it was
// orphaned. Every member below `mutex` is guarded by it.
struct PoolCore : std::enable_shared_from_this<PoolCore> {
    explicit PoolCore(ConnectionPoolSettings settings)
        : maxConnections(settings.maxConnections == 0 ? 1 : settings.maxConnections),
          transactionOptions(settings.transactionOptions),
          statementCacheSize(settings.statementCacheSize),
          readLifetime(settings.readTransactionLifetime) {
        params.userName = std::move(settings.userName);
        params.password = std::move(settings.password);
    }

    const size_t maxConnections;
    const TransactionOptions transactionOptions;
    const size_t statementCacheSize;
    const std::chrono::seconds readLifetime;

    mutable std::mutex mutex;
    std::condition_variable available;  // an attachment came back or a slot freed
    ConnectionParams params;
    unsigned generation = 0;  // changes with the connection parameters
    std::vector<std::unique_ptr<PooledAttachment>> idle;
    size_t open = 0;  // idle + lent + being opened
    std::set<DbTransaction*> lent;
    bool shutDown = false;

    std::unique_ptr<DbTransaction> acquire(std::chrono::milliseconds timeout, TransactionKind kind);
    void giveBack(std::unique_ptr<PooledAttachment> attachment, unsigned generation, bool reusable);
    // Takes the idle attachments out; the caller detaches them unlocked.
    std::vector<std::unique_ptr<PooledAttachment>> takeIdle(const std::lock_guard<std::mutex>&);
    // An attachment of generation `gen` was found lost. What ends one ends
    // the others too (a restarted server, an administrator emptying
    // MON$ATTACHMENTS, a dropped network): every attachment of that
    // generation is closed instead of lent again, the idle ones now.
    void lost(unsigned gen);
    // No statement kept on any attachment serves again (statement_cache.h):
    // every cache sets its statements aside, freeing nothing. Those of a
    // lent attachment are freed by its holder (as it comes back at the
    // latest). With dropIdle, those of the idle attachments are freed now,
    // by this thread, which holds them meanwhile (before DDL runs: a kept
    // statement would hold its table); otherwise by their next holder.
    void invalidateStatements(bool dropIdle);
    void shutdown();
};

std::unique_ptr<DbTransaction> PoolCore::acquire(std::chrono::milliseconds timeout,
                                                 TransactionKind kind) {
    std::vector<std::unique_ptr<PooledAttachment>> closing;  // closed unlocked, last
    std::unique_ptr<PooledAttachment> attachment;
    ConnectionParams connectWith;
    unsigned gen = 0;
    {
        std::unique_lock<std::mutex> lock(mutex);
        auto deadline = std::chrono::steady_clock::now() + std::max(timeout, decltype(timeout){0});
        bool ready = available.wait_until(
            lock, deadline, [this] { return shutDown || !idle.empty() || open < maxConnections; });
        if (shutDown) throw DbError("The connection pool is closed");
        if (!ready) {
            throw PoolTimeoutError("No database connection became free within " +
                                   std::to_string(timeout.count()) + " ms");
        }
        gen = generation;
        // One given up while it waited (call_bound.h) is never lent.
        while (!idle.empty() && givenUp(idle.back()->watch())) {
            closing.push_back(std::move(idle.back()));
            idle.pop_back();
            --open;
        }
        if (!idle.empty()) {
            attachment = std::move(idle.back());
            idle.pop_back();
        } else {
            ++open;  // reserve the slot, connect unlocked
            connectWith = params;
        }
    }
    if (!attachment) {
        try {
            // The connect is bounded as the calling thread's calls are
            // (call_bound.h, connect_bound.h), not by `timeout`: that is
            // the wait for a free attachment, and a caller that will not
            // wait for one still gets its connect.
            attachment = std::make_unique<PooledAttachment>(Attachment::open(connectWith),
                                                            statementCacheSize);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            --open;
            available.notify_one();
            throw;
        }
    }
    std::unique_ptr<DbTransaction> transaction(
        new DbTransaction(shared_from_this(), std::move(attachment), kind));
    transaction->m_generation = gen;
    std::lock_guard<std::mutex> lock(mutex);
    if (shutDown) {
        transaction->orphan();
        throw DbError("The connection pool is closed");
    }
    lent.insert(transaction.get());
    return transaction;
}

void PoolCore::giveBack(std::unique_ptr<PooledAttachment> attachment, unsigned gen, bool reusable) {
    if (attachment && givenUp(attachment->watch())) reusable = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!shutDown && reusable && attachment && gen == generation) {
            idle.push_back(std::move(attachment));
            available.notify_one();
            return;
        }
        if (!shutDown && open > 0) --open;
        available.notify_one();
    }
    attachment.reset();  // detach unlocked
}

std::vector<std::unique_ptr<PooledAttachment>> PoolCore::takeIdle(
    const std::lock_guard<std::mutex>&) {
    std::vector<std::unique_ptr<PooledAttachment>> closing = std::move(idle);
    idle.clear();
    open -= std::min(open, closing.size());
    available.notify_all();
    return closing;
}

void PoolCore::lost(unsigned gen) {
    std::vector<std::unique_ptr<PooledAttachment>> closing;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (shutDown || gen != generation) return;  // noted already, or opened with other settings
        ++generation;
        closing = takeIdle(lock);
    }
    // Closed here, unlocked, without waiting for a server that may not
    // answer: their connections are closed first (call_bound.h).
    for (const auto& attachment : closing) giveUpAttachment(attachment->watch());
}

void PoolCore::invalidateStatements(bool dropIdle) {
    std::vector<std::unique_ptr<PooledAttachment>> borrowed;
    unsigned gen = 0;
    {
        // Only marks: no statement is freed and nothing reaches a database
        // under the lock, and none of a lent attachment (its holder may be
        // waiting in a call on it, or given up by the watchdog).
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& attachment : idle) attachment->statements->invalidate();
        for (DbTransaction* transaction : lent) {
            if (transaction->m_lease) transaction->m_lease->statements->invalidate();
        }
        if (!dropIdle || shutDown) return;
        // Held by this thread while their statements are freed: no one else
        // may use them (their slots stay counted as open).
        borrowed = std::move(idle);
        idle.clear();
        gen = generation;
    }
    for (auto& attachment : borrowed) {
        // One given up is not asked anything (bounded_call.h).
        attachment->statements->dropStale();
        giveBack(std::move(attachment), gen, true);
    }
}

void PoolCore::shutdown() {
    std::lock_guard<std::mutex> lock(mutex);
    shutDown = true;
    for (DbTransaction* transaction : lent) transaction->orphan();
    lent.clear();
    idle.clear();
    open = 0;
    available.notify_all();
}

}  // namespace detail

// ----- DbTransaction

DbTransaction::DbTransaction(const Attachment& attachment, TransactionOptions options)
    : m_attachment(attachment.get()), m_options(options) {
    if (!m_attachment) throw DbError("Transaction without an open attachment");
}

DbTransaction::DbTransaction(std::shared_ptr<detail::PoolCore> pool,
                             std::unique_ptr<detail::PooledAttachment> lease, TransactionKind kind)
    : m_pool(std::move(pool)),
      m_lease(std::move(lease)),
      m_attachment(m_lease->attachment->get()),
      m_options(m_pool->transactionOptions),
      m_kind(kind) {}

namespace {

// Invalidates the pool's statement caches once more when the transaction
// that ran DDL ends (however it ends): what was read from the catalogue while
// the change was under way must not be kept.
class MetadataSettles {
  public:
    MetadataSettles(detail::PoolCore* pool, detail::PooledAttachment* lease)
        : m_pool(lease && lease->metadataChanged ? pool : nullptr), m_lease(lease) {}
    ~MetadataSettles() {
        if (!m_pool) return;
        m_lease->metadataChanged = false;
        try {
            m_pool->invalidateStatements(false);
        } catch (...) {
            // Out of memory while listing the caches: nothing better to do.
        }
    }
    MetadataSettles(const MetadataSettles&) = delete;
    MetadataSettles& operator=(const MetadataSettles&) = delete;

  private:
    detail::PoolCore* m_pool;
    detail::PooledAttachment* m_lease;
};

}  // namespace

DbTransaction::~DbTransaction() {
    if (!m_pool) return;  // m_transaction's destructor rolls back
    {
        std::lock_guard<std::mutex> lock(m_pool->mutex);
        if (m_orphaned) return;  // the pool's shutdown rolled back already
        m_pool->lent.erase(this);
    }
    bool reusable = !m_discard && !m_lost;
    if (m_transaction && m_transaction->isActive()) {
        MetadataSettles settles(m_pool.get(), m_lease.get());
        try {
            m_transaction->rollback();
        } catch (const DbError& e) {
            reusable = false;  // a failing attachment is not lent again
            noteIfLost(e);
        }
    }
    m_transaction.reset();
    // What was set aside while it was lent is freed by its holder, here.
    if (m_lease) m_lease->statements->dropStale();
    // A failed statement may have left the shared read transaction unusable
    // (or the attachment broken): it starts again with the next read.
    if (m_kind == TransactionKind::SharedRead && m_statementFailed && m_lease &&
        !m_lease->endRead())
        reusable = false;
    m_pool->giveBack(std::move(m_lease), m_generation, reusable);
}

void DbTransaction::orphan() {
    m_orphaned = true;
    m_transaction.reset();
    m_lease.reset();
    m_attachment = nullptr;
}

void DbTransaction::start() {
    if (!m_attachment) throw DbError("The transaction's connection was closed");
    try {
        startHere();
    } catch (const DbError& e) {
        noteIfLost(e);
        // Only a first start that met a lost attachment is tried again:
        // nothing of this transaction can have reached the database. Not
        // one whose server did not answer (call_bound.h): a new connection
        // would wait for it again, past the caller's bound.
        if (!m_lost || !m_pool || m_started || e.noAnswer()) throw;
        reattach();
        try {
            startHere();
        } catch (const DbError& again) {
            noteIfLost(again);
            throw;
        }
    }
    m_started = true;
}

void DbTransaction::startHere() {
    if (m_kind == TransactionKind::SharedRead) {
        if (!m_readBegun) m_lease->beginRead(m_pool->readLifetime);
        m_readBegun = true;
        return;
    }
    if (!m_transaction) m_transaction = std::make_unique<Transaction>();
    if (!m_transaction->isActive()) *m_transaction = Transaction::start(m_attachment, m_options);
}

void DbTransaction::noteIfLost(const DbError& failure) {
    if (failure.kind() != DbErrorKind::ConnectionLost) return;
    m_lost = true;
    if (m_pool) m_pool->lost(m_generation);
}

void DbTransaction::markStatementFailed(const DbError& failure) {
    m_statementFailed = true;
    noteIfLost(failure);
}

void DbTransaction::reattach() {
    std::unique_ptr<detail::PooledAttachment> dead;
    ConnectionParams params;
    {
        std::lock_guard<std::mutex> lock(m_pool->mutex);
        if (m_orphaned) throw DbError("The connection pool is closed");
        dead = std::move(m_lease);
        m_attachment = nullptr;
        params = m_pool->params;
        m_generation = m_pool->generation;
    }
    m_transaction.reset();
    if (dead) giveUpAttachment(dead->watch());
    dead.reset();  // closes the lost attachment, unlocked, at once
    // The slot stays this transaction's: a failed connect leaves it without
    // attachment and its destructor frees the slot.
    auto fresh = std::make_unique<detail::PooledAttachment>(Attachment::open(params),
                                                            m_pool->statementCacheSize);
    {
        std::lock_guard<std::mutex> lock(m_pool->mutex);
        if (!m_orphaned) {
            m_lease = std::move(fresh);
            m_attachment = m_lease->attachment->get();
            m_lost = false;
            m_statementFailed = false;
            m_readBegun = false;
            return;
        }
    }
    throw DbError("The connection pool is closed");  // `fresh` detaches unlocked
}

bool DbTransaction::isActive() const {
    if (m_kind == TransactionKind::SharedRead) return m_lease && m_lease->reading();
    return m_transaction && m_transaction->isActive();
}

void DbTransaction::commit() {
    if (m_kind != TransactionKind::Write || !isActive()) return;
    MetadataSettles settles(m_pool.get(), m_lease.get());
    try {
        m_transaction->commit();
    } catch (DbError& e) {
        noteIfLost(e);
        e.markRaisedByCommit();
        throw;
    }
}

void DbTransaction::rollback() {
    if (m_kind != TransactionKind::Write || !isActive()) return;
    MetadataSettles settles(m_pool.get(), m_lease.get());
    try {
        m_transaction->rollback();
    } catch (const DbError& e) {
        noteIfLost(e);
        throw;
    }
}

bool DbTransaction::isConnected() const {
    return m_attachment != nullptr;
}

Firebird::IAttachment* DbTransaction::attachmentHandle() const {
    if (!m_attachment) throw DbError("The transaction's connection was closed");
    return m_attachment;
}

Firebird::ITransaction* DbTransaction::handle() {
    start();
    if (m_kind == TransactionKind::SharedRead) return m_lease->readHandle();
    return m_transaction->get();
}

std::shared_ptr<StatementCache> DbTransaction::statementCache() const {
    return m_lease ? m_lease->statements : nullptr;
}

void DbTransaction::metadataChanging() {
    if (!m_pool) return;
    if (m_lease) m_lease->metadataChanged = true;
    m_pool->invalidateStatements(true);
    if (m_lease) m_lease->statements->dropStale();  // this thread holds it
}

void StartTransaction(DbTransaction& transaction) {
    transaction.start();
}
void CommitTransaction(DbTransaction& transaction) {
    transaction.commit();
}
void RollbackTransaction(DbTransaction& transaction) {
    transaction.rollback();
}
bool TransactionConnected(const DbTransaction& transaction) {
    return transaction.isConnected();
}

// ----- TUibConnectionPool

TUibConnectionPool::TUibConnectionPool(ConnectionPoolSettings settings)
    : m_core(std::make_shared<detail::PoolCore>(std::move(settings))) {}

TUibConnectionPool::~TUibConnectionPool() {
    m_core->shutdown();
}

void TUibConnectionPool::SetDatabaseName(const std::string& name) {
    std::vector<std::unique_ptr<detail::PooledAttachment>> closing;
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_core->params.database == name) return;
        m_core->params.database = name;
        ++m_core->generation;
        closing = m_core->takeIdle(lock);
    }
}

void TUibConnectionPool::SetUserName(const std::string& name) {
    std::vector<std::unique_ptr<detail::PooledAttachment>> closing;
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_core->params.userName == name) return;
        m_core->params.userName = name;
        ++m_core->generation;
        closing = m_core->takeIdle(lock);
    }
}

void TUibConnectionPool::SetPassword(const std::string& password) {
    std::vector<std::unique_ptr<detail::PooledAttachment>> closing;
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_core->params.password == password) return;
        m_core->params.password = password;
        ++m_core->generation;
        closing = m_core->takeIdle(lock);
    }
}

std::string TUibConnectionPool::DatabaseName() const {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    return m_core->params.database;
}

ConnectionParams TUibConnectionPool::Params() const {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    return m_core->params;
}

void TUibConnectionPool::InvalidateStatements() {
    m_core->invalidateStatements(false);
}

std::unique_ptr<DbTransaction> TUibConnectionPool::GetTransaction(std::chrono::milliseconds timeout,
                                                                  TransactionKind kind) {
    return m_core->acquire(timeout, kind);
}

void TUibConnectionPool::ReleaseTransaction(std::unique_ptr<DbTransaction> transaction) {
    transaction.reset();
}

size_t TUibConnectionPool::MaxConnections() const {
    return m_core->maxConnections;
}

size_t TUibConnectionPool::OpenConnections() const {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    return m_core->open;
}

size_t TUibConnectionPool::IdleConnections() const {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    return m_core->idle.size();
}

}  // namespace server::db
