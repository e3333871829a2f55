// The real Server program with a database trigger that runs deep on every
// transaction start (ON TRANSACTION START calling a procedure 40 levels
// deep, each level holding 1,900 terms on the stack: about 9.5 MB). Every
// thread of the server that starts a transaction runs it, the scheduler's
// and start-up's included; one with the system's 8 MiB stack ended the
// process within seconds, with nobody connected, and at every start after.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/server/app/program_test_support.h"
#include "tests/server/staff/gateway/deep_procedure.h"

namespace server::app::testing {
namespace {

// A connection logged in as the administrator: the reply of each request,
// pushes (code 0) skipped.
class AdminClient {
  public:
    bool open(uint16_t port) {
        if (!m_client.connect(port, 180s)) return false;
        auto login = Request("LOGIN", 1);
        login.SetAsString("UserName", "KOTAR");
        login.SetAsString("Password", "KOTAR");
        return call(login).Code == 1;
    }
    protocol::TClientServerMessage call(const protocol::TClientServerMessage& request) {
        protocol::TClientServerMessage none;
        none.Code = -1;
        if (!m_client.send(request)) return none;
        for (int skipped = 0; skipped < 20; ++skipped) {
            auto message = m_client.receive(120s);
            if (!message) return none;
            if (message->Code != 0) return std::move(*message);
        }
        return none;
    }
    protocol::TClientServerMessage sql(const std::string& command, const std::string& text) {
        auto request = Request(command, 2);
        request.SetAsString("TRANSACTION_UUID", "PROFUNDO");
        request.SetAsString("SQL", text);
        return call(request);
    }

  private:
    FrameClient m_client;
};

TEST(DeepTriggerProcess, TheServerLivesAndStartsAgain) {
    TempDir data;
    const uint16_t port = FreePort();
    const std::vector<std::string> args = {"-DATA=" + data.path().string(),
                                           "-PORT=" + std::to_string(port), "-LISTEN=127.0.0.1",
                                           "-HEADLESS", "-NODISCOVERY"};
    {
        ServerProcess server(args);
        AdminClient admin;
        ASSERT_TRUE(admin.open(port));
        auto reply = admin.sql("SQL_EXEC", server::staff::testing::deepProcedure(1900));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        ASSERT_EQ(admin.sql("SQL_COMMIT", "").Code, 1);
        reply = admin.sql("SQL_EXEC",
                          "CREATE TRIGGER DEEP_START ON TRANSACTION START AS "
                          "DECLARE X INTEGER; BEGIN SELECT R FROM DEEP(40) INTO :X; END");
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        ASSERT_EQ(admin.sql("SQL_COMMIT", "").Code, 1);
    }  // the administrator goes; the server stays
    {
        ServerProcess server(args);
        AdminClient admin;
        ASSERT_TRUE(admin.open(port));
        // Nobody asks anything for 8 seconds: the scheduler's own reads run.
        std::this_thread::sleep_for(8s);
        ASSERT_TRUE(server.running());
        // Past the engine's limit: its error, and the server answers on.
        auto reply = admin.sql("SQL_OPEN", "SELECT R FROM DEEP(1100)");
        EXPECT_EQ(reply.Code, 4);
        EXPECT_NE(reply.GetAsString("ERROR_MSG")
                      .find("Too many concurrent executions of the same request"),
                  std::string::npos)
            << reply.GetAsString("ERROR_MSG").substr(0, 200);
        EXPECT_EQ(admin.call(Request("SYSTEM_INFO", 3)).Code, 1);
        ASSERT_TRUE(server.running());
        ASSERT_TRUE(server.terminate(60s));
        EXPECT_EQ(server.exitCode(), 0);
    }
    // And it starts again, the trigger still there.
    ServerProcess server(args);
    AdminClient admin;
    ASSERT_TRUE(admin.open(port));
    auto reply = admin.sql("SQL_OPEN",
                           "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE "
                           "RDB$TRIGGER_NAME = 'DEEP_START'");
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply.Dataset(0).first();
    EXPECT_EQ(reply.Dataset(0).asString(0), "1");
    EXPECT_TRUE(server.running());
    ASSERT_TRUE(server.terminate(60s));
    EXPECT_EQ(server.exitCode(), 0);
}

}  // namespace
}  // namespace server::app::testing
