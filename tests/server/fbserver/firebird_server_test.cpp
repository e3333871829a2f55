// A company whose databases live on a Firebird server (scripts/firebird-server,
// started by ctest before these tests): the real Server program creates and
// upgrades both databases there, serves LOGIN, a catalogue write with its
// journal row and its push, and a restart, and its engine answers the
// declared external functions; and two Server processes, two
// nodes of one company, use the same databases at the same time, which the
// embedded engine, locking each file to one process, cannot do; their
// clients storing the same punches at once leave each punch stored once, and
// a card renumbered on one node while a terminal of the other delivers the
// new number in the same second leaves one punch in that second.
// What one node keeps in memory (rights, article kinds, catalogue lists,
// prepared statements) follows what the other node, or free SQL, changes,
// within a second; a write stored through one node is pushed to the
// clients of the other. A change reaches the other node by the database's
// event, a little after the writer's answer: what a test reads there it
// asks again until the change shows, within a deadline far above that.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <thread>

#include "tests/server/fbserver/firebird_server_company.h"
#include "tests/server/security/request_tables.h"
#include "tests/server/staff/employee_test_support.h"
#include "tests/support/eventually.h"

namespace server::app::testing {
namespace {

using test_support::Eventually;
using test_support::kCrossProcessDeadline;
using test_support::TimeUntil;

// The password of the users the rights tests make.
constexpr const char* kMemberPassword = "Tz5Clave";

// A group and a user of it (password kMemberPassword), saved through the
// administrator's session; answers the group's key, empty (with the
// failure added) when a save failed.
std::string GroupWithMember(FrameClient& admin, const std::string& group, const std::string& name,
                            const std::string& userId) {
    using server::accounts::testing::fillTable;
    auto groupSave = Request("USER_GROUPS_ADD", 2, {{"DESCRIPTION", group}});
    fillTable(groupSave.Dataset(0), {"PARENT_UUID"}, {});
    fillTable(groupSave.Dataset(1), {"CHILD_UUID", "CHILD_KIND"}, {});
    auto reply = Call(admin, groupSave);
    if (reply.Code != 1) {
        ADD_FAILURE() << "USER_GROUPS_ADD: " << reply.GetAsString("ERROR_MSG");
        return {};
    }
    const std::string groupKey = reply.GetAsString("UUID");
    auto user = Request(
        "USERS_ADD", 3,
        {{"NAME", name}, {"USERID", userId}, {"PASSWORD", kMemberPassword}, {"ENABLED", "T"}});
    fillTable(user.Dataset(0), {"PARENT_UUID"}, {{groupKey}});
    reply = Call(admin, user);
    if (reply.Code != 1) {
        ADD_FAILURE() << "USERS_ADD: " << reply.GetAsString("ERROR_MSG");
        return {};
    }
    return groupKey;
}

// The login of a user that GroupWithMember made.
protocol::TClientServerMessage MemberLogin(FrameClient& session, const std::string& userName) {
    return Call(session,
                Request("LOGIN", 4, {{"UserName", userName}, {"Password", kMemberPassword}}));
}

// A punch of the card at `when`, as terminal `clock` sends it.
protocol::TClientServerMessage PunchRequest(int32_t id, const protocol::DateTime& when,
                                            int32_t card, int32_t clock) {
    auto punch = Request("EMPLOYEE_ACCESSES_ADD", id);
    punch.SetAsString("REAL_ACCESS", "T");
    punch.SetAsDateTime("ACCESS_DATETIME", when);
    punch.SetAsInteger("CARD_NUMBER", card);
    punch.SetAsInteger("CLOCK_NUMBER", clock);
    return punch;
}

TEST_F(FirebirdServerCompany, CreatesItsDatabasesThereAndServesWritesAcrossARestart) {
    Node node;
    ASSERT_NO_FATAL_FAILURE(startServing(node));
    {
        auto watcher = logIn(node.port);
        ASSERT_TRUE(watcher);
        // Both databases are the server's: the embedded engine never made a
        // file in the node's folder.
        EXPECT_FALSE(std::filesystem::exists(node.folder.path() / "BASE.fdb"));
        EXPECT_TRUE(std::filesystem::exists(m_companyFolder / "BASE.fdb"));
        EXPECT_TRUE(std::filesystem::exists(m_companyFolder / "LOG_BASE.fdb"));

        ASSERT_EQ(AddPhoneKind(*node.client, 2, "En servidor"), 1);
        auto push = PushOf(*watcher, "PHONE_KINDS_ADD");
        ASSERT_TRUE(push) << "the other session got no push of the write";
        EXPECT_EQ(queryLog("SELECT COUNT(*) FROM MESSAGE_LOG WHERE MESSAGE_DESC = "
                           "'Alta tipo de Telefono ''En servidor'''"),
                  "1");
        ASSERT_TRUE(node.server->terminate(30s));
        EXPECT_EQ(node.server->exitCode(), 0);
    }
    // The restart finds the databases up to date and the row in them.
    auto server = startNode(node.folder, node.port);
    auto client = logIn(node.port);
    ASSERT_TRUE(client);
    EXPECT_TRUE(Contains(PhoneKinds(*client), "En servidor"));
    // The journal's numbering goes on across the start (other processes may
    // share the log database): the next entry's ID follows the last one.
    ASSERT_EQ(AddPhoneKind(*client, 3, "Tras reiniciar"), 1);
    const auto journalID = [&](const std::string& kind) {
        return std::stoll(
            queryLog("SELECT COALESCE(MAX(ID), -1) FROM MESSAGE_LOG WHERE "
                     "MESSAGE_DESC = 'Alta tipo de Telefono ''" +
                     kind + "'''"));
    };
    EXPECT_GT(journalID("En servidor"), 0);
    EXPECT_GT(journalID("Tras reiniciar"), journalID("En servidor"));
    EXPECT_EQ(queryLog("SELECT COUNT(*) - COUNT(DISTINCT ID) FROM MESSAGE_LOG"), "0");
    // The server's engine loads the declared external functions too.
    EXPECT_EQ(queryMain("SELECT GUID_TO_UUID('01234567-89AB-CDEF-0123-456789ABCDEF') FROM "
                        "RDB$DATABASE"),
              "*3NsafnSwX!QrjWOg*6oJb");
    ASSERT_TRUE(server->terminate(30s));
}

TEST_F(FirebirdServerCompany, TwoNodesUseTheSameDatabasesAtOnce) {
    TwoNodes nodes;
    ASSERT_NO_FATAL_FAILURE(startTwoNodes(nodes))
        << "the second node could not open the company's databases";
    FrameClient& clientA = *nodes.a.client;
    FrameClient& clientB = *nodes.b.client;
    ASSERT_TRUE(nodes.a.server->running());

    ASSERT_EQ(AddPhoneKind(clientA, 3, "Desde el nodo A"), 1);
    ASSERT_EQ(AddPhoneKind(clientB, 3, "Desde el nodo B"), 1);
    // Each node reads what the other wrote.
    EXPECT_TRUE(Eventually([&] { return Contains(PhoneKinds(clientB), "Desde el nodo A"); },
                           "A's row listed on B"));
    EXPECT_TRUE(Eventually([&] { return Contains(PhoneKinds(clientA), "Desde el nodo B"); },
                           "B's row listed on A"));
    EXPECT_EQ(queryLog("SELECT COUNT(*) FROM MESSAGE_LOG WHERE MESSAGE_DESC LIKE "
                       "'Alta tipo de Telefono ''Desde el nodo %'"),
              "2");
    stopTwoNodes(nodes);
}

// A node's list of a small catalogue follows what the other node writes:
// a list read (and possibly kept) before the other's add is not answered
// for long after it (the change's event reaches the node), whichever
// session asks.
TEST_F(FirebirdServerCompany, ACatalogueListFollowsTheOtherNodesWrites) {
    TwoNodes nodes;
    ASSERT_NO_FATAL_FAILURE(startTwoNodes(nodes));
    FrameClient& readerA = *nodes.a.client;
    auto otherReaderA = logIn(nodes.a.port);
    ASSERT_TRUE(otherReaderA);
    FrameClient& writerB = *nodes.b.client;

    for (int round = 0; round < 3; ++round) {
        const std::string description = "Nodo B " + std::to_string(round);
        // Read twice: the second would be answered from a kept reply.
        ASSERT_FALSE(Contains(PhoneKinds(readerA), description));
        ASSERT_FALSE(Contains(PhoneKinds(readerA), description));
        ASSERT_EQ(AddPhoneKind(writerB, 10 + round, description), 1);
        const auto listed = TimeUntil([&] { return Contains(PhoneKinds(readerA), description); });
        Report("row added on B listed on A, round " + std::to_string(round), listed);
        EXPECT_TRUE(listed) << round;
        EXPECT_TRUE(
            Eventually([&] { return Contains(PhoneKinds(*otherReaderA), description); },
                       "the row listed to another session of A, round " + std::to_string(round)));
    }
    stopTwoNodes(nodes);
}

// Four clients on each of two nodes send the same punches at the same
// moment, round after round, as terminals of both nodes that read one
// punch would: every send is answered as stored, and each punch is stored,
// journaled and counted once.
TEST_F(FirebirdServerCompany, TwoNodesStoreEachPunchOnce) {
    TwoNodes nodes;
    ASSERT_NO_FATAL_FAILURE(startTwoNodes(nodes));
    std::vector<std::unique_ptr<FrameClient>> clients;
    clients.push_back(std::move(nodes.a.client));
    clients.push_back(std::move(nodes.b.client));
    for (int i = 0; i < 6; ++i) {
        clients.push_back(logIn(i % 2 ? nodes.b.port : nodes.a.port));
        ASSERT_TRUE(clients.back()) << "client " << i;
    }

    constexpr int kRounds = 12;
    constexpr int kCard = 4321;
    for (int round = 0; round < kRounds; ++round) {
        protocol::DateTime when;
        ASSERT_TRUE(protocol::DateTime::tryFromCivil({2024, 9, 2, 8, round, 30, 0}, when));
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        std::vector<std::future<int32_t>> sends;
        for (size_t c = 0; c < clients.size(); ++c) {
            sends.push_back(std::async(std::launch::async, [&, c, start] {
                auto punch = PunchRequest(100 + round, when, kCard, static_cast<int32_t>(c) + 1);
                start.wait();
                return Call(*clients[c], punch).Code;
            }));
        }
        go.set_value();
        for (size_t c = 0; c < sends.size(); ++c)
            EXPECT_EQ(sends[c].get(), 1) << "round " << round << ", client " << c;
    }
    EXPECT_EQ(queryMain("SELECT COUNT(*) FROM EMPLOYEE_ACCESSES WHERE CARD_NUMBER = 4321"),
              std::to_string(kRounds));
    EXPECT_EQ(queryMain("SELECT COUNT(*) FROM (SELECT ACCESS_DATETIME FROM EMPLOYEE_ACCESSES "
                        "WHERE CARD_NUMBER = 4321 GROUP BY ACCESS_DATETIME HAVING COUNT(*) > 1)"),
              "0");
    EXPECT_EQ(queryLog("SELECT COUNT(*) FROM MESSAGE_LOG WHERE MESSAGE_DESC LIKE "
                       "'%Alta de Fichada%'"),
              std::to_string(kRounds));
    stopTwoNodes(nodes);
}

// Rights changed through one node hold on the other within a second (the
// figure is printed; the test waits longer on a loaded machine): a group's
// grant lets a fresh login of its member on the other node add phone kinds
// (and its open session there gets the push), the revoke refuses it again.
TEST_F(FirebirdServerCompany, RightsChangedOnOneNodeHoldOnTheOtherWithinASecond) {
    using server::accounts::testing::addDeltaRow;
    using server::accounts::testing::defineDelta;
    using server::accounts::testing::permissionsOf;
    TwoNodes nodes;
    ASSERT_NO_FATAL_FAILURE(startTwoNodes(nodes));
    FrameClient& adminB = *nodes.b.client;
    const std::string groupKey = GroupWithMember(adminB, "Telefonistas", "Eva Ruiz", "evaruiz");
    ASSERT_FALSE(groupKey.empty());

    // A fresh login of the member on A, and whether it may add (a kind of
    // its own each time); none when the login did not pass.
    auto member = [&](FrameClient& session) { return MemberLogin(session, "EVARUIZ"); };
    int attempts = 0;
    auto mayAdd = [&]() -> std::optional<bool> {
        FrameClient fresh;
        if (!fresh.connect(nodes.a.port, 30s)) return std::nullopt;
        auto login = member(fresh);
        if (login.Code != 1) return std::nullopt;
        return permissionsOf(login.Dataset(0), "SI_PHONE_TYPES").find("SK_NEWITEM") !=
                   std::string::npos &&
               AddPhoneKind(fresh, 5, "Permitido " + std::to_string(++attempts)) == 1;
    };
    FrameClient openOnA;
    ASSERT_TRUE(openOnA.connect(nodes.a.port, 30s));
    ASSERT_EQ(member(openOnA).Code, 1);
    EXPECT_EQ(mayAdd(), std::optional<bool>(false));

    // Rows of known keys, so that the revoke deletes them.
    const std::array<std::array<std::string, 3>, 4> rows = {{
        {"EVTGRANT00000000000001", "SI_TABLES", "U_MODULE_BROWSE"},
        {"EVTGRANT00000000000002", "SI_TABLES", "U_MODULE_NEWITEM"},
        {"EVTGRANT00000000000003", "SI_PHONE_TYPES", "U_MODULE_BROWSE"},
        {"EVTGRANT00000000000004", "SI_PHONE_TYPES", "U_MODULE_NEWITEM"},
    }};
    auto change = [&](const std::string& action) {
        auto update = Request("SECURITY_UPDATE", 6);
        defineDelta(update.Dataset(0));
        for (const auto& [key, item, kind] : rows)
            addDeltaRow(update.Dataset(0), {key, item, kind, "G", groupKey, "G", action});
        return Call(adminB, update).Code;
    };
    // The open session on A gets its new rights as a push (the time from
    // B's answer to it is what a change takes to reach A); a fresh login on
    // A then holds them.
    auto reachesA = [&](const std::string& action, const std::string& what) {
        EXPECT_EQ(change(action), 1);
        const auto answered = std::chrono::steady_clock::now();
        auto push = PushOf(openOnA, "SECURITY_UPDATE_CLIENT");
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - answered);
        Report(what, took);
        EXPECT_TRUE(push);
        EXPECT_LT(took, kCrossProcessDeadline);
        return push ? permissionsOf(push->Dataset(0), "SI_PHONE_TYPES") : std::string("<none>");
    };
    EXPECT_NE(reachesA("I", "grant on B pushed to a session on A").find("SK_NEWITEM"),
              std::string::npos);
    EXPECT_TRUE(Eventually([&] { return mayAdd() == std::optional<bool>(true); },
                           "a fresh login on A may add"));
    EXPECT_EQ(reachesA("D", "revoke on B pushed to a session on A"), "");
    EXPECT_TRUE(Eventually([&] { return mayAdd() == std::optional<bool>(false); },
                           "a fresh login on A is refused again"));
    stopTwoNodes(nodes);
}

// One rights save through a node reaches each open session of the group's
// member once, on the node that saved it and on the other: neither the
// relay of pushes between the nodes nor the reload that the change's event
// starts on each node sends it again. Grants and revokes in turn, each
// followed by a wait long enough for a second push.
TEST_F(FirebirdServerCompany, ARightsSaveReachesEachSessionOnceOnBothNodes) {
    using server::accounts::testing::addDeltaRow;
    using server::accounts::testing::defineDelta;
    TwoNodes nodes;
    ASSERT_NO_FATAL_FAILURE(startTwoNodes(nodes));
    FrameClient& adminB = *nodes.b.client;
    const std::string groupKey = GroupWithMember(adminB, "Cajeros", "Rita Paz", "ritapaz");
    ASSERT_FALSE(groupKey.empty());
    FrameClient onA;
    FrameClient onB;
    ASSERT_TRUE(onA.connect(nodes.a.port, 30s));
    ASSERT_TRUE(onB.connect(nodes.b.port, 30s));
    ASSERT_EQ(MemberLogin(onA, "RITAPAZ").Code, 1);
    ASSERT_EQ(MemberLogin(onB, "RITAPAZ").Code, 1);
    // The pushes a session gets of one save: the first within the deadline,
    // then any other within a while after it.
    auto pushesOnce = [](FrameClient& session) {
        if (!PushOf(session, "SECURITY_UPDATE_CLIENT")) return 0;
        return 1 + session.countPushes("SECURITY_UPDATE_CLIENT", 1500ms);
    };
    // The item above the one the rounds grant and revoke, saved once the
    // sessions are open: its push reaches them before the rounds begin (the
    // other node sees the change a moment later, and a session opened
    // meanwhile would take that push for the first round's).
    auto above = Request("SECURITY_UPDATE", 5);
    defineDelta(above.Dataset(0));
    addDeltaRow(above.Dataset(0), {"", "SI_TABLES", "U_MODULE_BROWSE", "G", groupKey, "G", "I"});
    ASSERT_EQ(Call(adminB, above).Code, 1);
    EXPECT_EQ(pushesOnce(onA), 1) << "the item above, the other node";
    EXPECT_EQ(pushesOnce(onB), 1) << "the item above, the saving node";

    for (int round = 0; round < 4; ++round) {
        const bool granting = round % 2 == 0;
        auto save = Request("SECURITY_UPDATE", 6);
        defineDelta(save.Dataset(0));
        addDeltaRow(save.Dataset(0), {"ONCEGRANT0000000000002", "SI_PHONE_TYPES", "U_MODULE_BROWSE",
                                      "G", groupKey, "G", granting ? "I" : "D"});
        auto reply = Call(adminB, save);
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(pushesOnce(onA), 1) << "round " << round << ", the other node";
        EXPECT_EQ(pushesOnce(onB), 1) << "round " << round << ", the saving node";
    }
    stopTwoNodes(nodes);
}

// The company name one node writes is listed by the other's SYSTEM_INFO
// soon (the figure is printed), and the writer's at once.
TEST_F(FirebirdServerCompany, TheCompanyNameWrittenOnOneNodeIsListedByTheOther) {
    TwoNodes nodes;
    ASSERT_NO_FATAL_FAILURE(startTwoNodes(nodes));
    auto listed = [](FrameClient& client) {
        auto reply = Call(client, Request("SYSTEM_INFO", 60));
        return reply.Code == 1 ? firstListedCompanyName(reply)
                               : "code " + std::to_string(reply.Code);
    };
    EXPECT_EQ(listed(*nodes.a.client), "Central");
    auto post = Request("SYSCONFIG_POST", 61, {{"Command", "SYSTEM"}});
    post.Stream(0).write(std::string("ADD:/INTERNAL/COMPANY_NAME=Quiltera Sur SA\r\n"));
    ASSERT_EQ(Call(*nodes.b.client, post).Code, 1);
    EXPECT_EQ(listed(*nodes.b.client), "Quiltera Sur SA");
    const auto seen = TimeUntil([&] { return listed(*nodes.a.client) == "Quiltera Sur SA"; });
    Report("company name written on B listed on A", seen);
    EXPECT_TRUE(seen);
    stopTwoNodes(nodes);
}

// An article kind added on one node is accepted on the other, refused there
// once deleted; one deleted with free SQL is refused at once in the process
// that ran it.
TEST_F(FirebirdServerCompany, ArticleKindsFollowTheOtherNodeAndFreeSql) {
    TwoNodes nodes;
    ASSERT_NO_FATAL_FAILURE(startTwoNodes(nodes));
    FrameClient& onA = *nodes.a.client;
    FrameClient& onB = *nodes.b.client;
    auto sheet = [](FrameClient& client, const std::string& kind) {
        return Call(client, Request("ITEMS_PRICES_ALL_INFO", 20, {{"KIND_UUID", kind}})).Code;
    };
    auto addKind = [&](const std::string& table) {
        auto add = Request("ART_KINDS_ADD", 21,
                           {{"DESCRIPTION", "Kind " + table},
                            {"STRUCTURE", "V"},
                            {"BASE_TABLE", table},
                            {"STOCK_MODE", "G"},
                            {"STOCK_POLICY", "F"},
                            {"FIELD_X", "Talle"}});
        server::accounts::testing::fillTable(
            add.Dataset(0), {"UUID", "NAME", "DESCRIPTION", "DATA_TYPE", "FIELD_ACTIVE"},
            {{"", "Talle", "Talle", "TIPO::TALLE", "T"}, {"", "COST", "Costo", "MONEY", "T"}});
        server::accounts::testing::fillTable(
            add.Dataset(1), {"UUID", "NAME", "DESCRIPTION", "DATA_TYPE", "FIELD_ACTIVE"}, {});
        auto reply = Call(onB, add);
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        const std::string kind = reply.GetAsString("UUID");
        reply = Call(onB, Request("ART_KINDS_CREATE_TABLES", 22,
                                  {{"UUID", kind}, {"BASE_TABLE", table}, {"STRUCTURE", "V"}}));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        return kind;
    };

    // A reads its kinds before B adds one.
    const std::string absent = "EVTKIND000000000000000";
    EXPECT_EQ(sheet(onA, absent), 4);
    const std::string kind = addKind("EVT_ITEMS");
    ASSERT_EQ(kind.size(), 22u);
    // Each probe is a request of its own: a loaded machine gets longer.
    constexpr auto kKindsDeadline = kCrossProcessDeadline;
    const auto added = TimeUntil([&] { return sheet(onA, kind) == 1; }, kKindsDeadline);
    Report("article kind added on B accepted on A", added);
    EXPECT_TRUE(added);

    ASSERT_EQ(Call(onB, Request("ART_KINDS_DELETE", 23, {{"UUID", kind}})).Code, 1);
    const auto deleted = TimeUntil([&] { return sheet(onA, kind) == 4; }, kKindsDeadline);
    Report("article kind deleted on B refused on A", deleted);
    EXPECT_TRUE(deleted);

    // Free SQL on A: refused on A by the next request, without waiting.
    const std::string other = addKind("EVT_OTHER_ITEMS");
    ASSERT_TRUE(TimeUntil([&] { return sheet(onA, other) == 1; }, kKindsDeadline));
    ASSERT_EQ(FreeSql(onA, "UPDATE ART_KINDS SET STATUS = 'D' WHERE UUID = '" + other + "'"), 1);
    EXPECT_EQ(sheet(onA, other), 4);
    EXPECT_TRUE(TimeUntil([&] { return sheet(onB, other) == 4; }, kKindsDeadline));
    stopTwoNodes(nodes);
}

// A column widened by DDL inside EXECUTE BLOCK (which the engine does not
// type as DDL) and a column added: every catalogue list answers on both
// nodes, filtered or not, with the long value and the new column.
TEST_F(FirebirdServerCompany, CatalogueListsFollowSchemaChangesByAnyRoad) {
    TwoNodes nodes;
    ASSERT_NO_FATAL_FAILURE(startTwoNodes(nodes));
    FrameClient& onA = *nodes.a.client;
    FrameClient& onB = *nodes.b.client;
    const std::vector<std::string> catalogues = {"ADDRESS_KINDS", "CIVIL_STATES", "NATIONALITIES",
                                                 "PHONE_KINDS"};
    // Every list, with and without a filter, on both nodes (kept prepared,
    // and kept in memory where they may be).
    auto everyList = [&](const std::function<bool(protocol::TClientServerMessage&)>& check,
                         bool report = true) {
        for (FrameClient* client : {&onA, &onB}) {
            for (const std::string& catalogue : catalogues) {
                for (const std::string where : {"", "STATUS <> 'D'"}) {
                    auto reply =
                        Call(*client, Request(catalogue + "_INFO", 30, {{"WHERE", where}}));
                    if (reply.Code != 1) {
                        if (report)
                            ADD_FAILURE() << catalogue << " [" << where
                                          << "]: " << reply.GetAsString("ERROR_MSG");
                        return false;
                    }
                    if (catalogue == "PHONE_KINDS" && !check(reply)) return false;
                }
            }
        }
        return true;
    };
    ASSERT_TRUE(everyList([](auto&) { return true; }));
    ASSERT_TRUE(everyList([](auto&) { return true; }));

    ASSERT_EQ(FreeSql(onB,
                      "EXECUTE BLOCK AS BEGIN EXECUTE STATEMENT 'ALTER TABLE PHONE_KINDS "
                      "ALTER DESCRIPTION TYPE VARCHAR(2000)'; END"),
              1);
    const std::string longText(1500, 'L');
    auto add = Call(onA, Request("PHONE_KINDS_ADD", 31, {{"DESCRIPTION", longText}}));
    ASSERT_EQ(add.Code, 1) << add.GetAsString("ERROR_MSG");
    auto hasLong = [&](protocol::TClientServerMessage& reply) {
        protocol::MemTable& rows = reply.Dataset(0);
        const int description = rows.fieldIndex("DESCRIPTION");
        for (rows.first(); !rows.eof(); rows.next())
            if (rows.asString(description) == longText) return true;
        return false;
    };
    // A list whose long value is not in its first row, read on the other
    // node before the change's event arrived there, fails once (its rows
    // were being handed out); from then on nothing kept serves.
    const auto listed = TimeUntil([&] { return everyList(hasLong, false); });
    Report("widened column: every list on both nodes answers", listed);
    EXPECT_TRUE(listed);
    EXPECT_TRUE(everyList(hasLong));

    ASSERT_EQ(FreeSql(onA, "ALTER TABLE PHONE_KINDS ADD NOTA_EXTRA VARCHAR(10)"), 1);
    const auto seen = TimeUntil([&] {
        auto reply = Call(onB, Request("PHONE_KINDS_INFO", 32));
        return reply.Code == 1 && reply.Dataset(0).fieldIndex("NOTA_EXTRA") >= 0;
    });
    Report("column added on A listed on B", seen);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(everyList([](protocol::TClientServerMessage& reply) {
        return reply.Dataset(0).fieldIndex("NOTA_EXTRA") >= 0;
    }));
    stopTwoNodes(nodes);
}

// A punch stored through one node is pushed to a client logged in on the
// other, once; the storing node's own clients get it once too.
TEST_F(FirebirdServerCompany, APunchStoredOnOneNodeIsPushedToTheOthersClients) {
    TwoNodes nodes;
    ASSERT_NO_FATAL_FAILURE(startTwoNodes(nodes));
    FrameClient& writerA = *nodes.a.client;
    auto watcherA = logIn(nodes.a.port);
    ASSERT_TRUE(watcherA);
    FrameClient& monitorB = *nodes.b.client;

    protocol::DateTime when;
    ASSERT_TRUE(protocol::DateTime::tryFromCivil({2024, 10, 1, 9, 15, 0, 0}, when));
    auto reply = Call(writerA, PunchRequest(40, when, 9876, 3));
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    auto pushed = PushOf(monitorB, "EMPLOYEE_ACCESSES_ADD");
    ASSERT_TRUE(pushed) << "the client on B got no push of the punch stored on A";
    Report("punch stored on A (answered) to its push on B",
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 answered));
    const std::string uuid = pushed->GetAsString("UUID");
    EXPECT_FALSE(uuid.empty());
    auto own = PushOf(*watcherA, "EMPLOYEE_ACCESSES_ADD");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->GetAsString("UUID"), uuid);
    // Once each: no second push of it follows on either node.
    for (FrameClient* client : {watcherA.get(), &monitorB}) {
        auto again = client->receive(700ms);
        EXPECT_FALSE(again && again->Code == 0 &&
                     again->GetAsString("Server") == "EMPLOYEE_ACCESSES_ADD");
    }
    stopTwoNodes(nodes);
}

// A renumbering on node A and a terminal's punch of the new number on node
// B race for one second: an old punch stored with a fraction (10:00:00.5)
// moves to the new number while the terminal delivers the new number at
// 10:00:00. Whichever ends first, the database keeps one punch of the new
// number in that second: the moved one (the terminal's is answered as
// stored) or the terminal's (the renumbering is refused, naming it). Each
// round is a fresh card and employee.
TEST_F(FirebirdServerCompany, ARenumberingOnOneNodeAndAPunchOnTheOtherKeepOnePunch) {
    using server::staff::testing::at;
    using server::staff::testing::employeeRequest;
    TwoNodes nodes;
    ASSERT_NO_FATAL_FAILURE(startTwoNodes(nodes));
    FrameClient& clientA = *nodes.a.client;
    FrameClient& clientB = *nodes.b.client;
    constexpr int kRounds = 10;
    constexpr int kEarlierPunches = 500;
    int renumbered = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const int oldCard = 7000 + round;
        const int newCard = 7200 + round;
        const std::string name = "Carrera " + std::to_string(round);
        auto add = employeeRequest(name, oldCard, at(2025, 1, 1), at(2030, 12, 31));
        add.SetAsInteger("RequestID", 300 + round);
        auto reply = Call(clientA, add);
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        const std::string employee = reply.GetAsString("UUID");
        ASSERT_EQ(FreeSql(clientA,
                          "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, "
                          "CLOCK_NUMBER, STATUS, REAL_ACCESS) VALUES ('OLD-" +
                              std::to_string(round) + "', TIMESTAMP '2026-12-15 10:00:00.5000', " +
                              std::to_string(oldCard) + ", 1, 'A', 'T')"),
                  1);
        // Earlier punches of the card make the renumbering's writes take
        // a while (the time the other node's punch must not slip into).
        ASSERT_EQ(
            FreeSql(clientA, "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " +
                                 std::to_string(kEarlierPunches) +
                                 ") DO BEGIN INSERT INTO EMPLOYEE_ACCESSES (UUID, "
                                 "ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
                                 "REAL_ACCESS) VALUES ('E-" +
                                 std::to_string(round) +
                                 "-' || :I, DATEADD(:I SECOND TO TIMESTAMP '2026-12-14 "
                                 "08:00:00'), " +
                                 std::to_string(oldCard) + ", 1, 'A', 'T'); I = I + 1; END END"),
            1);

        auto update = employeeRequest(name, newCard, at(2025, 1, 1), at(2030, 12, 31),
                                      {{"UUID", employee}}, true, "EMPLOYEES_UPDATE");
        update.SetAsInteger("RequestID", 400 + round);
        const auto punch = PunchRequest(500 + round, at(2026, 12, 15, 10, 0, 0), newCard, 1);
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        auto renumbering = std::async(std::launch::async, [&, start] {
            start.wait();
            return Call(clientA, update);
        });
        // The punch a little later each round, so that some round lands
        // between the renumbering's test and its writes.
        auto terminal = std::async(std::launch::async, [&, start, round] {
            start.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * round));
            return Call(clientB, punch);
        });
        go.set_value();
        const protocol::TClientServerMessage updated = renumbering.get();
        const protocol::TClientServerMessage punched = terminal.get();
        EXPECT_EQ(punched.Code, 1) << punched.GetAsString("ERROR_MSG");
        if (updated.Code == 1) {
            ++renumbered;
        } else {
            EXPECT_NE(updated.GetAsString("ERROR_MSG")
                          .find("la fichada del 15/12/2026 10:00:00 ya existe con el ID " +
                                std::to_string(newCard)),
                      std::string::npos)
                << updated.GetAsString("ERROR_MSG");
        }
        EXPECT_EQ(queryMain("SELECT COUNT(*) FROM EMPLOYEE_ACCESSES WHERE CARD_NUMBER = " +
                            std::to_string(newCard) +
                            " AND STATUS = 'A' AND ACCESS_DATETIME >= TIMESTAMP '2026-12-15 "
                            "10:00:00' AND ACCESS_DATETIME < TIMESTAMP '2026-12-15 10:00:01'"),
                  "1");
        EXPECT_EQ(queryMain("SELECT COUNT(*) FROM EMPLOYEE_ACCESSES_KEYS WHERE CARD_NUMBER = " +
                            std::to_string(newCard) +
                            " AND ACCESS_DATETIME = TIMESTAMP '2026-12-15 10:00:00'"),
                  "1");
    }
    std::cout << "[ figure   ] renumbering first in " << renumbered << " of " << kRounds
              << " rounds" << std::endl;
    RecordProperty("renumbered_first", renumbered);
    stopTwoNodes(nodes);
}

}  // namespace
}  // namespace server::app::testing
