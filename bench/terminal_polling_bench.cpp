// Polling 200 simulated terminals on loopback, one connection (and so one
// polling thread) each, 50 punches each: the time from the start of the
// polling until all 10,000 punches are stored through the company's punch
// command (EMPLOYEE_ACCESSES_ADD by TProcessManager::ExecuteSync, one
// transaction per punch, journal on), and the threads used.
//
// Compare punches_per_s with the raw ingestion of punch_bench
// (BM_RawPunchInsert/1: one INSERT and COMMIT per punch from 8 threads on
// the same kind of pool): the difference is what the terminal road adds
// (the line protocol, the batch, the duplicate claim, the push).
// Run by hand: build/bin/terminal_polling_bench
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "server/staff/staff_commands.h"
#include "server/terminals/multi_clock_controller.h"
#include "tests/server/core/testing/core_world.h"
#include "tests/sim/sim_endpoints.h"
#include "tests/sim/sim_line_terminal.h"

namespace {

constexpr int kTerminals = 200;
constexpr int kPunchesPerTerminal = 50;

int threadCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

void BM_PollTerminals(benchmark::State& state) {
    using namespace server::terminals;
    for (auto _ : state) {
        state.PauseTiming();
        server::core::testing::CoreWorld world;
        auto& company = world.addCompany({.key = "A", .poolSize = 32});
        world.registry().registerUnit(server::staff::staffCommands());
        std::vector<std::unique_ptr<sim::SimLineProtocol>> terminals;
        std::vector<std::unique_ptr<sim::SimTcpEndpoint>> endpoints;
        ControllerSettings settings;
        settings.timing = {std::chrono::milliseconds(5), std::chrono::milliseconds(20),
                           std::chrono::milliseconds(60000), std::chrono::milliseconds(50)};
        TMultiClockController controller(
            ClockModelTable({sim::simLineFamily()}),
            makeEngineTerminalServices(world.context(), company, false), settings);
        for (int t = 0; t < kTerminals; ++t) {
            terminals.push_back(std::make_unique<sim::SimLineProtocol>());
            for (int p = 0; p < kPunchesPerTerminal; ++p) {
                terminals.back()->state().addPunch(t * 1000 + p,
                                                   {2024, 3, 1 + p % 28, 8, p % 60, t % 60, 0});
            }
            endpoints.push_back(std::make_unique<sim::SimTcpEndpoint>(*terminals.back()));
            ClockDeviceRow row;
            row.UUID = "T" + std::to_string(t);
            row.CLOCK_NUMBER = t + 1;
            row.DEVICE_MODEL = "SIMLINE";
            row.COM_PORT = "TCP/IP";
            row.IP = "127.0.0.1:" + std::to_string(endpoints.back()->port());
            row.downloadIntervalSeconds = 1;
            row.verifyIntervalSeconds = 3600;
            controller.AddRow(row)->SetNextDownload(protocol::DateTime::now());
        }
        const int before = threadCount();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        controller.Start();
        const int polling = threadCount() - before;
        const auto limit = start + std::chrono::minutes(5);
        auto allRead = [&] {
            for (const auto& t : terminals) {
                if (t->state().readCount() < kPunchesPerTerminal) return false;
            }
            return true;
        };
        while (!allRead() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        controller.Stop();
        size_t read = 0;
        for (const auto& t : terminals) read += t->state().readCount();
        state.counters["punches"] = static_cast<double>(read);
        state.counters["punches_per_s"] = static_cast<double>(read) / seconds;
        state.counters["polling_threads"] = polling;
        state.counters["process_threads"] = threadCount();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PollTerminals)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
