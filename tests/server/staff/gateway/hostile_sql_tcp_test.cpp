// Free SQL and named transactions against hostile gateway clients: deep
// statements refused at once on every road of free SQL, the server
// answering on; the named transactions of a session bounded, so logins and
// other sessions keep their attachments of the pool; a named transaction
// left idle rolled back, its name refused until the tool rolls it back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/latin1.h"
#include "server/core/context/client.h"
#include "server/staff/gateway/free_sql_shape.h"
#include "tests/server/staff/gateway/gateway_world.h"

namespace server::staff {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using server::app::testing::FrameClient;
using server::core::testing::queryValue;
using testing::call;
using testing::firstValue;
using testing::repeated;
using testing::request;
using testing::sql;

// How long a LOGIN of the administrator on a new connection takes to be
// answered 1; none when it was not.
std::optional<std::chrono::milliseconds> loginLatency(testing::StaffTcpWorld& world) {
    const auto since = Clock::now();
    auto c = testing::connectClient(world);
    if (!c) return std::nullopt;
    auto reply = call(*c, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}}));
    if (reply.Code != 1) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
}

// 30,000 terms of "+1" or of "'a'||", or 20,000 nested parentheses, on
// each road of free SQL: refused at once with the reason, before the
// engine sees them (they ended the server, or took it gigabytes and
// minutes); the server answers on, and statements at the bounds run.
TEST(HostileSqlOverTcp, DeepStatementsAreRefusedAtOnceAndTheServerAnswers) {
    testing::GatewayWorld g;
    g.addIni("[FileBrowser]\r\nFreeSQL=T\r\n");
    auto tool = g.toolSession();
    ASSERT_TRUE(tool);
    const std::string texts[] = {
        "SELECT 1" + repeated("+1", 29999) + " FROM RDB$DATABASE",
        "SELECT " + repeated("'a'||", 30000) + "'a' FROM RDB$DATABASE",
        "SELECT " + std::string(20000, '(') + "1" + std::string(20000, ')') + " FROM RDB$DATABASE",
    };
    for (const std::string& text : texts) {
        for (const char* command : {"SQL_EXEC", "SQL_OPEN", "QUERYS_SERVER"}) {
            SCOPED_TRACE(std::string(command) + " " + text.substr(0, 24));
            const bool administrators = std::string(command) == "QUERYS_SERVER";
            const auto since = Clock::now();
            auto reply = administrators ? call(*g.admin, request(command, {{"QUERY", text}}))
                                        : call(*tool, sql(command, "T1", text));
            const auto took = Clock::now() - since;
            EXPECT_EQ(reply.Code, 4);
            EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
                      "Server " + std::string(command) + " Error:\r" +
                          freeSqlShapeRefusal(text, kBoundedStackBytes));
            EXPECT_LT(took, 1s);
        }
    }
    // Nothing reached the database: no named transaction was opened.
    EXPECT_EQ(g.world.company().NamedTransactionCount(), 0u);

    EXPECT_EQ(call(*tool, request("SYSTEM_INFO")).Code, 1);
    EXPECT_EQ(
        firstValue(*tool, "SELECT 1" + repeated("+1", kMaxFreeSqlTerms - 1) + " FROM RDB$DATABASE"),
        std::to_string(kMaxFreeSqlTerms));
    EXPECT_EQ(firstValue(*tool, "SELECT " + std::string(kMaxFreeSqlDepth, '(') + "7" +
                                    std::string(kMaxFreeSqlDepth, ')') + " FROM RDB$DATABASE"),
              "7");
    auto reply =
        call(*g.admin, request("QUERYS_SERVER", {{"QUERY", "SELECT 1+1 FROM RDB$DATABASE"}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
}

// A statement that holds a named transaction and changes nothing.
protocol::TClientServerMessage hold(const std::string& transaction) {
    return sql("SQL_EXEC", transaction, "UPDATE NUMERACION SET NUMERO = NUMERO WHERE 1 = 0");
}

// One session asks for 24 named transactions (as many as the pool's
// attachments): it gets its share, and a LOGIN beside it is answered at
// once. Other sessions fill the company's share of the pool; past it a new
// name is refused, and still a LOGIN is answered at once; a transaction
// that ends gives its place to another.
TEST(HostileSqlOverTcp, NamedTransactionsOfASessionLeaveThePoolToOthers) {
    testing::GatewayWorld g;
    const server::core::NamedTransactionLimits limits;
    const size_t pool = g.world.company().MainPool().MaxConnections();
    const size_t companyShare = server::core::namedTransactionsOfCompany(limits, pool);
    ASSERT_LT(companyShare, pool);

    auto hog = g.toolSession();
    ASSERT_TRUE(hog);
    const std::string sessionFull = protocol::utf8ToLatin1(
        "Server SQL_EXEC Error:\rLa sesión ya tiene " + std::to_string(limits.perSession) +
        " transacciones con nombre abiertas; termine alguna con SQL_COMMIT o SQL_ROLLBACK antes "
        "de abrir otra.");
    size_t opened = 0;
    for (size_t i = 0; i < pool; ++i) {
        auto reply = call(*hog, hold("T" + std::to_string(i)));
        if (reply.Code == 1) {
            ++opened;
            continue;
        }
        EXPECT_EQ(reply.Code, 4);
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"), sessionFull);
    }
    EXPECT_EQ(opened, limits.perSession);
    auto latency = loginLatency(g.world);
    ASSERT_TRUE(latency);
    EXPECT_LT(*latency, 1000ms);

    std::vector<std::unique_ptr<FrameClient>> others;
    size_t held = opened;
    while (held < companyShare) {
        others.push_back(g.toolSession());
        ASSERT_TRUE(others.back());
        for (size_t i = 0; i < limits.perSession && held < companyShare; ++i, ++held) {
            auto reply = call(*others.back(), hold("T" + std::to_string(i)));
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        }
    }
    EXPECT_EQ(g.world.company().NamedTransactionCount(), companyShare);
    auto late = g.toolSession();
    ASSERT_TRUE(late);
    auto reply = call(*late, hold("T0"));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(
        reply.GetAsString("ERROR_MSG"),
        protocol::utf8ToLatin1("Server SQL_EXEC Error:\rYa hay " + std::to_string(companyShare) +
                               " transacciones con nombre abiertas en la compañía, el "
                               "máximo que el servidor admite junto a los demás usuarios; "
                               "intente más tarde."));
    latency = loginLatency(g.world);
    ASSERT_TRUE(latency);
    EXPECT_LT(*latency, 1000ms);
    // The transactions held still serve their sessions.
    EXPECT_EQ(call(*hog, hold("T0")).Code, 1);

    EXPECT_EQ(call(*hog, sql("SQL_ROLLBACK", "T0", "")).Code, 1);
    reply = call(*late, hold("T0"));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // A session that goes gives its places back.
    hog.reset();
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline &&
           g.world.company().NamedTransactionCount() > companyShare - (limits.perSession - 1))
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(g.world.company().NamedTransactionCount(), companyShare - (limits.perSession - 1));
}

// A named transaction without a statement past its deadline is rolled
// back and gives its attachment back. Its name then answers that its work
// was lost (a commit too, never a success for work that is gone) until the
// tool rolls it back; a transaction in use is not ended.
TEST(HostileSqlOverTcp, AnIdleNamedTransactionIsRolledBackAndItsNameRefusedUntilRolledBack) {
    testing::GatewayWorld g(
        [](server::app::ProgramOptions& options) { options.namedTransactions.idleDeadline = 1s; });
    const std::string db = g.world.company().MainDatabase();
    auto tool = g.toolSession();
    ASSERT_TRUE(tool);
    const std::string insert =
        "INSERT INTO NUMERACION (UUID, CLAVE, NUMERO) VALUES ('GW-IDLE', 'idle', 1)";
    auto reply = call(*tool, sql("SQL_EXEC", "T1", insert));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(g.world.company().NamedTransactionCount(), 1u);
    // A transaction kept busy past the deadline stays.
    reply = call(*tool, sql("SQL_OPEN", "T2", "SELECT 1 FROM RDB$DATABASE"));
    ASSERT_EQ(reply.Code, 1);
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(250ms);
        ASSERT_EQ(call(*tool, sql("SQL_OPEN", "T2", "SELECT 1 FROM RDB$DATABASE")).Code, 1);
    }
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline && g.world.company().NamedTransactionCount() > 1)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(g.world.company().NamedTransactionCount(), 1u);  // T2's
    EXPECT_EQ(queryValue(db, "SELECT COUNT(*) FROM NUMERACION WHERE UUID = 'GW-IDLE'"), "0");

    const std::string lost = server::core::namedTransactionEndedText("T1");
    for (const char* command : {"SQL_EXEC", "SQL_OPEN", "SQL_COMMIT"}) {
        reply = call(*tool, sql(command, "T1", "SELECT 1 FROM RDB$DATABASE"));
        EXPECT_EQ(reply.Code, 4) << command;
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
                  "Server " + std::string(command) + " Error:\r" + lost);
    }
    EXPECT_EQ(call(*tool, sql("SQL_ROLLBACK", "T1", "")).Code, 1);
    reply = call(*tool, sql("SQL_EXEC", "T1", insert));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(call(*tool, sql("SQL_COMMIT", "T1", "")).Code, 1);
    EXPECT_EQ(queryValue(db, "SELECT COUNT(*) FROM NUMERACION WHERE UUID = 'GW-IDLE'"), "1");
}

}  // namespace
}  // namespace server::staff
