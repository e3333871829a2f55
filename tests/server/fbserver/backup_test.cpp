// Backups and node packages of a company whose databases live on the
// Firebird server: the server's own service manager makes the copies, on
// this machine into the Server's own backup folder with the backup tool's
// report, which the reply's streams carry (a server elsewhere streams them
// back without one); the database server's folder keeps nothing of them,
// and the copies restore into databases that hold what the live ones held,
// table by table.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/core/db/attachment.h"
#include "server/core/db/database_service.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/fbserver/firebird_server_company.h"
#include "tests/support/zip_entries.h"

namespace server::app::testing {
namespace {

// The tables whose counts differ between two databases, as
// "TABLE: a against b" (a table missing on one side counts -1 there).
std::vector<std::string> countDifferences(const std::map<std::string, int64_t>& a,
                                          const std::map<std::string, int64_t>& b) {
    std::vector<std::string> out;
    auto countIn = [](const std::map<std::string, int64_t>& counts, const std::string& table) {
        auto it = counts.find(table);
        return it == counts.end() ? int64_t{-1} : it->second;
    };
    std::set<std::string> tables;
    for (const auto& [table, count] : a) tables.insert(table);
    for (const auto& [table, count] : b) tables.insert(table);
    // The relay of pushes between the processes of a company is written by
    // the package's own request after its copy: not company data.
    tables.erase("SESSION_PUSHES");
    for (const std::string& table : tables) {
        const int64_t left = countIn(a, table);
        const int64_t right = countIn(b, table);
        if (left != right)
            out.push_back(table + ": " + std::to_string(left) + " against " +
                          std::to_string(right));
    }
    return out;
}

// The row count of every table of the database (views and system tables
// left out), by name.
std::map<std::string, int64_t> tableCounts(const server::db::ConnectionParams& params) {
    std::map<std::string, int64_t> counts;
    server::db::Attachment attachment = server::db::Attachment::open(params);
    {
        server::db::DbTransaction tx(attachment);
        std::vector<std::string> tables;
        {
            server::db::TInterfaseDataset q(
                tx,
                "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE "
                "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL ORDER BY 1");
            for (q.Open(); !q.Eof() && tables.size() < 2000; q.Next())
                tables.push_back(q.FieldAsString(0));
            q.Close();
        }
        for (const std::string& table : tables) {
            server::db::TInterfaseDataset q(tx, "SELECT COUNT(*) FROM \"" + table + "\"");
            q.Open();
            counts[table] = q.FieldAsInt64(0);
            q.Close();
        }
        tx.rollback();
    }
    attachment.detach();
    return counts;
}

server::db::ConnectionParams localDatabase(const std::filesystem::path& file) {
    server::db::ConnectionParams params;
    params.database = file.string();
    return params;
}

// The lines of a reply's report stream (CR LF after each).
std::vector<std::string> reportLines(protocol::ByteStream& stream) {
    std::vector<std::string> lines;
    const std::string text(stream.view());
    for (size_t start = 0; start < text.size() && lines.size() < 100000;) {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FirebirdServerCompany, BackupAndNodePackageComeBackFromTheServerAndRestoreItsRows) {
    Node node;
    ASSERT_NO_FATAL_FAILURE(startServing(node));
    FrameClient& client = *node.client;
    ASSERT_EQ(AddPhoneKind(client, 2, "Antes de la copia"), 1);

    auto backup = Request("SYSTEM_BACKUP", 3);
    backup.SetAsBoolean("NO_LOG", false);
    backup.SetAsBoolean("SEND_SUPPORT", false);
    auto reply = Call(client, backup);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_FALSE(reply.GetAsBoolean("DB_ERROR"));
    EXPECT_FALSE(reply.GetAsBoolean("DBLOG_ERROR"));
    const auto liveAtBackup = tableCounts(m_server.params(m_companyFolder / "BASE.fdb"));
    // Streams 0 and 1: the engine's report of each database's backup, step
    // by step, ending with its completion line.
    ASSERT_EQ(reply.StreamCount(), 2);
    for (int stream = 0; stream < 2; ++stream) {
        const std::vector<std::string> lines = reportLines(reply.Stream(stream));
        ASSERT_GT(lines.size(), 10u) << "stream " << stream;
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind("gbak:", 0), 0u) << "stream " << stream << ": " << line;
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [](const std::string& line) {
                                   return line.find("writing tables") != std::string::npos;
                               }),
                  lines.end())
            << "stream " << stream;
        EXPECT_NE(lines.back().find("closing file, committing, and finishing."), std::string::npos)
            << "stream " << stream << ": " << lines.back();
    }

    // The archive is the node's; the database server's folder holds its two
    // databases and nothing else.
    const auto folder = node.folder.path() / "Backup" / "EMP1";
    ASSERT_TRUE(std::filesystem::exists(folder / "backup01.vrk"));
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"backup01.vrk"});
    EXPECT_EQ(folderNames(m_companyFolder), (std::vector<std::string>{"BASE.fdb", "LOG_BASE.fdb"}));
    const auto fbk = node.folder.path() / "BASE.FBK";
    ASSERT_TRUE(test_support::unzipEntry(folder / "backup01.vrk", "BASE.FBK", fbk));
    EXPECT_EQ(test_support::zipEntryNames(folder / "backup01.vrk"),
              (std::vector<std::string>{"BASE.FBK", "LOGBASE.FBK"}));

    auto package = Request("SYSTEM_CREATE_DB", 4);
    package.SetAsString("NODE_UUID", "NODO-NUEVO");
    reply = Call(client, package);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_FALSE(reply.GetAsBoolean("DB_ERROR"));
    EXPECT_FALSE(reply.GetAsBoolean("DBLOG_ERROR"));
    const auto liveAtPackage = tableCounts(m_server.params(m_companyFolder / "BASE.fdb"));
    const auto zip = node.folder.path() / "bases.zip";
    {
        std::ofstream out(zip, std::ios::binary);
        out.write(reinterpret_cast<const char*>(reply.Stream(0).data()),
                  static_cast<std::streamsize>(reply.Stream(0).size()));
    }
    EXPECT_EQ(test_support::zipEntryNames(zip),
              (std::vector<std::string>{"base.fdb", "Log_base.fdb"}));
    const auto packaged = node.folder.path() / "nodo.fdb";
    ASSERT_TRUE(test_support::unzipEntry(zip, "base.fdb", packaged));
    stopServing(node);

    // The backup restores into a database that holds, table by table, the
    // rows the live one held.
    const auto restored = node.folder.path() / "restaurada.fdb";
    auto restore = server::db::restoreDatabase({}, fbk.string(), restored.string());
    ASSERT_TRUE(restore.ok) << restore.error;
    const auto restoredCounts = tableCounts(localDatabase(restored));
    EXPECT_GT(restoredCounts.size(), 50u);
    EXPECT_EQ(restoredCounts, liveAtBackup);
    EXPECT_EQ(server::core::testing::queryValue(
                  restored.string(),
                  "SELECT COUNT(*) FROM PHONE_KINDS WHERE DESCRIPTION = 'Antes de la copia'"),
              "1");
    // The package's main database likewise; both sides now record each
    // other's position (one SYSCONFIG row more on each side).
    EXPECT_EQ(countDifferences(tableCounts(localDatabase(packaged)), liveAtPackage),
              std::vector<std::string>{});
    EXPECT_EQ(server::core::testing::queryValue(
                  packaged.string(),
                  "SELECT COUNT(*) FROM PHONE_KINDS WHERE DESCRIPTION = 'Antes de la copia'"),
              "1");
    EXPECT_EQ(queryMain("SELECT COUNT(*) FROM SYSCONFIG WHERE \"KEY\" = "
                        "'/CONNECTIONS/NODES/NODO-NUEVO'"),
              "1");
}

// A streamed backup that the server refuses or cannot make fails, whatever
// it may have delivered, and says why.
TEST_F(FirebirdServerCompany, AStreamedBackupTheServerCannotMakeFails) {
    server::db::ConnectionParams made = m_server.params(m_companyFolder / "made.fdb");
    server::db::Attachment::create(made).detach();
    struct Case {
        const char* what;
        std::string database;
        std::string password;
    } cases[] = {
        {"a database the server does not hold", (m_companyFolder / "none.fdb").string(),
         m_server.password},
        {"a wrong password", (m_companyFolder / "made.fdb").string(), "nada"},
    };
    size_t bytes = 0;
    const auto counted = [&bytes](const unsigned char*, size_t size) {
        bytes += size;
        return true;
    };
    for (const Case& c : cases) {
        const auto report = server::db::streamBackup({m_server.user, c.password, m_server.host},
                                                     c.database, counted);
        EXPECT_FALSE(report.ok) << c.what;
        EXPECT_FALSE(report.error.empty()) << c.what;
    }
    // The same call on the database it holds delivers the copy.
    bytes = 0;
    const auto report = server::db::streamBackup({m_server.user, m_server.password, m_server.host},
                                                 (m_companyFolder / "made.fdb").string(), counted);
    EXPECT_TRUE(report.ok) << report.error;
    EXPECT_GT(bytes, 0u);
    // A sink that cannot keep the bytes fails the run.
    const auto refused = server::db::streamBackup(
        {m_server.user, m_server.password, m_server.host}, (m_companyFolder / "made.fdb").string(),
        [](const unsigned char*, size_t) { return false; });
    EXPECT_FALSE(refused.ok);
}

}  // namespace
}  // namespace server::app::testing
