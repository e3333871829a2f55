#include "server/core/db/statement.h"

#include <string>
#include <utility>

#include "server/core/db/bounded_close.h"

namespace server::db {
namespace {
constexpr unsigned kSqlDialect = 3;
}

// ----- ResultCursor

ResultCursor::~ResultCursor() {
    closeOrRelease(m_rs, m_watch,
                   [](Firebird::IResultSet* rs, auto* status) { rs->close(status); });
}

ResultCursor::ResultCursor(ResultCursor&& other) noexcept
    : m_rs(std::exchange(other.m_rs, nullptr)), m_watch(std::move(other.m_watch)) {}

ResultCursor& ResultCursor::operator=(ResultCursor&& other) noexcept {
    if (this != &other) {
        ResultCursor old(std::move(*this));
        m_rs = std::exchange(other.m_rs, nullptr);
        m_watch = std::move(other.m_watch);
    }
    return *this;
}

bool ResultCursor::fetchNext(void* buffer) {
    if (!m_rs) throw DbError("Fetch from a closed cursor");
    fb::Status& status = fb::threadStatus();
    BoundCall call(m_watch);
    int rc = m_rs->fetchNext(status.get(), buffer);
    call.check(status);
    return rc == Firebird::IStatus::RESULT_OK;
}

void ResultCursor::close() {
    if (!m_rs) return;
    fb::Status& status = fb::threadStatus();
    {
        BoundCall call(m_watch);
        m_rs->close(status.get());
        call.check(status);
    }
    m_rs = nullptr;
}

// ----- Statement

Statement::~Statement() {
    closeOrRelease(m_stmt, m_watch,
                   [](Firebird::IStatement* stmt, auto* status) { stmt->free(status); });
}

Statement::Statement(Statement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_watch(std::move(other.m_watch)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        Statement old(std::move(*this));
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_watch = std::move(other.m_watch);
    }
    return *this;
}

Statement Statement::prepare(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                             std::string_view sql) {
    if (!attachment) throw DbError("Prepare without an open attachment");
    fb::Status& status = fb::threadStatus();
    CallWatchRef watch = watchOf(attachment);
    BoundCall call(watch);
    Firebird::IStatement* stmt = attachment->prepare(
        status.get(), transaction, static_cast<unsigned>(sql.size()), sql.data(), kSqlDialect,
        Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    call.check(status);
    return Statement(stmt, std::move(watch));
}

unsigned Statement::type() {
    fb::Status& status = fb::threadStatus();
    BoundCall call(m_watch);
    unsigned t = m_stmt->getType(status.get());
    call.check(status);
    return t;
}

bool Statement::hasCursor() {
    unsigned t = type();
    return t == isc_info_sql_stmt_select || t == isc_info_sql_stmt_select_for_upd;
}

fb::FbRef<Firebird::IMessageMetadata> Statement::inputMetadata() {
    fb::Status& status = fb::threadStatus();
    BoundCall call(m_watch);
    Firebird::IMessageMetadata* meta = m_stmt->getInputMetadata(status.get());
    call.check(status);
    return fb::FbRef<Firebird::IMessageMetadata>(meta);
}

fb::FbRef<Firebird::IMessageMetadata> Statement::outputMetadata() {
    fb::Status& status = fb::threadStatus();
    BoundCall call(m_watch);
    Firebird::IMessageMetadata* meta = m_stmt->getOutputMetadata(status.get());
    call.check(status);
    return fb::FbRef<Firebird::IMessageMetadata>(meta);
}

void Statement::execute(Firebird::ITransaction* transaction, Firebird::IMessageMetadata* inMeta,
                        const void* inBuffer, Firebird::IMessageMetadata* outMeta,
                        void* outBuffer) {
    fb::Status& status = fb::threadStatus();
    BoundCall call(m_watch);
    m_stmt->execute(status.get(), transaction, inMeta, const_cast<void*>(inBuffer), outMeta,
                    outBuffer);
    call.check(status);
}

ResultCursor Statement::openCursor(Firebird::ITransaction* transaction,
                                   Firebird::IMessageMetadata* inMeta, const void* inBuffer,
                                   Firebird::IMessageMetadata* outMeta) {
    fb::Status& status = fb::threadStatus();
    BoundCall call(m_watch);
    Firebird::IResultSet* rs = m_stmt->openCursor(status.get(), transaction, inMeta,
                                                  const_cast<void*>(inBuffer), outMeta, 0);
    call.check(status);
    return ResultCursor(rs, m_watch);
}

uint64_t Statement::affectedRecords() {
    fb::Status& status = fb::threadStatus();
    BoundCall call(m_watch);
    ISC_UINT64 n = m_stmt->getAffectedRecords(status.get());
    call.check(status);
    return n;
}

void Statement::free() {
    if (!m_stmt) return;
    fb::Status& status = fb::threadStatus();
    {
        BoundCall call(m_watch);
        m_stmt->free(status.get());
        call.check(status);
    }
    m_stmt = nullptr;
}

}  // namespace server::db
