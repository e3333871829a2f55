// The real Server program with a database trigger that runs deep on every
// transaction start (ON TRANSACTION START calling a procedure 40 levels
// deep, each level holding 1,900 terms on the stack: about 9.5 MB). Every
// thread of the server that starts a transaction runs it, the scheduler's
// and start-up's included; one with the system's 8 MiB stack ended the
// process within seconds, with nobody connected, and at every start after.
// The gateway no longer lets such a procedure in (its 1,000 levels would
// not fit the stack every host grants); it is made in the database by
// other means, as a tool or an older server could have made it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/command_line.h"
#include "platform/file_settings_store.h"
#include "platform/program_paths.h"
#include "platform/settings_store.h"
#include "server/core/db/engine_thread.h"
#include "server/staff/gateway/free_sql_shape.h"
#include "tests/server/app/program_test_support.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/staff/gateway/deep_procedure.h"

namespace server::app::testing {
namespace {

// A connection logged in as the administrator: the reply of each request,
// pushes (code 0) and progress messages (999) skipped.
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
            if (message->Code != 0 && message->Code != 999) return std::move(*message);
        }
        return none;
    }
    protocol::TClientServerMessage sql(const std::string& command, const std::string& text,
                                       const std::string& transaction = "PROFUNDO") {
        auto request = Request(command, 2);
        request.SetAsString("TRANSACTION_UUID", transaction);
        request.SetAsString("SQL", text);
        return call(request);
    }
    // Runs and commits one statement; answers the failure's text, or empty.
    std::string execAndCommit(const std::string& text) {
        auto reply = sql("SQL_EXEC", text);
        if (reply.Code != 1)
            return "SQL_EXEC " + std::to_string(reply.Code) + ": " +
                   reply.GetAsString("ERROR_MSG").substr(0, 300);
        reply = sql("SQL_COMMIT", "");
        if (reply.Code != 1) return "SQL_COMMIT: " + reply.GetAsString("ERROR_MSG");
        return {};
    }
    void close() { m_client.close(); }

  private:
    FrameClient m_client;
};

std::vector<std::string> serverArgs(const TempDir& data, uint16_t port) {
    return {"-DATA=" + data.path().string(), "-PORT=" + std::to_string(port), "-LISTEN=127.0.0.1",
            "-HEADLESS", "-NODISCOVERY"};
}

// Writes a setting of the server's instance into the data folder.
void writeInstanceSetting(const TempDir& data, const std::vector<std::string>& args,
                          const std::string& name, int64_t value) {
    platform::ProgramPaths paths;
    paths.dataFolder = data.path();
    platform::FileSettingsStore settings(paths.settingsFile());
    settings.writeInteger(platform::instanceSettingsKey(platform::settingsInstanceName(args)), name,
                          value);
}

// Runs and commits `statements` on the company's main database of the
// data folder, the server stopped (outside the gateway and its bounds),
// without running the site's triggers they make on this thread's stack.
void makeInDatabase(const TempDir& data, const std::vector<std::string_view>& statements) {
    std::filesystem::path found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path()))
        if (entry.path().filename() == "BASE.fdb") found = entry.path();
    ASSERT_FALSE(found.empty());
    server::db::ConnectionParams params;
    params.database = found.string();
    params.noDatabaseTriggers = true;
    server::core::testing::execAll(params, statements);
}

// Starts the server on `args` and stops it with 0; the gateway refuses
// `refused` (code 4, naming the stack).
void startAndStop(const std::vector<std::string>& args, uint16_t port,
                  const std::string& refused = {}) {
    ServerProcess server(args);
    AdminClient admin;
    ASSERT_TRUE(admin.open(port));
    if (!refused.empty()) {
        auto reply = admin.sql("SQL_EXEC", refused);
        EXPECT_EQ(reply.Code, 4);
        EXPECT_NE(reply.GetAsString("ERROR_MSG").find("16 MiB"), std::string::npos)
            << reply.GetAsString("ERROR_MSG").substr(0, 300);
    }
    admin.close();
    ASSERT_TRUE(server.terminate(120s));
    ASSERT_EQ(server.exitCode(), 0);
}

// Starts the server again on `args` (of `program`, or the server's):
// it answers, the triggers named by `where` (a condition on RDB$TRIGGERS)
// number `expected`, and it stops with 0.
void expectStartsAgainWithTriggers(const std::vector<std::string>& args, uint16_t port,
                                   const std::string& where, const std::string& expected,
                                   const std::string& program = {}) {
    ServerProcess server(args, program);
    AdminClient admin;
    ASSERT_TRUE(admin.open(port));
    auto reply = admin.sql("SQL_OPEN", "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE " + where);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply.Dataset(0).first();
    EXPECT_EQ(reply.Dataset(0).asString(0), expected);
    admin.close();
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.terminate(120s));
    EXPECT_EQ(server.exitCode(), 0);
}

TEST(DeepTriggerProcess, TheServerLivesAndStartsAgain) {
    TempDir data;
    const uint16_t port = FreePort();
    const std::vector<std::string> args = serverArgs(data, port);
    const std::string deep = server::staff::testing::deepProcedure(1900);
    ASSERT_NO_FATAL_FAILURE(startAndStop(args, port, deep));
    ASSERT_NO_FATAL_FAILURE(
        makeInDatabase(data, {deep,
                              "CREATE TRIGGER DEEP_START ON TRANSACTION START AS DECLARE X "
                              "INTEGER; BEGIN SELECT R FROM DEEP(40) INTO :X; END"}));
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
    expectStartsAgainWithTriggers(args, port, "RDB$TRIGGER_NAME = 'DEEP_START'", "1");
}

// Deep ON CONNECT, ON TRANSACTION START and ON DISCONNECT triggers (a
// procedure whose levels hold 1,900 terms, called 60 levels deep: about
// 15 MB of stack) made in the database: a backup and a node package
// (which copy the data without the site's triggers, and whose threads are
// engine threads), a stop (whose attachments close on an engine thread)
// and a start again all end well.
TEST(DeepTriggerProcess, BackupPackageRestartAndStopUnderDeepConnectionTriggers) {
    TempDir data;
    const uint16_t port = FreePort();
    const std::vector<std::string> args = serverArgs(data, port);
    ASSERT_NO_FATAL_FAILURE(startAndStop(args, port));
    std::vector<std::string> made = {server::staff::testing::deepProcedure(1900)};
    for (const char* event : {"CONNECT", "TRANSACTION START", "DISCONNECT"}) {
        const std::string name = std::string("DEEP_") + (event[0] == 'T' ? "TS" : event);
        made.push_back("CREATE TRIGGER " + name + " ON " + event +
                       " AS DECLARE X INTEGER; BEGIN SELECT R FROM DEEP(60) INTO :X; END");
    }
    ASSERT_NO_FATAL_FAILURE(makeInDatabase(data, {made.begin(), made.end()}));
    {
        ServerProcess server(args);
        AdminClient admin;
        ASSERT_TRUE(admin.open(port));
        auto backup = Request("SYSTEM_BACKUP", 3);
        backup.SetAsBoolean("NO_LOG", false);
        backup.SetAsBoolean("SEND_SUPPORT", false);
        auto reply = admin.call(backup);
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_FALSE(reply.GetAsBoolean("DB_ERROR"));
        ASSERT_TRUE(server.running());
        auto package = Request("SYSTEM_CREATE_DB", 4);
        package.SetAsString("NODE_UUID", "NODE-PROFUNDO");
        reply = admin.call(package);
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_GT(reply.StreamCount(), 0);
        ASSERT_TRUE(server.running());
        admin.close();
        ASSERT_TRUE(server.terminate(120s));
        EXPECT_EQ(server.exitCode(), 0);
    }
    // Started again with the triggers: it answers, and stops with 0.
    expectStartsAgainWithTriggers(args, port, "RDB$TRIGGER_NAME STARTING WITH 'DEEP_'", "3");
}

// The real Server under an address-space limit far below what 4 GiB for
// each engine thread would take (16 GiB: about 116 MiB each): it starts,
// answers a login; a routine whose 1,000 levels would not fit the stack
// every host grants is refused at the gateway with the reason, one that
// fits runs 990 levels deep; and it stops with 0.
// prlimit's arguments that start the server on `args` under 3 GiB of
// address space.
std::vector<std::string> underThreeGiB(const std::vector<std::string>& args) {
    std::vector<std::string> limited = {"--as=" + std::to_string(size_t{3} << 30), "--",
                                        QUILTERA_SERVER_BINARY};
    for (const std::string& arg : args) limited.push_back(arg);
    return limited;
}

TEST(DeepTriggerProcess, TheServerRunsUnderAnAddressSpaceLimit) {
    TempDir data;
    const uint16_t port = FreePort();
    std::vector<std::string> args = {"--as=" + std::to_string(size_t{16} << 30), "--",
                                     QUILTERA_SERVER_BINARY};
    for (const std::string& arg : serverArgs(data, port)) args.push_back(arg);
    ServerProcess server(args, "/usr/bin/prlimit");
    AdminClient admin;
    ASSERT_TRUE(admin.open(port));
    EXPECT_EQ(admin.call(Request("SYSTEM_INFO", 3)).Code, 1);
    auto reply = admin.sql("SQL_EXEC", server::staff::testing::deepProcedure(1900));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_NE(reply.GetAsString("ERROR_MSG").find("MiB"), std::string::npos)
        << reply.GetAsString("ERROR_MSG").substr(0, 300);
    ASSERT_EQ(admin.execAndCommit(server::staff::testing::deepProcedure(1)), "");
    reply = admin.sql("SQL_OPEN", "SELECT R FROM DEEP(990)");
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG").substr(0, 300);
    reply.Dataset(0).first();
    EXPECT_EQ(reply.Dataset(0).asString(0), std::to_string(990 * 991 / 2));
    ASSERT_EQ(admin.sql("SQL_COMMIT", "").Code, 1);
    admin.close();
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.terminate(120s));
    EXPECT_EQ(server.exitCode(), 0);
}

// What the gateway accepts runs on every host: the deepest procedure it
// lets in and the site's triggers calling it 990 levels deep on connect,
// transaction start, commit and rollback and disconnect, made with no
// limit on the process (4 GiB stacks), run under an address-space limit of
// 3 GiB (22 MiB stacks): the server starts, answers, stops with 0 and
// starts again. So do connect and transaction start triggers of the
// deepest nesting a body may hold (665 levels of IF .. ELSE, each a
// statement of its own; one more is refused). There a computed column and
// a view of 1,900 terms around a call of the procedure are refused with
// the reason, and nothing of them is stored.
TEST(DeepTriggerProcess, WhatTheGatewayAcceptedRunsUnderThreeGiB) {
    TempDir data;
    const uint16_t port = FreePort();
    const std::vector<std::string> args = serverArgs(data, port);
    const char* const events[] = {"CONNECT", "TRANSACTION START", "TRANSACTION COMMIT",
                                  "TRANSACTION ROLLBACK", "DISCONNECT"};
    {
        ServerProcess server(args);
        AdminClient admin;
        ASSERT_TRUE(admin.open(port));
        ASSERT_EQ(admin.execAndCommit(server::staff::testing::deepProcedure(1)), "");
        int n = 0;
        for (const char* event : events)
            ASSERT_EQ(
                admin.execAndCommit("CREATE TRIGGER DEEP_" + std::to_string(++n) + " ON " + event +
                                    " AS DECLARE X INTEGER; BEGIN SELECT R FROM DEEP(990) "
                                    "INTO :X; END"),
                "")
                << event;
        const auto nestedElse = [](const std::string& event, int levels) {
            std::string text = "CREATE TRIGGER DEEP_ELSE_" + event.substr(0, 1) + " ON " + event +
                               " AS DECLARE X INTEGER = 0; BEGIN ";
            for (int i = 0; i < levels; ++i) text += "IF (X > 1) THEN X = 2; ELSE ";
            return text + "X = 1; END";
        };
        for (const std::string event : {"CONNECT", "TRANSACTION START"}) {
            auto reply = admin.sql("SQL_EXEC", nestedElse(event, 666));
            EXPECT_EQ(reply.Code, 4) << event;
            ASSERT_EQ(admin.execAndCommit(nestedElse(event, 665)), "") << event;
        }
        admin.close();
        ASSERT_TRUE(server.terminate(120s));
        ASSERT_EQ(server.exitCode(), 0);
    }
    const std::vector<std::string> limited = underThreeGiB(args);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ServerProcess server(limited, "/usr/bin/prlimit");
        AdminClient admin;
        ASSERT_TRUE(admin.open(port));
        auto reply = admin.sql("SQL_OPEN", "SELECT R FROM DEEP(990)");
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG").substr(0, 300);
        reply.Dataset(0).first();
        EXPECT_EQ(reply.Dataset(0).asString(0), std::to_string(990 * 991 / 2));
        ASSERT_EQ(admin.sql("SQL_COMMIT", "").Code, 1);
        std::string around = "(SELECT R FROM DEEP(5))";
        for (int i = 1; i < 1900; ++i) around += "+1";
        for (const std::string& text :
             {"CREATE TABLE HONDA (A INTEGER, C COMPUTED BY (" + around + "))",
              "CREATE VIEW VHONDA AS SELECT " + around + " AS C FROM RDB$DATABASE"}) {
            reply = admin.sql("SQL_EXEC", text);
            EXPECT_EQ(reply.Code, 4);
            EXPECT_NE(reply.GetAsString("ERROR_MSG").find("16 MiB"), std::string::npos)
                << reply.GetAsString("ERROR_MSG").substr(0, 300);
        }
        reply = admin.sql("SQL_OPEN",
                          "SELECT (SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME "
                          "STARTING WITH 'DEEP_') || '/' || (SELECT COUNT(*) FROM RDB$RELATIONS "
                          "WHERE RDB$RELATION_NAME IN ('HONDA', 'VHONDA')) FROM RDB$DATABASE",
                          "LECTURA");
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        reply.Dataset(0).first();
        EXPECT_EQ(reply.Dataset(0).asString(0), "7/0");
        ASSERT_EQ(admin.sql("SQL_ROLLBACK", "", "LECTURA").Code, 1);
        EXPECT_EQ(admin.call(Request("SYSTEM_INFO", 3)).Code, 1);
        admin.close();
        ASSERT_TRUE(server.running());
        ASSERT_TRUE(server.terminate(120s));
        EXPECT_EQ(server.exitCode(), 0);
    }
}

// The attacks that ended the server under 3 GiB while the measure knew
// only the constructs that had been probed (postfix predicates, COLLATE
// and a SIMILAR TO pattern's parentheses), or read CASE'a' as a literal's
// prefix and missed the end of q'(a))': deep enough for any stack the host
// gives, through SQL_OPEN, and ON CONNECT triggers made of them through
// SQL_EXEC. Each is refused with code 4 and the measure's reason, nothing
// is stored, and the server answers on and starts again.
TEST(DeepTriggerProcess, PostfixPredicatesCollationsAndPatternsAreRefusedUnderThreeGiB) {
    TempDir data;
    const uint16_t port = FreePort();
    const std::vector<std::string> limited = underThreeGiB(serverArgs(data, port));
    const server::staff::testing::GrammarAttacks attacks = server::staff::testing::grammarAttacks();
    const auto refusal = [](const char* command, const std::string& text) {
        return "Server " + std::string(command) + " Error:\r" +
               server::staff::freeSqlShapeRefusal(text, server::staff::kBoundedStackBytes);
    };
    {
        ServerProcess server(limited, "/usr/bin/prlimit");
        AdminClient admin;
        ASSERT_TRUE(admin.open(port));
        for (const std::string& text : attacks.queries) {
            ASSERT_NE(refusal("SQL_OPEN", text), refusal("SQL_OPEN", ""));
            const auto reply = admin.sql("SQL_OPEN", text, "LECTURA");
            EXPECT_EQ(reply.Code, 4) << text.substr(0, 80);
            EXPECT_EQ(reply.GetAsString("ERROR_MSG"), refusal("SQL_OPEN", text))
                << text.substr(0, 80);
        }
        for (const std::string& text : attacks.connectTriggers) {
            ASSERT_NE(refusal("SQL_EXEC", text), refusal("SQL_EXEC", ""));
            const auto reply = admin.sql("SQL_EXEC", text);
            EXPECT_EQ(reply.Code, 4) << text.substr(0, 80);
            EXPECT_EQ(reply.GetAsString("ERROR_MSG"), refusal("SQL_EXEC", text))
                << text.substr(0, 80);
        }
        EXPECT_EQ(admin.call(Request("SYSTEM_INFO", 3)).Code, 1);
        admin.close();
        ASSERT_TRUE(server.running());
        ASSERT_TRUE(server.terminate(120s));
        EXPECT_EQ(server.exitCode(), 0);
    }
    expectStartsAgainWithTriggers(limited, port,
                                  "RDB$TRIGGER_NAME STARTING WITH 'HONDO_AL_CONECTAR'", "0",
                                  "/usr/bin/prlimit");
}

// The way out of a site trigger that ends every start, tried on one that
// needs far more stack than isql-fb's 8 MiB to compile again (15,000
// nested loops, about 12 MB; made in the database on an engine thread, as
// a tool could have made it): with the system's stack, switching it off in
// isql-fb ends isql-fb; scripts/isql-without-triggers raises the stack
// first, switches it off and the server starts.
TEST(DeepTriggerProcess, TheWayOutSwitchesOffTheDeepestTrigger) {
    TempDir data;
    const uint16_t port = FreePort();
    const std::vector<std::string> args = serverArgs(data, port);
    ASSERT_NO_FATAL_FAILURE(startAndStop(args, port));
    std::string nested;
    for (int i = 0; i < 15000; ++i) nested += "WHILE (B) DO ";
    const std::string trigger =
        "CREATE TRIGGER DEEP_START ON CONNECT AS DECLARE B BOOLEAN = FALSE; DECLARE X INTEGER; "
        "BEGIN " +
        nested + "X = 1; END";
    server::db::runOnEngineThread([&] { makeInDatabase(data, {trigger}); });
    std::filesystem::path base;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path()))
        if (entry.path().filename() == "BASE.fdb") base = entry.path();
    const std::string input = (data.path() / "off.sql").string();
    std::ofstream(input) << "ALTER TRIGGER DEEP_START INACTIVE;\nCOMMIT;\n";
    const std::string quiet = " < " + input + " > /dev/null 2>&1";
    // With the system's stack, isql-fb itself ends with a signal.
    const int plain =
        std::system(("sh -c 'ulimit -s 8192; exec isql-fb -nodbtriggers -user SYSDBA " +
                     base.string() + "'" + quiet)
                        .c_str());
    EXPECT_TRUE(WIFEXITED(plain) && WEXITSTATUS(plain) > 128) << plain;
    // The script switches it off.
    const int script = std::system(
        (std::string(QUILTERA_SCRIPTS_DIR) + "/isql-without-triggers " + base.string() + quiet)
            .c_str());
    EXPECT_EQ(script, 0);
    expectStartsAgainWithTriggers(
        args, port, "RDB$TRIGGER_NAME = 'DEEP_START' AND RDB$TRIGGER_INACTIVE = 1", "1");
}

// Triggers that loop on the commit and on the rollback of the transactions
// that ask it (a context variable of the transaction), so that the
// server's own transactions go through.
// (Short statements: each within the gateway's bound of a routine's.)
const char* const kLoopingTriggers[] = {
    "CREATE TRIGGER LOOP_COMMIT ON TRANSACTION COMMIT AS DECLARE I INTEGER = 0; DECLARE L "
    "VARCHAR(1); BEGIN L = RDB$GET_CONTEXT('USER_TRANSACTION', 'LOOP'); "
    "IF (L = 'C') THEN WHILE (1 = 1) DO I = 1 - I; END",
    "CREATE TRIGGER LOOP_ROLLBACK ON TRANSACTION ROLLBACK AS DECLARE I INTEGER = 0; DECLARE L "
    "VARCHAR(1); BEGIN L = RDB$GET_CONTEXT('USER_TRANSACTION', 'LOOP'); "
    "IF (L = 'R') THEN WHILE (1 = 1) DO I = 1 - I; END",
};

// Makes LOOPED and the looping triggers on a server of its own: a pooled
// attachment opened before the triggers were made may not run them, one
// opened after a start does.
void makeLoopingTriggers(const std::vector<std::string>& args, uint16_t port) {
    ServerProcess server(args);
    AdminClient admin;
    ASSERT_TRUE(admin.open(port));
    ASSERT_EQ(admin.execAndCommit("CREATE TABLE LOOPED (N INTEGER)"), "");
    for (const char* trigger : kLoopingTriggers) ASSERT_EQ(admin.execAndCommit(trigger), "");
    admin.close();
    ASSERT_TRUE(server.terminate(120s));
    ASSERT_EQ(server.exitCode(), 0);
}

std::string loopOn(char when) {
    return std::string("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'LOOP', '") + when +
           "') FROM RDB$DATABASE";
}

// The free-SQL deadline covers the commit and the rollback: a commit whose
// trigger loops is answered as cancelled and leaves nothing committed, a
// session that goes with a transaction whose rollback loops frees its
// thread; the server stops with 0.
TEST(DeepTriggerProcess, ALoopingCommitOrRollbackEndsAtTheFreeSqlDeadline) {
    TempDir data;
    const uint16_t port = FreePort();
    const std::vector<std::string> args = serverArgs(data, port);
    writeInstanceSetting(data, args, "FreeSqlSeconds", 2);
    ASSERT_NO_FATAL_FAILURE(makeLoopingTriggers(args, port));
    ServerProcess server(args);
    AdminClient admin;
    ASSERT_TRUE(admin.open(port));

    ASSERT_EQ(admin.sql("SQL_EXEC", "INSERT INTO LOOPED VALUES (1)").Code, 1);
    ASSERT_EQ(admin.sql("SQL_OPEN", loopOn('C')).Code, 1);
    const auto start = std::chrono::steady_clock::now();
    auto reply = admin.sql("SQL_COMMIT", "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_EQ(reply.Code, 4);
    EXPECT_NE(reply.GetAsString("ERROR_MSG").find("FreeSqlSeconds"), std::string::npos)
        << reply.GetAsString("ERROR_MSG");
    reply = admin.sql("SQL_OPEN", "SELECT COUNT(*) FROM LOOPED", "LECTURA");
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply.Dataset(0).first();
    EXPECT_EQ(reply.Dataset(0).asString(0), "0");
    ASSERT_EQ(admin.sql("SQL_ROLLBACK", "", "LECTURA").Code, 1);

    // A second session goes with a transaction whose rollback loops.
    {
        AdminClient leaving;
        ASSERT_TRUE(leaving.open(port));
        ASSERT_EQ(leaving.sql("SQL_OPEN", loopOn('R')).Code, 1);
    }
    // The server answers meanwhile and after.
    EXPECT_EQ(admin.call(Request("SYSTEM_INFO", 5)).Code, 1);
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(admin.call(Request("SYSTEM_INFO", 6)).Code, 1);
    admin.close();
    ASSERT_TRUE(server.terminate(60s));
    EXPECT_EQ(server.exitCode(), 0);
}

// With no deadline for free SQL, a stop cancels the commit that loops and
// the rollback of a session that went, and ends within its bound with 0;
// the commit, when its answer comes before the stop closes the connection
// (either may come first), is answered that the server was stopping, or
// busy when it was still waiting for a worker (never that a deadline of 0
// seconds passed).
TEST(DeepTriggerProcess, AStopCancelsLoopingCommitsAndRollbacks) {
    TempDir data;
    const uint16_t port = FreePort();
    const std::vector<std::string> args = serverArgs(data, port);
    writeInstanceSetting(data, args, "FreeSqlSeconds", 0);
    writeInstanceSetting(data, args, "StopSeconds", 30);
    ASSERT_NO_FATAL_FAILURE(makeLoopingTriggers(args, port));
    ServerProcess server(args);
    AdminClient admin;
    ASSERT_TRUE(admin.open(port));
    {
        AdminClient leaving;
        ASSERT_TRUE(leaving.open(port));
        ASSERT_EQ(leaving.sql("SQL_OPEN", loopOn('R')).Code, 1);
    }
    ASSERT_EQ(admin.sql("SQL_OPEN", loopOn('C')).Code, 1);
    auto commit = std::async(std::launch::async, [&admin] { return admin.sql("SQL_COMMIT", ""); });
    ASSERT_EQ(commit.wait_for(3s), std::future_status::timeout)  // it loops
        << commit.get().GetAsString("ERROR_MSG");
    const auto took = server.terminate(90s);
    ASSERT_TRUE(took);
    EXPECT_LT(*took, 60s);
    EXPECT_EQ(server.exitCode(), 0);
    const auto answer = commit.get();
    const std::string text = answer.GetAsString("ERROR_MSG");
    // A commit the stop found still waiting for a worker is answered busy,
    // as every request waiting then is.
    if (answer.Code != -1 && answer.Code != 5) {
        EXPECT_EQ(answer.Code, 4);
        EXPECT_NE(text.find("el servidor se estaba deteniendo"), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("FreeSqlSeconds"), std::string::npos) << text;
}

// A database ON CONNECT trigger that loops (made through free SQL, armed
// by a row its last statement adds) holds the next start in the company's
// first attachment, before anything listens: a stop asked then ends the
// process within StopSeconds, as a stop asked later does.
TEST(DeepTriggerProcess, AStopDuringAStartHeldByALoopingConnectTriggerEndsWithinStopSeconds) {
    constexpr auto kStopSeconds = 5s;
    TempDir data;
    const uint16_t port = FreePort();
    const std::vector<std::string> args = serverArgs(data, port);
    writeInstanceSetting(data, args, "StopSeconds", kStopSeconds.count());
    {
        ServerProcess server(args);
        AdminClient admin;
        ASSERT_TRUE(admin.open(port));
        ASSERT_EQ(admin.execAndCommit("CREATE TABLE LOOP_AT_CONNECT (N INTEGER)"), "");
        ASSERT_EQ(admin.execAndCommit(
                      "CREATE TRIGGER LOOPING_CONNECT ON CONNECT AS DECLARE I INTEGER = 0; BEGIN "
                      "IF (EXISTS (SELECT 1 FROM LOOP_AT_CONNECT)) THEN WHILE (1 = 1) DO "
                      "I = 1 - I; END"),
                  "");
        ASSERT_EQ(admin.execAndCommit("INSERT INTO LOOP_AT_CONNECT VALUES (1)"), "");
        admin.close();
        ASSERT_TRUE(server.terminate(120s));
        ASSERT_EQ(server.exitCode(), 0);
    }
    ServerProcess server(args);
    std::this_thread::sleep_for(3s);
    FrameClient probe;
    EXPECT_FALSE(probe.connect(port, 1s)) << "the start was not held by the trigger";
    ASSERT_TRUE(server.running());
    const auto took = server.terminate(60s);
    ASSERT_TRUE(took) << "the stop asked during the start was not heard";
    std::cout << "[ figure   ] stop during a start held by ON CONNECT: " << took->count() << " ms"
              << std::endl;
    EXPECT_LT(*took, kStopSeconds + 3s);
}

}  // namespace
}  // namespace server::app::testing
