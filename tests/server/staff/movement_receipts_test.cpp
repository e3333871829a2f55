// The receipt operations of TDbMovementServer, driven by a test command
// through the engine on a real company database: receipt numbering (also
// under concurrent requests), a person's accounts and the balances push,
// stock movements with their stock rows and branch total, and price
// upserts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "server/staff/movement_server.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::countRows;
using server::core::testing::queryRows;
using server::core::testing::queryValue;

// OP picks the operation; its arguments are request fields.
class TServerObjectTEST_MOVEMENT final : public TDbMovementServer {
  public:
    // Runs one operation per request and replies with success whenever that operation returns,
    // also for an OP it does not know: a misspelt OP in a test would count as success with nothing
    // done.
    void Execute() override {
        protocol::TClientServerMessage& request = Request();
        // Comes first because the STOCK branch takes the movement's date from the request's change
        // timestamp, which the tests do not send.
        StampWhenMissing();
        const std::string op = request.GetAsString("OP");
        if (op == "NUMBER") {
            // The kind is set before the number is asked for, since each kind has its own counter.
            // With INC false the next number is only looked at; with true it is taken.
            SetReceiptKind(request.GetAsString("KIND"));
            Reply().SetAsString("NUMBER",
                                std::to_string(NextReceiptNumber(request.GetAsBoolean("INC"))));
        } else if (op == "ACCOUNTS") {
            Reply().SetAsInteger(
                "RESULT", static_cast<int>(EnsurePersonAccounts(request.GetAsString("OWNER"))));
            // Touching an account is what brings the separate ACCOUNTS_UPDATED push beside the
            // command's own.
            AddTouchedAccount(CurrentAccount());
            Push().SetAsString("OWNER", request.GetAsString("OWNER"));
        } else if (op == "STOCK") {
            // Kind, receipt and date are set before the movement, which is stored with them; the
            // STOCK test reads them back from its rows.
            SetReceiptKind("RK_TEST");
            SetReceiptUUID("RECEIPT-1");
            SetMovementsDate(request.GetAsDateTime(protocol::field::kChangeTimestamp));
            // BRANCH goes in twice, for the branch and for the person, which is why the test can
            // expect PERSON_UUID = BRANCH_UUID.
            AddStockMovement(request.GetAsString("ITEM"), request.GetAsString("BRANCH"),
                             request.GetAsString("LOT"), request.GetAsString("BRANCH"),
                             request.GetAsFloat("QTY"), 1, request.GetAsBoolean("CHECK"));
        } else if (op == "PRICE") {
            UpsertPrice(request.GetAsString("ITEM"), request.GetAsString("LIST"), 0,
                        request.GetAsFloat("PRICE"));
        }
        Reply().Code = protocol::reply::kSuccess;
        SetUpdateKind(1);
    }
};

class MovementWorld : public StaffWorld {
  public:
    MovementWorld() { registry().add<TServerObjectTEST_MOVEMENT>("TEST_MOVEMENT"); }
};

// Takes text fields only; the tests add INC, QTY, CHECK and PRICE afterwards with the typed
// setters that match how Execute reads them.
protocol::TClientServerMessage movement(std::vector<std::pair<std::string, std::string>> fields) {
    return command("TEST_MOVEMENT", std::move(fields));
}

TEST(MovementReceipts, NumbersStartAtOneAndAdvanceOnlyWithTheIncrement) {
    MovementWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    struct Step {
        const char* kind;
        const char* increment;
        const char* number;
    };
    // For RK_A two looks give 1 and 1, taking gives 1, the next look gives 2, and two more takes
    // give 2 and 3. RK_B in between starts at 1 and leaves the count of RK_A alone.
    const Step steps[] = {{"RK_A", "F", "1"}, {"RK_A", "F", "1"}, {"RK_A", "T", "1"},
                          {"RK_A", "F", "2"}, {"RK_A", "T", "2"}, {"RK_B", "T", "1"},
                          {"RK_A", "T", "3"}};
    for (const Step& step : steps) {
        protocol::TClientServerMessage request = movement({{"OP", "NUMBER"}, {"KIND", step.kind}});
        request.SetAsBoolean("INC", std::string(step.increment) == "T");
        auto reply = runRequest(world, s, std::move(request));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(reply.GetAsString("NUMBER"), step.number) << step.kind << step.increment;
    }
    // The table keeps the last number taken, not the next one: three takes leave RK_A at 3.
    EXPECT_EQ(queryRows(a.MainDatabase(),
                        "SELECT TRIM(RECEIPT_KIND_UUID), NUMBER FROM SYSTEM_NUMBERS ORDER BY 1"),
              (std::vector<std::string>{"RK_A|3", "RK_B|1"}));
}

TEST(MovementReceipts, ConcurrentReceiptsNeverShareANumber) {
    MovementWorld world;
    auto& a = world.addCompany(kCompanyA);
    constexpr int kSessions = 4;
    constexpr int kEach = 3;
    std::vector<TestSession> sessions;
    for (int i = 0; i < kSessions; ++i) sessions.push_back(world.connect(&a));
    // The sessions take turns in each round, and the jobs are handed over without waiting for
    // replies, so requests of different sessions can be in work together.
    for (int round = 0; round < kEach; ++round) {
        for (TestSession& s : sessions) {
            protocol::TClientServerMessage request = movement({{"OP", "NUMBER"}, {"KIND", "RK"}});
            request.SetAsBoolean("INC", true);
            world.engine().AddClientJob(request, s.session);
        }
    }
    // Every session also receives the others' pushes: wait for its replies.
    std::set<std::string> numbers;
    for (TestSession& s : sessions) {
        std::vector<protocol::TClientServerMessage> replies;
        // A session gets its 3 replies and at most one push for each of the 12 requests, 15 frames
        // in all, with the replies anywhere among them. So the wait grows one frame at a time from
        // 3 to 15 and ends once 3 replies are in; after a timeout the count below reports what is
        // lacking.
        for (size_t frames = kEach; frames <= kEach * (kSessions + 1); ++frames) {
            if (!s.connection->waitForFrames(frames, kWait)) break;
            // Everything received so far is read again on each pass, so the list starts empty or
            // replies would be counted twice.
            replies.clear();
            // Pushes carry code 0, replies another code.
            for (auto& message : s.connection->messages())
                if (message.Code != 0) replies.push_back(std::move(message));
            if (replies.size() == kEach) break;
        }
        ASSERT_EQ(replies.size(), static_cast<size_t>(kEach));
        for (const auto& reply : replies) {
            EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
            numbers.insert(reply.GetAsString("NUMBER"));
        }
    }
    // A set drops repeats, so 12 entries mean 12 different numbers; the stored 12 then shows that
    // none was skipped either.
    EXPECT_EQ(numbers.size(), static_cast<size_t>(kSessions * kEach));
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT NUMBER FROM SYSTEM_NUMBERS"),
              std::to_string(kSessions * kEach));
}

TEST(MovementReceipts, PersonAccountsAreMadeOnceAndTheirBalancesReachTheCompanyOnly) {
    MovementWorld world;
    auto& a = world.addCompany(kCompanyA);
    auto& b = world.addCompany(kCompanyB);
    TestSession s = world.connect(&a);
    TestSession colleague = world.connect(&a);
    TestSession stranger = world.connect(&b);
    TestSession anonymous = world.connect(nullptr);

    // The second run finds the accounts already made and must still return 1 without making them
    // again: the query below expects five rows, not ten.
    for (int run = 0; run < 2; ++run) {
        auto reply = runRequest(world, s, movement({{"OP", "ACCOUNTS"}, {"OWNER", "PERSON-1"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(reply.GetAsInteger("RESULT"), 1);
    }
    EXPECT_EQ(
        queryRows(a.MainDatabase(),
                  "SELECT TRIM(ACCOUNT_KIND), DESCRIPTION, BALANCE, STATUS FROM ACCOUNTS "
                  "WHERE ACCOUNT_UUID = 'PERSON-1' ORDER BY 1"),
        (std::vector<std::string>{"CHEQUES|Cheques|0.0000|A", "COUPONS|Cupones|0.0000|A",
                                  "CTACTE|Cta. Cte.|0.0000|A", "DOCUMENTS|Documentos|0.0000|A",
                                  "NOIMPUTED|Cta. No imputado|0.0000|A"}));

    // Each run pushed the command's change and the touched account's balance.
    ASSERT_TRUE(colleague.connection->waitForFrames(4, kWait));
    int balancePushes = 0;
    for (const auto& push : colleague.connection->messages()) {
        if (push.GetAsString("Server") != "ACCOUNTS_UPDATED") continue;
        ++balancePushes;
        EXPECT_EQ(push.Code, 0);
        ASSERT_GE(push.DatasetCount(), 1);
        // The loop holds a const reference and Dataset() needs a non-const message; the rows are
        // only read.
        protocol::MemTable& rows = const_cast<protocol::TClientServerMessage&>(push).Dataset(0);
        EXPECT_EQ(rows.rowCount(), 1);
    }
    EXPECT_EQ(balancePushes, 2);
    // Read after the colleague's four frames have arrived; any earlier, a count of zero would say
    // little. The stranger belongs to another company and the anonymous session to none.
    EXPECT_EQ(stranger.connection->frameCount(), 0u);
    EXPECT_EQ(anonymous.connection->frameCount(), 0u);
}

TEST(MovementReceipts, StockMovementsMakeTheirRowsAndTheBranchTotalFollows) {
    MovementWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    struct Move {
        const char* item;
        const char* branch;
        const char* lot;
        const char* quantity;
        bool check;
        int code;
        const char* error;
    };
    // Applied in order to one stock. BR-1 without a lot goes to 5 and then 3; lot L7 goes to 3,
    // refuses -4 with the check on, and takes -3 down to exactly 0, so using up the whole lot is
    // allowed. The zero quantity for ITEM-9 passes although that item is not in ART_ITEMS.
    const Move moves[] = {
        {"ITEM-1", "BR-1", "", "5", false, 1, ""},
        {"ITEM-1", "BR-1", "L7", "3", false, 1, ""},
        {"ITEM-1", "BR-1", "", "-2", false, 1, ""},
        {"ITEM-1", "BR-2", "", "4", false, 1, ""},
        // Nothing to move: nothing written.
        {"ITEM-1", "BR-1", "", "0", false, 1, ""},
        {"ITEM-9", "BR-1", "", "0", false, 1, ""},
        // A movement without item or branch is refused, never dropped.
        {"", "BR-1", "", "1", false, 4,
         "Server TEST_MOVEMENT Error:\rNo se ha podido generar el movimiento de stock."},
        {"ITEM-1", " ", "", "1", false, 4,
         "Server TEST_MOVEMENT Error:\rNo se ha podido generar el movimiento de stock."},
        // With the availability test a withdrawal beyond the lot's stock is refused.
        {"ITEM-1", "BR-1", "L7", "-4", true, 4,
         "Server TEST_MOVEMENT Error:\rNo hay existencia disponible para el articulo \"Remera\" "
         "- lote \"L7\""},
        {"ITEM-1", "BR-1", "L7", "-3", true, 1, ""},
    };
    // Gives ITEM-1 the description that the refusal for lack of stock quotes.
    server::core::testing::execAll(a.MainDatabase(),
                                   {"INSERT INTO ART_ITEMS (UUID, DESCRIPTION, STATUS) VALUES "
                                    "('ITEM-1', 'Remera', 'A')"});
    for (const Move& m : moves) {
        protocol::TClientServerMessage request =
            movement({{"OP", "STOCK"}, {"ITEM", m.item}, {"BRANCH", m.branch}, {"LOT", m.lot}});
        request.SetAsFloat("QTY", std::stod(m.quantity));
        request.SetAsBoolean("CHECK", m.check);
        std::vector<protocol::TClientServerMessage> pushes;
        auto reply = runRequest(world, s, std::move(request), &pushes);
        const std::string label = std::string(m.item) + "/" + m.branch + "/" + m.quantity;
        // Fatal, because the later moves count on the stock this one leaves.
        ASSERT_EQ(reply.Code, m.code) << label << " " << reply.GetAsString("ERROR_MSG");
        if (m.code != 1) {
            EXPECT_EQ(reply.GetAsString("ERROR_MSG"), m.error) << label;
            continue;
        }
        ASSERT_EQ(pushes.size(), 1u) << label;
        // The std::string makes this a comparison of text; two plain pointers would compare
        // addresses.
        EXPECT_EQ(pushes[0].GetAsBoolean("STOCK_AFFECTED"), m.quantity != std::string("0"))
            << label;
    }
    // The brackets make the empty lot visible, and as joining with NULL gives NULL in SQL, they
    // also show that it is stored as empty text. "[L7]" sorts before "[]" because L has a lower
    // byte value than the closing bracket. The lot used up stays as a row of 0.00.
    EXPECT_EQ(queryRows(a.MainDatabase(),
                        "SELECT TRIM(BRANCH_UUID), '[' || ALLOTMENT || ']', STOCK FROM ART_STOCK "
                        "ORDER BY 1, 2"),
              (std::vector<std::string>{"BR-1|[L7]|0.00", "BR-1|[]|3.00", "BR-2|[]|4.00"}));
    // The total adds up the lots of a branch: 3 + 0 for BR-1.
    EXPECT_EQ(queryRows(a.MainDatabase(),
                        "SELECT TRIM(BRANCH_UUID), STOCK FROM ART_STOCK_TOTAL ORDER BY 1"),
              (std::vector<std::string>{"BR-1|3.00", "BR-2|4.00"}));
    // The moves of 5, 3, -2, 4 and -3 were written; the two of zero and the three refused left no
    // row.
    EXPECT_EQ(countRows(a.MainDatabase(), "ART_STOCK_MOVEMENTS"), 5);
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT COUNT(*) FROM ART_STOCK_MOVEMENTS WHERE RECEIPT_KIND_UUID = "
                         "'RK_TEST' AND RECEIPT_UUID = 'RECEIPT-1' AND PERSON_UUID = BRANCH_UUID "
                         "AND MOVEMENT_DATETIME IS NOT NULL"),
              "5");
}

TEST(MovementReceipts, PriceUpsertWritesOnlyAChangedPrice) {
    MovementWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    const std::string session = s.session->SessionID();
    const std::string stored =
        "SELECT PRICE, TRIM(CHANGE_SESSION) FROM ART_PRICES WHERE ITEM_UUID = 'ITEM-1' AND "
        "PRICE_LIST_UUID = 'LIST-1'";
    struct Step {
        double price;
        std::string after;  // price and stamp afterwards
    };
    // The loop overwrites the stamp with 'EARLIER' after each step, so the stamp tells whether the
    // next upsert wrote: 10.5 again leaves 'EARLIER', while 12.25 puts the session back. The price
    // alone could not show a needless write.
    const Step steps[] = {
        {10.5, "10.5000|" + session},
        {10.5, "10.5000|EARLIER"},  // unchanged: the row keeps its stamp
        {12.25, "12.2500|" + session},
    };
    for (const Step& step : steps) {
        protocol::TClientServerMessage request =
            movement({{"OP", "PRICE"}, {"ITEM", "ITEM-1"}, {"LIST", "LIST-1"}});
        request.SetAsFloat("PRICE", step.price);
        auto reply = runRequest(world, s, std::move(request));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(queryValue(a.MainDatabase(), stored), step.after);
        server::core::testing::execAll(a.MainDatabase(),
                                       {"UPDATE ART_PRICES SET CHANGE_SESSION = 'EARLIER'"});
    }
    // The first upsert inserts the row and the later ones work on that same row.
    EXPECT_EQ(countRows(a.MainDatabase(), "ART_PRICES"), 1);
}

}  // namespace
}  // namespace server::staff
