// The grid reports against a real Server: the punches of a day, filled from
// the server and run again when a punch for the day shown is stored by
// another session (never for another day), and at once when the day
// changes, ending on the day the field shows however quickly it changes;
// the observations of an employee with and without dates, and of
// one with two cards chosen by name; the report printed to PDF and exported
// to a workbook with only the visible columns in their shown order; the
// user's layout kept; "Detener".

#include <zip.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <optional>

#include "client/framework/client_helpers.h"
#include "client/framework/grid_column_chooser.h"
#include "client/framework/mem_table_model.h"
#include "client/reports/day_accesses_report.h"
#include "client/reports/observations_report.h"
#include "client/reports/processed_messages_report.h"
#include "client/reports/report_form.h"
#include "client/reports/reports_menu.h"
#include "tests/client/reports/report_test_support.h"
#include "tests/client/support/client_test_session.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/window_steps.h"
#include "tests/client/support/zip_reader.h"

using namespace client;
using namespace client::reports;
using namespace client::testing;

namespace {

constexpr int kCard = 4711;

// The text pdftotext reads from a printed file; none when it did not run to
// its end (poppler-utils missing, or the file not read in time).
std::optional<QString> printedText(const QString& pdf) {
    QProcess extract;
    extract.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!extract.waitForStarted(5000) || !extract.waitForFinished(20000)) return std::nullopt;
    return QString::fromUtf8(extract.readAllStandardOutput());
}

// The grid's shown text of a column (by field) in the first row whose name matches.
QString cell(const TControlObjectBASE_REPORT& report, const std::string& field, int row = 0) {
    const auto& columns = report.Model->Columns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].Field == field) return report.Model->CellText(row, int(i));
    return QStringLiteral("<no column>");
}

// Picks the row of that employee in a selection window of employees.
std::function<void(TBaseForm&)> pickEmployee(const QString& name, int* offered) {
    return [name, offered](TBaseForm& form) {
        TControlObject* select = form.ControlObject();
        QVERIFY(select && select->Mode == TControlObjectMode::Select);
        const std::string wanted = name.toStdString();
        QVERIFY(
            WaitFor([&] { return select->Model && select->Model->FindRow("NAME", wanted) >= 0; }));
        if (offered) *offered = select->Model->rowCount();
        select->SelectRow(select->Model->FindRow("NAME", wanted));
        select->CloseResult = 1;
        form.CloseWindow();
    };
}

}  // namespace

class GridReportsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<TBaseClient> m_other;  // a second session that stores punches
    std::string m_employee;
    std::vector<QString> m_messages;
    QTemporaryDir m_files;

    template <class T>
    T* open() {
        return dynamic_cast<T*>(TControlObject::OpenForm(ClassOf<T>(), nullptr, -1, true, false));
    }

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        m_world = std::make_unique<ServerWorld>();
        QVERIFY(m_world->ready);
        m_session = std::make_unique<Session>(*m_world);
        QVERIFY(m_session->loggedIn);
        InstallReportActions(*m_session->main);
        m_other = m_world->connect();
        QVERIFY(m_other);
        QVERIFY(LoginSync(*m_other, kAdminUser, kAdminPassword));
        SetCurrentClient(m_session->connection.get());
        m_employee = AddEmployee(*m_session->connection, "PEREZ JUAN", kCard);
        QVERIFY(!m_employee.empty());
    }
    void cleanupTestCase() {
        m_other.reset();
        m_session.reset();
        m_world.reset();
    }
    void init() { m_messages.clear(); }
    void cleanup() {
        m_session->main->CloseChildren();
        QCoreApplication::processEvents();
    }

    void dayReportFollowsPunchesOfTheShownDay() {
        const QDate today = QDate::currentDate();
        QVERIFY(AddPunch(*m_session->connection, kCard, today, QTime(8, 0)));
        // Opened from the main menu.
        QAction* entry = m_session->main->Action("MnuEmployeeAccessesClick");
        QVERIFY(entry && entry->isEnabled());
        entry->trigger();
        QMdiSubWindow* sub = NewestChild(*m_session->main);
        QVERIFY(sub);
        auto* report = dynamic_cast<TControlObjectDAY_EMPLOYEES_ACCESSES*>(
            qobject_cast<TBaseForm*>(sub->widget())->ControlObject());
        QVERIFY(report);
        QSignalSpy applied(report, &TControlObjectBASE_REPORT::reportApplied);
        // The report runs as the window opens.
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        QCOMPARE(report->ReportDate()->date(), today);
        const int row = report->Model->FindRow("EMPLOYEE_NAME", "PEREZ JUAN");
        QVERIFY(row >= 0);
        QCOMPARE(cell(*report, "ENT_1", row), QStringLiteral("08:00:00"));
        QVERIFY(cell(*report, "EXIT_1", row).isEmpty());
        QCOMPARE(report->Form->windowTitle(),
                 QStringLiteral("Accesos del ") + today.toString("dd/MM/yyyy"));
        // A picture of the report, when asked for.
        const QString shots = qEnvironmentVariable("QUILTERA_SHOT_DIR");
        if (!shots.isEmpty()) {
            m_session->main->resize(1366, 740);
            m_session->main->show();
            sub->showMaximized();
            QTest::qWait(300);
            QVERIFY(m_session->main->grab().save(QDir(shots).filePath("day-report.png")));
        }

        // Another session stores the exit: the report runs again by itself.
        applied.clear();
        QVERIFY(AddPunch(*m_other, kCard, today, QTime(12, 30)));
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        const int again = report->Model->FindRow("EMPLOYEE_NAME", "PEREZ JUAN");
        QCOMPARE(cell(*report, "EXIT_1", again), QStringLiteral("12:30:00"));

        // A punch of another day leaves the report alone (once the runs the
        // shown day's punch caused have ended).
        QTest::qWait(1000);
        QVERIFY(WaitFor([&] { return !report->Running(); }));
        applied.clear();
        const QDate yesterday = today.addDays(-1);
        QVERIFY(AddPunch(*m_other, kCard, yesterday, QTime(9, 15)));
        QTest::qWait(1500);
        QCOMPARE(applied.count(), 0);

        // Changing the day runs the report at once.
        report->ReportDate()->setDate(yesterday);
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        const int past = report->Model->FindRow("EMPLOYEE_NAME", "PEREZ JUAN");
        QVERIFY(past >= 0);
        QCOMPARE(cell(*report, "ENT_1", past), QStringLiteral("09:15:00"));
        QCOMPARE(report->GetReportTitle(),
                 QStringLiteral("Accesos de Empleados - Dia: ") + yesterday.toString("dd/MM/yyyy"));
        QVERIFY(m_messages.empty());
    }

    // The day of "Fecha:" stepped with the arrow keys, no pause between
    // them, and in the later rounds a punch of the day asked stored at
    // once by another session: the grid ends on the rows of the day the
    // field and the caption show, as the server reports that day.
    void quickDayChangesEndOnTheDayShown() {
        // One punch a day, its minute telling the day: 07:09 on 09/06.
        for (int day = 8; day <= 12; ++day)
            QVERIFY(AddPunch(*m_other, kCard, QDate(2025, 6, day), QTime(7, day)));
        auto* report = open<TControlObjectDAY_EMPLOYEES_ACCESSES>();
        QVERIFY(report);
        QDateEdit* date = report->ReportDate();
        QVERIFY(WaitFor([&] { return m_session->idle(); }));
        QSignalSpy applied(report, &TControlObjectBASE_REPORT::reportApplied);
        date->setDate(QDate(2025, 6, 10));
        QVERIFY(WaitFor([&] { return applied.count() >= 1 && m_session->idle(); }));
        report->Form->show();
        QApplication::setActiveWindow(report->Form);
        const std::vector<std::pair<std::vector<Qt::Key>, bool>> rounds = {
            {{Qt::Key_Down, Qt::Key_Up, Qt::Key_Down}, false},
            {{Qt::Key_Up, Qt::Key_Up, Qt::Key_Down}, true},
            {{Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Up}, true},
        };
        int second = 0;
        for (const auto& [keys, push] : rounds) {
            const QDate before = date->date();
            date->setFocus(Qt::TabFocusReason);
            date->setCurrentSection(QDateTimeEdit::DaySection);
            for (Qt::Key key : keys) QTest::keyClick(date, key);
            const QDate asked = date->date();
            QVERIFY(asked != before);
            if (push) QVERIFY(AddPunch(*m_other, kCard, asked, QTime(18, 0, ++second)));
            QVERIFY(WaitFor([&] { return m_session->idle() && !report->Running(); }, 10000));
            QTest::qWait(300);
            QCOMPARE(date->date(), asked);
            QCOMPARE(report->Form->windowTitle(),
                     QStringLiteral("Accesos del ") + asked.toString("dd/MM/yyyy"));
            // The grid as the server reports the day asked.
            auto& r = m_other->RequestMessage();
            r.Clear();
            r.SetAsDate("REPORT_DATE", ToWireDate(asked));
            QVERIFY(m_other->QueryServerSync("DAY_EMPLOYEES_ACCESSES_INFO", 20));
            protocol::MemTable& rows = m_other->ReplyMessage().Dataset(0);
            QCOMPARE(report->Model->rowCount(), int(rows.rowCount()));
            const int row = report->Model->FindRow("EMPLOYEE_NAME", "PEREZ JUAN");
            QVERIFY(row >= 0);
            QCOMPARE(cell(*report, "ENT_1", row),
                     QTime(7, asked.day()).toString(QStringLiteral("HH:mm:ss")));
            if (push)
                QVERIFY2(QStringList({cell(*report, "EXIT_1", row), cell(*report, "ENT_2", row),
                                      cell(*report, "EXIT_2", row)})
                             .contains(QTime(18, 0, second).toString(QStringLiteral("HH:mm:ss"))),
                         qPrintable(asked.toString()));
        }
        SaveWindowShot(report->Form->window(), "day_quick_changes");
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.front()));
    }

    void printAndExportShowTheVisibleColumns() {
        const QDate today = QDate::currentDate();
        auto* report = open<TControlObjectDAY_EMPLOYEES_ACCESSES>();
        QVERIFY(report);
        QSignalSpy applied(report, &TControlObjectBASE_REPORT::reportApplied);
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        QVERIFY(report->Model->FindRow("EMPLOYEE_NAME", "PEREZ JUAN") >= 0);
        // Hide "Sector" and show "Legajo" first.
        QHeaderView* header = report->GridView->horizontalHeader();
        report->GridView->setColumnHidden(2, true);
        header->moveSection(header->visualIndex(1), 0);

        const QString pdf = m_files.filePath("day.pdf");
        QVERIFY(report->PrintToPdf(pdf) >= 1);
        QProcess extract;
        extract.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, "-"});
        if (extract.waitForStarted(5000)) {
            QVERIFY(extract.waitForFinished(20000));
            const QString text = QString::fromUtf8(extract.readAllStandardOutput());
            QVERIFY2(text.contains("PEREZ JUAN"), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("Accesos de Empleados - Dia: ") +
                                  today.toString("dd/MM/yyyy")));
            QVERIFY(text.contains("08:00:00"));
            QVERIFY(!text.contains("Sector"));
        }

        const QString book = m_files.filePath("day.xlsx");
        QVERIFY(report->ExportToExcel(book));
        const std::string strings = zipMember(book, "xl/sharedStrings.xml");
        const std::string sheet = zipMember(book, "xl/worksheets/sheet1.xml");
        QVERIFY(strings.find("PEREZ JUAN") != std::string::npos);
        QVERIFY(strings.find("Sector") == std::string::npos);
        // Row 1: "Legajo" in A1, "Empleado" in B1.
        const size_t legajo = strings.find("Legajo");
        const size_t empleado = strings.find("Empleado");
        QVERIFY(legajo != std::string::npos && empleado != std::string::npos);
        QVERIFY(legajo < empleado);  // shared strings are numbered in the order written
        QVERIFY(sheet.find("r=\"A1\"") != std::string::npos);
        QVERIFY(m_messages.empty());

        // The layout is kept: a new window opens with "Sector" hidden and
        // "Legajo" first.
        report->Form->close();
        QCoreApplication::processEvents();
        auto* again = open<TControlObjectDAY_EMPLOYEES_ACCESSES>();
        QVERIFY(again);
        QVERIFY(again->GridView->isColumnHidden(2));
        QCOMPARE(again->GridView->horizontalHeader()->logicalIndex(0), 1);
    }

    // Columns fit their content: on screen once the rows arrive, with the
    // column chooser beside the grid; on paper a long text wraps while the
    // date and the type stay whole.
    void columnsFitTheirContentOnScreenAndOnPaper() {
        auto& c = *m_session->connection;
        // An employee of its own, so the other reports' counts stay.
        const std::string employee = AddEmployee(c, "LOPEZ MARIA", kCard + 2);
        QVERIFY(!employee.empty());
        const std::string kind = AddObservationKind(c, "LLEGADA TARDE SIN AVISO", 0xffffff);
        QVERIFY(!kind.empty());
        const QDate today = QDate::currentDate();
        QString longText;
        for (int i = 0; i < 12; ++i) longText += QStringLiteral("Llego tarde por el transito. ");
        QVERIFY(
            AddObservation(c, employee, kind, today.addDays(-1), longText.trimmed().toStdString()));
        m_session->main->resize(1366, 740);
        m_session->main->show();
        auto* report = TControlObjectEMPLOYEE_OBSERVATIONS_RPT::ShowForEmployee(employee, today);
        QVERIFY(report);
        QSignalSpy applied(report, &TControlObjectBASE_REPORT::reportApplied);
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        QVERIFY(report->Model->rowCount() >= 1);
        QTableView* grid = report->GridView;
        QCoreApplication::processEvents();
        for (const char* field : {"OBSERVATION_DATE", "KIND_DESC"}) {
            int column = -1;
            for (size_t i = 0; i < report->Model->Columns().size(); ++i)
                if (report->Model->Columns()[i].Field == field) column = int(i);
            QVERIFY(column >= 0);
            QVERIFY2(grid->columnWidth(column) >=
                         static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column),
                     field);
        }

        // "Mostrar/Ocultar Columnas": the chooser beside the grid, as tall.
        auto* form = report->ReportForm();
        form->Action("TBTCOLUMNS")->trigger();
        QCoreApplication::processEvents();
        QWidget* chooser = form->ColumnChooser();
        QVERIFY(chooser->isVisible());
        const QRect gridBox(grid->mapTo(form, QPoint(0, 0)), grid->size());
        const QRect chooserBox(chooser->mapTo(form, QPoint(0, 0)), chooser->size());
        QVERIFY(chooserBox.left() >= gridBox.right());
        QCOMPARE(chooserBox.top(), gridBox.top());
        QVERIFY(chooserBox.height() >= gridBox.height() - 2);
        form->Action("TBTCOLUMNS")->trigger();
        QVERIFY(!chooser->isVisible());

        // On paper: the date, the type and the captions whole, nothing cut.
        const QString pdf = m_files.filePath("observations.pdf");
        QVERIFY(report->PrintToPdf(pdf) >= 1);
        const std::optional<QString> extracted = printedText(pdf);
        QVERIFY2(extracted, "pdftotext (poppler-utils) did not run");
        const QString& text = *extracted;
        QVERIFY2(text.contains(today.addDays(-1).toString("dd/MM/yyyy")), qPrintable(text));
        for (const char* whole : {"Fecha", "Tipo", "Descripcion", "LLEGADA", "AVISO", "transito"})
            QVERIFY2(text.contains(QString::fromLatin1(whole)), whole);
        QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text));

        // The day sheet: its columns on the page, each caption whole.
        auto* day = open<TControlObjectDAY_EMPLOYEES_ACCESSES>();
        QVERIFY(day);
        QSignalSpy dayApplied(day, &TControlObjectBASE_REPORT::reportApplied);
        QVERIFY(WaitFor([&] { return dayApplied.count() >= 1; }));
        const QString sheet = m_files.filePath("day-sheet.pdf");
        QVERIFY(day->PrintToPdf(sheet) >= 1);
        const std::optional<QString> sheetText = printedText(sheet);
        QVERIFY2(sheetText, "pdftotext (poppler-utils) did not run");
        const QString& printed = *sheetText;
        for (const char* whole : {"Empleado", "Legajo", "Entrada", "Salida", "PEREZ"})
            QVERIFY2(printed.contains(QString::fromLatin1(whole)), whole);
        QVERIFY2(!printed.contains(QChar(0x2026)), qPrintable(printed));
        QVERIFY(m_messages.empty());

        // To look at, when asked for: the windows and their printed pages.
        const QString shots = qEnvironmentVariable("QUILTERA_SHOT_DIR");
        if (!shots.isEmpty()) {
            QFile::copy(pdf, QDir(shots).filePath("observations-report.pdf"));
            QFile::copy(sheet, QDir(shots).filePath("day-report.pdf"));
            if (auto* sub = day->ReportForm()->SubWindow()) sub->showMaximized();
            QTest::qWait(300);
            m_session->main->grab().save(QDir(shots).filePath("day-report-window.png"));
            day->ReportForm()->CloseWindow();
            if (auto* sub = report->ReportForm()->SubWindow()) sub->showMaximized();
            form->Action("TBTCOLUMNS")->trigger();
            QTest::qWait(300);
            m_session->main->grab().save(QDir(shots).filePath("observations-window.png"));
            if (auto* processed = open<TControlObjectPROCESSED_MESSAGES>())
                processed->PrintToPdf(QDir(shots).filePath("processed-report.pdf"));
        }
    }

    // The day sheet of employees with sectors, schedules and four pairs of
    // punches: on screen every column as wide as its texts, the total
    // captioned; on paper (landscape when portrait cannot hold it) every
    // time, date, number and word whole.
    void daySheetWithPunchesSectorsAndSchedulesPrintsWhole() {
        auto& c = *m_session->connection;
        const char* rows[] = {
            "INSERT INTO EMPLOYEE_SECTORS (UUID, DESCRIPTION, STATUS) VALUES ('SEC-ADM', "
            "'ADMINISTRACION', 'A')",
            "INSERT INTO EMPLOYEE_SECTORS (UUID, DESCRIPTION, STATUS) VALUES ('SEC-DEP', "
            "'Dep\xf3sito Central', 'A')",
            "INSERT INTO EMPLOYEE_HOURS_KIND (UUID, DESCRIPTION, KIND, DURATION_IN_DAYS, STATUS, "
            "ANUL_INASISTENCIAS, ANUL_LLEGADAS, ANUL_SALIDAS, LIBRE_INGRESO_EGRESO, "
            "RESTAR_NORMALES, EXTRA_MIN_PREHORA, EXTRA_MIN_POSHORA, DISTANCIA_MINIMA_FICHADAS) "
            "VALUES ('KIND-PARTIDA', 'Jornada partida', 1, 7, 'A', 'F', 'F', 'F', 'F', 0, 0, 0, "
            "'00:02:00')",
        };
        for (const char* row : rows) QVERIFY2(SeedSql(c, "SQL_EXEC", row), row);
        struct Worker {
            const char* name;
            int card;
            const char* sector;
        };
        const Worker workers[] = {{"FERNANDEZ OCHOA MARIA", kCard + 10, "SEC-ADM"},
                                  {"GOMEZ PEDRO", kCard + 11, "SEC-DEP"}};
        const QDate today = QDate::currentDate();
        const QTime punches[] = {QTime(7, 0),  QTime(9, 30),  QTime(10, 0), QTime(12, 15),
                                 QTime(13, 0), QTime(15, 45), QTime(16, 5), QTime(19, 10)};
        for (const Worker& w : workers) {
            const std::string uuid = AddEmployee(c, w.name, w.card);
            QVERIFY(!uuid.empty());
            QVERIFY(SeedSql(
                c, "SQL_EXEC",
                "UPDATE EMPLOYEES SET EMPLOYEE_SECTOR_UUID = '" + std::string(w.sector) +
                    "', EMPLOYEE_HOURS_KIND_UUID = 'KIND-PARTIDA' WHERE UUID = '" + uuid + "'"));
        }
        QVERIFY(SeedSql(c, "SQL_COMMIT", ""));
        for (const Worker& w : workers)
            for (const QTime& t : punches) QVERIFY(AddPunch(c, w.card, today, t));

        m_session->main->resize(1366, 740);
        m_session->main->show();
        auto* report = open<TControlObjectDAY_EMPLOYEES_ACCESSES>();
        QVERIFY(report);
        QSignalSpy applied(report, &TControlObjectBASE_REPORT::reportApplied);
        QVERIFY(WaitFor([&] {
            return applied.count() >= 1 &&
                   report->Model->FindRow("EMPLOYEE_NAME", "GOMEZ PEDRO") >= 0 &&
                   cell(*report, "EXIT_4",
                        report->Model->FindRow("EMPLOYEE_NAME", "GOMEZ PEDRO")) == "19:10:00";
        }));
        if (auto* sub = report->ReportForm()->SubWindow()) sub->showMaximized();
        QCoreApplication::processEvents();
        QTableView* grid = report->GridView;
        // Every column shown (an earlier test hid one), then the report run
        // again with F10.
        for (int column = 0; column < report->Model->columnCount(); ++column)
            grid->setColumnHidden(column, false);
        applied.clear();
        QTest::keyClick(report->ReportForm(), Qt::Key_F10);
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        QCoreApplication::processEvents();
        for (size_t i = 0; i < report->Model->Columns().size(); ++i) {
            const int column = int(i);
            QVERIFY2(!report->Model->headerData(column, Qt::Horizontal, Qt::DisplayRole)
                          .toString()
                          .isEmpty(),
                     report->Model->Columns()[i].Field.c_str());
            QVERIFY2(grid->columnWidth(column) >=
                         static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column),
                     report->Model->Columns()[i].Field.c_str());
        }
        const QString total =
            cell(*report, "TOTAL", report->Model->FindRow("EMPLOYEE_NAME", "GOMEZ PEDRO"));
        QVERIFY(!total.isEmpty());

        const QString pdf = m_files.filePath("day-punches.pdf");
        QVERIFY(report->PrintToPdf(pdf) >= 1);
        const std::optional<QString> extracted = printedText(pdf);
        QVERIFY2(extracted, "pdftotext (poppler-utils) did not run");
        const QString& text = *extracted;
        QStringList whole = {QStringLiteral("Empleado"),
                             QStringLiteral("Legajo"),
                             QStringLiteral("Sector"),
                             QStringLiteral("Tipo"),
                             QStringLiteral("Horario"),
                             QStringLiteral("Entrada"),
                             QStringLiteral("Salida"),
                             QStringLiteral("Total"),
                             QStringLiteral("FERNANDEZ"),
                             QStringLiteral("OCHOA"),
                             QStringLiteral("MARIA"),
                             QStringLiteral("ADMINISTRACION"),
                             QStringLiteral("Depósito"),
                             QStringLiteral("Central"),
                             QStringLiteral("Jornada"),
                             QStringLiteral("partida"),
                             total,
                             today.toString("dd/MM/yyyy")};
        for (const QTime& t : punches) whole << t.toString("HH:mm:ss");
        for (const QString& word : whole)
            QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral(" in:\n") + text));
        // Every time on the page is a whole one.
        static const QRegularExpression time(QStringLiteral("\\d+:[\\d:]*"));
        for (auto it = time.globalMatch(text); it.hasNext();) {
            const QString found = it.next().captured(0);
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                         .match(found)
                         .hasMatch(),
                     qPrintable(found + QStringLiteral(" in:\n") + text));
        }
        QVERIFY(m_messages.empty());
        const QString shots = qEnvironmentVariable("QUILTERA_SHOT_DIR");
        if (!shots.isEmpty()) {
            QFile::copy(pdf, QDir(shots).filePath("day-punches.pdf"));
            m_session->main->grab().save(QDir(shots).filePath("day-punches-window.png"));
        }
    }

    void observationsWithAndWithoutDates() {
        auto& c = *m_session->connection;
        const std::string kind = AddObservationKind(c, "LLEGADA TARDE", 0x0000ff);
        QVERIFY(!kind.empty());
        const QDate today = QDate::currentDate();
        QVERIFY(AddObservation(c, m_employee, kind, today.addDays(-3), "Llego a las 9"));
        QVERIFY(AddObservation(c, m_employee, kind, today.addDays(-90), "Aviso previo"));

        auto* report = TControlObjectEMPLOYEE_OBSERVATIONS_RPT::ShowForEmployee(m_employee, today);
        QVERIFY(report);
        QSignalSpy applied(report, &TControlObjectBASE_REPORT::reportApplied);
        // The employee's record arrives, then the report runs over 30 days.
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        QVERIFY(report->Dates()->isChecked());
        QCOMPARE(report->StartDate()->date(), today.addDays(-30));
        QCOMPARE(report->Model->rowCount(), 1);
        QCOMPARE(cell(*report, "DESCRIPTION"), QStringLiteral("Llego a las 9"));
        QCOMPARE(cell(*report, "KIND_DESC"), QStringLiteral("LLEGADA TARDE"));
        QCOMPARE(report->GetReportTitle(), QStringLiteral("Observaciones - PEREZ JUAN"));
        QCOMPARE(report->Form->findChild<QLabel*>("FooterLines")->text(),
                 QStringLiteral("Lineas: 1"));

        // Without the dates: every observation of the employee.
        applied.clear();
        report->Dates()->setChecked(false);
        report->RerunReport();
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        QCOMPARE(report->Model->rowCount(), 2);
        QVERIFY(m_messages.empty());
    }

    // The employee is chosen as in every other lookup: a typed name that
    // matches two employees opens the selection window, and so do F4 and
    // the field's button; without an employee the report does not run.
    void observationsEmployeeLookup() {
        auto& c = *m_session->connection;
        const std::string ana = AddEmployee(c, "PEREZ ANA", kCard + 1);
        QVERIFY(!ana.empty());
        const std::string kind = AddObservationKind(c, "AUSENCIA", 0x00ff00);
        QVERIFY(!kind.empty());
        QVERIFY(AddObservation(c, m_employee, kind, QDate::currentDate(), "Sin aviso"));
        auto* report = open<TControlObjectEMPLOYEE_OBSERVATIONS_RPT>();
        QVERIFY(report);
        QVERIFY(ShowActive(m_session->main.get()));
        QSignalSpy applied(report, &TControlObjectBASE_REPORT::reportApplied);
        auto* form = report->ReportForm();

        // "Generar Reporte" with no employee: a message, no request.
        form->Action("TBTRUN")->trigger();
        QVERIFY(!report->Running());
        QCOMPARE(m_messages.size(), size_t(1));
        QVERIFY(m_messages.back().contains("empleado"));
        m_messages.clear();

        // "PEREZ" typed, then Tab: two employees match, the user picks one.
        auto* name = form->findChild<QLineEdit*>(QStringLiteral("NAME"));
        QVERIFY(name);
        int offered = 0;
        {
            ModalWatcher pick(pickEmployee(QStringLiteral("PEREZ JUAN"), &offered));
            QTest::mouseClick(name, Qt::LeftButton);
            QTest::keyClicks(name, QStringLiteral("PEREZ"));
            QTest::keyClick(name, Qt::Key_Tab);
            QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
            QCOMPARE(pick.seen, 1);
        }
        QCOMPARE(offered, 2);
        QCOMPARE(name->text(), QStringLiteral("PEREZ JUAN"));
        QCOMPARE(report->EmployeeUUID(), m_employee);
        QVERIFY(report->Model->rowCount() >= 1);
        QVERIFY(form->findChild<QLabel*>("FooterLines")->text() != QStringLiteral("Lineas: 0"));

        // F4 in the field opens the selection window: another employee.
        applied.clear();
        {
            ModalWatcher pick(pickEmployee(QStringLiteral("PEREZ ANA"), nullptr));
            QTest::mouseClick(name, Qt::LeftButton);
            QTest::keyClick(name, Qt::Key_F4);
            QCOMPARE(pick.seen, 1);
            QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        }
        QCOMPARE(name->text(), QStringLiteral("PEREZ ANA"));
        QCOMPARE(report->Model->rowCount(), 0);

        // The field's button does the same.
        applied.clear();
        QToolButton* button = nullptr;
        for (auto* b : name->findChildren<QToolButton*>())
            if (b->defaultAction() && b->defaultAction()->objectName() == "FindButton") button = b;
        QVERIFY(button);
        {
            ModalWatcher pick(pickEmployee(QStringLiteral("PEREZ JUAN"), nullptr));
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(pick.seen, 1);
            QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        }
        QCOMPARE(name->text(), QStringLiteral("PEREZ JUAN"));
        QVERIFY(report->Model->rowCount() >= 1);

        // A name typed over the chosen one drops the employee.
        QTest::mouseClick(name, Qt::LeftButton);
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, QStringLiteral("NADIE"));
        QVERIFY(report->EmployeeUUID().empty());
        QVERIFY(m_messages.empty());

        // A name typed and "Generar Reporte" at once, the field never left:
        // the name is looked up first and the report runs for it, with no
        // "Elija el empleado" beside it.
        applied.clear();
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, QStringLiteral("PEREZ ANA"));
        form->Action("TBTRUN")->trigger();
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        QCOMPARE(report->EmployeeUUID(), ana);
        QVERIFY2(m_messages.empty(), qPrintable(m_messages.empty() ? "" : m_messages.back()));
    }

    // One run per "Generar Reporte" or name looked up, for the employee the
    // field shows: a name typed and left with Tab, then the report asked
    // for before the name's search answered, runs once for it with no other
    // message; another name typed over it and Enter runs it for that one
    // and moves on; Enter in a name found moves on and runs nothing; a name
    // of nobody gets the server's one text and no rows; an empty name gets
    // "Elija el empleado" from "Generar Reporte".
    void observationsRunOncePerRequestForTheNameShown() {
        auto& c = *m_session->connection;
        const std::string luis = AddEmployee(c, "RAMOS LUIS", kCard + 20);
        const std::string eva = AddEmployee(c, "RAMOS EVA", kCard + 21);
        QVERIFY(!luis.empty() && !eva.empty());
        const std::string kind = AddObservationKind(c, "VISITA", 0xffff00);
        QVERIFY(!kind.empty());
        QVERIFY(AddObservation(c, luis, kind, QDate::currentDate(), "Nota de Luis"));
        QVERIFY(AddObservation(c, eva, kind, QDate::currentDate(), "Nota de Eva"));
        auto* report = open<TControlObjectEMPLOYEE_OBSERVATIONS_RPT>();
        QVERIFY(report);
        QVERIFY(ShowActive(m_session->main.get()));
        QSignalSpy applied(report, &TControlObjectBASE_REPORT::reportApplied);
        auto* form = report->ReportForm();
        auto* name = form->findChild<QLineEdit*>(QStringLiteral("NAME"));
        QVERIFY(name);
        const auto settled = [&] {
            QVERIFY(WaitFor([&] { return !report->Running(); }));
            QTest::qWait(300);
            QVERIFY(!report->Running());
        };
        // The report ran once, with no message, for the employee: the one
        // row of his note.
        const auto ranOnceFor = [&](const std::string& employee, const QString& note) {
            QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
            settled();
            QCOMPARE(applied.count(), 1);
            QVERIFY2(m_messages.empty(), qPrintable(m_messages.empty() ? "" : m_messages.back()));
            QCOMPARE(report->EmployeeUUID(), employee);
            QCOMPARE(report->Model->rowCount(), 1);
            QCOMPARE(cell(*report, "DESCRIPTION"), note);
        };

        // Typed, Tab, and "Generar Reporte" at once.
        QTest::mouseClick(name, Qt::LeftButton);
        QTest::keyClicks(name, QStringLiteral("RAMOS LUIS"));
        QTest::keyClick(name, Qt::Key_Tab);
        form->Action("TBTRUN")->trigger();
        ranOnceFor(luis, QStringLiteral("Nota de Luis"));
        if (QTest::currentTestFailed()) return;

        // Ctrl+A, another name and Enter: the report of that one, once, and
        // the focus on the next field, as after Enter in every lookup.
        applied.clear();
        QTest::mouseClick(name, Qt::LeftButton);
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, QStringLiteral("RAMOS EVA"));
        QTest::keyClick(name, Qt::Key_Return);
        ranOnceFor(eva, QStringLiteral("Nota de Eva"));
        if (QTest::currentTestFailed()) return;
        QCOMPARE(QApplication::focusWidget(), report->Dates());

        // Enter in the name the lookup found: the focus moves on, nothing
        // runs again.
        applied.clear();
        QTest::mouseClick(name, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), name);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), report->Dates());
        settled();
        QCOMPARE(applied.count(), 0);
        QCOMPARE(report->EmployeeUUID(), eva);

        // A name of nobody: the server's text once, and no one's rows.
        applied.clear();
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, QStringLiteral("NADIE CON ESTE NOMBRE"));
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(WaitFor([&] { return !m_messages.empty(); }));
        settled();
        QCOMPARE(m_messages.size(), size_t(1));
        QVERIFY(!m_messages.back().contains(QStringLiteral("Elija")));
        QCOMPARE(applied.count(), 0);
        QCOMPARE(report->Model->rowCount(), 0);
        QVERIFY(report->EmployeeUUID().empty());

        // No name: Enter moves on and says nothing; "Generar Reporte" says
        // "Elija el empleado", once.
        m_messages.clear();
        QTest::mouseClick(name, Qt::LeftButton);
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), report->Dates());
        settled();
        QVERIFY(m_messages.empty());
        form->Action("TBTRUN")->trigger();
        settled();
        QCOMPARE(m_messages.size(), size_t(1));
        QVERIFY(m_messages.back().startsWith(QStringLiteral("Elija el empleado")));
        QCOMPARE(applied.count(), 0);
    }

    // An employee with two active cards is listed once per card by the
    // server's search, and is one employee: his name typed is taken at
    // once, and a name he shares with another offers each of them once; the
    // one chosen is taken (not asked for again) and the report runs for
    // him. A list that came back would be closed with no choice.
    void observationsOfAnEmployeeWithTwoCards() {
        auto& c = *m_session->connection;
        const std::string twoCards = AddEmployee(c, "SOSA DOBLE", kCard + 30);
        QVERIFY(!twoCards.empty());
        QVERIFY(AddCard(c, twoCards, kCard + 31));
        QVERIFY(!AddEmployee(c, "SOSA UNICO", kCard + 32).empty());
        const std::string kind = AddObservationKind(c, "DOS TARJETAS", 0x00ffff);
        QVERIFY(!kind.empty());
        QVERIFY(AddObservation(c, twoCards, kind, QDate::currentDate(), "Nota de Sosa"));
        auto* report = open<TControlObjectEMPLOYEE_OBSERVATIONS_RPT>();
        QVERIFY(report);
        QVERIFY(ShowActive(m_session->main.get()));
        QSignalSpy applied(report, &TControlObjectBASE_REPORT::reportApplied);
        auto* name = report->ReportForm()->findChild<QLineEdit*>(QStringLiteral("NAME"));
        QVERIFY(name);
        const auto noChoice = [](TBaseForm& form) { form.CloseWindow(); };
        const auto ranFor = [&](const std::string& employee) {
            QVERIFY(WaitFor([&] { return applied.count() >= 1; }, 10000));
            QCOMPARE(report->EmployeeUUID(), employee);
            QCOMPARE(name->text(), QStringLiteral("SOSA DOBLE"));
            QCOMPARE(report->Model->rowCount(), 1);
            QCOMPARE(cell(*report, "DESCRIPTION"), QStringLiteral("Nota de Sosa"));
            QVERIFY2(m_messages.empty(), qPrintable(m_messages.empty() ? "" : m_messages.back()));
        };

        // His whole name: no list.
        {
            ModalWatcher lists(noChoice, noChoice);
            QTest::mouseClick(name, Qt::LeftButton);
            QTest::keyClicks(name, QStringLiteral("SOSA DOBLE"));
            QTest::keyClick(name, Qt::Key_Tab);
            ranFor(twoCards);
            QCOMPARE(lists.seen, 0);
        }
        if (QTest::currentTestFailed()) return;

        // A name two employees share: one list, each of them once in it.
        applied.clear();
        int offered = 0;
        {
            ModalWatcher lists(pickEmployee(QStringLiteral("SOSA DOBLE"), &offered), noChoice);
            QTest::mouseClick(name, Qt::LeftButton);
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, QStringLiteral("SOSA"));
            QTest::keyClick(name, Qt::Key_Tab);
            ranFor(twoCards);
            QTest::qWait(200);  // no list comes back
            QCOMPARE(lists.seen, 1);
        }
        QCOMPARE(offered, 2);
    }

    void stopCancelsTheRequest() {
        auto* report = open<TControlObjectDAY_EMPLOYEES_ACCESSES>();
        QVERIFY(report);
        QSignalSpy applied(report, &TControlObjectBASE_REPORT::reportApplied);
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        applied.clear();
        auto* form = report->ReportForm();
        report->RerunReport();
        QVERIFY(report->Running());
        QVERIFY(!form->StatusBar()->isHidden());
        form->Action("mnuStop")->trigger();
        QVERIFY(!report->Running());
        QVERIFY(form->StatusBar()->isHidden());
        QTest::qWait(1000);
        QCOMPARE(applied.count(), 0);
        // A late reply for a closed window reaches nothing.
        report->RerunReport();
        form->close();
        QTest::qWait(1000);
        QVERIFY(m_messages.empty());
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    GridReportsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "grid_reports_test.moc"
