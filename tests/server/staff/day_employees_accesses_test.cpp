// The one-day sheet over a real company: whose punches a row shows (the
// card held at the punch, across a validity boundary), the letters, the
// minimum distance of the schedule kinds, names cut, disabled employees
// left out.
#include "server/staff/day_employees_accesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/server/staff/punch_test_support.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;

// Each row of the sheet as "name|file|sector|08:00R-12:00M ...|=total".
std::vector<std::string> sheetOf(StaffWorld& world, TestSession& s, protocol::DateTime day) {
    // The request goes through the same command path as a client's, so the text covers the reply's
    // columns as well as the pairing behind them.
    auto request = command("DAY_EMPLOYEES_ACCESSES_INFO");
    request.SetAsDate("REPORT_DATE", day);
    auto reply = runRequest(world, s, std::move(request));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    std::vector<std::string> out;
    // A reply without a dataset gives an empty list, which a caller sees as a sheet with no rows.
    if (reply.DatasetCount() == 0) return out;
    protocol::MemTable& t = reply.Dataset(0);
    // The 16 are four pairs with four columns each: entry time, entry letter, exit time and exit
    // letter. The last three are TOTAL, EXCESO and TOTAL_HORARIO.
    EXPECT_EQ(t.fieldCount(), 4 + 16 + 3);
    // A null cell becomes an empty text, which keeps a missing time apart from midnight. Seconds
    // are dropped, so 00:00:30 reads "00:00".
    const auto time = [&](const char* name) {
        const int f = t.fieldIndex(name);
        if (t.isNull(f)) return std::string();
        const int64_t secs = t.asDateTime(f).timeOfDayMs() / 1000;
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%02d:%02d", int(secs / 3600), int(secs / 60 % 60));
        return std::string(buffer);
    };
    for (t.first(); !t.eof(); t.next()) {
        std::string line = t.asString(t.fieldIndex("EMPLOYEE_NAME")) + "|" +
                           t.asString(t.fieldIndex("EMPLOYEE_FILE")) + "|" +
                           t.asString(t.fieldIndex("SECTOR_DESC")) + "|";
        for (int n = 1; n <= 4; ++n) {
            const std::string i = std::to_string(n);
            const std::string entry = time(("ENT_" + i).c_str());
            const std::string exit = time(("EXIT_" + i).c_str());
            // Only a pair with neither time is left out. An open entry stays and prints its dash
            // with nothing after it but the exit letter, as in "00:00R- ".
            if (entry.empty() && exit.empty()) continue;
            line += entry + t.asString(t.fieldIndex("ENTT_" + i)) + "-" + exit +
                    t.asString(t.fieldIndex("EXITT_" + i)) + " ";
        }
        // The mark is written even when TOTAL is null, so a row without a total ends in a bare
        // "|=".
        line += "|=" + time("TOTAL");
        for (const char* empty : {"EXCESO", "TOTAL_HORARIO"})
            EXPECT_TRUE(t.isNull(t.fieldIndex(empty)));
        out.push_back(line);
    }
    // Sorting makes the comparison independent of the order in which the server returns the
    // employees.
    std::sort(out.begin(), out.end());
    return out;
}

// Enters a punch by hand through EMPLOYEE_ACCESSES_ADD, with REAL_ACCESS "F" and the date and time
// in separate fields. The clock number is the caller's choice because the letter on the sheet
// depends on it.
void typedPunch(StaffWorld& world, TestSession& s, int card, protocol::DateTime day, int h, int m,
                int clock) {
    auto request = command("EMPLOYEE_ACCESSES_ADD", {{"REAL_ACCESS", "F"}});
    request.SetAsInteger("CARD_NUMBER", card);
    request.SetAsInteger("CLOCK_NUMBER", clock);
    request.SetAsDate("ACCESS_DATETIME_DATE", day);
    request.SetAsDateTime("ACCESS_DATETIME_TIME",
                          protocol::DateTime::fromMilliseconds((h * 60 + m) * 60'000LL));
    auto reply = runRequest(world, s, std::move(request));
    // A failed ASSERT returns from this helper only; the calling test goes on and then fails on
    // the sheet too.
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
}

TEST(DayEmployeesAccesses, PunchesOfTheCardHeldOnThatDay) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    const std::string db = a.MainDatabase();
    addEmployee(db, "EMP-ENERO", "Ana Enero", 1);
    addEmployee(db, "EMP-FEBRERO", "Beto Febrero", 2, "SEGURIDAD");
    addEmployee(db, "EMP-LARGO", "Carla Nombre Muy Largo De Treinta", 3);
    addEmployee(db, "EMP-BAJA", "Dario Baja", 4, "GERENCIA", "T");
    // Card 77 passes from Ana to Beto between January 31 and February 1, so only the punch's own
    // date tells whose it is. Ana's row is already inactive ("I") and must still claim her January
    // punches.
    addCard(db, "EMP-ENERO", 77, "2024-01-01", "2024-01-31", "I");
    addCard(db, "EMP-FEBRERO", 77, "2024-02-01", "2024-12-31");
    addCard(db, "EMP-BAJA", 80, "2024-01-01", "2024-12-31");
    // The largest minimum distance of every kind counts, a deleted one too.
    server::core::testing::execAll(
        db, {"INSERT INTO EMPLOYEE_HOURS_KIND (UUID, DESCRIPTION, STATUS, "
             "DISTANCIA_MINIMA_FICHADAS) VALUES ('K1', 'Uno', 'A', '00:01:00')",
             "INSERT INTO EMPLOYEE_HOURS_KIND (UUID, DESCRIPTION, STATUS, "
             "DISTANCIA_MINIMA_FICHADAS) VALUES ('K2', 'Dos', 'D', '00:03:00')"});

    const protocol::DateTime jan31 = at(2024, 1, 31);
    // Feb 1 00:00:30 is Beto's (a time of exactly 00:00 travels as no time).
    for (const protocol::DateTime& when :
         {at(2024, 1, 31, 8, 0, 0), at(2024, 1, 31, 8, 2, 30), at(2024, 1, 31, 17, 0, 0),
          at(2024, 2, 1, 0, 0, 30), at(2024, 1, 31, 9, 0, 0)}) {
        // The 09:00 punch belongs to Dario's card 80, the rest to card 77. The one at 08:02:30
        // comes two and a half minutes after 08:00, beyond K1's one minute but within K2's three,
        // so it drops out only if the deleted kind counts.
        auto punch = terminalPunch(when == at(2024, 1, 31, 9, 0, 0) ? 80 : 77, when);
        ASSERT_TRUE(world.engine().ExecuteSync(punch, nullptr, a));
    }
    typedPunch(world, s, 77, jan31, 12, 0, 1);  // a known clock: "M"
    typedPunch(world, s, 77, jan31, 13, 0, 0);  // no clock: "A"
    typedPunch(world, s, 77, jan31, 14, 0, 9);  // a clock nobody has: "A", deleted below
    // Among the typed punches only the 14:00 one carries clock 9. Left in, it would close the
    // 13:00 entry and leave 17:00 open, for a total of 05:00.
    server::core::testing::execAll(
        db, {"UPDATE EMPLOYEE_ACCESSES SET STATUS = 'D' WHERE CLOCK_NUMBER = 9"});

    // Ana's remaining punches pair as 08:00 to 12:00 and 13:00 to 17:00, four hours each.
    // Employees without punches still get a row, Carla's name comes back as its first 22
    // characters, and Dario is absent although he punched.
    EXPECT_EQ(sheetOf(world, s, jan31),
              (std::vector<std::string>{
                  "Ana Enero|1|GERENCIA|08:00R-12:00M 13:00A-17:00R |=08:00",
                  "Beto Febrero|2|SEGURIDAD||=",
                  "Carla Nombre Muy Largo|3|GERENCIA||=",
              }));
    // The same card now fills Beto's row and leaves Ana's empty. His single punch is an open
    // entry, so there is no total.
    EXPECT_EQ(sheetOf(world, s, at(2024, 2, 1)), (std::vector<std::string>{
                                                     "Ana Enero|1|GERENCIA||=",
                                                     "Beto Febrero|2|SEGURIDAD|00:00R- |=",
                                                     "Carla Nombre Muy Largo|3|GERENCIA||=",
                                                 }));
}

}  // namespace
}  // namespace server::staff
