// Receipt numbers: NUMBERS_INFO peeks at the next number without taking
// it, while concurrent receipts take distinct numbers from the same row.
#include "server/retail/receipt_numbers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "server/staff/movement_server.h"
#include "tests/server/retail/commerce_test_world.h"

namespace server::retail {
namespace {

using namespace testing;

// A receipt writer reduced to its number: takes the next number of KIND.
class TServerObjectTEST_TAKE_NUMBER final : public server::staff::TDbMovementServer {
  public:
    // The kind has to be set first, because the call that takes the number is not given one.
    void Execute() override {
        SetReceiptKind(Request().GetAsString("KIND"));
        Reply().SetAsFloat("NUMBER", static_cast<double>(NextReceiptNumber(true)));
        Reply().Code = protocol::reply::kSuccess;
        SetUpdateKind(protocol::update::kForwardM);
    }
};

// Registers the taker under its own command name, so the tests can send it through the engine like
// other requests.
class NumbersWorld : public CommerceWorld {
  public:
    NumbersWorld() { registry().add<TServerObjectTEST_TAKE_NUMBER>("TEST_TAKE_NUMBER"); }
};

// Sends one NUMBERS_INFO request. A failed reply is reported but does not stop the test, and its
// number is still returned.
double peek(NumbersWorld& world, TestSession& s, const std::string& kind) {
    auto reply = runRequest(world, s, command("NUMBERS_INFO", {{"RECEIPT_KIND_UUID", kind}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    return reply.GetAsFloat("NUMBER");
}

TEST(ReceiptNumbers, ThePeekReadsTheNextNumberWithoutTakingIt) {
    NumbersWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    EXPECT_EQ(peek(world, s, "RK_FA"), 1);
    // For a kind with no row the answer is 1, and asking does not create the row.
    EXPECT_EQ(countRows(a.MainDatabase(), "SYSTEM_NUMBERS"), 0);

    seed(a, {"INSERT INTO SYSTEM_NUMBERS (UUID, RECEIPT_KIND_UUID, NUMBER) VALUES ('N1', "
             "'RK_FA', 41)"});
    // The row holds the last number taken, so 41 stored means 42 is next, and asking twice gives
    // 42 twice.
    EXPECT_EQ(peek(world, s, "RK_FA"), 42);
    EXPECT_EQ(peek(world, s, "RK_FA"), 42);
    // Each kind counts by itself: RK_FB has no row and starts at 1 whatever RK_FA has reached.
    EXPECT_EQ(peek(world, s, "RK_FB"), 1);
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT NUMBER FROM SYSTEM_NUMBERS"), "41");
}

TEST(ReceiptNumbers, EightConcurrentTakersGetDistinctNumbersWhilePeeksTakeNone) {
    NumbersWorld world;
    auto& a = world.addCompany(kCompanyA);
    constexpr int kTakers = 8;
    std::vector<TestSession> sessions;
    for (int i = 0; i < kTakers; ++i) sessions.push_back(world.connect(&a));
    // Each session queues a taker and a peek; the engine runs them at once.
    std::set<int> takers;  // the takers' RequestIDs
    for (TestSession& s : sessions) {
        auto take = command("TEST_TAKE_NUMBER", {{"KIND", "RK_FA"}});
        takers.insert(take.GetAsInteger("RequestID"));
        world.engine().AddClientJob(take, s.session);
        auto look = command("NUMBERS_INFO", {{"RECEIPT_KIND_UUID", "RK_FA"}});
        world.engine().AddClientJob(look, s.session);
    }
    std::set<double> taken;
    for (TestSession& s : sessions) {
        // Two replies each, among the pushes of the other sessions' takers.
        std::vector<protocol::TClientServerMessage> replies;
        // Each pass waits for one more frame, up to ten, since pushes may arrive before the second
        // reply. The messages are read again each time, so the replies are cleared first. A Code
        // of 0 marks a push.
        for (size_t frames = 2; frames <= 2 + kTakers; ++frames) {
            if (!s.connection->waitForFrames(frames, kWait)) break;
            replies.clear();
            for (auto& message : s.connection->messages())
                if (message.Code != 0) replies.push_back(std::move(message));
            if (replies.size() == 2) break;
        }
        ASSERT_EQ(replies.size(), 2u);
        for (const auto& reply : replies) {
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
            const double number = reply.GetAsFloat("NUMBER");
            EXPECT_GE(number, 1);
            // A peek that runs after all eight takers sees 9, so the limit is one above the
            // highest number taken.
            EXPECT_LE(number, kTakers + 1);
            // The two replies can come in either order, and only the RequestID tells a taken
            // number from a peeked one.
            if (takers.count(reply.GetAsInteger("RequestID"))) taken.insert(number);
        }
    }
    // A set drops duplicates, so eight entries mean eight different numbers. With 1 as the lowest
    // and 8 as the highest, there is no gap either.
    EXPECT_EQ(taken.size(), static_cast<size_t>(kTakers));
    EXPECT_EQ(*taken.begin(), 1);
    EXPECT_EQ(*taken.rbegin(), kTakers);
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT NUMBER FROM SYSTEM_NUMBERS"),
              std::to_string(kTakers));
    EXPECT_EQ(peek(world, sessions.front(), "RK_FA"), kTakers + 1);
}

}  // namespace
}  // namespace server::retail
