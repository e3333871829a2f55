// A write whose connection to the database is lost while it commits: the
// engine may have stored it before its answer was lost, so the reply says
// that the outcome is unknown and asks to look before repeating it, never
// that the write failed; the change and its journal row stay together
// whichever way the engine went, and the next write passes.
//
// The moment is made by the database itself: a commit trigger of the test's
// marks the commit (in an autonomous transaction the test reads) and then
// keeps it running until the test ends that attachment through
// MON$ATTACHMENTS, as an administrator or a failing server would.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "protocol/latin1.h"
#include "tests/server/fbserver/firebird_server_company.h"
#include "tests/support/eventually.h"

namespace server::app::testing {
namespace {

constexpr const char* kSlowDescription = "Lenta al confirmar";

TEST_F(FirebirdServerCompany, AWriteWhoseCommitLosesItsConnectionIsAnsweredAsOfUnknownOutcome) {
    Node node;
    ASSERT_NO_FATAL_FAILURE(startServing(node));
    const auto main = m_server.params(m_companyFolder / "BASE.fdb");
    server::core::testing::execAll(
        main, {"CREATE TABLE TEST_COMMIT_MARKS (ATTACHMENT_ID BIGINT)",
               std::string("CREATE TRIGGER TEST_SLOW_KIND FOR PHONE_KINDS AFTER INSERT AS "
                           "DECLARE DONE INTEGER; BEGIN IF (NEW.DESCRIPTION = '") +
                   kSlowDescription +
                   "') THEN DONE = RDB$SET_CONTEXT('USER_TRANSACTION', 'SLOW_COMMIT', '1'); END",
               // Bounded: a commit that is not ended goes on after 60 s.
               "CREATE TRIGGER TEST_SLOW_COMMIT ON TRANSACTION COMMIT AS "
               "DECLARE STARTED TIMESTAMP; BEGIN "
               "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'SLOW_COMMIT') = '1') THEN BEGIN "
               "IN AUTONOMOUS TRANSACTION DO "
               "INSERT INTO TEST_COMMIT_MARKS (ATTACHMENT_ID) VALUES (CURRENT_CONNECTION); "
               "STARTED = CAST('NOW' AS TIMESTAMP); "
               "WHILE (DATEDIFF(MILLISECOND FROM STARTED TO CAST('NOW' AS TIMESTAMP)) < 60000) DO "
               "STARTED = STARTED; END END"});
    // The node's attachments were made before the triggers: a new start
    // opens them anew.
    stopServing(node);
    node.server = startNode(node.folder, node.port);
    node.client = logIn(node.port);
    ASSERT_TRUE(node.client);

    auto write = std::async(std::launch::async, [&] {
        return Call(*node.client,
                    Request("PHONE_KINDS_ADD", 7, {{"DESCRIPTION", kSlowDescription}}));
    });
    std::string attachment;
    const bool committing =
        test_support::TimeUntil([&] {
            attachment = queryMain("SELECT FIRST 1 ATTACHMENT_ID FROM TEST_COMMIT_MARKS");
            return attachment != "<no row>";
        }).has_value();
    if (committing) {
        server::core::testing::execAll(
            main, {"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + attachment});
    }
    ASSERT_EQ(write.wait_for(120s), std::future_status::ready);
    const protocol::TClientServerMessage reply = write.get();
    ASSERT_TRUE(committing) << "the write never reached its commit: code " << reply.Code << " "
                            << reply.GetAsString("ERROR_MSG");

    const std::string text = reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Code, 4) << text;
    EXPECT_NE(text.find(protocol::utf8ToLatin1(
                  "No se pudo confirmar si el cambio quedó guardado: la conexión con la base de "
                  "datos se perdió al confirmarlo. Verifique antes de repetirlo.")),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;

    // Stored or not, the change and its journal row went together.
    const std::string stored = queryMain(std::string("SELECT COUNT(*) FROM PHONE_KINDS WHERE "
                                                     "DESCRIPTION = '") +
                                         kSlowDescription + "'");
    const auto journaled = [&] {
        const std::string like = std::string("MESSAGE_DESC LIKE '%''") + kSlowDescription + "''%'";
        return std::stoi(queryMain("SELECT COUNT(*) FROM JOURNAL_OUTBOX WHERE " + like)) +
               std::stoi(queryLog("SELECT COUNT(*) FROM MESSAGE_LOG WHERE " + like));
    };
    EXPECT_EQ(std::to_string(journaled()), stored);
    std::cout << "[ figure   ] write whose commit lost its connection: " << stored << " row stored"
              << std::endl;

    // The node goes on serving: the next write passes on a fresh attachment.
    EXPECT_TRUE(test_support::Eventually(
        [&] { return AddPhoneKind(*node.client, 8, "Tras la perdida") == 1; },
        "a write passes again"));
    stopServing(node);
}

}  // namespace
}  // namespace server::app::testing
