#pragma once
// Test support of the server core: companies whose main and log databases
// are embedded Firebird databases in a temporary folder, at the current
// schema (main: a copy of the upgraded template, plus a table for test
// writes and a commit trigger that refuses a commit on request; log: the
// journal's schema), and one-shot queries.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/context/company_structure.h"
#include "server/core/db/attachment.h"
#include "server/core/db/connection_pool.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "server/schema/log_schema.h"
#include "upgraded_database.h"

namespace server::core::testing {

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = ::testing::TempDir() + "quiltera_core_XXXXXX";
        char* made = ::mkdtemp(pattern.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        m_path = made;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

inline void execAll(const server::db::ConnectionParams& params,
                    const std::vector<std::string_view>& statements) {
    server::db::Attachment attachment = server::db::Attachment::open(params);
    for (std::string_view sql : statements) {
        server::db::DbTransaction tx(attachment);
        server::db::TInterfaseDataset statement(tx, sql);
        statement.ExecSQL();
        statement.Close();
        tx.commit();
    }
    attachment.detach();
}

inline void execAll(const std::string& database, const std::vector<std::string_view>& statements) {
    server::db::ConnectionParams params;
    params.database = database;
    execAll(params, statements);
}

// A main database at the current schema (a copy of the upgraded template)
// with what the core's tests add: a table for test writes and a commit
// trigger that refuses the commit of a transaction that asked for it.
inline void createMainDatabase(const std::string& path) {
    test_support::CopyUpgradedDatabase(path);
    execAll(path,
            {"CREATE TABLE TEST_ROWS (UUID VARCHAR(22) NOT NULL PRIMARY KEY, NAME VARCHAR(50), "
             "CHANGE_SESSION VARCHAR(22), CHANGE_TIMESTAMP TIMESTAMP)",
             "CREATE EXCEPTION E_COMMIT_REFUSED 'Commit refused by the test'",
             "CREATE TRIGGER REFUSE_COMMIT ON TRANSACTION COMMIT AS BEGIN "
             "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'REFUSE_COMMIT') = '1') THEN "
             "EXCEPTION E_COMMIT_REFUSED; END"});
}

// A log database with the journal's schema.
inline void createLogDatabase(const std::string& path) {
    server::db::ConnectionParams params;
    params.database = path;
    server::db::Attachment attachment = server::db::Attachment::create(params);
    {
        server::db::DbTransaction tx(attachment);
        server::schema::ensureLogDatabaseSchema(tx);
    }
    attachment.detach();
}

struct CompanySetup {
    std::string key = "1";
    std::string name = "Central";
    std::string node = "NODE-CENTRAL";
    std::string branch = "BRANCH-CENTRAL";
    size_t poolSize = 8;
};

// A company structure with pools of its own on the identity's files.
inline std::unique_ptr<TCompanyStructure> companyOnFiles(CompanyIdentity identity,
                                                         size_t poolSize = 8) {
    server::db::ConnectionPoolSettings settings;
    settings.maxConnections = poolSize;
    auto mainPool = std::make_unique<TCompanyStructure::Pool>(settings);
    mainPool->SetDatabaseName(identity.MainDatabase);
    auto logPool = std::make_unique<TCompanyStructure::Pool>(settings);
    logPool->SetDatabaseName(identity.LogDatabase);
    return std::make_unique<TCompanyStructure>(std::move(identity), std::move(mainPool),
                                               std::move(logPool));
}

// A company with fresh databases in `folder` (files <key>_BASE.fdb and
// <key>_LOG_BASE.fdb).
inline std::unique_ptr<TCompanyStructure> makeCompany(const std::filesystem::path& folder,
                                                      const CompanySetup& setup = {}) {
    CompanyIdentity identity;
    identity.Key = setup.key;
    identity.Name = setup.name;
    identity.MainDatabase = (folder / (setup.key + "_BASE.fdb")).string();
    identity.LogDatabase = (folder / (setup.key + "_LOG_BASE.fdb")).string();
    identity.NodeUUID = setup.node;
    identity.BranchUUID = setup.branch;
    createMainDatabase(identity.MainDatabase);
    createLogDatabase(identity.LogDatabase);
    auto company = companyOnFiles(std::move(identity), setup.poolSize);
    // Keep one idle attachment per database: the embedded engine makes
    // concurrent first attachments to a closed database wait a second.
    company->MainPool().ReleaseTransaction(company->MainPool().GetTransaction());
    company->LogPool().ReleaseTransaction(company->LogPool().GetTransaction());
    return company;
}

// A second structure of a company made by makeCompany, with pools of its
// own on the same files: what another process serving the company holds.
inline std::unique_ptr<TCompanyStructure> makeCompanyOn(const TCompanyStructure& company) {
    CompanyIdentity identity;
    identity.Key = company.Key();
    identity.Name = company.Name();
    identity.MainDatabase = company.MainDatabase();
    identity.LogDatabase = company.LogDatabase();
    identity.NodeUUID = company.NodeUUID();
    identity.BranchUUID = company.BranchUUID();
    return companyOnFiles(std::move(identity));
}

// A company of `key` whose main database is `shared`'s file under another
// name (a symbolic link in `folder`), with a log database of its own: two
// companies of one process naming one file.
inline std::unique_ptr<TCompanyStructure> makeCompanyNamingFileOf(
    const std::filesystem::path& folder, const TCompanyStructure& shared, const std::string& key) {
    CompanyIdentity identity;
    identity.Key = key;
    identity.Name = "Misma base " + key;
    const std::filesystem::path alias = folder / (key + "_OTRO_NOMBRE.fdb");
    std::filesystem::create_symlink(shared.MainDatabase(), alias);
    identity.MainDatabase = alias.string();
    identity.LogDatabase = (folder / (key + "_LOG_BASE.fdb")).string();
    createLogDatabase(identity.LogDatabase);
    return companyOnFiles(std::move(identity));
}

// A company whose databases cannot be opened (files in `folder` that do not
// exist): every transaction it is asked for fails.
inline std::unique_ptr<TCompanyStructure> makeUnreachableCompany(
    const std::filesystem::path& folder, const std::string& key) {
    CompanyIdentity identity;
    identity.Key = key;
    identity.Name = "Sin base " + key;
    identity.MainDatabase = (folder / (key + "_MISSING_BASE.fdb")).string();
    identity.LogDatabase = (folder / (key + "_MISSING_LOG_BASE.fdb")).string();
    return companyOnFiles(std::move(identity));
}

// The rows of a query as texts, columns joined by '|', NULL as <null>.
inline std::vector<std::string> queryRows(const server::db::ConnectionParams& params,
                                          std::string_view sql) {
    server::db::Attachment attachment = server::db::Attachment::open(params);
    std::vector<std::string> out;
    {
        server::db::DbTransaction tx(attachment);
        server::db::TInterfaseDataset statement(tx, sql);
        statement.Open();
        for (int guard = 0; !statement.Eof() && guard < 100000; ++guard) {
            std::string line;
            for (int i = 0; i < statement.FieldCount(); ++i) {
                if (i > 0) line += '|';
                line +=
                    statement.FieldIsNull(i) ? std::string("<null>") : statement.FieldAsString(i);
            }
            out.push_back(line);
            statement.Next();
        }
        statement.Close();
        tx.rollback();
    }
    attachment.detach();
    return out;
}

inline std::vector<std::string> queryRows(const std::string& database, std::string_view sql) {
    server::db::ConnectionParams params;
    params.database = database;
    return queryRows(params, sql);
}

inline std::string queryValue(const std::string& database, std::string_view sql) {
    const std::vector<std::string> rows = queryRows(database, sql);
    return rows.empty() ? std::string("<no row>") : rows.front();
}

inline int countRows(const std::string& database, std::string_view table) {
    return std::stoi(queryValue(database, "SELECT COUNT(*) FROM " + std::string(table)));
}

}  // namespace server::core::testing

namespace server::core::testing {

// The journaled request of a MESSAGE_LOG row (its MSG blob), decoded.
inline protocol::TClientServerMessage journaledRequest(const std::string& logDatabase,
                                                       const std::string& uuid) {
    server::db::ConnectionParams params;
    params.database = logDatabase;
    server::db::Attachment attachment = server::db::Attachment::open(params);
    protocol::TClientServerMessage message;
    {
        server::db::DbTransaction tx(attachment);
        server::db::TInterfaseDataset statement(tx,
                                                "SELECT MSG FROM MESSAGE_LOG WHERE UUID = :UUID");
        statement.SetParamByNameAsString("UUID", uuid);
        statement.Open();
        if (!statement.Eof()) {
            protocol::ByteStream bytes;
            statement.ReadBlobToStream(0, bytes);
            bytes.seek(0);
            message.Deserialize(bytes);
        }
        statement.Close();
        tx.rollback();
    }
    attachment.detach();
    return message;
}

}  // namespace server::core::testing
