// ChangePassword_UPDATE: the current password is checked against the
// stored hash (any case), the new one must have 4 to 10 characters, only a
// new hash is stored, no password is journaled, and the replay stores the
// journaled hash.
#include "server/security/change_password.h"

#include <gtest/gtest.h>

#include "server/core/security/password_hash.h"
#include "tests/server/security/accounts_world.h"

namespace server::accounts {
namespace {

using namespace testing;

// Reads the USERS row straight from the main database, so the tests compare what was really stored
// and not what a reply claims.
std::string storedHash(TCompanyStructure& company, const std::string& uuid) {
    return queryValue(company.MainDatabase(),
                      "SELECT PASSWORD_HASH FROM USERS WHERE UUID = '" + uuid + "'");
}

// A company with the account PABLO ("Actual1"), allowed to change its
// password (browse on the item and every item above it), logged in.
struct PasswordWorld {
    PasswordWorld() : a(world.addCompany(kCompanyA)) {
        loadSecurity(a);
        admin = world.connect(&a);
        uuid = addUser(world, admin, "PABLO", "Actual1");
        // The rows are inserted directly, without a command, and need the key that addUser
        // answered, so this must follow it. It comes before PABLO logs in.
        storeValues(a, "U", uuid,
                    {{"SI_SYSTEM", "SK_BROWSE", "G"},
                     {"SI_SECURITY", "SK_BROWSE", "G"},
                     {"SI_USERS", "SK_BROWSE", "G"},
                     {"SI_USER_CHANGEPASS", "SK_BROWSE", "G"}});
        // Connected without a company, unlike admin; the LOGIN below has to succeed before
        // change() can be used on this session.
        pablo = world.connect(nullptr);
        EXPECT_EQ(runRequest(world, pablo, login("PABLO", "Actual1")).Code, 1);
    }
    protocol::TClientServerMessage change(const std::string& oldPassword,
                                          const std::string& newPassword) {
        return runRequest(world, pablo,
                          command("ChangePassword_UPDATE",
                                  {{"OLD_PASSWORD", oldPassword}, {"NEW_PASSWORD", newPassword}}));
    }

    // Declaration order matters: the world is built first because a refers to a company added to
    // it, and it is destroyed last, after both sessions.
    AccountsWorld world;
    TCompanyStructure& a;
    TestSession admin;
    TestSession pablo;
    std::string uuid;
};

TEST(ChangePassword, RefusalsKeepTheStoredHash) {
    PasswordWorld w;
    const std::string before = storedHash(w.a, w.uuid);
    // The literal is split after \xF1 because the next letter, a, is a hex digit and would be read
    // as part of the escape.
    const std::string wrong =
        "La contrase\xF1"
        "a ingresada difiere de la actual.";
    const std::string length =
        "La Contase\xF1"
        "a debe tener de entre 4 a 10 caracteres.";
    struct Case {
        const char* oldPassword;
        const char* newPassword;
        const std::string* error;
    };
    // Each case breaks one rule only. The first two pair a wrong or empty current password with a
    // new one of 7 characters; the others give the right current password with new ones of 3, 11
    // and 0 characters.
    const Case cases[] = {
        {"Otra99", "Nueva55", &wrong},       {"", "Nueva55", &wrong},  {"Actual1", "abc", &length},
        {"Actual1", "abcdefghijk", &length}, {"Actual1", "", &length},
    };
    // All cases share one world and session, so a change wrongly accepted would also spoil the
    // cases after it; the hash is compared after each.
    for (const Case& c : cases) {
        auto reply = w.change(c.oldPassword, c.newPassword);
        EXPECT_EQ(reply.Code, 4) << c.oldPassword << " " << c.newPassword;
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
                  "Error en Cambio de Contrase\xF1"
                  "a para Persona PABLO:\r" +
                      *c.error)
            << c.oldPassword << " " << c.newPassword;
        EXPECT_EQ(storedHash(w.a, w.uuid), before);
    }
}

TEST(ChangePassword, StoresANewHashAndJournalsNoPassword) {
    PasswordWorld w;
    const std::string before = storedHash(w.a, w.uuid);
    // The current password in another case, a new one of 10 characters.
    auto reply = w.change("ACTUAL1", "Nueva55abc");
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string after = storedHash(w.a, w.uuid);
    EXPECT_NE(after, before);
    // Checked in lower case although the request sent "Nueva55abc": the case of the new password
    // does not count either.
    EXPECT_TRUE(server::security::verifyPassword("nueva55abc", after));

    // Finds the journal row by the start of its description; this world has made just one
    // successful change so far.
    const std::string logUuid = queryValue(
        w.a.LogDatabase(), "SELECT UUID FROM MESSAGE_LOG WHERE MESSAGE_DESC LIKE 'Cambio%'");
    auto journaled = journaledRequest(w.a.LogDatabase(), logUuid);
    // The parameters must be absent, not merely blank.
    EXPECT_FALSE(journaled.HasParam("OLD_PASSWORD"));
    EXPECT_FALSE(journaled.HasParam("NEW_PASSWORD"));
    EXPECT_EQ(journaled.GetAsString("PASSWORD_HASH"), after);
    EXPECT_EQ(journaled.GetAsString("USER_UUID"), w.uuid);

    // A fresh session shows that the old password no longer logs in, and that after this refusal
    // the same session can still log in with the new one.
    TestSession again = w.world.connect(nullptr);
    EXPECT_EQ(runRequest(w.world, again, login("PABLO", "Actual1")).Code, 4);
    EXPECT_EQ(runRequest(w.world, again, login("PABLO", "NUEVA55ABC")).Code, 1);

    // The replay (a request that carries its change session) stores the
    // journaled hash without a password check.
    auto replay = command(
        "ChangePassword_UPDATE",
        {{"CHANGE_SESSION", "REPLAYED-SESSION"}, {"USER_UUID", w.uuid}, {"PASSWORD_HASH", before}});
    protocol::TClientServerMessage replayReply;
    // Run on the engine directly, with no user session. Replaying the old hash makes the effect
    // visible: had the replay done nothing, the stored hash would still be the new one. It comes
    // after the login checks because it brings the old password back.
    EXPECT_TRUE(w.world.engine().ExecuteSync(replay, &replayReply, w.a));
    EXPECT_EQ(storedHash(w.a, w.uuid), before);
}

// Same set-up as PasswordWorld but without the stored access values.
TEST(ChangePassword, WithoutTheRightTheRequestIsRefusedUnrun) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    const std::string uuid = addUser(world, admin, "SOFIA", "Actual1");
    TestSession sofia = world.connect(nullptr);
    ASSERT_EQ(runRequest(world, sofia, login("SOFIA", "Actual1")).Code, 1);
    // Both passwords would pass the command's own checks, so only the missing right can explain
    // the refusal.
    auto reply = runRequest(world, sofia,
                            command("ChangePassword_UPDATE",
                                    {{"OLD_PASSWORD", "Actual1"}, {"NEW_PASSWORD", "Nueva55"}}));
    EXPECT_EQ(reply.Code, 4);
    // The text lacks the "Error en Cambio" heading that the command's own refusals carry.
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Usted no tiene permisos suficientes para realizar esa operaci\xF3n.");
    EXPECT_TRUE(server::security::verifyPassword("Actual1", queryValue(a.MainDatabase(),
                                                                       "SELECT PASSWORD_HASH FROM "
                                                                       "USERS WHERE UUID = '" +
                                                                           uuid + "'")));
}

}  // namespace
}  // namespace server::accounts
