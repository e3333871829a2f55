// Nodes and node links: unique descriptions, the IS_NODE mark, the four
// detail rows of every link, the passwords shown only as the placeholder
// and kept by an update that sends it, the online row's OL_ fields, the
// auto-connect task (in memory only once the request committed), and the
// searches.
#include "server/sites/nodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/core/base/secret_parameters.h"
#include "server/sites/node_links.h"
#include "tests/server/sites/sites_test_world.h"
#include "tests/server/staff/replay_support.h"

namespace server::sites {
namespace {

using namespace testing;
using server::core::kPasswordPlaceholder;

// The company is created with NODE-A as its node, and that identity, not the order of creation or
// the description, decides which row is marked IS_NODE.
TEST(Nodes, DescriptionsDoNotRepeatAndIsNodeMarksThisServersNode) {
    SitesWorld world;
    auto& company = world.addCompany({"A", "Norte", "NODE-A", "BRANCH-A", 8});
    addBranchRow(company, "BRANCH-A", "Casa central");
    TestSession admin = world.connect(&company);

    // Sends one NODES_ADD on the shared admin session and returns the whole reply, so callers can
    // check the code and the message. An empty uuid leaves the choice of key to the server.
    auto add = [&](const std::string& uuid, const std::string& description) {
        auto request =
            command("NODES_ADD",
                    {{"UUID", uuid}, {"BRANCH_UUID", "BRANCH-A"}, {"DESCRIPTION", description}});
        request.SetAsInteger("NODE_TYPE", 1);
        return runRequest(world, admin, std::move(request));
    };
    ASSERT_EQ(add("NODE-A", "Central").Code, 1);
    ASSERT_EQ(add("", "Sucursal").Code, 1);
    // The new row has a different key, so only the description collides. Code 4 is the refusal,
    // and the message has to reach the client as well.
    auto twice = add("", "Central");
    EXPECT_EQ(twice.Code, 4);
    EXPECT_NE(twice.GetAsString("ERROR_MSG").find("Ya existe un nodo con esa descripcion."),
              std::string::npos);
    // Also against a deleted node.
    const std::string other =
        valueOf(company.MainDatabase(), "SELECT UUID FROM NODES WHERE DESCRIPTION = 'Sucursal'");
    // The server chose this node's key, which is why it was looked up by description first. After
    // the delete the description is still taken, so adding "Sucursal" again gets code 4.
    ASSERT_EQ(runRequest(world, admin, command("NODES_DELETE", {{"UUID", other}})).Code, 1);
    EXPECT_EQ(add("", "Sucursal").Code, 4);
    // A node keeps its own description.
    auto update =
        command("NODES_UPDATE",
                {{"UUID", "NODE-A"}, {"BRANCH_UUID", "BRANCH-A"}, {"DESCRIPTION", "Central"}});
    // The duplicate check has to leave out the row being updated; otherwise saving a node without
    // renaming it would be refused.
    EXPECT_EQ(runRequest(world, admin, std::move(update)).Code, 1);

    ASSERT_EQ(add("NODE-X", "Remoto").Code, 1);
    auto list = runRequest(world, admin, command("NODES_INFO"));
    ASSERT_EQ(list.Code, 1) << list.GetAsString("ERROR_MSG");
    const auto uuids = column(list, "UUID");
    const auto marks = column(list, "IS_NODE");
    // Three nodes were added and one deleted, so the list holds Central and Remoto. The size is
    // asserted first because the loop indexes marks by the positions of uuids.
    ASSERT_EQ(uuids.size(), 2u);
    for (size_t i = 0; i < uuids.size(); ++i)
        EXPECT_EQ(marks[i], uuids[i] == "NODE-A" ? "T" : "F") << uuids[i];

    // "remo" is lower case and only part of "Remoto", so the search must ignore case and accept
    // fragments.
    auto found = runRequest(
        world, admin, command("NODES_SEARCH", {{"FIND_TEXT", "remo"}, {"FindItemIndex", "0"}}));
    ASSERT_EQ(found.Code, 1) << found.GetAsString("ERROR_MSG");
    // The key is trimmed so that padding from a fixed-width column does not affect the comparison.
    EXPECT_EQ(protocol::trimSpaces(found.GetAsString("FIND_UUID")), "NODE-X");
    EXPECT_EQ(column(found, "IS_NODE"), std::vector<std::string>{"F"});
}

// Builds an add or an update of a link whose server side is fixed to NODE-CENTRAL; what varies is
// the client node, the mode and the minutes. Both passwords are always sent in clear, so a test
// that wants the placeholder must overwrite them afterwards.
protocol::TClientServerMessage linkRequest(const std::string& name, const std::string& uuid,
                                           int mode, const std::string& clientNode, int minutes) {
    auto request = command(name, {{"UUID", uuid},
                                  {"SERVER_NODE_UUID", "NODE-CENTRAL"},
                                  {"CLIENT_NODE_UUID", clientNode},
                                  {"FTP_PASSWORD", "ftp-secret"},
                                  {"SERVER_NETWORK_NAME", "central.example:6501"},
                                  {"CONNECTION_PASSWORD", "link-secret"}});
    request.SetAsInteger("MODE", mode);
    request.SetAsInteger("AUTOCONNECT_MINUTES", minutes);
    request.SetAsInteger("COPIES", 2);
    return request;
}

// Members are initialised in declaration order: company refers into world, and admin is connected
// through both, so world has to stay first. NODE-A is the company's own node and NODE-CENTRAL the
// remote one, which the auto-connect cases rely on.
struct LinkWorld {
    SitesWorld world;
    server::core::TCompanyStructure& company;
    TestSession admin;
    LinkWorld()
        : company(world.addCompany({"A", "Norte", "NODE-A", "BRANCH-A", 8})),
          admin(world.connect(&company)) {
        addBranchRow(company, "BRANCH-A", "Sucursal Norte");
        addBranchRow(company, "BRANCH-C", "Casa central");
        addNodeRow(company, "NODE-A", "BRANCH-A", "Nodo Norte", 0);
        addNodeRow(company, "NODE-CENTRAL", "BRANCH-C", "Nodo Central", 1);
    }
    // The scheduled task is stored under the link's own UUID, so the result is 1 while the link
    // has a task and 0 otherwise.
    int cronRows(const std::string& uuid) {
        return countRows(company.MainDatabase(), "SYSTEM_CRON_TASKS WHERE UUID = '" + uuid + "'");
    }
    // A link's automatic connection is due when it is made: the scheduler
    // claims its first run by moving its row on. A write of the link while
    // that claim is not committed is answered as a conflict (another user
    // changes the same data), so the test waits (bounded) for the claim.
    bool firstRunClaimed(const std::string& uuid) {
        // A steady clock keeps the 30-second limit correct even if the system time is changed
        // during the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            // A row still waiting for its first run has a NEXT_RUN around now. With the 15 minutes
            // used here the claim moves it about 15 minutes ahead, well past the 5-minute mark, so
            // the comparison tells the two states apart.
            if (countRows(company.MainDatabase(),
                          "SYSTEM_CRON_TASKS WHERE UUID = '" + uuid +
                              "' AND NEXT_RUN > DATEADD(5 MINUTE TO CURRENT_TIMESTAMP)") == 1)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The limit passed without a claim; callers assert on the result, so the test stops here
        // instead of failing later with a confusing conflict.
        return false;
    }
};

TEST(NodeLinks, EveryLinkHasFourDetailRowsAndItsPasswordsStayOnTheServer) {
    LinkWorld w;
    std::vector<protocol::TClientServerMessage> pushes;
    auto reply =
        runRequest(w.world, w.admin, linkRequest("NODES_LINKS_ADD", "", 0, "NODE-A", 0), &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string link = reply.GetAsString("UUID");
    // The link was added with mode 0, yet each of the four tables must have its row: the rows do
    // not depend on the mode in use.
    for (const char* table :
         {"NODES_LINKS_DISK", "NODES_LINKS_FTP", "NODES_LINKS_ONDEMAND", "NODES_LINKS_ONLINE"}) {
        EXPECT_EQ(countRows(w.company.MainDatabase(),
                            std::string(table) + " WHERE NODES_LINKS_UUID = '" + link + "'"),
                  1)
            << table;
    }
    // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
    // pushed.
    ASSERT_FALSE(pushes.empty());
    auto list = runRequest(w.world, w.admin, command("NODES_LINKS_INFO"));
    // The pushed change and the list reply are separate ways out for a password, so both get the
    // same checks. There is a single link, hence the one-element columns.
    for (auto* message : {&pushes.back(), &list}) {
        for (const char* password :
             {"FTP_PASSWORD", "CONNECTION_PASSWORD", "OL_CONNECTION_PASSWORD"})
            EXPECT_EQ(column(*message, password),
                      std::vector<std::string>{std::string(kPasswordPlaceholder)})
                << password;
        EXPECT_EQ(column(*message, "SERVER_NODE_DESC"), std::vector<std::string>{"Nodo Central"});
    }
    // The journal keeps no password.
    auto journaled = server::staff::testing::lastJournaled(w.company);
    // Here the parameter must be absent altogether; a placeholder in the journal would not pass.
    EXPECT_FALSE(journaled.HasParam("FTP_PASSWORD"));
    EXPECT_FALSE(journaled.HasParam("CONNECTION_PASSWORD"));
    // The detail rows' columns filter the list; no filter may probe a
    // password column, whichever detail row holds it.
    for (const char* where : {"UPPER(F.SERVER_NETWORK_NAME) LIKE '%CENTRAL%'", "D.COPIES = 2"}) {
        auto filtered =
            runRequest(w.world, w.admin, command("NODES_LINKS_INFO", {{"WHERE", where}}));
        ASSERT_EQ(filtered.Code, 1) << where << ": " << filtered.GetAsString("ERROR_MSG");
        EXPECT_EQ(column(filtered, "UUID").size(), 1u) << where;
    }
    // The refusal must cover each alias, the bare column name and even IS NULL, since the number
    // of rows returned would otherwise reveal something about the stored value. Code 4 is
    // expected, not an empty list.
    for (const char* where : {"F.CONNECTION_PASSWORD LIKE 'l%'", "E.FTP_PASSWORD LIKE 'f%'",
                              "G.CONNECTION_PASSWORD IS NULL", "CONNECTION_PASSWORD LIKE 'l%'"}) {
        auto probe = command("NODES_LINKS_INFO", {{"WHERE", where}});
        EXPECT_EQ(runRequest(w.world, w.admin, std::move(probe)).Code, 4) << where;
    }

    // An update that sends the placeholder keeps the stored passwords; the
    // online row takes its OL_ fields when the request has them.
    auto update = linkRequest("NODES_LINKS_UPDATE", link, 3, "NODE-A", 0);
    // The request goes out with placeholders in place of the two general passwords and a real
    // value only in OL_CONNECTION_PASSWORD, so one update exercises both keeping and replacing.
    update.SetAsString("FTP_PASSWORD", std::string(kPasswordPlaceholder));
    update.SetAsString("CONNECTION_PASSWORD", std::string(kPasswordPlaceholder));
    update.SetAsString("OL_SERVER_NETWORK_NAME", "online.example:6501");
    update.SetAsString("OL_CONNECTION_PASSWORD", "online-secret");
    reply = runRequest(w.world, w.admin, std::move(update));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string& db = w.company.MainDatabase();
    // These queries need no WHERE because the database holds a single link and so one row per
    // detail table.
    EXPECT_EQ(valueOf(db, "SELECT FTP_PASSWORD FROM NODES_LINKS_FTP"), "ftp-secret");
    // The on-demand row still has the password from the add, while the online row below has the
    // new one: the OL_ value must not spill into the other row.
    EXPECT_EQ(valueOf(db, "SELECT CONNECTION_PASSWORD FROM NODES_LINKS_ONDEMAND"), "link-secret");
    EXPECT_EQ(valueOf(db, "SELECT SERVER_NETWORK_NAME FROM NODES_LINKS_ONLINE"),
              "online.example:6501");
    EXPECT_EQ(valueOf(db, "SELECT CONNECTION_PASSWORD FROM NODES_LINKS_ONLINE"), "online-secret");

    auto found =
        runRequest(w.world, w.admin, command("NODES_LINKS_SEARCH", {{"FIND_TEXT", "central"}}));
    ASSERT_EQ(found.Code, 1) << found.GetAsString("ERROR_MSG");
    EXPECT_EQ(protocol::trimSpaces(found.GetAsString("FIND_UUID")), link);
    // This text is the client node's description, so the search has to look at both ends of the
    // link, not just at the server node.
    found =
        runRequest(w.world, w.admin, command("NODES_LINKS_SEARCH", {{"FIND_TEXT", "Nodo Norte"}}));
    EXPECT_EQ(protocol::trimSpaces(found.GetAsString("FIND_UUID")), link);
}

// The task exists only while three conditions hold together: mode 2, this company's node as the
// client, and a number of minutes above zero. The test follows it through add, failed update,
// change of mode and delete, comparing the engine's list in memory with the table at every step.
TEST(NodeLinks, AnOnDemandLinkOfThisNodeHasItsAutoConnectTaskWhileItQualifies) {
    LinkWorld w;
    auto& engine = w.world.engine();
    struct Case {
        const char* clientNode;
        int minutes;
        bool task;
    };
    // Each refused row breaks one condition: the second has 0 minutes, the third has NODE-CENTRAL
    // as its client. Both links are still added with code 1; they just get no task.
    const Case cases[] = {{"NODE-A", 15, true}, {"NODE-A", 0, false}, {"NODE-CENTRAL", 15, false}};
    for (const Case& c : cases) {
        // Counts are compared with this starting value, not with fixed numbers, because the engine
        // may already hold other tasks.
        const size_t before = engine.CronTaskCount();
        auto reply = runRequest(w.world, w.admin,
                                linkRequest("NODES_LINKS_ADD", "", 2, c.clientNode, c.minutes));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        const std::string link = reply.GetAsString("UUID");
        EXPECT_EQ(engine.CronTaskCount(), before + (c.task ? 1 : 0)) << c.clientNode;
        EXPECT_EQ(w.cronRows(link), c.task ? 1 : 0) << c.clientNode;
        // The steps below change and remove a task, so they apply only to the row that has one.
        if (!c.task) continue;
        EXPECT_EQ(valueOf(w.company.MainDatabase(),
                          "SELECT MINUTES FROM SYSTEM_CRON_TASKS WHERE UUID = '" + link + "'"),
                  "15");
        // The four columns are joined so that one comparison checks them all, in this order. A
        // NULL in any of them would make the whole result NULL and fail the check.
        EXPECT_EQ(valueOf(w.company.MainDatabase(),
                          "SELECT REPETITION_KIND || RUN_ON_START || REPROGRAM_FROM || "
                          "TASK_PRIORITY FROM SYSTEM_CRON_TASKS WHERE UUID = '" +
                              link + "'"),
                  "PAPQ");

        ASSERT_TRUE(w.firstRunClaimed(link));

        // An update that fails changes neither the table nor the list.
        auto failing = linkRequest("NODES_LINKS_UPDATE", link, 1, "NODE-A", 15);
        failing.SetAsString("SERVER_NODE_UUID", std::string(40, 'X'));  // too long for the key
        EXPECT_EQ(runRequest(w.world, w.admin, std::move(failing)).Code, 4);
        EXPECT_EQ(engine.CronTaskCount(), before + 1);
        EXPECT_EQ(w.cronRows(link), 1);

        // Mode 1 no longer qualifies: the task leaves memory and the table.
        reply =
            runRequest(w.world, w.admin, linkRequest("NODES_LINKS_UPDATE", link, 1, "NODE-A", 15));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(engine.CronTaskCount(), before);
        EXPECT_EQ(w.cronRows(link), 0);
        // Back to on demand, then deleted.
        reply =
            runRequest(w.world, w.admin, linkRequest("NODES_LINKS_UPDATE", link, 2, "NODE-A", 15));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(engine.CronTaskCount(), before + 1);
        // The recreated task is due at once, like the first, so its claim must be waited for again
        // before the delete writes the link.
        ASSERT_TRUE(w.firstRunClaimed(link));
        reply = runRequest(w.world, w.admin, command("NODES_LINKS_DELETE", {{"UUID", link}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        // Deleting the link takes its task along, and the count returns to the starting value.
        EXPECT_EQ(engine.CronTaskCount(), before);
        EXPECT_EQ(w.cronRows(link), 0);
    }
}

}  // namespace
}  // namespace server::sites
