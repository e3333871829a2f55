#pragma once
// DbError: the one exception the database layer raises. It carries the
// engine's isc_* codes, the engine's formatted text and a classification of
// the known codes (one table in db_error.cpp), so callers can react to a
// duplicate key or a lock conflict without knowing engine numbers.
// PoolTimeoutError is the connection pool's own failure: no connection became
// free within the caller's time-out (the dispatcher answers it with its own
// reply code). Value types; thread-safe.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace server::db {

enum class DbErrorKind {
    Other,            // any other engine error, and misuse of this layer
    UniqueViolation,  // primary key or unique constraint / index
    ForeignKey,       // foreign key violated (missing master or present details)
    LockConflict,     // lock conflict, update conflict, deadlock, lock time-out
    AlreadyExists,    // DDL: the object (table, index, domain ...) already exists
    ConnectionLost,   // network error, connection lost, database shut down
    TextTooLong,      // a text longer than its column or parameter
    PoolTimeout,      // no pooled connection became free in time
};

class DbError : public std::runtime_error {
  public:
    // An error of this layer itself (bad column name, wrong position ...).
    explicit DbError(const std::string& message, DbErrorKind kind = DbErrorKind::Other);
    // An engine error: the status vector's isc codes in order and its text.
    DbError(std::vector<intptr_t> iscCodes, const std::string& engineText);
    // A text bound to parameter `parameter` (its name, upper-cased; empty for
    // a '?') that is longer than the `limit` characters it was declared with:
    // refused by this layer before the engine sees it.
    static DbError textTooLong(const std::string& parameter, unsigned limit);

    DbErrorKind kind() const { return m_kind; }
    // The isc_* codes of the status vector, outermost first; empty for errors
    // raised by this layer itself.
    const std::vector<intptr_t>& iscCodes() const { return m_codes; }
    bool hasCode(intptr_t code) const;
    // The first isc code, or 0.
    intptr_t primaryCode() const { return m_codes.empty() ? 0 : m_codes.front(); }
    // A LockConflict of one kind: the row was changed by a transaction that
    // committed while this one waited for it (not a time-out or deadlock).
    bool isUpdateConflict() const;
    // What a statement prepared before a change of the tables it names may
    // fail with when executed after it: the engine's obsolete metadata or
    // outdated request, or a text longer than the column's old width (the
    // statement's messages keep the widths it was prepared with). A kept
    // statement failing so is prepared again once (interfase_dataset.h).
    bool mayComeFromOldMetadata() const;
    // An exception raised by the schema's own triggers or procedures: its
    // text is the schema's message to the user.
    bool isSchemaException() const;
    // The engine found no memory in the system (isc_virmemexh, "unable to
    // allocate memory from operating system").
    bool isOutOfMemory() const;
    // An error of a moment, not the engine's verdict on the work: the
    // operation was cancelled (isc_cancelled: a deadline or the stop), or an
    // internal consistency check failed as the work met another
    // transaction's (isc_bug_check, such as "cannot update erased record").
    bool isMomentary() const;
    // A commit's failure (DbTransaction::commit marks the error it throws).
    // Of those, one whose connection was lost (ConnectionLost: the network
    // or the server failed, the attachment or the database was shut down)
    // leaves the outcome unknown: the engine may have stored the transaction
    // before its answer was lost. Any other failed commit stored nothing.
    void markRaisedByCommit() { m_raisedByCommit = true; }
    bool raisedByCommit() const { return m_raisedByCommit; }
    bool commitOutcomeUnknown() const {
        return m_raisedByCommit && m_kind == DbErrorKind::ConnectionLost;
    }
    // A ConnectionLost of one kind: the database server did not answer the
    // call within its bound and the connection was given up (call_bound.h).
    // Answered as a database not had within the request's TimeOut (code 5),
    // unless a commit's outcome is unknown.
    void markNoAnswer() { m_noAnswer = true; }
    bool noAnswer() const { return m_noAnswer; }
    // TextTooLong raised by this layer: the parameter's name and its limit
    // in characters (empty and 0 otherwise).
    const std::string& parameter() const { return m_parameter; }
    unsigned limit() const { return m_limit; }

  private:
    std::vector<intptr_t> m_codes;
    DbErrorKind m_kind;
    std::string m_parameter;
    unsigned m_limit = 0;
    bool m_raisedByCommit = false;
    bool m_noAnswer = false;
};

class PoolTimeoutError : public DbError {
  public:
    explicit PoolTimeoutError(const std::string& message)
        : DbError(message, DbErrorKind::PoolTimeout) {}
};

// The classification of a status vector's codes (the mapping table).
DbErrorKind classifyIscCodes(const std::vector<intptr_t>& codes);

const char* dbErrorKindName(DbErrorKind kind);

}  // namespace server::db
