/*
 * Takes one SQL statement from its text to its rows through Firebird's object interface. prepare()
 * looks up the attachment's watch and stores it beside the statement, and openCursor() hands the
 * same watch to the cursor, so that later calls go through boundedCall() as the prepare did. A
 * caller prepares, asks for the type and metadata, then either executes or opens a cursor and
 * fetches until false. A null pointer means nothing is held, and ending such an object again does
 * nothing.
 */
#include "server/core/db/statement.h"

#include <string>
#include <utility>

#include "server/core/db/bounded_call.h"

namespace server::db {
namespace {
constexpr unsigned kSqlDialect = 3;
}

// ----- ResultCursor

ResultCursor::~ResultCursor() {
    // Runs where nothing may be thrown, so it does not go through close(), which lets a failed
    // call's exception out.
    closeOrRelease(m_rs, m_watch,
                   [](Firebird::IResultSet* rs, auto* status) { rs->close(status); });
}

ResultCursor::ResultCursor(ResultCursor&& other) noexcept
    : m_rs(std::exchange(other.m_rs, nullptr)), m_watch(std::move(other.m_watch)) {}

ResultCursor& ResultCursor::operator=(ResultCursor&& other) noexcept {
    if (this != &other) {
        // The result set held until now moves into a local and is closed as this block ends, once
        // the new one is in place. Without the self-assignment test a cursor would close its own
        // result set here.
        ResultCursor old(std::move(*this));
        m_rs = std::exchange(other.m_rs, nullptr);
        m_watch = std::move(other.m_watch);
    }
    return *this;
}

bool ResultCursor::fetchNext(void* buffer) {
    if (!m_rs) throw DbError("Fetch from a closed cursor");
    return boundedCall(m_watch, [&](auto* status) { return m_rs->fetchNext(status, buffer); }) ==
           Firebird::IStatus::RESULT_OK;
}

void ResultCursor::close() {
    if (!m_rs) return;
    boundedCall(m_watch, [&](auto* status) { m_rs->close(status); });
    // Reached only when the call succeeded: a successful close also gives up Firebird's reference,
    // so nothing is released here. After an exception the pointer stays, and the destructor tries
    // again.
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
    CallWatchRef watch = watchOf(attachment);
    // Prefetching brings the type and the metadata along with the prepare, which spares type() and
    // the metadata getters a round trip each.
    Firebird::IStatement* stmt = boundedCall(watch, [&](auto* status) {
        return attachment->prepare(status, transaction, static_cast<unsigned>(sql.size()),
                                   sql.data(), kSqlDialect,
                                   Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    });
    return Statement(stmt, std::move(watch));
}

unsigned Statement::type() {
    return boundedCall(m_watch, [&](auto* status) { return m_stmt->getType(status); });
}

bool Statement::hasCursor() {
    // A procedure call or a single-row RETURNING has another type and goes through execute() with
    // an output buffer instead.
    unsigned t = type();
    return t == isc_info_sql_stmt_select || t == isc_info_sql_stmt_select_for_upd;
}

fb::FbRef<Firebird::IMessageMetadata> Statement::inputMetadata() {
    return fb::FbRef<Firebird::IMessageMetadata>(
        boundedCall(m_watch, [&](auto* status) { return m_stmt->getInputMetadata(status); }));
}

fb::FbRef<Firebird::IMessageMetadata> Statement::outputMetadata() {
    return fb::FbRef<Firebird::IMessageMetadata>(
        boundedCall(m_watch, [&](auto* status) { return m_stmt->getOutputMetadata(status); }));
}

void Statement::execute(Firebird::ITransaction* transaction, Firebird::IMessageMetadata* inMeta,
                        const void* inBuffer, Firebird::IMessageMetadata* outMeta,
                        void* outBuffer) {
    boundedCall(m_watch, [&](auto* status) {
        m_stmt->execute(status, transaction, inMeta, const_cast<void*>(inBuffer), outMeta,
                        outBuffer);
    });
}

ResultCursor Statement::openCursor(Firebird::ITransaction* transaction,
                                   Firebird::IMessageMetadata* inMeta, const void* inBuffer,
                                   Firebird::IMessageMetadata* outMeta) {
    Firebird::IResultSet* rs = boundedCall(m_watch, [&](auto* status) {
        // Firebird declares the input message non-const, hence the cast. Flags of 0 ask for a
        // forward-only cursor, all that fetchNext() needs.
        return m_stmt->openCursor(status, transaction, inMeta, const_cast<void*>(inBuffer), outMeta,
                                  0);
    });
    return ResultCursor(rs, m_watch);
}

uint64_t Statement::affectedRecords() {
    return boundedCall(m_watch, [&](auto* status) { return m_stmt->getAffectedRecords(status); });
}

void Statement::free() {
    if (!m_stmt) return;
    boundedCall(m_watch, [&](auto* status) { m_stmt->free(status); });
    m_stmt = nullptr;
}

}  // namespace server::db
