#pragma once
// The table-object pattern: most tables reach the clients through five
// commands, TABLE_INFO, TABLE_ADD, TABLE_UPDATE, TABLE_DELETE and
// TABLE_SEARCH. Their steps live here once, driven by a TableDescription
// per table (its view, columns, labels and texts); a table's commands are
// final classes made from the templates at the end of this header.
//
// INFO: the view narrowed by the request's WHERE (through the shared guard:
// only columns of the view's tables, literals bound) and SQL_UUID (one key,
// bound, or a key list "IN (...)" made by the filter translation); with
// description.mergesFilter the client's filter dataset is merged first.
// ADD / UPDATE / DELETE: complete the request (UUID, STATUS, stamps) so the
// journaled request replays the same row, write with bound parameters, read
// the row back through the view into the push. SEARCH: TDbFindServer with
// the view as base text.
//
// Descriptions are static constants; the objects hold a reference. One
// object, one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/objects/db_base_server.h"
#include "server/core/search/find_server.h"
#include "server/core/search/where_guard.h"

namespace server::core {

struct TableAlias {
    std::string_view alias;  // empty: the table is not aliased
    std::string_view table;
};

// Form A: only a request without CHANGE_SESSION gets new UUID, STATUS "A"
// and stamps (a replay keeps its own). Form B: STATUS "A" always, a new
// UUID when none was sent, stamps when CHANGE_SESSION is empty.
enum class DefaultsForm { A, B };

// What a table's own step around ADD and UPDATE works on: the request
// (complete with UUID and stamps) and the object's statement 0, bound to its
// company's transaction and free to use. A step refuses by raising
// EServerProcessException.
struct TableWriteStep {
    protocol::TClientServerMessage& request;
    server::db::TInterfaseDataset& statement;
    bool adding = false;  // ADD; false for UPDATE
};
// A table's own step around ADD and UPDATE; nullptr for none.
using TableWriteHook = void (*)(const TableWriteStep& step);

// How an own column is bound from the request field of its name (columns
// not listed are texts, a blank one NULL).
enum class ColumnKind {
    Integer,        // missing: 0
    IntegerOrNull,  // missing or blank: NULL
    Float,          // missing: 0
    DateTime,       // zero: NULL
    Date,           // the day alone (midnight); zero: NULL
    StreamText,     // the field holds a request stream's index: that stream's
                    // bytes; an index the request lacks binds an empty text
    Stream,         // the request's stream TypedColumn::stream, whole; a request
                    // without it binds an empty text
};
struct TypedColumn {
    std::string_view column;
    ColumnKind kind;
    int stream = 0;  // ColumnKind::Stream: the stream's index
};

// A field a client's ADD or UPDATE must fill: without it the row could not
// be listed (its description, or a key the view joins on).
struct RequiredColumn {
    std::string_view column;
    std::string_view caption;  // as the windows name it (UTF-8)
};

// A row's period: a begin and an end (request fields of these names) that a
// write keeps in order, with the captions the windows give them (UTF-8).
struct PeriodColumns {
    std::string_view begin;
    std::string_view end;
    std::string_view beginCaption;
    std::string_view endCaption;
};

// The refusal (ISO-8859-1, naming both captions) of a period whose end comes
// before its begin; empty when the period is in order or a side is unset
// (zero). Every writer of a begin and an end tests its pairs with it.
std::string periodOrderError(protocol::DateTime begin, protocol::DateTime end,
                             const PeriodColumns& period);

// What follows a command's label in MESSAGE_DESC: the row's name in SQL
// quotes ("NULL" when empty), as sent, between double quotes, or nothing.
enum class LabelName { Quoted, AsSent, DoubleQuoted, None };

struct TableDescription {
    std::string_view prefix{};  // command prefix
    std::string_view table{};   // table written by ADD, UPDATE and DELETE
    std::string_view view{};    // fixed SELECT of INFO, read-back and SEARCH
    bool viewHasWhere = true;   // false: conditions join with " WHERE " first
    std::string_view keyColumn = "A.UUID";
    std::vector<TableAlias> aliases{};               // tables of the view (for the WHERE guard)
    std::vector<std::string_view> columns{};         // own columns (after UUID, before the stamps)
    std::vector<std::string_view> integerColumns{};  // those of `columns` bound as integers
    std::vector<TypedColumn> typedColumns{};         // those of `columns` bound otherwise
    bool hasStatus = true;                           // STATUS column written by ADD
    std::string_view nameField = "NAME";             // what the descriptions quote
    std::vector<RequiredColumn> required{};          // refused blank from a client
    std::vector<PeriodColumns> periods{};            // refused when the end comes first
    std::string_view parentColumn{};                 // required on ADD when set
    std::string_view parentText{};
    bool parentOnUpdate = false;
    std::string_view uniqueColumn{};  // must not repeat (deleted rows included)
    std::string_view uniqueText{};
    bool uniqueAmongLive = false;    // the test skips rows whose STATUS is 'D'
    bool uniqueBlankIsFree = false;  // an empty value is never a duplicate
    DefaultsForm defaults = DefaultsForm::A;
    bool blankUuidIsNew = false;  // form B: a blank UUID gets a new key too
    bool updateRepliesUUID = false;
    bool updateNewUuidWhenEmpty = false;
    int updateKind = update::kForwardT;
    int deleteKind = update::kRead;        // kRead: as updateKind
    TableWriteHook beforeWrite = nullptr;  // ADD and UPDATE, before binding
    TableWriteHook afterWrite = nullptr;   // ADD and UPDATE, before the read-back
    std::string_view findColumn1{};
    std::string_view findColumn2{};
    std::string_view findColumn3{};
    std::string_view baseFilterColumn{};
    std::string_view infoLabel{};  // empty: INFO leaves MESSAGE_DESC alone
    std::string_view addLabel{};
    std::string_view updateLabel{};  // empty: UPDATE leaves MESSAGE_DESC alone
    std::string_view deleteLabel{};  // empty: DELETE leaves MESSAGE_DESC alone
    LabelName addLabelName = LabelName::Quoted;
    LabelName updateLabelName = LabelName::AsSent;
    LabelName deleteLabelName = LabelName::AsSent;
    std::string_view addError{};
    std::string_view updateError{};
    int updateErrorCode = reply::kNotWritten;
    std::string_view deleteError{};
    bool mergesFilter = false;  // INFO merges the client's filter dataset
    bool trimInfoArguments = false;
    // A small table (a catalogue of a few rows): INFO without WHERE or key
    // answers the company's kept reply while none of the view's tables has
    // changed (catalogue_replies.h), in the thread that read the request
    // when it can (CommandRun::InlineRead); a read of the database runs in
    // a worker.
    bool smallCatalogue = false;
};

// The columns of the view's tables, read from the database's catalogue
// through `catalogue` (a statement of the object's transaction, free to use);
// the password columns (isSecretColumn) are left out.
QueryColumns loadQueryColumns(server::db::TInterfaseDataset& catalogue,
                              const std::vector<TableAlias>& aliases);

// Appends the request's WHERE (guarded, its columns read through
// `catalogue`) and SQL_UUID to `sql` (which ends without a condition joiner)
// and answers the guarded condition to bind; `joinWithWhere` starts with
// " WHERE " instead of " AND ". Each condition goes in parentheses
// (joinedCondition), so none can widen the query's own condition.
GuardedCondition appendInfoConditions(const protocol::TClientServerMessage& request,
                                      server::db::TInterfaseDataset& catalogue, std::string& sql,
                                      const std::vector<TableAlias>& aliases,
                                      std::string_view keyColumn, bool joinWithWhere, bool trim);

// Serialises a check-then-write rule (a value that must not repeat, periods
// that must not overlap) per company and rule: changes the lock row `rule`
// of SYSCONFIG through `lock` (a free statement of the writer's
// transaction), which a concurrent writer of the same rule then holds until
// it commits or rolls back; the check that follows sees its rows. A lock
// conflict (the holder has just finished) is tried again for about a second.
void lockCheckedWrites(server::db::TInterfaseDataset& lock, std::string_view rule);

// Reads the row `uuid` through the table's view into dataset `index` of
// `target` (the push of a write), on `statement` (free to use).
void readRowThroughView(const TableDescription& table, server::db::TInterfaseDataset& statement,
                        const std::string& uuid, protocol::TClientServerMessage& target,
                        int index = 0);

class TTableServerBase : public TDbBaseServer {
  public:
    explicit TTableServerBase(const TableDescription& d) : m_table(d) {}
    const TableDescription& Table() const { return m_table; }
    // The table and the lock rows of its checks; any table when the table
    // has write steps of its own.
    std::optional<std::vector<std::string_view>> ChangedTables() const override;

  protected:
    // Runs the table's hook, if any, on the request and statement 0.
    void RunWriteHook(TableWriteHook hook, bool adding);
    // The stamping rule: an empty CHANGE_SESSION gets the session's id and
    // CHANGE_TIMESTAMP now; otherwise both stand.
    void StampRequest();
    // Reads the row `uuid` through the view into dataset 0 of the push.
    void ReadBackIntoPush(const std::string& uuid);
    // Raises reply::kDuplicate with the table's text when another row has the value.
    void CheckUnique(bool excludeOwnRow);
    void CheckParent();
    // A client's request (no CHANGE_SESSION: a replay keeps what it had)
    // with a required field blank is refused with code 4.
    void CheckRequired();
    // Refuses (code 4) a client's request (no CHANGE_SESSION) when one of
    // the table's periods ends before it begins.
    void CheckPeriods();
    // Binds the own columns, UUID, stamps and (for INSERT) STATUS from the
    // request on statement 0.
    void BindRowParams(bool withStatus);
    std::string NameForDescription() const;
    // Label and name as `form` joins them; labels and texts of a description
    // are UTF-8 and go out as ISO-8859-1.
    std::string Labelled(std::string_view label, LabelName form) const;
    [[noreturn]] void RaiseTableError(int32_t code, std::string_view text);

  private:
    const TableDescription& m_table;
};

class TTableInfoServer : public TDbReadOnlyBaseServer {
  public:
    explicit TTableInfoServer(const TableDescription& d) : m_table(d) {}
    bool AnswerFromMemory() override;
    void Execute() override;

  private:
    // The key its reply is kept under (catalogue_replies.h), or none: a small
    // catalogue's read of every row, or of the rows of a client's condition
    // (the same for every session of the company); never a read by key.
    std::optional<std::string> KeptKey() const;
    const TableDescription& m_table;
    std::optional<uint64_t> m_keepGeneration;  // set when Execute's reply may be kept
};

class TTableAddServer : public TTableServerBase {
  public:
    using TTableServerBase::TTableServerBase;
    void Execute() override;
};

class TTableUpdateServer : public TTableServerBase {
  public:
    using TTableServerBase::TTableServerBase;
    void Execute() override;
};

class TTableDeleteServer : public TTableServerBase {
  public:
    using TTableServerBase::TTableServerBase;
    void Execute() override;
};

class TTableSearchServer : public TDbFindServer {
  public:
    explicit TTableSearchServer(const TableDescription& d) : m_table(d) {}
    void Execute() override;

  private:
    const TableDescription& m_table;
};

// Named final classes of a table's list, search and delete commands, for
// units that register one of them alone (addTableCommands registers all
// five).
template <const TableDescription& D>
class TTableInfo final : public TTableInfoServer {
  public:
    TTableInfo() : TTableInfoServer(D) {}
};
template <const TableDescription& D>
class TTableSearch final : public TTableSearchServer {
  public:
    TTableSearch() : TTableSearchServer(D) {}
};
template <const TableDescription& D>
class TTableDelete final : public TTableDeleteServer {
  public:
    TTableDelete() : TTableDeleteServer(D) {}
};

}  // namespace server::core
