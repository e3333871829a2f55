// The users commands: only the salted hash is stored, the placeholder is
// listed and means "unchanged", the rules on the user id, conditions that
// cannot probe the password columns, and group links that a logged-in user
// follows at once.
#include "server/security/users.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "server/core/context/client.h"
#include "server/core/security/password_hash.h"
#include "tests/server/security/accounts_world.h"

namespace server::accounts {
namespace {

using namespace testing;

// Reads the hash column straight from the given company's database, since no reply shows it. Tests
// compare two results to tell whether a password was hashed again.
std::string storedHash(TCompanyStructure& company, const std::string& uuid) {
    return queryValue(company.MainDatabase(),
                      "SELECT PASSWORD_HASH FROM USERS WHERE UUID = '" + uuid + "'");
}

TEST(Users, AddStoresOnlyTheHashAndEveryListingShowsThePlaceholder) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);

    // The user id is sent in lower case and the password in mixed case, so the checks below also
    // show how each is normalised.
    auto request = command("USERS_ADD", {{"NAME", "Ana Gomez"},
                                         {"USERID", "ana1"},
                                         {"PASSWORD", "Clave123"},
                                         {"EMAIL", "ana@example.com"},
                                         {"ENABLED", "F"}});
    std::vector<protocol::TClientServerMessage> pushes;
    auto reply = runRequest(world, admin, std::move(request), &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string uuid = reply.GetAsString("UUID");
    ASSERT_EQ(uuid.size(), 22u);

    // The columns come back joined by "|" and a null as "<null>". The expected text therefore
    // reads: id in upper case, USERPASSWORD empty, not enabled, not internal, status A and no
    // access yet.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT TRIM(USERID), TRIM(USERPASSWORD), ENABLED, INTERNAL, STATUS, "
                         "LAST_ACCESS FROM USERS WHERE UUID = '" +
                             uuid + "'"),
              "ANA1||F|F|A|<null>");
    const std::string hash = storedHash(a, uuid);
    // The password was sent as "Clave123" and is checked as "clave123": letter case does not
    // count.
    EXPECT_TRUE(server::security::verifyPassword("clave123", hash));

    // The push and the list carry the placeholder, never the hash.
    ASSERT_EQ(pushes.size(), 1u);
    protocol::MemTable& pushed = pushes[0].Dataset(0);
    ASSERT_EQ(pushed.rowCount(), 1u);
    pushed.first();
    EXPECT_EQ(pushed.asString(pushed.fieldIndex("USERPASSWORD")), kPasswordPlaceholder);
    auto list = runRequest(world, admin, command("USERS_INFO"));
    ASSERT_EQ(list.Code, 1);
    protocol::MemTable& rows = list.Dataset(0);
    std::vector<std::string> ids;
    // Ids are trimmed before they are compared because the column can come back padded with
    // blanks. The placeholder is checked on each row listed, not only on the new account's.
    for (rows.first(); !rows.eof(); rows.next()) {
        ids.push_back(protocol::trimWhitespace(rows.asString(rows.fieldIndex("USERID"))));
        EXPECT_EQ(rows.asString(rows.fieldIndex("USERPASSWORD")), kPasswordPlaceholder);
    }
    EXPECT_NE(std::find(ids.begin(), ids.end(), "ANA1"), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "KUVA"), ids.end());  // built-in service account
    // The search text is in lower case and is part of the name only, yet it must find the account.
    // FIND_UUID gives the key of the match.
    auto found = runRequest(world, admin, command("USERS_SEARCH", {{"FIND_TEXT", "gomez"}}));
    ASSERT_EQ(found.Code, 1) << found.GetAsString("ERROR_MSG");
    EXPECT_EQ(found.GetAsString("FIND_UUID"), uuid);
    found.Dataset(0).first();
    EXPECT_EQ(found.Dataset(0).asString(found.Dataset(0).fieldIndex("USERPASSWORD")),
              kPasswordPlaceholder);

    // The journal keeps the hash under a name of its own, and no password.
    const std::string logUuid = queryValue(
        a.LogDatabase(), "SELECT UUID FROM MESSAGE_LOG WHERE MESSAGE_DESC LIKE 'Alta Usuario%'");
    // The journaled request is what a later replay executes, so it must hold the finished hash in
    // PASSWORD_HASH and must not hold the PASSWORD parameter.
    auto journaled = journaledRequest(a.LogDatabase(), logUuid);
    EXPECT_FALSE(journaled.HasParam("PASSWORD"));
    EXPECT_EQ(journaled.GetAsString("PASSWORD_HASH"), hash);

    // A new account sent disabled is stored disabled: its password does
    // not log it in; enabled, it logs in with its password in any case.
    TestSession ana = world.connect(nullptr);
    // The password is right, so ENABLED "F" is what makes this login fail; the same login succeeds
    // once the update below has enabled the account.
    reply = runRequest(world, ana, login("ANA1", "CLAVE123"));
    EXPECT_EQ(reply.Code, 4);
    // The placeholder as password leaves the stored hash alone, which is why the original password
    // still works afterwards.
    auto enable = command("USERS_UPDATE", {{"UUID", uuid},
                                           {"NAME", "Ana Gomez"},
                                           {"USERID", "ana1"},
                                           {"PASSWORD", std::string(kPasswordPlaceholder)},
                                           {"ENABLED", "T"}});
    ASSERT_EQ(runRequest(world, admin, std::move(enable)).Code, 1);
    reply = runRequest(world, ana, login("ANA1", "CLAVE123"));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
}

// Takes the add journaled in company A and executes it directly on company B. The hash is salted,
// so hashing the password a second time would give another value; equal hashes show that the
// journaled one was stored as it was.
TEST(Users, TheJournaledAddReplaysTheSameHashOnAnotherCompany) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    auto& b = world.addCompany(kCompanyB);
    loadSecurity(a);
    loadSecurity(b);
    TestSession admin = world.connect(&a);
    const std::string uuid = addUser(world, admin, "BETO", "Clave321");
    const std::string logUuid = queryValue(
        a.LogDatabase(), "SELECT UUID FROM MESSAGE_LOG WHERE MESSAGE_DESC LIKE 'Alta Usuario%'");
    auto journaled = journaledRequest(a.LogDatabase(), logUuid);
    protocol::TClientServerMessage reply;
    ASSERT_TRUE(world.engine().ExecuteSync(journaled, &reply, b)) << reply.GetAsString("ERROR_MSG");
    // Looking up B with A's key also checks that the replay keeps the UUID and does not create a
    // new one.
    EXPECT_EQ(storedHash(b, uuid), storedHash(a, uuid));
    TestSession beto = world.connect(nullptr);
    auto request = login("BETO", "clave321");
    // COMPANY_UUID sends the login to company B, so it is the replayed row, not the original one,
    // that has to accept the password.
    request.SetAsString("COMPANY_UUID", "B");
    EXPECT_EQ(runRequest(world, beto, std::move(request)).Code, 1);
}

TEST(Users, RulesOnTheUserIdAndThePassword) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    struct Case {
        const char* command;
        const char* userId;
        const char* password;
        // A null pointer means the add must succeed, an empty string stands for the
        // invalidPassword text, and anything else is the expected message itself.
        const char* error;  // empty: accepted
    };
    // The literal is split after each \xF1 because a hex escape takes in all the hex digits that
    // follow. The next letter is "a", so without the split \xF1a would be read as one escape that
    // does not fit in a char.
    const std::string invalidPassword =
        "La Contrase\xF1"
        "a del Usuario es Invalida.\rPor Favor ingrese una contra\xF1"
        "a valida "
        "para el usuario.";
    // "abc" and "abcd" stand on either side of the four-character minimum. The "nuevo" rows can
    // share an id because both are refused for their password, one made of asterisks and one
    // empty, and so neither takes the id.
    const Case cases[] = {
        {"USERS_ADD", "abc", "Clave1", "El ID del usuario debe poseer al menos 4 caracteres."},
        {"USERS_ADD", "kuva", "Clave1",
         "No puede dar de alta un usuario con el nombre 'KUVA'\rPor favor, escoja otro nombre y "
         "vuelva a intentar."},
        {"USERS_ADD", "nuevo", "********************", ""},
        {"USERS_ADD", "nuevo", "", ""},
        {"USERS_ADD", "abcd", "Clave1", nullptr},
    };
    for (const Case& c : cases) {
        auto reply = runRequest(world, admin,
                                command(c.command, {{"NAME", std::string("N ") + c.userId},
                                                    {"USERID", c.userId},
                                                    {"PASSWORD", c.password}}));
        if (!c.error) {
            EXPECT_EQ(reply.Code, 1) << c.userId << " " << reply.GetAsString("ERROR_MSG");
            continue;
        }
        EXPECT_EQ(reply.Code, 4) << c.userId;
        const std::string error = *c.error ? c.error : invalidPassword;
        // The whole message is compared, not just the rule: for "abc" it starts with "Error en
        // Alta Usuario 'N abc':", then a carriage return, then the rule's text.
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
                  std::string("Error en Alta Usuario 'N ") + c.userId + "':\r" + error)
            << c.userId;
    }
    // The accepted id was sent as "abcd" and is stored in upper case, so both counts look for
    // upper-case ids.
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT COUNT(*) FROM USERS WHERE USERID = 'ABCD'"),
              "1");
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT COUNT(*) FROM USERS WHERE USERID = 'NUEVO'"),
              "0");
}

TEST(Users, UpdateKeepsThePasswordForThePlaceholderAndHashesANewOne) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    const std::string uuid = addUser(world, admin, "LUIS", "Primera1");
    const std::string first = storedHash(a, uuid);

    // Each call sends the same account data and varies only the password, so a change of the
    // stored hash can only come from that argument.
    auto update = [&](const std::string& password) {
        return runRequest(world, admin,
                          command("USERS_UPDATE", {{"UUID", uuid},
                                                   {"NAME", "Luis Perez"},
                                                   {"USERID", "luis"},
                                                   {"PASSWORD", password},
                                                   {"ENABLED", "T"}}));
    };
    auto reply = update(std::string(kPasswordPlaceholder));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Equality includes the salt: the old hash must be kept, not computed again.
    EXPECT_EQ(storedHash(a, uuid), first);
    // The name is kept in PERSONS under the same key as the user, so this shows that the update
    // did take effect although the password did not change.
    EXPECT_EQ(
        queryValue(a.MainDatabase(), "SELECT TRIM(NAME) FROM PERSONS WHERE UUID = '" + uuid + "'"),
        "Luis Perez");

    reply = update("Segunda2");
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string second = storedHash(a, uuid);
    EXPECT_NE(second, first);
    EXPECT_TRUE(server::security::verifyPassword("SEGUNDA2", second));
    // Empty and placeholder are different cases on an update: the placeholder keeps the password,
    // while an empty one makes the whole request fail with code 4.
    EXPECT_EQ(update("").Code, 4);  // an empty password is refused, not stored
    EXPECT_EQ(storedHash(a, uuid), second);
    // Goes through the whole journal, so the add and the updates are all covered, whether they
    // carried a real password or the placeholder.
    for (const std::string& row :
         queryRows(a.LogDatabase(), "SELECT UUID FROM MESSAGE_LOG ORDER BY ID")) {
        auto journaled = journaledRequest(a.LogDatabase(), row);
        EXPECT_FALSE(journaled.HasParam("PASSWORD")) << journaled.GetAsString("Server");
    }

    TestSession luis = world.connect(nullptr);
    // The first password must stop working as soon as the second is stored; the second is accepted
    // in another letter case.
    EXPECT_EQ(runRequest(world, luis, login("LUIS", "Primera1")).Code, 4);
    EXPECT_EQ(runRequest(world, luis, login("LUIS", "segunda2")).Code, 1);
}

TEST(Users, AConditionCannotNameThePasswordColumns) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    addUser(world, admin, "MARA", "Clave99");
    struct Case {
        const char* where;
        int code;
    };
    // Both password columns are tried with and without the table alias, since a check on only one
    // spelling would let the other through. Otherwise LIKE on the hash could reveal it piece by
    // piece through which rows come back. The last case is an ordinary condition that must still
    // be accepted.
    const Case cases[] = {
        {"B.PASSWORD_HASH LIKE 'pbkdf2%'", 4},
        {"PASSWORD_HASH IS NOT NULL", 4},
        {"B.USERPASSWORD = ''", 4},
        {"USERPASSWORD IS NULL", 4},
        {"B.USERID = 'MARA'", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runRequest(world, admin, command("USERS_INFO", {{"WHERE", c.where}})).Code,
                  c.code)
            << c.where;
    }
}

// A condition from the client narrows the list and nothing else: a
// top-level OR in it cannot reach the deleted accounts or the built-in
// service account that the list's own condition leaves out.
TEST(Users, AConditionWithATopLevelOrKeepsTheListsOwnCondition) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    addUser(world, admin, "MARA", "Clave99");
    addUser(world, admin, "GONE", "Clave98");
    // Marked as deleted directly in the database, so the row stays in USERS and only the list's
    // own condition can keep it out.
    exec(a, "UPDATE USERS SET STATUS = 'D' WHERE USERID = 'GONE'");
    struct Case {
        const char* where;
        // Sent as SQL_UUID to ask for a single account; an empty string asks for the full list.
        const char* key;
        int code;
    };
    // AND binds tighter than OR in SQL. If the text were appended bare, "own condition AND 1=1 OR
    // 1=1" would be true for each row; inside parentheses it can only narrow the list.
    const Case cases[] = {
        {"1=1 OR 1=1", "", 1},
        {"(1 = 1) OR (1 = 1)", "", 1},
        {"B.USERID = 'MARA' OR B.STATUS = 'D' OR B.INTERNAL = 'T'", "", 1},
        {"B.USERID = 'KUVA' OR 1=1", "", 1},
        {"1=1 OR 1=1", "USR_DEMO", 1},
        // Text that the parentheses around it would balance is refused as
        // it was: the guard reads it alone.
        {"1=1) OR (1=1", "", 4},
        {"1=1)) OR ((1=1", "", 4},
        {"1=1 OR (1=1", "", 4},
    };
    for (const Case& c : cases) {
        auto reply = runRequest(world, admin,
                                command("USERS_INFO", {{"WHERE", c.where}, {"SQL_UUID", c.key}}));
        // Fatal on purpose: the rows are read next, and they mean nothing if the reply has an
        // unexpected code.
        ASSERT_EQ(reply.Code, c.code) << c.where << ": " << reply.GetAsString("ERROR_MSG");
        if (c.code != 1) continue;
        protocol::MemTable& rows = reply.Dataset(0);
        std::vector<std::string> ids;
        for (rows.first(); !rows.eof(); rows.next())
            ids.push_back(protocol::trimWhitespace(rows.asString(rows.fieldIndex("USERID"))));
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "KUVA"), 0) << c.where;
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "GONE"), 0) << c.where;
        const bool keyed = *c.key != 0;
        // Without a key, MARA must appear exactly once, which also rules out an empty or doubled
        // list. With the key USR_DEMO she must be absent, because "1=1 OR 1=1" may not widen the
        // request beyond that one account.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "MARA"), keyed ? 0 : 1) << c.where;
    }
}

TEST(Users, ALoggedInUserFollowsTheChangeOfItsGroupsAtOnce) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    // Inserted before loadSecurity, so that the group is already known in memory when the user is
    // added to it.
    exec(a, "INSERT INTO USER_GROUPS (UUID, DESCRIPTION, STATUS) VALUES ('GRP_CAJA', 'Caja', 'A')");
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    std::vector<protocol::TClientServerMessage> pushes;
    auto request =
        command("USERS_ADD", {{"NAME", "Rita"}, {"USERID", "RITA"}, {"PASSWORD", "R1t4x"}});
    // Only the parent side is sent, as the user's own key does not exist until the add has made
    // it.
    fillTable(request.Dataset(0), {"PARENT_UUID"}, {{"GRP_CAJA"}});
    auto reply = runRequest(world, admin, std::move(request), &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string uuid = reply.GetAsString("UUID");
    // The push names the user's groups for the group windows.
    ASSERT_FALSE(pushes.empty());
    protocol::MemTable& links = pushes.front().Dataset(1);
    ASSERT_EQ(links.rowCount(), 1u);
    links.first();
    EXPECT_EQ(protocol::trimWhitespace(links.asString(links.fieldIndex("PARENT_UUID"))),
              "GRP_CAJA");

    TestSession rita = world.connect(nullptr);
    ASSERT_EQ(runRequest(world, rita, login("RITA", "R1t4x")).Code, 1);
    // The same user object is checked again after the update, which shows that its groups change
    // while the session stays logged in.
    auto user = std::dynamic_pointer_cast<server::core::TSecurityUser>(rita.session->User());
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(user->GroupCount(), 1);

    auto linksReply =
        runRequest(world, admin, command("USERS_GROUP_LINKS", {{"PERSON_UUID", uuid}}));
    ASSERT_EQ(linksReply.Code, 1);
    EXPECT_EQ(linksReply.Dataset(0).rowCount(), 1u);
    EXPECT_EQ(linksReply.GetAsString("PERSON_UUID"), uuid);

    const size_t before = rita.connection->frameCount();
    request = command("USERS_UPDATE", {{"UUID", uuid},
                                       {"NAME", "Rita"},
                                       {"USERID", "RITA"},
                                       {"PASSWORD", std::string(kPasswordPlaceholder)},
                                       {"ENABLED", "T"}});
    // An empty table is a full list with no groups in it, so the update removes the link to
    // GRP_CAJA.
    fillTable(request.Dataset(0), {"PARENT_UUID"}, {});
    ASSERT_EQ(runRequest(world, admin, std::move(request)).Code, 1);
    EXPECT_EQ(user->GroupCount(), 0);
    // The push reaches the connection asynchronously, so the test waits for at least one frame
    // beyond the earlier count before it reads the messages.
    ASSERT_TRUE(rita.connection->waitForFrames(before + 1, server::core::testing::kWait));
    bool rightsPushed = false;
    // Scans all the messages received, since the rights push need not be the last one or the only
    // one.
    for (const auto& m : rita.connection->messages())
        rightsPushed = rightsPushed || m.GetAsString("Server") == "SECURITY_UPDATE_CLIENT";
    EXPECT_TRUE(rightsPushed);
}

}  // namespace
}  // namespace server::accounts
