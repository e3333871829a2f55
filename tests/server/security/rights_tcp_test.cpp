// Rights enforced by the server, over real TCP sessions of a ServerProgram:
// a user of a group with the browse right lists but cannot add; a grant by
// SECURITY_UPDATE reaches the user's open session as a push and the next
// add passes; a deny on the user beats the group's grant; a cycle of three
// groups is refused; a password change with a wrong current password is
// refused and keeps the stored hash. Afterwards no clear password is found
// in the database files, the journal or the debug log.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "tests/server/security/request_tables.h"
#include "tests/server/staff/staff_tcp_world.h"

namespace server::accounts {
namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;
using server::staff::testing::request;
using testing::addDeltaRow;
using testing::defineDelta;
using testing::fillTable;
using testing::permissionsOf;

const std::string kNoRights =
    protocol::utf8ToLatin1("Usted no tiene permisos suficientes para realizar esa operación.");

// Passwords that must never be found in clear.
constexpr const char* kPassword = "Qx7Clave";
constexpr const char* kWrongPassword = "Mx4Falsa";
constexpr const char* kNewPassword = "Wz9Nueva";

// Points the debug log, switched on, at a folder of its own for the test.
class DebugLogCapture {
  public:
    DebugLogCapture() : m_saved(protocol::currentDebugLogConfig()) {
        std::ofstream(m_folder.path() / "Server.INI") << "DEBUGGING=T\r\n";
        protocol::setDebugLogConfig(
            {m_folder.path() / "Server.INI", "Server", m_folder.path() / "log"});
    }
    ~DebugLogCapture() { protocol::setDebugLogConfig(m_saved); }
    std::filesystem::path folder() const { return m_folder.path() / "log"; }

  private:
    server::app::testing::TempDir m_folder;
    protocol::DebugLogConfig m_saved;
};

std::unique_ptr<FrameClient> client(server::staff::testing::StaffTcpWorld& world) {
    auto c = std::make_unique<FrameClient>();
    EXPECT_TRUE(c->connect(world.program->clientPort()));
    return c;
}

// The reply to the request (pushes before it are skipped).
protocol::TClientServerMessage call(FrameClient& c, protocol::TClientServerMessage r) {
    const int id = r.GetAsInteger("RequestID");
    EXPECT_TRUE(c.send(r));
    for (int i = 0; i < 20; ++i) {
        auto m = c.receive(20s);
        if (!m) break;
        if (m->Code != 0 && m->GetAsInteger("RequestID") == id) return std::move(*m);
    }
    protocol::TClientServerMessage none;
    none.Code = -100;
    return none;
}

// The next push of that name (other frames are skipped).
protocol::TClientServerMessage nextPush(FrameClient& c, const std::string& name) {
    for (int i = 0; i < 20; ++i) {
        auto m = c.receive(20s);
        if (!m) break;
        if (m->Code == 0 && m->GetAsString("Server") == name) return std::move(*m);
    }
    protocol::TClientServerMessage none;
    none.Code = -100;
    return none;
}

// SECURITY_UPDATE inserting values (item, kind detail, value) for one account.
protocol::TClientServerMessage grant(const std::string& accountKind, const std::string& account,
                                     const std::vector<std::array<std::string, 3>>& values) {
    auto r = request("SECURITY_UPDATE");
    defineDelta(r.Dataset(0));
    for (const auto& [item, detail, value] : values)
        addDeltaRow(r.Dataset(0), {"", item, detail, accountKind, account, value, "I"});
    return r;
}

protocol::TClientServerMessage saveGroup(const std::string& command, const std::string& uuid,
                                         const std::string& description,
                                         const std::vector<std::string>& parents,
                                         const std::vector<std::array<std::string, 2>>& members) {
    auto r = request(command, {{"DESCRIPTION", description}});
    if (!uuid.empty()) r.SetAsString("UUID", uuid);
    std::vector<std::vector<std::string>> parentRows;
    for (const std::string& parent : parents) parentRows.push_back({parent});
    fillTable(r.Dataset(0), {"PARENT_UUID"}, parentRows);
    std::vector<std::vector<std::string>> memberRows;
    for (const auto& [member, kind] : members) memberRows.push_back({member, kind});
    fillTable(r.Dataset(1), {"CHILD_UUID", "CHILD_KIND"}, memberRows);
    return r;
}

// A group and a user of it (password kPassword), saved through the
// administrator's session; empty keys (with the failure added) when a save
// failed.
struct GroupAndMember {
    std::string group;
    std::string user;
};
GroupAndMember groupWithMember(FrameClient& admin, const std::string& description,
                               const std::string& name, const std::string& userId) {
    auto reply = call(admin, saveGroup("USER_GROUPS_ADD", "", description, {}, {}));
    if (reply.Code != 1) {
        ADD_FAILURE() << "USER_GROUPS_ADD: " << reply.GetAsString("ERROR_MSG");
        return {};
    }
    GroupAndMember made{reply.GetAsString("UUID"), {}};
    auto addUser =
        request("USERS_ADD",
                {{"NAME", name}, {"USERID", userId}, {"PASSWORD", kPassword}, {"ENABLED", "T"}});
    fillTable(addUser.Dataset(0), {"PARENT_UUID"}, {{made.group}});
    reply = call(admin, std::move(addUser));
    if (reply.Code != 1) {
        ADD_FAILURE() << "USERS_ADD: " << reply.GetAsString("ERROR_MSG");
        return {};
    }
    made.user = reply.GetAsString("UUID");
    return made;
}

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RightsOverTcp, TheServerRefusesWhatTheSessionsRightsDoNotAllow) {
    DebugLogCapture log;
    server::staff::testing::StaffTcpWorld world;
    auto admin = client(world);
    ASSERT_EQ(call(*admin, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}})).Code,
              1);

    // A group that browses the address kinds (and may change its password),
    // and a user in it.
    const auto [group, ana] = groupWithMember(*admin, "Consultas", "Ana Lopez", "analop");
    ASSERT_FALSE(ana.empty());
    auto reply = call(*admin, grant("G", group,
                                    {{"SI_TABLES", "U_MODULE_BROWSE", "G"},
                                     {"SI_ADDRESSES_TYPES", "U_MODULE_BROWSE", "G"},
                                     {"SI_SYSTEM", "U_MODULE_BROWSE", "G"},
                                     {"SI_SECURITY", "U_MODULE_BROWSE", "G"},
                                     {"SI_USERS", "U_MODULE_BROWSE", "G"},
                                     {"SI_USER_CHANGEPASS", "U_PROCESS_BROWSE", "G"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");

    auto user = client(world);
    reply = call(*user, request("LOGIN", {{"UserName", "ANALOP"}, {"Password", kPassword}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(permissionsOf(reply.Dataset(0), "SI_ADDRESSES_TYPES"), "SK_BROWSE");

    // Browse but not add.
    EXPECT_EQ(call(*user, request("ADDRESS_KINDS_INFO")).Code, 1);
    reply = call(*user, request("ADDRESS_KINDS_ADD", {{"DESCRIPTION", "Oficina"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), kNoRights);
    // The editor and free administration are the administrator's.
    for (const char* command : {"SECURITY_INFO", "SECURITY_UPDATE", "USERS_ADD"}) {
        reply = call(*user, request(command));
        EXPECT_EQ(reply.Code, 4) << command;
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"), kNoRights) << command;
    }

    // A grant reaches the open session as a push; then the add passes.
    reply = call(*admin, grant("G", group,
                               {{"SI_TABLES", "U_MODULE_NEWITEM", "G"},
                                {"SI_ADDRESSES_TYPES", "U_MODULE_NEWITEM", "G"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    auto push = nextPush(*user, "SECURITY_UPDATE_CLIENT");
    ASSERT_EQ(push.Code, 0);
    EXPECT_EQ(permissionsOf(push.Dataset(0), "SI_ADDRESSES_TYPES"), "SK_NEWITEM;SK_BROWSE");
    reply = call(*user, request("ADDRESS_KINDS_ADD", {{"DESCRIPTION", "Oficina"}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");

    // A deny on the user beats the group's grant.
    reply = call(*admin, grant("U", ana, {{"SI_ADDRESSES_TYPES", "U_MODULE_NEWITEM", "D"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    push = nextPush(*user, "SECURITY_UPDATE_CLIENT");
    ASSERT_EQ(push.Code, 0);
    EXPECT_EQ(permissionsOf(push.Dataset(0), "SI_ADDRESSES_TYPES"), "SK_BROWSE");
    reply = call(*user, request("ADDRESS_KINDS_ADD", {{"DESCRIPTION", "Deposito"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), kNoRights);

    // Three groups in a cycle.
    std::string chain[3];
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> parents;
        if (i > 0) parents.push_back(chain[i - 1]);
        reply = call(*admin,
                     saveGroup("USER_GROUPS_ADD", "", "Ciclo " + std::to_string(i), parents, {}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        chain[i] = reply.GetAsString("UUID");
    }
    reply = call(*admin, saveGroup("USER_GROUPS_UPDATE", chain[0], "Ciclo 0", {chain[2]},
                                   {{chain[1], "G"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_NE(reply.GetAsString("ERROR_MSG").find("no puede pertenecer a si mismo"),
              std::string::npos);

    // A wrong current password keeps the stored hash; the right one changes it.
    const std::string base = (world.folder.path() / "BASE.fdb").string();
    const std::string hashQuery = "SELECT PASSWORD_HASH FROM USERS WHERE UUID = '" + ana + "'";
    const std::string before = server::core::testing::queryValue(base, hashQuery);
    reply = call(*user, request("ChangePassword_UPDATE", {{"OLD_PASSWORD", kWrongPassword},
                                                          {"NEW_PASSWORD", kNewPassword}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              protocol::utf8ToLatin1("Error en Cambio de Contraseña para Ana Lopez:\rLa "
                                     "contraseña ingresada difiere de la actual."));
    EXPECT_EQ(server::core::testing::queryValue(base, hashQuery), before);
    reply = call(*user, request("ChangePassword_UPDATE",
                                {{"OLD_PASSWORD", kPassword}, {"NEW_PASSWORD", kNewPassword}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_NE(server::core::testing::queryValue(base, hashQuery), before);
    auto again = client(world);
    EXPECT_EQ(
        call(*again, request("LOGIN", {{"UserName", "analop"}, {"Password", kNewPassword}})).Code,
        1);
    EXPECT_EQ(
        call(*again, request("LOGIN", {{"UserName", "analop"}, {"Password", kPassword}})).Code, 4);

    // No clear password in the databases, the journal or the log.
    world.program->stop();
    std::vector<std::filesystem::path> files = {base, world.logDatabase};
    if (std::filesystem::exists(log.folder())) {
        for (const auto& entry : std::filesystem::directory_iterator(log.folder()))
            files.push_back(entry.path());
    }
    ASSERT_GE(files.size(), 3u);  // at least one log file
    // The search itself finds what is there: the user id is stored in clear.
    EXPECT_NE(fileBytes(base).find("ANALOP"), std::string::npos);
    for (const auto& file : files) {
        const std::string bytes = fileBytes(file);
        for (const std::string secret :
             {std::string(kPassword), protocol::upperLatin1(kPassword), std::string(kWrongPassword),
              protocol::upperLatin1(kWrongPassword), std::string(kNewPassword),
              protocol::upperLatin1(kNewPassword)}) {
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << file;
        }
    }
}

// One rights save that changes a member's rights reaches the member's open
// session once: the reload that follows the command and the one the
// database's change event starts in the same process never both push it,
// whichever comes first. Grants and revokes in turn, each followed by a
// wait long enough for a second push.
TEST(RightsOverTcp, ARightsSaveReachesEachSessionOnce) {
    server::staff::testing::StaffTcpWorld world;
    auto admin = client(world);
    ASSERT_EQ(call(*admin, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}})).Code,
              1);
    const std::string group = groupWithMember(*admin, "Vendedores", "Luis Gil", "luisgil").group;
    ASSERT_FALSE(group.empty());
    // The item above the one the rounds grant and revoke.
    auto reply = call(*admin, grant("G", group, {{"SI_TABLES", "U_MODULE_BROWSE", "G"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    auto member = client(world);
    reply = call(*member, request("LOGIN", {{"UserName", "LUISGIL"}, {"Password", kPassword}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");

    for (int round = 0; round < 4; ++round) {
        const bool granting = round % 2 == 0;
        auto save = request("SECURITY_UPDATE");
        defineDelta(save.Dataset(0));
        addDeltaRow(save.Dataset(0), {"ONCEGRANT0000000000001", "SI_ADDRESSES_TYPES",
                                      "U_MODULE_BROWSE", "G", group, "G", granting ? "I" : "D"});
        reply = call(*admin, std::move(save));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(member->countPushes("SECURITY_UPDATE_CLIENT", 1500ms), 1) << "round " << round;
    }
}

}  // namespace
}  // namespace server::accounts
