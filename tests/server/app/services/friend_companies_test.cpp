// Friend companies: the FRIENDS text, and a write of company A replayed into
// company B by B's replay thread, live and after a restart (catch-up from
// A's journal past B's stored position).

#include "server/app/services/friend_companies.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace server::app
