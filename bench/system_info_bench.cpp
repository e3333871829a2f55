// Round trips over loopback TCP through the whole server road, with 1, 16
// and 128 connections, each sending its next request when the previous
// reply arrived:
//  - SYSTEM_INFO before login (listener, login gate, the inline road or the
//    engine, the company names held in memory, reply frame);
//  - PHONE_KINDS_INFO of 10 rows after login (a small catalogue: answered
//    in the reading thread when the session has nothing queued and the
//    company an idle attachment, else through the engine queue and a
//    worker; dispatcher, the attachment's shared read transaction and kept
//    statement, the rows, reply frame);
//  - PHONE_KINDS_INFO with a WHERE on a column that every one of the 10 rows
//    meets (the same rows: read once through the guard and the database,
//    then answered from the company's kept reply to that condition in the
//    reading thread, as the read without a WHERE).
// Each is compared with a bare Asio server that answers every frame it reads
// with the same reply bytes at once: the ratio (server round trips per
// second / bare round trips per second) is what our road keeps of the bare
// answer. Goals: SYSTEM_INFO at least 70% at each connection count,
// PHONE_KINDS_INFO at least 30%, with or without a WHERE.
// Each connection comes from a loopback address of its own, as from a
// machine of its own.
// Counters: rt_per_s (round trips per second), p50_us and p99_us (one round
// trip), code_N (replies refused with code N), rss_mb and hwm_mb (VmRSS while
// the connections are still open, and VmHWM, of this process: in-process
// server, bare servers and clients together). The server's own memory comes
// from BM_ServerProcessMemory, which runs the real Server program as a child
// process and reads its /proc status under 128 connections.
// Run with --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=5: the table at the end gives the medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/round_trips.h"
#include "server/app/server_program.h"
#include "server/app/status/headless_status_view.h"
#include "tests/server/app/program_test_support.h"
#include "upgraded_database.h"

namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;

constexpr auto kRunTime = 2s;
constexpr int kPhoneKinds = 10;

enum class Road { SystemInfo, PhoneKinds, PhoneKindsFiltered };

// A condition every phone kind meets, with a literal the guard binds.
constexpr const char* kEveryKind = "UUID <> 'ninguno'";

protocol::TClientServerMessage request(const std::string& command, int32_t id = 1) {
    protocol::TClientServerMessage message;
    message.SetAsString("Server", command);
    message.SetAsInteger("RequestID", id);
    return message;
}

protocol::TClientServerMessage requestOf(Road road) {
    protocol::TClientServerMessage message =
        request(road == Road::SystemInfo ? "SYSTEM_INFO" : "PHONE_KINDS_INFO");
    if (road == Road::PhoneKindsFiltered) message.SetAsString("WHERE", kEveryKind);
    return message;
}

// The reply to the request (pushes skipped), or none.
std::optional<protocol::TClientServerMessage> call(FrameClient& client,
                                                   const protocol::TClientServerMessage& message) {
    if (!client.send(message)) return std::nullopt;
    for (int i = 0; i < 1000; ++i) {
        auto reply = client.receive(30s);
        if (!reply || reply->Code != 0) return reply;
    }
    return std::nullopt;
}

bool logIn(FrameClient& client) {
    protocol::TClientServerMessage login = request("LOGIN");
    login.SetAsString("UserName", "KOTAR");
    login.SetAsString("Password", "KOTAR");
    auto reply = call(client, login);
    return reply && reply->Code == 1;
}

// A field of /proc/<process>/status in MiB ("VmRSS", "VmHWM"); 0 when
// missing. process: "self" or a process id.
double statusMiB(const std::string& process, const std::string& field) {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
    }
    return 0;
}

// The server, started once for every benchmark of the program, with
// kPhoneKinds phone kinds; the reply frames the bare servers answer with.
struct BenchServer {
    BenchServer() {
        folder = std::make_unique<server::app::testing::TempDir>();
        test_support::CopyUpgradedDatabase(folder->path() / "BASE.fdb");
        server::app::ProgramOptions options;
        options.iniFile = folder->path() / "Server.INI";
        options.companies.dataFolder = folder->path();
        options.net.listenAddress = "127.0.0.1";
        options.net.port = 0;
        options.net.discovery = false;
        options.net.nodeListener = false;
        options.workerLimit = 20;
        program = std::make_unique<server::app::ServerProgram>(options, view);
        program->start();
        FrameClient client;
        client.connect(program->clientPort());
        if (auto reply = call(client, requestOf(Road::SystemInfo))) {
            replyFrame[Road::SystemInfo] = protocol::encodeFrame(*reply, 0);
        }
        if (!logIn(client)) return;
        // The database may come with a few kinds: added up to kPhoneKinds.
        auto rows = [&] {
            auto reply = call(client, requestOf(Road::PhoneKinds));
            return reply && reply->DatasetCount() > 0 ? reply->Dataset(0).rowCount() : -1;
        };
        for (int i = rows(); i >= 0 && i < kPhoneKinds; ++i) {
            protocol::TClientServerMessage add = request("PHONE_KINDS_ADD");
            add.SetAsString("DESCRIPTION", "Tipo de telefono " + std::to_string(i + 1));
            call(client, add);
        }
        if (auto reply = call(client, requestOf(Road::PhoneKinds))) {
            if (reply->DatasetCount() > 0 && reply->Dataset(0).rowCount() == kPhoneKinds)
                replyFrame[Road::PhoneKinds] = protocol::encodeFrame(*reply, 0);
        }
        if (auto reply = call(client, requestOf(Road::PhoneKindsFiltered))) {
            if (reply->DatasetCount() > 0 && reply->Dataset(0).rowCount() == kPhoneKinds)
                replyFrame[Road::PhoneKindsFiltered] = protocol::encodeFrame(*reply, 0);
        }
    }
    std::unique_ptr<server::app::testing::TempDir> folder;
    server::app::HeadlessStatusView view;
    std::unique_ptr<server::app::ServerProgram> program;
    std::map<Road, std::vector<uint8_t>> replyFrame;
};

BenchServer& Server() {
    static BenchServer server;
    return server;
}

// The bare server of the road (made on first use; RunLoad first checks that
// the server's reply was had).
bench::BareEchoServer& Bare(Road road) {
    static bench::BareEchoServer systemInfo(Server().replyFrame[Road::SystemInfo]);
    static bench::BareEchoServer phoneKinds(Server().replyFrame[Road::PhoneKinds]);
    static bench::BareEchoServer filtered(Server().replyFrame[Road::PhoneKindsFiltered]);
    return road == Road::SystemInfo ? systemInfo : road == Road::PhoneKinds ? phoneKinds : filtered;
}

bool haveReply(Road road) {
    auto it = Server().replyFrame.find(road);
    return it != Server().replyFrame.end() && !it->second.empty();
}

// What one load measured.
struct Load {
    double perSecond = 0;  // round trips per second
    double p50 = 0;        // microseconds
    double p99 = 0;
    std::map<int, int> codes;  // replies with a code other than 1, by code
    std::string failure;       // empty when every round trip completed
};

// `connections` connections doing round trips for kRunTime, logged in first
// when asked; `whileOpen` runs after the round trips, the connections still
// open.
Load runLoad(uint16_t port, Road road, int connections, bool logInFirst,
             const std::function<void()>& whileOpen = {}) {
    Load load;
    const std::vector<uint8_t> frame = protocol::encodeFrame(requestOf(road), 0);
    std::vector<std::unique_ptr<FrameClient>> clients;
    // Each client from a loopback address of its own (127.1.0.1, 127.1.0.2,
    // ...), as a fleet of client machines: the server's cap of connections
    // per address before login is not what is measured.
    for (int i = 0; i < connections; ++i) {
        clients.push_back(std::make_unique<FrameClient>());
        const std::string source =
            "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        if (!clients.back()->connect(port, 20s, source)) load.failure = "connect failed";
    }
    if (logInFirst) {
        std::vector<std::thread> logins;
        std::atomic<bool> refused{false};
        for (auto& client : clients) {
            logins.emplace_back([&, c = client.get()] {
                if (!logIn(*c)) refused = true;
            });
        }
        for (auto& t : logins) t.join();
        if (refused) load.failure = "login failed";
    }
    if (!load.failure.empty()) return load;
    std::mutex mutex;
    std::vector<int64_t> latencies;
    std::atomic<bool> failed{false};
    auto deadline = std::chrono::steady_clock::now() + kRunTime;
    std::vector<std::thread> threads;
    for (auto& client : clients) {
        threads.emplace_back([&, c = client.get()] {
            std::vector<int64_t> mine;
            std::map<int, int> codes;
            while (std::chrono::steady_clock::now() < deadline) {
                auto start = std::chrono::steady_clock::now();
                if (!c->sendBytes(frame)) {
                    failed = true;
                    break;
                }
                // Pushes (code 0: the other connections' logins) are not
                // replies.
                auto reply = c->receive(10s);
                for (int i = 0; i < 10000 && reply && reply->Code == 0; ++i) {
                    reply = c->receive(10s);
                }
                if (!reply) {
                    failed = true;
                    break;
                }
                if (reply->Code != 1) ++codes[reply->Code];
                mine.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
            }
            std::lock_guard<std::mutex> lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
            for (auto [code, count] : codes) load.codes[code] += count;
        });
    }
    for (auto& t : threads) t.join();
    if (whileOpen) whileOpen();
    if (failed) load.failure = "a round trip failed";
    std::sort(latencies.begin(), latencies.end());
    load.perSecond =
        static_cast<double>(latencies.size()) / std::chrono::duration<double>(kRunTime).count();
    if (!latencies.empty()) {
        load.p50 = static_cast<double>(latencies[latencies.size() / 2]);
        load.p99 = static_cast<double>(latencies[latencies.size() * 99 / 100]);
    }
    return load;
}

void report(benchmark::State& state, const Load& load, const std::string& prefix = {}) {
    if (!load.failure.empty()) state.SkipWithError(load.failure.c_str());
    state.counters[prefix + "rt_per_s"] = load.perSecond;
    state.counters[prefix + "p50_us"] = load.p50;
    state.counters[prefix + "p99_us"] = load.p99;
    for (auto [code, count] : load.codes) {
        state.counters[prefix + "code_" + std::to_string(code)] = count;
    }
}

// Runs the load once per iteration; sets the counters, with this process's
// memory while the connections are open.
void RunLoad(benchmark::State& state, uint16_t port, Road road, bool logInFirst) {
    for (auto _ : state) {
        const Load load = runLoad(port, road, static_cast<int>(state.range(0)), logInFirst, [&] {
            state.counters["rss_mb"] = statusMiB("self", "VmRSS");
            state.counters["hwm_mb"] = statusMiB("self", "VmHWM");
        });
        report(state, load);
    }
}

void BM_SystemInfoServer(benchmark::State& state) {
    if (!haveReply(Road::SystemInfo)) return state.SkipWithError("no SYSTEM_INFO reply");
    RunLoad(state, Server().program->clientPort(), Road::SystemInfo, false);
}
void BM_SystemInfoBare(benchmark::State& state) {
    if (!haveReply(Road::SystemInfo)) return state.SkipWithError("no SYSTEM_INFO reply");
    RunLoad(state, Bare(Road::SystemInfo).port(), Road::SystemInfo, false);
}
void BM_PhoneKindsServer(benchmark::State& state) {
    if (!haveReply(Road::PhoneKinds)) return state.SkipWithError("no PHONE_KINDS_INFO reply");
    RunLoad(state, Server().program->clientPort(), Road::PhoneKinds, true);
}
void BM_PhoneKindsBare(benchmark::State& state) {
    if (!haveReply(Road::PhoneKinds)) return state.SkipWithError("no PHONE_KINDS_INFO reply");
    RunLoad(state, Bare(Road::PhoneKinds).port(), Road::PhoneKinds, false);
}
void BM_PhoneKindsFilteredServer(benchmark::State& state) {
    if (!haveReply(Road::PhoneKindsFiltered))
        return state.SkipWithError("no filtered PHONE_KINDS_INFO reply");
    RunLoad(state, Server().program->clientPort(), Road::PhoneKindsFiltered, true);
}
void BM_PhoneKindsFilteredBare(benchmark::State& state) {
    if (!haveReply(Road::PhoneKindsFiltered))
        return state.SkipWithError("no filtered PHONE_KINDS_INFO reply");
    RunLoad(state, Bare(Road::PhoneKindsFiltered).port(), Road::PhoneKindsFiltered, false);
}

// The real Server program as a child process on a copy of the upgraded
// database: its own memory (VmRSS idle, and VmHWM, its peak, after 128
// connections did SYSTEM_INFO and then, logged in, PHONE_KINDS_INFO).
void BM_ServerProcessMemory(benchmark::State& state) {
    server::app::testing::TempDir folder;
    test_support::CopyUpgradedDatabase(folder.path() / "BASE.fdb");
    const uint16_t port = server::app::testing::FreePort();
    server::app::testing::ServerProcess server({"-DATA=" + folder.path().string(),
                                                "-PORT=" + std::to_string(port),
                                                "-LISTEN=127.0.0.1", "-HEADLESS", "-NODISCOVERY"});
    const std::string pid = std::to_string(server.pid());
    FrameClient probe;
    if (!probe.connect(port, 120s) || !call(probe, requestOf(Road::SystemInfo))) {
        state.SkipWithError("the server did not answer");
        return;
    }
    probe.close();
    const int connections = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.counters["idle_rss_mb"] = statusMiB(pid, "VmRSS");
        report(state, runLoad(port, Road::SystemInfo, connections, false), "info_");
        const Load read = runLoad(port, Road::PhoneKinds, connections, true,
                                  [&] { state.counters["rss_mb"] = statusMiB(pid, "VmRSS"); });
        report(state, read, "phone_");
        state.counters["hwm_mb"] = statusMiB(pid, "VmHWM");
    }
    server.terminate(15s);
}

BENCHMARK(BM_SystemInfoServer)->Arg(1)->Arg(16)->Arg(128)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SystemInfoBare)->Arg(1)->Arg(16)->Arg(128)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PhoneKindsServer)->Arg(1)->Arg(16)->Arg(128)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PhoneKindsBare)->Arg(1)->Arg(16)->Arg(128)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PhoneKindsFilteredServer)->Arg(1)->Arg(16)->Arg(128)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PhoneKindsFilteredBare)->Arg(1)->Arg(16)->Arg(128)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ServerProcessMemory)->Arg(128)->Iterations(1)->UseRealTime();

// Keeps the median of each counter per case and prints the comparison.
class RatioReporter final : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // A case's median comes after all its runs and replaces them; a
        // case run once keeps its one run.
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            for (const char* counter : {"rt_per_s", "hwm_mb", "rss_mb", "idle_rss_mb"}) {
                auto it = run.counters.find(counter);
                if (it != run.counters.end()) m_medians[name][counter] = it->second.value;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nMedian round trips/s, server against the bare answer of the same bytes\n");
        std::printf("%-16s %6s %10s %10s %7s %6s\n", "request", "conns", "server", "bare", "ratio",
                    "goal");
        for (const auto& [label, road, goal] : {std::tuple{"SYSTEM_INFO", "SystemInfo", 70},
                                                {"PHONE_KINDS_INFO", "PhoneKinds", 30},
                                                {"PHONE_KINDS+WHERE", "PhoneKindsFiltered", 30}}) {
            for (int connections : {1, 16, 128}) {
                const std::string arg = "/" + std::to_string(connections);
                const double server =
                    m_medians["BM_" + std::string(road) + "Server" + arg]["rt_per_s"];
                const double bare = m_medians["BM_" + std::string(road) + "Bare" + arg]["rt_per_s"];
                if (server <= 0 || bare <= 0) continue;
                std::printf("%-16s %6d %10.0f %10.0f %6.1f%% %5d%%\n", label, connections, server,
                            bare, 100.0 * server / bare, goal);
            }
        }
        auto server = m_medians.find("BM_ServerProcessMemory/128");
        if (server != m_medians.end()) {
            std::printf(
                "\nServer process at 128 connections (median MiB): idle VmRSS %.1f, "
                "VmRSS under load %.1f, peak VmHWM %.1f\n",
                server->second["idle_rss_mb"], server->second["rss_mb"], server->second["hwm_mb"]);
        }
    }

  private:
    std::map<std::string, std::map<std::string, double>> m_medians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
