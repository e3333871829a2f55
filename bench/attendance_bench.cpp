// ATTENDANCE_REPORT_EMPLOYEES for 1,000 employees over 31 days with four
// punches a day (124,000 punches), run through the request engine and the
// dispatcher to its reply frame, against a plain SELECT of the same punches
// (the same window of dates) read column by column through our statement
// layer. The report's counters give the ratio of the median report to the
// median of three plain SELECTs measured in the same run (goal: at most
// 1.5).
//
//   attendance_bench --benchmark_enable_random_interleaving=true \
//                    --benchmark_repetitions=5
//
// The reply holds about 1.4 million cells: where the first touch of fresh
// memory is slow (some virtual machines), most of a cold request goes into
// page faults. Running with a heap that the process keeps shows the steady
// state of a long-running server:
//   GLIBC_TUNABLES=glibc.malloc.trim_threshold=33554432:\
//   glibc.malloc.mmap_threshold=33554432:glibc.malloc.arena_max=1 attendance_bench ...
//
// BM_ReportMemory runs eight reports one after the other and gives this
// process's VmRSS after each (rss_1 .. rss_8, MiB) and rss_8 / rss_2 (goal:
// at most 1.25). The program limits the heap's arenas at start as the
// Server does (heap_policy.h); BENCH_HEAP_ARENAS=<n> sets another limit, 0
// leaves glibc's defaults (run it alone, --benchmark_filter=ReportMemory,
// so that no other case has grown the heap first).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/heap_policy.h"
#include "protocol/frame.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/staff/staff_test_world.h"

namespace {

using namespace std::chrono_literals;
using server::staff::testing::StaffWorld;

constexpr int kEmployees = 1000;

const char* const kSeed[] = {
    "INSERT INTO EMPLOYEE_HOURS_KIND (UUID, DESCRIPTION, KIND, DURATION_IN_DAYS, STATUS, "
    "ANUL_INASISTENCIAS, ANUL_LLEGADAS, ANUL_SALIDAS, LIBRE_INGRESO_EGRESO, RESTAR_NORMALES, "
    "EXTRA_MIN_PREHORA, EXTRA_MIN_POSHORA, DISTANCIA_MINIMA_FICHADAS) VALUES ('BENCH-KIND', "
    "'Jornada', 1, 7, 'A', 'F', 'F', 'F', 'F', 0, 0, 0, '00:02:00')",
    "EXECUTE BLOCK AS DECLARE D INTEGER = 1; BEGIN WHILE (D <= 5) DO BEGIN "
    "INSERT INTO EMPLOYEE_HOURS_KIND_DETAIL (UUID, HOUR_KIND_UUID, DAY_NUMBER, \"START\", "
    "DURATION, BUSQUEDA_PRE, BUSQUEDA_POS, FLEX_PREINGRESO, FLEX_POSINGRESO, FLEX_PREEGRESO, "
    "FLEX_POSEGRESO) VALUES ('BENCH-A' || :D, 'BENCH-KIND', :D, '08:00', '04:00', 60, 60, 10, "
    "10, 10, 10); "
    "INSERT INTO EMPLOYEE_HOURS_KIND_DETAIL (UUID, HOUR_KIND_UUID, DAY_NUMBER, \"START\", "
    "DURATION, BUSQUEDA_PRE, BUSQUEDA_POS, FLEX_PREINGRESO, FLEX_POSINGRESO, FLEX_PREEGRESO, "
    "FLEX_POSEGRESO) VALUES ('BENCH-B' || :D, 'BENCH-KIND', :D, '13:00', '04:00', 60, 60, 10, "
    "10, 10, 10); D = D + 1; END END",
    "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE D INTEGER; DECLARE U VARCHAR(22); "
    "DECLARE T TIMESTAMP; BEGIN WHILE (I < 1000) DO BEGIN "
    "U = 'BENCH-EMP-' || LPAD(:I, 6, '0'); "
    "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES (:U, 'Empleado ' || :I, 'B' || :I); "
    "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, "
    "EMPLOYEE_HOURS_KIND_UUID, STATUS, EMPLOYEE_DISABLED) VALUES (:U, 1000 + :I, "
    "'ADMINISTRACION', 'BENCH-KIND', 'A', 'F'); "
    "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, "
    "VALIDITY_END, STATUS) VALUES ('BENCH-CARD-' || LPAD(:I, 6, '0'), :U, 10000 + :I, "
    "'2024-01-01', '2030-12-31', 'A'); "
    "D = 0; WHILE (D < 31) DO BEGIN "
    "T = DATEADD(:D DAY TO TIMESTAMP '2024-03-01 00:00:00'); "
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('BP' || LPAD(:I, 6, '0') || LPAD(:D, 2, '0') || 'A', "
    "DATEADD(475 MINUTE TO :T), 10000 + :I, 1, 'A', 'T'); "
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('BP' || LPAD(:I, 6, '0') || LPAD(:D, 2, '0') || 'B', "
    "DATEADD(722 MINUTE TO :T), 10000 + :I, 1, 'A', 'T'); "
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('BP' || LPAD(:I, 6, '0') || LPAD(:D, 2, '0') || 'C', "
    "DATEADD(778 MINUTE TO :T), 10000 + :I, 1, 'A', 'T'); "
    "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, STATUS, "
    "REAL_ACCESS) VALUES ('BP' || LPAD(:I, 6, '0') || LPAD(:D, 2, '0') || 'D', "
    "DATEADD(1050 MINUTE TO :T), 10000 + :I, 1, 'A', 'T'); "
    "D = D + 1; END I = I + 1; END END",
};

// One company with the seeded employees, and a logged-in session.
struct World {
    World() {
        company = &staff.addCompany();
        std::vector<std::string_view> seed(std::begin(kSeed), std::end(kSeed));
        server::core::testing::execAll(company->MainDatabase(), seed);
        session = staff.connect(company);
        for (int i = 0; i < kEmployees; ++i) {
            char uuid[32];
            std::snprintf(uuid, sizeof uuid, "BENCH-EMP-%06d\r\n", i);
            employees += uuid;
        }
    }
    StaffWorld staff;
    server::core::TCompanyStructure* company = nullptr;
    server::core::testing::TestSession session;
    std::string employees;
};

World& world() {
    static World w;
    return w;
}

// Runs the report through the engine and waits for its reply frame.
bool runReport(World& w) {
    static int requestId = 1;
    protocol::TClientServerMessage r =
        server::core::testing::makeRequest("ATTENDANCE_REPORT_EMPLOYEES", ++requestId);
    r.SetAsDate("START_DATE", protocol::DateTime::fromDate(2024, 3, 1));
    r.SetAsDate("END_DATE", protocol::DateTime::fromDate(2024, 3, 31));
    r.SetAsBoolean("SHOW_CLOCK", true);
    r.SetAsBoolean("SHOW_REGISTERED_TIME", false);
    r.Stream(0).write(w.employees);
    const size_t before = w.session.connection->frameCount();
    w.staff.engine().AddClientJob(r, w.session.session);
    return w.session.connection->waitForFrames(before + 1, 600s);
}

// The code of the last reply the session received (only that frame is
// decoded).
int lastReplyCode(World& w) {
    const auto frames = w.session.connection->frames();
    if (frames.empty()) return -1;
    protocol::FrameDecoder decoder;
    decoder.append(frames.back()->data(), frames.back()->size());
    protocol::ByteStream payload;
    if (decoder.next(payload) != protocol::FrameDecoder::Result::Frame) return -1;
    protocol::TClientServerMessage reply;
    reply.Deserialize(payload, protocol::ProtocolLimits());
    return reply.Code;
}

// The plain SELECT of the same punches; answers the rows read.
size_t selectPunches(World& w) {
    auto& pool = w.company->MainPool();
    auto tx = pool.GetTransaction();
    size_t rows = 0;
    {
        server::db::TInterfaseDataset q(
            *tx,
            "SELECT A.ACCESS_DATETIME, A.CLOCK_NUMBER, A.CARD_NUMBER, A.ANOMALY_UUID, "
            "A.REAL_ACCESS, A.UUID FROM EMPLOYEE_ACCESSES A WHERE A.STATUS = 'A' AND "
            "A.ACCESS_DATETIME >= :FIRST_INSTANT AND A.ACCESS_DATETIME <= :LAST_INSTANT");
        q.SetParamByNameAsDateTime("FIRST_INSTANT", protocol::DateTime::fromDate(2024, 2, 29));
        q.SetParamByNameAsDateTime("LAST_INSTANT", protocol::DateTime::fromDate(2024, 4, 2));
        q.Open();
        for (; !q.Eof(); q.Next()) {
            benchmark::DoNotOptimize(q.FieldAsDateTime(0));
            benchmark::DoNotOptimize(q.FieldAsInteger(1));
            benchmark::DoNotOptimize(q.FieldAsInteger(2));
            benchmark::DoNotOptimize(q.FieldAsStringView(3));
            benchmark::DoNotOptimize(q.FieldAsStringView(4));
            benchmark::DoNotOptimize(q.FieldAsStringView(5));
            ++rows;
        }
        q.Close();
    }
    tx->rollback();
    pool.ReleaseTransaction(std::move(tx));
    return rows;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_AttendanceReportEmployees(benchmark::State& state) {
    World& w = world();
    int failures = 0;
    std::vector<double> reports;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!runReport(w)) ++failures;
        reports.push_back(seconds(start));
        // A socket lets the frame go once it is written; kept here, every
        // report would build its frame in fresh memory.
        state.PauseTiming();
        if (lastReplyCode(w) != 1) ++failures;
        w.session.connection->releaseFrameBytes(false);
        state.ResumeTiming();
    }
    std::vector<double> selects;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        selectPunches(w);
        selects.push_back(seconds(start));
    }
    state.counters["report_ms"] = median(reports) * 1000;
    state.counters["select_ms"] = median(selects) * 1000;
    state.counters["ratio_to_select"] = median(reports) / median(selects);
    state.counters["failures"] = failures;
    if (failures != 0) state.SkipWithError("a report did not answer success");
}
BENCHMARK(BM_AttendanceReportEmployees)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainPunchSelect(benchmark::State& state) {
    World& w = world();
    size_t rows = 0;
    for (auto _ : state) rows = selectPunches(w);
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PlainPunchSelect)->Unit(benchmark::kMillisecond)->Iterations(3);

// VmRSS of this process in MiB.
double rssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

void BM_ReportMemory(benchmark::State& state) {
    World& w = world();
    constexpr int kReports = 8;
    for (auto _ : state) {
        std::vector<double> rss;
        for (int i = 0; i < kReports; ++i) {
            if (!runReport(w) || lastReplyCode(w) != 1) {
                state.SkipWithError("the report did not answer success");
                return;
            }
            w.session.connection->releaseFrameBytes();
            rss.push_back(rssMiB());
        }
        for (int i = 0; i < kReports; ++i) state.counters["rss_" + std::to_string(i + 1)] = rss[i];
        state.counters["rss8_to_rss2"] = rss[kReports - 1] / rss[1];
    }
}
BENCHMARK(BM_ReportMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // As the Server program does at start, unless BENCH_HEAP_ARENAS says
    // otherwise (0: glibc's defaults).
    int arenas = platform::kServerHeapPolicy.arenas;
    if (const char* given = std::getenv("BENCH_HEAP_ARENAS")) arenas = std::atoi(given);
    const int set = platform::limitHeapArenas(arenas);
    std::printf("heap arenas: %s\n", set > 0 ? std::to_string(set).c_str() : "glibc default");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
