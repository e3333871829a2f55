#pragma once
// Statement and ResultCursor: move-only holders of a prepared Firebird
// statement and of an open result set. Statement::free() and
// ResultCursor::close() end their objects; the destructors do the same
// silently and only release when that fails. SQL is prepared in dialect 3.
// Every call on an attachment to a server is bounded (call_bound.h).
// A cursor must be closed (or destroyed) before its transaction ends.
// Threads: one thread at a time.

#include <firebird/Interface.h>

#include <cstdint>
#include <string_view>

#include "server/core/db/call_bound.h"
#include "server/core/db/fb_status.h"

namespace server::db {

class ResultCursor {
  public:
    ResultCursor() = default;
    ~ResultCursor();
    ResultCursor(ResultCursor&& other) noexcept;
    ResultCursor& operator=(ResultCursor&& other) noexcept;
    ResultCursor(const ResultCursor&) = delete;
    ResultCursor& operator=(const ResultCursor&) = delete;

    bool isOpen() const { return m_rs != nullptr; }
    // Fetches the next row into buffer (laid out by the output metadata the
    // cursor was opened with); false at the end. Throws DbError.
    bool fetchNext(void* buffer);
    void close();

  private:
    friend class Statement;
    ResultCursor(Firebird::IResultSet* rs, CallWatchRef watch)
        : m_rs(rs), m_watch(std::move(watch)) {}
    Firebird::IResultSet* m_rs = nullptr;
    CallWatchRef m_watch;
};

class Statement {
  public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Prepares sql (positional '?' parameters only) on the attachment.
    static Statement prepare(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                             std::string_view sql);

    bool isPrepared() const { return m_stmt != nullptr; }
    Firebird::IStatement* get() const { return m_stmt; }

    // isc_info_sql_stmt_* of the statement.
    unsigned type();
    // True for statements that return a result set (SELECT, SELECT FOR UPDATE).
    bool hasCursor();
    fb::FbRef<Firebird::IMessageMetadata> inputMetadata();
    fb::FbRef<Firebird::IMessageMetadata> outputMetadata();

    // Executes a statement without result set; outBuffer receives the single
    // row of EXECUTE PROCEDURE or RETURNING when outMeta is given.
    void execute(Firebird::ITransaction* transaction, Firebird::IMessageMetadata* inMeta,
                 const void* inBuffer, Firebird::IMessageMetadata* outMeta, void* outBuffer);
    ResultCursor openCursor(Firebird::ITransaction* transaction, Firebird::IMessageMetadata* inMeta,
                            const void* inBuffer, Firebird::IMessageMetadata* outMeta);
    // Rows inserted, updated or deleted by the last execution.
    uint64_t affectedRecords();

    void free();

  private:
    Statement(Firebird::IStatement* stmt, CallWatchRef watch)
        : m_stmt(stmt), m_watch(std::move(watch)) {}
    Firebird::IStatement* m_stmt = nullptr;
    CallWatchRef m_watch;
};

}  // namespace server::db
