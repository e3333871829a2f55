/*
 * Carries out a table's list, add, update, delete and search commands from its TableDescription:
 * names in the SQL come from the description, values from the request are bound. An add or update
 * runs checks, stamps, a hook, the write, a second hook and the read-back into the push, on
 * statement 0; query 1 takes the lock row of the uniqueness test. The checks must precede the
 * stamping, because an empty CHANGE_SESSION marks a client's request. A list is answered from
 * memory or read through the view with guarded conditions.
 */
#include "server/core/tables/table_server.h"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "protocol/ascii.h"
#include "protocol/date_time.h"
#include "protocol/identifiers.h"
#include "protocol/latin1.h"
#include "server/core/base/secret_parameters.h"
#include "server/core/base/server_exception.h"
#include "server/core/context/client.h"
#include "server/core/db/db_error.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/load_dataset.h"
#include "server/core/db/statement_cache.h"
#include "server/core/objects/catalogue_replies.h"
#include "server/core/search/filter_translation.h"

namespace server::core {
namespace {

constexpr int kLockAttempts = 20;

// Reads "IN ('a','b',...)" (the checked rows' key list); answers false for
// anything else.
bool parseKeyList(std::string_view text, std::vector<std::string>& keys) {
    // A refused text may leave some keys already in `keys`, so the caller must drop them on false.
    // IN ('a', 'it''s') gives a and it's. At least one quoted key is needed: IN () is refused, and
    // so is a comma with no key after it.
    size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    if (text.substr(0, 2) != "IN") return false;
    i = 2;
    skip();
    if (i >= text.size() || text[i++] != '(') return false;
    for (;;) {
        skip();
        if (i >= text.size() || text[i++] != '\'') return false;
        std::string key;
        for (;;) {
            if (i >= text.size()) return false;
            if (text[i] == '\'') {
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    key.push_back('\'');
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            key.push_back(text[i++]);
        }
        keys.push_back(std::move(key));
        skip();
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        if (i < text.size() && text[i] == ')') {
            ++i;
            skip();
            return i == text.size();
        }
        return false;
    }
}

// Appends one condition in parentheses: the first one after " WHERE " when
// the query has no condition of its own, every other after " AND ".
void appendCondition(std::string& sql, bool& first, bool joinWithWhere,
                     std::string_view condition) {
    const bool useWhere = first && joinWithWhere;
    first = false;
    sql += joinedCondition(useWhere ? " WHERE " : " AND ", condition);
}

}  // namespace

// Takes a table's list from the statement cache and reads the system tables only on a miss. The
// cache holds the full list; secret columns are skipped while the result is filled, so they stay
// out on a hit as well as after a read.
QueryColumns loadQueryColumns(server::db::TInterfaseDataset& catalogue,
                              const std::vector<TableAlias>& aliases) {
    QueryColumns columns;
    // The lists are kept by the attachment's statement cache, which drops
    // them whenever the metadata changes.
    server::db::DbTransaction* transaction = catalogue.Transaction();
    const std::shared_ptr<server::db::StatementCache> kept =
        transaction ? transaction->statementCache() : nullptr;
    bool prepared = false;
    for (const TableAlias& a : aliases) {
        std::shared_ptr<const server::db::StatementCache::ColumnNames> names =
            kept ? kept->tableColumns(a.table) : nullptr;
        if (!names) {
            // Taken before the rows are read, so the cache gets the generation the list belongs to
            // and not one reached while reading.
            const uint64_t generation = kept ? kept->generation() : 0;
            // The SQL is set once per call, on the first miss; later misses only change
            // TABLE_NAME. TRIM is needed because the system tables pad names with blanks.
            if (!prepared) {
                catalogue.SetSQL(
                    "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE "
                    "RDB$RELATION_NAME = :TABLE_NAME");
                prepared = true;
            }
            server::db::StatementCache::ColumnNames read;
            catalogue.SetParamByNameAsString("TABLE_NAME", a.table);
            catalogue.Open();
            for (; !catalogue.Eof(); catalogue.Next()) read.push_back(catalogue.FieldAsString(0));
            catalogue.Close();
            // The shared list is copied from `read` before `read` is moved to the cache; the other
            // order could leave `names` empty.
            names = std::make_shared<const server::db::StatementCache::ColumnNames>(read);
            if (kept) kept->keepTableColumns(a.table, generation, std::move(read));
        }
        for (const std::string& column : *names)
            if (!isSecretColumn(column)) columns.add(a.alias, column);
    }
    return columns;
}

// Builds the SQL and its parameters side by side. The filter has to come first, since guardWhere's
// result replaces `guarded` and would wipe parameters added earlier. With WHERE and SQL_UUID both
// empty the SQL is left as it was.
GuardedCondition appendInfoConditions(const protocol::TClientServerMessage& request,
                                      server::db::TInterfaseDataset& catalogue, std::string& sql,
                                      const std::vector<TableAlias>& aliases,
                                      std::string_view keyColumn, bool joinWithWhere, bool trim) {
    std::string where = request.GetAsString("WHERE");
    std::string key = request.GetAsString("SQL_UUID");
    if (trim) {
        where = protocol::trimWhitespace(where);
        key = protocol::trimWhitespace(key);
    }
    bool first = true;
    GuardedCondition guarded;
    // A plain key that happens to begin with IN but has no parenthesis is still bound as a single
    // key. Once taken for a list, a malformed text is refused, not tried as a key.
    const bool keyIsList = key.rfind("IN", 0) == 0 && key.find('(') != std::string::npos;
    if (!where.empty()) {
        guarded = guardWhere(where, loadQueryColumns(catalogue, aliases), "GW");
        if (!guarded.empty()) appendCondition(sql, first, joinWithWhere, guarded.sql);
    }
    if (keyIsList) {
        // The checked rows' keys, as the filter translation lists them: only
        // a list of quoted keys is taken, each bound.
        std::vector<std::string> keys;
        if (key.size() > kMaxConditionLength || !parseKeyList(key, keys))
            throw EServerProcessException(reply::kFailed, "Lista de claves invalida en SQL_UUID.");
        // Each key is a term of the condition, as each value of an IN list.
        if (guarded.terms + keys.size() > size_t{kMaxConditionTerms}) {
            throw EServerProcessException(
                reply::kFailed, "Condicion de filtro no permitida: demasiados terminos (mas de " +
                                    std::to_string(kMaxConditionTerms) + ")");
        }
        // For keys x and y and key column A.UUID this yields A.UUID IN (:GK1, :GK2), with x and y
        // only in the parameters.
        std::string list;
        for (size_t i = 0; i < keys.size(); ++i) {
            BoundValue v;
            v.name = "GK" + std::to_string(i + 1);
            v.text = keys[i];
            list += (i ? ", :" : ":") + v.name;
            guarded.params.push_back(std::move(v));
        }
        appendCondition(sql, first, joinWithWhere, std::string(keyColumn) + " IN (" + list + ")");
        guarded.shapedByRequest = true;
    }
    if (!key.empty() && !keyIsList) {
        appendCondition(sql, first, joinWithWhere, std::string(keyColumn) + " = :SQL_UUID");
        BoundValue v;
        v.name = "SQL_UUID";
        v.text = key;
        guarded.params.push_back(std::move(v));
    }
    return guarded;
}

void lockCheckedWrites(server::db::TInterfaseDataset& lock, std::string_view rule) {
    // Every writer of the rule first changes one lock row, which a concurrent
    // writer holds until it commits, so the second check sees the first
    // one's rows. A conflict means the holder has just finished: the update
    // is tried again.
    lock.SetSQL(
        "UPDATE OR INSERT INTO SYSCONFIG (ROOT, OWNER, \"KEY\", \"VALUE\") "
        "VALUES ('L', 'UNIQUE_TEST', :LOCK_KEY, :LOCK_VALUE) MATCHING (ROOT, OWNER, \"KEY\")");
    // A rule's first use inserts its row, and two writers doing so together can meet as a unique
    // violation; the retry then finds the row and updates it. Other errors are passed on at once,
    // as is a conflict on attempt 20.
    for (int attempt = 1;; ++attempt) {
        lock.SetParamByNameAsString("LOCK_KEY", rule);
        lock.SetParamByNameAsString("LOCK_VALUE", protocol::CreateUUID());
        try {
            lock.ExecSQL();
            return;
        } catch (const server::db::DbError& e) {
            if (attempt >= kLockAttempts || (e.kind() != server::db::DbErrorKind::LockConflict &&
                                             e.kind() != server::db::DbErrorKind::UniqueViolation))
                throw;
            // The waits grow by 5 ms: 5, 10 and so on to 95 after attempt 19, 950 ms in all before
            // the last try.
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
        }
    }
}

// The key condition is added to the view's own text, so the row comes back with the columns and
// joins of an INFO reply. The statement's earlier SQL is replaced, so the caller must be finished
// with it.
void readRowThroughView(const TableDescription& table, server::db::TInterfaseDataset& statement,
                        const std::string& uuid, protocol::TClientServerMessage& target,
                        int index) {
    std::string sql(table.view);
    sql += joinedCondition(table.viewHasWhere ? " AND " : " WHERE ",
                           std::string(table.keyColumn) + " = :READ_UUID");
    statement.SetSQL(sql);
    statement.SetParamByNameAsString("READ_UUID", uuid);
    statement.Open();
    server::db::LoadDatasetFromQuery(target, index, statement);
    statement.Close();
}

// --- INFO

namespace {

// Whether the database reads one of the condition's values against the
// clock: a text that becomes a date or time where a column of that type
// meets it ('NOW', 'TODAY', 'TOMORROW', 'YESTERDAY', in any case and with
// blanks around), so the same condition answers other rows later.
bool readsTheClock(const GuardedCondition& condition) {
    for (const BoundValue& value : condition.params) {
        if (value.kind != BoundValue::Kind::Text) continue;
        const std::string word = protocol::upperAscii(protocol::trimWhitespace(value.text));
        if (word == "NOW" || word == "TODAY" || word == "TOMORROW" || word == "YESTERDAY")
            return true;
    }
    return false;
}

}  // namespace

// AnswerFromMemory and Execute both ask for this key and must get the same one. Tables that merge
// a filter are ruled out, as the merge changes WHERE between the two calls. A blank WHERE gives
// the table's prefix as key; otherwise the key is made from the server field and the condition
// text.
std::optional<std::string> TTableInfoServer::KeptKey() const {
    if (!m_table.smallCatalogue || m_table.mergesFilter || !Company()) return std::nullopt;
    const protocol::TClientServerMessage& request = Request();
    if (!protocol::trimWhitespace(request.GetAsString("SQL_UUID")).empty()) return std::nullopt;
    const std::string where = request.GetAsString("WHERE");
    if (protocol::trimWhitespace(where).empty()) return std::string(m_table.prefix);
    return CatalogueReplies::conditionKey(request.GetAsString(field::kServer), where);
}

// On a hit the description is set here too, as in Execute. On a miss the generation is noted,
// which later lets Execute keep its reply; when there is no key m_keepGeneration stays unset and
// nothing is kept.
bool TTableInfoServer::AnswerFromMemory() {
    const std::optional<std::string> key = KeptKey();
    if (!key) return false;
    CatalogueReplies& kept = CatalogueReplies::Of(*Company());
    if (kept.serve(*key, Reply())) {
        if (!m_table.infoLabel.empty())
            Request().SetDefaultDescription(protocol::utf8ToLatin1(m_table.infoLabel));
        return true;
    }
    // Read before the rows: a change settled meanwhile keeps this reply out.
    m_keepGeneration = kept.generation();
    return false;
}

// The filter is merged first because appendInfoConditions reads the WHERE it changes. Query 0
// serves twice: it reads the column names for the guard, then takes the view's text, so the
// conditions must be complete before SetSQL.
void TTableInfoServer::Execute() {
    if (!m_table.infoLabel.empty())
        Request().SetDefaultDescription(protocol::utf8ToLatin1(m_table.infoLabel));
    if (m_table.mergesFilter) mergeFilterIntoWhere(Request());
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    std::string sql(m_table.view);
    const GuardedCondition conditions =
        appendInfoConditions(Request(), RawQuery(0), sql, m_table.aliases, m_table.keyColumn,
                             !m_table.viewHasWhere, m_table.trimInfoArguments);
    SetSQL(0, sql);
    server::db::TInterfaseDataset& statement = Statement(0);
    bindGuarded(statement, conditions);
    statement.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, statement);
    statement.Close();
    const std::optional<std::string> key = KeptKey();
    if (m_keepGeneration && key && !readsTheClock(conditions)) {
        std::vector<std::string_view> tables;
        for (const TableAlias& alias : m_table.aliases) tables.push_back(alias.table);
        CatalogueReplies::Of(*Company()).keep(*key, tables, *m_keepGeneration, Reply());
    }
}

// --- shared write steps

std::optional<std::vector<std::string_view>> TTableServerBase::ChangedTables() const {
    // A hook may write to other tables, so a table that has one names none. This holds for DELETE
    // too, though it runs no hook. SYSCONFIG is listed for the lock row CheckUnique changes.
    if (m_table.beforeWrite || m_table.afterWrite) return std::nullopt;
    return std::vector<std::string_view>{m_table.table, "SYSCONFIG"};
}

// After this call a client's request looks like a replay, so CheckRequired and CheckPeriods must
// come before it: later they would return without testing. With no session the field stays empty
// and the request still counts as unstamped.
void TTableServerBase::StampRequest() {
    protocol::TClientServerMessage& request = Request();
    if (!request.GetAsString(field::kChangeSession).empty()) return;
    request.SetAsString(field::kChangeSession, Session() ? Session()->SessionID() : std::string());
    request.SetAsDateTime(field::kChangeTimestamp, protocol::DateTime::now());
}

void TTableServerBase::RunWriteHook(TableWriteHook hook, bool adding) {
    if (hook) hook(TableWriteStep{Request(), Statement(0), adding});
}

std::string TTableServerBase::NameForDescription() const {
    return Request().GetAsString(m_table.nameField);
}

// Only the label is converted to ISO-8859-1; the name goes in as the request holds it. With label
// Edit: and name Main, DoubleQuoted gives Edit:"Main", so a label must bring its own trailing
// blank.
std::string TTableServerBase::Labelled(std::string_view label, LabelName form) const {
    std::string text = protocol::utf8ToLatin1(label);
    switch (form) {
        case LabelName::Quoted:
            return text + QuoteOrNull(NameForDescription());
        case LabelName::AsSent:
            return text + NameForDescription();
        case LabelName::DoubleQuoted:
            return text + '"' + NameForDescription() + '"';
        case LabelName::None:
            break;
    }
    return text;
}

void TTableServerBase::RaiseTableError(int32_t code, std::string_view text) {
    RaiseError(code, protocol::utf8ToLatin1(text));
}

void TTableServerBase::CheckParent() {
    if (m_table.parentColumn.empty()) return;
    if (Request().GetAsString(m_table.parentColumn).empty())
        RaiseTableError(reply::kNotWritten, m_table.parentText);
}

void TTableServerBase::CheckRequired() {
    const protocol::TClientServerMessage& request = Request();
    if (!request.GetAsString(field::kChangeSession).empty()) return;
    // The first blank field raises, so the order of `required` decides which one is reported.
    for (const RequiredColumn& required : m_table.required) {
        if (!protocol::trimWhitespace(request.GetAsString(required.column)).empty()) continue;
        RaiseTableError(reply::kFailed,
                        "Falta completar el campo \"" + std::string(required.caption) + "\".");
    }
}

std::string periodOrderError(protocol::DateTime begin, protocol::DateTime end,
                             const PeriodColumns& period) {
    // Equal times are in order: begin 1000 with end 1000 passes, with end 999 it is refused, and
    // with end 0 it passes as unset.
    if (begin.milliseconds() == 0 || end.milliseconds() == 0) return {};
    if (end.milliseconds() >= begin.milliseconds()) return {};
    return protocol::utf8ToLatin1("\"" + std::string(period.endCaption) +
                                  "\" no puede ser anterior a \"" +
                                  std::string(period.beginCaption) + "\".");
}

void TTableServerBase::CheckPeriods() {
    const protocol::TClientServerMessage& request = Request();
    // A replay carries what its origin checked (and completed, as a card's
    // end cut at its closing), so only a client's request is tested.
    if (!request.GetAsString(field::kChangeSession).empty()) return;
    for (const PeriodColumns& period : m_table.periods) {
        const std::string refusal = periodOrderError(request.GetAsDateTime(period.begin),
                                                     request.GetAsDateTime(period.end), period);
        if (!refusal.empty()) RaiseError(reply::kFailed, refusal);
    }
}

// The lock row must be changed before the SELECT, or two writers could both find the value free.
// The lock runs on query 1 and leaves statement 0 to the SELECT. It is named by table, not by
// value, so writers of different values wait for each other as well.
void TTableServerBase::CheckUnique(bool excludeOwnRow) {
    if (m_table.uniqueColumn.empty()) return;
    const std::string column(m_table.uniqueColumn);
    const std::string value = Request().GetAsString(column);
    if (value.empty() && m_table.uniqueBlankIsFree) return;
    // Serialised per company and table, so the second of two concurrent
    // tests sees the first one's row.
    lockCheckedWrites(RawQuery(1), m_table.table);
    // An empty value is looked up with IS NULL, because BindRowParams stores blank texts as NULL
    // and = matches no NULL. On UPDATE the own row is excluded; otherwise a row saved with its
    // value unchanged would be its own duplicate.
    std::string sql = "SELECT FIRST 1 UUID FROM " + std::string(m_table.table) + " WHERE " +
                      (value.empty() ? column + " IS NULL" : column + " = :UNIQUE_VALUE");
    if (excludeOwnRow) sql += " AND UUID <> :UUID";
    if (m_table.uniqueAmongLive) sql += " AND STATUS <> 'D'";
    SetSQL(0, sql);
    server::db::TInterfaseDataset& statement = Statement(0);
    if (!value.empty()) statement.SetParamByNameAsString("UNIQUE_VALUE", value);
    if (excludeOwnRow) statement.SetParamByNameAsString("UUID", Request().GetAsString("UUID"));
    statement.Open();
    const bool exists = !statement.Eof();
    statement.Close();
    if (exists) RaiseTableError(reply::kDuplicate, m_table.uniqueText);
}

// A column is bound under its own name, the placeholder the INSERT and UPDATE texts use, so those
// texts and this method must follow the same `columns` list. A column found in neither the integer
// nor the typed list is bound as text, with a blank as NULL.
void TTableServerBase::BindRowParams(bool withStatus) {
    protocol::TClientServerMessage& request = Request();
    SetParamString(0, "UUID", true, request.GetAsString("UUID"));
    for (std::string_view column : m_table.columns) {
        std::optional<ColumnKind> kind;
        int fixedStream = 0;
        for (std::string_view i : m_table.integerColumns)
            if (i == column) kind = ColumnKind::Integer;
        // A typed entry overrides an integer one for the same column, and of several typed entries
        // the last counts.
        for (const TypedColumn& typed : m_table.typedColumns) {
            if (typed.column != column) continue;
            kind = typed.kind;
            fixedStream = typed.stream;
        }
        if (!kind) {
            SetParamString(0, column, true, request.GetAsString(column));
            continue;
        }
        switch (*kind) {
            case ColumnKind::Integer:
                SetParamInteger(0, column, request.GetAsInteger(column));
                break;
            case ColumnKind::IntegerOrNull:
                if (protocol::trimWhitespace(request.GetAsString(column)).empty())
                    SetParamNull(0, column);
                else
                    SetParamInteger(0, column, request.GetAsInteger(column));
                break;
            case ColumnKind::Float:
                SetParamFloat(0, column, request.GetAsFloat(column));
                break;
            case ColumnKind::DateTime:
                SetParamDateTimeOrNull(0, column, request.GetAsDateTime(column));
                break;
            case ColumnKind::Date:
                SetParamDateTimeOrNull(0, column, request.GetAsDateTime(column).date());
                break;
            case ColumnKind::StreamText: {
                // The index comes from the request: only a stream it carries
                // is read, none is made for it.
                const int index = request.GetAsInteger(column);
                // With two streams, 0 and 1 are accepted; 2 or -1 binds an empty text. The false
                // argument keeps that text from becoming NULL.
                if (index >= 0 && index < request.StreamCount())
                    SetParamStream(0, column, request.Stream(index));
                else
                    SetParamString(0, column, false, "");
                break;
            }
            case ColumnKind::Stream:
                if (fixedStream >= 0 && fixedStream < request.StreamCount())
                    SetParamStream(0, column, request.Stream(fixedStream));
                else
                    SetParamString(0, column, false, "");
                break;
        }
    }
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    if (withStatus) SetParamString(0, "STATUS", true, request.GetAsString("STATUS"));
}

void TTableServerBase::ReadBackIntoPush(const std::string& uuid) {
    readRowThroughView(m_table, Statement(0), uuid, Push());
}

// --- ADD

void TTableAddServer::Execute() {
    const TableDescription& t = Table();
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription(Labelled(t.addLabel, t.addLabelName));
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    // The checks come before the defaults below, which stamp the request. CheckUnique puts its
    // SELECT on statement 0, so the INSERT text can only be set after it.
    CheckRequired();
    CheckPeriods();
    CheckParent();
    CheckUnique(false);

    // Form A replaces a UUID the client sent; a replay skips the block. The new values go into the
    // request itself, since binding, read-back and reply take them from there.
    if (t.defaults == DefaultsForm::A) {
        if (request.GetAsString(field::kChangeSession).empty()) {
            StampRequest();
            if (t.hasStatus) request.SetAsString("STATUS", "A");
            request.SetAsString("UUID", NewUUID());
        }
    } else {
        if (t.hasStatus) request.SetAsString("STATUS", "A");
        // Form B keeps a UUID that was sent; one made of blanks counts as sent unless
        // blankUuidIsNew is set.
        const std::string sent = request.GetAsString("UUID");
        if (sent.empty() || (t.blankUuidIsNew && protocol::trimWhitespace(sent).empty()))
            request.SetAsString("UUID", NewUUID());
        StampRequest();
    }

    // For columns NAME and CODE with a status this makes UUID, NAME, CODE, CHANGE_SESSION,
    // CHANGE_TIMESTAMP, STATUS, and the same names with colons as values. UUID and the stamps are
    // added here, so `columns` must not list them again.
    std::string columns = "UUID";
    std::string values = ":UUID";
    for (std::string_view c : t.columns) {
        columns += ", " + std::string(c);
        values += ", :" + std::string(c);
    }
    columns += ", CHANGE_SESSION, CHANGE_TIMESTAMP";
    values += ", :CHANGE_SESSION, :CHANGE_TIMESTAMP";
    if (t.hasStatus) {
        columns += ", STATUS";
        values += ", :STATUS";
    }
    // The hook runs before the SQL is set, as it may use statement 0 itself, and before binding,
    // so values it changes in the request are the ones written.
    RunWriteHook(t.beforeWrite, true);
    SetSQL(0, "INSERT INTO " + std::string(t.table) + " (" + columns + ") VALUES (" + values + ")");
    PrepareStatement(0);
    BindRowParams(t.hasStatus);
    const int64_t rows = ExecStatement(0);
    UnprepareStatement(0);
    // Raised before the second hook and the read-back, so neither runs after a failed insert.
    if (rows < 1) RaiseTableError(reply::kNotWritten, t.addError);
    RunWriteHook(t.afterWrite, true);

    const std::string uuid = request.GetAsString("UUID");
    ReadBackIntoPush(uuid);
    Reply().SetAsString("UUID", uuid);
    SetUpdateKind(t.updateKind);
}

// --- UPDATE

void TTableUpdateServer::Execute() {
    const TableDescription& t = Table();
    protocol::TClientServerMessage& request = Request();
    if (!t.updateLabel.empty())
        request.SetDefaultDescription(Labelled(t.updateLabel, t.updateLabelName));
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    CheckRequired();
    CheckPeriods();
    if (t.parentOnUpdate) CheckParent();
    CheckUnique(true);
    if (t.updateNewUuidWhenEmpty && request.GetAsString("UUID").empty())
        request.SetAsString("UUID", NewUUID());
    StampRequest();

    std::string sets;
    // Each column brings its own trailing comma, so the stamps can follow directly, even when
    // `columns` is empty.
    for (std::string_view c : t.columns) sets += std::string(c) + " = :" + std::string(c) + ", ";
    sets += "CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP ";
    RunWriteHook(t.beforeWrite, false);
    SetSQL(0, "UPDATE " + std::string(t.table) + " SET " + sets + " WHERE UUID = :UUID");
    PrepareStatement(0);
    // The UPDATE text has no STATUS of its own, so it must not be bound here.
    BindRowParams(false);
    const int64_t rows = ExecStatement(0);
    UnprepareStatement(0);
    if (rows < 1) RaiseTableError(t.updateErrorCode, t.updateError);
    RunWriteHook(t.afterWrite, false);

    const std::string uuid = request.GetAsString("UUID");
    ReadBackIntoPush(uuid);
    if (t.updateRepliesUUID) Reply().SetAsString("UUID", uuid);
    SetUpdateKind(t.updateKind);
}

// --- DELETE

void TTableDeleteServer::Execute() {
    const TableDescription& t = Table();
    protocol::TClientServerMessage& request = Request();
    if (!t.deleteLabel.empty())
        request.SetDefaultDescription(Labelled(t.deleteLabel, t.deleteLabelName));
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    // The row stays in the table, marked with STATUS 'D'. The WHERE tests the UUID alone, so
    // deleting a row twice succeeds both times. No checks or hooks run, and hasStatus is not
    // consulted: the table must have a STATUS column.
    SetSQL(0, "UPDATE " + std::string(t.table) +
                  " SET STATUS = 'D', CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = "
                  ":CHANGE_TIMESTAMP WHERE UUID = :UUID");
    StampRequest();
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    SetParamString(0, "UUID", true, request.GetAsString("UUID"));
    if (ExecStatement(0) < 1) RaiseTableError(reply::kNotDeleted, t.deleteError);
    // The push carries only the key; unlike ADD and UPDATE there is no read-back through the view.
    Push().SetAsString("UUID", request.GetAsString("UUID"));
    SetUpdateKind(t.deleteKind != update::kRead ? t.deleteKind : t.updateKind);
}

// --- SEARCH

void TTableSearchServer::Execute() {
    // The base text ends in an open joiner, unlike the SQL given to appendInfoConditions, so a
    // condition can follow it directly. The fields must be set before TDbFindServer::Execute,
    // which runs the search.
    SetBaseSQL(std::string(m_table.view) + (m_table.viewHasWhere ? " AND " : " WHERE "));
    SetFindField(m_table.findColumn1);
    SetFindField2(m_table.findColumn2);
    SetFindField3(m_table.findColumn3);
    SetBaseFilterField(m_table.baseFilterColumn);
    TDbFindServer::Execute();
}

}  // namespace server::core
