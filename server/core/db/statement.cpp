#include "server/core/db/statement.h"

#include <string>
#include <utility>

namespace server::db {
namespace {
constexpr unsigned kSqlDialect = 3;
}

// ----- ResultCursor

ResultCursor::~ResultCursor() {
    if (!m_rs) return;
    m_rs->close(m_status.get());
    if (m_status.failed()) m_rs->release();
}

ResultCursor::ResultCursor(ResultCursor&& other) noexcept
    : m_rs(std::exchange(other.m_rs, nullptr)), m_status(std::move(other.m_status)) {}

ResultCursor& ResultCursor::operator=(ResultCursor&& other) noexcept {
    if (this != &other) {
        ResultCursor old(std::move(*this));
        m_rs = std::exchange(other.m_rs, nullptr);
        m_status = std::move(other.m_status);
    }
    return *this;
}

bool ResultCursor::fetchNext(void* buffer) {
    if (!m_rs) throw DbError("Fetch from a closed cursor");
    int rc = m_rs->fetchNext(m_status.get(), buffer);
    m_status.check();
    return rc == Firebird::IStatus::RESULT_OK;
}

void ResultCursor::close() {
    if (!m_rs) return;
    m_rs->close(m_status.get());
    m_status.check();
    m_rs = nullptr;
}

// ----- Statement

Statement::~Statement() {
    if (!m_stmt) return;
    m_stmt->free(m_status.get());
    if (m_status.failed()) m_stmt->release();
}

Statement::Statement(Statement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_status(std::move(other.m_status)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        Statement old(std::move(*this));
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_status = std::move(other.m_status);
    }
    return *this;
}

Statement Statement::prepare(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                             std::string_view sql) {
    if (!attachment) throw DbError("Prepare without an open attachment");
    fb::Status status;
    Firebird::IStatement* stmt = attachment->prepare(
        status.get(), transaction, static_cast<unsigned>(sql.size()), sql.data(), kSqlDialect,
        Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    status.check();
    Statement result(stmt);
    return result;
}

unsigned Statement::type() {
    unsigned t = m_stmt->getType(m_status.get());
    m_status.check();
    return t;
}

bool Statement::hasCursor() {
    unsigned t = type();
    return t == isc_info_sql_stmt_select || t == isc_info_sql_stmt_select_for_upd;
}

fb::FbRef<Firebird::IMessageMetadata> Statement::inputMetadata() {
    Firebird::IMessageMetadata* meta = m_stmt->getInputMetadata(m_status.get());
    m_status.check();
    return fb::FbRef<Firebird::IMessageMetadata>(meta);
}

fb::FbRef<Firebird::IMessageMetadata> Statement::outputMetadata() {
    Firebird::IMessageMetadata* meta = m_stmt->getOutputMetadata(m_status.get());
    m_status.check();
    return fb::FbRef<Firebird::IMessageMetadata>(meta);
}

void Statement::execute(Firebird::ITransaction* transaction, Firebird::IMessageMetadata* inMeta,
                        const void* inBuffer, Firebird::IMessageMetadata* outMeta,
                        void* outBuffer) {
    m_stmt->execute(m_status.get(), transaction, inMeta, const_cast<void*>(inBuffer), outMeta,
                    outBuffer);
    m_status.check();
}

ResultCursor Statement::openCursor(Firebird::ITransaction* transaction,
                                   Firebird::IMessageMetadata* inMeta, const void* inBuffer,
                                   Firebird::IMessageMetadata* outMeta) {
    Firebird::IResultSet* rs = m_stmt->openCursor(m_status.get(), transaction, inMeta,
                                                  const_cast<void*>(inBuffer), outMeta, 0);
    m_status.check();
    return ResultCursor(rs);
}

uint64_t Statement::affectedRecords() {
    ISC_UINT64 n = m_stmt->getAffectedRecords(m_status.get());
    m_status.check();
    return n;
}

void Statement::free() {
    if (!m_stmt) return;
    m_stmt->free(m_status.get());
    m_status.check();
    m_stmt = nullptr;
}

}  // namespace server::db
