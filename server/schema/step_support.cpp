/*
 * Runs schema changes in two phases: structure statements and a pending mark go into one commit,
 * then the data work runs if the mark is found. Callers pass the data work as callbacks, and the
 * controller carries the transaction, the marks and the kept statements between calls. After the
 * data work the mark is cleared but nothing here commits, so the caller's next commit must cover
 * both. The statement helpers turn a DbError into the controller's Fail, together with the SQL
 * text. The text store behind keepText is the only state held here.
 */
#include "server/schema/step_support.h"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "protocol/latin1.h"
#include "server/core/db/db_error.h"
#include "server/schema/base_domains.h"

namespace server::schema {

using server::db::DbError;
using server::db::TInterfaseDataset;

void execAll(TDBVersionController& c, std::initializer_list<std::string_view> statements) {
    for (std::string_view sql : statements) c.ExecStepStatement(sql);
}

void ensureTable(TDBVersionController& c, const TableDef& table,
                 const std::function<void()>& moreSeed) {
    using Seed = std::function<void()>;
    // The lambda holds moreSeed by reference, which is enough because ensureTables has finished
    // with it on return.
    ensureTables(c, {table},
                 moreSeed ? [&moreSeed](std::string_view) -> Seed { return moreSeed; }
                          : std::function<Seed(std::string_view)>());
}

void ensureTables(TDBVersionController& c, const std::vector<TableDef>& tables,
                  const std::function<std::function<void()>(std::string_view table)>& moreSeed) {
    std::vector<std::function<void()>> extra(tables.size());
    bool created = false;
    for (size_t i = 0; i < tables.size(); ++i) {
        const TableDef& table = tables[i];
        // Asked for before the existence check, because a rerun finds the table present and still
        // needs the callback when the mark is pending.
        if (moreSeed) extra[i] = moreSeed(table.name);
        if (c.TableExists(table.name)) continue;
        for (std::string_view sql : table.structure) c.ExecStepStatement(sql);
        if (!table.seedRows.empty() || extra[i]) c.MarkPending("TABLE/" + std::string(table.name));
        created = true;
    }
    if (created) c.CommitAndRestart();
    for (size_t i = 0; i < tables.size(); ++i) {
        const TableDef& table = tables[i];
        if (table.seedRows.empty() && !extra[i]) continue;
        const std::string work = "TABLE/" + std::string(table.name);
        // No mark means the table predates this work or its seed is already done, so its rows are
        // left as they are.
        if (!c.IsPending(work)) continue;
        if (!table.seedRows.empty()) c.SeedRows(table);
        if (extra[i]) extra[i]();
        c.ClearPending(work);
    }
}

std::string_view keepText(std::string text) {
    static std::mutex s_mutex;
    // push_back on a deque leaves existing elements in place; a vector would move its strings when
    // growing, and views of short texts could then dangle.
    static std::deque<std::string> s_texts;  // stable addresses
    std::lock_guard<std::mutex> lock(s_mutex);
    s_texts.push_back(std::move(text));
    return s_texts.back();
}

void addColumnThenMigrate(TDBVersionController& c, std::string_view work, std::string_view table,
                          std::string_view column,
                          std::initializer_list<std::string_view> statements,
                          const std::function<void()>& migrate) {
    if (!c.FieldExists(table, column)) {
        for (std::string_view sql : statements) c.ExecStepStatement(sql);
        c.MarkPending(work);
        c.CommitAndRestart();
    }
    if (c.IsPending(work)) {
        migrate();
        c.ClearPending(work);
    }
}

int64_t execBound(TDBVersionController& c, std::string_view sql,
                  const std::function<void(TInterfaseDataset&)>& bind) {
    try {
        TInterfaseDataset& statement = c.StepStatement(sql);
        if (bind) bind(statement);
        const int64_t changed = statement.ExecSQL();
        statement.Close();
        return changed;
    } catch (const DbError& e) {
        // Fail must not return, since no value follows it here.
        c.Fail(std::string(sql), e.what());
    }
}

void forEachRow(TDBVersionController& c, std::string_view sql,
                const std::function<void(TInterfaseDataset&)>& bind,
                const std::function<void(TInterfaseDataset&)>& row) {
    try {
        TInterfaseDataset& query = c.StepStatement(sql);
        if (bind) bind(query);
        query.Open();
        while (!query.Eof()) {
            row(query);
            query.Next();
        }
        query.Close();
    } catch (const DbError& e) {
        c.Fail(std::string(sql), e.what());
    }
}

// Doubling each quote keeps it inside the literal: it's becomes 'it''s'.
std::string sqlLiteral(std::string_view text) {
    std::string literal = "'";
    for (char ch : text) {
        literal += ch;
        if (ch == '\'') literal += '\'';
    }
    literal += '\'';
    return literal;
}

void commentOnColumn(TDBVersionController& c, std::string_view table, std::string_view column,
                     std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view line : lines) {
        // Tests the text so far, not the line number, so empty lines at the start add no
        // separator.
        if (!text.empty()) text += '\r';
        text += protocol::utf8ToLatin1(line);
    }
    const std::string sql = "COMMENT ON COLUMN " + std::string(table) + "." +
                            sqlIdentifier(column) + " IS " + sqlLiteral(text);
    c.ExecStepStatement(sql);
}

void retypeColumn(TDBVersionController& c, std::string_view table, std::string_view column,
                  std::string_view domain) {
    const std::string source = c.FieldSource(table, column);
    // With no source domain reported, or the wanted one already set, no ALTER runs, so a rerun
    // changes nothing.
    if (source.empty() || source == domain) return;
    const std::string sql = "ALTER TABLE " + std::string(table) + " ALTER COLUMN " +
                            sqlIdentifier(column) + " TYPE " + sqlIdentifier(domain);
    c.ExecStepStatement(sql);
}

}  // namespace server::schema
