// The dial-up layer: on Linux no phonebook and every call fails as a
// missing library does (-1, with a Spanish text); the fake reports a dial's
// states from its own thread, ending connected or with the error set, and
// hangs up what is connected.
#include "platform/dial_up.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/fake_dial_up.h"

namespace platform {
namespace {

TEST(DialUp, LinuxHasNoPhonebookAndEveryCallFails) {
    auto dialUp = createDialUp();
    EXPECT_FALSE(dialUp->available());
    std::vector<DialUpEntry> entries(1);
    EXPECT_EQ(dialUp->enumerateEntries(entries), kDialUpUnavailable);
    EXPECT_TRUE(entries.empty());
    std::vector<DialUpConnection> connections(1);
    EXPECT_EQ(dialUp->activeConnections(connections), kDialUpUnavailable);
    EXPECT_TRUE(connections.empty());
    bool notified = false;
    EXPECT_EQ(dialUp->dial("Central", [&](int, int, int) { notified = true; }), kDialUpUnavailable);
    EXPECT_EQ(dialUp->hangUp("Central"), kDialUpUnavailable);
    EXPECT_FALSE(notified);
    EXPECT_FALSE(dialUp->errorText(kDialUpUnavailable).empty());
}

// Collects a dial's notifications until its last one.
struct Dial {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::pair<int, int>> states;  // state, error
    bool finished = false;

    DialNotifier notifier() {
        return [this](int, int state, int error) {
            std::lock_guard lock(mutex);
            states.emplace_back(state, error);
            if (error != 0 || state == kDialStateConnected) {
                finished = true;
                done.notify_all();
            }
        };
    }
    bool wait() {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(5), [this] { return finished; });
    }
};

TEST(DialUp, TheFakeDialsHangsUpAndFails) {
    FakeDialUp fake;
    fake.addEntry("Central");
    fake.addEntry("Norte");
    std::vector<DialUpEntry> entries;
    ASSERT_EQ(fake.enumerateEntries(entries), 0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "Norte");

    Dial ok;
    ASSERT_EQ(fake.dial("Central", ok.notifier()), 0);
    ASSERT_TRUE(ok.wait());
    EXPECT_EQ(ok.states.back(), std::make_pair(kDialStateConnected, 0));
    std::vector<DialUpConnection> up;
    ASSERT_EQ(fake.activeConnections(up), 0);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].name, "Central");
    EXPECT_EQ(fake.hangUp("Central"), 0);
    EXPECT_NE(fake.hangUp("Central"), 0);  // no longer connected
    ASSERT_EQ(fake.activeConnections(up), 0);
    EXPECT_TRUE(up.empty());

    fake.setDialError("Norte", 678);
    Dial failed;
    ASSERT_EQ(fake.dial("Norte", failed.notifier()), 0);
    ASSERT_TRUE(failed.wait());
    EXPECT_EQ(failed.states.back().second, 678);
    ASSERT_EQ(fake.activeConnections(up), 0);
    EXPECT_TRUE(up.empty());

    // An entry that left the phonebook cannot be dialled.
    fake.removeEntry("Norte");
    EXPECT_NE(fake.dial("Norte", [](int, int, int) {}), 0);
    EXPECT_EQ(fake.dials(), 2);
}

}  // namespace
}  // namespace platform
