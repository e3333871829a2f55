// SYSTEM_BACKUP over TCP on a live company: the archive lands in the
// company's own backup folder, holds both copies, and its main copy
// restores into a new database that opens with the rows written before;
// a second run rotates; a user without the backup right is refused; the
// support upload, switched off by the site, fails after the archive was
// made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "protocol/latin1.h"
#include "server/core/db/attachment.h"
#include "server/core/db/database_service.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/security/request_tables.h"
#include "tests/server/staff/staff_tcp_world.h"
#include "tests/support/zip_entries.h"

namespace server::app {
namespace {

using server::staff::testing::call;
using server::staff::testing::connectClient;
using server::staff::testing::request;
using server::staff::testing::StaffTcpWorld;

// The archive's entry names; the named entry extracted into `out`.
std::vector<std::string> zipEntries(const std::filesystem::path& archive,
                                    const std::string& extract = {},
                                    const std::filesystem::path& out = {}) {
    if (!extract.empty()) test_support::unzipEntry(archive, extract, out);
    return test_support::zipEntryNames(archive);
}

// The final reply to the request: pushes and progress messages skipped.
protocol::TClientServerMessage finalReply(testing::FrameClient& c,
                                          const protocol::TClientServerMessage& r) {
    using namespace std::chrono_literals;
    const int id = r.GetAsInteger("RequestID");
    protocol::TClientServerMessage none;
    none.Code = -100;
    if (!c.send(r)) return none;
    for (int i = 0; i < 200; ++i) {
        auto m = c.receive(60s);
        if (!m) break;
        if (m->Code != 0 && m->Code != 999 && m->GetAsInteger("RequestID") == id)
            return std::move(*m);
    }
    return none;
}

protocol::TClientServerMessage backup(bool noLog, bool sendSupport = false) {
    auto r = request("SYSTEM_BACKUP");
    r.SetAsBoolean("NO_LOG", noLog);
    r.SetAsBoolean("SEND_SUPPORT", sendSupport);
    return r;
}

TEST(SystemBackupOverTcp, ALiveCompanyIsBackedUpRestorableAndRotated) {
    StaffTcpWorld world(8, 2, true, {},
                        [](ProgramOptions& options) { options.system.supportUpload = false; });
    auto admin = connectClient(world);
    ASSERT_TRUE(admin);
    ASSERT_EQ(call(*admin, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}})).Code,
              1);
    ASSERT_EQ(
        call(*admin, request("ADDRESS_KINDS_ADD", {{"DESCRIPTION", "Antes de la copia"}})).Code, 1);

    auto reply = finalReply(*admin, backup(false));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_FALSE(reply.GetAsBoolean("DB_ERROR"));
    EXPECT_FALSE(reply.GetAsBoolean("DBLOG_ERROR"));
    EXPECT_GT(reply.Stream(0).size(), 0u);
    EXPECT_GT(reply.Stream(1).size(), 0u);
    const auto folder = world.folder.path() / "Backup" / "EMP1";
    const auto first = folder / "backup01.vrk";
    ASSERT_TRUE(std::filesystem::exists(first));
    // Only the archives stay: no copy or test restore made on the way.
    const auto folderFiles = [&folder] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(folderFiles(), std::vector<std::string>{"backup01.vrk"});

    // The archive's main copy restores into a new database that opens.
    const auto fbk = world.folder.path() / "extracted.fbk";
    EXPECT_EQ(zipEntries(first, "BASE.FBK", fbk),
              (std::vector<std::string>{"BASE.FBK", "LOGBASE.FBK"}));
    server::db::ConnectionParams restored;
    restored.database = (world.folder.path() / "restored.fdb").string();
    auto report = server::db::restoreDatabase({}, fbk.string(), restored.database);
    ASSERT_TRUE(report.ok) << report.error;
    {
        server::db::Attachment attachment = server::db::Attachment::open(restored);
        server::db::DbTransaction tx(attachment);
        server::db::TInterfaseDataset q(
            tx, "SELECT COUNT(*) FROM ADDRESS_KINDS WHERE DESCRIPTION = 'Antes de la copia'");
        q.Open();
        EXPECT_EQ(q.FieldAsInteger(0), 1);
    }

    // A second run without the log: the first archive moves to 02.
    const auto firstSize = std::filesystem::file_size(first);
    reply = finalReply(*admin, backup(true));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_FALSE(reply.HasParam("DBLOG_ERROR"));
    EXPECT_EQ(reply.StreamCount(), 1);
    EXPECT_EQ(zipEntries(first), std::vector<std::string>{"BASE.FBK"});
    ASSERT_TRUE(std::filesystem::exists(folder / "backup02.vrk"));
    EXPECT_EQ(std::filesystem::file_size(folder / "backup02.vrk"), firstSize);

    // The support upload is switched off: refused, but the archive was made.
    reply = finalReply(*admin, backup(true, true));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_NE(reply.GetAsString("ERROR_MSG").find("No se pudo conectar con el servidor de soporte"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder / "backup03.vrk"));
    EXPECT_EQ(folderFiles(),
              (std::vector<std::string>{"backup01.vrk", "backup02.vrk", "backup03.vrk"}));

    // Without the backup right: refused.
    auto add = request(
        "USERS_ADD",
        {{"NAME", "Ana Lopez"}, {"USERID", "analop"}, {"PASSWORD", "Qx7Clave"}, {"ENABLED", "T"}});
    server::accounts::testing::fillTable(add.Dataset(0), {"PARENT_UUID"}, {});
    ASSERT_EQ(call(*admin, std::move(add)).Code, 1);
    auto user = connectClient(world);
    ASSERT_TRUE(user);
    ASSERT_EQ(
        call(*user, request("LOGIN", {{"UserName", "ANALOP"}, {"Password", "Qx7Clave"}})).Code, 1);
    EXPECT_EQ(finalReply(*user, backup(true)).Code, 4);
    EXPECT_FALSE(std::filesystem::exists(folder / "backup04.vrk"));
}

// Links planted in the backup folder under the names the backup writes
// (the copy, the restore test, the fresh archive) are removed, never written
// through; a backup folder that is itself a link is refused.
TEST(SystemBackupOverTcp, PlantedLinksInTheBackupFolderAreNotWrittenThrough) {
    StaffTcpWorld world;
    auto admin = connectClient(world);
    ASSERT_TRUE(admin);
    ASSERT_EQ(call(*admin, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}})).Code,
              1);
    const auto folder = world.folder.path() / "Backup" / "EMP1";
    const auto outside = world.folder.path() / "fuera";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "victima.txt") << "intacto";
    std::filesystem::create_symlink(outside / "victima.txt", folder / "BASE.FBK");
    std::filesystem::create_symlink(outside / "hecho.fdb", folder / "dbtest.fdb");
    std::filesystem::create_symlink(outside / "hecho.zip", folder / "backup01.zip");

    auto reply = finalReply(*admin, backup(true));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    std::ifstream in(outside / "victima.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "intacto");
    EXPECT_FALSE(std::filesystem::exists(outside / "hecho.fdb"));
    EXPECT_FALSE(std::filesystem::exists(outside / "hecho.zip"));
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "BASE.FBK"));
    EXPECT_TRUE(std::filesystem::exists(folder / "backup01.vrk"));

    // The company's folder itself a link to elsewhere: refused.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory_symlink(outside, folder);
    reply = finalReply(*admin, backup(true));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_FALSE(std::filesystem::exists(outside / "backup01.vrk"));
}

// SYSTEM_CREATE_DB: the package holds both databases; the new main database
// knows this node's journal position and this node keeps the new node's,
// committed; the work folder is gone afterwards.
TEST(SystemBackupOverTcp, NodePackageHoldsBothDatabasesAndBothPositions) {
    StaffTcpWorld world;
    auto admin = connectClient(world);
    ASSERT_TRUE(admin);
    ASSERT_EQ(call(*admin, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}})).Code,
              1);
    EXPECT_EQ(finalReply(*admin, request("SYSTEM_CREATE_DB")).Code, 4);  // no node

    auto reply = finalReply(*admin, request("SYSTEM_CREATE_DB", {{"NODE_UUID", "NODE-NUEVO"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_FALSE(reply.GetAsBoolean("DB_ERROR"));
    EXPECT_FALSE(reply.GetAsBoolean("DBLOG_ERROR"));
    const auto package = world.folder.path() / "bases.zip";
    {
        std::ofstream out(package, std::ios::binary);
        out.write(reinterpret_cast<const char*>(reply.Stream(0).data()),
                  static_cast<std::streamsize>(reply.Stream(0).size()));
    }
    const auto base = world.folder.path() / "nuevo.fdb";
    EXPECT_EQ(zipEntries(package, "base.fdb", base),
              (std::vector<std::string>{"base.fdb", "Log_base.fdb"}));
    const std::string thisNode = world.company().NodeUUID();
    // Both positions where the node exchange reads them.
    const std::string position = server::core::testing::queryValue(
        base.string(),
        "SELECT COALESCE(\"VALUE\", '') FROM SYSCONFIG WHERE \"KEY\" = "
        "'/CONNECTIONS/NODES/" +
            thisNode + "'");
    // The journal holds the login at least: a time stamp of 17 digits
    // (milliseconds included) and an ID.
    EXPECT_GT(position.size(), 17u) << position;
    EXPECT_EQ(server::core::testing::queryValue(world.company().MainDatabase(),
                                                "SELECT \"VALUE\" FROM SYSCONFIG WHERE \"KEY\" = "
                                                "'/CONNECTIONS/NODES/NODE-NUEVO'"),
              position);
    // The new log holds the journal the copy's data came from (the logins
    // at least), without this site's pending messages.
    const auto log = world.folder.path() / "nuevo_log.fdb";
    EXPECT_EQ(zipEntries(package, "Log_base.fdb", log),
              (std::vector<std::string>{"base.fdb", "Log_base.fdb"}));
    EXPECT_NE(server::core::testing::queryValue(log.string(), "SELECT COUNT(*) FROM MESSAGE_LOG"),
              "0");
    EXPECT_EQ(
        server::core::testing::queryValue(log.string(), "SELECT COUNT(*) FROM FAILED_MESSAGES"),
        "0");
    EXPECT_FALSE(std::filesystem::exists(world.folder.path() / "Backup" / "EMP1" / "newdb"));
}

}  // namespace
}  // namespace server::app
