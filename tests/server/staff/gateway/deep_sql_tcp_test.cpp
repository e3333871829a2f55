// Free SQL that the engine runs deep or long: a procedure calling itself
// with a long expression at every level runs on the engine's stack up to
// the engine's own limit, which it answers with its error, and the server
// answers on; a statement past the deadline of free SQL is cancelled in the
// engine and answered, and its transaction serves the next statement.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "protocol/latin1.h"
#include "server/core/db/operation_deadline.h"
#include "server/staff/gateway/free_sql_shape.h"
#include "server/staff/gateway/sql_gateway.h"
#include "tests/server/staff/gateway/deep_procedure.h"
#include "tests/server/staff/gateway/gateway_world.h"

namespace server::staff {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using server::app::testing::FrameClient;
using server::core::testing::queryValue;
using testing::call;
using testing::deepProcedure;
using testing::firstValue;
using testing::repeated;
using testing::request;
using testing::sql;

// 1,900 terms a level: 400 levels need about 95 MB of stack, past the
// 64 MiB a request thread had (the server ended with SIGSEGV); 1,100 levels
// pass the engine's limit of 1,000 after about 250 MB. The gateway refuses
// such a procedure (its 1,000 levels would not fit the stack every host
// grants); made in the database by other means, it is answered all the same.
TEST(DeepSqlOverTcp, ADeepProcedureIsAnsweredAndTheServerLives) {
    testing::GatewayWorld g;
    auto tool = g.toolSession();
    ASSERT_TRUE(tool);
    auto reply = call(*tool, sql("SQL_EXEC", "DDL", deepProcedure(1900)));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(
        reply.GetAsString("ERROR_MSG"),
        "Server SQL_EXEC Error:\r" + freeSqlShapeRefusal(deepProcedure(1900), kBoundedStackBytes));
    server::core::testing::execAll(g.world.company().MainDatabase(), {deepProcedure(1900)});

    const auto since = Clock::now();
    EXPECT_EQ(firstValue(*tool, "SELECT R FROM DEEP(400)", 120s),
              std::to_string(400 * 401 / 2 * 1900));
    const std::string beyond = firstValue(*tool, "SELECT R FROM DEEP(1100)", 120s);
    EXPECT_EQ(beyond.rfind("code 4 Server SQL_OPEN Error:\r", 0), 0u) << beyond.substr(0, 200);
    EXPECT_NE(beyond.find("Too many concurrent executions of the same request"), std::string::npos)
        << beyond.substr(0, 200);
    EXPECT_LT(Clock::now() - since, 200s);
    EXPECT_EQ(call(*tool, request("SYSTEM_INFO")).Code, 1);
    EXPECT_EQ(firstValue(*tool, "SELECT R FROM DEEP(3)"), std::to_string(6 * 1900));
}

// A loop whose cost its text does not show is cancelled at the deadline on
// every road of free SQL and answered with its reason; its transaction
// serves the next statement, and no cancel is left behind for it.
TEST(DeepSqlOverTcp, FreeSqlPastItsDeadlineIsCancelledAndAnswered) {
    testing::GatewayWorld g(
        [](server::app::ProgramOptions& options) { options.freeSqlDeadline = 1s; });
    g.addIni("[FileBrowser]\r\nFreeSQL=T\r\n");
    auto tool = g.toolSession();
    ASSERT_TRUE(tool);
    const std::string loop =
        "EXECUTE BLOCK RETURNS (R BIGINT) AS BEGIN R = 0; WHILE (R < 9000000000) DO R = R + 1; "
        "SUSPEND; END";
    const std::string refusal = freeSqlDeadlineText(1s);
    for (const char* command : {"SQL_EXEC", "SQL_OPEN", "QUERYS_SERVER"}) {
        SCOPED_TRACE(command);
        const bool administrators = std::string(command) == "QUERYS_SERVER";
        const auto since = Clock::now();
        auto reply = administrators ? call(*g.admin, request(command, {{"QUERY", loop}}))
                                    : call(*tool, sql(command, "T1", loop));
        const auto took = Clock::now() - since;
        EXPECT_EQ(reply.Code, 4);
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
                  "Server " + std::string(command) + " Error:\r" + refusal);
        EXPECT_GE(took, 900ms);
        EXPECT_LT(took, 5s);
        // The same transaction (the company's for QUERYS_SERVER) goes on.
        reply = administrators
                    ? call(*g.admin, request(command, {{"QUERY", "SELECT 7 FROM RDB$DATABASE"}}))
                    : call(*tool, sql("SQL_OPEN", "T1", "SELECT 7 FROM RDB$DATABASE"));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        protocol::MemTable& rows = reply.Dataset(0);
        rows.first();
        EXPECT_EQ(rows.asString(0), "7");
    }
    // A statement within the deadline is not touched by it.
    EXPECT_EQ(firstValue(*tool, "SELECT COUNT(*) FROM RDB$RELATIONS"),
              queryValue(g.world.company().MainDatabase(), "SELECT COUNT(*) FROM RDB$RELATIONS"));
    EXPECT_EQ(call(*tool, sql("SQL_ROLLBACK", "T1", "")).Code, 1);
}

// EXECUTE STATEMENT of a text that the database builds as it runs, nested
// 1,500 deep: the engine does not look at the cancel while it prepares
// such a text (10,000 levels took it 3.7 GB and minutes), so the deadline
// answers it as soon as that preparing ends, before anything of it runs.
TEST(DeepSqlOverTcp, ATextBuiltInTheDatabaseIsAnsweredOnceItsPreparingEnds) {
    testing::GatewayWorld g(
        [](server::app::ProgramOptions& options) { options.freeSqlDeadline = 1s; });
    auto tool = g.toolSession();
    ASSERT_TRUE(tool);
    const std::string built =
        "EXECUTE BLOCK RETURNS (R INTEGER) AS DECLARE S VARCHAR(32000); BEGIN "
        "S = 'SELECT ' || LPAD('', 1500, '(') || '1' || LPAD('', 1500, ')') || "
        "' FROM RDB$DATABASE'; EXECUTE STATEMENT S INTO :R; "
        "WHILE (R < 2000000000) DO R = R + 1; SUSPEND; END";
    auto reply = call(*tool, sql("SQL_EXEC", "T1", built));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), "Server SQL_EXEC Error:\r" + freeSqlDeadlineText(1s));
    reply = call(*tool, sql("SQL_OPEN", "T1", "SELECT 7 FROM RDB$DATABASE"));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
}

// Definitions that store an expression the engine evaluates later, on
// every row read: past the bound each is refused with its reason and
// nothing of it is stored; ordinary ones are stored and work.
TEST(DeepSqlOverTcp, StoredExpressionsPastTheBoundAreRefusedOrdinaryOnesStored) {
    testing::GatewayWorld g;
    auto tool = g.toolSession();
    ASSERT_TRUE(tool);
    for (const char* made :
         {"CREATE TABLE PIEZAS (ID INTEGER NOT NULL, NOMBRE VARCHAR(40), PRECIO NUMERIC(15,2), "
          "CANTIDAD INTEGER)",
          "CREATE PROCEDURE UNO RETURNS (R INTEGER) AS BEGIN R = 1; SUSPEND; END"}) {
        ASSERT_EQ(call(*tool, sql("SQL_EXEC", "DDL", made)).Code, 1) << made;
        ASSERT_EQ(call(*tool, sql("SQL_COMMIT", "DDL", "")).Code, 1);
    }
    std::string around = "(SELECT R FROM UNO)";
    for (int i = 1; i < 1900; ++i) around += " + CANTIDAD";
    std::string factors;
    for (int i = 0; i < 25; ++i) factors += " * CANTIDAD";
    struct Case {
        std::string text;
        bool refused;
        const char* stored;  // counts it in the catalogue
    };
    const Case cases[] = {
        {"ALTER TABLE PIEZAS ADD HONDO COMPUTED BY (" + around + ")", true,
         "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME = 'HONDO' AND "
         "RDB$RELATION_NAME = 'PIEZAS'"},
        {"CREATE VIEW VHONDA AS SELECT " + around + " AS C FROM PIEZAS", true,
         "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'VHONDA'"},
        {"ALTER TABLE PIEZAS ADD CONSTRAINT KHONDO CHECK (" + around + " > 0)", true,
         "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME = 'KHONDO'"},
        {"CREATE INDEX IHONDO ON PIEZAS COMPUTED BY (PRECIO" + factors + ")", true,
         "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IHONDO'"},
        {"CREATE DOMAIN DHONDO AS INTEGER CHECK (VALUE IN (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, "
         "13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25))",
         true, "SELECT COUNT(*) FROM RDB$FIELDS WHERE RDB$FIELD_NAME = 'DHONDO'"},
        {"ALTER TABLE PIEZAS ADD TOTAL COMPUTED BY (PRECIO * CANTIDAD)", false,
         "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME = 'TOTAL' AND "
         "RDB$RELATION_NAME = 'PIEZAS'"},
        {"CREATE VIEW VPIEZAS AS SELECT ID, NOMBRE, PRECIO, CANTIDAD, TOTAL FROM PIEZAS WHERE "
         "CANTIDAD > 0",
         false, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'VPIEZAS'"},
        {"ALTER TABLE PIEZAS ADD CONSTRAINT KCANTIDAD CHECK (CANTIDAD >= 0 AND CANTIDAD < 1000)",
         false,
         "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME = 'KCANTIDAD'"},
        {"CREATE INDEX INOMBRE ON PIEZAS COMPUTED BY (UPPER(NOMBRE))", false,
         "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'INOMBRE'"},
        {"CREATE DOMAIN DPOSITIVO AS INTEGER DEFAULT 1 CHECK (VALUE > 0)", false,
         "SELECT COUNT(*) FROM RDB$FIELDS WHERE RDB$FIELD_NAME = 'DPOSITIVO'"},
    };
    int read = 0;
    const auto readValue = [&](const std::string& text) {
        const std::string name = "LEE" + std::to_string(++read);
        auto reply = call(*tool, sql("SQL_OPEN", name, text));
        EXPECT_EQ(call(*tool, sql("SQL_ROLLBACK", name, "")).Code, 1);
        if (reply.Code != 1)
            return "code " + std::to_string(reply.Code) + " " + reply.GetAsString("ERROR_MSG");
        reply.Dataset(0).first();
        return reply.Dataset(0).asString(0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        auto reply = call(*tool, sql("SQL_EXEC", "DDL", c.text));
        if (c.refused) {
            EXPECT_EQ(reply.Code, 4);
            EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
                      "Server SQL_EXEC Error:\r" + freeSqlShapeRefusal(c.text, kBoundedStackBytes));
            EXPECT_NE(freeSqlShapeRefusal(c.text, kBoundedStackBytes), "");
        } else {
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
            ASSERT_EQ(call(*tool, sql("SQL_COMMIT", "DDL", "")).Code, 1);
        }
        EXPECT_EQ(readValue(c.stored), c.refused ? "0" : "1");
    }
    // What was stored works: the computed column through the view.
    ASSERT_EQ(
        call(*tool, sql("SQL_EXEC", "DDL", "INSERT INTO PIEZAS VALUES (1, 'tuerca', 2.5, 4)")).Code,
        1);
    ASSERT_EQ(call(*tool, sql("SQL_COMMIT", "DDL", "")).Code, 1);
    EXPECT_EQ(
        readValue("SELECT COUNT(*) FROM VPIEZAS WHERE TOTAL = 10 AND UPPER(NOMBRE) = 'TUERCA'"),
        "1");
    EXPECT_EQ(call(*tool, request("SYSTEM_INFO")).Code, 1);
}

// Every stored kind the gateway bounds, its expression 100 levels deep
// in words glued to quotes, or thousands of predicates deep after a
// q'(a))' literal: refused with the reason through SQL_EXEC, and nothing
// of it is stored; the same kinds, shallow, are stored.
TEST(DeepSqlOverTcp, GluedAndQuotedSpellingsAreRefusedInEveryStoredKind) {
    using testing::gluedCase;
    using testing::hiddenAfterQuoted;
    testing::GatewayWorld g;
    auto tool = g.toolSession();
    ASSERT_TRUE(tool);
    ASSERT_EQ(
        call(*tool, sql("SQL_EXEC", "DDL", "CREATE TABLE PEGADA (B BOOLEAN, S VARCHAR(9))")).Code,
        1);
    ASSERT_EQ(call(*tool, sql("SQL_COMMIT", "DDL", "")).Code, 1);
    struct Kind {
        const char* name;
        std::string (*text)(const std::string& suffix, const std::string& expression);
        const char* stored;  // counts the objects of the kind named PEGADO%
    };
    // clang-format off
    const Kind kinds[] = {
        {"procedure", [](const std::string& n, const std::string& e) { return "CREATE PROCEDURE PEGADO" + n + " RETURNS (S VARCHAR(9)) AS DECLARE B BOOLEAN = TRUE; BEGIN S = " + e + "; SUSPEND; END"; },
         "SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME STARTING WITH 'PEGADO'"},
        {"function", [](const std::string& n, const std::string& e) { return "CREATE FUNCTION PEGADO" + n + " RETURNS VARCHAR(9) AS DECLARE B BOOLEAN = TRUE; BEGIN RETURN " + e + "; END"; },
         "SELECT COUNT(*) FROM RDB$FUNCTIONS WHERE RDB$FUNCTION_NAME STARTING WITH 'PEGADO'"},
        {"trigger", [](const std::string& n, const std::string& e) { return "CREATE TRIGGER PEGADO" + n + " ON CONNECT AS DECLARE B BOOLEAN = TRUE; DECLARE S VARCHAR(9); BEGIN S = " + e + "; END"; },
         "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME STARTING WITH 'PEGADO'"},
        {"view", [](const std::string& n, const std::string& e) { return "CREATE VIEW PEGADO" + n + " AS SELECT " + e + " AS S FROM PEGADA"; },
         "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING WITH 'PEGADO'"},
        {"column computed", [](const std::string& n, const std::string& e) { return "ALTER TABLE PEGADA ADD PEGADO" + n + " COMPUTED BY (" + e + ")"; },
         "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME STARTING WITH 'PEGADO'"},
        {"check", [](const std::string& n, const std::string& e) { return "ALTER TABLE PEGADA ADD CONSTRAINT PEGADO" + n + " CHECK (S IS NULL OR " + e + " = S)"; },
         "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME STARTING WITH 'PEGADO'"},
    };
    // clang-format on
    const std::string deep = "B" + repeated(" IS TRUE", 4000);
    int read = 0;
    const auto stored = [&](const char* count) {
        const std::string name = "LEE" + std::to_string(++read);
        auto reply = call(*tool, sql("SQL_OPEN", name, count));
        EXPECT_EQ(call(*tool, sql("SQL_ROLLBACK", name, "")).Code, 1);
        if (reply.Code != 1) return "code " + std::to_string(reply.Code);
        reply.Dataset(0).first();
        return reply.Dataset(0).asString(0);
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        for (const std::string& text :
             {kind.text(kind.name[0] + std::string("_G"), gluedCase(100)),
              kind.text(kind.name[0] + std::string("_Q"), hiddenAfterQuoted(deep))}) {
            auto reply = call(*tool, sql("SQL_EXEC", "DDL", text));
            EXPECT_EQ(reply.Code, 4);
            EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
                      "Server SQL_EXEC Error:\r" + freeSqlShapeRefusal(text, kBoundedStackBytes));
            EXPECT_NE(freeSqlShapeRefusal(text, kBoundedStackBytes), "");
        }
        EXPECT_EQ(stored(kind.stored), "0");
        const std::string shallow = kind.text(kind.name[0] + std::string("_S"), gluedCase(3));
        auto reply = call(*tool, sql("SQL_EXEC", "DDL", shallow));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        ASSERT_EQ(call(*tool, sql("SQL_COMMIT", "DDL", "")).Code, 1);
        EXPECT_EQ(stored(kind.stored), "1");
    }
    EXPECT_EQ(call(*tool, request("SYSTEM_INFO")).Code, 1);
}

// What the stop's cancel does to free SQL that runs when it comes, in a
// server of its own: the answer's text, or why there is none.
std::string answerToAStoppedStatement() {
    testing::GatewayWorld g;  // the default deadline: 120 seconds
    auto tool = g.toolSession();
    if (!tool) return "no session";
    const std::string loop =
        "EXECUTE BLOCK RETURNS (R BIGINT) AS BEGIN R = 0; WHILE (R < 9000000000) DO R = R + 1; "
        "SUSPEND; END";
    auto running = std::async(std::launch::async,
                              [&tool, &loop] { return call(*tool, sql("SQL_OPEN", "T1", loop)); });
    if (running.wait_for(1500ms) != std::future_status::timeout)
        return "it ended before the stop: " + running.get().GetAsString("ERROR_MSG");
    server::db::cancelAllOperations();
    if (running.wait_for(30s) != std::future_status::ready) return "not answered after the stop";
    auto reply = running.get();
    return std::to_string(reply.Code) + " " + reply.GetAsString("ERROR_MSG");
}

// A statement of free SQL that the server's stop cancels, long before its
// deadline, is answered that the server was stopping, not that the
// deadline passed. The stop's cancel holds for the rest of its process
// (every operation begun later is cut at once), so the case runs in a
// process of its own.
TEST(DeepSqlOverTcp, FreeSqlTheStopCancelsIsAnsweredThatTheServerWasStopping) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string answer = answerToAStoppedStatement();
            const bool right = answer == "4 Server SQL_OPEN Error:\r" + freeSqlStoppedText();
            std::fprintf(stderr, "%s\n", answer.c_str());
            std::_Exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace server::staff
