// Friend companies: the FRIENDS text, and a write of company A replayed into
// company B by B's replay thread, live and after a restart (taken from A's
// journal), whatever waits, stops or reaches the journal late.

#include "server/app/services/friend_companies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "protocol/debug_log.h"
#include "protocol/identifiers.h"
#include "protocol/latin1.h"
#include "server/core/db/attachment.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/journal/message_log.h"
#include "tests/server/core/testing/core_world.h"

namespace server::app {
namespace {

using namespace std::chrono_literals;
using server::core::testing::CoreWorld;

struct FriendsCase {
    const char* text;
    std::vector<std::string> names;
    std::vector<std::string> flags;  // per entry: the letters set
};

std::string FlagsOf(const server::core::TFriendCompany& entry) {
    std::string out;
    if (entry.FlagC) out += 'C';
    if (entry.FlagM) out += 'M';
    if (entry.FlagS) out += 'S';
    if (entry.FlagT) out += 'T';
    return out;
}

TEST(FriendCompanies, ParsesTheFriendsText) {
    const FriendsCase cases[] = {
        {"norte[m];SUR[T]", {"NORTE", "SUR"}, {"M", "T"}},
        {"NORTE;SUR[M]", {"SUR"}, {"M"}},
        {"NORTE[]", {}, {}},
        {"NORTE[X]", {}, {}},
        {"[M]", {}, {}},
        {"NORTE]M[", {}, {}},
        {"", {}, {}},
        {"NORTE[MT];DEPOSITO[C]; SUR[sx]", {"NORTE", "DEPOSITO", " SUR"}, {"MT", "C", "S"}},
        {";;A[M];", {"A"}, {"M"}},
    };
    for (const FriendsCase& c : cases) {
        auto entries = ParseFriends(c.text);
        std::vector<std::string> names, flags;
        for (const auto& entry : entries) {
            names.push_back(entry.Name);
            flags.push_back(FlagsOf(entry));
        }
        EXPECT_EQ(names, c.names) << c.text;
        EXPECT_EQ(flags, c.flags) << c.text;
    }
}

protocol::TClientServerMessage Write(const std::string& name, int kind) {
    protocol::TClientServerMessage request;
    request.SetAsString("Server", "TEST_WRITE");
    request.SetAsString("NAME", name);
    request.SetAsInteger("KIND", kind);
    return request;
}

// A change of company A journaled as `journalUUID`, queued for B.
std::unique_ptr<server::core::TCompanyFriendsMessage> FriendMessage(
    protocol::TClientServerMessage request, const std::string& journalUUID) {
    auto message = std::make_unique<server::core::TCompanyFriendsMessage>();
    message->Request = std::move(request);
    message->JournalUUID = journalUUID;
    message->NodeUUID = "NODE-A";
    message->PeerLabel = "FRIENDS/NORTE";
    message->JournalTime = protocol::DateTime::now();
    message->PositionTime = message->JournalTime;
    message->JournalID = 1;
    return message;
}

int RowsNamed(server::core::TCompanyStructure& company, const std::string& name) {
    return static_cast<int>(
        server::core::testing::queryRows(company.MainDatabase(),
                                         "SELECT UUID FROM TEST_ROWS WHERE NAME = '" + name + "'")
            .size());
}

bool WaitRows(server::core::TCompanyStructure& company, const std::string& name, int count) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (RowsNamed(company, name) >= count) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(FriendCompanies, AWriteOfAIsReplayedIntoBAndCaughtUpAfterARestart) {
    CoreWorld world;
    auto& a = world.addCompany({.key = "A", .name = "Norte", .node = "NODE-A", .branch = "BR-A"});
    auto& b = world.addCompany({.key = "B", .name = "Sur", .node = "NODE-B", .branch = "BR-B"});
    // Only A lists a friend; B still gets a replay thread.
    for (auto& entry : ParseFriends("SUR[M]")) a.AddFriend(entry);
    ResolveFriends(world.companies());
    ASSERT_EQ(a.Friend(0)->Company, &b);
    startFriendThreads(world.context(), world.companies());
    ASSERT_NE(b.FriendsThread(), nullptr);
    EXPECT_EQ(a.FriendsThread(), nullptr);

    auto writer = world.connect(&a);
    auto request = Write("replicated", 1);
    world.engine().AddClientJob(request, writer.session);
    auto journalOnly = Write("kept_home", 3);
    world.engine().AddClientJob(journalOnly, writer.session);
    ASSERT_TRUE(WaitRows(b, "replicated", 1));
    auto* thread = dynamic_cast<TCompanyFriendsProcessThread*>(b.FriendsThread());
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitRows(a, "kept_home", 1));
    ASSERT_TRUE(thread->WaitIdle(10s));
    EXPECT_EQ(RowsNamed(b, "kept_home"), 0);
    // B recorded A's position.
    EXPECT_EQ(server::core::testing::queryRows(
                  b.MainDatabase(),
                  "SELECT COUNT(*) FROM SYSCONFIG WHERE \"KEY\" = '/CONNECTIONS/FRIENDS/NORTE'"),
              std::vector<std::string>{"1"});

    // B's thread stops (as at shut-down); A writes meanwhile; a new thread
    // catches up from A's journal, and replays nothing twice.
    b.SetFriendsThread(nullptr);
    auto missed = Write("while_stopped", 1);
    world.engine().AddClientJob(missed, writer.session);
    ASSERT_TRUE(WaitRows(a, "while_stopped", 1));
    startFriendThreads(world.context(), world.companies());
    ASSERT_TRUE(WaitRows(b, "while_stopped", 1));
    auto* again = dynamic_cast<TCompanyFriendsProcessThread*>(b.FriendsThread());
    ASSERT_TRUE(again->WaitIdle(10s));
    EXPECT_EQ(RowsNamed(b, "replicated"), 1);
    EXPECT_EQ(RowsNamed(b, "while_stopped"), 1);
    // Stop before the runtime goes (the thread uses its registry).
    again->Stop();
}

TEST(FriendCompanies, AnUnreachableReceiverIsRetriedNotLost) {
    CoreWorld world;
    auto& b = world.addCompany({.key = "B", .name = "Sur"});
    TCompanyFriendsProcessThread::Options options;
    options.firstRetryPause = 20ms;
    options.longestRetryPause = 50ms;
    TCompanyFriendsProcessThread thread(world.context(), b, options);
    // The log database goes away: the message stays queued.
    const std::string log = b.LogDatabase();
    const std::string moved = log + ".away";
    b.LogPool().SetDatabaseName(moved);
    thread.enqueue(FriendMessage(Write("late", 1), "J-LATE"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(thread.QueuedCount(), 1u);
    EXPECT_EQ(RowsNamed(b, "late"), 0);
    b.LogPool().SetDatabaseName(log);
    ASSERT_TRUE(WaitRows(b, "late", 1));
    EXPECT_TRUE(thread.WaitIdle(10s));
    thread.Stop();
}

TEST(FriendCompanies, AReplayThatGetsNoDatabaseIsTriedAgainNotRecordedFailed) {
    CoreWorld world;
    auto& b = world.addCompany({.key = "B", .name = "Sur", .poolSize = 1});
    TCompanyFriendsProcessThread::Options options;
    options.firstRetryPause = 20ms;
    options.longestRetryPause = 50ms;
    TCompanyFriendsProcessThread thread(world.context(), b, options);
    // Every attachment of B's main database is taken: the replay gets none
    // within its wait, as with a database that does not answer.
    auto held = b.MainPool().GetTransaction();
    protocol::TClientServerMessage unanswered = Write("unanswered", 1);
    unanswered.SetAsInteger("TimeOut", 1);
    thread.enqueue(FriendMessage(std::move(unanswered), "J-UNANSWERED"));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(thread.QueuedCount(), 1u);
    held.reset();
    ASSERT_TRUE(WaitRows(b, "unanswered", 1));
    EXPECT_TRUE(thread.WaitIdle(10s));
    EXPECT_EQ(RowsNamed(b, "unanswered"), 1);
    EXPECT_EQ(
        server::core::testing::queryRows(b.LogDatabase(), "SELECT COUNT(*) FROM FAILED_MESSAGES"),
        std::vector<std::string>{"0"});
    thread.Stop();
}

// Another transaction holds the change's key past the lock wait (an
// earlier attempt whose commit got no answer, or a second process applying
// the same change): the replay is undecided, so the change stays first in
// its queue and the one after it waits; once that transaction is rolled
// back, the change is applied once and then the next, nothing recorded as
// failed.
TEST(FriendCompanies, AChangeWhoseKeyAnotherTransactionHoldsStaysFirstUntilApplied) {
    CoreWorld world;
    auto& b = world.addCompany({.key = "B", .name = "Sur"});
    TCompanyFriendsProcessThread::Options options;
    options.firstRetryPause = 20ms;
    options.longestRetryPause = 50ms;
    server::db::ConnectionParams params;
    params.database = b.MainDatabase();
    server::db::Attachment attachment = server::db::Attachment::open(params);
    auto holder = std::make_unique<server::db::DbTransaction>(attachment);
    {
        server::db::TInterfaseDataset q(*holder);
        server::core::journal::insertReplayedKey(q, "J-HELD");
    }
    TCompanyFriendsProcessThread thread(world.context(), b, options);
    thread.enqueue(FriendMessage(Write("held", 1), "J-HELD"));
    auto later = FriendMessage(Write("later", 1), "J-LATER");
    later->JournalID = 2;
    thread.enqueue(std::move(later));
    // Past the lock wait (10 s) and a retry's start: still both queued,
    // the later one not applied before the held one.
    std::this_thread::sleep_for(12s);
    EXPECT_EQ(thread.QueuedCount(), 2u);
    EXPECT_EQ(RowsNamed(b, "later"), 0);
    EXPECT_EQ(
        server::core::testing::queryRows(b.LogDatabase(), "SELECT COUNT(*) FROM FAILED_MESSAGES"),
        std::vector<std::string>{"0"});
    holder->rollback();
    holder.reset();
    attachment.detach();
    ASSERT_TRUE(WaitRows(b, "later", 1));
    EXPECT_TRUE(thread.WaitIdle(20s));
    EXPECT_EQ(RowsNamed(b, "held"), 1);
    EXPECT_EQ(RowsNamed(b, "later"), 1);
    // Applied in the queue's order.
    EXPECT_EQ(server::core::testing::queryRows(
                  b.LogDatabase(), "SELECT UUID FROM MESSAGE_LOG ORDER BY PROCESS_DATETIME, UUID"),
              (std::vector<std::string>{"J-HELD", "J-LATER"}));
    EXPECT_EQ(
        server::core::testing::queryRows(b.LogDatabase(), "SELECT COUNT(*) FROM FAILED_MESSAGES"),
        std::vector<std::string>{"0"});
    thread.Stop();
}

// A company A whose friend is B (flag M), both with a replay thread.
struct FriendPair {
    CoreWorld world;
    server::core::TCompanyStructure& a =
        world.addCompany({.key = "A", .name = "Norte", .node = "NODE-A", .branch = "BR-A"});
    server::core::TCompanyStructure& b =
        world.addCompany({.key = "B", .name = "Sur", .node = "NODE-B", .branch = "BR-B"});
    server::core::testing::TestSession writer;

    FriendPair() {
        for (auto& entry : ParseFriends("SUR[M]")) a.AddFriend(entry);
        ResolveFriends(world.companies());
        startFriendThreads(world.context(), world.companies());
        writer = world.connect(&a);
    }
    ~FriendPair() { stopFriendThreads(world.companies()); }
    // The row `uuid` in both companies, and a transaction of another
    // attachment that holds it at B (until rolled back).
    struct HeldRow {
        server::db::Attachment attachment;
        std::unique_ptr<server::db::DbTransaction> holder;
        void release() {
            holder->rollback();
            holder.reset();
            attachment.detach();
        }
    };
    HeldRow holdAtB(const std::string& uuid) {
        const std::string insert =
            "INSERT INTO TEST_ROWS (UUID, NAME) VALUES ('" + uuid + "', 'original')";
        server::core::testing::execAll(a.MainDatabase(), {insert});
        server::core::testing::execAll(b.MainDatabase(), {insert});
        server::db::ConnectionParams params;
        params.database = b.MainDatabase();
        HeldRow held{server::db::Attachment::open(params), nullptr};
        held.holder = std::make_unique<server::db::DbTransaction>(held.attachment);
        server::db::TInterfaseDataset q(
            *held.holder, "UPDATE TEST_ROWS SET NAME = 'holder' WHERE UUID = '" + uuid + "'");
        q.ExecSQL();
        q.Close();
        return held;
    }

    // A write of A that travels to B (update kind 1), with B's TEST_ROWS key.
    void write(const std::string& name, const std::string& uuid = {}) {
        auto request = Write(name, 1);
        if (!uuid.empty()) request.SetAsString("UUID", uuid);
        world.engine().AddClientJob(request, writer.session);
        ASSERT_TRUE(WaitRows(a, name, 1)) << name;
    }
    // A renames its row `uuid` to `name`, a change that travels to B.
    void rename(const std::string& uuid, const std::string& name) {
        protocol::TClientServerMessage request;
        request.SetAsString("Server", "TEST_RENAME");
        request.SetAsString("UUID", uuid);
        request.SetAsString("NAME", name);
        request.SetAsInteger("KIND", 1);
        world.engine().AddClientJob(request, writer.session);
        ASSERT_TRUE(WaitRows(a, name, 1)) << name;
    }
    // B's replay thread ends (as the process does) and a new one starts.
    void restartB() {
        b.SetFriendsThread(nullptr);
        startFriendThreads(world.context(), world.companies());
    }
    TCompanyFriendsProcessThread& threadOfB() {
        return *dynamic_cast<TCompanyFriendsProcessThread*>(b.FriendsThread());
    }
    // The names of A's requests as B journaled them, in B's order.
    std::vector<std::string> journaledAtB() {
        std::vector<std::string> names;
        for (const std::string& uuid :
             server::core::testing::queryRows(b.LogDatabase(),
                                              "SELECT UUID FROM MESSAGE_LOG ORDER BY "
                                              "PROCESS_DATETIME, UUID"))
            names.push_back(
                server::core::testing::journaledRequest(b.LogDatabase(), uuid).GetAsString("NAME"));
        return names;
    }
    std::string failedAtB() {
        return server::core::testing::queryValue(b.LogDatabase(),
                                                 "SELECT COUNT(*) FROM FAILED_MESSAGES");
    }
};

// A journal row of A written straight into its MESSAGE_LOG, first stamped
// `stampedAgo` ago and reaching the log `arrivedAgo` ago: a slow commit's
// row (stamped before a change committed after it), or one the sweep moved
// after its commit got no answer (stamped with its arrival).
void journalLate(server::core::TCompanyStructure& a, const std::string& name,
                 std::chrono::milliseconds stampedAgo, std::chrono::milliseconds arrivedAgo) {
    protocol::TClientServerMessage request = Write(name, 1);
    request.SetAsString("UUID", protocol::CreateUUID());
    protocol::ByteStream image;
    request.Serialize(image, protocol::ckNone);
    server::core::JournalEntry entry;
    entry.UUID = protocol::CreateUUID();
    entry.NodeUUID = "NODE-A";
    const auto now = protocol::DateTime::now().milliseconds();
    entry.Time = protocol::DateTime::fromMilliseconds(now - stampedAgo.count());
    server::db::ConnectionParams params;
    params.database = a.LogDatabase();
    server::db::Attachment attachment = server::db::Attachment::open(params);
    {
        server::db::DbTransaction tx(attachment);
        server::db::TInterfaseDataset q(tx);
        server::core::journal::insertServedEntry(
            q, entry, 1, image, "late " + name,
            protocol::DateTime::fromMilliseconds(now - arrivedAgo.count()));
        tx.commit();
    }
    attachment.detach();
}

// A change that reaches A's journal after a later one was applied at B and
// B's position moved past its time: B still applies it, once, also after
// its thread starts again; nothing is recorded as refused.
TEST(FriendCompanies, AChangeJournaledLateStillReachesTheFriendOnce) {
    struct Case {
        const char* name;
        std::chrono::milliseconds stampedAgo, arrivedAgo;
    };
    const Case cases[] = {
        // Stamped (and journaled) before the later change, committed after it.
        {"slow_commit", 3000ms, 3000ms},
        // Its commit got no answer; the sweep moved its row later.
        {"lost_answer", 3000ms, 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FriendPair pair;
        pair.write("later");
        ASSERT_TRUE(WaitRows(pair.b, "later", 1));
        ASSERT_TRUE(pair.threadOfB().WaitIdle(20s));
        journalLate(pair.a, c.name, c.stampedAgo, c.arrivedAgo);
        ASSERT_TRUE(WaitRows(pair.b, c.name, 1));
        pair.restartB();
        pair.write("after");
        ASSERT_TRUE(WaitRows(pair.b, "after", 1));
        ASSERT_TRUE(pair.threadOfB().WaitIdle(20s));
        EXPECT_EQ(RowsNamed(pair.b, c.name), 1);
        EXPECT_EQ(RowsNamed(pair.b, "later"), 1);
        EXPECT_EQ(pair.journaledAtB(), (std::vector<std::string>{"later", c.name, "after"}));
        EXPECT_EQ(pair.failedAtB(), "0");
    }
}

// B's row that A's change inserts is held by another transaction past the
// lock wait: the change waits first, the one after it behind it; B's thread
// ends (as at a stop or a kill) and starts again; once the row is let go the
// change is applied once, then the next, nothing recorded as refused.
TEST(FriendCompanies, AChangeWaitingOnAHeldRowOutlivesItsThreadAndArrivesOnceInOrder) {
    // The debug log in a folder of the test's, tracing off (no INI).
    server::core::testing::TempFolder logs;
    const protocol::DebugLogConfig saved = protocol::currentDebugLogConfig();
    protocol::setDebugLogConfig({logs.path() / "none.INI", "friends", logs.path()});
    FriendPair pair;
    FriendPair::HeldRow held = pair.holdAtB("U-HELD");
    pair.rename("U-HELD", "held");
    pair.write("behind");
    // The replay meets the held row (and waits out the lock wait).
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(pair.threadOfB().WaitIdle(1s));
    pair.restartB();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(RowsNamed(pair.b, "behind"), 0);
    held.release();
    ASSERT_TRUE(WaitRows(pair.b, "behind", 1));
    ASSERT_TRUE(pair.threadOfB().WaitIdle(30s));
    EXPECT_EQ(RowsNamed(pair.b, "held"), 1);
    EXPECT_EQ(RowsNamed(pair.b, "behind"), 1);
    EXPECT_EQ(pair.journaledAtB(), (std::vector<std::string>{"held", "behind"}));
    EXPECT_EQ(pair.failedAtB(), "0");
    // The operator saw it wait: one line per thread that met it (not one
    // per try), naming the friend, the change and why.
    protocol::setDebugLogConfig(saved);
    int waits = 0;
    for (const auto& file : std::filesystem::directory_iterator(logs.path())) {
        std::ifstream in(file.path());
        for (std::string line; std::getline(in, line);) {
            if (line.find(protocol::utf8ToLatin1("Compañía amiga Sur: el cambio \"Server: "
                                                 "TEST_RENAME\"")) != std::string::npos &&
                line.find(protocol::utf8ToLatin1("otra transacción retiene")) != std::string::npos)
                ++waits;
        }
    }
    EXPECT_GE(waits, 1);
    EXPECT_LE(waits, 2);
}

// Two processes serve both companies (a second set of structures with
// pools of their own on the same files, and its own replay thread). The
// first process's change meets a held row at B; the second process writes
// a later change: neither process applies it before the first one. The
// first process's thread ends (killed); once the row is let go the second
// process applies both, each once, in order.
TEST(FriendCompanies, ASecondProcessNeverPassesAChangeTheFirstOneLeftWaiting) {
    FriendPair first;
    CoreWorld other;
    auto& a2 = other.companies().Add(server::core::testing::makeCompanyOn(first.a));
    auto& b2 = other.companies().Add(server::core::testing::makeCompanyOn(first.b));
    for (auto& entry : ParseFriends("SUR[M]")) a2.AddFriend(entry);
    ResolveFriends(other.companies());
    startFriendThreads(other.context(), other.companies());
    auto writer2 = other.connect(&a2);

    FriendPair::HeldRow held = first.holdAtB("U-FIRST");
    first.rename("U-FIRST", "first");
    auto second = Write("second", 1);
    other.engine().AddClientJob(second, writer2.session);
    ASSERT_TRUE(WaitRows(a2, "second", 1));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(RowsNamed(b2, "second"), 0);
    // The first process's thread ends with it.
    first.b.SetFriendsThread(nullptr);
    held.release();
    ASSERT_TRUE(WaitRows(b2, "second", 1));
    auto* thread2 = dynamic_cast<TCompanyFriendsProcessThread*>(b2.FriendsThread());
    ASSERT_TRUE(thread2->WaitIdle(30s));
    EXPECT_EQ(RowsNamed(b2, "first"), 1);
    EXPECT_EQ(RowsNamed(b2, "second"), 1);
    EXPECT_EQ(first.journaledAtB(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(first.failedAtB(), "0");
    stopFriendThreads(other.companies());
}

// The database refuses A's change at B (B has its row already), but the
// refusal cannot be recorded (B's FAILED_MESSAGES refuses the insert): the
// change is not dropped, and the one after it waits behind it; once the
// record can be written, the refusal is recorded once and the next applied.
TEST(FriendCompanies, ARefusalWhoseRecordCannotBeWrittenStaysFirst) {
    FriendPair pair;
    server::core::testing::execAll(pair.b.MainDatabase(),
                                   {"INSERT INTO TEST_ROWS (UUID, NAME) VALUES ('U-DUP', 'own')"});
    server::core::testing::execAll(
        pair.b.LogDatabase(),
        {"CREATE TABLE NO_RECORD (N INTEGER)", "INSERT INTO NO_RECORD VALUES (1)",
         "CREATE EXCEPTION E_NO_RECORD 'no record'",
         "CREATE TRIGGER NO_FAILED_RECORD FOR FAILED_MESSAGES BEFORE INSERT AS BEGIN "
         "IF (EXISTS (SELECT N FROM NO_RECORD)) THEN EXCEPTION E_NO_RECORD; END"});
    pair.write("dup", "U-DUP");
    pair.write("next");
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(RowsNamed(pair.b, "next"), 0);
    EXPECT_EQ(pair.failedAtB(), "0");
    server::core::testing::execAll(pair.b.LogDatabase(), {"DELETE FROM NO_RECORD"});
    ASSERT_TRUE(WaitRows(pair.b, "next", 1));
    ASSERT_TRUE(pair.threadOfB().WaitIdle(20s));
    EXPECT_EQ(pair.failedAtB(), "1");
    EXPECT_EQ(RowsNamed(pair.b, "dup"), 0);
    EXPECT_EQ(RowsNamed(pair.b, "next"), 1);
}

}  // namespace
}  // namespace server::app
