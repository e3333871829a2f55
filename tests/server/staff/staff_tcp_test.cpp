// The staff commands over real TCP sessions: a ServerProgram on a temporary
// embedded company, clients of the frame protocol on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "server/app/program/server_program.h"
#include "server/app/status/headless_status_view.h"
#include "server/core/accounts/company_security.h"
#include "server/staff/register_staff_commands.h"
#include "tests/server/app/program/program_test_support.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/support/upgraded_database.h"

namespace server::staff {
namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;

struct TcpWorld {
    TcpWorld() : view(server::app::ServerInfo{"test", "test"}) {
        const auto base = folder.path() / "BASE.fdb";
        const auto log = folder.path() / "LOG_BASE.fdb";
        test_support::CopyUpgradedDatabase(base);
        server::core::testing::createLogDatabase(log.string());
        std::ofstream(folder.path() / "Server.INI")
            << "ENALBE_LOG=T\r\n[Companies]\r\nA=EMP1\r\n[EMP1]\r\nName=Central\r\nbase="
            << base.string() << "\r\nlog=" << log.string() << "\r\n";
        server::app::ProgramOptions options;
        options.iniFile = folder.path() / "Server.INI";
        options.connIni = folder.path() / "Conn.INI";
        options.companies.dataFolder = folder.path();
        options.listenAddress = "127.0.0.1";
        options.port = 0;
        options.nodeListener = false;
        options.discovery = false;
        options.workerLimit = 8;
        options.ioThreads = 2;
        void (*registerStaff)(server::core::ServerObjectRegistry&) = &RegisterStaffCommands;
        options.units.push_back({"staff", registerStaff, &UnregisterStaffCommands});
        program = std::make_unique<server::app::ServerProgram>(options, view);
        program->Start();
        logDatabase = log.string();
    }

    std::unique_ptr<FrameClient> client() {
        auto c = std::make_unique<FrameClient>();
        EXPECT_TRUE(c->connect(program->ClientPort()));
        return c;
    }

    server::app::testing::TempDir folder;
    server::app::HeadlessStatusView view;
    std::unique_ptr<server::app::ServerProgram> program;
    std::string logDatabase;
};

int nextId = 1;

protocol::TClientServerMessage request(
    const std::string& command, std::vector<std::pair<std::string, std::string>> fields = {}) {
    protocol::TClientServerMessage r;
    r.SetAsString("Server", command);
    r.SetAsInteger("RequestID", ++nextId);
    for (auto& [k, v] : fields) r.SetAsString(k, v);
    return r;
}

// The reply to the last request (pushes before it are skipped).
protocol::TClientServerMessage call(FrameClient& c, protocol::TClientServerMessage r) {
    const int id = r.GetAsInteger("RequestID");
    EXPECT_TRUE(c.send(r));
    for (int i = 0; i < 10; ++i) {
        auto m = c.receive(20s);
        if (!m) break;
        if (m->Code != 0 && m->GetAsInteger("RequestID") == id) return std::move(*m);
    }
    protocol::TClientServerMessage none;
    none.Code = -100;
    return none;
}

TEST(StaffOverTcp, LoginSessionsCompressionLogoutAndCataloguePushes) {
    TcpWorld world;
    auto first = world.client();
    auto second = world.client();

    auto reply = call(*first, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "bad"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Inicio de Sesion Usuario 'KOTAR':\rUsuario o Contrase\xF1"
              "a invalida.");
    reply = call(*first, request("ADDRESS_KINDS_INFO"));
    EXPECT_EQ(reply.Code, 8);

    reply = call(*first, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_GT(reply.Dataset(0).rowCount(), 0u);
    reply = call(*second, request("LOGIN", {{"UserName", "kotar"}, {"Password", "KOTAR"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(world.program->Runtime().Companies().First()->Security().Users().size(), 1u);

    for (int level : {1, 2, 3}) {
        auto set = request("LOGINSETCOMPRESSION");
        set.SetAsInteger("Level", level);
        ASSERT_EQ(call(*first, std::move(set)).Code, 1);
        reply = call(*first, request("ADDRESS_KINDS_INFO"));
        EXPECT_EQ(reply.Code, 1);
        EXPECT_EQ(first->lastKind(), level);
    }

    // A write of the first session reaches the second as a push.
    reply = call(*first, request("ADDRESS_KINDS_ADD", {{"DESCRIPTION", "Oficina"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    auto push = second->receive(10s);
    ASSERT_TRUE(push.has_value());
    EXPECT_EQ(push->Code, 0);
    EXPECT_EQ(push->GetAsString("Server"), "ADDRESS_KINDS_ADD");
    EXPECT_GE(server::core::testing::countRows(world.logDatabase, "MESSAGE_LOG"), 3);

    reply = call(*second, request("LOGOUT"));
    EXPECT_EQ(reply.Code, 1);
    reply = call(*second, request("ADDRESS_KINDS_INFO"));
    EXPECT_EQ(reply.Code, 8);
    reply =
        call(*first, request("ADDRESS_KINDS_INFO", {{"WHERE", "1=1) OR (SELECT 1 FROM USERS)"}}));
    EXPECT_EQ(reply.Code, 4);
}

}  // namespace
}  // namespace server::staff
