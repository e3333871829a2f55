// Pending messages: a replay that failed is listed with its branch and
// node names, stays while it still fails, and leaves the list once its
// replay commits (journaled under its own key and node), or at once when
// its change is stored already; a replay neither applied nor refused keeps
// the row and says why; a key that names no pending message is refused.
#include "server/sites/pending_messages.h"

#include <gtest/gtest.h>

#include "protocol/latin1.h"
#include "server/core/db/attachment.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/engine/journal_replay.h"
#include "tests/server/sites/sites_test_world.h"

namespace server::sites {
namespace {

using namespace testing;

// Replays `request` into `company` as the friends' and nodes' replay does,
// recording a failure in FAILED_MESSAGES; answers whether it ran.
bool replayRecording(CoreWorld& world, server::core::TCompanyStructure& company,
                     protocol::TClientServerMessage request, const std::string& uuid, int id) {
    protocol::TClientServerMessage own;
    server::core::TProcMsgBaseServer self;
    server::core::ServerObjectBinding binding;
    binding.context = &world.context();
    binding.request = &own;
    binding.company = &company;
    self.Bind(binding);
    server::core::JournalEntry source;
    source.UUID = uuid;
    source.ID = id;
    source.SessionID = "SESSION-CENTRAL";
    source.NodeUUID = "NODE-CENTRAL";
    source.BranchUUID = "BR-C";
    source.Time = protocol::DateTime::now();
    return self.ProcessNodeMessage(request, source, "NODES/NODE-CENTRAL", source.Time, true);
}

protocol::TClientServerMessage nodeUpdate(const std::string& uuid, const std::string& description) {
    auto request = command("NODES_UPDATE", {{"UUID", uuid},
                                            {"BRANCH_UUID", "BR-N"},
                                            {"DESCRIPTION", description},
                                            {"CHANGE_SESSION", "SESSION-CENTRAL"}});
    request.SetAsDateTime("CHANGE_TIMESTAMP", protocol::DateTime::now());
    request.SetAsInteger("IsUpdate", 1);
    return request;
}

TEST(PendingMessages, AFailedReplayStaysUntilItsReplayCommits) {
    SitesWorld world;
    auto& company = world.addCompany({"N", "Norte", "NODE-N", "BR-N", 8});
    addBranchRow(company, "BR-N", "Sucursal Norte");
    addBranchRow(company, "BR-C", "Casa Central");
    addNodeRow(company, "NODE-CENTRAL", "BR-C", "Nodo Central", 1);
    TestSession admin = world.connect(&company);

    // Two changes of nodes this site does not have yet: both fail.
    ASSERT_FALSE(
        replayRecording(world, company, nodeUpdate("NODE-LATE", "Llega tarde"), "MSG-1", 1));
    ASSERT_FALSE(replayRecording(world, company, nodeUpdate("NODE-NEVER", "Nunca"), "MSG-2", 2));

    auto list = runRequest(world, admin, command("PENDANT_MESSAGES_INFO"));
    ASSERT_EQ(list.Code, 1) << list.GetAsString("ERROR_MSG");
    EXPECT_EQ(column(list, "UUID").size(), 2u);
    EXPECT_EQ(column(list, "BRANCH_NAME"),
              (std::vector<std::string>{"Casa Central", "Casa Central"}));
    EXPECT_EQ(column(list, "NODE_DESC"),
              (std::vector<std::string>{"Nodo Central", "Nodo Central"}));
    const std::string firstError = valueOf(
        company.LogDatabase(), "SELECT ERROR_MESSAGE FROM FAILED_MESSAGES WHERE UUID = 'MSG-1'");
    EXPECT_NE(firstError.find("No se ha podido modificar el nodo."), std::string::npos)
        << firstError;
    auto one = runRequest(world, admin, command("PENDANT_MESSAGES_INFO", {{"SQL_UUID", "MSG-2"}}));
    EXPECT_EQ(column(one, "UUID"), std::vector<std::string>{"MSG-2"});
    auto found = runRequest(world, admin,
                            command("PENDANT_MESSAGES_SEARCH", {{"FIND_TEXT", "NODE-CENTRAL"}}));
    ASSERT_EQ(found.Code, 1) << found.GetAsString("ERROR_MSG");
    EXPECT_EQ(column(found, "NODE_DESC").size(), 2u);

    // Still failing: code 2, the row stays with its first error.
    auto again = runRequest(world, admin, command("PENDANT_MESSAGES_UPDATE", {{"UUID", "MSG-1"}}));
    EXPECT_EQ(again.Code, 2);
    EXPECT_EQ(countRows(company.LogDatabase(), "FAILED_MESSAGES WHERE UUID = 'MSG-1'"), 1);
    EXPECT_EQ(valueOf(company.LogDatabase(),
                      "SELECT ERROR_MESSAGE FROM FAILED_MESSAGES WHERE UUID = 'MSG-1'"),
              firstError);

    // The node arrives; the replay now commits and the row leaves the list.
    addNodeRow(company, "NODE-LATE", "BR-N", "Antes", 0);
    auto done = runRequest(world, admin, command("PENDANT_MESSAGES_UPDATE", {{"UUID", "MSG-1"}}));
    EXPECT_EQ(done.Code, 1) << done.GetAsString("ERROR_MSG");
    EXPECT_EQ(
        valueOf(company.MainDatabase(), "SELECT DESCRIPTION FROM NODES WHERE UUID = 'NODE-LATE'"),
        "Llega tarde");
    list = runRequest(world, admin, command("PENDANT_MESSAGES_INFO"));
    EXPECT_EQ(column(list, "UUID"), std::vector<std::string>{"MSG-2"});
    EXPECT_EQ(
        valueOf(company.LogDatabase(), "SELECT NODE_UUID FROM MESSAGE_LOG WHERE UUID = 'MSG-1'"),
        "NODE-CENTRAL");

    // Keys that name no pending message, or none at all.
    for (const char* key : {"", "MSG-1", "NO-SUCH"}) {
        auto refused =
            runRequest(world, admin, command("PENDANT_MESSAGES_UPDATE", {{"UUID", key}}));
        EXPECT_EQ(refused.Code, 4) << key;
        EXPECT_NE(refused.GetAsString("ERROR_MSG").find("No hay ningun mensaje pendiente activo"),
                  std::string::npos)
            << key << ": " << refused.GetAsString("ERROR_MSG");
    }
}

// A pending message whose change is stored already (another process of the
// company applied the entry while this one refused it as a duplicate)
// leaves the list when processed, without running again, whether the
// change left its entry's key or, stored before keys were kept, only its
// journal row.
TEST(PendingMessages, APendingMessageWhoseChangeIsStoredLeavesWithoutRunningAgain) {
    for (bool keyKept : {true, false}) {
        SitesWorld world;
        auto& company = world.addCompany({"N", "Norte", "NODE-N", "BR-N", 8});
        addBranchRow(company, "BR-N", "Sucursal Norte");
        addBranchRow(company, "BR-C", "Casa Central");
        addNodeRow(company, "NODE-CENTRAL", "BR-C", "Nodo Central", 1);
        addNodeRow(company, "NODE-LATE", "BR-N", "Antes", 0);
        TestSession admin = world.connect(&company);
        ASSERT_TRUE(
            replayRecording(world, company, nodeUpdate("NODE-LATE", "Llega tarde"), "MSG-1", 1));
        if (!keyKept) execAll(company.MainDatabase(), {"DELETE FROM REPLAYED_MESSAGES_KEYS"});
        // The refusal the losing process recorded, and a later local change.
        execAll(company.LogDatabase(),
                {"INSERT INTO FAILED_MESSAGES (UUID, SESSION_ID, BRANCH_UUID, DATETIME, "
                 "NODE_UUID, UPDATE_KIND, MSG, ID, MESSAGE_DESC, ERROR_MESSAGE) SELECT UUID, "
                 "SESSION_ID, BRANCH_UUID, DATETIME, NODE_UUID, UPDATE_KIND, MSG, ID, "
                 "MESSAGE_DESC, 'Ya existe un registro con esos datos.' FROM MESSAGE_LOG WHERE "
                 "UUID = 'MSG-1'"});
        execAll(company.MainDatabase(),
                {"UPDATE NODES SET DESCRIPTION = 'Cambiado despues' WHERE UUID = 'NODE-LATE'"});

        auto done =
            runRequest(world, admin, command("PENDANT_MESSAGES_UPDATE", {{"UUID", "MSG-1"}}));
        EXPECT_EQ(done.Code, 1) << keyKept << ": " << done.GetAsString("ERROR_MSG");
        auto list = runRequest(world, admin, command("PENDANT_MESSAGES_INFO"));
        EXPECT_TRUE(column(list, "UUID").empty()) << keyKept;
        EXPECT_EQ(valueOf(company.MainDatabase(),
                          "SELECT DESCRIPTION FROM NODES WHERE UUID = 'NODE-LATE'"),
                  "Cambiado despues")
            << keyKept;
        EXPECT_EQ(countRows(company.LogDatabase(), "MESSAGE_LOG WHERE UUID = 'MSG-1'"), 1);
    }
}

// "Procesar mensaje" of a change whose node row another transaction holds
// past the lock wait: neither applied nor refused this time. Code 2 with
// the reason, the row kept as it was; once the row is let go, the change
// applies and the row leaves.
TEST(PendingMessages, AReplayMeetingARowHeldPastTheLockWaitKeepsTheRowAndSaysWhy) {
    SitesWorld world;
    auto& company = world.addCompany({"N", "Norte", "NODE-N", "BR-N", 8});
    addBranchRow(company, "BR-N", "Sucursal Norte");
    addBranchRow(company, "BR-C", "Casa Central");
    addNodeRow(company, "NODE-CENTRAL", "BR-C", "Nodo Central", 1);
    TestSession admin = world.connect(&company);
    ASSERT_FALSE(
        replayRecording(world, company, nodeUpdate("NODE-LATE", "Llega tarde"), "MSG-1", 1));
    const std::string firstError = valueOf(
        company.LogDatabase(), "SELECT ERROR_MESSAGE FROM FAILED_MESSAGES WHERE UUID = 'MSG-1'");
    addNodeRow(company, "NODE-LATE", "BR-N", "Antes", 0);

    server::db::ConnectionParams params;
    params.database = company.MainDatabase();
    server::db::Attachment attachment = server::db::Attachment::open(params);
    auto holder = std::make_unique<server::db::DbTransaction>(attachment);
    {
        server::db::TInterfaseDataset q(*holder);
        q.SetSQL("UPDATE NODES SET DESCRIPTION = 'Del otro' WHERE UUID = 'NODE-LATE'");
        q.ExecSQL();
        q.Close();
    }
    // Answered once the lock wait (10 s) has passed.
    auto held = server::core::testing::runForReply(
        world, admin, command("PENDANT_MESSAGES_UPDATE", {{"UUID", "MSG-1"}}), nullptr,
        std::chrono::seconds(60));
    EXPECT_EQ(held.Code, 2);
    const std::string why = held.GetAsString("ERROR_MSG");
    EXPECT_NE(why.find(protocol::utf8ToLatin1("otra transacción retiene")), std::string::npos)
        << why;
    EXPECT_NE(why.find("sigue pendiente"), std::string::npos) << why;
    EXPECT_EQ(valueOf(company.LogDatabase(),
                      "SELECT ERROR_MESSAGE FROM FAILED_MESSAGES WHERE UUID = 'MSG-1'"),
              firstError);
    holder->rollback();
    holder.reset();
    attachment.detach();

    auto done = runRequest(world, admin, command("PENDANT_MESSAGES_UPDATE", {{"UUID", "MSG-1"}}));
    EXPECT_EQ(done.Code, 1) << done.GetAsString("ERROR_MSG");
    EXPECT_EQ(
        valueOf(company.MainDatabase(), "SELECT DESCRIPTION FROM NODES WHERE UUID = 'NODE-LATE'"),
        "Llega tarde");
    EXPECT_EQ(countRows(company.LogDatabase(), "FAILED_MESSAGES"), 0);
}

}  // namespace
}  // namespace server::sites
