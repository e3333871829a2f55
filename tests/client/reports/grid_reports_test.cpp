// The grid reports against a real Server: the punches of a day, filled from
// the server and run again when a punch for the day shown is stored by
// another session (never for another day), and at once when the day
// changes; the observations of an employee with and without dates; the
// report printed to PDF and exported to a workbook with only the visible
// columns in their shown order; the user's layout kept; "Detener".

#include <zip.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include "client/framework/client_helpers.h"
#include "client/framework/mem_table_model.h"
#include "client/reports/day_accesses_report.h"
#include "client/reports/observations_report.h"
#include "client/reports/report_form.h"
#include "client/reports/reports_menu.h"
#include "tests/client/reports/report_test_support.h"
#include "tests/client/support/client_test_session.h"
#include "tests/client/support/zip_reader.h"

using namespace client;
using namespace client::reports;
using namespace client::testing;

namespace {

constexpr int kCard = 4711;

// The grid's shown text of a column (by field) in the first row whose name matches.
QString cell(const TControlObjectBASE_REPORT& report, const std::string& field, int row = 0) {
    const auto& columns = report.Model->Columns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].Field == field) return report.Model->CellText(row, int(i));
    return QStringLiteral("<no column>");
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
