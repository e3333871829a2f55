#pragma once
// TDbBaseServer: the base of every command that works on a company's
// database. Beside TBaseServer it holds the request's transactions (one per
// company whose main database it uses, and one on the log database when the
// journal is on), numbered statements bound to them, and the journal
// operations.
//
// Its public face is what the dispatcher (server_object_life.h) and the
// journal replay drive: AcquireConnections (within the request's TimeOut),
// StartTransactions, Execute, then for a write LogMessage (the journal row
// goes into the journal outbox, in the change's own transaction), Commit
// (company data and outbox row together), and only when that succeeded
// CommitLog (the row moves to MESSAGE_LOG; journal_outbox.h); for a read or
// a failure Rollback; in every case ReleaseConnections. Everything a
// command uses inside Execute is protected.
//
// Statements: Statement(i) makes statement slots 0..i on first use, bound to
// the transaction of the object's company (or the first held one when the
// object has no company). SQL binds every value as a parameter; the text
// builders (QuoteOrNull, EqualsCondition, DateLiteral, FloatLiteral) exist
// only for texts written out, never for SQL that runs with values from a
// request.
//
// Ownership: the object owns its connections' transactions until
// ReleaseConnections gives them back (the destructor does it too), and its
// statements. Threads: one object, one thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/byte_stream.h"
#include "protocol/date_time.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/journal/journal_entry.h"
#include "server/core/journal/journal_outbox.h"
#include "server/core/objects/base_server.h"

namespace server::core {

// One company transaction held by a database object.
struct TDbConnection {
    std::string CompanyKey;
    TCompanyStructure* Company = nullptr;
    bool Obtained = false;
    std::unique_ptr<server::db::DbTransaction> Transaction;
};

// What a replay finds as it claims its source entry (ClaimNodeMessage).
enum class NodeMessageClaim {
    Claimed,        // this change applies it; the key commits with the change
    StoredAlready,  // another transaction stored it (committed)
    Undecided,      // another transaction holds it beyond the lock wait
};

class TDbBaseServer : public TBaseServer {
  public:
    TDbBaseServer();
    ~TDbBaseServer() override;

    // Whether the command only reads. A reading command works in the shared
    // read-only transaction of each pooled attachment it is lent (no
    // transaction of its own, nothing to commit, no write to the database
    // header per request; db_transaction.h), and the dispatcher never
    // journals, commits or pushes it, whatever IsUpdate the request
    // carries. Declared by deriving from TDbReadOnlyBaseServer (or a base
    // of its family: TDbFindServer, TTableInfoServer ...).
    virtual bool ReadsOnly() const { return false; }
    // Whether a reading command reads the log database too (the lists of
    // the journal's own tables): it then takes the log transaction, which
    // is rolled back with the rest.
    virtual bool ReadsLog() const { return false; }
    // A read the object can answer from memory (a kept catalogue reply,
    // catalogue_replies.h): fills the reply and answers true, and the
    // dispatcher then neither attaches nor runs Execute. Called first.
    virtual bool AnswerFromMemory() { return false; }
    // The tables a write of the object may change, for the kept catalogue
    // replies to forget; none: it may change any table.
    virtual std::optional<std::vector<std::string_view>> ChangedTables() const {
        return std::nullopt;
    }
    // After the object's transactions are decided (a write that committed,
    // or one that failed, perhaps after a commit of its own): every company
    // it held a write transaction on forgets the kept replies of the tables
    // it may have changed (ChangedTables). Never throws.
    void ForgetKeptReplies();
    // For a write of a company whose database other processes share: its
    // push (as it will go out, with the writing session's SessionID) is
    // recorded in the write's transaction for their clients (push_log.h).
    // Throws the database's errors (the write then fails).
    void RecordPushForOtherProcesses();

    // --- the dispatcher's steps (see the order above)
    // Takes a transaction for every connection (the session's company, else
    // the object's company, else every company when none was added before)
    // and, with the journal on, one on the log database. Waits up to the
    // wait bound (SetWaitBound; else the request's TimeOut, 5 s when
    // missing or below 1) on the pools, never spinning, and a connect made
    // for it no longer; a database that cannot be attached is tried again
    // after a short pause until then. Answers false when not everything was
    // had; what was had stays held until ReleaseConnections.
    virtual bool AcquireConnections();
    // The bound of AcquireConnections when it is not the request's TimeOut
    // (the object's life sets it: the table of roads in call_bound.h).
    void SetWaitBound(std::chrono::milliseconds bound) { m_waitBound = bound; }
    // key empty: every connection. The log transaction starts with its
    // first statement (a read never touches the log database).
    void StartTransactions(std::string_view key = {});
    // key empty: every connection (not the log transaction).
    void Commit(std::string_view key = {});
    // Commits the log transaction; with outbox rows (after Commit), copies
    // them into MESSAGE_LOG first and lists them after for their removal
    // from the outbox, which the company's next change makes in its own
    // transaction.
    void CommitLog();
    // The MESSAGE_LOG ID that CommitLog gave the entry served here with
    // that UUID; 0 while it has not moved.
    int32_t JournaledID(std::string_view uuid) const;
    // key empty: every connection; then the log transaction.
    void Rollback(std::string_view key = {});
    // Frees the statements and gives every transaction back to its pool
    // (rolled back when still active). Safe to call more than once.
    void ReleaseConnections();
    // Called once the object's write is committed (its journal too), with
    // the connections still held: what must follow the commit and never
    // precede it (in-memory lists that a rollback could not undo). A
    // failure here is logged; the change stays committed.
    virtual void AfterCommit() {}
    // The transaction the statements bind to by default: the object's
    // company's, or the first held one when the object has no company. The
    // replay writes its replication position in it.
    server::db::DbTransaction& CompanyTransaction();

    // --- change journal
    // Journals the request (after the dispatcher's stamping): gives it the
    // description "Server: " + command when it has none, writes the row
    // into the journal outbox of the change's own transaction and answers
    // the entry (its ID 0 until CommitLog numbers it: JournaledID). Does not
    // commit: Commit commits the row with the change, CommitLog then moves
    // it to MESSAGE_LOG. When the journal's company holds no write
    // transaction here the row goes straight into the log transaction (the
    // former way). Answers an empty entry when there is no log transaction.
    virtual JournalEntry LogMessage();
    // Journals a replayed request under its source identity, once (a UUID
    // already in MESSAGE_LOG or in the outbox writes nothing), the same way.
    // Does not commit.
    virtual void LogNodeMessage(protocol::TClientServerMessage& request,
                                const JournalEntry& source);
    // Claims a replayed entry for this change, in the company's transaction
    // and before the change runs: its key (REPLAYED_MESSAGES_KEYS, by the
    // entry's UUID) is inserted there and commits with the change, so of
    // two processes that replay the entry at once one applies it and the
    // other waits for that one's end and finds it stored. An entry stored
    // before its key was kept is found by its journal row (MESSAGE_LOG or
    // the outbox). Raises the database's other errors. Does not commit.
    NodeMessageClaim ClaimNodeMessage(const JournalEntry& source);
    // Records a failed replay, once per node, time and ID. Does not commit.
    // Answers false when there is no log transaction to record it in.
    virtual bool LogFailedMessage(protocol::TClientServerMessage& request,
                                  const JournalEntry& source, std::string_view errorText);

  protected:
    // The key BindStatement takes for the log transaction.
    static constexpr std::string_view kLogKey = "*";

    // --- connections (a command that works on more companies than the
    // session's adds them in its AcquireConnections override)
    // Adds a connection for the company with that key (from the company
    // list) unless one is held already; an unknown key adds nothing.
    void AddConnection(std::string_view key);
    void AddConnection(TCompanyStructure& company);
    // A connection for every company, in list order.
    void AddAllConnections();
    TDbConnection* FindConnection(std::string_view key);
    int ConnectionCount() const { return static_cast<int>(m_connections.size()); }
    // The transaction held for that company; raises EServerProcessException
    // "Se ha intentado conectar una consulta a una compañia inválida." when
    // none is held.
    server::db::DbTransaction& TransactionOf(const TCompanyStructure* company);
    server::db::DbTransaction& FirstTransaction();
    // The log transaction, or none (journal off, or not acquired).
    server::db::DbTransaction* LogTransaction() const { return m_logTransaction.get(); }
    // The company whose log database the object journals into.
    TCompanyStructure* LogCompany() const { return m_logCompany; }

    // --- numbered statements
    server::db::TInterfaseDataset& Statement(int i);
    int StatementCount() const { return static_cast<int>(m_statements.size()); }
    // The last slot is removed; an inner slot is left empty and must not be
    // used again.
    void FreeStatement(int i);
    // key empty: the object's company's transaction (or the first held);
    // kLogKey: the log transaction; otherwise the transaction held for that
    // company key. Raises when that transaction is not held.
    void BindStatement(int i, std::string_view key = {});
    void SetSQL(int i, std::string_view sql);
    std::string GetSQL(int i);
    server::db::TInterfaseDataset& PrepareStatement(int i);
    server::db::TInterfaseDataset& UnprepareStatement(int i);
    // Executes; answers the rows inserted, updated or deleted. Raises the
    // database's error.
    int64_t ExecStatement(int i);
    int32_t GetInteger(int i, int column);
    double GetFloat(int i, int column);
    std::string GetString(int i, int column);
    // Parameters of statement i, by the rules of statement_binding.h.
    void SetParamString(int i, std::string_view name, bool blankIsNull, std::string_view text);
    void SetParamInteger(int i, std::string_view name, int32_t value);
    void SetParamFloat(int i, std::string_view name, double value);
    void SetParamDateTimeOrNull(int i, std::string_view name, protocol::DateTime value);
    void SetParamBoolean(int i, std::string_view name, bool value);  // "T" / "F"
    void SetParamNull(int i, std::string_view name);
    void SetParamStream(int i, std::string_view name, const protocol::ByteStream& stream);
    void SetParamByIndex(int i, int parameter, std::string_view text);
    void SetParamDateOrNull(int i, int parameter, protocol::DateTime value);
    // Plain statement i of a second numbered set, bound like Statement(i).
    server::db::TInterfaseDataset& RawQuery(int i);
    // Sets raw query i's text and executes it; answers the rows affected.
    // Raises on failure (a write whose result decides the reply must not be
    // silently lost).
    int64_t ExecSQL(int i, std::string_view sql);
    // The same, for the few statements whose failure is expected and
    // harmless: answers -1 on failure.
    int64_t TryExecSQL(int i, std::string_view sql);

    // --- identifiers and SQL text (for texts written out; SQL binds)
    static std::string NewUUID();
    static std::string DateLiteral(protocol::DateTime value);
    static std::string FloatLiteral(double value);
    static std::string QuoteOrNull(std::string_view text, int maxLength = 0);
    static std::string EqualsCondition(std::string_view field, std::string_view value, bool equal);

    // The serialised form the journal stores: the request without its
    // secret parameters, uncompressed.
    protocol::ByteStream JournalImage(protocol::TClientServerMessage& request) const;

    // The request's TimeOut, 5 s when missing or below 1: what the object's
    // own waits are bounded by.
    std::chrono::milliseconds RequestTimeout() const;

  private:
    server::db::DbTransaction& TransactionForKey(std::string_view key);
    server::db::TInterfaseDataset& JournalStatement();
    // The write transaction of the journal's company (where the change and
    // its outbox rows go), or none: the journal's company holds no write
    // transaction here, and the row goes straight into the log transaction.
    server::db::DbTransaction* OutboxTransaction();
    server::db::TInterfaseDataset& OutboxStatement();
    // At most every half minute per company, after a move of its own: the
    // rows whose own move failed a while ago go to MESSAGE_LOG too, on
    // transactions of their own (none free: skipped). Never throws.
    void MoveStaleOutboxRows();
    // Before this change's first outbox row: takes the outbox rows that
    // earlier changes of the company moved to MESSAGE_LOG and removes them
    // in this change's transaction, so their removal commits with it.
    void RemoveMovedOutboxRows();
    // The taken rows' fate once this change's transaction is decided:
    // removed (committed) or given back for a later change (rolled back).
    void SettleMovedOutboxRows(bool committed);
    // After the log commit: lists this change's outbox rows, now in
    // MESSAGE_LOG, for the company's next change to remove.
    void ListMovedOutboxRows();
    std::optional<std::chrono::milliseconds> m_waitBound;
    std::vector<TDbConnection> m_connections;
    std::unique_ptr<server::db::DbTransaction> m_logTransaction;
    TCompanyStructure* m_logCompany = nullptr;
    std::vector<std::unique_ptr<server::db::TInterfaseDataset>> m_statements;
    std::vector<std::unique_ptr<server::db::TInterfaseDataset>> m_rawQueries;
    std::unique_ptr<server::db::TInterfaseDataset> m_journalStatement;
    std::unique_ptr<server::db::TInterfaseDataset> m_outboxStatement;
    // The journal rows of this object's change, written in the outbox and
    // moved by CommitLog.
    std::vector<journal::OutboxRow> m_outbox;
    std::vector<JournalEntry> m_journaled;  // moved by CommitLog, with their IDs
    // Earlier changes' outbox rows that this change's transaction removes.
    std::vector<std::string> m_removedOutbox;
    bool m_outboxRemovalTaken = false;  // RemoveMovedOutboxRows ran
};

// The base of the commands that only read (see ReadsOnly). Not registered
// as a command.
class TDbReadOnlyBaseServer : public TDbBaseServer {
  public:
    bool ReadsOnly() const final { return true; }
};

}  // namespace server::core
