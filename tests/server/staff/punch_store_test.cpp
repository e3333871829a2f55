// The punch store end to end: terminal punches through ExecuteSync, punches
// typed at a client, duplicates (also racing), the punch view's owner of a
// punch at a card's validity boundary, update and delete.
#include "server/staff/punch_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "protocol/debug_log.h"
#include "server/core/punches/punch_key_guard.h"
#include "tests/server/staff/punch_test_support.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::countRows;
using server::core::testing::queryValue;

// The pushes a session received after `before` frames.
std::vector<protocol::TClientServerMessage> pushesSince(TestSession& s, size_t before) {
    std::vector<protocol::TClientServerMessage> all = s.connection->messages();
    return {std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(before)),
            std::make_move_iterator(all.end())};
}

TEST(PunchStore, TerminalPunchIsStoredOncePushedAndJournaled) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    auto& b = world.addCompany(kCompanyB);
    TestSession monitor = world.connect(&a);
    TestSession stranger = world.connect(&b);
    const protocol::DateTime when = at(2024, 1, 31, 8, 5, 0);

    auto punch = terminalPunch(1234, when, 1, "TERMINAL-UUID-0000001");
    protocol::TClientServerMessage reply;
    ASSERT_TRUE(world.engine().ExecuteSync(punch, &reply, a)) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("UUID"), "TERMINAL-UUID-0000001");
    EXPECT_EQ(storedPunches(a.MainDatabase(), 1234),
              std::vector<std::string>{"2024-01-31 08:05:00|T|<null>|A"});
    ASSERT_TRUE(monitor.connection->waitForFrames(1, kWait));
    auto frames = monitor.connection->messages();
    protocol::TClientServerMessage& push = frames.front();
    EXPECT_EQ(push.Code, 0);
    EXPECT_EQ(push.GetAsString("Server"), "EMPLOYEE_ACCESSES_ADD");
    EXPECT_EQ(push.GetAsString("UUID"), "TERMINAL-UUID-0000001");
    EXPECT_EQ(push.GetAsInteger("CLOCK_NUMBER"), 1);
    EXPECT_EQ(push.GetAsString("REAL_ACCESS"), "T");
    ASSERT_EQ(push.DatasetCount(), 1);
    protocol::MemTable& row = push.Dataset(0);
    ASSERT_EQ(row.rowCount(), 1u);
    row.first();
    EXPECT_EQ(row.asInteger(row.fieldIndex("CARD_NUMBER")), 1234);
    EXPECT_TRUE(row.isNull(row.fieldIndex("EMPLOYEE_UUID")));  // no card holds 1234
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 1);

    // Delivered again (a new identifier, as a driver makes one per event):
    // answered as stored, nothing written, journaled or pushed.
    auto again = terminalPunch(1234, when, 1, "TERMINAL-UUID-0000002");
    ASSERT_TRUE(world.engine().ExecuteSync(again, &reply, a));
    EXPECT_EQ(reply.Code, 1);
    EXPECT_EQ(reply.GetAsString("UUID"), "TERMINAL-UUID-0000002");
    EXPECT_EQ(storedPunches(a.MainDatabase(), 1234).size(), 1u);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 1);

    // A deleted punch stays deleted when a terminal delivers it again.
    auto deleted = runRequest(
        world, monitor, command("EMPLOYEE_ACCESSES_DELETE", {{"UUID", "TERMINAL-UUID-0000001"}}));
    ASSERT_EQ(deleted.Code, 1) << deleted.GetAsString("ERROR_MSG");
    auto third = terminalPunch(1234, when, 1);
    ASSERT_TRUE(world.engine().ExecuteSync(third, &reply, a));
    EXPECT_EQ(
        storedPunches(a.MainDatabase(), 1234),
        std::vector<std::string>{"2024-01-31 08:05:00|T|" + monitor.session->SessionID() + "|D"});

    // The next new punch is the next push the monitor sees: the duplicates
    // pushed nothing in between.
    const size_t before = monitor.connection->frameCount();
    auto next = terminalPunch(1234, at(2024, 1, 31, 12, 0, 0), 1, "TERMINAL-UUID-0000004");
    ASSERT_TRUE(world.engine().ExecuteSync(next, &reply, a));
    ASSERT_TRUE(monitor.connection->waitForFrames(before + 1, kWait));
    EXPECT_EQ(pushesSince(monitor, before).front().GetAsString("UUID"), "TERMINAL-UUID-0000004");
    EXPECT_EQ(stranger.connection->frameCount(), 0u);
    EXPECT_EQ(countRows(b.MainDatabase(), "EMPLOYEE_ACCESSES"), 0);
    // Every claim ended with its request.
    EXPECT_EQ(a.PunchKeys().heldCount(), 0u);
}

// Eight terminals' threads deliver the same punch at once, round after
// round: each round stores one row, and every delivery is answered as
// stored.
TEST(PunchStore, RacingDuplicatesLeaveOneRow) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    constexpr int kThreads = 8;
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        const protocol::DateTime when = at(2024, 3, 1, 8, round, 0);
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        std::vector<std::future<bool>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.push_back(std::async(std::launch::async, [&, start] {
                auto punch = terminalPunch(555, when, 2);
                protocol::TClientServerMessage reply;
                start.wait();
                return world.engine().ExecuteSync(punch, &reply, a) && reply.Code == 1;
            }));
        }
        go.set_value();
        for (auto& t : threads) EXPECT_TRUE(t.get()) << "round " << round;
    }
    const std::vector<std::string> rows = storedPunches(a.MainDatabase(), 555);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRounds));
    for (int round = 0; round < kRounds; ++round) {
        EXPECT_EQ(rows[round], "2024-03-01 08:0" + std::to_string(round) + ":00|T|<null>|A");
    }
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), kRounds);
}

TEST(PunchStore, PunchesTypedAtAClient) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    const struct {
        const char* realAccess;
        const char* stored;  // "yyyy-mm-dd hh:nn:ss|REAL|CHANGE_SESSION|STATUS"
    } cases[] = {
        // By hand: the instant is the date plus the time, the session is stamped.
        {"F", "2024-02-10 07:30:00|F|SESSION|A"},
        {"t", "2024-02-10 07:30:00|F|SESSION|A"},
        {"", "2024-02-10 07:30:00|F|SESSION|A"},
        // A terminal's flag keeps ACCESS_DATETIME and stores no session.
        {"T", "2024-02-11 18:00:00|T|<null>|A"},
        {" T ", "2024-02-11 18:00:00|T|<null>|A"},
    };
    int card = 900;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("REAL_ACCESS '") + c.realAccess + "'");
        auto request =
            command("EMPLOYEE_ACCESSES_ADD",
                    {{"UUID", "CLIENT-SENT-UUID"}, {"REAL_ACCESS", c.realAccess}, {"STATUS", "X"}});
        request.SetAsInteger("CARD_NUMBER", ++card);
        request.SetAsDate("ACCESS_DATETIME_DATE", at(2024, 2, 10));
        request.SetAsDateTime("ACCESS_DATETIME_TIME",
                              protocol::DateTime::fromMilliseconds((7 * 60 + 30) * 60'000));
        request.SetAsDateTime("ACCESS_DATETIME", at(2024, 2, 11, 18, 0, 0));
        auto reply = runRequest(world, s, std::move(request));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        const std::string uuid = reply.GetAsString("UUID");
        EXPECT_EQ(uuid.size(), 22u);
        EXPECT_NE(uuid, "CLIENT-SENT-UUID");
        std::string expected = c.stored;
        if (auto pos = expected.find("SESSION"); pos != std::string::npos)
            expected.replace(pos, 7, s.session->SessionID());
        EXPECT_EQ(storedPunches(a.MainDatabase(), card), std::vector<std::string>{expected});
        EXPECT_EQ(
            queryValue(a.MainDatabase(),
                       "SELECT CARD_NUMBER FROM EMPLOYEE_ACCESSES WHERE UUID = '" + uuid + "'"),
            std::to_string(card));
    }
}

// A card or clock number its column cannot hold refuses the punch with code
// 4 naming the field; nothing is stored, wrapped or clamped. The column's
// own ends are stored as they are.
TEST(PunchStore, NumbersOutsideTheirColumnAreRefusedByName) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    const struct {
        const char* field;
        const char* typed;         // the parameter as the message holds it
        const char* refusedField;  // empty: stored
    } cases[] = {
        {"CARD_NUMBER", "S3000000000", "CARD_NUMBER"},
        {"CARD_NUMBER", "I3000000000", "CARD_NUMBER"},
        {"CARD_NUMBER", "S-2147483649", "CARD_NUMBER"},
        {"CARD_NUMBER", "F3000000000", "CARD_NUMBER"},
        {"CARD_NUMBER", "F12.5", "CARD_NUMBER"},
        {"CARD_NUMBER", "Sdoce", "CARD_NUMBER"},
        {"CLOCK_NUMBER", "S4294967299", "CLOCK_NUMBER"},
        {"CARD_NUMBER", "S2147483647", ""},
        {"CARD_NUMBER", "S-2147483648", ""},
        {"CLOCK_NUMBER", "I2147483647", ""},
    };
    int minute = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        auto request = terminalPunch(555, at(2024, 4, 1, 8, ++minute, 0), 1,
                                     "RANGE-PUNCH-" + std::to_string(100000 + minute) + "abcd");
        request.SetTypedValue(c.field, c.typed);
        auto reply = runRequest(world, s, std::move(request));
        if (*c.refusedField) {
            EXPECT_EQ(reply.Code, 4);
            EXPECT_NE(reply.GetAsString("ERROR_MSG").find(c.refusedField), std::string::npos)
                << reply.GetAsString("ERROR_MSG");
        } else {
            EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        }
    }
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT LIST(CARD_NUMBER || '/' || CLOCK_NUMBER, ' ') FROM (SELECT "
                         "CARD_NUMBER, CLOCK_NUMBER FROM EMPLOYEE_ACCESSES ORDER BY "
                         "ACCESS_DATETIME)"),
              "2147483647/1 -2147483648/1 555/2147483647");
}

// A punch is an instant to the second on every road: a punch typed with a
// fraction of a second is stored without it, and the terminal's copy of the
// same second (before or after it, or beside an old row that kept its
// fraction) is not stored again.
TEST(PunchStore, PunchesAreStoredToTheSecond) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    const auto typedAt = [&](int card, int64_t timeMs) {
        auto request = command("EMPLOYEE_ACCESSES_ADD", {{"REAL_ACCESS", "F"}});
        request.SetAsInteger("CARD_NUMBER", card);
        request.SetAsDate("ACCESS_DATETIME_DATE", at(2024, 5, 6));
        request.SetAsDateTime("ACCESS_DATETIME_TIME", protocol::DateTime::fromMilliseconds(timeMs));
        return runRequest(world, s, std::move(request));
    };
    const auto fromTerminal = [&](int card) {
        auto punch = terminalPunch(card, at(2024, 5, 6, 8, 0, 0));
        protocol::TClientServerMessage reply;
        EXPECT_TRUE(world.engine().ExecuteSync(punch, &reply, a)) << reply.GetAsString("ERROR_MSG");
    };
    const auto fullTexts = [&](int card) {
        return server::core::testing::queryRows(
            a.MainDatabase(),
            "SELECT CAST(ACCESS_DATETIME AS VARCHAR(30)) FROM EMPLOYEE_ACCESSES WHERE STATUS = "
            "'A' AND CARD_NUMBER = " +
                std::to_string(card));
    };
    constexpr int64_t k0800 = 8 * 3'600'000;

    // Typed at 08:00:00.547, then the terminal's 08:00:00.
    auto reply = typedAt(2001, k0800 + 547);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    fromTerminal(2001);
    EXPECT_EQ(fullTexts(2001), std::vector<std::string>{"2024-05-06 08:00:00.0000"});

    // The terminal first, then the typed copy with a fraction.
    fromTerminal(2002);
    reply = typedAt(2002, k0800 + 999);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(fullTexts(2002), std::vector<std::string>{"2024-05-06 08:00:00.0000"});

    // A row stored earlier with a fraction keeps it and still is that second's punch.
    server::core::testing::execAll(
        a.MainDatabase(), {"INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, "
                           "REAL_ACCESS, CLOCK_NUMBER, STATUS) VALUES ('OLD-FRACTION-ROW-00001', "
                           "'2024-05-06 08:00:00.5470', 2003, 'F', 0, 'A')"});
    fromTerminal(2003);
    EXPECT_EQ(fullTexts(2003), std::vector<std::string>{"2024-05-06 08:00:00.5470"});

    // UPDATE stores whole seconds too, and refuses to land on another punch's second.
    reply = typedAt(2004, k0800 + 5'000);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string uuid = reply.GetAsString("UUID");
    auto update = command("EMPLOYEE_ACCESSES_UPDATE", {{"UUID", uuid}, {"REAL_ACCESS", "F"}});
    update.SetAsInteger("CARD_NUMBER", 2004);
    update.SetAsDate("ACCESS_DATETIME_DATE", at(2024, 5, 6));
    update.SetAsDateTime("ACCESS_DATETIME_TIME",
                         protocol::DateTime::fromMilliseconds(k0800 + 7'250));
    reply = runRequest(world, s, std::move(update));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(fullTexts(2004), std::vector<std::string>{"2024-05-06 08:00:07.0000"});
    reply = typedAt(2004, k0800 + 1'000);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    auto onto = command("EMPLOYEE_ACCESSES_UPDATE",
                        {{"UUID", reply.GetAsString("UUID")}, {"REAL_ACCESS", "F"}});
    onto.SetAsInteger("CARD_NUMBER", 2004);
    onto.SetAsDate("ACCESS_DATETIME_DATE", at(2024, 5, 6));
    onto.SetAsDateTime("ACCESS_DATETIME_TIME", protocol::DateTime::fromMilliseconds(k0800 + 7'800));
    reply = runRequest(world, s, std::move(onto));
    EXPECT_EQ(reply.Code, 4);
    // The refused request's claim ends with its object, which a client's
    // job frees just after its reply is sent: wait for it (bounded).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (a.PunchKeys().heldCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(a.PunchKeys().heldCount(), 0u);
}

// The punch view names the employee whose card held the number at the
// punch's instant; a validity that ends on a day covers all of that day.
TEST(PunchStore, ViewOwnerAtTheCardsValidityBoundary) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    addEmployee(a.MainDatabase(), "EMP-ENERO", "Ana Enero", 1);
    addEmployee(a.MainDatabase(), "EMP-FEBRERO", "Beto Febrero", 2);
    addCard(a.MainDatabase(), "EMP-ENERO", 77, "2024-01-01", "2024-01-31", "I");
    addCard(a.MainDatabase(), "EMP-FEBRERO", 77, "2024-02-01", "2024-12-31");
    addCard(a.MainDatabase(), "EMP-ENERO", 78, "2024-01-01", "2024-12-31", "D");  // deleted

    const struct {
        protocol::DateTime when;
        int card;
        const char* owner;  // "" none
    } cases[] = {
        {at(2023, 12, 31, 23, 59, 59), 77, ""},
        {at(2024, 1, 1, 0, 0, 0), 77, "Ana Enero"},
        {at(2024, 1, 31, 17, 0, 0), 77, "Ana Enero"},
        {at(2024, 1, 31, 23, 59, 59), 77, "Ana Enero"},
        {at(2024, 2, 1, 0, 0, 0), 77, "Beto Febrero"},
        {at(2024, 12, 31, 22, 0, 0), 77, "Beto Febrero"},
        {at(2025, 1, 1, 0, 0, 0), 77, ""},
        {at(2024, 6, 1, 8, 0, 0), 78, ""},
    };
    std::map<std::string, std::string> expected;
    for (const auto& c : cases) {
        auto punch = terminalPunch(c.card, c.when);
        protocol::TClientServerMessage reply;
        ASSERT_TRUE(world.engine().ExecuteSync(punch, &reply, a));
        expected[reply.GetAsString("UUID")] = c.owner;
    }
    auto reply =
        runRequest(world, s, command("EMPLOYEE_ACCESSES_INFO", {{"WHERE", "A.CARD_NUMBER >= 77"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    protocol::MemTable& rows = reply.Dataset(0);
    ASSERT_EQ(rows.rowCount(), expected.size());
    for (rows.first(); !rows.eof(); rows.next()) {
        const std::string uuid = rows.asString(rows.fieldIndex("UUID"));
        EXPECT_EQ(rows.asString(rows.fieldIndex("NAME")), expected[uuid]) << uuid;
    }
}

TEST(PunchStore, UpdateSearchAndDelete) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    TestSession colleague = world.connect(&a);
    auto punch = terminalPunch(31, at(2024, 5, 2, 9, 0, 0), 1, "PUNCH-TO-CHANGE-000001");
    ASSERT_TRUE(world.engine().ExecuteSync(punch, nullptr, a));

    // A punch corrected by hand: date plus time, "F" unless "T".
    auto update = command("EMPLOYEE_ACCESSES_UPDATE",
                          {{"UUID", "PUNCH-TO-CHANGE-000001"}, {"REAL_ACCESS", "x"}});
    update.SetAsInteger("CARD_NUMBER", 32);
    update.SetAsInteger("CLOCK_NUMBER", 1);
    update.SetAsDate("ACCESS_DATETIME_DATE", at(2024, 5, 3));
    update.SetAsDateTime("ACCESS_DATETIME_TIME",
                         protocol::DateTime::fromMilliseconds(10 * 3'600'000));
    const size_t before = colleague.connection->frameCount();
    auto reply = runRequest(world, s, std::move(update));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(storedPunches(a.MainDatabase(), 32),
              std::vector<std::string>{"2024-05-03 10:00:00|F|" + s.session->SessionID() + "|A"});
    ASSERT_TRUE(colleague.connection->waitForFrames(before + 1, kWait));
    auto frames = pushesSince(colleague, before);
    protocol::TClientServerMessage& push = frames.front();
    EXPECT_EQ(push.GetAsString("Server"), "EMPLOYEE_ACCESSES_UPDATE");
    EXPECT_EQ(push.GetAsString("REAL_ACCESS"), "F");
    EXPECT_EQ(push.Dataset(0).rowCount(), 1u);

    // Found by card number.
    reply = runRequest(world, s, command("EMPLOYEE_ACCESSES_SEARCH", {{"FIND_TEXT", "32"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("FIND_UUID"), "PUNCH-TO-CHANGE-000001");

    const struct {
        const char* command;
        const char* text;
    } refused[] = {
        {"EMPLOYEE_ACCESSES_UPDATE", "No se ha podido modificar el registro."},
        {"EMPLOYEE_ACCESSES_DELETE", "No se ha podido eliminar el registro."},
    };
    for (const auto& r : refused) {
        reply = runRequest(world, s, command(r.command, {{"UUID", "NO-SUCH-PUNCH"}}));
        EXPECT_EQ(reply.Code, 4);
        const std::string text = reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(text.substr(text.size() - std::string(r.text).size()), r.text) << text;
    }
}

// A punch that cannot be stored is answered as a failure (a terminal then
// keeps it), and its claim ends with the request.
TEST(PunchStore, AFailedInsertIsAFailureAndReleasesItsKey) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    // The failure is traced whether debugging is on or not.
    const protocol::DebugLogConfig saved = protocol::currentDebugLogConfig();
    protocol::setDebugLogConfig({world.folder() / "none.INI", "Server", world.folder() / "log"});
    auto bad = terminalPunch(40, at(2024, 7, 1, 8, 0, 0));
    bad.SetAsString("ANOMALY_UUID", std::string(40, 'x'));  // wider than the column
    protocol::TClientServerMessage reply;
    EXPECT_FALSE(world.engine().ExecuteSync(bad, &reply, a));
    protocol::setDebugLogConfig(saved);
    EXPECT_TRUE(storedPunches(a.MainDatabase(), 40).empty());
    EXPECT_EQ(a.PunchKeys().heldCount(), 0u);
    std::string traced;
    for (const auto& file : std::filesystem::directory_iterator(world.folder() / "log")) {
        std::ifstream in(file.path(), std::ios::binary);
        traced.append(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(traced.find("Error incorporando fichada: "), std::string::npos) << traced;

    TestSession s = world.connect(&a);
    auto request = command("EMPLOYEE_ACCESSES_ADD",
                           {{"REAL_ACCESS", "F"}, {"ANOMALY_UUID", std::string(40, 'x')}});
    request.SetAsInteger("CARD_NUMBER", 40);
    reply = runRequest(world, s, std::move(request));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG").rfind("Error en Alta de Fichada:\r", 0), 0u)
        << reply.GetAsString("ERROR_MSG");

    auto good = terminalPunch(40, at(2024, 7, 1, 8, 0, 0));
    EXPECT_TRUE(world.engine().ExecuteSync(good, &reply, a));
    EXPECT_EQ(storedPunches(a.MainDatabase(), 40).size(), 1u);
}

// EMPLOYEE_ACCESSES_UPDATE of a punch to card `card` at `when`, clock 1.
protocol::TClientServerMessage movePunch(const std::string& uuid, int card, protocol::DateTime when,
                                         int clock = 1) {
    auto update = command("EMPLOYEE_ACCESSES_UPDATE", {{"UUID", uuid}, {"REAL_ACCESS", "T"}});
    update.SetAsInteger("CARD_NUMBER", card);
    update.SetAsInteger("CLOCK_NUMBER", clock);
    update.SetAsDate("ACCESS_DATETIME_DATE", when.date());
    update.SetAsDateTime("ACCESS_DATETIME_TIME",
                         protocol::DateTime::fromMilliseconds(when.timeOfDayMs()));
    return update;
}

// The keys the database holds for `card`, "yyyy-mm-dd hh:nn:ss".
std::vector<std::string> storedKeys(const std::string& database, int card) {
    return server::core::testing::queryRows(
        database,
        "SELECT SUBSTRING(CAST(ACCESS_DATETIME AS VARCHAR(24)) FROM 1 FOR 19) FROM "
        "EMPLOYEE_ACCESSES_KEYS WHERE CARD_NUMBER = " +
            std::to_string(card) + " ORDER BY ACCESS_DATETIME");
}

// An update that would make a punch a copy of another active punch (same
// card and instant) is refused and changes nothing; a deleted punch's key
// and the punch's own key are free to take; the key a punch leaves is free
// again for the terminal that delivers it.
TEST(PunchStore, UpdateRefusesACopyOfAnotherActivePunch) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    const std::string db = a.MainDatabase();
    const protocol::DateTime eight = at(2024, 6, 3, 8, 0, 0);
    const protocol::DateTime noon = at(2024, 6, 3, 12, 0, 0);
    for (const auto& [uuid, when] :
         {std::pair{"PUNCH-AT-EIGHT-000001", eight}, std::pair{"PUNCH-AT-NOON-0000001", noon}}) {
        auto punch = terminalPunch(61, when, 1, uuid);
        ASSERT_TRUE(world.engine().ExecuteSync(punch, nullptr, a));
    }
    auto gone = terminalPunch(62, eight, 1, "PUNCH-DELETED-0000001");
    ASSERT_TRUE(world.engine().ExecuteSync(gone, nullptr, a));
    ASSERT_EQ(runRequest(world, s,
                         command("EMPLOYEE_ACCESSES_DELETE", {{"UUID", "PUNCH-DELETED-0000001"}}))
                  .Code,
              1);
    EXPECT_EQ(storedKeys(db, 61),
              (std::vector<std::string>{"2024-06-03 08:00:00", "2024-06-03 12:00:00"}));

    // The noon punch onto the one at eight: refused, nothing changed.
    auto reply = runRequest(world, s, movePunch("PUNCH-AT-NOON-0000001", 61, eight));
    EXPECT_EQ(reply.Code, 4);
    const std::string text = reply.GetAsString("ERROR_MSG");
    const std::string expected = "Ya existe otra fichada con la misma tarjeta, fecha y hora.";
    ASSERT_GE(text.size(), expected.size()) << text;
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << text;
    EXPECT_EQ(storedPunches(db, 61), (std::vector<std::string>{"2024-06-03 08:00:00|T|<null>|A",
                                                               "2024-06-03 12:00:00|T|<null>|A"}));
    EXPECT_EQ(a.PunchKeys().heldCount(), 0u);

    // Its own key (another clock): allowed.
    reply = runRequest(world, s, movePunch("PUNCH-AT-NOON-0000001", 61, noon, 3));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Onto the deleted punch's card and instant: allowed; the noon key is
    // left and goes.
    reply = runRequest(world, s, movePunch("PUNCH-AT-NOON-0000001", 62, eight));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(storedPunches(db, 62),
              (std::vector<std::string>{"2024-06-03 08:00:00|T|" + s.session->SessionID() + "|A",
                                        "2024-06-03 08:00:00|T|" + s.session->SessionID() + "|D"}));
    EXPECT_EQ(storedKeys(db, 61), std::vector<std::string>{"2024-06-03 08:00:00"});
    EXPECT_EQ(storedKeys(db, 62), std::vector<std::string>{"2024-06-03 08:00:00"});

    // A terminal delivers both keys again: the left one is stored anew, the
    // taken one is a duplicate.
    auto again = terminalPunch(61, noon);
    ASSERT_TRUE(world.engine().ExecuteSync(again, nullptr, a));
    auto copy = terminalPunch(62, eight);
    ASSERT_TRUE(world.engine().ExecuteSync(copy, nullptr, a));
    EXPECT_EQ(storedPunches(db, 61).size(), 2u);
    EXPECT_EQ(storedPunches(db, 62).size(), 2u);
    EXPECT_EQ(a.PunchKeys().heldCount(), 0u);
}

// A database from an older version may hold two active copies of a punch
// and no key row for them: a new delivery of that punch is still a
// duplicate, and the copies can still be corrected (moved apart, or
// changed in place).
TEST(PunchStore, OldDuplicatesWithoutKeysStayUsable) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    const std::string db = a.MainDatabase();
    server::core::testing::execAll(
        db, {"INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, "
             "REAL_ACCESS, STATUS) VALUES ('OLD-COPY-000000000001', '2020-02-03 07:00:00', 71, 1, "
             "'T', 'A')",
             "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, "
             "REAL_ACCESS, STATUS) VALUES ('OLD-COPY-000000000002', '2020-02-03 07:00:00', 71, 1, "
             "'T', 'A')"});
    const protocol::DateTime seven = at(2020, 2, 3, 7, 0, 0);
    auto punch = terminalPunch(71, seven);
    protocol::TClientServerMessage reply;
    ASSERT_TRUE(world.engine().ExecuteSync(punch, &reply, a)) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(storedPunches(db, 71).size(), 2u);

    reply = runRequest(world, s, movePunch("OLD-COPY-000000000002", 71, seven, 2));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply = runRequest(world, s, movePunch("OLD-COPY-000000000002", 71, at(2020, 2, 3, 7, 1, 0)));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Moving it back would make the copy again.
    reply = runRequest(world, s, movePunch("OLD-COPY-000000000002", 71, seven));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(storedPunches(db, 71).size(), 2u);
    // The moved punch holds its new key; the old copies' key needs no row
    // (their rows answer for it).
    EXPECT_EQ(storedKeys(db, 71), std::vector<std::string>{"2020-02-03 07:01:00"});
}

}  // namespace
}  // namespace server::staff
