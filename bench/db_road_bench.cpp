// The database road of a catalogue over loopback TCP, against a ServerProgram
// on a temporary embedded company with the journal on (20 workers, 4 I/O
// threads, as a site runs it):
//  - BM_PhoneKindsAdd: PHONE_KINDS_ADD writes per second from 1 and 16
//    logged-in sessions; compared with BM_RawInsertCommit, a loop on as many
//    threads with the same commit pattern per write and no server road: the
//    row inserted into PHONE_KINDS and committed in the main database, then
//    the journal row inserted into MESSAGE_LOG and committed in the log
//    database (writes_per_s of both; the ratio is the cost of the road);
//  - BM_PhoneKindsInfo10: PHONE_KINDS_INFO of a 10-row catalogue, round
//    trips per second at 1, 16 and 128 logged-in connections; compared with
//    BM_PhoneKindsInfo10Bare, a bare Asio answer of the same reply frame
//    (rt_per_s of both).
// Run with --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=5 and compare the medians. With the variables of
// scripts/firebird-server's server.env in the environment (QUILTERA_FB_HOST
// and the others), the company runs on that Firebird server instead of the
// embedded engine: `set -a; . build/fbserver/server.env; set +a` after
// `scripts/firebird-server start build/fbserver`.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#define QUILTERA_SERVER_BINARY ""
#include "bench/round_trips.h"
#include "protocol/identifiers.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/journal/message_log.h"
#include "tests/server/staff/staff_tcp_world.h"

namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;
using server::staff::testing::replyTo;
using server::staff::testing::request;

constexpr auto kRunTime = 2000ms;
constexpr int kInfoRows = 10;

struct World : server::staff::testing::StaffTcpWorld {
    World() : StaffTcpWorld(20, 4, true, test_support::firebirdServerFromEnvironment()) {}

    // `count` connections logged in as KOTAR, made once per count.
    const std::vector<FrameClient*>& sessions(int count) {
        auto& list = m_sessions[count];
        if (!list.empty()) return list;
        for (int i = 0; i < count; ++i) {
            m_clients.push_back(std::make_unique<FrameClient>());
            FrameClient& client = *m_clients.back();
            auto reply =
                client.connect(program->clientPort())
                    ? replyTo(client,
                              request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}}))
                    : std::nullopt;
            if (!reply || reply->Code != 1) return list;  // the benchmark reports the failure
            list.push_back(&client);
        }
        return list;
    }

  private:
    std::vector<std::unique_ptr<FrameClient>> m_clients;
    std::map<int, std::vector<FrameClient*>> m_sessions;
};

// The server the writes go to.
World& WriteWorld() {
    static World world;
    return world;
}

// The server whose PHONE_KINDS holds exactly kInfoRows live rows, with the
// reply frame of PHONE_KINDS_INFO for the bare answer.
struct ReadWorld : World {
    ReadWorld() {
        auto& pool = company().MainPool();
        auto tx = pool.GetTransaction();
        server::db::TInterfaseDataset q(*tx, "UPDATE PHONE_KINDS SET STATUS = 'D'");
        q.ExecSQL();
        q.SetSQL(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 10) DO BEGIN "
            "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, CHANGE_SESSION, CHANGE_TIMESTAMP, "
            "STATUS) VALUES ('BENCH' || :I, 'Tipo de telefono ' || :I, 'BENCH', "
            "CURRENT_TIMESTAMP, 'A'); I = I + 1; END END");
        q.ExecSQL();
        tx->commit();
        pool.ReleaseTransaction(std::move(tx));
        const auto& one = sessions(1);
        if (one.empty()) return;
        auto reply = replyTo(*one.front(), infoRequest());
        if (reply && reply->Code == 1 && reply->DatasetCount() > 0 &&
            reply->Dataset(0).rowCount() == kInfoRows)
            replyFrame = protocol::encodeFrame(*reply, 0);
    }
    static protocol::TClientServerMessage infoRequest() {
        protocol::TClientServerMessage r;
        r.SetAsString("Server", "PHONE_KINDS_INFO");
        r.SetAsInteger("RequestID", 1);
        return r;
    }
    std::vector<uint8_t> replyFrame;
};

ReadWorld& Reader() {
    static ReadWorld world;
    return world;
}

// Runs perThread(t, deadline) on `threads` threads; answers the count of
// successful writes they report.
template <class F>
int64_t runWriters(int threads, F perThread) {
    std::atomic<int64_t> done{0};
    const auto deadline = std::chrono::steady_clock::now() + kRunTime;
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] { done += perThread(t, deadline); });
    for (auto& t : running) t.join();
    return done.load();
}

void BM_PhoneKindsAdd(benchmark::State& state) {
    World& world = WriteWorld();
    const int count = static_cast<int>(state.range(0));
    const auto& clients = world.sessions(count);
    if (static_cast<int>(clients.size()) != count) return state.SkipWithError("login failed");
    static std::atomic<int> serial{0};
    std::atomic<int> failures{0};
    for (auto _ : state) {
        const int64_t writes = runWriters(count, [&](int t, auto deadline) {
            int64_t mine = 0;
            while (std::chrono::steady_clock::now() < deadline) {
                auto reply =
                    replyTo(*clients[static_cast<size_t>(t)],
                            request("PHONE_KINDS_ADD",
                                    {{"DESCRIPTION", "Tipo " + std::to_string(++serial)}}));
                if (reply && reply->Code == 1) {
                    ++mine;
                } else {
                    ++failures;
                }
            }
            return mine;
        });
        state.counters["writes_per_s"] =
            static_cast<double>(writes) / std::chrono::duration<double>(kRunTime).count();
    }
    if (failures.load() > 0) state.SkipWithError("a write failed");
}

void BM_RawInsertCommit(benchmark::State& state) {
    World& world = WriteWorld();
    server::core::TCompanyStructure& company = world.company();
    const int count = static_cast<int>(state.range(0));
    // The journal image of a request like the server's.
    protocol::ByteStream image;
    request("PHONE_KINDS_ADD",
            {{"DESCRIPTION", "Tipo de telefono"}, {"UUID", protocol::CreateUUID()}})
        .Serialize(image, 0);
    std::atomic<int> failures{0};
    for (auto _ : state) {
        const int64_t writes = runWriters(count, [&](int, auto deadline) {
            int64_t mine = 0;
            while (std::chrono::steady_clock::now() < deadline) {
                try {
                    const std::string uuid = protocol::CreateUUID();
                    auto data = company.MainPool().GetTransaction();
                    server::db::TInterfaseDataset insert(
                        *data,
                        "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, CHANGE_SESSION, "
                        "CHANGE_TIMESTAMP, STATUS) VALUES (:UUID, :DESCRIPTION, :CHANGE_SESSION, "
                        ":CHANGE_TIMESTAMP, 'A')");
                    insert.SetParamByNameAsString("UUID", uuid);
                    insert.SetParamByNameAsString("DESCRIPTION", "Raw " + uuid);
                    insert.SetParamByNameAsString("CHANGE_SESSION", "BENCH");
                    insert.SetParamByNameAsDateTime("CHANGE_TIMESTAMP", protocol::DateTime::now());
                    insert.ExecSQL();
                    data->commit();

                    auto log = company.LogPool().GetTransaction();
                    server::db::TInterfaseDataset journal(*log);
                    server::core::JournalEntry entry;
                    entry.UUID = protocol::CreateUUID();
                    entry.SessionID = "BENCH";
                    entry.Time = protocol::DateTime::now();
                    server::core::journal::insertServedEntry(journal, entry, 1, image,
                                                             "Server: PHONE_KINDS_ADD");
                    log->commit();
                    ++mine;
                } catch (const std::exception&) {
                    ++failures;
                }
            }
            return mine;
        });
        state.counters["writes_per_s"] =
            static_cast<double>(writes) / std::chrono::duration<double>(kRunTime).count();
    }
    if (failures.load() > 0) state.SkipWithError("a raw write failed");
}

void BM_PhoneKindsInfo10(benchmark::State& state) {
    ReadWorld& world = Reader();
    if (world.replyFrame.empty()) return state.SkipWithError("no 10-row reply");
    const int count = static_cast<int>(state.range(0));
    const auto& clients = world.sessions(count);
    if (static_cast<int>(clients.size()) != count) return state.SkipWithError("login failed");
    const std::vector<uint8_t> frame = protocol::encodeFrame(ReadWorld::infoRequest(), 0);
    for (auto _ : state) bench::runRoundTrips(state, clients, frame, kRunTime);
}

void BM_PhoneKindsInfo10Bare(benchmark::State& state) {
    ReadWorld& world = Reader();
    if (world.replyFrame.empty()) return state.SkipWithError("no 10-row reply");
    static bench::BareEchoServer echo(world.replyFrame);
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<FrameClient>> clients;
    std::vector<FrameClient*> connected;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<FrameClient>());
        if (!clients.back()->connect(echo.port())) return state.SkipWithError("connect failed");
        connected.push_back(clients.back().get());
    }
    const std::vector<uint8_t> frame = protocol::encodeFrame(ReadWorld::infoRequest(), 0);
    for (auto _ : state) bench::runRoundTrips(state, connected, frame, kRunTime);
}

BENCHMARK(BM_PhoneKindsAdd)->Arg(1)->Arg(16)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RawInsertCommit)->Arg(1)->Arg(16)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PhoneKindsInfo10)->Arg(1)->Arg(16)->Arg(128)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PhoneKindsInfo10Bare)->Arg(1)->Arg(16)->Arg(128)->Iterations(1)->UseRealTime();

}  // namespace
