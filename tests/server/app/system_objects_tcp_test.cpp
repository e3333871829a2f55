// The system objects over real TCP sessions of a ServerProgram: client
// updates (uploaded by an administrator only, checked by MD5, handed out
// before login and read from disk as the peer takes them, names with a
// folder part refused), the configuration store's
// rights and the computer scope's owner, the company name SYSTEM_INFO
// lists as written by any road, and AUDIT of a changed row and of
// names that are not tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/latin1.h"
#include "server/core/system/file_digest.h"
#include "tests/server/security/request_tables.h"
#include "tests/server/staff/staff_tcp_world.h"
#include "tests/support/process_memory.h"

namespace server::app {
namespace {

using server::staff::testing::call;
using server::staff::testing::connectClient;
using server::staff::testing::request;
using server::staff::testing::StaffTcpWorld;
using testing::FrameClient;
using namespace std::chrono_literals;

const std::string kNoRights =
    protocol::utf8ToLatin1("Usted no tiene permisos suficientes para realizar esa operación.");

std::unique_ptr<FrameClient> loggedIn(StaffTcpWorld& world, const std::string& user,
                                      const std::string& password) {
    auto client = connectClient(world);
    if (!client) return nullptr;
    auto reply = call(*client, request("LOGIN", {{"UserName", user}, {"Password", password}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    return client;
}

// A user without any group or right.
std::unique_ptr<FrameClient> plainUser(StaffTcpWorld& world, FrameClient& admin) {
    auto add = request(
        "USERS_ADD",
        {{"NAME", "Ana Lopez"}, {"USERID", "analop"}, {"PASSWORD", "Qx7Clave"}, {"ENABLED", "T"}});
    server::accounts::testing::fillTable(add.Dataset(0), {"PARENT_UUID"}, {});
    auto reply = call(admin, std::move(add));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    return loggedIn(world, "ANALOP", "Qx7Clave");
}

protocol::TClientServerMessage upload(const std::string& name, const std::string& bytes,
                                      const std::string& md5, const std::string& linkedTo = "",
                                      const std::string& onlySid = "F") {
    auto r = request("EXEUPD_PUT", {{"FILENAME", name},
                                    {"FILEVERSION", "2.1"},
                                    {"MD5", md5},
                                    {"LINKEDTO", linkedTo},
                                    {"ONLY_SID", onlySid}});
    r.SetAsInteger("FILESIZE", static_cast<int32_t>(bytes.size()));
    r.Stream(0).write(bytes);
    return r;
}

TEST(SystemObjectsOverTcp, ClientUpdatesUploadedByAnAdministratorAndHandedOutBeforeLogin) {
    StaffTcpWorld world;
    auto admin = loggedIn(world, "KOTAR", "KOTAR");
    ASSERT_TRUE(admin);
    const std::string bytes = std::string("MZ\x90\0\x03", 5) + "programa cliente";
    const std::string md5 = server::core::md5Hex(bytes);
    EXPECT_EQ(server::core::md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");

    // Wrong digests: code 15 and nothing stored, the right one in lower case too.
    std::string lower = md5;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(call(*admin, upload("Cliente.exe", bytes, lower)).Code, 15);
    EXPECT_EQ(call(*admin, upload("Cliente.exe", bytes + "x", md5)).Code, 15);
    const auto folder = world.folder.path() / "Actualizacion";
    EXPECT_FALSE(std::filesystem::exists(folder / "Cliente.exe"));

    auto reply = call(*admin, upload("Cliente.exe", bytes, md5, "cliente"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    ASSERT_EQ(call(*admin, upload("Reservado.dll", "x", server::core::md5Hex("x"), "", "T")).Code,
              1);
    // A name that differs in case replaces the catalogued file and row.
    const std::string newer = bytes + " 2";
    ASSERT_EQ(
        call(*admin, upload("CLIENTE.EXE", newer, server::core::md5Hex(newer), "cliente")).Code, 1);
    EXPECT_EQ(server::core::testing::queryValue(
                  world.company().MainDatabase(),
                  "SELECT COUNT(*) || '|' || MIN(FILENAME) FROM EXE_VERSIONS WHERE "
                  "UPPER(FILENAME) = 'CLIENTE.EXE'"),
              "1|Cliente.exe");

    // Names with a folder part never leave the update folder.
    for (const char* name : {"../evil.exe", "..", "sub/x.exe", "..\\x.exe", "C:x.exe", ""}) {
        reply = call(*admin, upload(name, "x", server::core::md5Hex("x")));
        EXPECT_EQ(reply.Code, 4) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(world.folder.path() / "evil.exe"));

    // A plain user may not upload; a connection that has not logged in
    // neither. Both may list and download.
    auto user = plainUser(world, *admin);
    ASSERT_TRUE(user);
    reply = call(*user, upload("Otro.exe", "x", server::core::md5Hex("x")));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), kNoRights);
    auto guest = connectClient(world);
    ASSERT_TRUE(guest);
    EXPECT_EQ(call(*guest, upload("Otro.exe", "x", server::core::md5Hex("x"))).Code, 8);
    EXPECT_FALSE(std::filesystem::exists(folder / "Otro.exe"));

    reply = call(*guest, request("EXEUPD_AVAILABLE"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);  // the reserved file is left out
    auto all = request("EXEUPD_AVAILABLE");
    all.SetAsBoolean("ALL_FILES", true);
    EXPECT_EQ(call(*guest, std::move(all)).Dataset(0).rowCount(), 2u);
    reply = call(*guest, request("EXEUPD_AVAILABLE", {{"FILENAME", "CLIENTE"}}));
    ASSERT_EQ(reply.Dataset(0).rowCount(), 1u);

    reply = call(*guest, request("EXEUPD_GET", {{"FILENAME", "cliente.EXE"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(std::string(reply.Stream(0).view()), newer);
    EXPECT_EQ(reply.GetAsString("MD5"), server::core::md5Hex(newer));
    for (const char* name : {"../Server.INI", "../BASE.fdb", "/etc/passwd", "Nada.exe"}) {
        reply = call(*guest, request("EXEUPD_GET", {{"FILENAME", name}}));
        EXPECT_EQ(reply.Code, 4) << name;
        EXPECT_EQ(reply.Stream(0).size(), 0u) << name;
    }
}

// Links planted in the update folder serve nothing before login (nor after),
// and an upload under a planted name replaces the link, never its target.
TEST(SystemObjectsOverTcp, UpdateFolderLinksAreRefused) {
    StaffTcpWorld world;
    auto admin = loggedIn(world, "KOTAR", "KOTAR");
    ASSERT_TRUE(admin);
    const auto folder = world.folder.path() / "Actualizacion";
    const auto outside = world.folder.path() / "fuera";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(outside);
    std::filesystem::create_symlink("/etc/hostname", folder / "host.exe");
    std::filesystem::create_symlink(outside / "hecho.exe", folder / "colgante.exe");
    std::filesystem::create_symlink(outside / "parcial", folder / "Nuevo.exe.part");

    auto guest = connectClient(world);
    ASSERT_TRUE(guest);
    for (const char* name : {"host.exe", "HOST.EXE", "colgante.exe"}) {
        auto reply = call(*guest, request("EXEUPD_GET", {{"FILENAME", name}}));
        EXPECT_EQ(reply.Code, 4) << name;
        EXPECT_EQ(reply.Stream(0).size(), 0u) << name;
    }
    // The partial file's name is a dangling link: the upload fails, nothing
    // is made outside.
    EXPECT_EQ(call(*admin, upload("Nuevo.exe", "x", server::core::md5Hex("x"))).Code, 4);
    EXPECT_FALSE(std::filesystem::exists(outside / "parcial"));
    // Under a planted final name the link itself is replaced.
    ASSERT_EQ(call(*admin, upload("colgante.exe", "y", server::core::md5Hex("y"))).Code, 1);
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "colgante.exe"));
    EXPECT_FALSE(std::filesystem::exists(outside / "hecho.exe"));
    auto reply = call(*guest, request("EXEUPD_GET", {{"FILENAME", "colgante.exe"}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(std::string(reply.Stream(0).view()), "y");
}

// A large update file goes out as each peer reads it: peers that ask for it
// before login and do not read cost the server a piece of it each, never
// the file; each still gets the file whole, with its MD5, once it reads.
TEST(SystemObjectsOverTcp, ALargeUpdateFileIsReadFromDiskAsEachPeerTakesIt) {
    constexpr size_t kMiB = size_t{1} << 20;
    StaffTcpWorld world;
    const auto folder = world.folder.path() / "Actualizacion";
    std::filesystem::create_directories(folder);
    std::string file(64 * kMiB, '\0');
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 7 + i / 4093) % 253);
    {
        std::ofstream out(folder / "grande.exe", std::ios::binary);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    const std::string md5 = server::core::md5Hex(file);

    std::vector<std::unique_ptr<FrameClient>> peers;
    std::vector<protocol::TClientServerMessage> asked;
    const size_t before = test_support::residentBytes();
    ASSERT_TRUE(test_support::resetPeakRss());
    for (int i = 0; i < 4; ++i) {
        peers.push_back(connectClient(world));
        ASSERT_TRUE(peers.back());
        asked.push_back(request("EXEUPD_GET", {{"FILENAME", "grande.exe"}}));
        ASSERT_TRUE(peers.back()->send(asked.back()));
    }
    // Time for the server to answer all four into connections nobody reads.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const size_t peak = test_support::peakResidentBytes();
    EXPECT_LT(peak - std::min(peak, before), 48 * kMiB);

    for (size_t i = 0; i < peers.size(); ++i) {
        SCOPED_TRACE(i);
        std::optional<protocol::TClientServerMessage> reply;
        for (int skipped = 0; skipped < 10 && !reply; ++skipped) {
            auto m = peers[i]->receive(std::chrono::seconds(60));
            if (!m) break;
            if (m->GetAsInteger("RequestID") == asked[i].GetAsInteger("RequestID"))
                reply = std::move(m);
        }
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Code, 1);
        EXPECT_EQ(reply->GetAsString("MD5"), md5);
        EXPECT_TRUE(reply->Stream(0).view() == file);
    }
}

TEST(SystemObjectsOverTcp, SettingsRightsAndTheComputerScopesOwner) {
    StaffTcpWorld world;
    auto admin = loggedIn(world, "KOTAR", "KOTAR");
    ASSERT_TRUE(admin);
    auto user = plainUser(world, *admin);
    ASSERT_TRUE(user);
    auto post = [](const std::string& scope, const std::string& line) {
        auto r = request("SYSCONFIG_POST", {{"Command", scope}});
        r.Stream(0).write(line + "\r\n");
        return r;
    };
    // The system scope and the other users' settings are the administrator's.
    auto reply = call(*user, post("SYSTEM", "ADD:/PRUEBA/X=S1"));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), kNoRights);
    EXPECT_EQ(call(*user, post("USERS", "ADD:KOTAR/PRUEBA/X=S1")).Code, 4);
    EXPECT_EQ(call(*admin, post("SYSTEM", "ADD:/PRUEBA/X=S1")).Code, 1);
    // The session's own scopes are open; the computer is the peer's address.
    ASSERT_EQ(call(*user, post("CURRENT_COMPUTER", "ADD:/PRUEBA/Y=S2")).Code, 1);
    ASSERT_EQ(call(*user, post("CURRENT_USER", "ADD:/PRUEBA/Z=S3")).Code, 1);
    EXPECT_EQ(server::core::testing::queryRows(
                  world.company().MainDatabase(),
                  "SELECT ROOT || '|' || OWNER || '|' || \"KEY\" FROM SYSCONFIG WHERE \"KEY\" "
                  "STARTING WITH '/PRUEBA/' ORDER BY 1"),
              (std::vector<std::string>{"C|127.0.0.1|/PRUEBA/Y", "S|SYSTEM|/PRUEBA/X",
                                        "U|ANALOP|/PRUEBA/Z"}));
    reply = call(*admin,
                 request("SYSCONFIG_LOAD", {{"Command", "CURRENT_COMPUTER"}, {"Path", "/PRUEBA"}}));
    ASSERT_EQ(reply.Code, 1);
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
}

// The company name the first company of SYSTEM_INFO is listed under.
std::string listedCompanyName(FrameClient& client) {
    auto reply = call(client, request("SYSTEM_INFO"));
    if (reply.Code != 1) return "code " + std::to_string(reply.Code);
    return testing::firstListedCompanyName(reply);
}

// The company name SYSTEM_INFO lists is the one last written, by any road:
// SYSCONFIG_POST (any scope holding the key) and free SQL are listed by
// the next SYSTEM_INFO, a write of another attachment of the database as
// soon as its commit is heard; without the row the INI name is listed.
TEST(SystemObjectsOverTcp, SystemInfoListsTheCompanyNameLastWrittenByAnyRoad) {
    StaffTcpWorld world;
    auto admin = loggedIn(world, "KOTAR", "KOTAR");
    ASSERT_TRUE(admin);
    auto guest = connectClient(world);  // not logged in, as the login dialog asks
    ASSERT_TRUE(guest);
    auto post = [&](const std::string& scope, const std::string& line) {
        auto r = request("SYSCONFIG_POST", {{"Command", scope}});
        r.Stream(0).write(line + "\r\n");
        return call(*admin, std::move(r)).Code;
    };
    auto freeSql = [&](const std::string& text) {
        auto reply = call(*admin, request("SQL_EXEC", {{"TRANSACTION_UUID", "T"}, {"SQL", text}}));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        return call(*admin, request("SQL_COMMIT", {{"TRANSACTION_UUID", "T"}})).Code;
    };
    EXPECT_EQ(listedCompanyName(*guest), "Central");

    ASSERT_EQ(post("SYSTEM", "ADD:/INTERNAL/COMPANY_NAME=Quiltera Sur SA"), 1);
    EXPECT_EQ(listedCompanyName(*guest), "Quiltera Sur SA");
    ASSERT_EQ(post("SYSTEM", "MOD:/INTERNAL/COMPANY_NAME=Quiltera Norte SA"), 1);
    EXPECT_EQ(listedCompanyName(*guest), "Quiltera Norte SA");
    ASSERT_EQ(post("SYSTEM", "DEL:/INTERNAL/COMPANY_NAME"), 1);
    EXPECT_EQ(listedCompanyName(*guest), "Central");
    ASSERT_EQ(post("CURRENT_USER", "ADD:/INTERNAL/COMPANY_NAME=Quiltera Propia"), 1);
    EXPECT_EQ(listedCompanyName(*guest), "Quiltera Propia");

    ASSERT_EQ(freeSql("UPDATE SYSCONFIG SET \"VALUE\" = 'Quiltera Oeste SA' WHERE \"KEY\" = "
                      "'/INTERNAL/COMPANY_NAME'"),
              1);
    EXPECT_EQ(listedCompanyName(*guest), "Quiltera Oeste SA");

    server::core::testing::execAll(world.company().MainDatabase(),
                                   {"UPDATE SYSCONFIG SET \"VALUE\" = 'Quiltera Este SA' WHERE "
                                    "\"KEY\" = '/INTERNAL/COMPANY_NAME'"});
    std::string listed;
    for (int attempt = 0; attempt < 100 && listed != "Quiltera Este SA"; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(20ms);
        listed = listedCompanyName(*guest);
    }
    EXPECT_EQ(listed, "Quiltera Este SA");
}

TEST(SystemObjectsOverTcp, AuditOfAChangedRowAndOfNamesThatAreNotTables) {
    StaffTcpWorld world;
    auto admin = loggedIn(world, "KOTAR", "KOTAR");
    ASSERT_TRUE(admin);
    auto reply = call(*admin, request("ADDRESS_KINDS_ADD", {{"DESCRIPTION", "Oficina"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string uuid = reply.GetAsString("UUID");
    ASSERT_FALSE(uuid.empty());
    auto update = request("ADDRESS_KINDS_UPDATE", {{"UUID", uuid}, {"DESCRIPTION", "Deposito"}});
    ASSERT_EQ(call(*admin, std::move(update)).Code, 1);

    reply = call(*admin, request("AUDIT", {{"TABLE_NAME", "address_kinds"}, {"UUID", uuid}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_FALSE(reply.GetAsString("USER_NAME").empty());
    EXPECT_FALSE(reply.GetAsString("DATETIME").empty());
    EXPECT_FALSE(reply.GetAsString("START_DATETIME").empty());
    EXPECT_EQ(reply.GetAsString("END_DATETIME"), "");  // the session is still open

    for (const char* table :
         {"RDB$RELATIONS", "NO_SUCH_TABLE", "ADDRESS_KINDS t, USERS", "ADDRESS_KINDS\" t --", ""}) {
        reply = call(*admin, request("AUDIT", {{"TABLE_NAME", table}, {"UUID", uuid}}));
        EXPECT_EQ(reply.Code, 4) << table;
        EXPECT_NE(reply.GetAsString("ERROR_MSG").find("No existe la tabla"), std::string::npos)
            << table << ": " << reply.GetAsString("ERROR_MSG");
    }
}

}  // namespace
}  // namespace server::app
