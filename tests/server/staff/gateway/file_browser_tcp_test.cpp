// The server's file browser and free SQL over real TCP sessions: refused
// when the INI file leaves them off, to a plain user and outside the
// configured folders; then drives, listings, whole files in and out,
// copies (a failed one reported), deletions, and QUERYS_SERVER's queries
// and statements with their update kinds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "protocol/latin1.h"
#include "tests/server/staff/gateway/gateway_world.h"

namespace server::staff {
namespace {

namespace fs = std::filesystem;
using server::core::testing::queryValue;
using testing::call;
using testing::request;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names of a directory listing, in order.
std::vector<std::string> names(protocol::MemTable& list) {
    std::vector<std::string> out;
    for (list.first(); !list.eof(); list.next()) out.push_back(list.asString(0));
    return out;
}

TEST(FileBrowserOverTcp, OffUntilEnabledAndNeverOutsideItsFolders) {
    testing::GatewayWorld g;
    const fs::path root = g.world.folder.path() / "archivos";
    fs::create_directories(root);
    std::ofstream(g.world.folder.path() / "secreto.txt") << "no";

    auto reply = call(*g.admin, request("GET_FILE", {{"SRC", "C:\\a.txt"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server GET_FILE Error:\rEl acceso a los archivos del servidor no esta habilitado.");
    reply = call(*g.admin, request("QUERYS_SERVER", {{"QUERY", "SELECT 1 FROM RDB$DATABASE"}}));
    EXPECT_EQ(reply.Code, 4);

    g.addIni("[FileBrowser]\r\nEnabled=T\r\nC=" + root.string() + "\r\n");
    std::ofstream(root / "dentro.txt") << "si";
    // A path with a NUL: the system would stop at it and act on dentro.txt.
    const std::string outside[] = {"C:\\..\\secreto.txt", "C:/../../etc/passwd", "D:\\x",
                                   "/etc/passwd", std::string("C:\\dentro.txt\0.png", 18)};
    for (const std::string& path : outside) {
        reply = call(*g.admin, request("GET_FILE", {{"SRC", path}}));
        EXPECT_EQ(reply.Code, 4) << path;
        auto put = request("PUT_FILE", {{"DST", path}});
        put.Stream(0).write(std::string("x"));
        EXPECT_EQ(call(*g.admin, std::move(put)).Code, 4) << path;
        EXPECT_EQ(call(*g.admin, request("DEL_FILE", {{"SRC", path}})).Code, 4) << path;
    }
    EXPECT_EQ(fileText(g.world.folder.path() / "secreto.txt"), "no");
    EXPECT_EQ(fileText(root / "dentro.txt"), "si");

    // A plain user gets nothing, enabled or not.
    auto plain = g.plainSession();
    reply = call(*plain, request("GET_DRIVES"));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(
        reply.GetAsString("ERROR_MSG"),
        protocol::utf8ToLatin1("Usted no tiene permisos suficientes para realizar esa operación."));
}

TEST(FileBrowserOverTcp, DrivesListingsFilesCopiesAndDeletions) {
    testing::GatewayWorld g;
    const fs::path root = g.world.folder.path() / "archivos";
    fs::create_directories(root / "Sub");
    g.addIni("[FileBrowser]\r\nEnabled=T\r\nE=" + root.string() +
             "\r\nF=" + (g.world.folder.path() / "no-existe").string() + "\r\n");

    auto reply = call(*g.admin, request("GET_DRIVES"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    protocol::MemTable& drives = reply.Dataset(0);
    ASSERT_EQ(drives.rowCount(), 1u);  // F's folder does not exist
    drives.first();
    EXPECT_EQ(drives.asString(drives.fieldIndex("DriveLetter")), "E");
    EXPECT_GT(drives.asFloat(drives.fieldIndex("DiskSize")), 0.0);
    EXPECT_EQ(drives.asString(drives.fieldIndex("Serial")).size(), 9u);

    auto put = request("PUT_FILE", {{"DST", "E:\\Sub\\nota.txt"}});
    put.Stream(0).write(std::string("hola\0mundo", 10));
    ASSERT_EQ(call(*g.admin, std::move(put)).Code, 1);
    EXPECT_EQ(fileText(root / "Sub" / "nota.txt"), std::string("hola\0mundo", 10));
    put = request("PUT_FILE", {{"DST", "E:\\falta\\nota.txt"}});  // a missing folder
    EXPECT_EQ(call(*g.admin, std::move(put)).Code, 4);

    reply = call(*g.admin, request("GET_FILE", {{"SRC", "e:/Sub/nota.txt"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Stream(0).view(), std::string_view("hola\0mundo", 10));
    for (const char* missing : {"E:\\Sub\\otra.txt", "E:\\Sub"}) {
        reply = call(*g.admin, request("GET_FILE", {{"SRC", missing}}));
        EXPECT_EQ(reply.Code, 6) << missing;
        EXPECT_FALSE(reply.HasParam("ERROR_MSG"));
    }
    reply = call(*g.admin, request("GET_FILEEXISTS", {{"DST", "E:\\Sub\\nota.txt"}}));
    EXPECT_TRUE(reply.GetAsBoolean("Exists"));
    reply = call(*g.admin, request("GET_FILEEXISTS", {{"DST", "E:\\Sub"}}));
    EXPECT_FALSE(reply.GetAsBoolean("Exists"));

    // A copy replaces its target; a failed one is reported.
    ASSERT_EQ(call(*g.admin,
                   request("COPY_FILE", {{"SRC", "E:\\Sub\\nota.txt"}, {"DST", "E:\\copia.TXT"}}))
                  .Code,
              1);
    EXPECT_EQ(fileText(root / "copia.TXT"), std::string("hola\0mundo", 10));
    reply = call(*g.admin,
                 request("COPY_FILE", {{"SRC", "E:\\no-hay.txt"}, {"DST", "E:\\copia2.txt"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_FALSE(fs::exists(root / "copia2.txt"));

    // Listings: a folder with its separator; a prefix without it.
    reply = call(*g.admin, request("GET_FILEDIR", {{"DIR", "E:\\"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_GT(reply.GetAsFloat("DriveFree"), 0.0);
    protocol::MemTable& list = reply.Dataset(0);
    EXPECT_EQ(names(list), (std::vector<std::string>{"copia.TXT", "Sub"}));
    list.moveTo(1);
    EXPECT_EQ(list.asInteger(list.fieldIndex("FileAttr")) & 16, 16);
    list.moveTo(0);
    EXPECT_EQ(list.asInteger(list.fieldIndex("FileSize")), 10);
    EXPECT_EQ(list.asInteger(list.fieldIndex("FileAttr")) & 16, 0);
    reply = call(*g.admin, request("GET_FILEDIR", {{"DIR", "E:\\Sub\\"}}));
    EXPECT_EQ(names(reply.Dataset(0)), (std::vector<std::string>{".", "..", "nota.txt"}));
    reply = call(*g.admin, request("GET_FILEDIR", {{"DIR", "E:\\co"}}));
    EXPECT_EQ(names(reply.Dataset(0)), (std::vector<std::string>{"copia.TXT"}));
    reply = call(*g.admin, request("GET_FILEDIR", {{"DIR", "E:\\falta\\"}}));
    EXPECT_EQ(reply.Code, 1);
    EXPECT_EQ(reply.Dataset(0).rowCount(), 0u);
    reply = call(*g.admin, request("GET_FILEDIR", {{"DIR", ""}}));
    EXPECT_EQ(reply.Code, 1);
    EXPECT_EQ(reply.GetAsFloat("DriveFree"), 0.0);
    EXPECT_EQ(reply.Dataset(0).rowCount(), 0u);

    // Deletions: a folder is not a file, a full folder is not removed, a
    // drive's own folder never.
    EXPECT_EQ(call(*g.admin, request("DEL_FILE", {{"SRC", "E:\\Sub"}})).Code, 12);
    EXPECT_EQ(call(*g.admin, request("DEL_DIR", {{"SRC", "E:\\Sub"}})).Code, 12);
    EXPECT_EQ(call(*g.admin, request("DEL_FILE", {{"SRC", "E:\\Sub\\nota.txt"}})).Code, 1);
    EXPECT_EQ(call(*g.admin, request("DEL_FILE", {{"SRC", "E:\\Sub\\nota.txt"}})).Code, 12);
    EXPECT_EQ(call(*g.admin, request("DEL_DIR", {{"SRC", "E:\\Sub"}})).Code, 1);
    EXPECT_FALSE(fs::exists(root / "Sub"));
    EXPECT_EQ(call(*g.admin, request("DEL_FILE", {{"SRC", "E:\\copia.TXT"}})).Code, 1);
    EXPECT_EQ(call(*g.admin, request("DEL_DIR", {{"SRC", "E:\\"}})).Code, 12);
    EXPECT_TRUE(fs::exists(root));
}

// Links planted in a drive's folder lead nowhere: a dangling one (whose
// target would be made outside), one to /etc/hostname and one to a folder
// outside are refused for reads, writes, copies and tests alike.
TEST(FileBrowserOverTcp, PlantedLinksAreRefused) {
    testing::GatewayWorld g;
    const fs::path root = g.world.folder.path() / "archivos";
    const fs::path outside = g.world.folder.path() / "fuera";
    fs::create_directories(root);
    fs::create_directories(outside);
    std::ofstream(root / "propio.txt") << "propio";
    fs::create_symlink(outside / "creado.txt", root / "colgante");
    fs::create_symlink("/etc/hostname", root / "host");
    fs::create_directory_symlink(outside, root / "salida");
    g.addIni("[FileBrowser]\r\nEnabled=T\r\nE=" + root.string() + "\r\n");

    for (const char* path : {"E:\\colgante", "E:\\host", "E:\\salida\\nuevo.txt"}) {
        auto put = request("PUT_FILE", {{"DST", path}});
        put.Stream(0).write(std::string("x"));
        EXPECT_EQ(call(*g.admin, std::move(put)).Code, 4) << path;
        auto reply = call(*g.admin, request("GET_FILE", {{"SRC", path}}));
        EXPECT_NE(reply.Code, 1) << path;
        EXPECT_EQ(reply.Stream(0).size(), 0u) << path;
        reply = call(*g.admin, request("COPY_FILE", {{"SRC", "E:\\propio.txt"}, {"DST", path}}));
        EXPECT_EQ(reply.Code, 4) << path;
        reply = call(*g.admin, request("COPY_FILE", {{"SRC", path}, {"DST", "E:\\copia.txt"}}));
        EXPECT_EQ(reply.Code, 4) << path;
        reply = call(*g.admin, request("GET_FILEEXISTS", {{"DST", path}}));
        EXPECT_FALSE(reply.GetAsBoolean("Exists")) << path;
    }
    EXPECT_FALSE(fs::exists(outside / "creado.txt"));
    EXPECT_FALSE(fs::exists(outside / "nuevo.txt"));
    // Listed as themselves: neither the size nor the kind of a target.
    auto listing = call(*g.admin, request("GET_FILEDIR", {{"DIR", "E:\\"}}));
    ASSERT_EQ(listing.Code, 1);
    protocol::MemTable& list = listing.Dataset(0);
    for (list.first(); !list.eof(); list.next()) {
        const std::string name = list.asString(0);
        if (name == "propio.txt") continue;
        EXPECT_EQ(list.asInteger(list.fieldIndex("FileSize")), 0) << name;
        EXPECT_EQ(list.asInteger(list.fieldIndex("FileAttr")) & 16, 0) << name;
    }
    EXPECT_FALSE(fs::exists(root / "copia.txt"));
    // Deleting never reaches what a link points at; the dangling one, which
    // leads nowhere outside yet, goes itself.
    EXPECT_EQ(call(*g.admin, request("DEL_DIR", {{"SRC", "E:\\salida"}})).Code, 4);
    EXPECT_TRUE(fs::is_directory(outside));
    EXPECT_EQ(call(*g.admin, request("DEL_FILE", {{"SRC", "E:\\colgante"}})).Code, 1);
    EXPECT_FALSE(fs::is_symlink(root / "colgante"));
}

TEST(FreeSqlOverTcp, QueriesAndStatementsWithTheirUpdateKinds) {
    testing::GatewayWorld g;
    g.addIni("[FileBrowser]\r\nFreeSQL=T\r\n");
    const std::string db = g.world.company().MainDatabase();
    protocol::TClientServerMessage reply;
    // A query is what the engine prepares as one, however it is written.
    for (const char* query :
         {"select UUID from EMPLOYEE_SECTORS", "SELECT\n\tUUID FROM EMPLOYEE_SECTORS"}) {
        reply = call(*g.admin, request("QUERYS_SERVER", {{"QUERY", query}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(reply.Dataset(0).fieldCount(), 1) << query;
        EXPECT_FALSE(reply.HasParam("ROWS_AFFECTED")) << query;
    }

    struct Case {
        const char* uuid;
        const char* kind;  // UPDATE_KIND; nullptr: none
        const char* stays;
        bool fromSelect;  // INSERT ... SELECT: a statement, not a query
    };
    const Case cases[] = {{"FS-0", nullptr, "0", false}, {"FS-1", "0", "0", false},
                          {"FS-2", "4", "1", false},     {"FS-3", "1", "1", false},
                          {"FS-4", "9", "0", false},     {"FS-5", "4", "1", true},
                          {"FS-6", nullptr, "0", true}};
    for (const Case& c : cases) {
        const std::string values =
            c.fromSelect ? "SELECT '" + std::string(c.uuid) + "', 'Libre', 'A' FROM RDB$DATABASE"
                         : "VALUES ('" + std::string(c.uuid) + "', 'Libre', 'A')";
        auto r = request(
            "QUERYS_SERVER",
            {{"QUERY", "INSERT INTO EMPLOYEE_SECTORS (UUID, DESCRIPTION, STATUS) " + values}});
        if (c.kind) r.SetAsInteger("UPDATE_KIND", std::stoi(c.kind));
        reply = call(*g.admin, std::move(r));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(reply.GetAsInteger("ROWS_AFFECTED"), 1) << c.uuid;
        EXPECT_EQ(queryValue(db, "SELECT COUNT(*) FROM EMPLOYEE_SECTORS WHERE UUID = '" +
                                     std::string(c.uuid) + "'"),
                  c.stays)
            << c.uuid;
    }
    reply = call(*g.admin, request("QUERYS_SERVER", {{"QUERY", "DELETE FROM NO_SUCH_TABLE"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG").rfind("Server QUERYS_SERVER Error:\r", 0), 0u);
    // Free SQL alone does not open the files.
    EXPECT_EQ(call(*g.admin, request("GET_DRIVES")).Code, 4);
}

}  // namespace
}  // namespace server::staff
