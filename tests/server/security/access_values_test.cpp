// The permission editor's commands: the vocabulary, the delta of access
// values with its pushes after the commit only, and the key-triple
// changes that roll back as a whole.
#include "server/security/access_values.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "server/core/context/client.h"
#include "server/core/context/company_events.h"
#include "tests/server/security/accounts_world.h"

namespace server::accounts {
namespace {

using namespace testing;

// Sends the same command twice, plain and with NO_FILTER, and compares the replies. The one item
// added by hand must account for the whole difference between them.
TEST(SecurityInfo, ListsTheVocabularyWithItemsNumberedInOrder) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    // The added item differs from the requested view by its ON_SYSTEM value 'M', and its stored ID
    // of 5000 lies far outside a run that counts up from 1.
    exec(a,
         "INSERT INTO SECURITY_ITEMS (UUID, ID, DESCRIPTION, ON_SYSTEM, KIND_UUID) VALUES "
         "('SI_OTHER_SYSTEM', 5000, 'OTRO', 'M', 'SK_MODULE')");

    auto filtered = runRequest(world, admin, command("SECURITY_INFO"));
    ASSERT_EQ(filtered.Code, 1) << filtered.GetAsString("ERROR_MSG");
    ASSERT_EQ(filtered.DatasetCount(), 5);
    auto all = command("SECURITY_INFO");
    all.SetAsBoolean("NO_FILTER", true);
    auto unfiltered = runRequest(world, admin, std::move(all));
    ASSERT_EQ(unfiltered.Code, 1);
    protocol::MemTable& items = filtered.Dataset(1);
    // Comparing against the filtered count plus one keeps the check independent of how many items
    // the seeded vocabulary holds.
    EXPECT_EQ(unfiltered.Dataset(1).rowCount(), items.rowCount() + 1);
    // The counter is raised before each comparison, so the first row must carry ID 1, the second
    // 2, and so on; a gap, a repeat or a row out of order fails at that row.
    int expected = 0;
    bool other = false;
    for (items.first(); !items.eof(); items.next()) {
        EXPECT_EQ(items.asInteger(items.fieldIndex("ID")), ++expected);
        // The key is trimmed because padding from a fixed-width column would make the comparison
        // miss, and the check after the loop would then pass with the item present. Once found,
        // the flag stays set for the remaining rows.
        other = other || protocol::trimWhitespace(items.asString(0)) == "SI_OTHER_SYSTEM";
    }
    EXPECT_FALSE(other);
    EXPECT_GT(filtered.Dataset(0).rowCount(), 0u);  // kinds with their details
    EXPECT_GT(filtered.Dataset(2).rowCount(), 0u);  // users and groups
    EXPECT_GT(filtered.Dataset(3).rowCount(), 0u);  // the administrators' values
}

// Follows one access value through insert, change to a denial and delete, checking after the
// insert the stored row, the journal and the push to the logged-in user.
TEST(SecurityUpdate, AppliesTheDeltaAndPushesTheNewRightsAfterTheCommit) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    const std::string uuid = addUser(world, admin, "TOMAS", "Clave77");
    TestSession tomas = world.connect(nullptr);
    ASSERT_EQ(runRequest(world, tomas, login("TOMAS", "Clave77")).Code, 1);
    // A delta row names the access definition by its key, which joins an item with a kind, and not
    // by the kind's name; the key is looked up here once and reused for each row.
    const std::string browse = kindDetail(a, "SI_TABLES", "SK_BROWSE");

    // "I" with an empty key gets a new one; "X" is skipped.
    auto request = command("SECURITY_UPDATE");
    defineDelta(request.Dataset(0));
    // The cells are, in order: row key, item, access definition, owner kind, owner, level and
    // action. In the sixth cell "D" is a denial, while in the seventh it deletes the row.
    addDeltaRow(request.Dataset(0), {"", "SI_TABLES", browse, "U", uuid, "G", "I"});
    // This row names the same owner, item and definition as the one above but with a denial. Were
    // it applied, the stored value would no longer be a grant and the push below would not list
    // SK_BROWSE.
    addDeltaRow(request.Dataset(0), {"", "SI_TABLES", browse, "U", uuid, "D", "X"});
    auto reply = runRequest(world, admin, std::move(request));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string rowKey = queryValue(
        a.MainDatabase(), "SELECT UUID FROM SECURITY_ACCESS WHERE USER_UUID = '" + uuid + "'");
    // The key was sent empty, so these 22 characters, the length of a generated identifier, can
    // only have come from the server.
    EXPECT_EQ(rowKey.size(), 22u);
    EXPECT_EQ(countRows(a.MainDatabase(), "SECURITY_ACCESS WHERE USER_UUID = '" + uuid + "'"), 1);
    // The journal replays the same key.
    auto journaled = journaledRequest(
        a.LogDatabase(), queryValue(a.LogDatabase(),
                                    "SELECT FIRST 1 UUID FROM MESSAGE_LOG WHERE MESSAGE_DESC LIKE "
                                    "'%SECURITY_UPDATE%' ORDER BY ID DESC"));
    ASSERT_EQ(journaled.DatasetCount(), 1);
    journaled.Dataset(0).first();
    // The cell left the client empty, so equality here means the generated key was put into the
    // delta before it was journaled. A replay of an empty cell would create the row under another
    // key, and later changes addressed to this key would miss it.
    EXPECT_EQ(journaled.Dataset(0).asString(0), rowKey);

    auto pushes = waitForRightsPushes(tomas, 1);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(permissionsOf(pushes[0].Dataset(0), "SI_TABLES"), "SK_BROWSE");

    // "U" to a denial, then "D".
    for (const char* action : {"U", "D"}) {
        request = command("SECURITY_UPDATE");
        defineDelta(request.Dataset(0));
        // Both passes address the stored row by the key read back above. The level stays "D" in
        // each, so just the action changes: first the grant becomes a denial, then the row goes.
        addDeltaRow(request.Dataset(0), {rowKey, "SI_TABLES", browse, "U", uuid, "D", action});
        ASSERT_EQ(runRequest(world, admin, std::move(request)).Code, 1) << action;
    }
    EXPECT_EQ(countRows(a.MainDatabase(), "SECURITY_ACCESS WHERE USER_UUID = '" + uuid + "'"), 0);
    // The count runs from the start of the session, not from the last wait: one push for the
    // insert, one for the change and one for the delete make 3. Index 1 is therefore the denial,
    // which leaves no kind listed for the item.
    pushes = waitForRightsPushes(tomas, 3);
    ASSERT_EQ(pushes.size(), 3u);
    EXPECT_EQ(permissionsOf(pushes[1].Dataset(0), "SI_TABLES"), "");
}

// Two companies of one process naming one file hear each other's changes
// of the rights through the database's events: a grant through one reaches
// the other's logged-in user as a push and holds in its checks; so does the
// revoke.
TEST(SecurityUpdate, CompaniesNamingOneFileFollowEachOthersRights) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    auto& shared = world.addCompanyNamingFileOf(a, "SHARED");
    for (TCompanyStructure* company : {&a, &shared}) {
        loadSecurity(*company);
        // Both companies must be listening before the first change of rights, since the loop below
        // waits for pushes that depend on these events.
        ASSERT_TRUE(
            company->Events().Start(company->MainPool().Params(), std::chrono::seconds(10)));
    }
    TestSession admin = world.connect(&a);
    const std::string uuid = addUser(world, admin, "TOMAS", "Clave77");
    TestSession tomas = world.connect(nullptr);
    auto in = login("TOMAS", "Clave77");
    // The session is opened without a company, so the login has to name the second one. If it
    // landed in the first, the pushes below would only show a company following its own changes.
    in.SetAsString("COMPANY_UUID", "SHARED");
    ASSERT_EQ(runRequest(world, tomas, std::move(in)).Code, 1);
    ASSERT_EQ(tomas.session->Company(), &shared);
    auto user = std::dynamic_pointer_cast<server::core::TSecurityUser>(tomas.session->User());
    ASSERT_TRUE(user);
    // Baseline for the loop: without the right here, a true result after the insert can only come
    // from the grant made through the other company.
    EXPECT_FALSE(shared.Security().HasRight(*user, "SI_TABLES", "SK_BROWSE"));

    const std::string browse = kindDetail(a, "SI_TABLES", "SK_BROWSE");
    // A fixed key lets the second pass delete exactly the row the first one inserted, without
    // reading a generated key back in between.
    const std::string rowKey = "EVTROW0000000000000001";
    for (const std::string action : {"I", "D"}) {
        auto request = command("SECURITY_UPDATE");
        defineDelta(request.Dataset(0));
        addDeltaRow(request.Dataset(0), {rowKey, "SI_TABLES", browse, "U", uuid, "G", action});
        auto reply = runRequest(world, admin, std::move(request));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        const bool granted = action == "I";
        // Pushes accumulate over the session, so the insert pass waits for 1 and the delete pass
        // for 2; the last one is the push of the current pass.
        auto pushes = waitForRightsPushes(tomas, granted ? 1 : 2);
        ASSERT_EQ(pushes.size(), granted ? 1u : 2u) << action;
        EXPECT_EQ(permissionsOf(pushes.back().Dataset(0), "SI_TABLES"), granted ? "SK_BROWSE" : "")
            << action;
        // Checked only after the push has arrived: the reply comes from the company that made the
        // change, and the other one learns of it later. The user object is the one taken at login,
        // so the change must take effect without a new login.
        EXPECT_EQ(shared.Security().HasRight(*user, "SI_TABLES", "SK_BROWSE"), granted) << action;
    }
}

TEST(SecurityUpdate, AFailedUpdatePushesNothingAndLeavesTheRights) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    const std::string uuid = addUser(world, admin, "IRIS", "Clave77");
    TestSession iris = world.connect(nullptr);
    ASSERT_EQ(runRequest(world, iris, login("IRIS", "Clave77")).Code, 1);
    // Taken after the login, so that its own frames are part of the baseline and any later frame
    // shows as a difference.
    const size_t framesAfterLogin = iris.connection->frameCount();
    const std::string browse = kindDetail(a, "SI_TABLES", "SK_BROWSE");
    // Counts the whole table, so a first row that survived the failure of the second would show as
    // one more.
    const int stored = countRows(a.MainDatabase(), "SECURITY_ACCESS");

    // The second row (another item) repeats the first one's key: the
    // insert fails, and with it the whole request.
    auto request = command("SECURITY_UPDATE");
    defineDelta(request.Dataset(0));
    // The two rows share the key but not the item. With the same item they would be one value
    // given twice, which changes the stored row instead of failing.
    addDeltaRow(request.Dataset(0), {"DUPLICATE-KEY", "SI_TABLES", browse, "U", uuid, "G", "I"});
    addDeltaRow(request.Dataset(0), {"DUPLICATE-KEY", "SI_USERS",
                                     kindDetail(a, "SI_USERS", "SK_BROWSE"), "U", uuid, "G", "I"});
    auto reply = runRequest(world, admin, std::move(request));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(countRows(a.MainDatabase(), "SECURITY_ACCESS"), stored);
    // Nothing reached the user: the only frames are those of its login.
    const auto user = std::dynamic_pointer_cast<server::core::TSecurityUser>(iris.session->User());
    ASSERT_NE(user, nullptr);
    EXPECT_FALSE(a.Security().HasRight(*user, "SI_TABLES", "SK_BROWSE"));
    EXPECT_EQ(iris.connection->frameCount(), framesAfterLogin);
}

// The values stored for one owner, item and access definition, as
// "level" texts in key order.
std::vector<std::string> valuesOf(TCompanyStructure& company, const std::string& owner,
                                  const std::string& item, const std::string& detail) {
    // One element per stored row, so a caller comparing with a single-element list checks both
    // that there is one row and what its level is.
    std::vector<std::string> levels;
    for (const std::string& row :
         queryRows(company.MainDatabase(),
                   "SELECT TRIM(ACCESS_LEVEL) FROM SECURITY_ACCESS WHERE "
                   "USER_UUID = '" +
                       owner + "' AND SECURITY_ITEM_UUID = '" + item +
                       "' AND SECURITY_KIND_UUID = '" + detail + "' ORDER BY UUID"))
        levels.push_back(row);
    return levels;
}

// An owner holds one value per item and access definition: an "I" of a
// triple already stored (the administrators' seeded grant on SI_SYSTEM, a
// triple repeated in one delta) changes the stored row, and the journal
// replays it on that row's key.
TEST(SecurityUpdate, AnInsertOfAStoredValueChangesIt) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    const std::string tomas = addUser(world, admin, "TOMAS", "Clave77");
    const std::string add = kindDetail(a, "SI_SYSTEM", "SK_NEWITEM");
    // An empty definition key would make the queries below match nothing, so the test stops here
    // instead of failing later for a misleading reason.
    ASSERT_FALSE(add.empty());
    ASSERT_EQ(valuesOf(a, "GRP_ADMINS", "SI_SYSTEM", add).size(), 1u);
    // The key is remembered before any request, to tell a row changed in place from one deleted
    // and inserted again under a new key.
    const std::string seeded = queryValue(a.MainDatabase(),
                                          "SELECT UUID FROM SECURITY_ACCESS WHERE USER_UUID = "
                                          "'GRP_ADMINS' AND SECURITY_ITEM_UUID = 'SI_SYSTEM' AND "
                                          "SECURITY_KIND_UUID = '" +
                                              add + "'");
    struct Case {
        const char* what;
        std::string owner;
        const char* kind;
        std::vector<const char*> levels;  // one "I" row each, in one delta
        const char* stored;
    };
    // The cases run in order and build on each other. In the second, "G" inserts the triple and
    // "D" then changes that row, leaving one "D"; the third starts from that "D" and must end with
    // one "G".
    const Case cases[] = {
        {"the administrators' stored grant, denied", "GRP_ADMINS", "G", {"D"}, "D"},
        {"one triple twice in one delta", tomas, "U", {"G", "D"}, "D"},
        {"a stored one again", tomas, "U", {"G"}, "G"},
    };
    for (const Case& k : cases) {
        auto request = command("SECURITY_UPDATE");
        defineDelta(request.Dataset(0));
        for (const char* level : k.levels)
            addDeltaRow(request.Dataset(0), {"", "SI_SYSTEM", add, k.kind, k.owner, level, "I"});
        auto reply = runRequest(world, admin, std::move(request));
        ASSERT_EQ(reply.Code, 1) << k.what << ": " << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(valuesOf(a, k.owner, "SI_SYSTEM", add), std::vector<std::string>{k.stored})
            << k.what;
    }
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT UUID FROM SECURITY_ACCESS WHERE USER_UUID = 'GRP_ADMINS' AND "
                         "SECURITY_ITEM_UUID = 'SI_SYSTEM' AND SECURITY_KIND_UUID = '" +
                             add + "'"),
              seeded);
    // The journal of the first request names the administrators' row.
    bool replaysTheStoredRow = false;
    // Each of the three requests leaves a journal entry, so they are searched for the one whose
    // first row has GRP_ADMINS in cell 4, the owner. Only the first case uses that owner, so the
    // flag is set from a single entry.
    for (const std::string& row : queryRows(a.LogDatabase(),
                                            "SELECT UUID FROM MESSAGE_LOG WHERE MESSAGE_DESC LIKE "
                                            "'%SECURITY_UPDATE%' ORDER BY ID")) {
        auto journaled = journaledRequest(a.LogDatabase(), row);
        if (journaled.DatasetCount() < 1) continue;
        protocol::MemTable& delta = journaled.Dataset(0);
        delta.first();
        if (!delta.eof() && protocol::trimWhitespace(delta.asString(4)) == "GRP_ADMINS")
            replaysTheStoredRow = delta.asString(0) == seeded;
    }
    EXPECT_TRUE(replaysTheStoredRow);
}

// The database itself keeps one value per triple, and a request that adds
// a triple while another process holds it uncommitted waits for it and
// changes that row once it is committed: one row, the later value.
TEST(SecurityUpdate, TwoWritersOfOneValueStoreOneRow) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    const std::string tomas = addUser(world, admin, "TOMAS", "Clave77");
    const std::string browse = kindDetail(a, "SI_TABLES", "SK_BROWSE");
    storeValues(a, "U", tomas, {{"SI_TABLES", "SK_BROWSE", "G"}});
    // Unlike an "I" sent through SECURITY_UPDATE, storing the triple a second time this way is
    // refused, and the next check shows that the first value stays.
    EXPECT_ANY_THROW(storeValues(a, "U", tomas, {{"SI_TABLES", "SK_BROWSE", "D"}}));
    EXPECT_EQ(valuesOf(a, tomas, "SI_TABLES", browse), std::vector<std::string>{"G"});

    // Another writer's grant on SI_USERS, not yet committed.
    const std::string users = kindDetail(a, "SI_USERS", "SK_BROWSE");
    // This transaction stays open until the request below has been seen waiting; committing it
    // earlier would leave nothing to wait for.
    auto other = a.MainPool().GetTransaction();
    {
        // The inner block ends the dataset before the transaction it runs on is committed and
        // handed back to the pool.
        server::db::TInterfaseDataset q(*other,
                                        "INSERT INTO SECURITY_ACCESS (UUID, SECURITY_KIND_UUID, "
                                        "USER_KIND, USER_UUID, SECURITY_ITEM_UUID, ACCESS_LEVEL) "
                                        "VALUES ('OTHER-WRITER', :DETAIL, 'U', :OWNER, "
                                        "'SI_USERS', 'G')");
        q.SetParamByNameAsString("DETAIL", users);
        q.SetParamByNameAsString("OWNER", tomas);
        q.ExecSQL();
    }
    auto request = command("SECURITY_UPDATE");
    defineDelta(request.Dataset(0));
    // The level differs from the other writer's "G", so the final value tells whose write came
    // last. The empty key leaves the request to find the row by its triple.
    addDeltaRow(request.Dataset(0), {"", "SI_USERS", users, "U", tomas, "D", "I"});
    auto pending = std::async(std::launch::async,
                              [&] { return runRequest(world, admin, std::move(request)); });
    // The request runs on its own thread because this one has to commit while it is blocked. A
    // timeout is the expected result: finishing within the half second would mean it had not
    // waited for the uncommitted row.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    // The commit must come before get(): the request waits for this transaction, so asking for its
    // result first would leave both threads waiting on each other.
    other->commit();
    a.MainPool().ReleaseTransaction(std::move(other));
    auto reply = pending.get();
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(valuesOf(a, tomas, "SI_USERS", users), std::vector<std::string>{"D"});
    // The level came from the request but the key is still the other writer's, so the row was
    // changed and not replaced.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT TRIM(UUID) FROM SECURITY_ACCESS WHERE SECURITY_ITEM_UUID = "
                         "'SI_USERS' AND USER_UUID = '" +
                             tomas + "'"),
              "OTHER-WRITER");
}

TEST(SecurityApplyChanges, ARowThatMatchesNothingRollsBackEveryRow) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    storeValues(a, "U", "SOMEONE", {{"SI_TABLES", "SK_BROWSE", "G"}});
    const std::string browse = kindDetail(a, "SI_TABLES", "SK_BROWSE");
    auto request = command("SECURITY_APPLYCHANGES");
    // Rows here carry no key and are found by definition, item and owner. The matching row comes
    // first on purpose: its change to "D" precedes the failure on NOBODY, so a stored "G"
    // afterwards shows that it was undone.
    fillTable(request.Dataset(0),
              {"ACCESO", "SECURITY_KIND_UUID", "SECURITY_ITEM_UUID", "USER_UUID"},
              {{"D", browse, "SI_TABLES", "SOMEONE"}, {"D", browse, "SI_TABLES", "NOBODY"}});
    auto reply = runRequest(world, admin, std::move(request));
    EXPECT_EQ(reply.Code, 11);
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT TRIM(ACCESS_LEVEL) FROM SECURITY_ACCESS WHERE USER_UUID = "
                         "'SOMEONE'"),
              "G");

    // The same first row sent alone succeeds, which pins the earlier failure on the unmatched row
    // and not on the request's form.
    request = command("SECURITY_APPLYCHANGES");
    fillTable(request.Dataset(0),
              {"ACCESO", "SECURITY_KIND_UUID", "SECURITY_ITEM_UUID", "USER_UUID"},
              {{"D", browse, "SI_TABLES", "SOMEONE"}});
    EXPECT_EQ(runRequest(world, admin, std::move(request)).Code, 1);
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT TRIM(ACCESS_LEVEL) FROM SECURITY_ACCESS WHERE USER_UUID = "
                         "'SOMEONE'"),
              "D");
    // The owner kind "G" makes the lookup cover groups as well as users; the group's name comes
    // back in the same USER_NAME value.
    auto name =
        runRequest(world, admin,
                   command("SECURITY_GET_USER", {{"USER_KIND", "G"}, {"USER_UUID", "GRP_ADMINS"}}));
    EXPECT_EQ(name.GetAsString("USER_NAME"), "ADMINISTRADORES");
}

}  // namespace
}  // namespace server::accounts
