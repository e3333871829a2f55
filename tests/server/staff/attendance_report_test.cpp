// The attendance report's commands over real TCP sessions: a ServerProgram
// on a temporary embedded company whose rows the test inserts with SQL,
// reports for one employee, a list and the employees of groups and
// sectors, MODELO_REPORTE read from the server's INI file, and a card
// handed over during a day as every reader of the card rule sees it.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/server/staff/staff_tcp_world.h"

namespace server::staff {
namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;
using testing::request;

// Monday 4 March 2024 to Friday 8 March; the night shift starts on Friday 1.
const std::vector<std::string_view> kRows = {
    "INSERT INTO EMPLOYEE_SECTORS (UUID, DESCRIPTION, STATUS) VALUES ('SEC-PLANTA', 'PLANTA', "
    "'A')",
    "INSERT INTO EMPLOYEE_HOURS_KIND (UUID, DESCRIPTION, KIND, DURATION_IN_DAYS, STATUS, "
    "ANUL_INASISTENCIAS, ANUL_LLEGADAS, ANUL_SALIDAS, LIBRE_INGRESO_EGRESO, RESTAR_NORMALES, "
    "EXTRA_MIN_PREHORA, EXTRA_MIN_POSHORA, DISTANCIA_MINIMA_FICHADAS) VALUES ('KIND-DAY', "
    "'Jornada', 1, 7, 'A', 'F', 'F', 'F', 'F', 0, 0, 0, '00:02:00')",
    "INSERT INTO EMPLOYEE_HOURS_KIND (UUID, DESCRIPTION, KIND, DURATION_IN_DAYS, STATUS, "
    "ANUL_INASISTENCIAS, ANUL_LLEGADAS, ANUL_SALIDAS, LIBRE_INGRESO_EGRESO, RESTAR_NORMALES, "
    "EXTRA_MIN_PREHORA, EXTRA_MIN_POSHORA, DISTANCIA_MINIMA_FICHADAS) VALUES ('KIND-NIGHT', "
    "'Noche', 1, 7, 'A', 'F', 'F', 'F', 'F', 0, 0, 0, '00:02:00')",
    "INSERT INTO EMPLOYEE_HOURS_KIND (UUID, DESCRIPTION, KIND, DURATION_IN_DAYS, STATUS) VALUES "
    "('KIND-GONE', 'Borrado', 1, 7, 'D')",
    "INSERT INTO EMPLOYEE_HOURS_KIND_DETAIL (UUID, HOUR_KIND_UUID, DAY_NUMBER, \"START\", "
    "DURATION, BUSQUEDA_PRE, BUSQUEDA_POS, FLEX_PREINGRESO, FLEX_POSINGRESO, FLEX_PREEGRESO, "
    "FLEX_POSEGRESO) VALUES ('BAND-N', 'KIND-NIGHT', 5, '22:00', '08:00', 60, 60, 10, 10, 10, "
    "0)",
    "INSERT INTO ANOMALIES (UUID, DESCRIPTION, JUSTIFIED, STATUS) VALUES ('ANOM-ILL', "
    "'Enfermedad', 'T', 'A')",
    "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-ANA', 'Ana Diaz', 'P101')",
    "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-BRUNO', 'Bruno Paz', 'P102')",
    "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-CARLA', 'Carla Ruiz', 'P103')",
    "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, EMPLOYEE_HOURS_KIND_UUID, "
    "STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-ANA', 101, 'SEC-PLANTA', 'KIND-DAY', 'A', 'F')",
    "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, EMPLOYEE_HOURS_KIND_UUID, "
    "STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-BRUNO', 102, NULL, 'KIND-NIGHT', 'A', 'F')",
    "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, EMPLOYEE_HOURS_KIND_UUID, "
    "STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-CARLA', 103, 'SEC-PLANTA', 'KIND-GONE', 'A', 'T')",
    // Card 500 is Ana's through Monday (an end without a time covers the
    // whole day), then Carla's.
    "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, VALIDITY_END, "
    "STATUS) VALUES ('CARD-1', 'EMP-ANA', 500, '2024-01-01', '2024-03-04', 'I')",
    "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, VALIDITY_END, "
    "STATUS) VALUES ('CARD-2', 'EMP-CARLA', 500, '2024-03-05', '2030-12-31', 'A')",
    "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, VALIDITY_END, "
    "STATUS) VALUES ('CARD-3', 'EMP-BRUNO', 600, '2024-01-01', '2030-12-31', 'A')",
    // Second rows of the same card over Ana's Monday and Carla's Tuesday:
    // their punches still count once.
    "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, VALIDITY_END, "
    "STATUS) VALUES ('CARD-4', 'EMP-ANA', 500, '2024-03-04', '2024-03-04 09:00:00', 'I')",
    "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, VALIDITY_END, "
    "STATUS) VALUES ('CARD-6', 'EMP-CARLA', 500, '2024-03-05', '2024-03-05', 'I')",
    "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, VALIDITY_END, "
    "STATUS) VALUES ('CARD-5', 'EMP-ANA', 500, '2024-01-01', '2030-12-31', 'D')",
    // Ana's Monday: terminal 1, changed by hand on terminal 1, added by hand,
    // and a terminal that does not exist.
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('PUNCH-1', '2024-03-04 07:55:12', 500, 1, 'A', 'T')",
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('PUNCH-2', '2024-03-04 12:02:00', 500, 1, 'A', 'F')",
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('PUNCH-3', '2024-03-04 12:58:00', 500, 0, 'A', 'F')",
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('PUNCH-4', '2024-03-04 17:30:00', 500, 7, 'A', 'T')",
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('PUNCH-DEL', '2024-03-04 18:00:00', 500, 1, 'D', 'T')",
    // Carla's Tuesday on the same card.
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('PUNCH-5', '2024-03-05 08:00:00', 500, 1, 'A', 'T')",
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('PUNCH-6', '2024-03-05 12:00:00', 500, 1, 'A', 'T')",
    // Bruno's night shift from Friday 1 to Saturday 2.
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('PUNCH-7', '2024-03-01 21:55:00', 600, 1, 'A', 'T')",
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('PUNCH-8', '2024-03-02 06:40:00', 600, 1, 'A', 'T')",
    "INSERT INTO HOLIDAYS_YEAR (UUID, DESCRIPTION, DAY_DATE, STATUS) VALUES ('HOL-1', "
    "'Carnaval', '2024-03-06', 'A')",
    "INSERT INTO EMPLOYEE_FURLOUGHS (UUID, EMPLOYEE_UUID, START_DATE, END_DATE, ANOMALY_UUID, "
    "STATUS) VALUES ('FUR-1', 'EMP-ANA', '2024-03-07', '2024-03-07', 'ANOM-ILL', 'A')",
    "INSERT INTO EMPLOYEE_HOURS_CHANGES (UUID, SUBJECT, EMPLOYEE_UUID, EMPLOYEE_HOURS_KIND_UUID, "
    "DATE_FROM, DATE_TO, STATUS) VALUES ('CHG-1', 'Guardia', 'EMP-ANA', 'KIND-NIGHT', "
    "'2024-03-08', '2024-03-08', 'A')",
    "INSERT INTO EMPLOYEE_OBSERVATIONS (UUID, EMPLOYEE_UUID, EMPLOYEE_OBSERVATIONS_KIND_UUID, "
    "OBSERVATION, OBSERVATION_DATE, STATUS) VALUES ('OBS-1', 'EMP-ANA', 'EMERGENCIA', "
    "'Aviso por telefono', '2024-03-05', 'A')",
    "INSERT INTO EMPLOYEE_GROUPS (UUID, DESCRIPTION, STATUS) VALUES ('GRP-1', 'Turno A', 'A')",
    "INSERT INTO EMPLOYEE_GROUPS (UUID, DESCRIPTION, STATUS) VALUES ('GRP-2', 'Turno B', 'A')",
    "INSERT INTO EMPLOYEE_GROUPS_DETAIL (UUID, EMPLOYEE_UUID, EMPLOYEE_GROUP_UUID) VALUES "
    "('GD-1', 'EMP-ANA', 'GRP-1')",
    "INSERT INTO EMPLOYEE_GROUPS_DETAIL (UUID, EMPLOYEE_UUID, EMPLOYEE_GROUP_UUID) VALUES "
    "('GD-2', 'EMP-BRUNO', 'GRP-1')",
    "INSERT INTO EMPLOYEE_GROUPS_DETAIL (UUID, EMPLOYEE_UUID, EMPLOYEE_GROUP_UUID) VALUES "
    "('GD-3', 'EMP-BRUNO', 'GRP-2')",
    "INSERT INTO EMPLOYEE_GROUPS_DETAIL (UUID, EMPLOYEE_UUID, EMPLOYEE_GROUP_UUID) VALUES "
    "('GD-4', 'EMP-CARLA', 'GRP-2')",
};

// The day kind's bands: 08:00-12:00 and 13:00-17:00 from Monday to Friday,
// tolerances 10 minutes, search windows 60.
std::vector<std::string> dayBands() {
    // Built at run time because the rows differ only in day and start: five days of two bands give
    // ten statements. Day 1 is Monday, as in the weekly kinds.
    std::vector<std::string> out;
    for (int day = 1; day <= 5; ++day) {
        for (const char* start : {"08:00", "13:00"}) {
            // The key joins day and start, as in BAND-108:00, so each of the ten rows has its own.
            out.push_back(
                "INSERT INTO EMPLOYEE_HOURS_KIND_DETAIL (UUID, HOUR_KIND_UUID, DAY_NUMBER, "
                "\"START\", DURATION, BUSQUEDA_PRE, BUSQUEDA_POS, FLEX_PREINGRESO, "
                "FLEX_POSINGRESO, FLEX_PREEGRESO, FLEX_POSEGRESO) VALUES ('BAND-" +
                std::to_string(day) + start + "', 'KIND-DAY', " + std::to_string(day) + ", '" +
                start + "', '04:00', 60, 60, 10, 10, 10, 10)");
        }
    }
    return out;
}

// Gives each test its own server, database and logged-in client, so rows or settings that one test
// adds are not seen by another. Tests build a request with report(), add the employee or the list,
// and pass it to call(), which returns the matching reply.
class AttendanceReportTest : public ::testing::Test {
  protected:
    // The rows go in before the client connects and logs in, so every request of a test finds the
    // company complete. A failed ASSERT here keeps the test's body from running.
    void SetUp() override {
        const std::string database = (m_world.folder.path() / "BASE.fdb").string();
        server::core::testing::execAll(database, kRows);
        // Kept in a variable because both iterators below must come from the same vector; two
        // calls of dayBands() would give two. These rows name KIND-DAY, which kRows has just
        // inserted.
        const std::vector<std::string> bands = dayBands();
        server::core::testing::execAll(database, {bands.begin(), bands.end()});
        ASSERT_TRUE(m_client.connect(m_world.program->clientPort()));
        auto reply = call(request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }

    // Sends one request and waits for its answer. Messages that arrive in between are dropped:
    // those with Code 0 and those that carry another RequestID. The id is read before sending, so
    // a test may set its own.
    protocol::TClientServerMessage call(protocol::TClientServerMessage r) {
        const int id = r.GetAsInteger("RequestID");
        // EXPECT and not ASSERT, because a fatal check cannot be used in a function that returns a
        // value. If sending fails, the wait below ends without an answer and the caller sees the
        // error code.
        EXPECT_TRUE(m_client.send(r));
        // The limit of 20 messages keeps a stream of unrelated messages from holding the test for
        // ever; each one is awaited for at most 30 seconds.
        for (int i = 0; i < 20; ++i) {
            auto m = m_client.receive(30s);
            if (!m) break;
            if (m->Code != 0 && m->GetAsInteger("RequestID") == id) return std::move(*m);
        }
        protocol::TClientServerMessage none;
        // No answer came. The tests ask for Code 1, so this value fails their check right after
        // the call.
        none.Code = -100;
        return none;
    }

    // Appends the setting while the server is already running. The stream is a temporary that is
    // closed at the end of the statement, so the text is in the file before the next request goes
    // out. Calling this twice would leave two sections in the file; the test that goes through
    // several models rewrites the file instead.
    void setReportModel(int model) {
        std::ofstream(m_world.folder.path() / "Server.INI", std::ios::app)
            << "[Report]\r\nmodelo_reporte=" << model << "\r\n";
    }

    // Fills in only the period and the two display switches. The caller still has to name the
    // employee in EMPLOYEE_UUID or write the list to stream 0, depending on the command. Dates are
    // written dd/mm/yyyy and both ends belong to the period.
    protocol::TClientServerMessage report(const std::string& command, const std::string& first,
                                          const std::string& last, bool showClock = true,
                                          bool registered = false) {
        auto r = request(command);
        r.SetAsDate("START_DATE", date(first));
        r.SetAsDate("END_DATE", date(last));
        r.SetAsBoolean("SHOW_CLOCK", showClock);
        r.SetAsBoolean("SHOW_REGISTERED_TIME", registered);
        return r;
    }

    static protocol::DateTime date(const std::string& text) {
        protocol::DateTime value;
        // A text that cannot be parsed is recorded as a failure, but the value is still returned,
        // so the request goes out with whatever the parser left in it.
        EXPECT_TRUE(protocol::parseDateTimeText(text, value)) << text;
        return value;
    }

    // Declared before the client, so it is destroyed after it: the connection is gone before the
    // server and its folder are taken down.
    testing::StaffTcpWorld m_world;
    FrameClient m_client;
};

// NULL reads as "<null>", which keeps it apart from an empty text; the list test expects both in
// the row of the unknown employee. A column that does not exist is a failure and also reads as
// "<null>", so the table is not asked for field -1.
std::string text(const protocol::MemTable& t, const char* name) {
    const int f = t.fieldIndex(name);
    EXPECT_GE(f, 0) << name;
    return f < 0 || t.isNull(f) ? std::string("<null>") : t.asString(f);
}

// "hh:mm:ss" of a time or duration field; hours may pass 24.
std::string hours(int64_t ms) {
    // Rounds to the nearest second. A value of 7199999 ms, one short of two hours, gives 02:00:00,
    // where plain division would give 01:59:59. Hours are not wrapped at 24, so a week's total
    // reads 24:30:00.
    const int64_t s = (ms + 500) / 1000;
    char out[32];
    std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return out;
}

// Formats the field's whole value and not just its time of day, so that durations past 24 hours
// stay as they are.
std::string timeField(const protocol::MemTable& t, const char* name) {
    const int f = t.fieldIndex(name);
    EXPECT_GE(f, 0) << name;
    return f < 0 || t.isNull(f) ? std::string("<null>") : hours(t.asDateTime(f).milliseconds());
}

// The rows of one date (dd/mm/yyyy) of a day dataset.
std::vector<size_t> rowsOf(protocol::MemTable& t, const std::string& day) {
    // A day can take several rows, because one row holds four pairs, so all record numbers are
    // returned, ready for moveTo(). The table is left at its end, and the caller has to move
    // before reading. Callers use at(0), which throws when the date has no row.
    std::vector<size_t> rows;
    for (t.first(); !t.eof(); t.next()) {
        if (protocol::shortDateText(t.asDateTime(t.fieldIndex("DAY_DATE"))) == day) {
            rows.push_back(t.recNo());
        }
    }
    return rows;
}

TEST_F(AttendanceReportTest, OneEmployeeOverAWeek) {
    auto r = report("ATTENDANCE_REPORT_EMPLOYEE", "04/03/2024", "08/03/2024");
    // This command takes a single employee in a parameter; the list command reads its employees
    // from a stream.
    r.SetAsString("EMPLOYEE_UUID", "EMP-ANA");
    auto reply = call(std::move(r));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Nothing in this test sets a model, so the reply names 0, the one with the early and late
    // columns.
    EXPECT_EQ(reply.GetAsInteger("MODELO_REPORTE"), 0);
    EXPECT_EQ(reply.GetAsString("HOUR_KIND_DESC"), "Jornada");
    EXPECT_EQ(reply.GetAsString("SECTOR_DESC"), "PLANTA");
    // The two marks for a missing sector and a missing schedule kind are left out of the reply
    // when both are found.
    EXPECT_FALSE(reply.HasParam("SECTOR_INVALIDO"));
    EXPECT_FALSE(reply.HasParam("TIPO_HORARIO_INVALIDO"));
    // Monday 08:30 (08:00 normal), Wednesday's holiday and Thursday's
    // justified furlough 08:00 each.
    EXPECT_EQ(hours(reply.GetAsDateTime("TTotal").milliseconds()), "24:30:00");
    // Three days of 08:00. Tuesday and Friday are absences and add nothing, and Monday's half hour
    // after 17:00 is overtime, counted in TTotal and TPosSal but not here.
    EXPECT_EQ(hours(reply.GetAsDateTime("TNormal").milliseconds()), "24:00:00");
    EXPECT_EQ(hours(reply.GetAsDateTime("TPosSal").milliseconds()), "00:30:00");

    // A reference into the reply. It is not used again once reply is assigned the second answer
    // further down.
    protocol::MemTable& days = reply.Dataset(0);
    // One row for each date from the 4th to the 8th, including those without punches.
    ASSERT_EQ(days.rowCount(), 5u);
    // A negative index means the column is not there. This one belongs to the excess model, which
    // has it in place of the early and late columns.
    EXPECT_LT(days.fieldIndex("TOTAL_EXCEDENTES"), 0);
    days.moveTo(rowsOf(days, "04/03/2024").at(0));
    EXPECT_EQ(text(days, "FULL"), "F");
    EXPECT_EQ(timeField(days, "ENT_1"), "07:55:12");  // the registered time
    EXPECT_EQ(text(days, "ENTS_1"), "08:00:00 / 1");  // the assigned one
    EXPECT_EQ(text(days, "ENTT_1"), "R");
    EXPECT_EQ(text(days, "ENTU_1"), "PUNCH-1");
    // Registered at 12:02, within the 10 minutes after the band's end, so it counts as 12:00. The
    // punch is not a real one but has a terminal number, which gives the letter M.
    EXPECT_EQ(text(days, "EXITS_1"), "12:00:00 / 1");
    EXPECT_EQ(text(days, "EXITT_1"), "M");
    // Terminal 0 shows as a dash. Together with a punch that is not real it gives the letter A,
    // for one added by hand.
    EXPECT_EQ(text(days, "ENTS_2"), "13:00:00 / -");
    EXPECT_EQ(text(days, "ENTT_2"), "A");
    // Terminal 7 is not among the company's terminals, so its number is replaced by a dash. The
    // letter stays R, because it follows from the punch and not from the terminal list. 17:30 is
    // beyond the tolerance and is not moved to 17:00.
    EXPECT_EQ(text(days, "EXITS_2"), "17:30:00 / -");
    EXPECT_EQ(text(days, "EXITT_2"), "R");
    // Monday's two pairs fill the first two slots; the entry of an unused slot is NULL.
    EXPECT_EQ(timeField(days, "ENT_3"), "<null>");
    // TOTAL holds the normal time alone; TOTAL_TOTAL below adds the overtime: 08:00 + 00:30 =
    // 08:30.
    EXPECT_EQ(timeField(days, "TOTAL"), "08:00:00");
    EXPECT_EQ(timeField(days, "TOTAL_POSSALHORA"), "00:30:00");
    EXPECT_EQ(timeField(days, "TOTAL_PREENTHORA"), "<null>");  // a zero time travels as NULL
    EXPECT_EQ(timeField(days, "TOTAL_TOTAL"), "08:30:00");
    EXPECT_EQ(text(days, "MISSES"), "NO");
    // Tuesday's punches of card 500 are Carla's: Ana is absent.
    days.moveTo(rowsOf(days, "05/03/2024").at(0));
    EXPECT_EQ(text(days, "ENTU_1"), "<null>");
    EXPECT_EQ(text(days, "MISSES"), "SI");
    days.moveTo(rowsOf(days, "06/03/2024").at(0));
    // The holiday has no punches, yet it is credited with the day's expected 08:00 and is not an
    // absence.
    EXPECT_EQ(timeField(days, "TOTAL"), "08:00:00");
    EXPECT_EQ(text(days, "MISSES"), "NO");
    // Friday's change to the night kind: bands, no punches.
    days.moveTo(rowsOf(days, "08/03/2024").at(0));
    // The night kind has a band on day 5, from 22:00, so this Friday is a working day for Ana and
    // the lack of punches counts against her.
    EXPECT_EQ(text(days, "MISSES"), "SI");

    // The second dataset holds the observations. They come from different places, namely schedule
    // changes, stored notes, holidays and furloughs, and are merged into one list in date order.
    protocol::MemTable& notes = reply.Dataset(1);
    ASSERT_EQ(notes.rowCount(), 4u);
    // By date: the change (dated on the period's first day), the stored
    // note of the 5th, the holiday of the 6th, the leave of the 7th.
    notes.first();
    EXPECT_EQ(text(notes, "EMPLOYEE_OBSERVATIONS_KIND_DESC"), "Cambio de Horario");
    EXPECT_EQ(text(notes, "OBSERVATION"), "Noche del 08/03/2024 al 08/03/2024 por Guardia");
    EXPECT_EQ(text(notes, "COLOR"), "65535");
    notes.next();
    EXPECT_EQ(text(notes, "OBSERVATION"), "Aviso por telefono");
    EXPECT_EQ(text(notes, "COLOR"), "255");
    EXPECT_EQ(text(notes, "EMPLOYEE_OBSERVATIONS_KIND_DESC"), "EMERGENCIA");
    notes.next();
    EXPECT_EQ(text(notes, "EMPLOYEE_OBSERVATIONS_KIND_DESC"), "Feriado");
    notes.next();
    EXPECT_EQ(text(notes, "EMPLOYEE_OBSERVATIONS_KIND_DESC"), "Licencia");
    EXPECT_EQ(text(notes, "OBSERVATION"), "Enfermedad (07/03/2024)");

    // The registered times, and no terminal numbers.
    r = report("ATTENDANCE_REPORT_EMPLOYEE", "04/03/2024", "04/03/2024", false, true);
    // The request is a new message, so the employee has to be given again.
    r.SetAsString("EMPLOYEE_UUID", "EMP-ANA");
    reply = call(std::move(r));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply.Dataset(0).first();
    // The first report gave "08:00:00 / 1" in this cell: one switch brings back the registered
    // time, the other takes away the terminal.
    EXPECT_EQ(text(reply.Dataset(0), "ENTS_1"), "07:55:12");
    EXPECT_EQ(text(reply.Dataset(0), "EXITS_1"), "12:02:00");
}

TEST_F(AttendanceReportTest, ReportModelComesFromTheIniFileOnEachRequest) {
    // The server is already running and the client logged in when the setting is written, so the
    // model can only appear in the reply if the file is read after that.
    setReportModel(1);
    auto r = report("ATTENDANCE_REPORT_EMPLOYEE", "04/03/2024", "04/03/2024");
    r.SetAsString("EMPLOYEE_UUID", "EMP-ANA");
    auto reply = call(std::move(r));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsInteger("MODELO_REPORTE"), 1);
    protocol::MemTable& days = reply.Dataset(0);
    // In this model the early and late columns are gone and TOTAL_EXCEDENTES takes their place.
    EXPECT_LT(days.fieldIndex("TOTAL_PREENTHORA"), 0);
    days.first();
    // Monday's 08:30 worked less the 08:00 expected.
    EXPECT_EQ(timeField(days, "TOTAL_EXCEDENTES"), "00:30:00");
    EXPECT_EQ(timeField(days, "TOTAL"), "08:00:00");
}

TEST_F(AttendanceReportTest, WithoutEmployeeNothingIsComputed) {
    auto reply = call(report("ATTENDANCE_REPORT_EMPLOYEE", "04/03/2024", "08/03/2024"));
    // A request without an employee still succeeds; it just carries no datasets and no totals.
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.DatasetCount(), 0);
    EXPECT_FALSE(reply.HasParam("TTotal"));
}

TEST_F(AttendanceReportTest, AListOfEmployeesWithARepeatedAndAnUnknownOne) {
    auto r = report("ATTENDANCE_REPORT_EMPLOYEES", "01/03/2024", "08/03/2024");
    // One employee per line. The fourth repeats the first, and the fifth is a long text with a
    // quote and SQL words that is nobody's key: it must come back unchanged, as an employee
    // without a name or any hours.
    r.Stream(0).write(
        "EMP-ANA\r\nEMP-BRUNO\r\nEMP-CARLA\r\nEMP-ANA\r\nNO ES ') OR 1=1 -- "
        "UN EMPLEADO MUY LARGO\r\n");
    auto reply = call(std::move(r));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsInteger("MODELO_REPORTE"), 0);
    // The summary, then two datasets for each of the five lines: 1 + 2 * 5 = 11.
    ASSERT_EQ(reply.DatasetCount(), 11);
    protocol::MemTable& summary = reply.Dataset(0);
    ASSERT_EQ(summary.rowCount(), 5u);
    // Bruno's entry at 21:55 counts as 22:00 and his exit at 06:40 stays, which makes 08:40.
    // Carla's schedule kind is deleted, so her two punches are paired by position, from 08:00 to
    // 12:00. Ana's total is that of the one-employee report: the days added in front of that week
    // bring her no hours.
    const struct {
        const char* uuid;
        const char* name;
        const char* file;
        const char* sector;
        const char* kind;
        const char* worked;
    } expected[] = {
        {"EMP-ANA", "Ana Diaz", "101", "PLANTA", "Jornada", "24:30:00"},
        {"EMP-BRUNO", "Bruno Paz", "102", "*SIN SECTOR*", "Noche", "08:40:00"},
        {"EMP-CARLA", "Carla Ruiz", "103", "PLANTA", "*SIN TIPO HORARIO*", "04:00:00"},
        {"EMP-ANA", "Ana Diaz", "101", "PLANTA", "Jornada", "24:30:00"},
        // No employee, so no file number: an empty cell.
        {"NO ES ') OR 1=1 -- UN EMPLEADO MUY LARGO", "", "<null>", "*SIN SECTOR*",
         "*SIN TIPO HORARIO*", "00:00:00"},
    };
    summary.first();
    for (int k = 0; k < 5; ++k, summary.next()) {
        SCOPED_TRACE(expected[k].uuid);
        EXPECT_EQ(text(summary, "UUID"), expected[k].uuid);
        EXPECT_EQ(text(summary, "NAME"), expected[k].name);
        EXPECT_EQ(text(summary, "EMPLOYEE_FILE"), expected[k].file);
        EXPECT_EQ(text(summary, "SECTOR_DESC"), expected[k].sector);
        EXPECT_EQ(text(summary, "HOUR_KIND_DESC"), expected[k].kind);
        // The mark and the text in the description must agree, so each is checked against the same
        // expected value.
        EXPECT_EQ(summary.asBoolean(summary.fieldIndex("SECTOR_INVALIDO")),
                  std::string(expected[k].sector) == "*SIN SECTOR*");
        EXPECT_EQ(summary.asBoolean(summary.fieldIndex("TIPO_HORARIO_INVALIDO")),
                  std::string(expected[k].kind) == "*SIN TIPO HORARIO*");
        // FICHADAS and OBSERVACIONES hold the numbers of the datasets with this employee's days
        // and notes. For Bruno, k = 1, they are 3 and 4.
        EXPECT_EQ(text(summary, "FICHADAS"), std::to_string(2 * k + 1));
        EXPECT_EQ(text(summary, "OBSERVACIONES"), std::to_string(2 * k + 2));
        EXPECT_EQ(hours(summary.asDateTime(summary.fieldIndex("TTotal")).milliseconds()),
                  expected[k].worked);
        // The period has eight days, and even the unknown employee gets a row for each of them.
        EXPECT_EQ(reply.Dataset(2 * k + 1).rowCount(), 8u);
    }
    // Bruno's night shift belongs to Friday the 1st.
    protocol::MemTable& bruno = reply.Dataset(3);
    bruno.moveTo(rowsOf(bruno, "01/03/2024").at(0));
    // This punch was made on Saturday the 2nd but is shown in Friday's row, the day on which the
    // shift began.
    EXPECT_EQ(text(bruno, "EXITS_1"), "06:40:00 / 1");
    EXPECT_EQ(timeField(bruno, "TOTAL_TOTAL"), "08:40:00");
    // From the band's end at 06:00 to 06:40.
    EXPECT_EQ(timeField(bruno, "TOTAL_POSSALHORA"), "00:40:00");
    bruno.moveTo(rowsOf(bruno, "02/03/2024").at(0));
    // The exit is not shown a second time on its calendar day. The night kind has no band on
    // Saturday, so the empty row is not an absence either.
    EXPECT_EQ(text(bruno, "ENTU_1"), "<null>");
    EXPECT_EQ(text(bruno, "MISSES"), "NO");
    // No schedule kind: no absence column values.
    protocol::MemTable& carla = reply.Dataset(5);
    carla.first();
    EXPECT_EQ(text(carla, "MISSES"), "<null>");
    // The repeated employee has the same rows twice.
    EXPECT_EQ(reply.Dataset(7).rowCount(), reply.Dataset(1).rowCount());
    EXPECT_EQ(reply.Dataset(8).rowCount(), reply.Dataset(2).rowCount());
}

// Every cell of a dataset as text, rows joined by new lines.
std::string contents(protocol::MemTable& t) {
    // Goes through the table from its first row and leaves it at the end. NULL and empty cells
    // give different text, so two tables only compare equal when they agree on that too. Field
    // names are not part of the text.
    std::string out;
    for (t.first(); !t.eof(); t.next()) {
        for (int f = 0; f < t.fieldCount(); ++f) {
            out += t.isNull(f) ? std::string("<null>") : t.asString(f);
            out += '|';
        }
        out += '\n';
    }
    return out;
}

// A list that holds most of the company is read in one pass over the whole
// company instead of in batches: the results are the same.
TEST_F(AttendanceReportTest, AWholeCompanyListGivesTheSameResultsAsAShortOne) {
    const std::vector<std::string> employees = {"EMP-ANA", "EMP-BRUNO", "EMP-CARLA"};
    auto shortList = report("ATTENDANCE_REPORT_EMPLOYEES", "01/03/2024", "08/03/2024");
    auto longList = report("ATTENDANCE_REPORT_EMPLOYEES", "01/03/2024", "08/03/2024");
    for (const std::string& uuid : employees) shortList.Stream(0).write(uuid + "\r\n");
    // 70 unknown names make the list long compared with the company's few employees. They come
    // first, so the real ones stand at positions 70 to 72 of the long list.
    for (int i = 0; i < 70; ++i) longList.Stream(0).write("NOBODY-" + std::to_string(i) + "\r\n");
    for (const std::string& uuid : employees) longList.Stream(0).write(uuid + "\r\n");
    auto few = call(std::move(shortList));
    auto many = call(std::move(longList));
    ASSERT_EQ(few.Code, 1) << few.GetAsString("ERROR_MSG");
    ASSERT_EQ(many.Code, 1) << many.GetAsString("ERROR_MSG");
    // Checked before the loop, which relies on these positions to reach the employees' datasets.
    ASSERT_EQ(many.Dataset(0).rowCount(), 73u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(employees[k]);
        const int longIndex = 70 + k;
        // The same employee's day rows in both replies: for Ana these are dataset 1 of the short
        // one and 2 * 70 + 1 = 141 of the long one. The line after it does the same for the notes.
        EXPECT_EQ(contents(few.Dataset(2 * k + 1)), contents(many.Dataset(2 * longIndex + 1)));
        EXPECT_EQ(contents(few.Dataset(2 * k + 2)), contents(many.Dataset(2 * longIndex + 2)));
        // Rows are counted from 0 here, so k and longIndex can be used as they are.
        few.Dataset(0).moveTo(k);
        many.Dataset(0).moveTo(longIndex);
        EXPECT_EQ(text(few.Dataset(0), "NAME"), text(many.Dataset(0), "NAME"));
        EXPECT_EQ(text(few.Dataset(0), "TTotal"), text(many.Dataset(0), "TTotal"));
    }
    // Two empty tables would also compare equal, so this makes sure that there was something to
    // compare.
    EXPECT_EQ(contents(few.Dataset(1)).empty(), false);
}

// María: accents in her name and her note, a note of a kind that does not
// exist (no colour, kind or text), five pairs on Tuesday (two
// rows), a punch changed by hand.
const std::vector<std::string_view> kAccentRows = {
    "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-MARIA', 'Mar\xED"
    "a N\xFA\xF1"
    "ez', 'P106')",
    "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, EMPLOYEE_HOURS_KIND_UUID, "
    "STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-MARIA', 106, 'SEC-PLANTA', 'KIND-DAY', 'A', 'F')",
    "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, VALIDITY_END, "
    "STATUS) VALUES ('CARD-7', 'EMP-MARIA', 800, '2024-01-01', '2030-12-31', 'A')",
    "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 10) DO BEGIN "
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('PM-' || :I, DATEADD(:I * 53 + 478 MINUTE TO TIMESTAMP "
    "'2024-03-05 00:00:07'), 800, 2 + :I, 'A', IIF(:I = 3, 'F', 'T')); I = I + 1; END END",
    "INSERT INTO EMPLOYEE_OBSERVATIONS (UUID, EMPLOYEE_UUID, EMPLOYEE_OBSERVATIONS_KIND_UUID, "
    "OBSERVATION, OBSERVATION_DATE, STATUS) VALUES ('OBS-2', 'EMP-MARIA', 'EMERGENCIA', "
    "'Lleg\xF3 tarde: \xBFreloj?', '2024-03-05', 'A')",
    "INSERT INTO EMPLOYEE_OBSERVATIONS (UUID, EMPLOYEE_UUID, EMPLOYEE_OBSERVATIONS_KIND_UUID, "
    "OBSERVATION, OBSERVATION_DATE, STATUS) VALUES ('OBS-3', 'EMP-MARIA', 'SIN-CLASE', NULL, "
    "'2024-03-04', 'A')",
};

std::string sha256(const std::vector<uint8_t>& bytes) {
    // Large enough for any digest OpenSSL produces. The call sets length to the bytes really
    // written, 32 for SHA-256, and only those are turned into text.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char two[3];
        // Two lower-case digits per byte, with the leading zero kept. The result is compared as
        // text with the 64-character digests of the table, so upper case would not match.
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The whole reply, byte for byte, as the server sends it: the digests were
// taken from replies known to be right, so a faster way of building them
// must give the very same bytes (times of 0 as values, texts, field
// definitions, the order of rows and datasets).
TEST_F(AttendanceReportTest, ReplyBytesStayTheSame) {
    const std::string database = (m_world.folder.path() / "BASE.fdb").string();
    // Adds María after the login. Her accented letters are written as single bytes in the SQL, so
    // the digests also cover how such text is sent.
    server::core::testing::execAll(database, kAccentRows);
    const std::filesystem::path iniFile = m_world.folder.path() / "Server.INI";
    std::string settings;
    {
        // Reads the original settings once, before the first change. The stream is closed at the
        // end of the block, ahead of the writes below, and binary mode keeps the line ends as they
        // are.
        std::ifstream in(iniFile, std::ios::binary);
        settings.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Has to be switched on before the requests, because the digest is taken from the bytes as
    // received and not from the decoded reply.
    m_client.keepPayloads(true);
    // Three list reports go through the models 0, 1 and 2 with different display switches; the
    // last case is the single-employee command.
    const struct {
        const char* command;
        int model;
        bool showClock;
        bool registered;
        const char* digest;
    } cases[] = {
        {"ATTENDANCE_REPORT_EMPLOYEES", 0, true, false,
         "4bec442edc673eaf853987f36192b1f298f95d1d58b6c9148cf33f7122687f46"},
        {"ATTENDANCE_REPORT_EMPLOYEES", 1, false, true,
         "e8f54f385e8a11890dc84bfbfc3bdd55eb2d26bdb75af8122a2cceca5fe5bcb3"},
        {"ATTENDANCE_REPORT_EMPLOYEES", 2, true, true,
         "6027bea25da41da739634ea9fd2219a8e10655ed1c511dff340f1ebac880c840"},
        {"ATTENDANCE_REPORT_EMPLOYEE", 0, true, false,
         "f184e5c333249588b17f86f58df0b22b9c398d1d4b1a54843286923f3b68e5d2"},
    };
    // The reply carries the RequestID, so the number is part of the bytes behind each digest. The
    // cases use 901 to 904 in table order, and reordering them or inserting one in front changes
    // the digests that follow.
    int requestId = 900;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " model " + std::to_string(c.model));
        // Writes the original settings and one model section anew for each case; appending would
        // pile up a section per case.
        std::ofstream(iniFile, std::ios::binary | std::ios::trunc)
            << settings << "[Report]\r\nmodelo_reporte=" << c.model << "\r\n";
        auto r = report(c.command, "29/02/2024", "08/03/2024", c.showClock, c.registered);
        r.SetAsInteger("RequestID", ++requestId);
        // Both ways of naming employees are filled in for every case, the single parameter and the
        // list, so one request body serves both commands.
        r.SetAsString("EMPLOYEE_UUID", "EMP-MARIA");
        r.Stream(0).write(
            "EMP-ANA\r\nEMP-BRUNO\r\nEMP-CARLA\r\nEMP-MARIA\r\nEMP-ANA\r\nNOBODY\r\n");
        auto reply = call(std::move(r));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(reply.GetAsInteger("MODELO_REPORTE"), c.model);
        // María's nine days take ten rows (Tuesday's five pairs take two).
        const bool single = std::string_view(c.command) == "ATTENDANCE_REPORT_EMPLOYEE";
        // María is the fourth name in the list, k = 3, so her days are dataset 2 * 3 + 1 = 7. In
        // the single report they are the first dataset. The nine days run from 29 February to 8
        // March.
        EXPECT_EQ(reply.Dataset(single ? 0 : 7).rowCount(), 10u);
        // call() returns as soon as the matching reply arrives, so the last payload kept is that
        // reply. On a mismatch the message gives its kind and size.
        EXPECT_EQ(sha256(m_client.lastPayload()), c.digest)
            << "kind " << m_client.lastKind() << ", " << m_client.lastPayload().size() << " bytes";
    }
}

TEST_F(AttendanceReportTest, EmployeesOfGroupsAndSectors) {
    // Sends a table of keys with their selection marks and returns the employees found. The flag
    // says whether the keys are groups or sectors.
    const auto pick = [&](bool groups, std::vector<std::pair<const char*, const char*>> rows) {
        auto r = request("ATTENDANCE_REPORT_EMPLOYEES_GROUPS");
        r.SetAsBoolean("EMPLOYEE_GROUPS", groups);
        protocol::MemTable& t = r.Dataset(0);
        // The fields are defined before the table is opened and filled; the rows below are then
        // written by position, with UUID as 0 and SELECTED as 1.
        for (const char* name : {"UUID", "SELECTED"}) {
            protocol::FieldDef def;
            def.name = name;
            def.size = 22;
            t.addFieldDef(def);
        }
        t.open();
        // Unselected rows are sent as well, marked F, so it is the server that has to leave them
        // out.
        for (auto [uuid, selected] : rows) {
            t.append();
            t.setString(0, uuid);
            t.setString(1, selected);
        }
        auto reply = call(std::move(r));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        std::vector<std::string> out;
        protocol::MemTable& d = reply.Dataset(0);
        // Holds even when nobody is found: the reply still has a table with its UUID column, only
        // without rows.
        EXPECT_EQ(d.fieldIndex("UUID"), 0);
        for (d.first(); !d.eof(); d.next()) out.push_back(d.asString(0));
        return out;
    };
    using List = std::vector<std::string>;
    // Bruno belongs to both groups and must appear once.
    EXPECT_EQ(pick(true, {{"GRP-1", "T"}, {"GRP-2", "T"}}),
              (List{"EMP-ANA", "EMP-BRUNO", "EMP-CARLA"}));
    EXPECT_EQ(pick(true, {{"GRP-1", "F"}, {"GRP-2", "T"}}), (List{"EMP-BRUNO", "EMP-CARLA"}));
    // The other two keys match no sector and add nobody: one contains a quote, and one has 40
    // characters in a column defined with size 22. The temporary string behind c_str() lives until
    // the whole expression ends, so its pointer is valid during the call.
    EXPECT_EQ(
        pick(false,
             {{"SEC-PLANTA", "T"}, {"' OR 1=1 --", "T"}, {std::string(40, 'X').c_str(), "T"}}),
        (List{"EMP-ANA", "EMP-CARLA"}));
    // With no sector selected the answer is nobody, not everybody.
    EXPECT_EQ(pick(false, {{"SEC-PLANTA", "F"}}), List{});

    // The group's employees, reported as a list.
    auto r = report("ATTENDANCE_REPORT_EMPLOYEES", "01/03/2024", "01/03/2024");
    // The result of one command is the input of the other: each UUID becomes a line of the
    // report's list.
    for (const std::string& uuid : pick(true, {{"GRP-2", "T"}})) {
        r.Stream(0).write(uuid + "\r\n");
    }
    auto reply = call(std::move(r));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    protocol::MemTable& summary = reply.Dataset(0);
    // GRP-2 holds Bruno and Carla.
    ASSERT_EQ(summary.rowCount(), 2u);
    summary.first();
    EXPECT_EQ(text(summary, "NAME"), "Bruno Paz");
    // The period ends on 1 March, but Bruno's exit is at 06:40 on the 2nd. His full 08:40 shows
    // that punches after the last day are read as well, so that a night shift can be closed.
    EXPECT_EQ(hours(summary.asDateTime(summary.fieldIndex("TTotal")).milliseconds()), "08:40:00");
}

// Friday 8 September 2023: card 700 is Dora's until 11:30 and Emilio's from
// 11:31; card 710 is Dora's through that day (an end without a time).
const std::vector<std::string_view> kHandoverRows = {
    "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-DORA', 'Dora Gil', 'P104')",
    "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-EMILIO', 'Emilio Sanz', 'P105')",
    "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, EMPLOYEE_HOURS_KIND_UUID, "
    "STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-DORA', 104, 'SEC-PLANTA', 'KIND-DAY', 'A', 'F')",
    "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, EMPLOYEE_HOURS_KIND_UUID, "
    "STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-EMILIO', 105, 'SEC-PLANTA', 'KIND-DAY', 'A', 'F')",
    "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, VALIDITY_END, "
    "STATUS) VALUES ('CARD-DORA', 'EMP-DORA', 700, '2023-01-01', '2023-09-08 11:30:00', 'I')",
    "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, VALIDITY_END, "
    "STATUS) VALUES ('CARD-EMILIO', 'EMP-EMILIO', 700, '2023-09-08 11:31:00', '2030-12-31', 'A')",
    "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, VALIDITY_END, "
    "STATUS) VALUES ('CARD-DORA-2', 'EMP-DORA', 710, '2023-01-01', '2023-09-08', 'I')",
};

// One punch of the handover test. The same row gives the INSERT statement and the holder that the
// punch list, the monitor and the attendance report are checked against.
struct HandoverPunch {
    const char* uuid;
    int card;
    const char* instant;
    const char* holder;  // "": nobody held the card then
};

// The times sit on the edges of the card periods. An end with a time includes that instant,
// 11:30:30 falls in the gap before the next holder's 11:31:00, and an end given only as a date
// lasts until 23:59:59 of that day.
const HandoverPunch kHandoverPunches[] = {
    {"H-BEFORE", 700, "2023-09-08 07:58:00", "Dora Gil"},
    {"H-AT-END", 700, "2023-09-08 11:30:00", "Dora Gil"},  // the end's instant is hers
    {"H-BETWEEN", 700, "2023-09-08 11:30:30", ""},
    {"H-AT-BEGIN", 700, "2023-09-08 11:31:00", "Emilio Sanz"},
    {"H-AFTER", 700, "2023-09-08 12:13:00", "Emilio Sanz"},
    {"H-EVENING", 700, "2023-09-08 17:00:00", "Emilio Sanz"},
    {"L-LAST-SECOND", 710, "2023-09-08 23:59:59", "Dora Gil"},  // the last day counts whole
    {"L-NEXT-DAY", 710, "2023-09-09 00:00:00", ""},
};

// Keys shorter than their CHAR column come back padded.
std::string trimmed(std::string key) {
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return key;
}

// The punch UUIDs of an employee's day rows.
std::multiset<std::string> punchesShown(protocol::MemTable& days) {
    // A multiset, so that a punch shown twice counts as 2 and fails the check for exactly one. A
    // plain set would hide the repetition.
    std::multiset<std::string> out;
    for (days.first(); !days.eof(); days.next()) {
        // A day row has four pairs, so there are eight cells to look at; unused ones are skipped.
        for (int n = 1; n <= 4; ++n) {
            for (const char* prefix : {"ENTU_", "EXITU_"}) {
                const int f = days.fieldIndex(prefix + std::to_string(n));
                if (f >= 0 && !days.isNull(f) && !days.asString(f).empty())
                    out.insert(days.asString(f));
            }
        }
    }
    return out;
}

// A card handed over during a day: each punch counts once, for the holder
// of its instant, in the attendance report and in every other reader of the
// card rule (punch list, one-day sheet, terminal monitor); a card whose end
// is a date still covers that whole day.
TEST_F(AttendanceReportTest, ACardHandedOverDuringADayCountsEachPunchForItsHolderOnly) {
    const std::string database = (m_world.folder.path() / "BASE.fdb").string();
    // The employees and their cards come first, then the punches, which are tied to a person only
    // by card number and instant.
    server::core::testing::execAll(database, kHandoverRows);
    std::vector<std::string> punches;
    for (const HandoverPunch& p : kHandoverPunches) {
        punches.push_back(
            "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, "
            "STATUS, REAL_ACCESS) VALUES ('" +
            std::string(p.uuid) + "', '" + p.instant + "', " + std::to_string(p.card) +
            ", 1, 'A', 'T')");
    }
    server::core::testing::execAll(database, {punches.begin(), punches.end()});

    // The attendance report: whose day rows show each punch, for a short
    // list (read in batches) and for a list of most of the company (its
    // punches read on their own and placed by the cards in memory).
    protocol::TClientServerMessage reply;
    for (const int others : {0, 70}) {
        SCOPED_TRACE(others);
        // The period includes 9 September, so when the punch at 00:00 of that day is missing it is
        // because of the card and not because of the dates.
        auto r = report("ATTENDANCE_REPORT_EMPLOYEES", "07/09/2023", "09/09/2023");
        // The unknown names stand in front, which moves the two employees to positions others and
        // others + 1.
        for (int i = 0; i < others; ++i) r.Stream(0).write("NOBODY-" + std::to_string(i) + "\r\n");
        r.Stream(0).write("EMP-DORA\r\nEMP-EMILIO\r\n");
        reply = call(std::move(r));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        // The summary and two datasets for each name: 1 + 2 * (others + 2), which is 5 or 145.
        ASSERT_EQ(reply.DatasetCount(), 5 + 2 * others);
        const std::map<std::string, std::multiset<std::string>> shown = {
            {"Dora Gil", punchesShown(reply.Dataset(2 * others + 1))},
            {"Emilio Sanz", punchesShown(reply.Dataset(2 * others + 3))}};
        // Looks for every punch in both employees' rows, so it catches a punch given to the wrong
        // person as well as a missing one. A punch without a holder has an empty name, which
        // matches neither, and so must not appear at all.
        for (const HandoverPunch& p : kHandoverPunches) {
            SCOPED_TRACE(p.uuid);
            for (const auto& [name, uuids] : shown)
                EXPECT_EQ(uuids.count(p.uuid), name == p.holder ? 1u : 0u) << name;
        }
    }

    // The punch list: each punch once, with its holder.
    reply = call(request("EMPLOYEE_ACCESSES_INFO", {{"WHERE", "A.CARD_NUMBER IN (700, 710)"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Keeps every name listed for a punch. If a punch came out twice, for instance once per card
    // row, its list would have two entries and not match.
    std::map<std::string, std::vector<std::string>> listed;
    protocol::MemTable& list = reply.Dataset(0);
    for (list.first(); !list.eof(); list.next())
        listed[trimmed(text(list, "UUID"))].push_back(text(list, "NAME"));
    // The filter names only the two cards of this test, so the number of different punches must be
    // exact.
    EXPECT_EQ(listed.size(), std::size(kHandoverPunches));
    for (const HandoverPunch& p : kHandoverPunches) {
        // Indexing creates an empty list for a punch that was not returned, which then fails the
        // comparison. Punches that nobody held are listed too, with a NULL name.
        EXPECT_EQ(listed[p.uuid], std::vector<std::string>{*p.holder ? p.holder : "<null>"})
            << p.uuid;
    }

    // The terminal monitor's latest punches: each once, with its holder.
    reply = call(request("MULTI_CLOCK_MONITOR_START"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    std::map<std::string, std::vector<std::string>> monitored;
    // The punches are in the second dataset of this reply, and the holder is in the column
    // EMPLEADO.
    protocol::MemTable& latest = reply.Dataset(1);
    for (latest.first(); !latest.eof(); latest.next())
        monitored[trimmed(text(latest, "UUID"))].push_back(text(latest, "EMPLEADO"));
    // Only this test's punches are looked up and the number of rows is not checked: the request
    // has no filter, and the company has other punches.
    for (const HandoverPunch& p : kHandoverPunches) {
        const std::string holder = *p.holder ? p.holder : "<null>";
        EXPECT_EQ(monitored[p.uuid], std::vector<std::string>{holder}) << p.uuid;
    }

    // The one-day sheet: each employee's own punches of the day.
    auto sheetRequest = request("DAY_EMPLOYEES_ACCESSES_INFO");
    sheetRequest.SetAsDate("REPORT_DATE", date("08/09/2023"));
    reply = call(std::move(sheetRequest));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // One line of times per employee name. An employee with several rows has them joined, since
    // the reference below adds to the same text.
    std::map<std::string, std::string> sheet;
    protocol::MemTable& rows = reply.Dataset(0);
    for (rows.first(); !rows.eof(); rows.next()) {
        std::string& line = sheet[text(rows, "EMPLOYEE_NAME")];
        for (int n = 1; n <= 4; ++n) {
            for (const char* prefix : {"ENT_", "EXIT_"}) {
                const std::string field = prefix + std::to_string(n);
                const int f = rows.fieldIndex(field);
                // Only the time of day is used, whatever date the value may carry. Going through
                // entry and exit of each slot in turn gives the times in the order in which they
                // are shown.
                if (!rows.isNull(f)) line += hours(rows.asDateTime(f).timeOfDayMs()) + " ";
            }
        }
    }
    // The punches of both her cards on one line. 11:30:30 is missing because it had no holder, and
    // the punch at midnight belongs to the next day.
    EXPECT_EQ(sheet["Dora Gil"], "07:58:00 11:30:00 23:59:59 ");
    // Card 700 from 11:31 on; the earlier punches of the same card on that day are not his.
    EXPECT_EQ(sheet["Emilio Sanz"], "11:31:00 12:13:00 17:00:00 ");
}

TEST_F(AttendanceReportTest, PickersListActiveEmployeesSectorsAndGroups) {
    auto reply = call(request("ATTENDANCE_REPORT_INFO"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // In this order: employees, sectors, groups.
    ASSERT_EQ(reply.DatasetCount(), 3);
    protocol::MemTable& employees = reply.Dataset(0);
    ASSERT_EQ(employees.rowCount(), 2u);  // Carla is disabled
    employees.first();
    EXPECT_EQ(text(employees, "NAME"), "Ana Diaz");
    // Every row starts unselected; the same T and F marks go back to the server in the request for
    // the employees of groups and sectors.
    EXPECT_EQ(text(employees, "SELECTED"), "F");
    EXPECT_EQ(text(employees, "HOUR_KIND_DESC"), "Jornada");
    EXPECT_EQ(text(employees, "SECTOR_DESC"), "PLANTA");
    EXPECT_EQ(text(employees, "CARD_NUMBER"), "<null>");  // her card is no longer active
    employees.next();
    // Bruno's only card, which is active.
    EXPECT_EQ(text(employees, "CARD_NUMBER"), "600");
    // The test inserts one sector and asks only that the list is not empty, while the groups below
    // must be exactly the two it inserted.
    EXPECT_GE(reply.Dataset(1).rowCount(), 1u);
    EXPECT_EQ(reply.Dataset(2).rowCount(), 2u);
}

}  // namespace
}  // namespace server::staff
