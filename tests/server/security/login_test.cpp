// LOGIN, LOGOUT and LOGINSETCOMPRESSION through in-process sessions on
// companies made from the upgraded template.
#include "server/security/login.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "server/core/context/client.h"
#include "server/core/context/company_security.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/engine/session_logout.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace server::accounts;

using namespace testing;
using server::core::TCompanyStructure;
using server::core::testing::countRows;
using server::core::testing::journaledRequest;
using server::core::testing::queryValue;

// Runs one statement in a transaction of its own and commits it before returning, so a request
// that follows, with a different transaction, sees the change. The transaction is moved back into
// the pool at the end and can't be used after that.
void exec(TCompanyStructure& company, const std::string& sql) {
    auto tx = company.MainPool().GetTransaction();
    server::db::TInterfaseDataset q(*tx, sql);
    q.ExecSQL();
    tx->commit();
    company.MainPool().ReleaseTransaction(std::move(tx));
}

// Fills the company's in-memory security data from its database. It reads what is committed at the
// time of the call, so rows a test changes through exec() must be changed first, and each test
// that logs in with a session calls this before its first LOGIN.
void loadSecurity(TCompanyStructure& company) {
    auto tx = company.MainPool().GetTransaction();
    company.Security().LoadFromDatabase(*tx);
    tx->commit();
    company.MainPool().ReleaseTransaction(std::move(tx));
}

// An empty company leaves COMPANY_UUID out of the request altogether instead of sending it blank.
// Tests with a single company rely on this: the login then has to find the company by itself.
protocol::TClientServerMessage login(const std::string& user, const std::string& password,
                                     const std::string& company = {}) {
    auto request = command("LOGIN", {{"UserName", user}, {"Password", password}});
    if (!company.empty()) request.SetAsString("COMPANY_UUID", company);
    return request;
}

// The account is removed from the database, then a single login must bring back the person's name,
// the user row, its group link and its rights. The stored row is checked as one string with the
// three columns joined by '|': an empty USERPASSWORD, F for INTERNAL, and the first 14 characters
// of the hash, which are exactly "pbkdf2-sha256$".
TEST(Login, AdministratorIsProvisionedWithItsRightsOnANewDatabase) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    // A database without the administrator: the first login creates it.
    exec(a, "DELETE FROM USER_GROUPS_LINKS WHERE CHILD_UUID = 'USR_ADMIN'");
    exec(a, "DELETE FROM USERS WHERE UUID = 'USR_ADMIN'");
    exec(a, "DELETE FROM PERSONS WHERE UUID = 'USR_ADMIN'");
    // Loading comes after the deletes, so that memory does not still hold the account that the
    // database has lost.
    loadSecurity(a);
    // The session starts with no company. The login itself must attach it to A, which the
    // Company() check further down confirms.
    TestSession s = world.connect(nullptr);

    // The password is in lower case here and in upper case in later tests, and both are accepted
    // for this account.
    auto reply = runRequest(world, s, login("KOTAR", "kotar"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Only the first nine characters, the length of "USR_ADMIN", are compared, so anything that
    // follows the id in the field does not matter.
    EXPECT_EQ(reply.GetAsString("PersonID").substr(0, 9), "USR_ADMIN");
    EXPECT_EQ(reply.GetAsString("Name"), "Administrador");
    EXPECT_EQ(reply.GetAsString("SessionID"), s.session->SessionID());
    EXPECT_EQ(reply.GetAsInteger("FISCPRTN_PORT"), -1);
    ASSERT_EQ(reply.DatasetCount(), 1);
    protocol::MemTable& rights = reply.Dataset(0);
    ASSERT_GT(rights.rowCount(), 0u);
    const int permissions = rights.fieldIndex("PERMISSIONS");
    ASSERT_GE(permissions, 0);
    // Counts the rows whose PERMISSIONS is not empty. Rows alone would not prove that rights were
    // read, since they could all come back blank.
    size_t granted = 0;
    for (rights.first(); !rights.eof(); rights.next())
        granted += rights.asString(permissions).empty() ? 0 : 1;
    EXPECT_GT(granted, 0u);  // the administrators' group rights, read in this login's transaction
    EXPECT_TRUE(s.session->IsLoggedIn());
    EXPECT_EQ(s.session->Company(), &a);

    // Stored hashed, never in clear; the journal keeps every field but the password.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT USERPASSWORD, INTERNAL, SUBSTRING(PASSWORD_HASH FROM 1 FOR 14) "
                         "FROM USERS WHERE UUID = 'USR_ADMIN'"),
              "|F|pbkdf2-sha256$");
    EXPECT_EQ(queryValue(
                  a.MainDatabase(),
                  "SELECT TRIM(PARENT_UUID) FROM USER_GROUPS_LINKS WHERE CHILD_UUID = 'USR_ADMIN'"),
              "GRP_ADMINS");
    // Exactly one journal row is required before the next query, which has no WHERE clause and so
    // relies on that row being the only one.
    ASSERT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 1);
    const std::string logUuid = queryValue(a.LogDatabase(), "SELECT UUID FROM MESSAGE_LOG");
    auto journaled = journaledRequest(a.LogDatabase(), logUuid);
    EXPECT_FALSE(journaled.HasParam("Password"));
    EXPECT_EQ(journaled.GetAsString("UserName"), "KOTAR");
    // login() sets neither SessionID nor ComputerID, yet the journal must hold both: a replay
    // without a session has no other source for them, as the last test shows.
    EXPECT_EQ(journaled.GetAsString("SessionID"), s.session->SessionID());
    EXPECT_FALSE(journaled.GetAsString("ComputerID").empty());
    EXPECT_EQ(countRows(a.MainDatabase(), "SESSIONS"), 1);
}

// One session goes through all the refusals in turn, so state left behind by one of them would
// show up in the checks after the next.
TEST(Login, WrongPasswordAnswersCode4AndLeavesNoCompany) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession s = world.connect(nullptr);
    struct Case {
        const char* user;
        const char* password;
    };
    // The last two pairs use the user id as password, which is the default password. NOBODY is
    // therefore refused for being unknown, and KUVA for lacking IS_VIRTUAL, since the same
    // credentials pass at the end of this test once that flag is set.
    const Case refused[] = {{"KOTAR", "wrong"},
                            {"KOTAR", ""},
                            {"", ""},
                            {"NOBODY", "NOBODY"},
                            {"KUVA", "KUVA"}};  // internal account, not virtual
    for (const Case& c : refused) {
        auto reply = runRequest(world, s, login(c.user, c.password));
        EXPECT_EQ(reply.Code, 4) << c.user;
        EXPECT_FALSE(s.session->IsLoggedIn());
        EXPECT_EQ(s.session->Company(), nullptr);
        // The error text must not repeat the password. The check is skipped when the password
        // equals the user name, which the message quotes, and when it is empty, because find("")
        // returns 0 and would fail the comparison. Of the five pairs only KOTAR with "wrong"
        // reaches it.
        if (std::string(c.password) != c.user && c.password[0]) {
            EXPECT_EQ(reply.GetAsString("ERROR_MSG").find(c.password), std::string::npos);
        }
    }
    auto reply = runRequest(world, s, login("KOTAR", "nope"));
    // The literal is split after \xF1 because a hex escape takes every hex digit that follows:
    // with the "a" of "invalida" phrase's preceding word attached, it would be read as \xF1a,
    // which does not fit in a char.
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Inicio de Sesion Usuario 'KOTAR':\rUsuario o Contrase\xF1"
              "a invalida.");
    // Six logins have been refused by now, and none may have left a session row or a journal row.
    EXPECT_EQ(countRows(a.MainDatabase(), "SESSIONS"), 0);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 0);

    // An unknown company gets the same code as a wrong password.
    reply = runRequest(world, s, login("KOTAR", "x", "NO-SUCH-COMPANY"));
    EXPECT_EQ(reply.Code, 4);
    auto virtualRequest = login("SOMEONE", "x");
    virtualRequest.SetAsBoolean("IS_VIRTUAL", true);
    reply = runRequest(world, s, std::move(virtualRequest));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server LOGIN Error:\rEl Usuario virtual solicitado no esta registrado!");
    // A virtual login proves the account's password like any other: a wrong
    // one is refused, the stored one (by default the user id) passes.
    auto demo = login("KUVA", "anything");
    demo.SetAsBoolean("IS_VIRTUAL", true);
    reply = runRequest(world, s, std::move(demo));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Inicio de Sesion 'KUVA':\rUsuario o Contrase\xF1"
              "a invalida.");
    // The account's id in lower case passes as its password, so case does not count here either.
    demo = login("KUVA", "kuva");
    demo.SetAsBoolean("IS_VIRTUAL", true);
    reply = runRequest(world, s, std::move(demo));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
}

TEST(Login, ARefusalTakesAsLongForAnUnknownUserAsForAKnownOne) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession s = world.connect(nullptr);
    // This has to come first, so that the timed refusals for KOTAR meet an account that already
    // exists and none of them includes the cost of creating it.
    ASSERT_EQ(runRequest(world, s, login("KOTAR", "KOTAR")).Code, 1);  // provisions KOTAR
    // The fastest of nine refusals of each kind, the kinds taken in turn so
    // that each meets the same moments of a busy machine: a known user id
    // with a wrong password (one hash check) against an unknown user id and
    // an empty password, which must cost a hash check too (without it they
    // answer about ten times faster).
    struct Kind {
        const char* user;
        const char* password;
        // Starts at a million seconds, far above any real refusal, so the first measurement always
        // replaces it.
        double fastest = 1e9;
    };
    Kind kinds[] = {{"KOTAR", "nope"}, {"NOBODY", "nope"}, {"KOTAR", ""}};
    for (int i = 0; i < 9; ++i) {
        for (Kind& kind : kinds) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(runRequest(world, s, login(kind.user, kind.password)).Code, 4);
            // Keeps the minimum, not the average: a busy machine can only add time to a run, so
            // the fastest one is closest to the real cost of the refusal.
            kind.fastest = std::min(kind.fastest, std::chrono::duration<double, std::milli>(
                                                      std::chrono::steady_clock::now() - start)
                                                      .count());
        }
    }
    const double known = kinds[0].fastest;
    const double unknown = kinds[1].fastest;
    const double empty = kinds[2].fastest;
    // The bound is loose and one-sided. If a known user took 50 ms, an unknown one would have to
    // take more than 15 ms; an answer ten times faster, at 5 ms, fails, while ordinary jitter
    // passes.
    EXPECT_GT(unknown, known * 0.3) << known << " ms against " << unknown << " ms";
    EXPECT_GT(empty, known * 0.3) << known << " ms against " << empty << " ms";
}

TEST(Login, TwoSessionsShareOneUserAndLogoutKeepsItForTheOther) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    auto& b = world.addCompany(kCompanyB);
    loadSecurity(a);
    loadSecurity(b);
    TestSession first = world.connect(nullptr);
    TestSession second = world.connect(nullptr);
    // This session is attached to B without any LOGIN. It acts as a listener whose frame count
    // shows which company's logins are pushed to it.
    TestSession stranger = world.connect(&b);
    auto reply = runRequest(world, first, login("KOTAR", "KOTAR", "A"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The user name in lower case must reach the same account, as the comparison of both User()
    // values confirms.
    reply = runRequest(world, second, login("kotar", "kotar", "A"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(first.session->User(), second.session->User());
    EXPECT_NE(first.session->SessionID(), second.session->SessionID());
    // Users() counts users, not sessions: it is 1 with two sessions open, still 1 after the first
    // LOGOUT, and 0 once the second session has left A.
    EXPECT_EQ(a.Security().Users().size(), 1u);
    EXPECT_EQ(countRows(a.MainDatabase(), "SESSIONS"), 2);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 2);
    EXPECT_EQ(countRows(b.LogDatabase(), "MESSAGE_LOG"), 0);
    EXPECT_EQ(stranger.connection->frameCount(), 0u);  // no push crosses companies

    reply = runRequest(world, first, command("LOGOUT"));
    EXPECT_EQ(reply.Code, 1);
    EXPECT_FALSE(first.session->IsLoggedIn());
    EXPECT_TRUE(second.session->IsLoggedIn());
    EXPECT_EQ(a.Security().Users().size(), 1u);

    // A second LOGIN moves the session: out of A first, then into B, and it
    // is journaled in B's log database, where the login is made.
    const int64_t journaledInA = countRows(a.LogDatabase(), "MESSAGE_LOG");
    ASSERT_EQ(runRequest(world, second, login("KOTAR", "KOTAR", "B")).Code, 1);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), journaledInA);
    EXPECT_EQ(countRows(b.LogDatabase(), "MESSAGE_LOG"), 1);
    EXPECT_GE(stranger.connection->frameCount(), 1u);  // B's sessions see B's logins
    EXPECT_EQ(a.Security().Users().size(), 0u);
    EXPECT_EQ(b.Security().Users().size(), 1u);
    EXPECT_EQ(second.session->Company(), &b);
}

// A closed connection's logout runs when a worker of its company is free,
// which a busy or slow company may make late: the session ends, all the
// same, when its connection closed (here the logout runs 90 s after).
// A LOGOUT the client asks for ends the session when it runs.
TEST(Login, AClosedConnectionsLogoutEndsTheSessionWhenItClosed) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    // Looks through A's journal for the LOGOUT of one session and returns its SessionEnd in
    // milliseconds, or an empty optional if there is none. Both returns spell out the optional
    // type because a lambda without a declared return type needs them to agree.
    const auto sessionEnd = [&a](const std::string& sessionID) {
        for (const std::string& uuid :
             server::core::testing::queryRows(a.LogDatabase(), "SELECT UUID FROM MESSAGE_LOG")) {
            auto journaled = journaledRequest(a.LogDatabase(), uuid);
            if (journaled.GetAsString("Server") == "LOGOUT" &&
                journaled.GetAsString("SessionID") == sessionID)
                return std::optional<int64_t>(journaled.GetAsDateTime("SessionEnd").milliseconds());
        }
        return std::optional<int64_t>();
    };

    TestSession closing = world.connect(nullptr);
    ASSERT_EQ(runRequest(world, closing, login("KOTAR", "KOTAR")).Code, 1);
    const int64_t closedAt = protocol::DateTime::now().milliseconds() - 90'000;
    // The closing time has to be on the session before the logout runs, since that is the time the
    // logout must record.
    closing.session->MarkClosed(protocol::DateTime::fromMilliseconds(closedAt));
    server::core::logoutDisconnectedSession(world.context(), closing.session);
    EXPECT_FALSE(closing.session->IsLoggedIn());
    const auto ended = sessionEnd(closing.session->SessionID());
    ASSERT_TRUE(ended) << "no LOGOUT journaled";
    // One second of tolerance is enough to tell the two cases apart: a logout that used its own
    // running time would be off by about 90,000 ms.
    EXPECT_LE(std::llabs(*ended - closedAt), 1000) << *ended - closedAt << " ms";

    TestSession asking = world.connect(nullptr);
    ASSERT_EQ(runRequest(world, asking, login("KOTAR", "KOTAR")).Code, 1);
    // Noted before the request is sent, so the recorded end must fall between this moment and the
    // one read after the reply, with a second to spare on each side.
    const int64_t asked = protocol::DateTime::now().milliseconds();
    ASSERT_EQ(runRequest(world, asking, command("LOGOUT")).Code, 1);
    const auto endedAsked = sessionEnd(asking.session->SessionID());
    ASSERT_TRUE(endedAsked) << "no LOGOUT journaled";
    EXPECT_GE(*endedAsked, asked - 1000);
    EXPECT_LE(*endedAsked, protocol::DateTime::now().milliseconds() + 1000);
}

TEST(Login, CompressionLevelsApplyToLaterRepliesAndBadLevelsAreRefused) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession s = world.connect(nullptr);
    ASSERT_EQ(runRequest(world, s, login("KOTAR", "KOTAR")).Code, 1);
    // Zero comes last on purpose: it shows that compression can be turned off again, and it is the
    // value the refused levels below must leave unchanged.
    for (int level : {1, 2, 3, 0}) {
        auto set = command("LOGINSETCOMPRESSION");
        set.SetAsInteger("Level", level);
        ASSERT_EQ(runRequest(world, s, std::move(set)).Code, 1);
        EXPECT_EQ(s.session->CompressionKind(), level);
        // The level is checked on the reply to a separate request, sent after the change has been
        // accepted.
        auto reply = runRequest(world, s, command("ADDRESS_KINDS_INFO"));
        ASSERT_EQ(reply.Code, 1) << level;
        const auto frames = s.connection->frames();
        const auto& last = *frames.back();
        // The kind is a 16-bit little-endian number at offset 6, after the 4-byte count and the
        // 2-byte version. For level 3 the bytes are 03 00, giving 3 | (0 << 8) = 3.
        EXPECT_EQ(last[6] | (last[7] << 8), level);  // frame count:4, version:2, kind:2
    }
    // -1 and 4 lie just outside the accepted range of 0 to 3. Each must be refused without
    // touching the level in force.
    for (int level : {-1, 4, 1000}) {
        auto set = command("LOGINSETCOMPRESSION");
        set.SetAsInteger("Level", level);
        EXPECT_EQ(runRequest(world, s, std::move(set)).Code, 4);
        EXPECT_EQ(s.session->CompressionKind(), 0);
    }
}

}  // namespace
}  // namespace server::staff

namespace server::staff {
namespace {

// A journaled LOGIN replayed without a session (a friend company): only the
// computer and session rows, once, and no credentials are tested.
TEST(Login, ReplayWithoutSessionRecordsComputerAndSessionOnce) {
    testing::StaffWorld world;
    world.addCompany(testing::kCompanyB);
    auto& a = world.addCompany(testing::kCompanyA);
    // Both passes send the same computer and session ids, and the second must succeed without
    // adding another session row.
    for (int i = 0; i < 2; ++i) {
        // The request names company B but is executed on A, and the rows are looked for in A: the
        // company passed to ExecuteSync decides where they go.
        auto request = testing::command("LOGIN", {{"UserName", "KOTAR"},
                                                  {"COMPANY_UUID", "B"},
                                                  {"ComputerID", "COMPUTER-1"},
                                                  {"CompDNS", "caja1"},
                                                  {"SessionID", "SESSION-1"},
                                                  {"PersonID", "USR_ADMIN"},
                                                  {"BranchID", "BRANCH-A"}});
        request.SetAsDateTime("SessionStart", protocol::DateTime::now());
        protocol::TClientServerMessage reply;
        EXPECT_TRUE(world.engine().ExecuteSync(request, &reply, a));
        EXPECT_EQ(reply.Code, 1);
    }
    EXPECT_EQ(server::core::testing::queryValue(
                  a.MainDatabase(), "SELECT COUNT(*) FROM SESSIONS WHERE UUID = 'SESSION-1'"),
              "1");
    // The computer's description comes from the CompDNS field of the request.
    EXPECT_EQ(
        server::core::testing::queryValue(
            a.MainDatabase(), "SELECT TRIM(DESCRIPTION) FROM COMPUTERS WHERE UUID = 'COMPUTER-1'"),
        "caja1");
}

}  // namespace
}  // namespace server::staff
