// The base schema part of TDBVersionController: domains, external functions,
// base tables and their seed rows.

#include <string>

#include "protocol/date_time.h"
#include "protocol/latin1.h"
#include "server/core/db/db_error.h"
#include "server/core/security/password_hash.h"
#include "server/schema/base_domains.h"
#include "server/schema/base_tables.h"
#include "server/schema/db_version_controller.h"
#include "server/schema/schema_error.h"

namespace server::schema {

using server::db::DbError;
using server::db::TInterfaseDataset;

namespace {

// "yyyy-mm-dd hh:nn:ss" of a seed row; false for another shape.
bool parseSeedTimestamp(std::string_view text, protocol::DateTime& out) {
    // Four year digits, five two-digit parts and five separators make the 19 characters; this
    // check also keeps the fixed positions read below inside the text.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return false;
    }
    // Reads exactly `length` digits and refuses signs and blanks: "07" gives 0, then 0 * 10 + 7 =
    // 7.
    auto number = [&](size_t pos, size_t length, int& value) {
        value = 0;
        for (size_t i = pos; i < pos + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    protocol::CivilDateTime civil;
    return number(0, 4, civil.year) && number(5, 2, civil.month) && number(8, 2, civil.day) &&
           number(11, 2, civil.hour) && number(14, 2, civil.minute) &&
           number(17, 2, civil.second) && protocol::DateTime::tryFromCivil(civil, out);
}

// Placeholders are positional, so the order of seedColumns fixes which value goes where: columns A
// and B give "(A, B) VALUES (?, ?)". Only the table name passes through sqlIdentifier; a reserved
// column name must already be quoted in seedColumns.
std::string insertStatement(const TableDef& table) {
    std::string sql = "INSERT INTO " + sqlIdentifier(table.name) + " (";
    std::string values;
    for (size_t i = 0; i < table.seedColumns.size(); ++i) {
        if (i > 0) {
            sql += ", ";
            values += ", ";
        }
        sql += table.seedColumns[i];
        values += '?';
    }
    return sql + ") VALUES (" + values + ")";
}

}  // namespace

// Can be run again after an interruption: each step looks for what already exists and adds only
// the rest.
void TDBVersionController::CreateBaseSchemaWhenNeeded() {
    m_where = "base schema";
    StartTransaction();
    // An existing but empty configuration table still counts as unfinished, because its rows are
    // the last thing written.
    if (TableExists(kConfigTable) && !TableIsEmpty(kConfigTable)) {
        RollbackQuietly();
        return;
    }
    m_baseSchemaCreated = true;
    // A new database: its seed accounts' hashes are worked out meanwhile.
    StartSeedPasswordHashes();

    m_where = "base domains";
    for (const DomainDef& domain : baseDomains()) EnsureDomain(domain.name, domain.definition);
    CommitAndRestart();

    m_where = "external functions";
    for (const ExternalFunctionDef& function : externalFunctions()) {
        if (!FunctionExists(function.name)) ExecStepStatement(function.declaration);
    }
    // Ends the transaction without opening another, since the loop below starts one for each
    // table.
    CommitStep();

    for (const TableDef* table : m_plan.baseTables) {
        m_where = "base table " + std::string(table->name);
        StartTransaction();
        // The configuration table marks a finished base schema: it comes only
        // after every other table.
        if (table->name == kConfigTable) VerifyBaseTables(true);
        if (!TableExists(table->name)) CreateBaseTable(*table);
        // Tested apart from creation, so a table that an interrupted run created but did not fill
        // gets its rows now. SeedBaseTable does not commit, so all rows of a table are committed
        // together by the step below, and a table that has rows is never seeded twice.
        if (!table->seedRows.empty() && TableIsEmpty(table->name)) SeedBaseTable(*table);
        CommitStep();
    }
    m_where = "base schema";
    StartTransaction();
    // This time the configuration table is checked too. The check only reads, so its transaction
    // is rolled back.
    VerifyBaseTables(false);
    RollbackQuietly();
}

void TDBVersionController::CreateBaseTable(const TableDef& table) {
    for (std::string_view statement : table.structure) ExecStepStatement(statement);
    // Rows can go into a new table only once its creation is committed.
    CommitAndRestart();
}

// Builds one INSERT for the table and runs it once per seed row, binding values by position in the
// caller's open transaction. Failures name the row counted from 1.
void TDBVersionController::SeedBaseTable(const TableDef& table) {
    const std::string sql = insertStatement(table);
    for (size_t row = 0; row < table.seedRows.size(); ++row) {
        const SeedRow& values = table.seedRows[row];
        // The placeholders come from seedColumns, so a row of another length would leave
        // parameters unset or bind past the last one.
        if (values.size() != table.seedColumns.size()) {
            Fail(sql, "seed row " + std::to_string(row + 1) + " has " +
                          std::to_string(values.size()) + " values for " +
                          std::to_string(table.seedColumns.size()) + " columns");
        }
        try {
            m_statement->SetSQL(sql);
            for (size_t i = 0; i < values.size(); ++i) {
                const int position = static_cast<int>(i);
                const SeedValue& value = values[i];
                switch (value.kind) {
                    case SeedValue::Kind::Null:
                        m_statement->SetParamIsNull(position, true);
                        break;
                    case SeedValue::Kind::Text:
                        // Seed texts are UTF-8 in the source, while the text domains are
                        // ISO8859_1.
                        m_statement->SetParamAsString(position, protocol::utf8ToLatin1(value.text));
                        break;
                    case SeedValue::Kind::Integer:
                        m_statement->SetParamAsInteger(position, value.integer);
                        break;
                    case SeedValue::Kind::Timestamp: {
                        protocol::DateTime stamp;
                        if (!parseSeedTimestamp(value.text, stamp)) {
                            Fail(sql, "bad seed timestamp \"" + std::string(value.text) + "\"");
                        }
                        m_statement->SetParamAsDateTime(position, stamp);
                        break;
                    }
                    case SeedValue::Kind::PasswordHash: {
                        // The password is fetched only to stop when the account has none
                        // configured; what gets stored is the hash that SeedPasswordHash returns
                        // for the same account name.
                        const std::string password = m_settings.passwordFor(value.text);
                        if (password.empty()) {
                            Fail(sql, "no password setting for account \"" +
                                          std::string(value.text) + "\"");
                        }
                        m_statement->SetParamAsString(position, SeedPasswordHash(value.text));
                        break;
                    }
                }
            }
            m_statement->ExecSQL();
        } catch (const DbError& e) {
            Fail(sql, "seed row " + std::to_string(row + 1) + ": " + e.what());
        }
    }
}

void TDBVersionController::SeedRows(const TableDef& table) {
    SeedBaseTable(table);
}

// Collects all missing names before failing, so one error lists them all, for example "base tables
// missing: A, B". With exceptConfig the configuration table is passed over, as it is not yet
// created at that point.
void TDBVersionController::VerifyBaseTables(bool exceptConfig) {
    std::string missing;
    for (const TableDef* table : m_plan.baseTables) {
        if (exceptConfig && table->name == kConfigTable) continue;
        if (!TableExists(table->name)) {
            if (!missing.empty()) missing += ", ";
            missing += table->name;
        }
    }
    if (!missing.empty()) Fail({}, "base tables missing: " + missing);
}

}  // namespace server::schema
