// Two nodes of one company on one machine: two data folders, two Server
// processes on loopback ports. The changes made on node A reach node B
// through A's change journal: its MESSAGE_LOG entries are replayed into
// B's databases in order by the core's replay (recording what fails), as
// the receiving side of a node link does; one entry is held back, so the
// change that depends on it fails at B and waits among B's pending
// messages until an administrator replays it. B is then given its node
// (a live one only) and takes it, with its branch, at its next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_settings_store.h"
#include "protocol/ascii.h"
#include "server/app/command_units.h"
#include "server/app/server_runtime.h"
#include "server/app/services/company_start.h"
#include "server/core/engine/journal_replay.h"
#include "tests/server/sites/site_processes.h"
#include "tests/support/journal_replay_company.h"

namespace server::sites {
namespace {

using namespace site_testing;

// Replays A's journal, in order, into B's company (both servers stopped),
// leaving out the entries `skip` answers true for. Answers the number of
// entries replayed and the number that failed.
std::pair<int, int> carryJournal(SiteFolder& from, SiteFolder& to,
                                 const std::function<bool(protocol::TClientServerMessage&)>& skip) {
    testing_support::JournalReplayCompany target(to.folder.path(), to.base, to.log);

    const auto entries =
        server::core::testing::queryRows(from.log, "SELECT UUID FROM MESSAGE_LOG ORDER BY ID");
    int replayed = 0, failed = 0;
    for (const std::string& uuid : entries) {
        protocol::TClientServerMessage message =
            server::core::testing::journaledRequest(from.log, uuid);
        if (skip(message)) continue;
        const auto identity = server::core::testing::queryRows(
            from.log,
            "SELECT SESSION_ID || '|' || COALESCE(BRANCH_UUID, '') || '|' || NODE_UUID "
            "|| '|' || ID FROM MESSAGE_LOG WHERE UUID = '" +
                uuid + "'");
        server::core::JournalEntry source;
        source.UUID = uuid;
        const std::string& text = identity.at(0);
        const size_t a = text.find('|'), b = text.find('|', a + 1), c = text.find('|', b + 1);
        source.SessionID = text.substr(0, a);
        source.BranchUUID = text.substr(a + 1, b - a - 1);
        source.NodeUUID = text.substr(b + 1, c - b - 1);
        source.ID = std::stoi(text.substr(c + 1));
        source.Time = protocol::DateTime::now();

        ++replayed;
        if (!target.Replay(message, source, "NODES/" + source.NodeUUID)) ++failed;
    }
    return {replayed, failed};
}

TEST(TwoNodes, ChangesOfAReachBThroughTheJournalAndAFailureWaitsUntilReplayed) {
    SiteFolder a, b;
    a.fresh();
    a.writeIni("NODE-A");
    b.fresh();
    b.writeIni("");

    // --- node A: the network, a renamed node and a note for branch B.
    std::string central, south;
    {
        Site node(a, FreePort());
        ASSERT_TRUE(node.start());
        auto reply = node.call(request("BRANCHES_ADD", {{"NAME", "Casa Central"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        central = reply.GetAsString("UUID");
        reply = node.call(request("BRANCHES_ADD", {{"NAME", "Sucursal Sur"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        south = reply.GetAsString("UUID");
        struct NodeChange {
            const char* command;
            const char* uuid;
            std::string branch;
            const char* description;
            int type;
        };
        const NodeChange changes[] = {{"NODES_ADD", "NODE-A", central, "Nodo Central", 1},
                                      {"NODES_ADD", "NODE-B", south, "Nodo Sur", 0},
                                      {"NODES_ADD", "NODE-X", central, "Nodo X", 0},
                                      {"NODES_UPDATE", "NODE-X", central, "Nodo X renombrado", 0}};
        for (const NodeChange& c : changes) {
            reply = node.call(nodeRequest(c.command, c.uuid, c.branch, c.description, c.type));
            ASSERT_EQ(reply.Code, 1)
                << c.command << " " << c.uuid << ": " << reply.GetAsString("ERROR_MSG");
        }
        ASSERT_TRUE(node.stop());
    }
    // A takes its INI's node, and so its branch, at its next start: the
    // note it writes then comes from the central branch.
    {
        Site node(a, FreePort());
        ASSERT_TRUE(node.start());
        EXPECT_EQ(protocol::trimSpaces(node.login.GetAsString("BranchID")), central);
        auto note = request("BRANCHES_MESSAGES_ADD", {{"DESTINATION_UUID", south}});
        note.Stream(0).write(std::string("Inventario el lunes"));
        note.SetAsInteger("TEXT", 0);
        auto reply = node.call(std::move(note));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        ASSERT_TRUE(node.stop());
    }

    // --- the journal carried to B; NODE-X's creation does not arrive.
    const auto [replayed, failed] = carryJournal(a, b, [](protocol::TClientServerMessage& m) {
        return m.GetAsString("Server") == "NODES_ADD" && m.GetAsString("UUID") == "NODE-X";
    });
    EXPECT_GE(replayed, 6);
    EXPECT_EQ(failed, 1);

    // --- node B: what arrived, its node, and the pending change.
    {
        Site node(b, FreePort());
        ASSERT_TRUE(node.start());
        auto nodes = node.call(request("NODES_INFO"));
        ASSERT_EQ(nodes.Code, 1) << nodes.GetAsString("ERROR_MSG");
        auto uuids = column(nodes, "UUID");
        std::sort(uuids.begin(), uuids.end());
        EXPECT_EQ(uuids, (std::vector<std::string>{"NODE-A", "NODE-B"}));

        auto refused = node.call(request("BRANCHES_SET_NODE", {{"UUID", "NODE-X"}}));
        EXPECT_EQ(refused.Code, 4);
        auto set = node.call(request("BRANCHES_SET_NODE", {{"UUID", "NODE-B"}}));
        ASSERT_EQ(set.Code, 1) << set.GetAsString("ERROR_MSG");
        EXPECT_NE(set.GetAsString("RESULT_MSG").find("'Nodo Sur'"), std::string::npos);

        auto pending = node.call(request("PENDANT_MESSAGES_INFO"));
        ASSERT_EQ(pending.Code, 1) << pending.GetAsString("ERROR_MSG");
        const auto keys = column(pending, "UUID");
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(column(pending, "NODE_DESC"), std::vector<std::string>{"Nodo Central"});
        // Still failing: it stays.
        auto again = node.call(request("PENDANT_MESSAGES_UPDATE", {{"UUID", keys[0]}}));
        EXPECT_EQ(again.Code, 2);
        pending = node.call(request("PENDANT_MESSAGES_INFO"));
        EXPECT_EQ(column(pending, "UUID"), keys);
        // The node it needs is made here; the change now replays and leaves.
        auto made = node.call(nodeRequest("NODES_ADD", "NODE-X", central, "Nodo X", 0));
        ASSERT_EQ(made.Code, 1) << made.GetAsString("ERROR_MSG");
        auto done = node.call(request("PENDANT_MESSAGES_UPDATE", {{"UUID", keys[0]}}));
        EXPECT_EQ(done.Code, 1) << done.GetAsString("ERROR_MSG");
        pending = node.call(request("PENDANT_MESSAGES_INFO"));
        EXPECT_TRUE(column(pending, "UUID").empty());
        auto renamed = node.call(request("NODES_SEARCH", {{"FIND_TEXT", "renombrado"}}));
        EXPECT_EQ(protocol::trimSpaces(renamed.GetAsString("FIND_UUID")), "NODE-X");
        ASSERT_TRUE(node.stop());
    }
    platform::FileSettingsStore settings(b.folder.path() / "Quiltera.settings");
    EXPECT_EQ(settings.readString(platform::kProductSettingsKey, "NODE_UUID").value_or(""),
              "NODE-B");

    // --- B restarted: it is node B at branch Sucursal Sur, and the note
    // from the central branch waits there unread.
    {
        Site node(b, FreePort());
        ASSERT_TRUE(node.start());
        EXPECT_EQ(protocol::trimSpaces(node.login.GetAsString("BranchID")), south);
        auto nodes = node.call(request("NODES_INFO", {{"SQL_UUID", "NODE-B"}}));
        EXPECT_EQ(column(nodes, "IS_NODE"), std::vector<std::string>{"T"});
        auto unread = node.call(request("BRANCHES_MESSAGES_TO_READ_INFO"));
        ASSERT_EQ(unread.Code, 1) << unread.GetAsString("ERROR_MSG");
        EXPECT_EQ(column(unread, "ORIGIN_NAME"), std::vector<std::string>{"Casa Central"});
        ASSERT_TRUE(node.stop());
    }
}

}  // namespace
}  // namespace server::sites
