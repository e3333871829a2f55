// The remote-database login and the SQL gateway over real TCP sessions:
// refused before any login, refused logins (wrong or empty password,
// another code), named transactions that outlive requests and belong to
// their session, typed parameters, a failing statement that leaves the
// transaction open, who may use the gateway, and accounts another program
// stored with a password in clear; SQL that would end the transaction
// behind its holder's back, and an outside tool's account keyed as the
// administrator.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/latin1.h"
#include "server/core/registry/command_rights.h"
#include "server/staff/gateway/sql_gateway.h"
#include "tests/server/staff/gateway/gateway_world.h"

namespace server::staff {
namespace {

using server::core::testing::queryValue;
using testing::call;
using testing::request;
using testing::sql;

std::string countOf(server::app::testing::FrameClient& c, const std::string& transaction,
                    const std::string& where) {
    auto reply = call(
        c, sql("SQL_OPEN", transaction, "SELECT COUNT(*) AS N FROM NUMERACION WHERE " + where));
    if (reply.Code != 1) return "code " + std::to_string(reply.Code);
    protocol::MemTable& rows = reply.Dataset(0);
    rows.first();
    return rows.asString(0);
}

TEST(SqlGatewayOverTcp, RefusesBeforeLoginAndRefusedLoginsLeaveTheSessionOut) {
    testing::GatewayWorld g;
    auto c = testing::connectClient(g.world);
    ASSERT_TRUE(c);
    for (const char* command : {"SQL_OPEN", "SQL_EXEC", "SQL_COMMIT", "SQL_ROLLBACK"}) {
        auto reply = call(*c, sql(command, "T", "SELECT * FROM RDB$DATABASE"));
        EXPECT_EQ(reply.Code, 8) << command;
    }
    struct Case {
        const char* code;
        const char* password;
    };
    const Case refused[] = {
        {testing::kToolCode, "otra"},
        {testing::kToolCode, ""},
        {"HERRAMIENTAS", testing::kToolPassword},  // another code (any case takes the account)
        {"KOTAR", ""},  // seeded with an empty password: an empty one never matches
        {"NADIE", ""},
    };
    for (const Case& r : refused) {
        auto reply =
            call(*c, request("REMOTEDB_LOGIN", {{"USUARIO", r.code}, {"PASSWORD", r.password}}));
        EXPECT_EQ(reply.Code, 7) << r.code << "/" << r.password;
        EXPECT_FALSE(reply.HasParam("ERROR_MSG"));
        EXPECT_EQ(call(*c, sql("SQL_OPEN", "T", "SELECT * FROM RDB$DATABASE")).Code, 8);
    }
    EXPECT_EQ(
        queryValue(g.world.company().MainDatabase(), "SELECT COUNT(*) FROM SESIONES_DE_USUARIOS"),
        "0");
    // A refusal journals nothing.
    EXPECT_TRUE(server::core::testing::queryRows(
                    g.world.logDatabase,
                    "SELECT UUID FROM MESSAGE_LOG WHERE MESSAGE_DESC LIKE '%REMOTEDB%'")
                    .empty());
}

// REMOTEDB_LOGIN before login is throttled as LOGIN is: past the free
// failures an early attempt is refused unchecked (the right password too);
// only the success is journaled, without
// the password and with the account a replay records.
TEST(SqlGatewayOverTcp, RemoteLoginIsThrottledAndOnlyASuccessIsJournaled) {
    testing::GatewayWorld g;
    auto guesser = testing::connectClient(g.world);
    ASSERT_TRUE(guesser);
    auto login = [](server::app::testing::FrameClient& c, const char* password) {
        return call(c, request("REMOTEDB_LOGIN",
                               {{"USUARIO", testing::kToolCode}, {"PASSWORD", password}}))
            .Code;
    };
    for (int i = 0; i < 12; ++i) EXPECT_EQ(login(*guesser, "mala"), 7);
    // Four checked (three free, the fourth sets a delay of a second); the
    // rest come too early, and so does the right password now.
    EXPECT_EQ(login(*guesser, testing::kToolPassword), 7);
    EXPECT_EQ(
        queryValue(g.world.company().MainDatabase(), "SELECT COUNT(*) FROM SESIONES_DE_USUARIOS"),
        "0");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(login(*guesser, testing::kToolPassword), 1);

    const auto journaled = server::core::testing::queryRows(
        g.world.logDatabase, "SELECT UUID FROM MESSAGE_LOG WHERE MESSAGE_DESC LIKE '%REMOTEDB%'");
    ASSERT_EQ(journaled.size(), 1u);
    const auto entry = server::core::testing::journaledRequest(g.world.logDatabase, journaled[0]);
    EXPECT_EQ(entry.GetAsString("Server"), "REMOTEDB_LOGIN");
    EXPECT_FALSE(entry.HasParam("PASSWORD"));
    EXPECT_EQ(entry.GetAsString("USERUUID"), "TOOL-1");
}

// An account that an outside tool added with a password in clear logs in
// with it (any case), and that login replaces the clear text by its hash;
// a later change in clear over a hashed account counts as the newer.
TEST(SqlGatewayOverTcp, AClearPasswordStoredByAnotherProgramLogsInAndIsHashed) {
    testing::GatewayWorld g;
    const std::string& base = g.world.company().MainDatabase();
    server::core::testing::execAll(
        base, {"INSERT INTO USUARIOS (UUID, NOMBRE, CODIGO, HABILITADO, ESTADO, \"PASSWORD\") "
               "VALUES ('CLEAR-1', 'Herramienta vieja', 'VIEJA', 'T', 'A', 'Clave9x')",
               "UPDATE USUARIOS SET \"PASSWORD\" = 'Nueva5' WHERE UUID = 'TOOL-1'"});
    // Each attempt on a connection of its own (a session records one visit).
    auto login = [&](const char* code, const char* password) {
        auto c = testing::connectClient(g.world);
        if (!c) return -1;
        auto r = call(*c, request("REMOTEDB_LOGIN", {{"USUARIO", code}, {"PASSWORD", password}}));
        if (r.Code == 4) ADD_FAILURE() << r.GetAsString("ERROR_MSG");
        return r.Code;
    };
    EXPECT_EQ(login("VIEJA", "otra"), 7);
    EXPECT_EQ(login("VIEJA", "Clave9"), 7);
    EXPECT_EQ(queryValue(base, "SELECT \"PASSWORD\" FROM USUARIOS WHERE UUID = 'CLEAR-1'"),
              "Clave9x");
    EXPECT_EQ(login("VIEJA", "clave9X"), 1);
    // The clear text is gone; its hash is stored and logs in from now on.
    EXPECT_EQ(queryValue(base,
                         "SELECT COALESCE(\"PASSWORD\", '') FROM USUARIOS WHERE UUID = "
                         "'CLEAR-1'"),
              "");
    const std::string hash =
        queryValue(base, "SELECT PASSWORD_HASH FROM USUARIOS WHERE UUID = 'CLEAR-1'");
    EXPECT_TRUE(server::security::verifyPassword("CLAVE9X", hash)) << hash;
    EXPECT_EQ(login("VIEJA", "CLAVE9X"), 1);
    EXPECT_EQ(login("VIEJA", "otra"), 7);
    // The tool's account: its clear change replaced the old password.
    EXPECT_EQ(login(testing::kToolCode, testing::kToolPassword), 7);
    EXPECT_EQ(login(testing::kToolCode, "nueva5"), 1);
    EXPECT_TRUE(server::security::verifyPassword(
        "Nueva5", queryValue(base, "SELECT PASSWORD_HASH FROM USUARIOS WHERE UUID = 'TOOL-1'")));
}

TEST(SqlGatewayOverTcp, ASecondLoginOnOneConnectionKeepsItsOneVisit) {
    testing::GatewayWorld g;
    const std::string& base = g.world.company().MainDatabase();
    auto tool = testing::connectClient(g.world);
    ASSERT_TRUE(tool);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto r = call(*tool, request("REMOTEDB_LOGIN", {{"USUARIO", testing::kToolCode},
                                                        {"PASSWORD", testing::kToolPassword}}));
        EXPECT_EQ(r.Code, 1) << attempt << ": " << r.GetAsString("ERROR_MSG");
    }
    EXPECT_EQ(queryValue(base,
                         "SELECT COUNT(*) FROM SESIONES_DE_USUARIOS WHERE USUARIO_UUID = "
                         "'TOOL-1'"),
              "1");
}

TEST(SqlGatewayOverTcp, NamedTransactionsOutliveRequestsAndBelongToTheirSession) {
    testing::GatewayWorld g;
    auto tool = testing::connectClient(g.world);
    ASSERT_TRUE(tool);
    auto reply = call(*tool, request("REMOTEDB_LOGIN", {{"USUARIO", testing::kToolCode},
                                                        {"PASSWORD", "gk7clave"},  // any case
                                                        {"COMPUTERNAME", "PC-7"},
                                                        {"DOMAINNAME", "OFICINA"},
                                                        {"USERNAME", "ana"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("USERNAME"), "Herramienta externa");
    EXPECT_EQ(reply.GetAsString("USERUUID"), "TOOL-1");
    const std::string session = reply.GetAsString("USERSESSION");
    ASSERT_FALSE(session.empty());
    const std::string db = g.world.company().MainDatabase();
    EXPECT_EQ(queryValue(db,
                         "SELECT USUARIO_UUID || '|' || COMPUTADORA_NOMBRE || '|' || "
                         "COMPUTADORA_DOMINIO || '|' || USUARIO_SISTEMA_OPERATIVO FROM "
                         "SESIONES_DE_USUARIOS WHERE UUID = '" +
                             session + "'"),
              "TOOL-1|PC-7|OFICINA|ana");

    // Typed parameters by position and by name; the value of S keeps its ";".
    auto insert = sql("SQL_EXEC", "T1",
                      "INSERT INTO NUMERACION (UUID, CLAVE, NUMERO, CONFIGURABLE) VALUES (:U, "
                      ":CLAVE, :NUMERO, :CONF)",
                      {"P;0;S;GW-1", "N;CLAVE;S;uno;dos", "P;2;I;42", "N;CONF;N;", "X;9;S;nada"});
    reply = call(*tool, std::move(insert));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsInteger("ROWS_AFFECTED"), 1);

    // Seen inside the transaction, not outside it; another session's
    // transaction of the same name is another transaction.
    EXPECT_EQ(countOf(*tool, "T1", "UUID = 'GW-1'"), "1");
    EXPECT_EQ(countOf(*tool, "T2", "UUID = 'GW-1'"), "0");
    EXPECT_EQ(countOf(*g.admin, "T1", "UUID = 'GW-1'"), "0");

    // A failing statement fails the command and leaves the transaction as it was.
    reply = call(*tool, sql("SQL_EXEC", "T1", "INSERT INTO NO_SUCH_TABLE VALUES (1)"));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG").rfind("Server SQL_EXEC Error:\r", 0), 0u)
        << reply.GetAsString("ERROR_MSG");
    for (const char* bad : {"P;0", "P;x;S;a", "P;0;I;12a", "P;0;D;2024-01-02", "P;0;F;1,5"}) {
        reply = call(*tool, sql("SQL_OPEN", "T1", "SELECT 1 FROM RDB$DATABASE WHERE 1 = ?", {bad}));
        EXPECT_EQ(reply.Code, 4) << bad;
    }
    EXPECT_EQ(countOf(*tool, "T1", "UUID = 'GW-1'"), "1");

    // Dates, numbers and streams.
    auto typed = sql("SQL_OPEN", "T1",
                     "SELECT CAST(? AS DATE) AS D, CAST(? AS DOUBLE PRECISION) AS F, "
                     "CAST(? AS VARCHAR(20)) AS B FROM RDB$DATABASE",
                     {"P;0;D;03/15/2025", "P;1;F;2.5", "P;2;B;0"});
    typed.Stream(0).write(std::string("bytes"));
    reply = call(*tool, std::move(typed));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    protocol::MemTable& row = reply.Dataset(0);
    row.first();
    EXPECT_EQ(row.asDateTime(0), protocol::DateTime::fromDate(2025, 3, 15));
    EXPECT_DOUBLE_EQ(row.asFloat(1), 2.5);
    EXPECT_EQ(row.asString(2), "bytes");

    // The row carries the session that wrote it (SET_USER_SESSION), and is
    // seen by others only after the commit.
    EXPECT_EQ(queryValue(db, "SELECT COUNT(*) FROM NUMERACION WHERE UUID = 'GW-1'"), "0");
    EXPECT_EQ(call(*tool, sql("SQL_COMMIT", "T1", "")).Code, 1);
    EXPECT_EQ(call(*tool, sql("SQL_COMMIT", "NUNCA", "")).Code, 1);
    EXPECT_EQ(queryValue(db,
                         "SELECT CLAVE || '|' || NUMERO || '|' || COALESCE(CONFIGURABLE, "
                         "'<null>') || '|' || ULTIMO_CAMBIO_SESION FROM NUMERACION WHERE UUID "
                         "= 'GW-1'"),
              "uno;dos|42|<null>|" + session);

    // A rollback drops what the transaction did.
    reply = call(*tool, sql("SQL_EXEC", "T3", "DELETE FROM NUMERACION WHERE UUID = 'GW-1'"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(call(*tool, sql("SQL_ROLLBACK", "T3", "")).Code, 1);
    EXPECT_EQ(queryValue(db, "SELECT COUNT(*) FROM NUMERACION WHERE UUID = 'GW-1'"), "1");
}

// The descriptions of the phone kinds' list of every row.
std::vector<std::string> phoneKinds(server::app::testing::FrameClient& c) {
    auto reply = call(c, request("PHONE_KINDS_INFO"));
    std::vector<std::string> out;
    if (reply.Code != 1 || reply.DatasetCount() < 1) return out;
    protocol::MemTable& rows = reply.Dataset(0);
    const int description = rows.fieldIndex("DESCRIPTION");
    for (rows.first(); !rows.eof(); rows.next()) out.push_back(rows.asString(description));
    std::sort(out.begin(), out.end());
    return out;
}

// Free SQL may change any table: a small catalogue's list, kept by the
// server once read, is read again after a gateway statement and commit.
TEST(SqlGatewayOverTcp, AKeptCatalogueListIsReadAgainAfterFreeSql) {
    testing::GatewayWorld g;
    const auto before = phoneKinds(*g.admin);
    auto reply = call(*g.admin, sql("SQL_EXEC", "T1",
                                    "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES "
                                    "('GW-KIND', 'Radio', 'A')"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(phoneKinds(*g.admin), before);  // not committed yet
    ASSERT_EQ(call(*g.admin, sql("SQL_COMMIT", "T1", "")).Code, 1);
    const auto after = phoneKinds(*g.admin);
    EXPECT_EQ(after.size(), before.size() + 1);
    EXPECT_NE(std::find(after.begin(), after.end(), "Radio"), after.end());

    reply = call(*g.admin, sql("SQL_EXEC", "T2", "DELETE FROM PHONE_KINDS WHERE UUID = 'GW-KIND'"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    ASSERT_EQ(call(*g.admin, sql("SQL_COMMIT", "T2", "")).Code, 1);
    EXPECT_EQ(phoneKinds(*g.admin), before);
}

// The columns a client's condition may name follow the table: a column that
// free SQL adds is accepted in the next condition, one it drops is refused.
TEST(SqlGatewayOverTcp, AConditionSeesTheColumnsThatFreeSqlChanges) {
    testing::GatewayWorld g;
    auto filtered = [&](const std::string& where) {
        return call(*g.admin, request("PHONE_KINDS_INFO", {{"WHERE", where}}));
    };
    auto all = filtered("DESCRIPTION <> 'ninguna'");
    ASSERT_EQ(all.Code, 1) << all.GetAsString("ERROR_MSG");
    const int rows = all.Dataset(0).rowCount();
    EXPECT_EQ(filtered("NOTA_EXTRA IS NULL").Code, 4);

    auto reply =
        call(*g.admin, sql("SQL_EXEC", "T1", "ALTER TABLE PHONE_KINDS ADD NOTA_EXTRA VARCHAR(10)"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    ASSERT_EQ(call(*g.admin, sql("SQL_COMMIT", "T1", "")).Code, 1);
    reply = filtered("NOTA_EXTRA IS NULL AND DESCRIPTION <> 'ninguna'");
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), rows);

    reply = call(*g.admin, sql("SQL_EXEC", "T2", "ALTER TABLE PHONE_KINDS DROP NOTA_EXTRA"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    ASSERT_EQ(call(*g.admin, sql("SQL_COMMIT", "T2", "")).Code, 1);
    EXPECT_EQ(filtered("NOTA_EXTRA IS NULL").Code, 4);
    EXPECT_EQ(filtered("DESCRIPTION <> 'ninguna'").Dataset(0).rowCount(), rows);
}

// Waits (bounded) until the server holds `count` sessions.
bool sessionsBecome(testing::GatewayWorld& g, size_t count) {
    for (int i = 0; i < 200; ++i) {
        if (g.world.program->runtime().sessions().count() == count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// SQL that starts, ends or changes the transaction is refused by the
// engine's type of the statement, on every road of free SQL; the named
// transaction stays as it was, savepoints work, and a session that leaves
// with its transaction open goes without taking the server with it.
TEST(SqlGatewayOverTcp, SqlThatEndsTheTransactionIsRefusedAndTheServerStays) {
    testing::GatewayWorld g;
    const std::string db = g.world.company().MainDatabase();
    auto tool = g.toolSession();
    ASSERT_TRUE(tool);
    auto reply = call(*tool, sql("SQL_EXEC", "T2",
                                 "INSERT INTO NUMERACION (UUID, CLAVE, NUMERO) VALUES ('GW-T2', "
                                 "'t2', 1)"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");

    const char* const refused[] = {"COMMIT",
                                   "commit work",
                                   "  COMMIT RETAIN",
                                   "ROLLBACK",
                                   "rollback retain",
                                   "SET TRANSACTION",
                                   "SET TRANSACTION READ ONLY ISOLATION LEVEL READ COMMITTED",
                                   "/* hola */ COMMIT"};
    for (const char* text : refused) {
        for (const char* command : {"SQL_EXEC", "SQL_OPEN"}) {
            reply = call(*tool, sql(command, "T2", text));
            EXPECT_EQ(reply.Code, 4) << command << " " << text;
            EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
                      "Server " + std::string(command) + " Error:\r" + transactionControlText())
                << command << " " << text;
        }
    }
    // The transaction is still the same one: its row seen inside, not outside.
    EXPECT_EQ(countOf(*tool, "T2", "UUID = 'GW-T2'"), "1");
    EXPECT_EQ(queryValue(db, "SELECT COUNT(*) FROM NUMERACION WHERE UUID = 'GW-T2'"), "0");

    // Savepoints keep the transaction open and do what they say.
    EXPECT_EQ(call(*tool, sql("SQL_EXEC", "T2", "SAVEPOINT S1")).Code, 1);
    reply = call(*tool, sql("SQL_EXEC", "T2",
                            "INSERT INTO NUMERACION (UUID, CLAVE, NUMERO) VALUES ('GW-S1', 's1', "
                            "2)"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(call(*tool, sql("SQL_EXEC", "T2", "ROLLBACK TO SAVEPOINT S1")).Code, 1);
    EXPECT_EQ(call(*tool, sql("SQL_EXEC", "T2", "RELEASE SAVEPOINT S1")).Code, 1);
    EXPECT_EQ(countOf(*tool, "T2", "UUID IN ('GW-T2', 'GW-S1')"), "1");
    // A block cannot end the transaction it runs in: the engine refuses it.
    reply = call(*tool,
                 sql("SQL_EXEC", "T2", "EXECUTE BLOCK AS BEGIN EXECUTE STATEMENT 'COMMIT'; END"));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(countOf(*tool, "T2", "UUID = 'GW-T2'"), "1");

    // The administrator's free SQL refuses it the same way.
    g.addIni("[FileBrowser]\r\nFreeSQL=T\r\n");
    reply = call(*g.admin, request("QUERYS_SERVER", {{"QUERY", "COMMIT"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server QUERYS_SERVER Error:\r" + transactionControlText());
    EXPECT_EQ(
        call(*g.admin, request("QUERYS_SERVER", {{"QUERY", "SELECT 1 FROM RDB$DATABASE"}})).Code,
        1);

    // Committed twice, rolled back after: the second and third do nothing.
    reply = call(*tool, sql("SQL_EXEC", "T4",
                            "INSERT INTO NUMERACION (UUID, CLAVE, NUMERO) VALUES ('GW-T4', 't4', "
                            "4)"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(call(*tool, sql("SQL_COMMIT", "T4", "")).Code, 1);
    EXPECT_EQ(call(*tool, sql("SQL_COMMIT", "T4", "")).Code, 1);
    EXPECT_EQ(call(*tool, sql("SQL_ROLLBACK", "T4", "")).Code, 1);
    EXPECT_EQ(call(*tool, sql("SQL_ROLLBACK", "T4", "")).Code, 1);
    EXPECT_EQ(queryValue(db, "SELECT COUNT(*) FROM NUMERACION WHERE UUID = 'GW-T4'"), "1");

    // The reported road: COMMIT in a named transaction, then the session
    // goes with the transaction open. It is rolled back; the server answers.
    EXPECT_EQ(call(*tool, sql("SQL_EXEC", "T2", "COMMIT")).Code, 4);
    tool.reset();
    ASSERT_TRUE(sessionsBecome(g, 1));
    for (int i = 0; i < 3; ++i) {
        auto fresh = testing::connectClient(g.world);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(call(*fresh, request("SYSTEM_INFO")).Code, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(call(*g.admin, request("SYSTEM_INFO")).Code, 1);
    EXPECT_EQ(queryValue(db, "SELECT COUNT(*) FROM NUMERACION WHERE UUID = 'GW-T2'"), "0");
}

// An account of USUARIOS keyed as the administrator (which another program
// may store through free SQL) logs in through REMOTEDB_LOGIN as an outside
// tool and gets a tool's rights: the gateway, not the administrator's
// commands. The administrator is whoever logged in through LOGIN.
TEST(SqlGatewayOverTcp, AToolAccountKeyedAsTheAdministratorIsNoAdministrator) {
    testing::GatewayWorld g;
    g.addIni("[FileBrowser]\r\nEnabled=T\r\nFreeSQL=T\r\n");
    auto tool = g.toolSession();
    ASSERT_TRUE(tool);
    auto reply = call(*tool, sql("SQL_EXEC", "T1",
                                 "INSERT INTO USUARIOS (UUID, NOMBRE, CODIGO, HABILITADO, ESTADO, "
                                 "\"PASSWORD\") VALUES ('USR_ADMIN', 'Intruso', 'INTRUSO', 'T', "
                                 "'A', 'clave')"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    ASSERT_EQ(call(*tool, sql("SQL_COMMIT", "T1", "")).Code, 1);

    auto intruder = testing::connectClient(g.world);
    ASSERT_TRUE(intruder);
    reply =
        call(*intruder, request("REMOTEDB_LOGIN", {{"USUARIO", "INTRUSO"}, {"PASSWORD", "clave"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("USERUUID"), "USR_ADMIN");

    const std::string noRights =
        protocol::utf8ToLatin1("Usted no tiene permisos suficientes para realizar esa operación.");
    auto administrators = [](const std::string& command) {
        return command == "QUERYS_SERVER"
                   ? request(command, {{"QUERY", "SELECT 1 FROM RDB$DATABASE"}})
                   : request(command);
    };
    for (const char* command : {"SYSCONFIG_ALL", "USERS_INFO", "GET_DRIVES", "QUERYS_SERVER"}) {
        reply = call(*intruder, administrators(command));
        EXPECT_EQ(reply.Code, 4) << command;
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"), noRights) << command;
        // The administrator of LOGIN still has them.
        reply = call(*g.admin, administrators(command));
        EXPECT_EQ(reply.Code, 1) << command << " " << reply.GetAsString("ERROR_MSG");
    }
    // What a tool's session gets.
    EXPECT_EQ(call(*intruder, sql("SQL_OPEN", "T", "SELECT * FROM RDB$DATABASE")).Code, 1);
    EXPECT_EQ(call(*intruder, request("SYSTEM_INFO")).Code, 1);
}

TEST(SqlGatewayOverTcp, OnlyGatewayAccountsAndAdministratorsUseIt) {
    testing::GatewayWorld g;
    const std::string noRights =
        protocol::utf8ToLatin1("Usted no tiene permisos suficientes para realizar esa operación.");
    auto plain = g.plainSession();
    auto reply = call(*plain, sql("SQL_OPEN", "T", "SELECT * FROM RDB$DATABASE"));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), noRights);
    EXPECT_EQ(call(*g.admin, sql("SQL_OPEN", "T", "SELECT * FROM RDB$DATABASE")).Code, 1);

    // A gateway account reaches the gateway and nothing that needs a right.
    auto tool = g.toolSession();
    EXPECT_EQ(call(*tool, sql("SQL_OPEN", "T", "SELECT * FROM RDB$DATABASE")).Code, 1);
    reply = call(*tool, request("USERS_INFO"));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), noRights);
    EXPECT_EQ(call(*tool, request("GET_DRIVES")).Code, 4);
    EXPECT_EQ(call(*tool, request("SYSTEM_INFO")).Code, 1);
    EXPECT_EQ(call(*tool, request("LOGOUT")).Code, 1);
    EXPECT_EQ(call(*tool, sql("SQL_OPEN", "T", "SELECT * FROM RDB$DATABASE")).Code, 8);

    // A ticket layout's script runs on every client: its writes are an
    // administrator's, its deletion the window's right.
    const auto& rights = server::core::standardCommandRights();
    using Kind = server::core::CommandRequirement::Kind;
    EXPECT_EQ(rights.requirementOf(request("TICKET_ADD"))->kind, Kind::Administrator);
    EXPECT_EQ(rights.requirementOf(request("TICKET_UPDATE"))->kind, Kind::Administrator);
    EXPECT_EQ(rights.requirementOf(request("TICKET_DELETE"))->item, "SI_TICKET_SETUP");
    reply = call(*plain, request("TICKET_ADD", {{"DESCRIPTION", "x"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), noRights);
    EXPECT_EQ(call(*g.admin, request("TICKET_ADD", {{"DESCRIPTION", "x"}})).Code, 1);
}

}  // namespace
}  // namespace server::staff
