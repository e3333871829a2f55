// Punches stored per second from 8 threads, as 8 terminals' polling threads
// store them: EMPLOYEE_ACCESSES_ADD through TProcessManager::ExecuteSync
// (dispatcher, duplicate claim and look-up, insert, read-back into the push,
// commit; with the journal on, also the journal row and its commit) against
// a raw Firebird loop with the same commit pattern on the same pool: per
// punch one transaction, one INSERT, one COMMIT (with the journal on, also
// one journal INSERT and its COMMIT on the log database).
// Every punch has its own card and instant: none is a duplicate.
// Each case first stores one untimed round (every thread its punches), as a
// server that has stored its first punches: both roads then run on
// attachments whose statements are prepared and on a warm engine, so the
// figures compare the roads, not the first use of each attachment (which a
// site pays once per attachment, and which a one-round run of 400 punches
// on 16 fresh attachments would mostly measure).
//
// Run with --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=5 and compare the medians of
// BM_PunchAddExecuteSync/J and BM_RawPunchInsert/J (J: journal 0 or 1):
// the goal is at least 70% of the raw rate.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#define QUILTERA_SERVER_BINARY ""
#include "protocol/identifiers.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/staff/staff_tcp_world.h"

namespace {

constexpr int kThreads = 8;
constexpr int kPunchesPerThread = 50;

// Each punch a card and instant of its own.
std::atomic<int64_t> nextPunch{0};

protocol::DateTime nextInstant(int64_t n) {
    return protocol::DateTime::fromMilliseconds(
        protocol::DateTime::fromDate(2024, 1, 1).milliseconds() + n * 1000);
}

// CPU time of the whole process (every thread, the embedded engine's too),
// in microseconds: steadier than wall time on a shared machine.
double processCpuMicros() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

template <class F>
void runThreads(F perThread) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(perThread, t);
    for (auto& t : threads) t.join();
}

void BM_PunchAddExecuteSync(benchmark::State& state) {
    const bool journal = state.range(0) != 0;
    server::staff::testing::StaffTcpWorld world(kThreads, 1, journal);
    auto& engine = world.program->runtime().engine();
    auto& company = world.company();
    std::atomic<int> failures{0};
    const auto round = [&](int t) {
        for (int i = 0; i < kPunchesPerThread; ++i) {
            const int64_t n = nextPunch++;
            protocol::TClientServerMessage r;
            r.SetAsString("SERVER", "EMPLOYEE_ACCESSES_ADD");
            r.SetAsBoolean("AVOID_DUPLICATES", true);
            r.SetAsString("UUID", protocol::CreateUUID());
            r.SetAsDateTime("ACCESS_DATETIME", nextInstant(n));
            r.SetAsInteger("CARD_NUMBER", 1000 + t);
            r.SetAsString("REAL_ACCESS", "T");
            r.SetAsInteger("CLOCK_NUMBER", 1);
            r.SetAsString("CHANGE_SESSION", "CLOCK_SESSION");
            r.SetAsDateTime("CHANGE_TIMESTAMP", protocol::DateTime::now());
            r.SetAsString("STATUS", "T");
            if (!engine.ExecuteSync(r, nullptr, company)) ++failures;
        }
    };
    runThreads(round);  // untimed: the first round
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuMicros();
        runThreads(round);
        cpu += processCpuMicros() - cpuBefore;
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kPunchesPerThread);
    state.counters["cpu_us/punch"] = cpu / (state.iterations() * kThreads * kPunchesPerThread);
    state.counters["failures"] = failures.load();
    if (failures.load() != 0) {
        state.SkipWithError(
            (std::to_string(failures.load()) + " punches not stored (no success answered)")
                .c_str());
    }
}
BENCHMARK(BM_PunchAddExecuteSync)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawPunchInsert(benchmark::State& state) {
    const bool journal = state.range(0) != 0;
    server::staff::testing::StaffTcpWorld world(kThreads, 1, journal);
    auto& company = world.company();
    const auto round = [&](int t) {
        for (int i = 0; i < kPunchesPerThread; ++i) {
            const int64_t n = nextPunch++;
            auto tx = company.MainPool().GetTransaction();
            server::db::TInterfaseDataset q(
                *tx,
                "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, "
                "REAL_ACCESS, CLOCK_NUMBER, ANOMALY_UUID, CHANGE_SESSION, CHANGE_TIMESTAMP, "
                "STATUS) VALUES (:UUID, :ACCESS_DATETIME, :CARD_NUMBER, :REAL_ACCESS, "
                ":CLOCK_NUMBER, :ANOMALY_UUID, :CHANGE_SESSION, :CHANGE_TIMESTAMP, :STATUS)");
            q.SetParamByNameAsString("UUID", protocol::CreateUUID());
            q.SetParamByNameAsDateTime("ACCESS_DATETIME", nextInstant(n));
            q.SetParamByNameAsInteger("CARD_NUMBER", 2000 + t);
            q.SetParamByNameAsString("REAL_ACCESS", "T");
            q.SetParamByNameAsInteger("CLOCK_NUMBER", 1);
            q.SetParamByNameIsNull("ANOMALY_UUID", true);
            q.SetParamByNameIsNull("CHANGE_SESSION", true);
            q.SetParamByNameAsDateTime("CHANGE_TIMESTAMP", protocol::DateTime::now());
            q.SetParamByNameAsString("STATUS", "A");
            q.ExecSQL();
            q.Close();
            tx->commit();
            company.MainPool().ReleaseTransaction(std::move(tx));
            if (!journal) continue;
            auto log = company.LogPool().GetTransaction();
            server::db::TInterfaseDataset j(
                *log,
                "INSERT INTO MESSAGE_LOG (UUID, SESSION_ID, DATETIME, UPDATE_KIND, MSG) "
                "VALUES (:UUID, NULL, :DATETIME, 1, :MSG)");
            j.SetParamByNameAsString("UUID", protocol::CreateUUID());
            j.SetParamByNameAsDateTime("DATETIME", protocol::DateTime::now());
            j.SetParamByNameAsBlob("MSG", std::string(400, 'x'));
            j.ExecSQL();
            j.Close();
            log->commit();
            company.LogPool().ReleaseTransaction(std::move(log));
        }
    };
    runThreads(round);  // untimed: the first round
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuMicros();
        runThreads(round);
        cpu += processCpuMicros() - cpuBefore;
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kPunchesPerThread);
    state.counters["cpu_us/punch"] = cpu / (state.iterations() * kThreads * kPunchesPerThread);
}
BENCHMARK(BM_RawPunchInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
