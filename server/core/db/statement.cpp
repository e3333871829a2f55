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
    m_rs->close(fb::threadStatus().get());
    if (fb::threadStatus().failed()) m_rs->release();
}

ResultCursor::ResultCursor(ResultCursor&& other) noexcept
    : m_rs(std::exchange(other.m_rs, nullptr)) {}

ResultCursor& ResultCursor::operator=(ResultCursor&& other) noexcept {
    if (this != &other) {
        ResultCursor old(std::move(*this));
        m_rs = std::exchange(other.m_rs, nullptr);
    }
    return *this;
}

bool ResultCursor::fetchNext(void* buffer) {
    if (!m_rs) throw DbError("Fetch from a closed cursor");
    int rc = m_rs->fetchNext(fb::threadStatus().get(), buffer);
    fb::threadStatus().check();
    return rc == Firebird::IStatus::RESULT_OK;
}

void ResultCursor::close() {
    if (!m_rs) return;
    m_rs->close(fb::threadStatus().get());
    fb::threadStatus().check();
    m_rs = nullptr;
}

// ----- Statement

Statement::~Statement() {
    if (!m_stmt) return;
    m_stmt->free(fb::threadStatus().get());
    if (fb::threadStatus().failed()) m_stmt->release();
}

Statement::Statement(Statement&& other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        Statement old(std::move(*this));
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

Statement Statement::prepare(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                             std::string_view sql) {
    if (!attachment) throw DbError("Prepare without an open attachment");
    fb::Status& status = fb::threadStatus();
    Firebird::IStatement* stmt = attachment->prepare(
        status.get(), transaction, static_cast<unsigned>(sql.size()), sql.data(), kSqlDialect,
        Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    status.check();
    Statement result(stmt);
    return result;
}

unsigned Statement::type() {
    unsigned t = m_stmt->getType(fb::threadStatus().get());
    fb::threadStatus().check();
    return t;
}

bool Statement::hasCursor() {
    unsigned t = type();
    return t == isc_info_sql_stmt_select || t == isc_info_sql_stmt_select_for_upd;
}

fb::FbRef<Firebird::IMessageMetadata> Statement::inputMetadata() {
    Firebird::IMessageMetadata* meta = m_stmt->getInputMetadata(fb::threadStatus().get());
    fb::threadStatus().check();
    return fb::FbRef<Firebird::IMessageMetadata>(meta);
}

fb::FbRef<Firebird::IMessageMetadata> Statement::outputMetadata() {
    Firebird::IMessageMetadata* meta = m_stmt->getOutputMetadata(fb::threadStatus().get());
    fb::threadStatus().check();
    return fb::FbRef<Firebird::IMessageMetadata>(meta);
}

void Statement::execute(Firebird::ITransaction* transaction, Firebird::IMessageMetadata* inMeta,
                        const void* inBuffer, Firebird::IMessageMetadata* outMeta,
                        void* outBuffer) {
    m_stmt->execute(fb::threadStatus().get(), transaction, inMeta, const_cast<void*>(inBuffer),
                    outMeta, outBuffer);
    fb::threadStatus().check();
}

ResultCursor Statement::openCursor(Firebird::ITransaction* transaction,
                                   Firebird::IMessageMetadata* inMeta, const void* inBuffer,
                                   Firebird::IMessageMetadata* outMeta) {
    Firebird::IResultSet* rs = m_stmt->openCursor(fb::threadStatus().get(), transaction, inMeta,
                                                  const_cast<void*>(inBuffer), outMeta, 0);
    fb::threadStatus().check();
    return ResultCursor(rs);
}

uint64_t Statement::affectedRecords() {
    ISC_UINT64 n = m_stmt->getAffectedRecords(fb::threadStatus().get());
    fb::threadStatus().check();
    return n;
}

void Statement::free() {
    if (!m_stmt) return;
    m_stmt->free(fb::threadStatus().get());
    fb::threadStatus().check();
    m_stmt = nullptr;
}

}  // namespace server::db
