// A grid of 10,000 rows (PHONE_KINDS) against a real Server program:
//  - BM_GridList: from the list command sent by the grid window's refresh to
//    the grid painted (the reply decoded, the table model switched, the
//    visible rows drawn offscreen);
//  - BM_BareInfo, its baseline: the same PHONE_KINDS_INFO sent by a bare
//    protocol client and its reply decoded into a message.
// Counters: rows, and on BM_GridList table_kb, the bytes the grid's table
// holds (cells, null bits and text arena; the model adds only its column
// list), and x_bare. Goal: BM_GridList under 2x BM_BareInfo. The ratio
// printed (x_bare) comes from the same repetition: each list of the grid
// follows a bare read of its own, untimed, so interleaving or filtering the
// cases cannot pair it with another run's figure.
// Setup adds the rows through four bare connections (about a minute).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "bench/server_calls.h"
#include "client/framework/base_form.h"
#include "client/framework/control_object.h"
#include "client/framework/mem_table_model.h"
#include "client/net/base_client.h"
#include "client/session/sys_config.h"
#include "client/staff/address_catalogues.h"
#include "tests/server/app/program_test_support.h"

namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;
using server::app::testing::FreePort;
using server::app::testing::ServerProcess;
using server::app::testing::TempDir;

constexpr int kRows = 10000;
constexpr int kSeedConnections = 4;

// One server with kRows phone kinds for the whole run.
struct World {
    World()
        : port(FreePort()),
          server(std::vector<std::string>{
              "-DATA=" + data.path().string(), "-PORT=" + std::to_string(port), "-LISTEN=127.0.0.1",
              "-HEADLESS", "-DISCOVERYPORT=" + std::to_string(FreePort(SOCK_DGRAM)),
              "-DISCOVERYREPLYPORT=" + std::to_string(FreePort(SOCK_DGRAM))}) {
        FrameClient probe;
        if (!probe.connect(port, 120s)) return;
        std::vector<std::thread> seeders;
        std::atomic<int> failed{0};
        for (int t = 0; t < kSeedConnections; ++t) {
            seeders.emplace_back([&, t] {
                FrameClient client;
                if (!client.connect(port) || !bench::LogInAsAdministrator(client)) {
                    ++failed;
                    return;
                }
                for (int i = t; i < kRows; i += kSeedConnections) {
                    auto add = bench::Request("PHONE_KINDS_ADD", i + 2);
                    add.SetAsString("DESCRIPTION", "Tipo " + std::to_string(100000 + i));
                    auto reply = bench::Call(client, add);
                    if (!reply || reply->Code != 1) ++failed;
                }
            });
        }
        for (auto& s : seeders) s.join();
        ready = failed == 0;
    }

    TempDir data;
    uint16_t port;
    ServerProcess server;
    bool ready = false;
};

World& world() {
    static World w;
    return w;
}

// One bare PHONE_KINDS_INFO round trip with its reply decoded; the rows, or
// -1 when it failed.
int64_t bareList(FrameClient& client, int id) {
    auto reply = bench::Call(client, bench::Request("PHONE_KINDS_INFO", id));
    if (!reply || reply->Code != 1 || reply->DatasetCount() < 1) return -1;
    return static_cast<int64_t>(reply->Dataset(0).rowCount());
}

bool connectBare(FrameClient& client) {
    return client.connect(world().port) && bench::LogInAsAdministrator(client);
}

void BM_BareInfo(benchmark::State& state) {
    if (!world().ready) return state.SkipWithError("no server");
    FrameClient client;
    if (!connectBare(client)) return state.SkipWithError("no login");
    int64_t rows = 0;
    int id = 10;
    for (auto _ : state) {
        rows = bareList(client, ++id);
        if (rows < 0) return state.SkipWithError("list failed");
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_GridList(benchmark::State& state) {
    if (!world().ready) return state.SkipWithError("no server");
    bench::OffscreenApplication("grid_list_bench");
    client::TBaseClient connection;
    client::TBaseClient::Options options;
    options.useSavedAddress = false;
    options.discovery.target = "127.0.0.1";
    options.discovery.port = FreePort(SOCK_DGRAM);
    options.discovery.replyPort = FreePort(SOCK_DGRAM);
    if (!connection.CreateConnection(world().port, "127.0.0.1", options)) {
        return state.SkipWithError("no connection");
    }
    client::SetCurrentClient(&connection);
    auto& login = connection.RequestMessage();
    login.Clear();
    login.SetAsString("UserName", "KOTAR");
    login.SetAsString("Password", "KOTAR");
    login.SetAsString("COMPANY_UUID",
                      connection.CurrentCompany ? connection.CurrentCompany->Key : "1");
    if (!connection.QueryServerSync("LOGIN", 30)) return state.SkipWithError("no login");
    SysConfigOf(connection).PersonID = client::kAdministratorPersonId;

    client::TControlObject* grid =
        client::TControlObject::Browse(client::ClassOf<client::staff::TControlObjectPHONE_KINDS>(),
                                       &client::staff::TFrmDetallePHONE_KINDS, -1, false);
    if (!grid) return state.SkipWithError("no window");
    grid->Form->resize(1000, 700);
    int lists = 0;
    QObject::connect(grid, &client::TControlObject::listApplied, [&lists] { ++lists; });
    // Waits (at most a minute) for the list after `before`.
    auto waitList = [&](int before) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (lists == before && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return lists > before;
    };
    if (!waitList(0)) return state.SkipWithError("first list failed");
    FrameClient bare;
    if (!connectBare(bare)) return state.SkipWithError("no bare login");

    double seconds = 0;
    double bareSeconds = 0;
    int id = 10;
    for (auto _ : state) {
        state.PauseTiming();
        const auto bareStart = std::chrono::steady_clock::now();
        if (bareList(bare, ++id) < 0) return state.SkipWithError("bare list failed");
        bareSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
        state.ResumeTiming();
        const int before = lists;
        const auto start = std::chrono::steady_clock::now();
        grid->Refresh();
        if (!waitList(before)) return state.SkipWithError("list failed");
        grid->GridView->viewport()->repaint();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const protocol::MemTable& table = *grid->GridDataSet;
    const size_t cells = table.rowCount() * static_cast<size_t>(table.fieldCount());
    state.counters["rows"] = static_cast<double>(table.rowCount());
    state.counters["table_kb"] =
        static_cast<double>(cells * protocol::kCellMemoryBytes + table.textArenaBytes()) / 1024.0;
    const double perList = seconds / static_cast<double>(state.iterations());
    const double perBare = bareSeconds / static_cast<double>(state.iterations());
    state.counters["bare_ms"] = perBare * 1e3;
    state.counters["x_bare"] = perList / perBare;
    std::printf("grid list %.1f ms, bare %.1f ms (same repetition), ratio %.2f (goal < 2)\n",
                perList * 1e3, perBare * 1e3, perList / perBare);
    grid->Form->CloseWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    client::SetCurrentClient(nullptr);
    connection.Disconnect();
}

}  // namespace

BENCHMARK(BM_BareInfo)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GridList)->Unit(benchmark::kMillisecond)->Iterations(20);
