// SYSTEM_INFO round trips over loopback TCP through the whole server road
// (listener, login gate, engine queue, worker, dispatcher, one transaction
// per company, two queries, reply frame), with 1, 16 and 128 connections,
// each sending its next request when the previous reply arrived. Compared
// with a bare Asio server that answers every frame it reads with the same
// reply bytes at once: the ratio is the cost of our road.
// Counters: rt_per_s (round trips per second), p99_us (99th percentile of
// one round trip).

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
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

protocol::TClientServerMessage SystemInfo() {
    protocol::TClientServerMessage request;
    request.SetAsString("Server", "SYSTEM_INFO");
    request.SetAsInteger("RequestID", 1);
    return request;
}

// The server, started once for every benchmark of the program.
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
        client.send(SystemInfo());
        auto reply = client.receive();
        if (reply) replyFrame = protocol::encodeFrame(*reply, 0);
    }
    std::unique_ptr<server::app::testing::TempDir> folder;
    server::app::HeadlessStatusView view;
    std::unique_ptr<server::app::ServerProgram> program;
    std::vector<uint8_t> replyFrame;
};

BenchServer& Server() {
    static BenchServer server;
    return server;
}

// N connections doing round trips for kRunTime; sets the counters.
void RunLoad(benchmark::State& state, uint16_t port, int connections) {
    const std::vector<uint8_t> frame = protocol::encodeFrame(SystemInfo(), 0);
    for (auto _ : state) {
        std::vector<std::unique_ptr<FrameClient>> clients;
        std::vector<FrameClient*> connected;
        for (int i = 0; i < connections; ++i) {
            clients.push_back(std::make_unique<FrameClient>());
            if (!clients.back()->connect(port)) state.SkipWithError("connect failed");
            connected.push_back(clients.back().get());
        }
        bench::runRoundTrips(state, connected, frame, kRunTime);
    }
}

void BM_SystemInfoServer(benchmark::State& state) {
    RunLoad(state, Server().program->clientPort(), static_cast<int>(state.range(0)));
}

void BM_BareAsioEcho(benchmark::State& state) {
    static bench::BareEchoServer echo(Server().replyFrame);
    RunLoad(state, echo.port(), static_cast<int>(state.range(0)));
}

BENCHMARK(BM_SystemInfoServer)->Arg(1)->Arg(16)->Arg(128)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareAsioEcho)->Arg(1)->Arg(16)->Arg(128)->Iterations(1)->UseRealTime();

}  // namespace
