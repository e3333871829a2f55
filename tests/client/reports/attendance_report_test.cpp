// The attendance report against a real Server: two employees both named
// "Juan Perez" (files 101 and 102, a day and a night schedule) and Ana
// Gomez, punches from Monday 02/06/2025 to Monday 09/06/2025 with an absence
// each. The window shows the server's day rows with the server's totals,
// opens by name from another folder, follows a punch stored by another
// session, and replaces the employees' ticks by a group's; the printed PDF
// (pdftotext) and the workbook hold every employee; report model 1 shows
// the excess time; the payroll export writes ASISTENCIA_QUILTERA rows on
// the private Firebird server and updates them on a second export; an
// employee with two cards and one with three are one person each (listed,
// ticked, printed, exported and written once). The printed pages themselves are checked on small
// tables: a punch at midnight, Sundays, page breaks and summary pages past forty employees.
//
// QUILTERA_REPORT_DIR, when set, keeps the PDF and the workbook there;
// QUILTERA_SHOT_DIR a picture of the window.

#include "client/reports/attendance_report.h"

#include <zip.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <fstream>
#include <map>

#include "client/framework/client_helpers.h"
#include "client/framework/date_edit.h"
#include "client/framework/window_openers.h"
#include "client/reports/attendance_excel.h"
#include "client/reports/attendance_print.h"
#include "client/reports/attendance_rows.h"
#include "client/reports/attendance_rows_model.h"
#include "client/reports/payroll_database.h"
#include "client/reports/reports_menu.h"
#include "tests/client/reports/attendance_day_table.h"
#include "tests/client/reports/report_test_support.h"
#include "tests/client/support/client_test_session.h"
#include "tests/client/support/typing_steps.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/zip_reader.h"

using namespace client;
using namespace client::reports;
using namespace client::testing;

namespace {

// The first and last day are both Mondays, so the period holds eight days, 2 to 9 June, and row 0
// of a day grid is Monday the 2nd. openFor and serverReport both use these dates; the window can
// be compared with the server's own reply because the two ask for the same period. Some tests also
// index rows from here: Friday the 6th is row 4.
const QDate kFirst(2025, 6, 2);
const QDate kLast(2025, 6, 9);

// The rows of the scenario, stored through the SQL gateway.
std::vector<std::string> scenarioRows() {
    // initTestCase runs these statements one by one in this order, so a row comes after the rows
    // it names: sectors, kinds and persons before employees, groups before their members. EMP-ANA
    // has neither sector nor kind (both NULL), and the tests rely on it for the "*INVALIDO*" texts
    // and for punches that pair up without bands. New rows must keep the order.
    std::vector<std::string> rows = {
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
        "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-JP1', 'Juan Perez', 'P101')",
        "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-JP2', 'Juan Perez', 'P102')",
        "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-ANA', 'Ana Gomez', 'P103')",
        "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, "
        "EMPLOYEE_HOURS_KIND_UUID, STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-JP1', 101, "
        "'SEC-PLANTA', 'KIND-DAY', 'A', 'F')",
        "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, "
        "EMPLOYEE_HOURS_KIND_UUID, STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-JP2', 102, "
        "'SEC-PLANTA', 'KIND-NIGHT', 'A', 'F')",
        "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, "
        "EMPLOYEE_HOURS_KIND_UUID, STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-ANA', 103, NULL, "
        "NULL, 'A', 'F')",
        "INSERT INTO EMPLOYEE_GROUPS (UUID, DESCRIPTION, STATUS) VALUES ('GRP-A', 'Turno A', 'A')",
        "INSERT INTO EMPLOYEE_GROUPS_DETAIL (UUID, EMPLOYEE_UUID, EMPLOYEE_GROUP_UUID) VALUES "
        "('GD-1', 'EMP-JP1', 'GRP-A')",
        "INSERT INTO EMPLOYEE_GROUPS_DETAIL (UUID, EMPLOYEE_UUID, EMPLOYEE_GROUP_UUID) VALUES "
        "('GD-2', 'EMP-ANA', 'GRP-A')",
    };
    // The card is kept as text because it is used twice: inside the row's key ('C-7101') and as a
    // bare number in the statement. The validity runs from 2020 to 2030, so it covers the
    // scenario's days in June 2025 as well as the few later days the tests touch.
    const char* cards[][2] = {{"EMP-JP1", "7101"}, {"EMP-JP2", "7102"}, {"EMP-ANA", "7103"}};
    for (auto& [employee, card] : cards)
        rows.push_back(std::string("INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, "
                                   "VALIDITY_BEGIN, VALIDITY_END, STATUS) VALUES ('C-") +
                       card + "', '" + employee + "', " + card +
                       ", '2020-01-01', '2030-12-31', 'A')");
    // Day bands 08:00-12:00 and 13:00-17:00, night band 22:00 for 8 hours,
    // Monday (1) to Friday (5).
    for (int day = 1; day <= 5; ++day) {
        // Five days by three bands give fifteen rows. The row's key is made of kind, day and
        // start, for example 'B-KIND-DAY108:00' for Monday's morning band, so the two bands of one
        // day get different keys. The 22:00 band lasts 08:00 and therefore ends on the next
        // morning.
        for (auto [kind, start, length] :
             {std::tuple{"KIND-DAY", "08:00", "04:00"}, std::tuple{"KIND-DAY", "13:00", "04:00"},
              std::tuple{"KIND-NIGHT", "22:00", "08:00"}}) {
            // The four 10s are the flex values before and after the entry and the exit. The
            // scenario's day punches stay near the bands, such as 07:58 for 08:00 and 17:03 for
            // 17:00.
            rows.push_back(
                std::string("INSERT INTO EMPLOYEE_HOURS_KIND_DETAIL (UUID, HOUR_KIND_UUID, "
                            "DAY_NUMBER, \"START\", DURATION, BUSQUEDA_PRE, BUSQUEDA_POS, "
                            "FLEX_PREINGRESO, FLEX_POSINGRESO, FLEX_PREEGRESO, FLEX_POSEGRESO) "
                            "VALUES ('B-") +
                kind + std::to_string(day) + start + "', '" + kind + "', " + std::to_string(day) +
                ", '" + start + "', '" + length + "', 60, 60, 10, 10, 10, 10)");
        }
    }
    // The counter is captured by reference, so the keys run on over the employees: sixteen punches
    // for card 7101 (PU-1 to PU-16), six for 7102 and ten for 7103, ending at PU-32. Restarting it
    // for an employee would repeat a key.
    int n = 0;
    // The instant is passed as text and goes into the statement unchanged. The loops below build
    // it by putting the day after "2025-06-0", which works for one digit; a punch from the 10th
    // onwards would need another prefix.
    auto punch = [&rows, &n](int card, const std::string& at) {
        rows.push_back(
            "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, "
            "CLOCK_NUMBER, STATUS, REAL_ACCESS) VALUES ('PU-" +
            std::to_string(++n) + "', '" + at + "', " + std::to_string(card) + ", 1, 'A', 'T')");
    };
    // Juan Perez 101: every weekday but Wednesday 4.
    for (int day : {2, 3, 5, 6})
        for (const char* t : {"07:58", "12:01", "12:59", "17:03"})
            punch(7101, "2025-06-0" + std::to_string(day) + " " + t);
    // Juan Perez 102: nights of Monday, Tuesday and Thursday; none on Wednesday.
    for (int day : {2, 3, 5}) {
        // A night is two punches on two dates: the one of Thursday the 5th comes in at 21:57 on
        // the 5th and leaves at 06:04 on the 6th. The highest day + 1 is therefore 6, still a
        // single digit for the date text.
        punch(7102, "2025-06-0" + std::to_string(day) + " 21:57");
        punch(7102, "2025-06-0" + std::to_string(day + 1) + " 06:04");
    }
    // Ana, without a schedule (her punches simply pair up): Monday and
    // Tuesday, and Saturday from midnight to four.
    for (int day : {2, 3})
        for (const char* t : {"08:00", "12:00", "13:00", "17:00"})
            punch(7103, "2025-06-0" + std::to_string(day) + " " + t);
    // Midnight is the hard case for a time field, because its value is zero. This one punch is
    // read again by the tests of the window and of the PDF, which expect 00:00 to be shown and not
    // an empty cell.
    punch(7103, "2025-06-07 00:00");
    punch(7103, "2025-06-07 04:00");
    return rows;
}

// Reads the names straight from the workbook's XML, in the order its sheet tags stand there, so
// callers check the order of the sheets as well as their names. The captured text is not
// unescaped: a name with an ampersand would come back as its XML entity.
QStringList sheetNames(const QString& workbook) {
    const QString xml = QString::fromStdString(zipMember(workbook, "xl/workbook.xml"));
    QStringList names;
    static const QRegularExpression sheet(QStringLiteral("<sheet name=\"([^\"]*)\""));
    for (auto it = sheet.globalMatch(xml); it.hasNext();) names << it.next().captured(1);
    return names;
}

// Runs the pdftotext program and returns what it writes to standard output ("-"); -layout keeps
// the columns side by side, which the callers' patterns for one printed line depend on. An empty
// text comes back when the program cannot start or takes longer than 30 seconds, and a caller then
// fails on its first text check.
QString pdfText(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(30000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Every text of a page, by line then column.
QString pageLine(const TTextPageDocument& doc, int page, int line) {
    // The map sorts the texts by column, whatever order they were put on the page, and joins two
    // texts that start in the same column. Each becomes "column:text|", so a day row reads like
    // "0:07/06/2025 sáb|15:00:00|99:NO|". A line without texts gives an empty string, which the
    // tests use to prove that a line is free.
    std::map<int, QString> texts;
    for (const auto& t : doc.PageAt(page).texts)
        if (t.line == line) texts[t.column] += t.text;
    QString out;
    for (const auto& [column, text] : texts) out += QStringLiteral("%1:%2|").arg(column).arg(text);
    return out;
}

// A line as printed: each text's characters in their cells.
QString printedLine(const TTextPageDocument& doc, int page, int line) {
    // Starts from a line of blanks as wide as the page and lays each text over its cells, so the
    // gaps between columns can be checked too. Where two texts overlap, the later one replaces the
    // cells of the earlier, as it would look in a plain text row; pageLine, in contrast, still
    // shows both.
    QString out(TTextPageDocument::kColumns, QLatin1Char(' '));
    for (const auto& t : doc.PageAt(page).texts)
        if (t.line == line) out.replace(t.column, t.text.size(), t.text);
    return out;
}

// Rules are kept apart from texts in a page, and pageLine and printedLine do not show them. This
// is how a test sees that a line of the page is taken by a rule and not by a row.
bool hasRule(const TTextPageDocument& doc, int page, int line) {
    for (const auto& r : doc.PageAt(page).rules)
        if (r.line == line) return true;
    return false;
}

// Adds one day to a table made by AttendanceDayTable. Times are given in minutes: an entry of 480
// is stored as 28,800,000 ms and prints as 08:00, and a total of 1845 as 30:45. A negative entry
// leaves the entry's time and type unset. The total goes into both the normal and the overall
// field, so the two columns agree unless a test changes one.
void addDay(protocol::MemTable& t, const QDate& day, int entryMinutes, int totalMinutes,
            const char* misses = "NO") {
    // The setters below take a field but no row: they write into the row appended here. A test can
    // therefore go on changing the same row right after the call, as the midnight case does with
    // ENT_1.
    t.append();
    t.setDateTime(t.fieldIndex("DAY_DATE"), ToWireDate(day));
    if (entryMinutes >= 0) {
        t.setDateTime(t.fieldIndex("ENT_1"),
                      protocol::DateTime::fromMilliseconds(int64_t(entryMinutes) * 60'000));
        t.setString(t.fieldIndex("ENTT_1"), "R");
    }
    t.setDateTime(t.fieldIndex("TOTAL"),
                  protocol::DateTime::fromMilliseconds(int64_t(totalMinutes) * 60'000));
    t.setDateTime(t.fieldIndex("TOTAL_TOTAL"),
                  protocol::DateTime::fromMilliseconds(int64_t(totalMinutes) * 60'000));
    t.setString(t.fieldIndex("MISSES"), misses);
}

// The report's Server INI file (where MODELO_REPORTE is read).
QString serverIni(const std::filesystem::path& folder) {
    // Searches the world's folder and its subfolders and takes the first INI file whose name does
    // not begin with "Conn", compared without regard to case. An empty result means there was
    // none; the caller checks that before it opens the file, since it goes on to write to it.
    QDirIterator it(QString::fromStdString(folder.string()), {QStringLiteral("*.INI")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!QFileInfo(file).fileName().startsWith(QLatin1String("Conn"), Qt::CaseInsensitive))
            return file;
    }
    return {};
}

}  // namespace

// The tests share one server, one session and one second connection, and QtTest runs the slots in
// the order they are declared. What a test stores stays for the later ones: a punch added to card
// 7101 on 6 June changes that employee's totals from then on. For this reason totals are compared
// with a fresh serverReport and not with fixed numbers, and the payroll tests each use settlement
// numbers of their own.
class AttendanceReportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    // The logged-in program under test: its main window holds the report windows, and its idle()
    // tells the tests when nothing is on its way. It must go before the world it was made from, so
    // cleanupTestCase resets it first.
    std::unique_ptr<Session> m_session;
    // A second client on the same server. It seeds the rows, stores punches and observations as
    // another office would, changes the payroll setting, and fetches the report that the window is
    // compared with, without going through the window's own connection.
    std::unique_ptr<TBaseClient> m_other;
    // Texts of the boxes the program would have shown, filled by the sink that initTestCase
    // installs. init empties it before each test, so a test that ends with this list empty has had
    // no box at all; several tests also clear it midway to look at one action alone.
    std::vector<QString> m_messages;
    std::vector<QString> m_captions;  // of the boxes, in the same order
    // Receives the PDFs and workbooks when no folder is named in the environment. The directory is
    // removed together with this object, so such files do not outlive the run.
    QTemporaryDir m_files;
    // A direct connection to the payroll database, used to read back what an export wrote without
    // relying on the export's own words. It stays open from the first payroll test until
    // cleanupTestCase, and being open is also the sign that the database and its table have been
    // made.
    TPayrollDatabase m_payrollCheck;
    TPayrollAccount m_payrollAccount;
    // The host comes from the environment file and the link from this process's id. Both are kept
    // because preparePayroll builds the server's setting from them on each call, and
    // cleanupTestCase removes the link.
    std::string m_payrollHost, m_payrollLink;
    QString m_payrollError;

    // Gives the path for a produced file and makes the named folder if it is not there yet. The
    // names passed in must differ from test to test when files are to be kept, as they share one
    // folder.
    QString outputFile(const QString& name) {
        const QString dir = qEnvironmentVariable("QUILTERA_REPORT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            return QDir(dir).filePath(name);
        }
        return m_files.filePath(name);
    }

    // The report opened by name for that employee over the scenario's period,
    // its first report shown.
    TControlObjectATTENDANCE_REPORT* openFor(const QString& employee) {
        // These three arguments are what the window is opened with; a test checks that the two
        // date fields and the chosen employee come out the same. The result is nullptr when any
        // step fails, so callers verify it before they use it.
        QVariantMap args{{QStringLiteral("EMPLOYEE_UUID"), employee},
                         {QStringLiteral("START_DATE"), kFirst},
                         {QStringLiteral("END_DATE"), kLast}};
        // The new window is recognised by counting: there must be exactly one more than before,
        // and in creation order it is the last. If an open report had merely been brought forward,
        // the count would not change and the call would give nullptr.
        const auto before = m_session->main->MdiArea()->subWindowList().size();
        if (!OpenRegisteredWindow(QStringLiteral("ATTENDANCE_REPORT"), args)) return nullptr;
        const auto subs = m_session->main->MdiArea()->subWindowList(QMdiArea::CreationOrder);
        if (subs.size() != before + 1) return nullptr;
        auto* report = dynamic_cast<TControlObjectATTENDANCE_REPORT*>(
            qobject_cast<TBaseForm*>(subs.last()->widget())->ControlObject());
        if (!report) return nullptr;
        // The spy counts from here on, and the first report must arrive while WaitFor runs the
        // event loop. Waiting for idle() as well means that no request is pending when the test
        // body starts, so a spy made there does not count the opening report.
        QSignalSpy applied(report, &TControlObjectATTENDANCE_REPORT::reportApplied);
        if (!WaitFor([&] { return applied.count() >= 1 && m_session->idle(); })) return nullptr;
        return report;
    }

    static TFrmATTENDANCE_REPORT& form(TControlObjectATTENDANCE_REPORT* r) {
        return *r->ReportForm();
    }

    static void tickAll(TControlObjectATTENDANCE_REPORT* r) {
        TAttendanceRowsModel& e = *form(r).Employees();
        for (int row = 0; row < e.rowCount(); ++row) e.SetChecked(row, true);
    }

    // The server's own reply for one employee.
    protocol::TClientServerMessage serverReport(const std::string& employee) {
        // The connection has a single request message that is used again and again; without Clear,
        // a value left by an earlier request would travel with this one. The fields repeat the
        // period of openFor, with clock and registered time switched off.
        auto& r = m_other->RequestMessage();
        r.Clear();
        r.SetAsString("EMPLOYEE_UUID", employee);
        r.SetAsDate("START_DATE", ToWireDate(kFirst));
        r.SetAsDate("END_DATE", ToWireDate(kLast));
        r.SetAsBoolean("SHOW_CLOCK", false);
        r.SetAsBoolean("SHOW_REGISTERED_TIME", false);
        // A failed query gives an empty message, and a caller that reads a dataset should first
        // know that there is one. On success the reply is moved out of the connection, so the
        // caller keeps it while later requests on the same connection fill a new reply.
        if (!m_other->QueryServerSync("ATTENDANCE_REPORT_EMPLOYEE", 60)) return {};
        return std::move(m_other->ReplyMessage());
    }

    // The payroll database on the private Firebird server, made at the first
    // call, with its table ASISTENCIA_QUILTERA; every call names it in the
    // server's payroll setting again (a test may have changed it).
    // m_payrollCheck is open on it; false, with m_payrollError, when it
    // could not be made.
    bool preparePayroll() {
        // The block makes the database once; what follows it runs on each call. Most failures
        // inside set m_payrollError and return before the connection is open, so a later test
        // tries again from the start.
        if (!m_payrollCheck.IsOpen()) {
            std::map<std::string, std::string> server;
            // The file holds NAME=value lines. Each is split at its first "=", so a value may
            // contain further ones, and a line without any is passed over. When the file is
            // missing the loop reads nothing, the lookups below give empty strings, and the empty
            // host is reported as a server that did not start.
            std::ifstream in(QUILTERA_FB_ENV_FILE);
            std::string line;
            while (std::getline(in, line))
                if (auto eq = line.find('='); eq != std::string::npos)
                    server[line.substr(0, eq)] = line.substr(eq + 1);
            m_payrollHost = server["QUILTERA_FB_HOST"];
            if (m_payrollHost.empty()) {
                m_payrollError = QStringLiteral("the private Firebird server did not start");
                return false;
            }
            m_payrollAccount = {server["QUILTERA_FB_USER"], server["QUILTERA_FB_PASSWORD"]};
            // The database in the server's folder; the setting names it by
            // a short link (the setting holds 50 characters).
            const std::string pid = std::to_string(QCoreApplication::applicationPid());
            // The process id in both names keeps two runs on one machine apart. The long path in
            // the server's data folder is used to create and open the database here; the short
            // link is used in the setting, where the length counts.
            const std::string file = server["QUILTERA_FB_DATA"] + "/sueldos-" + pid + ".fdb";
            m_payrollLink = "/tmp/qsueldos-" + pid + ".fdb";
            if (!TPayrollDatabase::Create(m_payrollHost + ":" + file, m_payrollAccount,
                                          &m_payrollError))
                return false;
            // Making a link fails when the name is already taken, for instance by a link left from
            // an earlier process with the same id. Removing it first clears the way; when there is
            // none, the failed removal does no harm.
            QFile::remove(QString::fromStdString(m_payrollLink));
            if (!QFile::link(QString::fromStdString(file), QString::fromStdString(m_payrollLink))) {
                m_payrollError = QStringLiteral("no link to the payroll database");
                return false;
            }
            if (!m_payrollCheck.Open(m_payrollHost + ":" + file, m_payrollAccount,
                                     &m_payrollError) ||
                !m_payrollCheck.Execute(
                    "CREATE TABLE ASISTENCIA_QUILTERA (UUID VARCHAR(22) NOT NULL, "
                    "NUMERO_LIQUIDACION NUMERIC(18,0), LEGAJO INTEGER, HORAS_NORMALES "
                    "DOUBLE PRECISION, PRE_ENT_HORAS DOUBLE PRECISION, POS_SAL_HORAS "
                    "DOUBLE PRECISION, POS_ENT_HORAS DOUBLE PRECISION, PRE_SAL_HORAS "
                    "DOUBLE PRECISION, AUSENCIAS INTEGER, PRESENCIAS INTEGER, "
                    "HORAS_TOTALES DOUBLE PRECISION, ESTADO CHAR(1))",
                    &m_payrollError))
                return false;
            WritePayrollAccount(m_payrollAccount);
        }
        // With a host name of nine letters and a five-digit process id the address has 33
        // characters: 10 with the colon, 14 for "/tmp/qsueldos-", 5 and 4. A longer host could
        // pass the limit of 50, and it is better to stop here with a clear text than to store an
        // address that does not fit.
        const std::string address = m_payrollHost + ":" + m_payrollLink;
        if (address.size() > 50) {
            m_payrollError = QStringLiteral("the payroll address is too long");
            return false;
        }
        // The payroll address is the server's setting.
        auto& r = m_other->RequestMessage();
        // Sent on each call, not just when the database is made:
        // payrollExportWritesAndUpdatesItsRows leaves the setting on an address that cannot be
        // reached, and the payroll tests after it would otherwise export to nowhere. If the server
        // refuses, its own text becomes the error.
        r.Clear();
        r.SetAsString("BASE", address);
        if (!m_other->QueryServerSync("SUELDOS_CONFIG_UPDATE", 20)) {
            m_payrollError =
                QString::fromStdString(m_other->ReplyMessage().GetAsString("ERROR_MSG"));
            return false;
        }
        return true;
    }

  private slots:
    // The sinks are installed before the server and the session start, so a box raised during
    // start-up is recorded and not shown, which would leave the run waiting for a person. The
    // order after that matters too: server, session, menu entries, second connection, and then the
    // rows.
    void initTestCase() {
        SetMessageSink([this](const QString& caption, const QString& text) {
            m_captions.push_back(caption);
            m_messages.push_back(text);
        });
        // Answers No to each question, so a test that would need a Yes has to install another
        // sink. The box text is not kept, as questions are not among the messages the tests look
        // at.
        SetConfirmationSink([](const QString&) { return false; });
        m_world = std::make_unique<ServerWorld>();
        QVERIFY(m_world->ready);
        m_session = std::make_unique<Session>(*m_world);
        QVERIFY(m_session->loggedIn);
        InstallReportActions(*m_session->main);
        m_other = m_world->connect();
        QVERIFY(m_other);
        QVERIFY(LoginSync(*m_other, kAdminUser, kAdminPassword));
        // Named after the second connection has logged in, so the session's connection is the
        // current one when the tests begin. The tests wait on this session's idle(), while m_other
        // remains a client of its own.
        SetCurrentClient(m_session->connection.get());
        // The statements run one at a time and are committed together by SQL_COMMIT below. On a
        // failure the text of the statement is printed, which points to the row at fault.
        for (const std::string& row : scenarioRows())
            QVERIFY2(SeedSql(*m_other, "SQL_EXEC", row), row.c_str());
        QVERIFY(SeedSql(*m_other, "SQL_COMMIT", ""));
        // The colour has the same value for red and blue (CC, FF, CC), so the test that reads it
        // back from the grid does not depend on the order in which the number packs them.
        const std::string kind = AddObservationKind(*m_other, "Aviso", 0x00CCFFCC);
        QVERIFY(!kind.empty());
        // Placed on Wednesday the 4th, the day on which this employee has no punch, so absence and
        // observation meet on one day. The text is passed as Latin-1 bytes, one per accented
        // letter, and must come back from the window as the same Unicode text.
        QVERIFY(AddObservation(*m_other, "EMP-JP1", kind, QDate(2025, 6, 4),
                               QStringLiteral("Avisó por teléfono").toLatin1().toStdString()));
    }
    void cleanupTestCase() {
        // The payroll connection is closed before its link is removed; removing a symbolic link
        // leaves the database file behind it alone. The two clients then go before the server they
        // are connected to.
        m_payrollCheck.Close();
        if (!m_payrollLink.empty()) QFile::remove(QString::fromStdString(m_payrollLink));
        m_other.reset();
        m_session.reset();
        m_world.reset();
    }
    // QtTest calls this before each test, so the boxes of one test are not blamed on the next.
    // Both lists are emptied together to keep their positions matching.
    void init() {
        m_messages.clear();
        m_captions.clear();
    }
    void cleanup() {
        // Windows left open would receive the next test's pushes and spoil its window count; the
        // menu test, for one, expects to find exactly one window. Pending events run here, before
        // the next test opens anything.
        m_session->main->CloseChildren();
        QCoreApplication::processEvents();
    }

    // --- the printed pages, on small tables

    void printedPagesKeepPunchesSundaysAndPageBreaks() {
        // Saturday 07/06 with a punch at midnight, Sunday 08/06, then rows to
        // fill the page: line 10 onwards, a rule before the Sunday.
        protocol::MemTable days = AttendanceDayTable(0);
        // An entry at minute 0 sets the time, and the two statements below turn the row into what
        // the server sends for midnight: a null time next to a punch key. The key is what tells it
        // from a day without a punch, so the page must print 00:00.
        addDay(days, QDate(2025, 6, 7), 0, 0);
        // A midnight punch arrives as a null time with its key.
        days.setNull(days.fieldIndex("ENT_1"));
        days.setString(days.fieldIndex("ENTU_1"), "PUNCH-MIDNIGHT");
        // The loop leaves the variable one day past the last row: 45 days from 8 June end on 22
        // July and it stands on the 23rd. That is why the period passed below ends at addDays(-1).
        // With the Saturday there are 46 day rows, more than one page holds.
        QDate day(2025, 6, 8);
        for (int i = 0; i < 45; ++i, day = day.addDays(1)) addDay(days, day, 8 * 60, 8 * 60);
        protocol::MemTable notes;
        notes.addFieldDef({"OBSERVATION_DATE", protocol::FieldType::Date, 0});
        notes.addFieldDef({"EMPLOYEE_OBSERVATIONS_KIND_DESC", protocol::FieldType::String, 50});
        notes.addFieldDef({"OBSERVATION", protocol::FieldType::Memo, 0});
        notes.open();
        // Thirty notes on a single date make the observations long enough to need a page break of
        // their own. They are numbered so that the count at the end shows whether one was lost at
        // a break.
        for (int i = 0; i < 30; ++i) {
            notes.append();
            notes.setDateTime(0, ToWireDate(QDate(2025, 6, 7)));
            notes.setString(1, "Aviso");
            notes.setString(2, "Nota " + std::to_string(i + 1));
        }
        // The fields are filled by position. Of the two flags the second is set here, while the
        // other printed-page tests leave both false; the "*INVALIDO*" expected before the
        // schedule's name goes with it.
        TAttendanceEmployee e{QStringLiteral("Juan Perez"),
                              QStringLiteral("101"),
                              QStringLiteral("PLANTA"),
                              QStringLiteral("Jornada"),
                              false,
                              true,
                              &days,
                              &notes};
        const TTextPageDocument doc =
            BuildAttendanceDocument({e}, {QDate(2025, 6, 7), day.addDays(-1), 0}, false);
        // A midnight punch prints; its zero totals do not.
        QCOMPARE(pageLine(doc, 0, 10), QStringLiteral("0:07/06/2025 sáb|15:00:00|99:NO|"));
        QVERIFY(!hasRule(doc, 0, 10) && hasRule(doc, 0, 11));
        QVERIFY(
            pageLine(doc, 0, 12).startsWith(QStringLiteral("0:08/06/2025 dom|15:08:00|63:08:00|")));
        QVERIFY(pageLine(doc, 0, 6).contains(QStringLiteral("*INVALIDO* - Jornada")));
        // Rows continue on the next page under the titles again.
        QVERIFY(pageLine(doc, 1, 8).startsWith(QStringLiteral("0:Fecha|")));
        QVERIFY(doc.PageCount() >= 3);
        // Observations break pages too: every line stays on a page.
        int noteLines = 0;
        // Checked over the whole document, since a break can go wrong on any page. A text placed
        // past the body's end would still be in the document and would pass a check by content
        // alone; the limit on its line number is what catches it.
        for (int p = 0; p < doc.PageCount(); ++p) {
            for (const auto& t : doc.PageAt(p).texts) {
                QVERIFY2(t.line < kLastBodyLine + 2, qPrintable(t.text));
                if (t.text.startsWith(QLatin1String("Nota "))) ++noteLines;
            }
            QCOMPARE(pageLine(doc, p, 1).section(QLatin1Char('|'), -2, -2),
                     QStringLiteral("116:Hoja: %1 de %2").arg(p + 1).arg(doc.PageCount()));
        }
        QCOMPARE(noteLines, 30);
    }

    // A month's sums of a hundred hours or more fill their six cells; the
    // absence count after them stays a number of its own.
    void aHundredHoursStaysApartFromTheAbsences() {
        struct Case {
            int days, absences;
            const char* total;  // the worked sum, then the count, as they read
        };
        // The days have eight hours each: 31 give 248:00, 13 give 104:00 and 12 give 96:00. The
        // absence mark does not take hours away in these rows, so a large sum and a two-digit
        // count can stand side by side. The number of blanks is part of the check, because both
        // figures are right-hand neighbours in fixed columns.
        const Case cases[] = {{31, 0, "248:00   0"},
                              {31, 3, "248:00   3"},
                              {13, 12, "104:00  12"},
                              {12, 1, "96:00    1"}};
        for (const Case& c : cases) {
            protocol::MemTable days = AttendanceDayTable(0);
            for (int d = 0; d < c.days; ++d)
                addDay(days, QDate(2025, 7, 1).addDays(d), 8 * 60, 8 * 60,
                       d < c.absences ? "SI" : "NO");
            // Both employees point at the same day table, which must outlive the document's
            // building. Asking for the summary puts it on page 0 and the first employee on page 1,
            // and the two checks below use those page numbers.
            std::vector<TAttendanceEmployee> two(
                2, {QStringLiteral("Juan Perez"), QStringLiteral("101"), QStringLiteral("PLANTA"),
                    QStringLiteral("Jornada"), false, false, &days, nullptr});
            const TTextPageDocument doc =
                BuildAttendanceDocument(two, {QDate(2025, 7, 1), QDate(2025, 7, 31), 0}, true);
            // The summary row: worked at 124, the count under "Aus." (130).
            QCOMPARE(printedLine(doc, 0, 6).mid(118).trimmed(), QString::fromLatin1(c.total));
            // The employee's "Totales" line: worked at 93, "Aus." at 99.
            int totals = -1;
            for (int line = 10; line < TTextPageDocument::kLines && totals < 0; ++line)
                if (printedLine(doc, 1, line).startsWith(QLatin1String("Totales"))) totals = line;
            QVERIFY(totals > 0);
            // The same figures stand 31 columns further left here: the sum starts at 93 and
            // "248:00" ends at 98, with three blanks before a one-digit count at 102. The cut
            // begins at 87, so a sum that started too early would show its extra characters.
            QCOMPARE(printedLine(doc, 1, totals).mid(87).trimmed(), QString::fromLatin1(c.total));
        }
    }

    // The day table keeps within its rules: every title, day cell and the
    // "Totales" line (sums of a hundred hours, two-digit absence counts)
    // ends at or before the rules' last cell, in both report models.
    void theDayTableKeepsWithinItsRules() {
        // The two models print different columns and so have different widths. The rows are chosen
        // for the widest texts: 31 days of eight hours for 248:00, with twelve of them marked
        // absent.
        for (const int model : {0, 1}) {
            protocol::MemTable days = AttendanceDayTable(model);
            for (int d = 0; d < 31; ++d)
                addDay(days, QDate(2025, 7, 1).addDays(d), 8 * 60, 8 * 60, d < 12 ? "SI" : "NO");
            const TTextPageDocument doc = BuildAttendanceDocument(
                {{QStringLiteral("Juan Perez"), QStringLiteral("101"), QStringLiteral("PLANTA"),
                  QStringLiteral("Jornada"), false, false, &days, nullptr}},
                {QDate(2025, 7, 1), QDate(2025, 7, 31), model}, false);
            bool totalsSeen = false;
            for (int p = 0; p < doc.PageCount(); ++p) {
                const TTextPageDocument::Page& page = doc.PageAt(p);
                // The right edge is taken from the page itself, as the furthest rule found on it,
                // so the test needs no fixed width for each model. The next check makes sure the
                // page has a rule; without one there would be no edge to compare with.
                int ruleEnd = -1;
                for (const auto& r : page.rules) {
                    QCOMPARE(r.fromColumn, 0);
                    ruleEnd = std::max(ruleEnd, r.toColumn);
                }
                QVERIFY(ruleEnd > 0);
                for (const auto& t : page.texts) {
                    if (t.line < 8) continue;  // the heading and the page number
                    if (t.text == QStringLiteral("Totales")) totalsSeen = true;
                    // The last cell of a text is its column plus its length minus 1: "NO" at
                    // column 99 ends in cell 100. Leaving out the minus 1 would refuse a text that
                    // ends exactly under the rule's last cell.
                    QVERIFY2(t.column + t.text.size() - 1 <= ruleEnd,
                             qPrintable(QStringLiteral("model %1, line %2: \"%3\" at %4 past %5")
                                            .arg(model)
                                            .arg(t.line)
                                            .arg(t.text)
                                            .arg(t.column)
                                            .arg(ruleEnd)));
                }
            }
            // Without this the loop could pass although the totals line was missing or had other
            // words, because it looks only at texts that are there.
            QVERIFY(totalsSeen);
        }
    }

    void summaryContinuesPastFortyEmployees() {
        protocol::MemTable days = AttendanceDayTable(0);
        addDay(days, QDate(2025, 6, 2), 8 * 60, 30 * 60 + 45, "SI");
        std::vector<TAttendanceEmployee> employees;
        for (int i = 1; i <= 45; ++i)
            employees.push_back({QStringLiteral("Empleado %1").arg(i), QString::number(i),
                                 QStringLiteral("PLANTA"), QStringLiteral("Jornada"), false, false,
                                 &days, nullptr});
        const TTextPageDocument doc = BuildAttendanceDocument(employees, {kFirst, kLast, 0}, true);
        QCOMPARE(doc.PageCount(), 2 + 45);
        QVERIFY(pageLine(doc, 0, 45).startsWith(QStringLiteral("0:Empleado 40|50:40|")));
        QVERIFY(pageLine(doc, 0, 45).contains(QStringLiteral("94:30:45|")));
        QVERIFY(pageLine(doc, 0, 45).endsWith(QStringLiteral("133:1|")));
        QVERIFY(pageLine(doc, 0, 46).isEmpty());
        QVERIFY(pageLine(doc, 1, 5).startsWith(QStringLiteral("0:Empleado|")));
        QVERIFY(pageLine(doc, 1, 6).startsWith(QStringLiteral("0:Empleado 41|")));
        QVERIFY(pageLine(doc, 1, 10).startsWith(QStringLiteral("0:Empleado 45|")));
        QVERIFY(pageLine(doc, 46, 1).contains(QStringLiteral("Hoja: 47 de 47")));
        // Model 1 prints the excess time where model 0 has its four columns.
        protocol::MemTable excess = AttendanceDayTable(1);
        // Nine hours in all with one hour of excess, 3,600,000 ms. No summary is asked for, so the
        // employee is on page 0. Normal and total hours both read 09:00 because addDay fills the
        // two alike, and the excess has its own column at 69 between them.
        addDay(excess, QDate(2025, 6, 2), 8 * 60, 9 * 60);
        excess.setDateTime(excess.fieldIndex("TOTAL_EXCEDENTES"),
                           protocol::DateTime::fromMilliseconds(3'600'000));
        const TTextPageDocument one = BuildAttendanceDocument(
            {{QStringLiteral("A"), QStringLiteral("1"), {}, {}, false, false, &excess, nullptr}},
            {kFirst, kLast, 1}, false);
        QVERIFY(pageLine(one, 0, 8).contains(QStringLiteral("69:Exced|75:Total|81:Aus.|")));
        QVERIFY(pageLine(one, 0, 10).contains(QStringLiteral("63:09:00|69:01:00|75:09:00|81:NO|")));
    }

    // A summary text longer than its column wraps inside it (at blanks, a
    // longer word in pieces): nothing reaches the next column, and the next
    // employee's row follows the wrapped one; a row that no longer fits on
    // the summary page goes whole to the next one.
    void summaryTextsWrapInsideTheirColumns() {
        // The first text has 18 characters for a width of 15: "OFICINA 8-12" takes 12 and the next
        // word would reach 18, so it moves down whole. In the second, the word of twenty letters
        // fits on no line of 9; it starts on a fresh one and is cut into 9, 9 and 2, and the
        // double blank before it leaves no trace.
        QCOMPARE(ColumnLines(QStringLiteral("OFICINA 8-12 13-17"), 15),
                 QStringList({QStringLiteral("OFICINA 8-12"), QStringLiteral("13-17")}));
        QCOMPARE(ColumnLines(QStringLiteral("A  ABCDEFGHIJKLMNOPQRST"), 9),
                 QStringList({QStringLiteral("A"), QStringLiteral("ABCDEFGHI"),
                              QStringLiteral("JKLMNOPQR"), QStringLiteral("ST")}));
        QCOMPARE(ColumnLines(QStringLiteral("Jornada"), 15),
                 QStringList{QStringLiteral("Jornada")});
        // A text of blanks gives no line at all, not one empty line. A caller must therefore not
        // count on a first element.
        QVERIFY(ColumnLines(QStringLiteral("  "), 15).isEmpty());

        protocol::MemTable days = AttendanceDayTable(0);
        addDay(days, QDate(2025, 6, 2), 8 * 60, 35 * 60 + 35);
        const TAttendanceEmployee shortOne{QStringLiteral("Ana Gomez"),
                                           QStringLiteral("102"),
                                           QStringLiteral("PLANTA"),
                                           QStringLiteral("Jornada"),
                                           false,
                                           false,
                                           &days,
                                           nullptr};
        // Both the sector and the schedule are too long for their columns and wrap to two lines,
        // so this row is two lines high. It is used first as a row with a neighbour below it and
        // later as the row that does not fit.
        const TAttendanceEmployee longOne{QStringLiteral("Juan Perez"),
                                          QStringLiteral("101"),
                                          QStringLiteral("ADMINISTRACION CENTRAL NORTE"),
                                          QStringLiteral("OFICINA 8-12 13-17"),
                                          false,
                                          false,
                                          &days,
                                          nullptr};
        const TTextPageDocument doc =
            BuildAttendanceDocument({longOne, shortOne}, {kFirst, kLast, 0}, true);
        // The reported page read "OFICINA 8-12 13 35:35".
        QCOMPARE(printedLine(doc, 0, 6).mid(60, 39),
                 QStringLiteral("ADMINISTRACION    OFICINA 8-12    35:35"));
        QVERIFY(pageLine(doc, 0, 6).endsWith(QStringLiteral("124:35:35|133:0|")));
        QCOMPARE(printedLine(doc, 0, 7).mid(60).trimmed(),
                 QStringLiteral("CENTRAL NORTE     13-17"));
        QVERIFY(pageLine(doc, 0, 8).startsWith(QStringLiteral("0:Ana Gomez|50:102|60:PLANTA|")));
        // Each summary text ends before the next column begins.
        const int starts[] = {0, 50, 60, 78, 94};
        for (const auto& t : doc.PageAt(0).texts) {
            if (t.line < 6 || t.column >= 94) continue;
            // Finds the first column start to the right of the text. Texts from column 94 on are
            // skipped above, so there is one to find. The comparison is strict and keeps at least
            // one blank between columns: a text at 60 may have 17 characters, ending before cell
            // 77, while 18 would touch the column at 78.
            const int* next = std::upper_bound(std::begin(starts), std::end(starts), t.column);
            QVERIFY2(t.column + t.text.size() < *next, qPrintable(t.text));
        }

        // Forty rows fill a summary page; a wrapped fortieth row goes whole to
        // the next page.
        std::vector<TAttendanceEmployee> many(39, shortOne);
        many.push_back(longOne);
        const TTextPageDocument pages = BuildAttendanceDocument(many, {kFirst, kLast, 0}, true);
        QCOMPARE(pages.PageCount(), 2 + 40);
        QVERIFY(pageLine(pages, 0, 44).startsWith(QStringLiteral("0:Ana Gomez|")));
        QVERIFY(pageLine(pages, 0, 45).isEmpty());
        QVERIFY(pageLine(pages, 1, 6).startsWith(QStringLiteral("0:Juan Perez|")));
        QVERIFY(pageLine(pages, 1, 7).contains(QStringLiteral("78:13-17|")));
    }

    void sheetNamesAreCutCleanedAndNumbered() {
        struct Case {
            const char* name;
            const char* expected;
        };
        // The list is shared by the cases and grows with each name given out, so their order
        // matters: the second equal name becomes "(2)" because the first is already in it. It
        // starts with the summary's name, which an employee called the same must not take. Names
        // differing in case alone count as equal.
        std::vector<QString> used{QStringLiteral("RESUMEN")};
        const Case cases[] = {
            {"  Juan Perez ", "Juan Perez"},
            {"Juan Perez", "Juan Perez (2)"},
            {"JUAN PEREZ", "JUAN PEREZ (3)"},
            {"resumen", "resumen (2)"},
            {"A/B:C*D?E[F]G\\H", "ABCDEFGH"},
            {"Maria de los Angeles Fernandez Ochoa", "Maria de los Angeles Fernandez "},
            {"Maria de los Angeles Fernandez Ochoa", "Maria de los Angeles Fernan (2)"},
            {"'''", "Empleado"},
        };
        // The long name is cut at 31 characters, which leaves its 31st, a blank, in place. To
        // number it, the name is cut to 27 so that the four characters of " (2)" still fit. A name
        // of quotes alone has nothing left after cleaning and gets the general name.
        for (const Case& c : cases)
            QCOMPARE(AttendanceSheetName(QString::fromUtf8(c.name), used),
                     QString::fromUtf8(c.expected));
        // 31 characters is the longest sheet name Excel accepts. The check covers the numbered
        // names as well, where the suffix could have pushed the length over.
        for (const QString& name : used) QVERIFY(name.size() <= 31);
    }

    // --- the window against the server

    void windowShowsTheServersDaysAndTotals() {
        // Opened by name, as an employee's contextual action opens it.
        TControlObjectATTENDANCE_REPORT* report = openFor(QStringLiteral("EMP-JP1"));
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = form(report);
        QCOMPARE(f.StartDate()->date(), kFirst);
        QCOMPARE(f.EndDate()->date(), kLast);
        QCOMPARE(report->LastEmployeeUUID(), std::string("EMP-JP1"));
        QCOMPARE(f.HeaderValue("NAME")->text(), QStringLiteral("Juan Perez"));
        QCOMPARE(f.HeaderValue("EMPLOYEE_FILE")->text(), QStringLiteral("101"));
        QCOMPARE(f.HeaderValue("HOUR_KIND_DESC")->text(), QStringLiteral("Jornada"));
        QCOMPARE(f.HeaderValue("SECTOR_DESC")->text(), QStringLiteral("PLANTA"));
        // Asked through the second connection after the window has its report, so the two are
        // separate replies for the same employee and period. The window's cells and footer are
        // then compared with this one.
        protocol::TClientServerMessage server = serverReport("EMP-JP1");
        QVERIFY(server.DatasetCount() > 0);
        const protocol::MemTable& days = server.Dataset(0);
        QCOMPARE(f.Days()->rowCount(), int(days.rowCount()));
        QCOMPARE(f.Days()->CellText(0, 0), QStringLiteral("02/06/2025 lun"));
        QCOMPARE(f.Days()->CellText(0, f.Days()->ColumnOf("ENTS_1")),
                 CellText(days, 0, days.fieldIndex("ENTS_1")));
        // The footer shows the server's own period totals.
        auto footer = [&f](const char* field) {
            return f.Footer()->CellText(0, f.Footer()->ColumnOf(field));
        };
        QCOMPARE(footer("TOTAL"), TotalText(server.GetAsDateTime("TNormal").milliseconds()));
        QCOMPARE(footer("TOTAL_TOTAL"), TotalText(server.GetAsDateTime("TTotal").milliseconds()));
        QCOMPARE(footer("TOTAL_POSENTHORA"),
                 TotalText(server.GetAsDateTime("TPosEnt").milliseconds()));
        // Guards the comparisons above: had both sides been empty or zero, they would agree and
        // prove nothing.
        QVERIFY(footer("TOTAL_TOTAL") != QLatin1String("00:00"));
        // Wednesday 4 is an absence.
        const int wednesday = f.Days()->FindRow("MISSES", QStringLiteral("SI"));
        // FindRow gives the first match, which is Wednesday the 4th. The last Monday has no punch
        // in the scenario either, so the number of absences is not fixed here; it is compared with
        // SumDayRows over the server's rows and must be at least 1.
        QVERIFY(wednesday >= 0);
        QCOMPARE(f.Days()->CellText(wednesday, 0), QStringLiteral("04/06/2025 mié"));
        QCOMPARE(footer("MISSES"), QString::number(SumDayRows(days).absences));
        QVERIFY(SumDayRows(days).absences >= 1);
        // Its observation, painted in its kind's colour.
        const int note =
            f.Observations()->FindRow("OBSERVATION", QStringLiteral("Avisó por teléfono"));
        QVERIFY(note >= 0);
        QCOMPARE(f.Observations()
                     ->data(f.Observations()->index(note, 0), Qt::BackgroundRole)
                     .value<QColor>(),
                 QColor(0xCC, 0xFF, 0xCC));
        // Model 0: the four early/late columns, no "Excedente".
        QVERIFY(!f.DayGrid()->isColumnHidden(f.Days()->ColumnOf("TOTAL_POSENTHORA")));
        QVERIFY(f.DayGrid()->isColumnHidden(f.Days()->ColumnOf("TOTAL_EXCEDENTES")));
        // Another employee: his report replaces the grid.
        QSignalSpy applied(report, &TControlObjectATTENDANCE_REPORT::reportApplied);
        f.EmployeeGrid()->setCurrentIndex(
            f.Employees()->index(f.Employees()->FindRow("UUID", QStringLiteral("EMP-JP2")), 1));
        // The current row was changed in the employee list just above, and the window answers by
        // asking for that employee. The spy was made before the change, so this report is counted
        // even if it arrives at once.
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        QCOMPARE(f.HeaderValue("EMPLOYEE_FILE")->text(), QStringLiteral("102"));
        QCOMPARE(f.HeaderValue("HOUR_KIND_DESC")->text(), QStringLiteral("Noche"));
        QCOMPARE(f.Footer()->CellText(0, f.Footer()->ColumnOf("TOTAL_TOTAL")),
                 TotalText(serverReport("EMP-JP2").GetAsDateTime("TTotal").milliseconds()));
        const QString shots = qEnvironmentVariable("QUILTERA_SHOT_DIR");
        if (!shots.isEmpty()) {
            // The window as the user sees it: the main window on the screen,
            // the report maximized in it, and the whole screen taken.
            f.ObservationGrid()->setCurrentIndex({});
            m_session->main->showMaximized();
            QTest::qWait(800);
            QVERIFY(m_session->main->grab().save(QDir(shots).filePath("attendance-report.png")));
            // Calls the import program of ImageMagick to take the whole screen. Its result is not
            // looked at: the picture is an extra for people to view, and a machine without the
            // program should not fail the test for it.
            QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"),
                               QDir(shots).filePath(QStringLiteral("attendance-screen.png"))});
        }
        // Any box during the test fails it and prints the box's text. The conditional is needed
        // because the macro may evaluate its description even when the check holds, and front() on
        // an empty vector is undefined.
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.front()));
    }

    // The period typed as a person types it (a click and Ctrl+A over the
    // first date, Tab to the last one) is the period the server reports.
    void periodTypedByHandIsThePeriodReported() {
        TControlObjectATTENDANCE_REPORT* report = openFor(QStringLiteral("EMP-JP1"));
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = form(report);
        m_session->main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_session->main.get()));
        // Both fields must be the program's own date editor, since the typing below relies on its
        // behaviour: a short "3/6/25" has to become 3 June 2025.
        QVERIFY(qobject_cast<client::TDateEdit*>(f.StartDate()) &&
                qobject_cast<client::TDateEdit*>(f.EndDate()));
        QSignalSpy applied(report, &TControlObjectATTENDANCE_REPORT::reportApplied);
        client_test::enter(f.StartDate(), client_test::TEnter::All);
        client_test::typeInto(f.StartDate(), QStringLiteral("3/6/25"));
        // Tab does two jobs: it leaves the first field and must bring the focus to the last date.
        // The next text is typed without a click, so a changed tab order would send it to another
        // field; the focus is checked first for that reason.
        QTest::keyClick(f.StartDate(), Qt::Key_Tab);
        QVERIFY(f.EndDate()->hasFocus());
        client_test::typeInto(f.EndDate(), QStringLiteral("08/06/2025"));
        QCOMPARE(f.StartDate()->date(), QDate(2025, 6, 3));
        QCOMPARE(f.EndDate()->date(), QDate(2025, 6, 8));
        // The row count is part of the wait because a report may come in between: with the new
        // start and the old end, 3 to 9 June gives seven rows. Six rows, 3 to 8 June, are there
        // once both dates have been taken in.
        QVERIFY(WaitFor([&] {
            return applied.count() >= 1 && m_session->idle() && f.Days()->rowCount() == 6;
        }));
        QCOMPARE(f.Days()->CellText(0, 0), QStringLiteral("03/06/2025 mar"));
        QCOMPARE(f.Days()->CellText(5, 0), QStringLiteral("08/06/2025 dom"));
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.front()));
    }

    // A start typed after the end gives no report and says so once, when
    // the field is left, as the other period fields do; printing is refused
    // with the same words; a period in order again reports again.
    void aPeriodEndingBeforeItStartsIsRefused() {
        TControlObjectATTENDANCE_REPORT* report = openFor(QStringLiteral("EMP-JP1"));
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = form(report);
        m_session->main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_session->main.get()));
        QVERIFY(WaitFor([&] { return m_session->idle() && f.Days()->rowCount() > 0; }));
        client_test::enter(f.StartDate(), client_test::TEnter::All);
        client_test::typeInto(f.StartDate(), QStringLiteral("15/06/2025"));
        // The field already holds the typed date while it has the focus, before the period is
        // judged. The complaint is expected after Tab, and a single time.
        QCOMPARE(f.StartDate()->date(), QDate(2025, 6, 15));
        QTest::keyClick(f.StartDate(), Qt::Key_Tab);
        QVERIFY(WaitFor([&] { return m_session->idle(); }));
        QCOMPARE(m_messages, std::vector<QString>{QString::fromUtf8(kPeriodOutOfOrderText)});
        // The old rows must go as well. Left in the grid, they would stand under a period they do
        // not belong to.
        QCOMPARE(f.Days()->rowCount(), 0);
        // The file name is given, yet no page is made and 0 comes back. The same text is recorded
        // a second time, so the list has two entries.
        QCOMPARE(report->PrintToPdf(outputFile(QStringLiteral("al-reves.pdf"))), 0);
        QCOMPARE(m_messages.size(), size_t(2));
        QCOMPARE(m_messages.back(), QString::fromUtf8(kPeriodOutOfOrderText));

        m_messages.clear();
        QSignalSpy applied(report, &TControlObjectATTENDANCE_REPORT::reportApplied);
        client_test::enter(f.EndDate(), client_test::TEnter::All);
        client_test::typeInto(f.EndDate(), QStringLiteral("16/06/2025"));
        QTest::keyClick(f.EndDate(), Qt::Key_Tab);
        // From 15 to 16 June are two days, so two rows show that the corrected period was
        // reported. The messages were emptied above, and the last check therefore covers the
        // recovery alone.
        QVERIFY(WaitFor([&] {
            return applied.count() >= 1 && m_session->idle() && f.Days()->rowCount() == 2;
        }));
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.front()));
    }

    void punchOfAnotherSessionAppears() {
        TControlObjectATTENDANCE_REPORT* report = openFor(QStringLiteral("EMP-ANA"));
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = form(report);
        // The first 13 characters are the mark "*INVALIDO*" and the " - " after it. What follows
        // is left out of the comparison, as this employee has no sector at all.
        QCOMPARE(f.HeaderValue("SECTOR_DESC")->text().left(13), QStringLiteral("*INVALIDO* - "));
        // Row 0 is Monday the 2nd, so Friday the 6th is row 4 and the Saturday with the midnight
        // punch is the row after it. The date in the cell is checked at once, before the index is
        // used further.
        const int friday = 4;
        QCOMPARE(f.Days()->CellText(friday, 0), QStringLiteral("06/06/2025 vie"));
        // Her punch at midnight is shown (its time arrives as null, its text
        // and key do not).
        QCOMPARE(f.Days()->CellText(friday + 1, f.Days()->ColumnOf("ENTS_1")),
                 QStringLiteral("00:00:00"));
        // The cell must be empty before the push; otherwise finding 10:00:00 later could not be
        // credited to it.
        QVERIFY(f.Days()->CellText(friday, f.Days()->ColumnOf("ENTS_1")).isEmpty());
        QSignalSpy applied(report, &TControlObjectATTENDANCE_REPORT::reportApplied);
        // Another card, or a day outside the period: nothing.
        QVERIFY(AddPunch(*m_other, 7101, QDate(2025, 6, 6), QTime(18, 0)));
        // Stored for the right card but after the period's last day. Together with the punch of
        // card 7101 it tests both conditions separately: a day inside with the wrong card, and the
        // right card with a day outside.
        QVERIFY(AddPunch(*m_other, 7103, QDate(2025, 6, 20), QTime(9, 0)));
        // There is no event to wait for when nothing should happen, so the test gives the pushes a
        // fixed time to arrive and then looks at the count. A shorter wait could pass before a
        // wrong report had come.
        QTest::qWait(800);
        QCOMPARE(applied.count(), 0);
        // Hers inside the period: the report follows.
        QVERIFY(AddPunch(*m_other, 7103, QDate(2025, 6, 6), QTime(10, 0)));
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        QCOMPARE(f.Days()->CellText(friday, f.Days()->ColumnOf("ENTS_1")),
                 QStringLiteral("10:00:00"));
        // One report for the push, or one for each of the two copies this
        // program's two connections hand the window, when they come apart.
        QTest::qWait(300);
        QVERIFY2(applied.count() <= 2, qPrintable(QString::number(applied.count())));
        QCOMPARE(f.Days()->CellText(friday, f.Days()->ColumnOf("ENTS_1")),
                 QStringLiteral("10:00:00"));
    }

    void observationOfAnotherSessionAppears() {
        TControlObjectATTENDANCE_REPORT* report = openFor(QStringLiteral("EMP-JP2"));
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = form(report);
        // Taken before anything is stored, so the test compares growth and does not depend on what
        // the employee already had.
        const int before = f.Observations()->rowCount();
        const std::string kind = AddObservationKind(*m_other, "Llamado", 0x00FFCCCC);
        // Outside the period: not shown; inside: appended at once.
        QVERIFY(AddObservation(*m_other, "EMP-JP2", kind, QDate(2025, 7, 1), "Fuera"));
        QVERIFY(AddObservation(*m_other, "EMP-JP2", kind, QDate(2025, 6, 5),
                               QStringLiteral("Llamó").toLatin1().toStdString()));
        QVERIFY(WaitFor([&] { return f.Observations()->rowCount() > before; }, 5000));
        QTest::qWait(300);
        QCOMPARE(f.Observations()->rowCount(), before + 1);
        // The new row is expected last in the model behind f.Observations(). The order seen on the
        // screen is another matter: observationsAreByDateAscending reads it through the grid's own
        // model.
        QCOMPARE(f.Observations()->CellText(before, 0), QStringLiteral("05/06/2025"));
        QCOMPARE(f.Observations()->CellText(before, 1), QStringLiteral("Llamado"));
        QCOMPARE(f.Observations()->CellText(before, 2), QStringLiteral("Llamó"));
    }

    void menuBringsTheOpenReportForwardAndLateRepliesAreDropped() {
        QAction* entry = m_session->main->Action("MnuReporteAsistenciaClick");
        QVERIFY(entry && entry->isEnabled());
        // The entry is triggered twice in a row; the second time must find the window of the
        // first, even though its data may still be on the way, so one window is counted.
        entry->trigger();
        entry->trigger();
        QCOMPARE(m_session->main->MdiArea()->subWindowList().size(), qsizetype(1));
        auto* report = dynamic_cast<TControlObjectATTENDANCE_REPORT*>(
            qobject_cast<TBaseForm*>(m_session->main->MdiArea()->subWindowList().first()->widget())
                ->ControlObject());
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = form(report);
        // The last thirty days by default.
        QCOMPARE(f.StartDate()->date(), QDate::currentDate().addDays(-30));
        QCOMPARE(f.EndDate()->date(), QDate::currentDate());
        QVERIFY(WaitFor([&] { return f.Employees()->rowCount() > 0 && m_session->idle(); }));
        {
            // The signals of the start field are blocked while it is set, so no report is asked
            // for with the new start and the old end. The block ends with these braces, and the
            // change of the end date is then announced as usual with both dates in place.
            const QSignalBlocker quiet(f.StartDate());
            f.StartDate()->setDate(kFirst);
        }
        f.EndDate()->setDate(kLast);
        // The user moves on before the first employee's report arrives:
        // only the last one is shown.
        QSignalSpy applied(report, &TControlObjectATTENDANCE_REPORT::reportApplied);
        // The three selections follow each other without returning to the event loop, so no reply
        // can be handled between them. EMP-JP2 is last and must be the one shown, even if the
        // replies of the others come later.
        for (const char* uuid : {"EMP-JP1", "EMP-ANA", "EMP-JP2"})
            f.EmployeeGrid()->setCurrentIndex(
                f.Employees()->index(f.Employees()->FindRow("UUID", QString::fromLatin1(uuid)), 1));
        QVERIFY(WaitFor([&] { return m_session->idle() && applied.count() >= 1; }));
        QTest::qWait(200);
        // Exactly one applied report: the replies for the employees left behind are dropped, not
        // shown and then replaced. The short wait before it gives a late one time to appear.
        QCOMPARE(applied.count(), 1);
        QCOMPARE(f.HeaderValue("EMPLOYEE_FILE")->text(), QStringLiteral("102"));
        QCOMPARE(f.Footer()->CellText(0, f.Footer()->ColumnOf("TOTAL_TOTAL")),
                 TotalText(serverReport("EMP-JP2").GetAsDateTime("TTotal").milliseconds()));
    }

    void tickingAGroupReplacesTheTicks() {
        TControlObjectATTENDANCE_REPORT* report = openFor(QStringLiteral("EMP-JP1"));
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = form(report);
        TAttendanceRowsModel& e = *f.Employees();
        // This employee is not in the group. Ticking him beforehand is what makes the test tell
        // replacing from adding: afterwards his tick must be gone.
        e.SetChecked(e.FindRow("UUID", QStringLiteral("EMP-JP2")), true);
        QSignalSpy applied(report, &TControlObjectATTENDANCE_REPORT::selectionApplied);
        const int group = f.Groups()->FindRow("DESCRIPTION", QStringLiteral("Turno A"));
        QVERIFY(group >= 0);
        // Ticked from the keyboard: Space on the group's name.
        f.GroupGrid()->setCurrentIndex(f.Groups()->index(group, 1));
        QTest::keyClick(f.GroupGrid(), Qt::Key_Space);
        QVERIFY(f.Groups()->Checked(group));
        // The group's own tick is there at once, but the employees' ticks follow with the
        // selectionApplied signal, so they are read after it.
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }));
        QVERIFY(e.Checked(e.FindRow("UUID", QStringLiteral("EMP-JP1"))));
        QVERIFY(e.Checked(e.FindRow("UUID", QStringLiteral("EMP-ANA"))));
        QVERIFY(!e.Checked(e.FindRow("UUID", QStringLiteral("EMP-JP2"))));
    }

    void printedReportAndWorkbookHoldEveryEmployee() {
        TControlObjectATTENDANCE_REPORT* report = openFor(QStringLiteral("EMP-JP1"));
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = form(report);
        TAttendanceRowsModel& e = *f.Employees();
        for (const char* uuid : {"EMP-JP1", "EMP-JP2", "EMP-ANA"})
            e.SetChecked(e.FindRow("UUID", QString::fromLatin1(uuid)), true);
        const QString pdf = outputFile(QStringLiteral("asistencia.pdf"));
        const int pages = report->PrintToPdf(pdf);
        // One summary page and at least one page for each of the three employees. The exact number
        // is taken from the returned value and checked against the page numbers in the text.
        QVERIFY(pages >= 4);
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(QStringLiteral("RESUMEN DE FICHADAS")));
        QVERIFY(text.contains(QStringLiteral("Rango de Fechas: 02/06/2025 al 09/06/2025")));
        for (int p = 1; p <= pages; ++p)
            QVERIFY2(text.contains(QStringLiteral("Hoja: %1 de %2").arg(p).arg(pages)),
                     qPrintable(QString::number(p)));
        // The word stands once under each employee's days and not in the summary, so it counts the
        // sections. Two sections carry the same name, which shows that employees are told apart by
        // key and not by name.
        QCOMPARE(text.count(QStringLiteral("Totales")), 3);
        QCOMPARE(text.count(QStringLiteral("Empleado: Juan Perez")), 2);
        QVERIFY(text.contains(QStringLiteral("Empleado: Ana Gomez")));
        // Ana's punch at midnight.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("07/06/2025 sáb +00:00 +04:00"))));
        QVERIFY(text.contains(QStringLiteral("*INVALIDO* - *SIN TIPO HORARIO*")));
        QVERIFY(text.contains(QStringLiteral("Avisó por teléfono")));
        // The workbook: a summary and one sheet per employee.
        const QString book = outputFile(QStringLiteral("asistencia.xlsx"));
        QVERIFY(report->ExportToExcel(book));
        // In the list's order: by name, then key.
        QCOMPARE(sheetNames(book),
                 (QStringList{QStringLiteral("RESUMEN"), QStringLiteral("Ana Gomez"),
                              QStringLiteral("Juan Perez"), QStringLiteral("Juan Perez (2)")}));
        const std::string summary = zipMember(book, "xl/worksheets/sheet1.xml");
        const std::string strings = zipMember(book, "xl/sharedStrings.xml");
        QVERIFY(strings.find("Resumen de Fichadas") != std::string::npos);
        QVERIFY(strings.find("Total de Horas") != std::string::npos);
        QVERIFY(strings.find("Rango de fechas: 02/06/2025 al 09/06/2025") != std::string::npos);
        // The employees' lines start at row 5, so three of them end at row 7. The test with
        // several cards uses the same layout the other way round and expects no row 7 for two.
        QVERIFY(summary.find("<c r=\"A7\"") != std::string::npos);  // the third employee
        // A single employee: one sheet, no summary.
        for (int row = 0; row < e.rowCount(); ++row) e.SetChecked(row, false);
        const QString single = outputFile(QStringLiteral("asistencia-uno.xlsx"));
        QVERIFY(report->ExportToExcel(single));
        QCOMPARE(sheetNames(single), QStringList{QStringLiteral("Juan Perez")});
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.front()));
    }

    // An employee without a file number has none on paper or in the
    // workbook: his section, his summary line and his sheet leave it empty.
    void anEmployeeWithoutFileNumberHasNoneOnPaper() {
        for (const char* row :
             {"INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-SINNUM', 'Sin Numero', "
              "'P401')",
              "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, "
              "EMPLOYEE_HOURS_KIND_UUID, STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-SINNUM', NULL, "
              "'SEC-PLANTA', 'KIND-DAY', 'A', 'F')"})
            QVERIFY2(SeedSql(*m_other, "SQL_EXEC", row), row);
        // Committed before the window is opened below, so that the employee is in the list the
        // window reads and openFor can select him.
        QVERIFY(SeedSql(*m_other, "SQL_COMMIT", ""));
        TControlObjectATTENDANCE_REPORT* report = openFor(QStringLiteral("EMP-SINNUM"));
        QVERIFY(report);
        TAttendanceRowsModel& e = *form(report).Employees();
        // As the list shows him: no file number.
        QCOMPARE(
            e.Value(e.FindRow("UUID", QStringLiteral("EMP-SINNUM")), "EMPLOYEE_FILE").trimmed(),
            QString());
        // Two employees are ticked so that a summary is made, and the second one has a file
        // number. That gives a line and a section to compare with: the missing number must be
        // blank while 103 still prints.
        for (const char* uuid : {"EMP-SINNUM", "EMP-ANA"})
            e.SetChecked(e.FindRow("UUID", QString::fromLatin1(uuid)), true);
        const QString pdf = outputFile(QStringLiteral("asistencia-sin-legajo.pdf"));
        QVERIFY(report->PrintToPdf(pdf) >= 3);
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(QStringLiteral("Empleado: Sin Numero")));
        // With (?m) the pattern is held to one line: the label and its colon, and then nothing but
        // blanks. The check after it excludes a 0 in that place, which is what an empty number
        // turns into when it is read as an integer.
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("(?m)^\\s*Legajo\\s+:\\s*$"))),
                 qPrintable(text));
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("Legajo\\s+:\\s+0\\b"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Legajo\\s+:\\s+103"))));
        // His summary line: the sector right after the name.
        QVERIFY2(
            text.contains(QRegularExpression(QStringLiteral("(?m)^\\s*Sin Numero\\s+PLANTA\\s"))),
            qPrintable(text));
        const QString book = outputFile(QStringLiteral("asistencia-sin-legajo.xlsx"));
        QVERIFY(report->ExportToExcel(book));
        const std::string strings = zipMember(book, "xl/sharedStrings.xml");
        QVERIFY(strings.find("Legajo  : 103") != std::string::npos);
        QVERIFY(strings.find("Legajo  : 0") == std::string::npos);
        // Looks for a shared string that consists of 0 alone, which is how a wrong file number
        // would stand in the summary sheet. The check before it covers the label in the employee's
        // own sheet.
        QVERIFY(strings.find(">0</t>") == std::string::npos);
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.front()));
    }

    void reportModelOneShowsTheExcess() {
        const QString ini = serverIni(m_world->data.path());
        QVERIFY(!ini.isEmpty());
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The whole file is kept in memory and written back by the guard. A failed check returns
        // from the function at once, and the guard still runs then; without it the later tests
        // would get report model 1.
        const QByteArray original = file.readAll();
        file.close();
        auto restore = qScopeGuard([&] {
            QFile back(ini);
            if (back.open(QIODevice::WriteOnly | QIODevice::Truncate)) back.write(original);
        });
        QVERIFY(file.open(QIODevice::Append));
        // The leading line break ends a last line that may have none, so the section header starts
        // on a line of its own. The file is closed before the window opens, so the text has
        // reached the disk by the time the model is read.
        file.write("\r\n[Report]\r\nmodelo_reporte=1\r\n");
        file.close();
        TControlObjectATTENDANCE_REPORT* report = openFor(QStringLiteral("EMP-JP1"));
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = form(report);
        QVERIFY(!f.DayGrid()->isColumnHidden(f.Days()->ColumnOf("TOTAL_EXCEDENTES")));
        for (const char* hidden :
             {"TOTAL_PREENTHORA", "TOTAL_POSSALHORA", "TOTAL_POSENTHORA", "TOTAL_PRESALHORA"})
            QVERIFY(f.DayGrid()->isColumnHidden(f.Days()->ColumnOf(hidden)));
        // The expected sum comes from the window's own rows, so this checks that the footer adds
        // up what the grid shows.
        QCOMPARE(f.Footer()->CellText(0, f.Footer()->ColumnOf("TOTAL_EXCEDENTES")),
                 TotalText(SumDayRows(f.Days()->Table()).excess));
        const QString pdf = outputFile(QStringLiteral("asistencia-modelo1.pdf"));
        QVERIFY(report->PrintToPdf(pdf) >= 1);
        QVERIFY(pdfText(pdf).contains(QStringLiteral("Exced")));
        const QString book = outputFile(QStringLiteral("asistencia-modelo1.xlsx"));
        QVERIFY(report->ExportToExcel(book));
        QVERIFY(zipMember(book, "xl/sharedStrings.xml").find("Excedente") != std::string::npos);
    }

    void payrollExportWritesAndUpdatesItsRows() {
        QVERIFY2(preparePayroll(), qPrintable(m_payrollError));
        TPayrollDatabase& check = m_payrollCheck;
        QString error;
        auto& r = m_other->RequestMessage();

        TControlObjectATTENDANCE_REPORT* report = openFor(QStringLiteral("EMP-JP1"));
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = form(report);
        // Nothing ticked: nothing written, and the process completes.
        report->ExportPayroll();
        // The opened employee is current but not ticked, and the count is 0: the payroll export
        // goes by ticks alone.
        QCOMPARE(m_messages,
                 std::vector<QString>{QStringLiteral("Proceso completado.\nSe exportaron 0 "
                                                     "empleados.")});
        TAttendanceRowsModel& e = *f.Employees();
        for (const char* uuid : {"EMP-JP1", "EMP-JP2", "EMP-ANA"})
            e.SetChecked(e.FindRow("UUID", QString::fromLatin1(uuid)), true);
        // The order is part of the query because the checks go by position: rows 0 to 2 are files
        // 101 to 103 of the first settlement. Further settlements sort after them.
        const char* query =
            "SELECT NUMERO_LIQUIDACION, LEGAJO, HORAS_NORMALES, HORAS_TOTALES, AUSENCIAS, "
            "PRESENCIAS FROM ASISTENCIA_QUILTERA WHERE ESTADO = 'A' ORDER BY "
            "NUMERO_LIQUIDACION, LEGAJO";
        std::vector<std::vector<int64_t>> rows;
        // The same settlement is exported twice. Three rows after the second round mean that an
        // existing row was updated; had it inserted again, there would be six.
        for (int round = 0; round < 2; ++round) {
            m_messages.clear();
            f.Settlement()->setValue(7);
            report->ExportPayroll();
            QCOMPARE(m_messages, std::vector<QString>{QStringLiteral("Proceso completado.\nSe "
                                                                     "exportaron 3 empleados.")});
            QVERIFY2(check.QueryIntegers(query, rows, &error), qPrintable(error));
            QCOMPARE(rows.size(), size_t(3));  // the second round updated them
        }
        for (const auto& [row, uuid] :
             {std::pair{0, "EMP-JP1"}, std::pair{1, "EMP-JP2"}, std::pair{2, "EMP-ANA"}}) {
            protocol::TClientServerMessage own = serverReport(uuid);
            const TAttendanceTotals t = SumDayRows(own.Dataset(0));
            QCOMPARE(rows[size_t(row)][0], int64_t(7));
            QCOMPARE(rows[size_t(row)][1], int64_t(101 + row));
            // The query gives integers, so hours are compared as whole hours. Milliseconds divided
            // by 3,600,000 drop the rest: 30 h 45 min are 110,700,000 ms and give 30.
            QCOMPARE(rows[size_t(row)][2], t.normal / 3'600'000);
            QCOMPARE(rows[size_t(row)][3], TotalHours(own.GetAsDateTime("TTotal")));
            QCOMPARE(rows[size_t(row)][4], int64_t(t.absences));
            QCOMPARE(rows[size_t(row)][5], int64_t(t.presences));
            // Hours above zero are demanded for the two employees with a schedule, so that an
            // export of empty totals could not pass unnoticed.
            if (row < 2) QVERIFY(rows[size_t(row)][3] > 0);
        }
        // Another settlement adds its own rows; all written: the closing
        // box is information.
        m_messages.clear();
        m_captions.clear();
        f.Settlement()->setValue(8);
        report->ExportPayroll();
        QVERIFY2(check.QueryIntegers(query, rows, &error), qPrintable(error));
        QCOMPARE(rows.size(), size_t(6));
        QCOMPARE(m_captions, std::vector<QString>{QStringLiteral("Información")});
        // A database that cannot be reached (a file the payroll server does
        // not have; no server at all): said once, as a warning, and no
        // employee tried.
        for (const std::string& address :
             {m_payrollHost + ":/no/such/sueldos.fdb", std::string("127.0.0.1/1:SUELDOS")}) {
            // Each round puts another address into the server's setting. The last one stays there
            // after the test, and preparePayroll sets the right one again for whoever needs it
            // next.
            r.Clear();
            r.SetAsString("BASE", address);
            QVERIFY(m_other->QueryServerSync("SUELDOS_CONFIG_UPDATE", 20));
            m_messages.clear();
            m_captions.clear();
            f.Settlement()->setValue(12);
            report->ExportPayroll();
            // Three employees are still ticked, yet one box is expected: the connection is tried
            // before the employees are gone through, so the failure is not told once for each of
            // them.
            QCOMPARE(m_messages.size(), size_t(1));
            QCOMPARE(m_captions, std::vector<QString>{QStringLiteral("Advertencia")});
            const QString told = QStringLiteral(
                                     "No se pudo conectar con la base de datos de "
                                     "Sueldos (%1): no se exportó ningún empleado.\n\n"
                                     "Detalle: ")
                                     .arg(QString::fromStdString(address));
            // The text must go on after the known beginning. What follows comes from the database
            // library and is not compared word for word, but there has to be something.
            QVERIFY2(m_messages[0].startsWith(told) && m_messages[0].size() > told.size(),
                     qPrintable(m_messages[0]));
            QVERIFY(!m_messages[0].contains(QString::fromStdString(m_payrollAccount.password)));
            // Read through m_payrollCheck, which is still open on the real database whatever the
            // setting says. Number 12 is used by no other export, so one row would already show
            // that something was written.
            QVERIFY2(check.QueryIntegers("SELECT LEGAJO FROM ASISTENCIA_QUILTERA WHERE "
                                         "NUMERO_LIQUIDACION = 12",
                                         rows, &error),
                     qPrintable(error));
            QVERIFY(rows.empty());
        }
    }

    // The observations grid is by date ascending: the stored ones and the
    // ones the server writes itself (a schedule change, dated on the
    // period's first day) in one order, and a pushed one put in its place.
    void observationsAreByDateAscending() {
        for (const char* row :
             {"INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-OBS', 'Orden Obs', 'P104')",
              "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, "
              "EMPLOYEE_HOURS_KIND_UUID, STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-OBS', 104, "
              "'SEC-PLANTA', 'KIND-DAY', 'A', 'F')",
              "INSERT INTO EMPLOYEE_HOURS_CHANGES (UUID, SUBJECT, EMPLOYEE_UUID, "
              "EMPLOYEE_HOURS_KIND_UUID, DATE_FROM, DATE_TO, STATUS) VALUES ('HC-OBS', 'Turno', "
              "'EMP-OBS', 'KIND-NIGHT', '2025-06-05', '2025-06-06', 'A')"})
            QVERIFY2(SeedSql(*m_other, "SQL_EXEC", row), row);
        QVERIFY(SeedSql(*m_other, "SQL_COMMIT", ""));
        const std::string kind = AddObservationKind(*m_other, "Nota", 0x00FFFFFF);
        QVERIFY(!kind.empty());
        // Stored out of order, the 9th before the 3rd, so that the expected order cannot come
        // about simply by the order of storing.
        QVERIFY(AddObservation(*m_other, "EMP-OBS", kind, QDate(2025, 6, 9), "Ultima"));
        QVERIFY(AddObservation(*m_other, "EMP-OBS", kind, QDate(2025, 6, 3), "Primera"));
        TControlObjectATTENDANCE_REPORT* report = openFor(QStringLiteral("EMP-OBS"));
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = form(report);
        // What the grid shows, top to bottom.
        const auto shown = [&f] {
            QStringList dates;
            // Taken from the model the grid itself uses, so the dates are in the order a person
            // sees. Reading f.Observations() could give the order of arrival.
            QAbstractItemModel* model = f.ObservationGrid()->model();
            for (int row = 0; row < model->rowCount(); ++row)
                dates << model->index(row, 0).data().toString();
            return dates;
        };
        QCOMPARE(shown(), (QStringList{QStringLiteral("02/06/2025"), QStringLiteral("03/06/2025"),
                                       QStringLiteral("09/06/2025")}));
        QVERIFY(AddObservation(*m_other, "EMP-OBS", kind, QDate(2025, 6, 4), "Medio"));
        // The list must grow from three to four rows before the order is compared. The new date
        // lies between two that are already shown, so a row merely added at the end would fail.
        QVERIFY(WaitFor([&] { return shown().size() == 4; }, 5000));
        QCOMPARE(shown(),
                 (QStringList{QStringLiteral("02/06/2025"), QStringLiteral("03/06/2025"),
                              QStringLiteral("04/06/2025"), QStringLiteral("09/06/2025")}));
        QVERIFY(m_messages.empty());
    }

    // ANA carries two active cards and BRUNO three (the pickers' list gives
    // an employee once per card), both in the group "Turno B": each is
    // listed, ticked, printed, exported and written to the payroll once,
    // his punches of every card counted in his one report; a punch pushed
    // for any of his cards refreshes his report.
    void anEmployeeWithSeveralCardsIsOnePerson() {
        std::vector<std::string> rows = {
            "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-ANA2', 'ANA', 'P201')",
            "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-BRUNO3', 'BRUNO', 'P202')",
            "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, "
            "EMPLOYEE_HOURS_KIND_UUID, STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-ANA2', 201, "
            "'SEC-PLANTA', 'KIND-DAY', 'A', 'F')",
            "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, "
            "EMPLOYEE_HOURS_KIND_UUID, STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-BRUNO3', 202, "
            "'SEC-PLANTA', 'KIND-DAY', 'A', 'F')",
            "INSERT INTO EMPLOYEE_GROUPS (UUID, DESCRIPTION, STATUS) VALUES ('GRP-B', 'Turno B', "
            "'A')",
            "INSERT INTO EMPLOYEE_GROUPS_DETAIL (UUID, EMPLOYEE_UUID, EMPLOYEE_GROUP_UUID) VALUES "
            "('GD-B1', 'EMP-ANA2', 'GRP-B')",
            "INSERT INTO EMPLOYEE_GROUPS_DETAIL (UUID, EMPLOYEE_UUID, EMPLOYEE_GROUP_UUID) VALUES "
            "('GD-B2', 'EMP-BRUNO3', 'GRP-B')",
        };
        // The keys and statements further down are made from this list, so the same number is used
        // for the card and its row. Card 7302 gets no punch at all, which covers a card that is
        // assigned but not used.
        const std::pair<const char*, int> cards[] = {{"EMP-ANA2", 7201},
                                                     {"EMP-ANA2", 7202},
                                                     {"EMP-BRUNO3", 7301},
                                                     {"EMP-BRUNO3", 7302},
                                                     {"EMP-BRUNO3", 7303}};
        for (const auto& [employee, card] : cards)
            rows.push_back(
                "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, "
                "VALIDITY_BEGIN, VALIDITY_END, STATUS) VALUES ('C-" +
                std::to_string(card) + "', '" + employee + "', " + std::to_string(card) +
                ", '2020-01-01', '2030-12-31', 'A')");
        // Monday's day of each, its punches on different cards.
        int n = 0;
        // Each employee's entry and exit are on two different cards. A report that looked at one
        // card would have a lone punch, so a complete pair shows that the cards were brought
        // together. The keys begin with "PC-" and stay clear of the scenario's "PU-" ones.
        for (const auto& [card, at] : {std::pair{7201, "08:00"}, std::pair{7202, "12:00"},
                                       std::pair{7301, "08:00"}, std::pair{7303, "17:00"}})
            rows.push_back(
                "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, "
                "CLOCK_NUMBER, STATUS, REAL_ACCESS) VALUES ('PC-" +
                std::to_string(++n) + "', '2025-06-02 " + at + "', " + std::to_string(card) +
                ", 1, 'A', 'T')");
        for (const std::string& row : rows)
            QVERIFY2(SeedSql(*m_other, "SQL_EXEC", row), row.c_str());
        QVERIFY(SeedSql(*m_other, "SQL_COMMIT", ""));

        TControlObjectATTENDANCE_REPORT* report = openFor(QStringLiteral("EMP-ANA2"));
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = form(report);
        TAttendanceRowsModel& e = *f.Employees();
        // Counts by key over the whole list, since FindRow would stop at the first match and could
        // not show a second row for the same person.
        const auto listed = [&e](const char* uuid) {
            int count = 0;
            for (int row = 0; row < e.rowCount(); ++row)
                if (e.Value(row, "UUID").trimmed() == QLatin1String(uuid)) ++count;
            return count;
        };
        QCOMPARE(listed("EMP-ANA2"), 1);
        QCOMPARE(listed("EMP-BRUNO3"), 1);
        // Her report holds the punches of both her cards.
        QCOMPARE(f.HeaderValue("NAME")->text(), QStringLiteral("ANA"));
        QCOMPARE(f.Days()->CellText(0, f.Days()->ColumnOf("ENTS_1")), QStringLiteral("08:00:00"));
        QCOMPARE(f.Days()->CellText(0, f.Days()->ColumnOf("EXITS_1")), QStringLiteral("12:00:00"));

        // A punch of either card refreshes her report. Waited for by what
        // the window shows: this program's two connections each hand the
        // window a copy of a push, one perhaps a while after the other, so a
        // count of reports may be reached by a late copy of the push before.
        const auto tuesday = [&f](const char* column) {
            return f.Days()->CellText(1, f.Days()->ColumnOf(column));
        };
        // The first push gives Tuesday's entry on one card and the second its exit on the other.
        // The second wait also asks for idle(), so that no report is still coming when the test
        // goes on to the ticks.
        QVERIFY(AddPunch(*m_other, 7201, QDate(2025, 6, 3), QTime(8, 0)));
        QVERIFY(WaitFor([&] { return tuesday("ENTS_1") == QLatin1String("08:00:00"); }));
        QVERIFY(AddPunch(*m_other, 7202, QDate(2025, 6, 3), QTime(12, 0)));
        QVERIFY(WaitFor(
            [&] { return tuesday("EXITS_1") == QLatin1String("12:00:00") && m_session->idle(); }));
        QCOMPARE(tuesday("ENTS_1"), QStringLiteral("08:00:00"));

        // The group ticked from the keyboard ticks one row each.
        QSignalSpy selected(report, &TControlObjectATTENDANCE_REPORT::selectionApplied);
        const int group = f.Groups()->FindRow("DESCRIPTION", QStringLiteral("Turno B"));
        QVERIFY(group >= 0);
        f.GroupGrid()->setFocus();
        f.GroupGrid()->setCurrentIndex(f.Groups()->index(group, 1));
        QTest::keyClick(f.GroupGrid(), Qt::Key_Space);
        QVERIFY(WaitFor([&] { return selected.count() >= 1; }));
        QStringList ticked;
        for (int row = 0; row < e.rowCount(); ++row)
            if (e.Checked(row)) ticked << e.Value(row, "NAME").trimmed();
        // Compared as a whole list, which checks three things in one: both are ticked, neither is
        // there twice, and no other employee is ticked along with them.
        QCOMPARE(ticked, (QStringList{QStringLiteral("ANA"), QStringLiteral("BRUNO")}));
        SaveWindowShot(f.window(), "attendance_cards");

        // Printed: one section and one summary line each.
        const QString pdf = outputFile(QStringLiteral("asistencia-tarjetas.pdf"));
        QVERIFY(report->PrintToPdf(pdf) >= 3);
        const QString text = pdfText(pdf);
        QCOMPARE(text.count(QStringLiteral("Empleado: ANA")), 1);
        QCOMPARE(text.count(QStringLiteral("Empleado: BRUNO")), 1);
        QCOMPARE(text.count(QStringLiteral("Totales")), 2);
        // The pattern begins at the start of a line with the name and then the file number, which
        // is how a summary line looks. The heading of a section starts with "Empleado:" and does
        // not match, so sections and summary lines are counted separately.
        static const QRegularExpression anaLine(QStringLiteral("(?m)^\\s*ANA\\s+201\\s"));
        static const QRegularExpression brunoLine(QStringLiteral("(?m)^\\s*BRUNO\\s+202\\s"));
        QCOMPARE(text.count(anaLine), 1);
        QCOMPARE(text.count(brunoLine), 1);

        // The workbook: the summary and one sheet each.
        const QString book = outputFile(QStringLiteral("asistencia-tarjetas.xlsx"));
        QVERIFY(report->ExportToExcel(book));
        QCOMPARE(sheetNames(book), (QStringList{QStringLiteral("RESUMEN"), QStringLiteral("ANA"),
                                                QStringLiteral("BRUNO")}));
        // Its summary: two lines under the titles, no third.
        const std::string summary = zipMember(book, "xl/worksheets/sheet1.xml");
        QVERIFY(summary.find("<c r=\"A6\"") != std::string::npos);
        QVERIFY(summary.find("<c r=\"A7\"") == std::string::npos);

        // The payroll: one row each, with his one report's totals.
        QVERIFY2(preparePayroll(), qPrintable(m_payrollError));
        // A settlement number of its own, so the query below sees just the two rows of this export
        // although the table still holds those of other tests.
        f.Settlement()->setValue(9);
        m_messages.clear();
        report->ExportPayroll();
        QCOMPARE(m_messages, std::vector<QString>{QStringLiteral("Proceso completado.\nSe "
                                                                 "exportaron 2 empleados.")});
        std::vector<std::vector<int64_t>> stored;
        QString error;
        QVERIFY2(m_payrollCheck.QueryIntegers("SELECT LEGAJO, HORAS_TOTALES, PRESENCIAS FROM "
                                              "ASISTENCIA_QUILTERA WHERE NUMERO_LIQUIDACION = 9 "
                                              "ORDER BY LEGAJO",
                                              stored, &error),
                 qPrintable(error));
        QCOMPARE(stored.size(), size_t(2));
        // The stored rows are sorted by file number, so position 0 is 201 and position 1 is 202.
        // Expected hours and presences come from the server's report for the same employee,
        // fetched after the export.
        for (const auto& [row, uuid] : {std::pair{0, "EMP-ANA2"}, std::pair{1, "EMP-BRUNO3"}}) {
            protocol::TClientServerMessage own = serverReport(uuid);
            QCOMPARE(stored[size_t(row)][0], int64_t(201 + row));
            QCOMPARE(stored[size_t(row)][1], TotalHours(own.GetAsDateTime("TTotal")));
            QCOMPARE(stored[size_t(row)][2], int64_t(SumDayRows(own.Dataset(0)).presences));
            QVERIFY(stored[size_t(row)][1] > 0);
        }
        // Two days present, although four punches on two cards were stored. Counting each card
        // separately would give more.
        QCOMPARE(stored[0][2], int64_t(2));  // Monday and Tuesday, each on two cards
    }

    // The payroll export says what it did: ticked with the mouse and Space,
    // one employee written, one without a file number, one whose report
    // the server could not make (his employee row gone after the list
    // loaded) and one the payroll database refuses; the closing box starts
    // with "Proceso completado." and names each one not written, and why.
    void payrollExportNamesWhatItDidNotWrite() {
        for (const char* row :
             {"INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-NOFILE', 'Sin Legajo', 'P301')",
              "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-GONE', 'Informe Fallido', "
              "'P302')",
              "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-REFUSED', 'Base Rechaza', "
              "'P303')",
              "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, "
              "EMPLOYEE_HOURS_KIND_UUID, STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-NOFILE', NULL, "
              "'SEC-PLANTA', 'KIND-DAY', 'A', 'F')",
              "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, "
              "EMPLOYEE_HOURS_KIND_UUID, STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-GONE', 302, "
              "'SEC-PLANTA', 'KIND-DAY', 'A', 'F')",
              "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, "
              "EMPLOYEE_HOURS_KIND_UUID, STATUS, EMPLOYEE_DISABLED) VALUES ('EMP-REFUSED', 303, "
              "'SEC-PLANTA', 'KIND-DAY', 'A', 'F')"})
            QVERIFY2(SeedSql(*m_other, "SQL_EXEC", row), row);
        QVERIFY(SeedSql(*m_other, "SQL_COMMIT", ""));
        QVERIFY2(preparePayroll(), qPrintable(m_payrollError));
        QString error;
        // The payroll system refuses file 303.
        QVERIFY2(m_payrollCheck.Execute("ALTER TABLE ASISTENCIA_QUILTERA ADD CONSTRAINT "
                                        "NO_LEGAJO_303 CHECK (LEGAJO <> 303)",
                                        &error),
                 qPrintable(error));

        TControlObjectATTENDANCE_REPORT* report = openFor(QStringLiteral("EMP-JP1"));
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = form(report);
        // The keys below go through the window system's idea of the active window, so the main
        // form of the report is shown and made active before the list is clicked.
        report->Form->show();
        QApplication::setActiveWindow(report->Form);
        TAttendanceRowsModel& e = *f.Employees();
        QTableView* list = f.EmployeeGrid();
        for (const char* uuid : {"EMP-JP1", "EMP-NOFILE", "EMP-GONE", "EMP-REFUSED"}) {
            const int row = e.FindRow("UUID", QString::fromLatin1(uuid));
            QVERIFY2(row >= 0, uuid);
            // A row outside the visible part has no usable rectangle, so it is scrolled into view
            // before the click position is worked out. The click goes to the viewport, which is
            // what the rectangle's coordinates refer to.
            list->scrollTo(e.index(row, 1));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(e.index(row, 1)).center());
            // Space works on the current row. Waiting until the click has made this row current
            // keeps the key from ticking the one before.
            QVERIFY2(WaitFor([&] { return list->currentIndex().row() == row; }), uuid);
            QTest::keyClick(list, Qt::Key_Space);
            QVERIFY2(e.Checked(row), uuid);
            // Making a row current asks for that employee's report. Letting it finish before the
            // next click keeps the replies of four employees from running into each other, and
            // leaves nothing pending when the employee row is deleted.
            QVERIFY(WaitFor([&] { return m_session->idle(); }));
        }
        // His employee row goes after the list was read.
        QVERIFY(SeedSql(*m_other, "SQL_EXEC", "DELETE FROM EMPLOYEES WHERE UUID = 'EMP-GONE'"));
        QVERIFY(SeedSql(*m_other, "SQL_COMMIT", ""));

        f.Settlement()->setValue(11);
        m_messages.clear();
        QVERIFY(client_test::clickActionButton(f.Action("TBTATTPAYROLL")));
        // The wait looks for the closing box by its first words, because the error box of the
        // refused employee is recorded before it. It allows 60 seconds, since the export works
        // through four employees and two of them fail on the way.
        QVERIFY(WaitFor(
            [&] {
                return !m_messages.empty() &&
                       m_messages.back().startsWith(QStringLiteral("Proceso completado."));
            },
            60000));
        // The refused one's error box, then the closing box.
        QCOMPARE(m_messages.size(), size_t(2));
        QVERIFY2(m_messages[0].startsWith(
                     QStringLiteral("Error al pasar información:\n\nBase Rechaza: ")),
                 qPrintable(m_messages[0]));
        // Some not written: the closing box is a warning.
        QCOMPARE(m_captions.back(), QStringLiteral("Advertencia"));
        // The whole text is fixed, with the singular for one employee and a reason for each of the
        // three left out. Their order here is not the list's order by name, in which the refused
        // one would come first.
        QCOMPARE(m_messages[1], QStringLiteral("Proceso completado.\n"
                                               "Se exportó 1 empleado.\n"
                                               "No se exportaron:\n"
                                               "- Sin Legajo: no tiene legajo.\n"
                                               "- Informe Fallido: falló su informe de "
                                               "asistencia.\n"
                                               "- Base Rechaza: error de base de datos."));
        // Read back: Juan Perez's row only.
        std::vector<std::vector<int64_t>> stored;
        QVERIFY2(m_payrollCheck.QueryIntegers("SELECT LEGAJO FROM ASISTENCIA_QUILTERA WHERE "
                                              "NUMERO_LIQUIDACION = 11 ORDER BY LEGAJO",
                                              stored, &error),
                 qPrintable(error));
        // One row with file 101 proves that a failure does not stop the others from being written,
        // and that a refused employee leaves nothing behind.
        QCOMPARE(stored, (std::vector<std::vector<int64_t>>{{101}}));
        // The table is shared by the payroll tests, so the constraint is taken off again and does
        // not stay as a rule for whatever uses the table next.
        QVERIFY2(m_payrollCheck.Execute(
                     "ALTER TABLE ASISTENCIA_QUILTERA DROP CONSTRAINT NO_LEGAJO_303", &error),
                 qPrintable(error));
    }
};

int main(int argc, char** argv) {
    // Called before the application object exists, so nothing read or written from start-up on
    // touches the settings of the person who runs the test.
    UseTemporarySettings();
    QApplication app(argc, argv);
    AttendanceReportTest test;
    // The result is 0 when no test failed, which is what a test runner looks at. The test object
    // is declared after the application and is therefore destroyed before it, while Qt is still
    // up.
    return QTest::qExec(&test, argc, argv);
}

#include "attendance_report_test.moc"
