// The change journal and its replay: a write journaled in one company is
// replayed into another under its source identity, with the replication
// position; repeated replays and failures leave one row; an entry that
// another process of the company stored, or holds, is not applied twice nor
// recorded as failed; a replay that did not run answers false.
#include "server/core/engine/journal_replay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "server/core/db/attachment.h"
#include "server/core/journal/message_log.h"
#include "tests/server/core/testing/core_world.h"

namespace server::core {
namespace {

using testing::CompanySetup;
using testing::CoreWorld;
using testing::countRows;
using testing::kWait;
using testing::makeRequest;
using testing::queryRows;
using testing::queryValue;
using testing::TestSession;

const CompanySetup kNorte{"A", "Norte", "NODE-A", "BRANCH-A", 4};
const CompanySetup kSur{"B", "Sur", "NODE-B", "BRANCH-B", 4};
// The replication positions among the SYSCONFIG rows.
constexpr const char* kPositionRows = "SYSCONFIG WHERE \"KEY\" STARTING WITH '/CONNECTIONS/'";

// The replaying "self" of a target company.
struct Target {
    protocol::TClientServerMessage ownRequest;
    TProcMsgBaseServer self;
    Target(CoreWorld& world, TCompanyStructure& company) {
        ServerObjectBinding binding;
        binding.context = &world.context();
        binding.request = &ownRequest;
        binding.company = &company;
        self.Bind(binding);
    }
};

protocol::DateTime at(int y, int mo, int d, int h, int mi, int s, int ms) {
    protocol::DateTime value;
    EXPECT_TRUE(protocol::DateTime::tryFromCivil({y, mo, d, h, mi, s, ms}, value));
    return value;
}

// A journaled request as a source company would have stored it.
protocol::TClientServerMessage sourceRequest(const std::string& command, const std::string& uuid) {
    protocol::TClientServerMessage request = makeRequest(command, 0);
    request.SetAsString("NAME", "Replicada");
    request.SetAsString("UUID", uuid);
    request.SetAsString("CHANGE_SESSION", "SESSION-SRC");
    request.SetAsDateTime("CHANGE_TIMESTAMP", at(2008, 12, 31, 23, 0, 0, 0));
    request.SetAsString("FAIL_TEXT", "Rechazada en destino.");
    return request;
}

JournalEntry sourceEntry(const std::string& uuid, int32_t id) {
    return JournalEntry{
        uuid, "SESSION-SRC", "BRANCH-A", "NODE-A", at(2008, 12, 31, 23, 59, 59, 123), id};
}

TEST(ReplicationPosition, Format) {
    EXPECT_EQ(journal::formatReplicationPosition(at(2008, 12, 31, 23, 59, 59, 123), 45),
              "2008123123595912345");
    EXPECT_EQ(journal::formatReplicationPosition(at(2024, 1, 2, 3, 4, 5, 6), 0),
              "202401020304050060");
    EXPECT_EQ(journal::replicationKey("FRIENDS/NORTE"), "/CONNECTIONS/FRIENDS/NORTE");
}

TEST(NodeMessageReplay, AJournaledWriteReplaysIntoASecondCompany) {
    CoreWorld world;
    TCompanyStructure& norte = world.addCompany(kNorte);
    TCompanyStructure& sur = world.addCompany(kSur);
    TestSession writer = world.connect(&norte);
    TestSession watcherInSur = world.connect(&sur);

    auto request = makeRequest("TEST_WRITE", 1);
    request.SetAsString("NAME", "Ana");
    request.SetAsInteger("KIND", 1);
    world.engine().AddClientJob(request, writer.session);
    ASSERT_TRUE(writer.connection->waitForFrames(2, kWait));

    // What the friend forwarding carries: the journal row of the source.
    const auto row = queryRows(norte.LogDatabase(), "SELECT UUID, ID FROM MESSAGE_LOG");
    ASSERT_EQ(row.size(), 1u);
    JournalEntry entry;
    entry.UUID = row[0].substr(0, 22);
    entry.ID = std::stoi(row[0].substr(23));
    entry.SessionID = writer.session->SessionID();
    entry.NodeUUID = "NODE-A";
    entry.BranchUUID = "BRANCH-A";
    entry.Time = at(2008, 12, 31, 23, 59, 59, 123);
    protocol::TClientServerMessage journaled =
        testing::journaledRequest(norte.LogDatabase(), entry.UUID);

    Target target(world, sur);
    EXPECT_TRUE(target.self.ProcessNodeMessage(journaled, entry, norte.FriendsPeerLabel(),
                                               entry.Time, true));

    // The same row, keys and stamps as at the source.
    EXPECT_EQ(queryValue(sur.MainDatabase(),
                         "SELECT UUID || '|' || NAME || '|' || CHANGE_SESSION "
                         "FROM TEST_ROWS"),
              queryValue(norte.MainDatabase(),
                         "SELECT UUID || '|' || NAME || '|' || CHANGE_SESSION "
                         "FROM TEST_ROWS"));
    EXPECT_EQ(queryValue(sur.LogDatabase(),
                         "SELECT UUID || '|' || ID || '|' || SESSION_ID || '|' || NODE_UUID || "
                         "'|' || UPDATE_KIND FROM MESSAGE_LOG"),
              entry.UUID + "|" + std::to_string(entry.ID) + "|" + entry.SessionID + "|NODE-A|1");
    EXPECT_EQ(queryValue(sur.MainDatabase(),
                         "SELECT \"VALUE\" FROM SYSCONFIG WHERE ROOT = 'S' AND OWNER = 'SYSTEM' "
                         "AND \"KEY\" = '/CONNECTIONS/FRIENDS/NORTE'"),
              "20081231235959123" + std::to_string(entry.ID));
    ASSERT_TRUE(watcherInSur.connection->waitForFrames(1, kWait));
    const auto pushes = watcherInSur.connection->messages();
    EXPECT_EQ(pushes[0].Code, 0);
    EXPECT_EQ(pushes[0].GetAsString("SessionID"), entry.SessionID);
}

TEST(NodeMessageReplay, AFailedReplayIsRecordedOnceAndAnswersFalse) {
    CoreWorld world;
    TCompanyStructure& sur = world.addCompany(kSur);
    Target target(world, sur);
    for (int attempt = 0; attempt < 2; ++attempt) {
        protocol::TClientServerMessage request = sourceRequest("TEST_WRITE_FAIL", "ROW-F");
        request.SetAsString("MESSAGE_DESC", "Alta de Fila");
        EXPECT_FALSE(target.self.ProcessNodeMessage(
            request, sourceEntry("J-FAIL", 7), "FRIENDS/NORTE", sourceEntry("", 7).Time, true));
    }
    EXPECT_EQ(
        queryRows(sur.LogDatabase(),
                  "SELECT UUID, NODE_UUID, ID, MESSAGE_DESC, ERROR_MESSAGE FROM FAILED_MESSAGES"),
        (std::vector<std::string>{"J-FAIL|NODE-A|7|Alta de Fila|Rechazada en destino."}));
    EXPECT_EQ(countRows(sur.MainDatabase(), "TEST_ROWS"), 0);
    EXPECT_EQ(countRows(sur.MainDatabase(), kPositionRows), 0);
    EXPECT_EQ(countRows(sur.LogDatabase(), "MESSAGE_LOG"), 0);
    // The replaying object names the failure by the failed description.
    EXPECT_EQ(target.ownRequest.GetAsString("MESSAGE_DESC"), "Alta de Fila");

    // Without the record flag nothing is recorded.
    protocol::TClientServerMessage again = sourceRequest("TEST_WRITE_FAIL", "ROW-G");
    EXPECT_FALSE(target.self.ProcessNodeMessage(again, sourceEntry("J-OTHER", 8), "FRIENDS/NORTE",
                                                sourceEntry("", 8).Time, false));
    EXPECT_EQ(countRows(sur.LogDatabase(), "FAILED_MESSAGES"), 1);
}

TEST(NodeMessageReplay, FailuresWithoutNodeAreRecordedOnceToo) {
    CoreWorld world;
    TCompanyStructure& sur = world.addCompany(kSur);
    Target target(world, sur);
    JournalEntry sessionless = sourceEntry("J-TASK", 3);
    sessionless.NodeUUID.clear();
    sessionless.SessionID.clear();
    sessionless.BranchUUID.clear();
    for (int attempt = 0; attempt < 2; ++attempt) {
        protocol::TClientServerMessage request = sourceRequest("TEST_WRITE_FAIL", "ROW-T");
        EXPECT_FALSE(target.self.ProcessNodeMessage(request, sessionless, "FRIENDS/NORTE",
                                                    sessionless.Time, true));
    }
    EXPECT_EQ(countRows(sur.LogDatabase(), "FAILED_MESSAGES"), 1);
}

TEST(NodeMessageReplay, ReplaysThatDidNotRunAnswerFalse) {
    CoreWorld world;
    CompanySetup setup = kSur;
    setup.poolSize = 1;
    TCompanyStructure& sur = world.addCompany(setup);
    Target target(world, sur);

    protocol::TClientServerMessage unknown = sourceRequest("NO_SUCH_COMMAND", "ROW-U");
    EXPECT_FALSE(target.self.ProcessNodeMessage(unknown, sourceEntry("J-U", 1), "FRIENDS/NORTE",
                                                sourceEntry("", 1).Time, true));

    auto held = sur.MainPool().GetTransaction();  // the transactions cannot be had
    protocol::TClientServerMessage blocked = sourceRequest("TEST_WRITE", "ROW-B");
    blocked.SetAsInteger("TimeOut", 1);
    EXPECT_FALSE(target.self.ProcessNodeMessage(blocked, sourceEntry("J-B", 2), "FRIENDS/NORTE",
                                                sourceEntry("", 2).Time, true));
    held.reset();
    EXPECT_EQ(countRows(sur.MainDatabase(), "TEST_ROWS"), 0);
    EXPECT_EQ(countRows(sur.LogDatabase(), "MESSAGE_LOG"), 0);

    // Once the transactions are free the same message runs.
    protocol::TClientServerMessage retried = sourceRequest("TEST_WRITE", "ROW-B");
    EXPECT_TRUE(target.self.ProcessNodeMessage(retried, sourceEntry("J-B", 2), "FRIENDS/NORTE",
                                               sourceEntry("", 2).Time, true));
    EXPECT_EQ(countRows(sur.MainDatabase(), "TEST_ROWS"), 1);
}

// Two processes of one company receive the same entry: the one that finds
// it stored by the other (its key committed with the other's change, or,
// for an entry stored before keys were kept, its journal row here) stores
// nothing and records no failure.
TEST(NodeMessageReplay, AnEntryStoredByAnotherProcessIsNeitherAppliedAgainNorAFailure) {
    CoreWorld world;
    TCompanyStructure& sur = world.addCompany(kSur);
    auto other = testing::makeCompanyOn(sur);  // what a second process holds
    Target first(world, sur), second(world, *other);
    protocol::TClientServerMessage request = sourceRequest("TEST_WRITE", "ROW-TWICE");
    EXPECT_EQ(first.self.ReplayNodeMessage(request, sourceEntry("J-TWICE", 5), "NODES/NODE-A",
                                           sourceEntry("", 5).Time, true),
              ReplayOutcome::Applied);
    protocol::TClientServerMessage again = sourceRequest("TEST_WRITE", "ROW-TWICE");
    EXPECT_EQ(second.self.ReplayNodeMessage(again, sourceEntry("J-TWICE", 5), "NODES/NODE-A",
                                            sourceEntry("", 5).Time, true),
              ReplayOutcome::StoredAlready);
    EXPECT_EQ(queryValue(sur.MainDatabase(), "SELECT UUID FROM REPLAYED_MESSAGES_KEYS"), "J-TWICE");

    // Journaled here before the keys were kept: no key, its MESSAGE_LOG row.
    testing::execAll(sur.LogDatabase(),
                     {"INSERT INTO MESSAGE_LOG (UUID, NODE_UUID, ID, UPDATE_KIND, DATETIME) "
                      "VALUES ('J-OLD', 'NODE-A', 6, 1, LOCALTIMESTAMP)"});
    protocol::TClientServerMessage old = sourceRequest("TEST_WRITE", "ROW-OLD");
    EXPECT_TRUE(second.self.ProcessNodeMessage(old, sourceEntry("J-OLD", 6), "NODES/NODE-A",
                                               sourceEntry("", 6).Time, true));

    EXPECT_EQ(queryRows(sur.MainDatabase(), "SELECT UUID FROM TEST_ROWS"),
              std::vector<std::string>{"ROW-TWICE"});
    EXPECT_EQ(countRows(sur.LogDatabase(), "FAILED_MESSAGES"), 0);
    EXPECT_EQ(countRows(sur.LogDatabase(), "MESSAGE_LOG WHERE UUID = 'J-TWICE'"), 1);
}

// While another process's change holds the entry's key, the replay waits
// for that change's end: committed, the entry is stored once, by the other;
// rolled back, the replay applies it itself. Neither records a failure.
TEST(NodeMessageReplay, AReplayWaitsForAnotherProcessHoldingTheEntry) {
    struct Case {
        bool otherCommits;
        ReplayOutcome expected;
        const char* storedName;
        int journaled;
    };
    for (const Case& c : {Case{true, ReplayOutcome::StoredAlready, "Del otro", 0},
                          Case{false, ReplayOutcome::Applied, "Replicada", 1}}) {
        CoreWorld world;
        TCompanyStructure& sur = world.addCompany(kSur);
        server::db::ConnectionParams params;
        params.database = sur.MainDatabase();
        server::db::Attachment attachment = server::db::Attachment::open(params);
        {
            server::db::DbTransaction holder(attachment);
            server::db::TInterfaseDataset q(holder);
            journal::insertReplayedKey(q, "J-HELD");
            q.SetSQL("INSERT INTO TEST_ROWS (UUID, NAME) VALUES ('ROW-HELD', 'Del otro')");
            q.ExecSQL();
            q.Close();

            Target target(world, sur);
            protocol::TClientServerMessage request = sourceRequest("TEST_WRITE", "ROW-HELD");
            auto replay = std::async(std::launch::async, [&] {
                return target.self.ReplayNodeMessage(request, sourceEntry("J-HELD", 3),
                                                     "NODES/NODE-A", sourceEntry("", 3).Time, true);
            });
            // It waits on the key (up to the transaction's lock wait, 10 s).
            EXPECT_EQ(replay.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
            if (c.otherCommits) {
                holder.commit();
            } else {
                holder.rollback();
            }
            ASSERT_EQ(replay.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            EXPECT_EQ(replay.get(), c.expected) << c.otherCommits;
        }
        attachment.detach();
        EXPECT_EQ(queryRows(sur.MainDatabase(), "SELECT NAME FROM TEST_ROWS"),
                  std::vector<std::string>{c.storedName});
        EXPECT_EQ(countRows(sur.MainDatabase(), "REPLAYED_MESSAGES_KEYS"), 1);
        EXPECT_EQ(countRows(sur.LogDatabase(), "FAILED_MESSAGES"), 0);
        EXPECT_EQ(countRows(sur.LogDatabase(), "MESSAGE_LOG"), c.journaled);
    }
}

// A row the change updates held by another transaction past the lock wait,
// no memory for the change (or to make it), or an engine error of a moment:
// none is the database's verdict on it.
// The replay is of class Later, nothing is recorded (no FAILED_MESSAGES
// row, no key, no journal row, no position), and once the row is let go
// the same entry applies.
TEST(NodeMessageReplay, ALockHeldPastTheWaitOrNoMemoryIsNoRefusal) {
    struct Case {
        const char* name;
        const char* command;
        const char* row;  // the row it writes
        bool holdRow;
        ReplayOutcome expected;
    };
    for (const Case& c :
         {Case{"a row held past the lock wait", "TEST_RENAME", "ROW-L", true, ReplayOutcome::Held},
          Case{"no memory", "TEST_NO_MEMORY", "ROW-M", false, ReplayOutcome::NoMemory},
          Case{"no memory to make it", "TEST_UNMADE", "ROW-U", false, ReplayOutcome::NoMemory},
          Case{"an engine error of a moment", "TEST_MOMENTARY", "ROW-E", false,
               ReplayOutcome::Interrupted}}) {
        CoreWorld world;
        TCompanyStructure& sur = world.addCompany(kSur);
        server::db::ConnectionParams params;
        params.database = sur.MainDatabase();
        server::db::Attachment attachment = server::db::Attachment::open(params);
        {
            server::db::DbTransaction seed(attachment);
            server::db::TInterfaseDataset q(seed);
            q.SetSQL("INSERT INTO TEST_ROWS (UUID, NAME) VALUES ('ROW-L', 'Original')");
            q.ExecSQL();
            q.Close();
            seed.commit();
        }
        auto holder = std::make_unique<server::db::DbTransaction>(attachment);
        if (c.holdRow) {
            server::db::TInterfaseDataset q(*holder);
            q.SetSQL("UPDATE TEST_ROWS SET NAME = 'Del otro' WHERE UUID = 'ROW-L'");
            q.ExecSQL();
            q.Close();
        }
        Target target(world, sur);
        protocol::TClientServerMessage request = sourceRequest(c.command, c.row);
        const auto started = std::chrono::steady_clock::now();
        const ReplayOutcome outcome = target.self.ReplayNodeMessage(
            request, sourceEntry("J-L", 9), "NODES/NODE-A", sourceEntry("", 9).Time, true);
        EXPECT_EQ(outcome, c.expected) << c.name;
        EXPECT_EQ(classOf(outcome), ReplayClass::Later) << c.name;
        EXPECT_FALSE(laterReasonText(outcome).empty()) << c.name;
        if (c.holdRow) {
            // It waited out the lock wait (10 s) before giving up.
            EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
        }
        EXPECT_EQ(countRows(sur.LogDatabase(), "FAILED_MESSAGES"), 0) << c.name;
        EXPECT_EQ(countRows(sur.LogDatabase(), "MESSAGE_LOG"), 0) << c.name;
        EXPECT_EQ(countRows(sur.MainDatabase(), "REPLAYED_MESSAGES_KEYS"), 0) << c.name;
        EXPECT_EQ(countRows(sur.MainDatabase(), "TEST_ROWS"), 1) << c.name;
        EXPECT_EQ(countRows(sur.MainDatabase(), kPositionRows), 0) << c.name;
        holder->rollback();
        holder.reset();
        attachment.detach();
        if (!c.holdRow) continue;
        // Let go: the same entry applies, once.
        protocol::TClientServerMessage again = sourceRequest(c.command, "ROW-L");
        EXPECT_EQ(target.self.ReplayNodeMessage(again, sourceEntry("J-L", 9), "NODES/NODE-A",
                                                sourceEntry("", 9).Time, true),
                  ReplayOutcome::Applied);
        EXPECT_EQ(queryRows(sur.MainDatabase(), "SELECT NAME FROM TEST_ROWS"),
                  std::vector<std::string>{"Replicada"});
        EXPECT_EQ(countRows(sur.LogDatabase(), "MESSAGE_LOG WHERE UUID = 'J-L'"), 1);
        EXPECT_EQ(countRows(sur.MainDatabase(), "REPLAYED_MESSAGES_KEYS"), 1);
        EXPECT_EQ(countRows(sur.LogDatabase(), "FAILED_MESSAGES"), 0);
    }
}

TEST(NodeMessageReplay, UpdateKind4WritesNeitherJournalNorPosition) {
    CoreWorld world;
    TCompanyStructure& sur = world.addCompany(kSur);
    Target target(world, sur);
    protocol::TClientServerMessage request = sourceRequest("TEST_WRITE", "ROW-4");
    request.SetAsInteger("KIND", 4);
    EXPECT_TRUE(target.self.ProcessNodeMessage(request, sourceEntry("J-4", 4), "FRIENDS/NORTE",
                                               sourceEntry("", 4).Time, true));
    EXPECT_EQ(countRows(sur.MainDatabase(), "TEST_ROWS"), 1);
    EXPECT_EQ(countRows(sur.MainDatabase(), kPositionRows), 0);
    EXPECT_EQ(countRows(sur.LogDatabase(), "MESSAGE_LOG"), 0);
}

TEST(ChangeJournal, ANodeMessageIsJournaledOnceAndTextsAreCut) {
    CoreWorld world;
    TCompanyStructure& sur = world.addCompany(kSur);
    Target target(world, sur);
    TDbBaseServer& db = target.self;
    ASSERT_TRUE(db.AcquireConnections());
    db.StartTransactions();
    protocol::TClientServerMessage request = sourceRequest("TEST_WRITE", "ROW-J");
    request.SetAsInteger("IsUpdate", 2);
    request.SetAsString("MESSAGE_DESC", std::string(200, 'd'));
    db.LogNodeMessage(request, sourceEntry("J-ONCE", 9));
    db.LogNodeMessage(request, sourceEntry("J-ONCE", 9));
    db.LogFailedMessage(request, sourceEntry("J-ONCE", 9), std::string(300, 'e'));
    db.CommitLog();
    db.ReleaseConnections();
    EXPECT_EQ(queryRows(sur.LogDatabase(),
                        "SELECT UUID, ID, UPDATE_KIND, CHAR_LENGTH(MESSAGE_DESC) FROM MESSAGE_LOG"),
              (std::vector<std::string>{"J-ONCE|9|2|160"}));
    EXPECT_EQ(
        queryValue(sur.LogDatabase(), "SELECT CHAR_LENGTH(ERROR_MESSAGE) FROM FAILED_MESSAGES"),
        "160");
}

// A row whose own move to MESSAGE_LOG failed waits in the outbox; a later
// write of the company takes it along (stamped with its arrival), but not a
// row whose writer may still be moving it.
TEST(ChangeJournal, AnOutboxRowLeftByAFailedMoveGoesWithALaterWrite) {
    CoreWorld world;
    TCompanyStructure& norte = world.addCompany(kNorte);
    testing::execAll(
        norte.MainDatabase(),
        {"INSERT INTO JOURNAL_OUTBOX (UUID, DATETIME, UPDATE_KIND, MESSAGE_DESC, "
         "PROCESS_DATETIME) VALUES ('LEFT-BEHIND', DATEADD(-1 HOUR TO LOCALTIMESTAMP), 3, "
         "'Dejado', DATEADD(-1 HOUR TO LOCALTIMESTAMP))",
         "INSERT INTO JOURNAL_OUTBOX (UUID, DATETIME, UPDATE_KIND, MESSAGE_DESC, "
         "PROCESS_DATETIME) VALUES ('IN-FLIGHT', LOCALTIMESTAMP, 3, 'En curso', LOCALTIMESTAMP)"});
    TestSession writer = world.connect(&norte);
    auto request = makeRequest("TEST_WRITE", 1);
    request.SetAsString("NAME", "Ana");
    world.engine().AddClientJob(request, writer.session);
    ASSERT_TRUE(writer.connection->waitForFrames(2, kWait));

    EXPECT_EQ(queryRows(norte.LogDatabase(),
                        "SELECT MESSAGE_DESC, IIF(ID > 0, 'numbered', 'not') FROM MESSAGE_LOG "
                        "ORDER BY MESSAGE_DESC"),
              (std::vector<std::string>{"Dejado|numbered", "Server: TEST_WRITE|numbered"}));
    // Left: the row in flight, and the write's own copy, already in
    // MESSAGE_LOG, which the next write removes in its own transaction.
    const char* copies = "SELECT UUID FROM JOURNAL_OUTBOX WHERE UUID <> 'IN-FLIGHT'";
    EXPECT_EQ(queryValue(norte.MainDatabase(),
                         "SELECT COUNT(*) FROM JOURNAL_OUTBOX WHERE UUID = 'IN-FLIGHT'"),
              "1");
    const std::vector<std::string> first = queryRows(norte.MainDatabase(), copies);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(queryValue(norte.LogDatabase(),
                         "SELECT COUNT(*) FROM MESSAGE_LOG WHERE UUID = '" + first[0] + "'"),
              "1");
    auto next = makeRequest("TEST_WRITE", 2);
    next.SetAsString("NAME", "Bruno");
    world.engine().AddClientJob(next, writer.session);
    ASSERT_TRUE(writer.connection->waitForFrames(4, kWait));
    const std::vector<std::string> second = queryRows(norte.MainDatabase(), copies);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
    // Stamped with its arrival, not the hour-old time it was journaled: the
    // node exchange, which reads the log from a little before where it
    // stopped, still finds it.
    EXPECT_EQ(queryValue(norte.LogDatabase(),
                         "SELECT IIF(PROCESS_DATETIME > DATEADD(-5 MINUTE TO LOCALTIMESTAMP), "
                         "'recent', 'old') FROM MESSAGE_LOG WHERE UUID = 'LEFT-BEHIND'"),
              "recent");
}

}  // namespace
}  // namespace server::core
