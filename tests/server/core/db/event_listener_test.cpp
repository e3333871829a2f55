// The event listener on an embedded database: it resyncs every name once it
// asks, hears a commit that posts an event (not a rollback), names only the
// events whose counts rose, and asks again after every delivery; a resync
// asked for is handed out on the listener's own thread at once, not at its
// next check, while the caller goes on. The event
// block's layout is checked against the counts it carries.
#include "server/core/db/event_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/core/db/temp_database.h"

namespace server::db {
namespace {

using namespace std::chrono_literals;

TEST(EventBlock, CarriesEachNameWithItsCount) {
    const std::vector<std::string> names = {"A", "LONGER_NAME"};
    const std::vector<unsigned char> block = eventBlock(names, {7, 0x01020304});
    ASSERT_EQ(block.size(), 1u + (1 + 1 + 4) + (1 + 11 + 4));
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(eventCounts(names, block.data(), block.size()),
              (std::vector<uint32_t>{7, 0x01020304}));
    // A block too short for the names yields nothing.
    EXPECT_TRUE(eventCounts(names, block.data(), block.size() - 1).empty());
    EXPECT_THROW(EventListener(ConnectionParams{}, {}, {}), std::invalid_argument);
    EXPECT_THROW(EventListener(ConnectionParams{}, {std::string(128, 'X')}, {}),
                 std::invalid_argument);
}

// What the listener handed out, for a test to wait on.
class Heard {
  public:
    void add(const std::vector<std::string>& names, bool resync) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& name : names) (resync ? m_resynced : m_heard).push_back(name);
        m_changed.notify_all();
    }
    // Waits until `name` was heard `count` times (not counting resyncs).
    bool waitFor(const std::string& name, size_t count, std::chrono::milliseconds deadline) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return heard(name) >= count; });
    }
    size_t heardCount(const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return heard(name);
    }
    std::set<std::string> resynced() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return {m_resynced.begin(), m_resynced.end()};
    }
    size_t resyncCount(const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(std::count(m_resynced.begin(), m_resynced.end(), name));
    }

  private:
    size_t heard(const std::string& name) const {
        return static_cast<size_t>(std::count(m_heard.begin(), m_heard.end(), name));
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_heard;     // guarded by m_mutex
    std::vector<std::string> m_resynced;  // guarded by m_mutex
};

void post(const ConnectionParams& params, const std::string& name, bool commit) {
    Attachment attachment = Attachment::open(params);
    {
        DbTransaction transaction(attachment);
        TInterfaseDataset statement(transaction,
                                    "EXECUTE BLOCK AS BEGIN POST_EVENT '" + name + "'; END");
        statement.ExecSQL();
        if (commit) {
            transaction.commit();
        } else {
            transaction.rollback();
        }
    }
    attachment.detach();
}

// A started listener of FIRST and SECOND that checks its attachment every
// 100 ms and tells `heard`.
std::unique_ptr<EventListener> listenTo(const ConnectionParams& params, Heard& heard) {
    auto listener = std::make_unique<EventListener>(
        params, std::vector<std::string>{"FIRST", "SECOND"},
        [&heard](const std::vector<std::string>& names, bool resync) { heard.add(names, resync); },
        EventListener::Timing{100ms, 100ms});
    listener->start();
    return listener;
}

TEST(EventListener, HearsCommittedEventsOnly) {
    test_support::TempDatabase database;
    Heard heard;
    auto started = listenTo(database.params(), heard);
    EventListener& listener = *started;
    ASSERT_TRUE(listener.waitListening(10s));
    EXPECT_EQ(heard.resynced(), (std::set<std::string>{"FIRST", "SECOND"}));

    post(database.params(), "FIRST", false);  // rolled back: nothing
    post(database.params(), "FIRST", true);
    ASSERT_TRUE(heard.waitFor("FIRST", 1, 5s));
    EXPECT_EQ(heard.heardCount("SECOND"), 0u);
    // Asked again after the delivery: later commits are heard too.
    for (int i = 0; i < 3; ++i) post(database.params(), "SECOND", true);
    ASSERT_TRUE(heard.waitFor("SECOND", 1, 5s));
    post(database.params(), "FIRST", true);
    EXPECT_TRUE(heard.waitFor("FIRST", 2, 5s));
    EXPECT_EQ(listener.connects(), 1u);
    listener.stop();
    EXPECT_FALSE(listener.listening());
}

// An administrator ends the listener's attachment: the listener connects
// again, hands every name out once more as a resync (what changed while it
// was away is unknown, so what is kept is dropped) and hears the commits
// after.
TEST(EventListener, ComesBackWithAResyncWhenItsAttachmentIsEnded) {
    test_support::TempDatabase database;
    Heard heard;
    auto started = listenTo(database.params(), heard);
    EventListener& listener = *started;
    ASSERT_TRUE(listener.waitListening(10s));
    test_support::endOtherAttachments(database.params());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (listener.connects() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(listener.connects(), 2u);
    ASSERT_TRUE(listener.waitListening(5s));
    EXPECT_EQ(heard.resyncCount("FIRST"), 2u);
    EXPECT_EQ(heard.resyncCount("SECOND"), 2u);
    post(database.params(), "SECOND", true);
    EXPECT_TRUE(heard.waitFor("SECOND", 1, 5s));
    listener.stop();
}

// Another company's free SQL committed: the resync it asks for reaches the
// callbacks on the listener's thread (whose database may be slow to
// answer), long before its next check, and the caller waits for none of
// it; the events are heard as before afterwards.
TEST(EventListener, AResyncAskedForIsHandedOutOnItsOwnThreadAtOnce) {
    test_support::TempDatabase database;
    Heard heard;
    std::atomic<std::thread::id> handedOutOn{};
    EventListener listener(
        database.params(), {"FIRST", "SECOND"},
        [&](const std::vector<std::string>& names, bool resync) {
            handedOutOn = std::this_thread::get_id();
            heard.add(names, resync);
        },
        EventListener::Timing{60s, 100ms});
    listener.start();
    ASSERT_TRUE(listener.waitListening(10s));
    ASSERT_EQ(heard.resyncCount("FIRST"), 1u);

    const auto asked = std::chrono::steady_clock::now();
    listener.requestResync();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    const auto deadline = asked + 10s;
    while (heard.resyncCount("SECOND") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(heard.resyncCount("FIRST"), 2u);
    EXPECT_EQ(heard.resyncCount("SECOND"), 2u);
    EXPECT_NE(handedOutOn.load(), std::this_thread::get_id());
    EXPECT_EQ(listener.connects(), 1u);

    post(database.params(), "FIRST", true);
    EXPECT_TRUE(heard.waitFor("FIRST", 1, 5s));
    listener.stop();
}

}  // namespace
}  // namespace server::db
