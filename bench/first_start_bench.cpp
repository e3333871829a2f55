// The first start of the Server program on an empty data folder: the time
// from spawning the process until its client port accepts a connection (the
// demo company's databases created and upgraded, the journal database
// created, the listeners open). Goal: under one second.
// Beside it, in process, the company database alone: created and upgraded
// as the first start builds it (BM_BuildCompanyDatabase: without forced
// writes until it is complete) against creating it with forced writes and
// upgrading it in place (BM_UpgradeInPlaceWithForcedWrites, the former way).
// The start copies the company database from the program's template
// (BM_MainDatabaseFromTemplate: the template of this build tree, copied,
// checked and given its own seed values) and builds the journal database
// beside it (BM_BuildLogDatabase).
// Counter: listening_ms. Each repetition starts a new process on a new
// folder and stops it with SIGTERM. The environment variable SERVER_BINARY
// names another build of the program to time (an older one, to compare).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "server/core/db/attachment.h"
#include "server/core/db/database_build.h"
#include "server/core/db/db_transaction.h"
#include "server/schema/database_template.h"
#include "server/schema/db_version_controller.h"
#include "server/schema/log_schema.h"
#include "tests/server/app/program_test_support.h"

namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;
using server::app::testing::FreePort;
using server::app::testing::ServerProcess;
using server::app::testing::TempDir;

std::vector<std::string> serverArguments(const std::filesystem::path& data, uint16_t port) {
    std::vector<std::string> args = {"-DATA=" + data.string(),
                                     "-PORT=" + std::to_string(port),
                                     "-LISTEN=127.0.0.1",
                                     "-HEADLESS",
                                     "-DISCOVERYPORT=" + std::to_string(FreePort(SOCK_DGRAM)),
                                     "-DISCOVERYREPLYPORT=" + std::to_string(FreePort(SOCK_DGRAM))};
    return args;
}

void BM_FirstStartToListening(benchmark::State& state) {
    const char* other = std::getenv("SERVER_BINARY");
    for (auto _ : state) {
        TempDir data;
        const uint16_t port = FreePort();
        const auto start = std::chrono::steady_clock::now();
        ServerProcess server(serverArguments(data.path(), port), other ? other : "");
        FrameClient client;
        if (!client.connect(port, 120s)) state.SkipWithError("the server did not listen");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["listening_ms"] = seconds * 1000;
        client.close();
        if (!server.terminate(30s)) state.SkipWithError("the server did not end");
    }
}
BENCHMARK(BM_FirstStartToListening)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void upgrade(server::db::DbTransaction& transaction) {
    server::schema::TDBVersionController controller(transaction);
    controller.UpgradeDatabase();
}

void BM_BuildCompanyDatabase(benchmark::State& state) {
    for (auto _ : state) {
        TempDir data;
        server::db::ConnectionParams params;
        params.database = (data.path() / "BASE.fdb").string();
        server::db::buildDatabaseIfMissing(params, {}, upgrade);
    }
}
BENCHMARK(BM_BuildCompanyDatabase)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MainDatabaseFromTemplate(benchmark::State& state) {
    const std::filesystem::path templates =
        std::filesystem::path(QUILTERA_SERVER_BINARY).parent_path().parent_path() / "share" /
        "quiltera" / "templates";
    for (auto _ : state) {
        TempDir data;
        server::db::ConnectionParams params;
        params.database = (data.path() / "BASE.fdb").string();
        if (server::schema::buildMainDatabaseIfMissing(params, templates) !=
            server::schema::MainDatabaseOrigin::FromTemplate) {
            state.SkipWithError("no template in the build tree");
        }
    }
}
BENCHMARK(BM_MainDatabaseFromTemplate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildLogDatabase(benchmark::State& state) {
    for (auto _ : state) {
        TempDir data;
        server::db::ConnectionParams params;
        params.database = (data.path() / "LOG_BASE.fdb").string();
        server::db::buildDatabaseIfMissing(params, {}, server::schema::ensureLogDatabaseSchema);
    }
}
BENCHMARK(BM_BuildLogDatabase)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpgradeInPlaceWithForcedWrites(benchmark::State& state) {
    for (auto _ : state) {
        TempDir data;
        server::db::ConnectionParams params;
        params.database = (data.path() / "BASE.fdb").string();
        server::db::Attachment attachment = server::db::Attachment::create(params);
        {
            server::db::DbTransaction transaction(attachment);
            upgrade(transaction);
            transaction.commit();
        }
        attachment.detach();
    }
}
BENCHMARK(BM_UpgradeInPlaceWithForcedWrites)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
