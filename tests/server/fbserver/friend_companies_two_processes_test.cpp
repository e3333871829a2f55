// Friend companies served by two Server processes on the Firebird server:
// company Norte lists Sur as a friend (FRIENDS=SUR[T]), both processes
// serve both. A change of Norte made through process A waits at Sur on a
// row another transaction holds; process B makes a later change. Neither
// process applies the later one first; A is killed (SIGKILL); once the row
// is let go, Sur has both changes, each once, in order, nothing among its
// pending messages, also after A is started again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/fbserver/firebird_server_company.h"

namespace server::app::testing {
namespace {

class FriendCompaniesTwoProcesses : public FirebirdServerCompany {
  protected:
    std::filesystem::path surBase() const { return m_companyFolder / "SUR.fdb"; }
    std::filesystem::path surLog() const { return m_companyFolder / "LOG_SUR.fdb"; }

    // A process's data folder: both companies on the Firebird server.
    void prepareFriends(const TempDir& node) const {
        prepareNode(node);
        std::ofstream(node.path() / "Server.INI")
            << "ENALBE_LOG=T\r\n[Companies]\r\nA=EMP1\r\nB=EMP2\r\n[EMP1]\r\nName=Norte\r\nbase="
            << (m_companyFolder / "BASE.fdb").string() << "\r\nip=" << m_server.host
            << "\r\nlog=" << (m_companyFolder / "LOG_BASE.fdb").string()
            << "\r\nlogip=" << m_server.host
            << "\r\nFRIENDS=SUR[T]\r\n[EMP2]\r\nName=Sur\r\nbase=" << surBase().string()
            << "\r\nip=" << m_server.host << "\r\nlog=" << surLog().string()
            << "\r\nlogip=" << m_server.host << "\r\n";
    }
    void serve(Node& node) const {
        if (node.port == 0) {
            prepareFriends(node.folder);
            node.port = FreePort();
        }
        node.server = startNode(node.folder, node.port);
        node.client = logIn(node.port);
        ASSERT_TRUE(node.client) << "the process on port " << node.port << " did not serve";
    }
    std::vector<std::string> atSur(std::string_view sql) const {
        return server::core::testing::queryRows(m_server.params(surBase()), sql);
    }
    std::vector<std::string> journal(const std::filesystem::path& log) const {
        return server::core::testing::queryRows(
            m_server.params(log),
            "SELECT MESSAGE_DESC FROM MESSAGE_LOG WHERE UPDATE_KIND = 2 ORDER BY PROCESS_DATETIME");
    }
    // Waits, bounded, until Sur has the phone kind.
    bool surHas(const std::string& description) const {
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        const std::string sql =
            "SELECT COUNT(*) FROM PHONE_KINDS WHERE DESCRIPTION = '" + description + "'";
        while (std::chrono::steady_clock::now() < deadline) {
            if (atSur(sql) == std::vector<std::string>{"1"}) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
};

TEST_F(FriendCompaniesTwoProcesses, TheProcessHoldingAWaitingChangeIsKilledAndNothingIsLost) {
    TwoNodes nodes;
    ASSERT_NO_FATAL_FAILURE(serve(nodes.a));
    ASSERT_NO_FATAL_FAILURE(serve(nodes.b));
    // A phone kind both companies have, held at Sur by a transaction of
    // this test.
    const std::string insert =
        "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('PK-HELD', 'Original', 'A')";
    server::core::testing::execAll(m_server.params(m_companyFolder / "BASE.fdb"), {insert});
    server::core::testing::execAll(m_server.params(surBase()), {insert});
    server::db::Attachment attachment = server::db::Attachment::open(m_server.params(surBase()));
    auto holder = std::make_unique<server::db::DbTransaction>(attachment);
    {
        server::db::TInterfaseDataset q(
            *holder, "UPDATE PHONE_KINDS SET DESCRIPTION = 'Del otro' WHERE UUID = 'PK-HELD'");
        q.ExecSQL();
        q.Close();
    }

    auto update =
        Request("PHONE_KINDS_UPDATE", 20, {{"UUID", "PK-HELD"}, {"DESCRIPTION", "Movil"}});
    ASSERT_EQ(Call(*nodes.a.client, update).Code, 1);
    ASSERT_EQ(AddPhoneKind(*nodes.b.client, 21, "Despues"), 1);
    // Both processes meet the held row; neither applies the later change.
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(atSur("SELECT COUNT(*) FROM PHONE_KINDS WHERE DESCRIPTION = 'Despues'"),
              std::vector<std::string>{"0"});

    ::kill(nodes.a.server->pid(), SIGKILL);
    EXPECT_TRUE(nodes.a.server->terminate(30s).has_value());
    nodes.a.client.reset();
    holder->rollback();
    holder.reset();
    attachment.detach();

    EXPECT_TRUE(surHas("Despues"));
    ASSERT_NO_FATAL_FAILURE(serve(nodes.a));
    // A started again takes nothing a second time.
    std::this_thread::sleep_for(4s);
    stopTwoNodes(nodes);
    EXPECT_EQ(atSur("SELECT DESCRIPTION FROM PHONE_KINDS WHERE UUID = 'PK-HELD'"),
              std::vector<std::string>{"Movil"});
    EXPECT_EQ(atSur("SELECT COUNT(*) FROM PHONE_KINDS WHERE DESCRIPTION = 'Despues'"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(server::core::testing::queryRows(m_server.params(surLog()),
                                               "SELECT COUNT(*) FROM FAILED_MESSAGES"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(journal(surLog()), journal(m_companyFolder / "LOG_BASE.fdb"));
    EXPECT_EQ(journal(surLog()).size(), 2u);
}

}  // namespace
}  // namespace server::app::testing
