#pragma once
// Test support: the steps of the attendance report's tests that add or
// change punches from it: the world they stand on (a server, a session with
// its main window, another connection), the report opened by name for an employee and a
// period, a day's cell of the day grid, a double click on it as a person
// gives one (and the work done on the window it opens), and the punches a
// server holds at an instant, read back by card.

#include <QDate>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QTime>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/framework/window_openers.h"
#include "client/reports/attendance_report.h"
#include "client/reports/attendance_rows.h"
#include "client/reports/attendance_rows_model.h"
#include "client/reports/reports_menu.h"
#include "client/staff/staff_menu.h"
#include "tests/client/support/client_test_session.h"
#include "tests/client/support/window_steps.h"

namespace client::testing {

// A Server, a logged-in session whose main window (1366x768, shown and
// active) takes the windows, with the report's menu entries and the punch
// window it opens on a double click, its connection the current one, and
// another logged-in connection that stores and reads back as a second
// office does; the program's message boxes go to `messages`, and every
// question is answered No. False when any of it failed.
inline bool StartReportSession(std::unique_ptr<ServerWorld>& world,
                               std::unique_ptr<Session>& session,
                               std::unique_ptr<TBaseClient>& other,
                               std::vector<QString>& messages) {
    SetMessageSink([&messages](const QString&, const QString& text) { messages.push_back(text); });
    SetConfirmationSink([](const QString&) { return false; });
    world = std::make_unique<ServerWorld>();
    if (!world->ready) return false;
    session = std::make_unique<Session>(*world);
    if (!session->loggedIn) return false;
    other = world->connect();
    if (!other || !LoginSync(*other, kAdminUser, kAdminPassword)) return false;
    SetCurrentClient(session->connection.get());
    reports::InstallReportActions(*session->main);
    staff::InstallCatalogueActions(*session->main);
    session->main->resize(1366, 768);
    return ShowActive(session->main.get());
}

// Ends what StartReportSession began: the other connection, the session
// (its windows closed), then the server.
inline void StopReportSession(std::unique_ptr<ServerWorld>& world,
                              std::unique_ptr<Session>& session,
                              std::unique_ptr<TBaseClient>& other) {
    other.reset();
    session.reset();
    world.reset();
}

// The report opened by name for that employee over the period, its first
// report shown and nothing on its way; nullptr when it is not.
inline reports::TControlObjectATTENDANCE_REPORT* OpenAttendanceReportFor(
    Session& session, const std::string& employee, const QDate& first, const QDate& last) {
    QVariantMap args{{QStringLiteral("EMPLOYEE_UUID"), QString::fromStdString(employee)},
                     {QStringLiteral("START_DATE"), first},
                     {QStringLiteral("END_DATE"), last}};
    const auto before = session.main->MdiArea()->subWindowList().size();
    if (!OpenRegisteredWindow(QStringLiteral("ATTENDANCE_REPORT"), args)) return nullptr;
    const auto subs = session.main->MdiArea()->subWindowList(QMdiArea::CreationOrder);
    if (subs.size() != before + 1) return nullptr;
    auto* report = dynamic_cast<reports::TControlObjectATTENDANCE_REPORT*>(
        qobject_cast<TBaseForm*>(subs.last()->widget())->ControlObject());
    if (!report) return nullptr;
    if (!WaitFor([&] { return report->ReportForm()->Days()->rowCount() > 0 && session.idle(); }))
        return nullptr;
    return report;
}

// The cell of that day under the column of that field (invalid: no such day).
inline QModelIndex DayCell(reports::TFrmATTENDANCE_REPORT& f, const QDate& day, const char* field) {
    for (int row = 0; row < f.Days()->rowCount(); ++row)
        if (reports::CellDate(f.Days()->Table(), size_t(row),
                              f.Days()->Table().fieldIndex("DAY_DATE")) == day)
            return f.Days()->index(row, f.Days()->ColumnOf(field));
    return {};
}

// A double click on the cell, as a person gives one (a click, then a double
// click); a modal window it opens runs inside.
inline void DoubleClickCell(reports::TFrmATTENDANCE_REPORT& f, const QModelIndex& cell) {
    f.DayGrid()->scrollTo(cell);
    const QPoint at = f.DayGrid()->visualRect(cell).center();
    QTest::mouseClick(f.DayGrid()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(f.DayGrid()->viewport(), Qt::LeftButton, {}, at);
}

// A double click on the cell; `work` runs on the modal window it opens
// (the punch window, to add or change a punch), which is then awaited for
// 10 s and, when still there, closed without asking. True when a window
// opened and went by itself (or by `work`).
inline bool WorkOnWindowOfCell(reports::TFrmATTENDANCE_REPORT& f, const QModelIndex& cell,
                               std::function<void(TBaseForm& window)> work) {
    bool opened = false, ended = false;
    WhenModalShows([&](QWidget* modal) {
        auto* form = qobject_cast<TBaseForm*>(modal);
        if (!form) return;
        opened = true;
        work(*form);
        const QPointer<QWidget> window(modal);
        ended = WaitFor([&] { return window.isNull() || !window->isVisible(); }, 10000);
        if (!ended && window) {
            form->ControlObject()->Modified = false;
            form->CloseWindow();
        }
    });
    DoubleClickCell(f, cell);
    return opened && ended;
}

// The punches of those cards the server holds at that instant, as
// "card/employee" texts (the employee empty for a punch that is nobody's);
// "?" when the server could not be asked.
inline QStringList PunchesAt(TBaseClient& client, const QDate& day, const QTime& time,
                             const QStringList& cards) {
    using reports::CellText;
    QStringList out;
    client.RequestMessage().Clear();
    if (!client.QueryServerSync("EMPLOYEE_ACCESSES_INFO", 20)) return {QStringLiteral("?")};
    const protocol::MemTable& rows = client.ReplyMessage().Dataset(0);
    for (size_t row = 0; row < rows.rowCount(); ++row) {
        const QString card = CellText(rows, row, rows.fieldIndex("CARD_NUMBER")).trimmed();
        if (reports::CellDate(rows, row, rows.fieldIndex("ACCESS_DATETIME_DATE")) != day ||
            reports::CellMilliseconds(rows, row, rows.fieldIndex("ACCESS_DATETIME_TIME")) !=
                time.msecsSinceStartOfDay() ||
            !cards.contains(card))
            continue;
        out << card + QLatin1Char('/') +
                   CellText(rows, row, rows.fieldIndex("EMPLOYEE_UUID")).trimmed();
    }
    return out;
}

}  // namespace client::testing
