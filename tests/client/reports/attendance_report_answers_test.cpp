// The attendance report ends showing the answer to what was asked last,
// against a real Server: a punch added from the report itself (a double
// click on an empty "Entrada" cell, the time typed, F10) is shown in it,
// while the server's push of that punch asks for the same report at the
// same moment, and goes to the card that holds its day (a day no card of
// hers holds is refused with a message); quick period changes from the keyboard with a punch pushed
// among them end on the last period, punch included; a card given to the
// shown employee while the report is open refreshes it on its punches; the
// employee list keeps one order (by name, then key) from one load to the
// next. The grid is compared with the server's own report each time.

#include <QDateEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTimeEdit>
#include <QtTest>

#include "client/framework/client_helpers.h"
#include "client/framework/window_openers.h"
#include "client/reports/attendance_report.h"
#include "client/reports/attendance_rows.h"
#include "client/reports/attendance_rows_model.h"
#include "tests/client/reports/attendance_report_steps.h"
#include "tests/client/reports/report_test_support.h"
#include "tests/client/support/client_test_session.h"
#include "tests/client/support/typing_steps.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::reports;
using namespace client::testing;

namespace {

const QDate kFirst(2025, 6, 2);
const QDate kLast(2025, 6, 9);

}  // namespace

class AttendanceReportAnswersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<TBaseClient> m_other;
    std::vector<QString> m_messages;

    // The report opened by name for that employee over the period, its
    // first report shown.
    TControlObjectATTENDANCE_REPORT* openFor(const std::string& employee) {
        return OpenAttendanceReportFor(*m_session, employee, kFirst, kLast);
    }

    // The server's own report of the employee for that period.
    protocol::TClientServerMessage serverReport(const std::string& employee, const QDate& start,
                                                const QDate& end) {
        auto& r = m_other->RequestMessage();
        r.Clear();
        r.SetAsString("EMPLOYEE_UUID", employee);
        r.SetAsDate("START_DATE", ToWireDate(start));
        r.SetAsDate("END_DATE", ToWireDate(end));
        r.SetAsBoolean("SHOW_CLOCK", false);
        r.SetAsBoolean("SHOW_REGISTERED_TIME", false);
        if (!m_other->QueryServerSync("ATTENDANCE_REPORT_EMPLOYEE", 60)) return {};
        return std::move(m_other->ReplyMessage());
    }

    // The day grid as the server reports the window's employee and period
    // now: every day and every punch cell; empty when it does, else the
    // first difference.
    QString differenceFromServer(TControlObjectATTENDANCE_REPORT* report,
                                 const std::string& employee) {
        TFrmATTENDANCE_REPORT& f = *report->ReportForm();
        protocol::TClientServerMessage server =
            serverReport(employee, f.StartDate()->date(), f.EndDate()->date());
        if (server.DatasetCount() == 0) return QStringLiteral("no server report");
        const protocol::MemTable& days = server.Dataset(0);
        if (f.Days()->rowCount() != int(days.rowCount()))
            return QStringLiteral("%1 rows shown, %2 reported")
                .arg(f.Days()->rowCount())
                .arg(days.rowCount());
        for (int row = 0; row < f.Days()->rowCount(); ++row) {
            if (f.Days()->Value(row, "DAY_DATE") !=
                CellText(days, size_t(row), days.fieldIndex("DAY_DATE")))
                return QStringLiteral("row %1: day %2").arg(row).arg(f.Days()->CellText(row, 0));
            for (int n = 1; n <= 4; ++n)
                for (const char* side : {"ENTS_", "EXITS_"}) {
                    const std::string field = side + std::to_string(n);
                    const QString shown = f.Days()->CellText(row, f.Days()->ColumnOf(field));
                    const QString reported =
                        CellText(days, size_t(row), days.fieldIndex(field)).trimmed();
                    if (shown.trimmed() != reported)
                        return QStringLiteral("row %1 %2: shown \"%3\", reported \"%4\"")
                            .arg(row)
                            .arg(QString::fromStdString(field), shown, reported);
                }
        }
        return {};
    }

    // A double click on the empty cell, as a person does (a click, then a
    // double click); the punch window it opens gets "09:00:00" typed into
    // its time and F10. True when a window opened and took the time
    // (a save that does not end it is given up); a window that is not a
    // punch window is closed.
    bool addPunchFromCell(TFrmATTENDANCE_REPORT& f, const QModelIndex& entry,
                          const char* shot = nullptr) {
        bool typed = false;
        const bool ended = WorkOnWindowOfCell(f, entry, [&typed, shot](TBaseForm& modal) {
            if (shot) SaveWindowShot(&modal, shot);
            auto* time = modal.findChild<QTimeEdit*>(QStringLiteral("ACCESS_DATETIME_TIME"));
            if (!time) {
                modal.CloseWindow();
                return;
            }
            client_test::enter(time, client_test::TEnter::All);
            client_test::typeInto(time, QStringLiteral("09:00:00"));
            typed = time->time() == QTime(9, 0);
            QTest::keyClick(time, Qt::Key_F10);
        });
        return typed && ended;
    }

    // Whether the cell shows the punch added at nine and nothing is on its
    // way, within 10 s.
    bool waitForNineInCell(TFrmATTENDANCE_REPORT& f, const QModelIndex& entry) {
        return WaitFor(
            [&] {
                return f.Days()->CellText(entry.row(), entry.column()) ==
                           QLatin1String("09:00:00") &&
                       m_session->idle();
            },
            10000);
    }

  private slots:
    void initTestCase() { QVERIFY(StartReportSession(m_world, m_session, m_other, m_messages)); }
    void cleanupTestCase() { StopReportSession(m_world, m_session, m_other); }
    void init() { m_messages.clear(); }
    void cleanup() {
        m_session->main->CloseChildren();
        QCoreApplication::processEvents();
    }

    // Three days in a row: each punch typed into the window the report
    // opened is shown by the report once it is stored.
    void aPunchAddedFromTheReportIsShownInIt() {
        const std::string employee = AddEmployee(*m_other, "Ada Fichadora", 8101);
        QVERIFY(!employee.empty());
        TControlObjectATTENDANCE_REPORT* report = openFor(employee);
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = *report->ReportForm();
        QVERIFY(ShowActive(m_session->main.get()));
        for (const QDate day : {QDate(2025, 6, 4), QDate(2025, 6, 5), QDate(2025, 6, 6)}) {
            const QModelIndex entry = DayCell(f, day, "ENTS_1");
            QVERIFY(entry.isValid());
            QVERIFY(f.Days()->CellText(entry.row(), entry.column()).isEmpty());
            QVERIFY(addPunchFromCell(f, entry));
            QVERIFY2(waitForNineInCell(f, entry), qPrintable(day.toString()));
            QTest::qWait(200);
            const QString difference = differenceFromServer(report, employee);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.front()));
    }

    // Eva holds card 8502 up to Wednesday 04/06 (handed in since) and card
    // 8501 from Friday 06/06: a punch added from the report goes to the
    // card that holds its day, is hers and shows in her report; on
    // Thursday, when neither holds, the window says so and nothing is
    // stored.
    void aPunchAddedFromTheReportGoesToTheCardOfItsDay() {
        for (const std::string& row :
             {std::string("INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EVA-DOS', 'EVA DOS', "
                          "'E2')"),
              std::string("INSERT INTO EMPLOYEES (UUID, STATUS, EMPLOYEE_DISABLED) VALUES "
                          "('EVA-DOS', 'A', 'F')"),
              std::string("INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, "
                          "VALIDITY_BEGIN, VALIDITY_END, STATUS) VALUES ('C-8501', 'EVA-DOS', "
                          "8501, '2025-06-06', '2030-12-31', 'A')"),
              std::string("INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, "
                          "VALIDITY_BEGIN, VALIDITY_END, STATUS) VALUES ('C-8502', 'EVA-DOS', "
                          "8502, '2020-01-01', '2025-06-04', 'I')")})
            QVERIFY2(SeedSql(*m_other, "SQL_EXEC", row), row.c_str());
        QVERIFY(SeedSql(*m_other, "SQL_COMMIT", ""));
        TControlObjectATTENDANCE_REPORT* report = openFor("EVA-DOS");
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = *report->ReportForm();
        QVERIFY(ShowActive(m_session->main.get()));
        const QTime nine(9, 0);
        const QStringList evasCards{QStringLiteral("8501"), QStringLiteral("8502")};
        // The day, and the card its punch is stored on (none: refused).
        const std::vector<std::pair<QDate, QString>> cases = {
            {QDate(2025, 6, 3), QStringLiteral("8502")},
            {QDate(2025, 6, 4), QStringLiteral("8502")},
            {QDate(2025, 6, 6), QStringLiteral("8501")},
            {QDate(2025, 6, 5), QString()},
        };
        for (const auto& [day, card] : cases) {
            m_messages.clear();
            const QModelIndex entry = DayCell(f, day, "ENTS_1");
            QVERIFY(entry.isValid());
            if (card.isEmpty()) {
                // No window may open; one that does is closed and noted.
                auto armed = std::make_shared<bool>(true);
                bool opened = false;
                WhenModalShows(
                    [armed, &opened](QWidget* modal) {
                        if (!*armed) return;
                        opened = true;
                        auto* form = qobject_cast<TBaseForm*>(modal);
                        form->ControlObject()->Modified = false;
                        form->CloseWindow();
                    },
                    3);
                DoubleClickCell(f, entry);
                QVERIFY(WaitFor([&] { return !m_messages.empty() || opened; }, 5000));
                *armed = false;
                QVERIFY(!opened);
                QCOMPARE(m_messages, std::vector<QString>{QStringLiteral(
                                         "No se puede agregar la fichada: EVA DOS no tiene una "
                                         "tarjeta válida el 05/06/2025.")});
                QCOMPARE(PunchesAt(*m_other, day, nine, evasCards), QStringList());
                continue;
            }
            QVERIFY2(addPunchFromCell(f, entry,
                                      day == QDate(2025, 6, 3) ? "punch_from_report" : nullptr),
                     qPrintable(day.toString()));
            QVERIFY2(waitForNineInCell(f, entry), qPrintable(day.toString()));
            QCOMPARE(PunchesAt(*m_other, day, nine, evasCards),
                     QStringList{card + QStringLiteral("/EVA-DOS")});
            if (day == QDate(2025, 6, 3))
                SaveWindowShot(m_session->main.get(), "report_card_of_day");
            const QString difference = differenceFromServer(report, "EVA-DOS");
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.front()));
        }
    }

    // "Fecha Inicial" stepped with the arrow keys, no pause between them,
    // and a punch of the employee pushed at once: the grid ends on the
    // period the fields show, with the punch.
    void quickPeriodChangesAndAPushEndOnTheLastPeriod() {
        const std::string employee = AddEmployee(*m_other, "Beto Veloz", 8201);
        QVERIFY(!employee.empty());
        QVERIFY(AddPunch(*m_other, 8201, QDate(2025, 6, 3), QTime(8, 0)));
        TControlObjectATTENDANCE_REPORT* report = openFor(employee);
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = *report->ReportForm();
        QVERIFY(ShowActive(m_session->main.get()));
        // Each round comes back to a period asked a moment before (its
        // request still on its way); the later ones with a push as well.
        const std::vector<std::pair<std::vector<Qt::Key>, bool>> rounds = {
            {{Qt::Key_Up, Qt::Key_Up, Qt::Key_Down}, false},
            {{Qt::Key_Up, Qt::Key_Up, Qt::Key_Down}, true},
            {{Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Up}, true},
        };
        int minute = 0;
        for (const auto& [keys, push] : rounds) {
            const QDate before = f.StartDate()->date();
            client_test::enter(f.StartDate(), client_test::TEnter::Tab);
            for (Qt::Key key : keys) QTest::keyClick(f.StartDate(), key);
            const QDate asked = f.StartDate()->date();
            QVERIFY(asked != before);
            const QTime at(10, push ? ++minute : minute);
            if (push) QVERIFY(AddPunch(*m_other, 8201, QDate(2025, 6, 5), at));
            QVERIFY2(WaitFor(
                         [&] {
                             return m_session->idle() && f.Days()->rowCount() > 0 &&
                                    CellDate(f.Days()->Table(), 0,
                                             f.Days()->Table().fieldIndex("DAY_DATE")) == asked;
                         },
                         10000),
                     qPrintable(QStringLiteral("asked %1, shown from %2")
                                    .arg(asked.toString(), f.Days()->CellText(0, 0))));
            QTest::qWait(300);
            QCOMPARE(f.StartDate()->date(), asked);
            QCOMPARE(CellDate(f.Days()->Table(), 0, f.Days()->Table().fieldIndex("DAY_DATE")),
                     asked);
            QCOMPARE(f.Days()->rowCount(), int(asked.daysTo(kLast)) + 1);
            const QString difference = differenceFromServer(report, employee);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            if (!push) continue;
            bool shown = false;
            for (int row = 0; row < f.Days()->rowCount(); ++row)
                for (int c = 0; c < f.Days()->columnCount(); ++c)
                    if (f.Days()->CellText(row, c) == at.toString(QStringLiteral("HH:mm:ss")))
                        shown = true;
            QVERIFY2(shown, qPrintable(at.toString()));
        }
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.front()));
    }

    // A card given to the shown employee while the report is open: a punch
    // on it refreshes the report.
    void aCardAddedWhileOpenRefreshesTheReport() {
        const std::string employee = AddEmployee(*m_other, "Carla Tarjetas", 8301);
        QVERIFY(!employee.empty());
        TControlObjectATTENDANCE_REPORT* report = openFor(employee);
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = *report->ReportForm();
        QVERIFY(AddCard(*m_other, employee, 8302));
        QSignalSpy applied(report, &TControlObjectATTENDANCE_REPORT::reportApplied);
        QVERIFY(AddPunch(*m_other, 8302, QDate(2025, 6, 4), QTime(11, 0)));
        const QModelIndex entry = DayCell(f, QDate(2025, 6, 4), "ENTS_1");
        QVERIFY(entry.isValid());
        QVERIFY(WaitFor(
            [&] {
                return f.Days()->CellText(entry.row(), entry.column()) ==
                           QLatin1String("11:00:00") &&
                       m_session->idle();
            },
            10000));
        QVERIFY(applied.count() >= 1);
        const QString difference = differenceFromServer(report, employee);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // The list by name, then key, at every load: an employee edited in
    // between changes nothing.
    void theEmployeeListKeepsOneOrder() {
        // Created out of order, two of them of one name, none with a file
        // number (the server lists them in no particular order).
        std::vector<std::string> made;
        for (const char* name : {"Zoe Orden", "Abel Orden", "Mario Orden"}) {
            made.push_back(AddEmployee(*m_other, name, 8400 + int(made.size())));
            QVERIFY(!made.back().empty());
        }
        // Another of the same name, with a key before his.
        for (const std::string& row :
             {std::string("INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('0-MARIO', 'Mario "
                          "Orden', 'M2')"),
              std::string("INSERT INTO EMPLOYEES (UUID, STATUS, EMPLOYEE_DISABLED) VALUES "
                          "('0-MARIO', 'A', 'F')"),
              std::string("INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, "
                          "VALIDITY_BEGIN, VALIDITY_END, STATUS) VALUES ('C-0-MARIO', "
                          "'0-MARIO', 8409, '2020-01-01', '2030-12-31', 'A')")})
            QVERIFY2(SeedSql(*m_other, "SQL_EXEC", row), row.c_str());
        QVERIFY(SeedSql(*m_other, "SQL_COMMIT", ""));
        auto listed = [this](const std::string& employee) {
            QList<std::pair<QString, QString>> rows;
            TControlObjectATTENDANCE_REPORT* report = openFor(employee);
            if (!report) return rows;
            const TAttendanceRowsModel& e = *report->ReportForm()->Employees();
            for (int row = 0; row < e.rowCount(); ++row)
                rows.append({e.Value(row, "NAME").trimmed(), e.Value(row, "UUID").trimmed()});
            m_session->main->CloseChildren();
            QCoreApplication::processEvents();
            return rows;
        };
        const auto first = listed(made[0]);
        QVERIFY(first.size() >= 4);
        const qsizetype zoe =
            first.indexOf({QStringLiteral("Zoe Orden"), QString::fromStdString(made[0])});
        const qsizetype abel =
            first.indexOf({QStringLiteral("Abel Orden"), QString::fromStdString(made[1])});
        const qsizetype mario =
            first.indexOf({QStringLiteral("Mario Orden"), QString::fromStdString(made[2])});
        const qsizetype otherMario =
            first.indexOf({QStringLiteral("Mario Orden"), QStringLiteral("0-MARIO")});
        QVERIFY(abel >= 0 && mario > abel && otherMario > abel);
        QVERIFY(std::abs(mario - otherMario) == 1);
        QVERIFY(zoe > std::max(mario, otherMario));
        auto sorted = first;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            const int byName = a.first.compare(b.first, Qt::CaseInsensitive);
            return byName != 0 ? byName < 0 : a.second < b.second;
        });
        QCOMPARE(first, sorted);
        // Zoe edited (a new version of her rows), then the list loaded again.
        QVERIFY(SeedSql(*m_other, "SQL_EXEC",
                        "UPDATE PERSONS SET CODE = 'Z1' WHERE UUID = '" + made[0] + "'"));
        QVERIFY(
            SeedSql(*m_other, "SQL_EXEC",
                    "UPDATE EMPLOYEES SET EMPLOYEE_DISABLED = 'F' WHERE UUID = '" + made[0] + "'"));
        QVERIFY(SeedSql(*m_other, "SQL_COMMIT", ""));
        QCOMPARE(listed(made[1]), first);
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    AttendanceReportAnswersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "attendance_report_answers_test.moc"
