// The attendance report of 1,000 employees x 31 days (July 2025, two bands
// a weekday, four punches each) against a real Server program:
//  - BM_BareEmployees, the baseline: ATTENDANCE_REPORT_EMPLOYEES for all of
//    them sent by a bare protocol client and its reply decoded;
//  - BM_ReportPdf: the window's print to PDF (the same request, the text
//    pages built and the PDF written);
//  - BM_ReportWorkbook: the window's Excel export (the same request and the
//    workbook of 1,001 sheets written);
//  - BM_BareEmployee, the baseline of one employee's month: the bare
//    ATTENDANCE_REPORT_EMPLOYEE round trip;
//  - BM_ReportGrid: the window's request of the focused employee to his
//    days painted in the grid with their footer.
// Goal: each under 2x its baseline. Each ratio printed (x_bare) comes from
// its own repetition: every output follows a bare request of its own,
// untimed, whatever order the cases run in.
// The process takes the client program's heap policy at start
// (platform/heap_policy.h); BENCH_DEFAULT_MALLOC=1 leaves glibc's defaults.
// Setup stores the rows through the SQL gateway in a few server-side loops.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "bench/server_calls.h"
#include "client/framework/client_helpers.h"
#include "client/net/base_client.h"
#include "client/reports/attendance_print.h"
#include "client/reports/attendance_report.h"
#include "client/reports/attendance_rows_model.h"
#include "client/session/sys_config.h"
#include "platform/heap_policy.h"
#include "tests/client/reports/attendance_day_table.h"
#include "tests/server/app/program_test_support.h"

namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;
using server::app::testing::FreePort;
using server::app::testing::ServerProcess;
using server::app::testing::TempDir;

constexpr int kEmployees = 1000;
const QDate kFirst(2025, 7, 1);
const QDate kLast(2025, 7, 31);

bool sql(FrameClient& client, const char* command, const std::string& text) {
    static int id = 100;
    auto r = bench::Request(command, ++id);
    r.SetAsString("TRANSACTION_UUID", "SEED");
    r.SetAsString("SQL", text);
    r.SetAsInteger("PARAMCOUNT", 0);
    auto reply = bench::Call(client, r, 600s);
    if (!reply || reply->Code != 1) {
        std::fprintf(stderr, "%s failed: %s\n", command,
                     reply ? reply->GetAsString("ERROR_MSG").c_str() : "no reply");
        return false;
    }
    return true;
}

protocol::DateTime wireDate(const QDate& d) {
    return protocol::DateTime::fromDate(d.year(), d.month(), d.day());
}

struct World {
    World()
        : port(FreePort()),
          server(std::vector<std::string>{
              "-DATA=" + data.path().string(), "-PORT=" + std::to_string(port), "-LISTEN=127.0.0.1",
              "-HEADLESS", "-DISCOVERYPORT=" + std::to_string(FreePort(SOCK_DGRAM)),
              "-DISCOVERYREPLYPORT=" + std::to_string(FreePort(SOCK_DGRAM))}) {
        FrameClient client;
        if (!client.connect(port, 120s) || !bench::LogInAsAdministrator(client)) return;
        std::vector<std::string> rows = {
            "INSERT INTO EMPLOYEE_HOURS_KIND (UUID, DESCRIPTION, KIND, DURATION_IN_DAYS, STATUS, "
            "ANUL_INASISTENCIAS, ANUL_LLEGADAS, ANUL_SALIDAS, LIBRE_INGRESO_EGRESO, "
            "RESTAR_NORMALES, EXTRA_MIN_PREHORA, EXTRA_MIN_POSHORA, DISTANCIA_MINIMA_FICHADAS) "
            "VALUES ('KIND-DAY', 'Jornada', 1, 7, 'A', 'F', 'F', 'F', 'F', 0, 0, 0, '00:02:00')",
        };
        for (int day = 1; day <= 5; ++day)
            for (const char* start : {"08:00", "13:00"})
                rows.push_back(
                    std::string("INSERT INTO EMPLOYEE_HOURS_KIND_DETAIL (UUID, HOUR_KIND_UUID, "
                                "DAY_NUMBER, \"START\", DURATION, BUSQUEDA_PRE, BUSQUEDA_POS, "
                                "FLEX_PREINGRESO, FLEX_POSINGRESO, FLEX_PREEGRESO, "
                                "FLEX_POSEGRESO) VALUES ('B-") +
                    std::to_string(day) + start + "', 'KIND-DAY', " + std::to_string(day) + ", '" +
                    start + "', '04:00', 60, 60, 10, 10, 10, 10)");
        // The employees, their cards and a month of weekday punches, made by
        // the server in loops.
        rows.push_back(
            "EXECUTE BLOCK AS DECLARE VARIABLE vi INTEGER = 0; DECLARE VARIABLE vd INTEGER; "
            "DECLARE VARIABLE vday TIMESTAMP; BEGIN WHILE (vi < " +
            std::to_string(kEmployees) +
            ") DO BEGIN "
            "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('BE' || :vi, 'Empleado ' || (10000 + "
            ":vi), 'C' || :vi); "
            "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_HOURS_KIND_UUID, STATUS, "
            "EMPLOYEE_DISABLED) VALUES ('BE' || :vi, 1000 + :vi, 'KIND-DAY', 'A', 'F'); "
            "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, "
            "VALIDITY_END, STATUS) VALUES ('BC' || :vi, 'BE' || :vi, 50000 + :vi, '2020-01-01', "
            "'2030-12-31', 'A'); "
            "vd = 0; WHILE (vd < 31) DO BEGIN vday = DATEADD(:vd DAY TO TIMESTAMP '2025-07-01 "
            "00:00:00'); IF (EXTRACT(WEEKDAY FROM :vday) BETWEEN 1 AND 5) THEN BEGIN "
            "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, "
            "STATUS, REAL_ACCESS) VALUES ('BP' || :vi || '-' || :vd || 'A', DATEADD(478 MINUTE TO "
            ":vday), 50000 + :vi, 1, 'A', 'T'); "
            "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, "
            "STATUS, REAL_ACCESS) VALUES ('BP' || :vi || '-' || :vd || 'B', DATEADD(721 MINUTE TO "
            ":vday), 50000 + :vi, 1, 'A', 'T'); "
            "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, "
            "STATUS, REAL_ACCESS) VALUES ('BP' || :vi || '-' || :vd || 'C', DATEADD(779 MINUTE TO "
            ":vday), 50000 + :vi, 1, 'A', 'T'); "
            "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, "
            "STATUS, REAL_ACCESS) VALUES ('BP' || :vi || '-' || :vd || 'D', DATEADD(1023 MINUTE "
            "TO :vday), 50000 + :vi, 1, 'A', 'T'); END vd = vd + 1; END vi = vi + 1; END END");
        for (const std::string& row : rows)
            if (!sql(client, "SQL_EXEC", row)) return;
        if (!sql(client, "SQL_COMMIT", "")) return;
        for (int i = 0; i < kEmployees; ++i) uuids += "BE" + std::to_string(i) + "\n";
        ready = true;
    }

    TempDir data;
    uint16_t port;
    ServerProcess server;
    std::string uuids;  // one per line
    bool ready = false;
};

std::unique_ptr<World> g_world;

World& world() {
    if (!g_world) g_world = std::make_unique<World>();
    return *g_world;
}

// The client's connection and the report window, once for the run.
struct Window {
    Window() {
        bench::OffscreenApplication("attendance_report_bench");
        client::SetMessageSink([](const QString&, const QString& text) {
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
        });
        client::TBaseClient::Options options;
        options.useSavedAddress = false;
        options.discovery.target = "127.0.0.1";
        options.discovery.port = FreePort(SOCK_DGRAM);
        options.discovery.replyPort = FreePort(SOCK_DGRAM);
        if (!connection.CreateConnection(world().port, "127.0.0.1", options)) return;
        client::SetCurrentClient(&connection);
        auto& login = connection.RequestMessage();
        login.Clear();
        login.SetAsString("UserName", "KOTAR");
        login.SetAsString("Password", "KOTAR");
        login.SetAsString("COMPANY_UUID",
                          connection.CurrentCompany ? connection.CurrentCompany->Key : "1");
        if (!connection.QueryServerSync("LOGIN", 30)) return;
        SysConfigOf(connection).PersonID = client::kAdministratorPersonId;
        report = client::reports::OpenAttendanceReport(
            {{QStringLiteral("EMPLOYEE_UUID"), QStringLiteral("BE0")},
             {QStringLiteral("START_DATE"), kFirst},
             {QStringLiteral("END_DATE"), kLast}});
        if (!report) return;
        report->Form->resize(1300, 700);
        int shown = 0;
        const QMetaObject::Connection counting = QObject::connect(
            report, &client::reports::TControlObjectATTENDANCE_REPORT::reportApplied,
            [&shown] { ++shown; });
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (shown == 0 && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(counting);
        auto& employees = *report->ReportForm()->Employees();
        for (int row = 0; row < employees.rowCount(); ++row) employees.SetChecked(row, true);
        ready = shown > 0 && employees.rowCount() >= kEmployees;
    }

    ~Window() {
        // The window goes before the connection it uses.
        if (report) report->Form->CloseWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        client::SetCurrentClient(nullptr);
        connection.Disconnect();
    }

    client::TBaseClient connection;
    client::reports::TControlObjectATTENDANCE_REPORT* report = nullptr;
    QTemporaryDir files;
    bool ready = false;
};

std::unique_ptr<Window> g_window;

Window& window() {
    if (!g_window) g_window = std::make_unique<Window>();
    return *g_window;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A bare client of the report's baselines, logged in as the administrator.
struct BareClient {
    FrameClient client;
    int id = 10;
    bool ready = false;
    BareClient() { ready = client.connect(world().port) && bench::LogInAsAdministrator(client); }

    // One bare round trip of the report of all the employees, or of one
    // (BE0), its reply decoded; the seconds it took, or a negative value
    // when it failed. `datasets`, when given, gets the reply's datasets.
    double report(bool allEmployees, size_t* datasets = nullptr) {
        auto r = bench::Request(
            allEmployees ? "ATTENDANCE_REPORT_EMPLOYEES" : "ATTENDANCE_REPORT_EMPLOYEE", ++id);
        if (allEmployees)
            r.Stream(0).write(world().uuids);
        else
            r.SetAsString("EMPLOYEE_UUID", "BE0");
        r.SetAsDate("START_DATE", wireDate(kFirst));
        r.SetAsDate("END_DATE", wireDate(kLast));
        r.SetAsBoolean("SHOW_CLOCK", false);
        r.SetAsBoolean("SHOW_REGISTERED_TIME", false);
        const auto start = std::chrono::steady_clock::now();
        auto reply = bench::Call(client, r, 600s);
        if (!reply || reply->Code != 1) return -1;
        if (datasets) *datasets = size_t(reply->DatasetCount());
        return since(start);
    }
    // The same bare report, untimed in the benchmark: the baseline of the
    // repetition it runs in. False when it failed.
    bool untimed(benchmark::State& state, bool allEmployees, double& seconds) {
        state.PauseTiming();
        const double one = report(allEmployees);
        state.ResumeTiming();
        seconds += one;
        return one >= 0;
    }
};

// The ratio of a window's output to the bare request, both measured in the
// same repetition (each output after a bare request of its own).
void ratio(benchmark::State& state, const char* what, double seconds, double bareSeconds) {
    const double each = seconds / double(state.iterations());
    const double bare = bareSeconds / double(state.iterations());
    state.counters["bare_ms"] = bare * 1e3;
    state.counters["x_bare"] = each / bare;
    std::printf("%s %.1f ms, bare %.1f ms (same repetition), ratio %.2f (goal < 2)\n", what,
                each * 1e3, bare * 1e3, each / bare);
}

void BM_BareEmployees(benchmark::State& state) {
    if (!world().ready) return state.SkipWithError("no server");
    BareClient bare;
    if (!bare.ready) return state.SkipWithError("no login");
    size_t datasets = 0;
    for (auto _ : state)
        if (bare.report(true, &datasets) < 0) return state.SkipWithError("report failed");
    state.counters["datasets"] = double(datasets);
}

void BM_ReportPdf(benchmark::State& state) {
    if (!world().ready || !window().ready) return state.SkipWithError("no window");
    BareClient bare;
    if (!bare.ready) return state.SkipWithError("no login");
    const QString file = window().files.filePath(QStringLiteral("report.pdf"));
    int pages = 0;
    double seconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        if (!bare.untimed(state, true, bareSeconds)) return state.SkipWithError("report failed");
        const auto start = std::chrono::steady_clock::now();
        pages = window().report->PrintToPdf(file);
        seconds += since(start);
        if (pages == 0) return state.SkipWithError("print failed");
    }
    state.counters["pages"] = pages;
    state.counters["pdf_kb"] = double(QFileInfo(file).size()) / 1024.0;
    ratio(state, "pdf", seconds, bareSeconds);
}

void BM_ReportWorkbook(benchmark::State& state) {
    if (!world().ready || !window().ready) return state.SkipWithError("no window");
    BareClient bare;
    if (!bare.ready) return state.SkipWithError("no login");
    const QString file = window().files.filePath(QStringLiteral("report.xlsx"));
    double seconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        if (!bare.untimed(state, true, bareSeconds)) return state.SkipWithError("report failed");
        const auto start = std::chrono::steady_clock::now();
        const bool written = window().report->ExportToExcel(file);
        seconds += since(start);
        if (!written) return state.SkipWithError("export failed");
    }
    state.counters["xlsx_kb"] = double(QFileInfo(file).size()) / 1024.0;
    ratio(state, "workbook", seconds, bareSeconds);
}

void BM_BareEmployee(benchmark::State& state) {
    if (!world().ready) return state.SkipWithError("no server");
    BareClient bare;
    if (!bare.ready) return state.SkipWithError("no login");
    for (auto _ : state)
        if (bare.report(false) < 0) return state.SkipWithError("report failed");
}

void BM_ReportGrid(benchmark::State& state) {
    if (!world().ready || !window().ready) return state.SkipWithError("no window");
    auto* report = window().report;
    int shown = 0;
    const QMetaObject::Connection counting =
        QObject::connect(report, &client::reports::TControlObjectATTENDANCE_REPORT::reportApplied,
                         [&shown] { ++shown; });
    struct Disconnect {
        QMetaObject::Connection c;
        ~Disconnect() { QObject::disconnect(c); }
    } disconnect{counting};
    BareClient bare;
    if (!bare.ready) return state.SkipWithError("no login");
    double seconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        if (!bare.untimed(state, false, bareSeconds)) return state.SkipWithError("report failed");
        const int before = shown;
        const auto start = std::chrono::steady_clock::now();
        report->RequestCurrentEmployee();
        const auto deadline = start + 60s;
        while (shown == before && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (shown == before) return state.SkipWithError("report failed");
        report->ReportForm()->DayGrid()->viewport()->repaint();
        report->ReportForm()->FooterGrid()->viewport()->repaint();
        seconds += since(start);
    }
    ratio(state, "grid", seconds, bareSeconds);
}

// The printing alone: 1,000 employees of 31 day rows built into pages and
// written as a PDF (no server).
void BM_PdfPages(benchmark::State& state) {
    bench::OffscreenApplication("attendance_report_bench");
    protocol::MemTable days = client::testing::AttendanceDayTable(0);
    for (int d = 0; d < 31; ++d) {
        days.append();
        days.setDateTime(0, wireDate(kFirst.addDays(d)));
        for (const char* f : {"ENT_1", "EXIT_1", "ENT_2", "EXIT_2", "TOTAL", "TOTAL_TOTAL"})
            days.setDateTime(days.fieldIndex(f), protocol::DateTime::fromMilliseconds(8 * 3600000));
        days.setString(days.fieldIndex("MISSES"), "NO");
    }
    std::vector<client::reports::TAttendanceEmployee> employees(
        kEmployees, {QStringLiteral("Empleado"), QStringLiteral("1"), QStringLiteral("PLANTA"),
                     QStringLiteral("Jornada"), false, false, &days, nullptr});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pages.pdf"));
    double build = 0, write = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const client::reports::TTextPageDocument doc =
            client::reports::BuildAttendanceDocument(employees, {kFirst, kLast, 0}, true);
        build += since(start);
        start = std::chrono::steady_clock::now();
        if (doc.PrintToPdf(file) == 0) return state.SkipWithError("pdf failed");
        write += since(start);
    }
    state.counters["build_ms"] = build * 1e3 / double(state.iterations());
    state.counters["pdf_ms"] = write * 1e3 / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_PdfPages)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareEmployees)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReportPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReportWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareEmployee)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_ReportGrid)->Unit(benchmark::kMillisecond)->Iterations(50);

// The window and the server go while Qt is whole; the process then ends
// without running static destructors.
int main(int argc, char** argv) {
    if (std::getenv("BENCH_DEFAULT_MALLOC") == nullptr)
        platform::applyHeapPolicy(platform::kClientHeapPolicy);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window.reset();
    g_world.reset();
    std::fflush(nullptr);
    std::_Exit(0);
}
