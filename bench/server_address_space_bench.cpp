// The real Server program's address space and committed memory, idle and
// with 150 logged-in sessions: VmSize (vsz_mb), VmRSS (rss_mb), the
// memory the process commits as the kernel counts it under strict
// overcommit (committed_mb: the private writable mappings of
// /proc/<pid>/smaps), and the machine's Committed_AS since before the
// start (committed_as_delta_mb, noisy: other processes move it too).
// Compared against the figures of a server built before the engine
// threads' stacks were shared within the host's limits: run with
// QUILTERA_MEASURED_SERVER=<path of that program> for them (the default
// is this build's Server). Run by hand.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/app/program_test_support.h"
#include "upgraded_database.h"

namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;

constexpr int kSessions = 150;

// The value in MiB of a "Name:   N kB" line of a /proc file; 0 when missing.
double kilobyteLineMiB(const std::string& path, const std::string& field) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
    }
    return 0;
}

// The private writable mappings of the process, in MiB: what strict
// overcommit charges it.
double committedMiB(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/smaps");
    std::string line;
    bool counted = false;
    double kb = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first, second;
        fields >> first >> second;
        // A mapping's first line: "start-end perms offset ...".
        const bool header = first.find('-') != std::string::npos &&
                            first.find_first_not_of("0123456789abcdef-") == std::string::npos &&
                            second.size() == 4;
        if (header) {
            counted = second[1] == 'w' && second[3] == 'p';
        } else if (counted && first == "Size:") {
            kb += std::stod(second);
        }
    }
    return kb / 1024;
}

std::optional<protocol::TClientServerMessage> call(FrameClient& client,
                                                   const protocol::TClientServerMessage& message) {
    if (!client.send(message)) return std::nullopt;
    for (int i = 0; i < 1000; ++i) {
        auto reply = client.receive(60s);
        if (!reply || reply->Code != 0) return reply;
    }
    return std::nullopt;
}

void measure(benchmark::State& state, const std::string& pid, double committedBefore,
             const std::string& prefix) {
    state.counters[prefix + "vsz_mb"] = kilobyteLineMiB("/proc/" + pid + "/status", "VmSize");
    state.counters[prefix + "rss_mb"] = kilobyteLineMiB("/proc/" + pid + "/status", "VmRSS");
    state.counters[prefix + "committed_mb"] = committedMiB(pid);
    state.counters[prefix + "committed_as_delta_mb"] =
        kilobyteLineMiB("/proc/meminfo", "Committed_AS") - committedBefore;
    state.counters[prefix + "threads"] =
        kilobyteLineMiB("/proc/" + pid + "/status", "Threads") * 1024;
}

void BM_ServerAddressSpace(benchmark::State& state) {
    const char* measured = std::getenv("QUILTERA_MEASURED_SERVER");
    server::app::testing::TempDir folder;
    test_support::CopyUpgradedDatabase(folder.path() / "BASE.fdb");
    const uint16_t port = server::app::testing::FreePort();
    const double committedBefore = kilobyteLineMiB("/proc/meminfo", "Committed_AS");
    server::app::testing::ServerProcess server(
        {"-DATA=" + folder.path().string(), "-PORT=" + std::to_string(port), "-LISTEN=127.0.0.1",
         "-HEADLESS", "-NODISCOVERY"},
        measured ? measured : "");
    const std::string pid = std::to_string(server.pid());
    for (auto _ : state) {
        FrameClient probe;
        if (!probe.connect(port, 120s) ||
            !call(probe, server::app::testing::Request("SYSTEM_INFO", 1))) {
            state.SkipWithError("the server did not answer");
            return;
        }
        std::this_thread::sleep_for(3s);  // the start's own work settles
        measure(state, pid, committedBefore, "idle_");
        std::vector<std::unique_ptr<FrameClient>> sessions;
        int refused = 0;
        for (int i = 0; i < kSessions; ++i) {
            auto client = std::make_unique<FrameClient>();
            if (!client->connect(port, 30s)) {
                ++refused;
                continue;
            }
            auto login = server::app::testing::Request("LOGIN", 2);
            login.SetAsString("UserName", "KOTAR");
            login.SetAsString("Password", "KOTAR");
            auto reply = call(*client, login);
            if (!reply || reply->Code != 1) ++refused;
            sessions.push_back(std::move(client));
        }
        state.counters["refused"] = refused;
        measure(state, pid, committedBefore, "s150_");
    }
    server.terminate(60s);
    state.counters["exit_code"] = server.exitCode();
}

BENCHMARK(BM_ServerAddressSpace)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
