// Staff commands over loopback TCP against a ServerProgram on a temporary
// embedded company with the journal on:
//  - logins per second from 16 concurrent sessions, compared with the bare
//    password check (one salted hash verification) on one core;
//  - catalogue ADD writes per second from 16 concurrent sessions, compared
//    with a raw loop of single-row INSERT + COMMIT on one embedded
//    connection;
//  - rows per second of ADDRESS_KINDS_INFO on a 10,000-row catalogue
//    delivered to the client, compared with reading the same rows straight
//    from a statement into a dataset.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#define QUILTERA_SERVER_BINARY ""
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/security/password_hash.h"
#include "tests/server/staff/staff_tcp_world.h"

namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;
// Also the size of each clients vector: runConcurrently passes thread numbers 0 to 15, which the
// lambdas use as an index, so both benchmarks must open this many connections before they start
// the threads.
constexpr int kSessions = 16;

// The benchmark's server: 20 workers and 4 I/O threads, as a site runs it.
struct World : server::staff::testing::StaffTcpWorld {
    World() : StaffTcpWorld(20, 4) {}
};

using server::staff::testing::request;

// Gives the reply's code, or -1 when no reply came, so a caller that tests for 1 counts a lost
// reply and a refused one alike. `rows` is written only when the reply carries a dataset;
// otherwise it keeps the value it had.
int call(FrameClient& c, protocol::TClientServerMessage r, size_t* rows = nullptr) {
    auto reply = server::staff::testing::replyTo(c, r);
    if (!reply) return -1;
    if (rows && reply->DatasetCount() > 0) *rows = reply->Dataset(0).rowCount();
    return reply->Code;
}

// Runs `perThread` on 16 client threads at once; answers the wall time.
template <class F>
double runConcurrently(F perThread) {
    // The clock starts before the first thread is created, so the time covers creating the threads
    // as well as their work. Each thread gets its own copy of perThread, but what the lambda
    // captured by reference is shared by all of them.
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < kSessions; ++t) threads.emplace_back(perThread, t);
    // Every thread is joined before the clock is read: the time is that of the slowest one, and
    // the caller's locals captured by reference outlive their users.
    for (auto& t : threads) t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The connections are opened once, outside the timed part, and each session repeats LOGIN on the
// same connection, so connecting does not count in the rate.
void BM_Login16Sessions(benchmark::State& state) {
    World world;
    std::vector<std::unique_ptr<FrameClient>> clients;
    for (int i = 0; i < kSessions; ++i) {
        clients.push_back(std::make_unique<FrameClient>());
        clients.back()->connect(world.program->clientPort());
    }
    const int perSession = static_cast<int>(state.range(0));
    std::atomic<int> failures{0};
    double logins = 0;
    for (auto _ : state) {
        // Thread t touches only clients[t], so no FrameClient is used by two threads; the failure
        // count is the one thing they all write, hence the atomic.
        const double seconds = runConcurrently([&](int t) {
            for (int i = 0; i < perSession; ++i)
                if (call(*clients[t],
                         request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}})) != 1)
                    ++failures;
        });
        state.SetIterationTime(seconds);
        // Counts the requests made, refused ones included, so the rate is to be read together with
        // the failures counter.
        logins += kSessions * perSession;
    }
    // Baseline: one salted hash verification on one core.
    const std::string hash = server::security::hashPassword("KOTAR");
    // Runs after the timed iterations, with the sessions idle, and the hash is made before this
    // clock starts: only verification is timed. 20 checks in 0.5 s would give 40 per second.
    const auto start = std::chrono::steady_clock::now();
    constexpr int kChecks = 20;
    for (int i = 0; i < kChecks; ++i)
        benchmark::DoNotOptimize(server::security::verifyPassword("KOTAR", hash));
    const double verifyPerSecond =
        kChecks / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // kIsRate divides the total by the summed manual times: 256 logins in two iterations of 1 s
    // each give 128 per second.
    state.counters["logins/s"] = benchmark::Counter(logins, benchmark::Counter::kIsRate);
    state.counters["verify/s(1 core)"] = verifyPerSecond;
    state.counters["failures"] = failures.load();
    state.SetLabel("ratio logins/s : single-core hash checks/s printed as counters");
}
// One iteration is 16 x 8 = 128 logins.
BENCHMARK(BM_Login16Sessions)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

void BM_CatalogueAdd16Sessions(benchmark::State& state) {
    World world;
    std::vector<std::unique_ptr<FrameClient>> clients;
    for (int i = 0; i < kSessions; ++i) {
        clients.push_back(std::make_unique<FrameClient>());
        clients.back()->connect(world.program->clientPort());
        call(*clients.back(), request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}}));
    }
    const int perSession = static_cast<int>(state.range(0));
    std::atomic<int> failures{0};
    // Shared by all threads and kept across iterations, so no two ADDs send the same description:
    // the first iteration uses 1 to 960, the second 961 to 1920.
    std::atomic<int> serial{0};
    double writes = 0;
    for (auto _ : state) {
        const double seconds = runConcurrently([&](int t) {
            for (int i = 0; i < perSession; ++i)
                if (call(*clients[t],
                         request("PHONE_KINDS_ADD",
                                 {{"DESCRIPTION", "Tipo " + std::to_string(++serial)}})) != 1)
                    ++failures;
        });
        state.SetIterationTime(seconds);
        writes += kSessions * perSession;
    }
    // Baseline: single-row INSERT + COMMIT on one embedded connection.
    auto& pool = world.company().MainPool();
    constexpr int kRaw = 300;
    const auto start = std::chrono::steady_clock::now();
    // A transaction per row, so each insert pays for its own commit, and for getting the
    // transaction and building the query too. The UUIDs run from RAW0 to RAW299.
    for (int i = 0; i < kRaw; ++i) {
        auto tx = pool.GetTransaction();
        server::db::TInterfaseDataset q(
            *tx,
            "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES "
            "(:UUID, :DESCRIPTION, 'A')");
        q.SetParamByNameAsString("UUID", "RAW" + std::to_string(i));
        q.SetParamByNameAsString("DESCRIPTION", "raw");
        q.ExecSQL();
        tx->commit();
        pool.ReleaseTransaction(std::move(tx));
    }
    const double raw =
        kRaw / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["writes/s"] = benchmark::Counter(writes, benchmark::Counter::kIsRate);
    state.counters["raw insert+commit/s"] = raw;
    state.counters["failures"] = failures.load();
}
BENCHMARK(BM_CatalogueAdd16Sessions)
    ->Arg(60)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

void BM_Info10000Rows(benchmark::State& state) {
    // One block inserts K0 to K9999 on the server side. The commit must come before the client's
    // first read, as another transaction cannot see uncommitted rows.
    World world;
    {
        auto& pool = world.company().MainPool();
        auto tx = pool.GetTransaction();
        server::db::TInterfaseDataset q(
            *tx,
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 10000) DO BEGIN "
            "INSERT INTO ADDRESS_KINDS (UUID, DESCRIPTION, CHANGE_SESSION, CHANGE_TIMESTAMP, "
            "STATUS) "
            "VALUES ('K' || :I, 'Tipo de direccion ' || :I, 'BENCH', CURRENT_TIMESTAMP, 'A'); "
            "I = I + 1; END END");
        q.ExecSQL();
        tx->commit();
        pool.ReleaseTransaction(std::move(tx));
    }
    FrameClient client;
    client.connect(world.program->clientPort());
    call(client, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}}));
    size_t rows = 0;
    double delivered = 0;
    for (auto _ : state) {
        // Times the whole exchange as the client sees it, from sending the request until call has
        // the reply and its row count.
        const auto start = std::chrono::steady_clock::now();
        call(client, request("ADDRESS_KINDS_INFO"), &rows);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        delivered += static_cast<double>(rows);
    }
    // Baseline: the same rows read straight into a dataset.
    auto& pool = world.company().MainPool();
    // Taken before the clock starts and shared by the five reads, so this baseline holds no
    // transaction cost, unlike the INSERT one; building and opening the query is timed at every
    // turn.
    auto tx = pool.GetTransaction();
    constexpr int kReads = 5;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kReads; ++i) {
        server::db::TInterfaseDataset q(*tx, "SELECT * FROM ADDRESS_KINDS WHERE (STATUS <> 'D')");
        q.Open();
        // A new table for each read, so every load starts from an empty one.
        protocol::MemTable table;
        server::db::LoadDatasetFromQuery(table, q);
        q.Close();
    }
    // Uses the number of rows inserted above, not a count of those loaded: change both together.
    // Five reads in 0.5 s would give 100,000 rows per second.
    const double rawRows =
        kReads * 10000.0 /
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The transaction only read, so rolling back loses nothing; it is ended before it goes back to
    // the pool.
    tx->rollback();
    pool.ReleaseTransaction(std::move(tx));
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["rows/s"] = benchmark::Counter(delivered, benchmark::Counter::kIsRate);
    state.counters["raw statement rows/s"] = rawRows;
}
BENCHMARK(BM_Info10000Rows)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
