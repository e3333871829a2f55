// Friend companies in the real Server program: company Norte lists Sur as
// a friend (FRIENDS=SUR[T]); a change of Norte waits at Sur on a row another
// transaction holds, and the Server stops (SIGTERM) or dies (SIGKILL) while
// it waits (a free-SQL change's statement is cancelled by the stop). Started
// again, with the row let go, Sur has the change once and the one after it,
// in order, nothing among its pending messages.
#include <signal.h>

#include "tests/server/sites/site_processes.h"

namespace server::sites::site_testing {
namespace {

// One data folder with both companies, the journal on.
struct FriendsFolder {
    SiteFolder folder;  // Norte's databases
    std::string surBase, surLog;

    FriendsFolder() {
        surBase = (folder.folder.path() / "SUR.fdb").string();
        surLog = (folder.folder.path() / "LOG_SUR.fdb").string();
        folder.fresh();
        test_support::CopyUpgradedDatabase(surBase);
        server::core::testing::createLogDatabase(surLog);
        std::ofstream(folder.folder.path() / "Server.INI")
            << "ENALBE_LOG=T\r\n[Companies]\r\nA=EMP1\r\nB=EMP2\r\n[EMP1]\r\nName=Norte\r\nbase="
            << folder.base << "\r\nlog=" << folder.log << "\r\nFRIENDS=SUR[T]\r\n[EMP2]\r\n"
            << "Name=Sur\r\nbase=" << surBase << "\r\nlog=" << surLog
            << "\r\n[FileBrowser]\r\nFreeSQL=T\r\n";
    }
};

// A client of the running Server logged in to company `key`.
std::unique_ptr<FrameClient> logInTo(uint16_t port, const std::string& key) {
    auto client = std::make_unique<FrameClient>();
    if (!client->connect(port, 120s)) return nullptr;
    auto reply = replyTo(
        *client,
        request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}, {"COMPANY_UUID", key}}));
    if (!reply || reply->Code != 1) return nullptr;
    return client;
}

// The descriptions of the live phone kinds the client's company has.
std::vector<std::string> kindsOf(FrameClient& client) {
    auto reply = replyTo(client, request("PHONE_KINDS_INFO"));
    if (!reply) return {};
    return column(*reply, "DESCRIPTION");
}

bool has(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

TEST(FriendCompaniesProcess, AChangeWaitingAtTheFriendOutlivesAStopOrAKillOfTheServer) {
    struct Case {
        const char* name;
        int signal;
        bool freeSql;  // the held change is free SQL (the stop cancels its statement)
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM, false}, Case{"SIGKILL", SIGKILL, false},
                          Case{"SIGTERM, free SQL", SIGTERM, true}}) {
        SCOPED_TRACE(c.name);
        FriendsFolder f;
        // A phone kind both companies have.
        const std::string insert =
            "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('PK-HELD', 'Original', "
            "'A')";
        server::core::testing::execAll(f.folder.base, {insert});
        server::core::testing::execAll(f.surBase, {insert});

        const uint16_t port = FreePort();
        {
            Site norte(f.folder, port);
            ASSERT_TRUE(norte.start());
            // A session of Sur holds the row in its open transaction.
            auto sur = logInTo(port, "EMP2");
            ASSERT_TRUE(sur);
            auto hold = request("SQL_EXEC", {{"TRANSACTION_UUID", "T"},
                                             {"SQL",
                                              "UPDATE PHONE_KINDS SET DESCRIPTION = 'Del otro' "
                                              "WHERE UUID = 'PK-HELD'"}});
            auto held = replyTo(*sur, hold);
            ASSERT_TRUE(held && held->Code == 1);
            if (c.freeSql) {
                auto query = request(
                    "QUERYS_SERVER",
                    {{"QUERY",
                      "UPDATE PHONE_KINDS SET DESCRIPTION = 'Movil' WHERE UUID = 'PK-HELD'"}});
                query.SetAsInteger("UPDATE_KIND", 2);
                ASSERT_EQ(norte.call(std::move(query)).Code, 1);
            } else {
                auto update =
                    request("PHONE_KINDS_UPDATE", {{"UUID", "PK-HELD"}, {"DESCRIPTION", "Movil"}});
                ASSERT_EQ(norte.call(std::move(update)).Code, 1);
            }
            ASSERT_EQ(norte.call(request("PHONE_KINDS_ADD", {{"DESCRIPTION", "Despues"}})).Code, 1);
            // Sur's replay meets the held row and waits; the later change
            // waits behind it.
            std::this_thread::sleep_for(3s);
            EXPECT_FALSE(has(kindsOf(*sur), "Despues"));
            sur->close();
            norte.client.close();
            if (c.signal == SIGTERM) {
                ASSERT_TRUE(norte.stop());
            } else {
                ::kill(norte.process->pid(), SIGKILL);
                EXPECT_TRUE(norte.process->terminate(30s).has_value());
            }
        }

        {
            // Started again: the row is free, the changes arrive.
            Site again(f.folder, port);
            ASSERT_TRUE(again.start());
            auto sur = logInTo(port, "EMP2");
            ASSERT_TRUE(sur);
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (std::chrono::steady_clock::now() < deadline && !has(kindsOf(*sur), "Despues"))
                std::this_thread::sleep_for(200ms);
            sur->close();
            again.client.close();
            EXPECT_TRUE(again.stop());
        }
        EXPECT_EQ(server::core::testing::queryValue(
                      f.surBase, "SELECT DESCRIPTION FROM PHONE_KINDS WHERE UUID = 'PK-HELD'"),
                  "Movil");
        EXPECT_EQ(server::core::testing::queryValue(
                      f.surBase, "SELECT COUNT(*) FROM PHONE_KINDS WHERE DESCRIPTION = 'Despues'"),
                  "1");
        EXPECT_EQ(
            server::core::testing::queryValue(f.surLog, "SELECT COUNT(*) FROM FAILED_MESSAGES"),
            "0");
        // Each once in Sur's journal, the held change first.
        EXPECT_EQ(server::core::testing::queryRows(
                      f.surLog,
                      "SELECT MESSAGE_DESC FROM MESSAGE_LOG WHERE UPDATE_KIND = 2 ORDER BY "
                      "PROCESS_DATETIME"),
                  server::core::testing::queryRows(
                      f.folder.log,
                      "SELECT MESSAGE_DESC FROM MESSAGE_LOG WHERE UPDATE_KIND = 2 ORDER BY "
                      "PROCESS_DATETIME"));
    }
}

}  // namespace
}  // namespace server::sites::site_testing
