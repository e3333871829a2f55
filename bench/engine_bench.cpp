// Requests per second through the request engine and the dispatcher, in
// process (no TCP), against running the same server object directly on a
// plain thread pool with the same transactions.
//
//   engine:   submitter -> AddClientJob -> worker -> dispatcher (registry,
//             envelope, AcquireConnections, Execute, rollback or journal and
//             commit, reply frame encoded and handed to the session)
//   baseline: submitter -> plain pool -> the object made with new,
//             AcquireConnections, Execute, rollback or journal and commit
//
// Three objects: BENCH_READ (one SELECT, rolled back), BENCH_WRITE (one
// INSERT, journaled through the journal outbox into MESSAGE_LOG, committed) and BENCH_PLAIN (no
// database: the engine's own cost, the queue, a worker's wake-up, the dispatcher and the reply
// frame, against a task on the plain pool). 1, 8 and 64 submitters, each waiting for its reply
// before the next request (closed loop); 20 workers on both sides and pools of 20 attachments. The
// sessions are logged in as the built-in administrator (below), and the benchmark's rights table
// (the server's own plus one entry per benchmark object) gives each object a requirement, so every
// request passes the same rights check a client's does. Every reply is decoded and must answer
// success (code 1): a refusal or a failure stops the case with an error instead of timing it. The
// sessions are in no company's session list, so no push reaches anyone (the
// baseline has none). Every case runs five
// times; the table at the end gives the medians and the engine's overhead
// (engine time per request / baseline time per request - 1). Goal: at most
// 20% on the read path. The plain path has no goal: it shows the fixed cost
// that the database's work hides on the other two.
// Each submitter's session logs in once, through LOGIN run by the engine as
// a client's is (the built-in administrator, KOTAR), and serves every case
// after; the login is not timed. The sessions log in one after the other
// before the first case: at once, the logins of 64 sessions (all of one
// address) would overflow the engine's password lane, which answers the
// ones past 16 of an address busy.
// A case that fails (a refused login, a reply that is not success, a reply
// or completion that does not come) ends the program at once with its
// message and code 1: Google Benchmark computes the statistics of a case's
// repetitions from its first one, and crashes (SIGSEGV in ComputeStats)
// when that one was skipped with an error. A baseline task never outlives
// what it writes to: its wait and its failure count are shared with it, not
// held on the submitter's stack.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/frame.h"
#include "server/app/server_runtime.h"
#include "server/core/context/client.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/attachment.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/objects/db_base_server.h"
#include "server/core/registry/command_rights.h"
#include "server/schema/log_schema.h"
#include "server/security/security_commands.h"
#include "tests/support/upgraded_database.h"

namespace {

using namespace server::core;
using server::app::RuntimeSettings;
using server::app::ServerRuntime;
namespace db = server::db;

constexpr int kWorkers = 20;
// The most submitters of a case (the sessions logged in before the first).
constexpr int kMostSubmitters = 64;

// Ends the program with the case's failure (see above: the library cannot
// skip a first repetition).
[[noreturn]] void failCase(const benchmark::State& state, const std::string& what) {
    std::fprintf(stderr, "\nengine_bench: a case failed (thread %d): %s\n", state.thread_index(),
                 what.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

class TServerObjectBENCH_READ final : public TDbReadOnlyBaseServer {
  public:
    void Execute() override {
        SetSQL(0, "SELECT 1 FROM RDB$DATABASE");
        Statement(0).Open();
        Reply().SetAsInteger("ONE", GetInteger(0, 0));
        Statement(0).Close();
        Reply().Code = 1;
    }
};

class TServerObjectBENCH_WRITE final : public TDbBaseServer {
  public:
    void Execute() override {
        const std::string uuid = NewUUID();
        Request().SetAsString("UUID", uuid);
        SetSQL(0, "INSERT INTO BENCH_ROWS (UUID, NAME) VALUES (:UUID, :NAME)");
        SetParamString(0, "UUID", false, uuid);
        SetParamString(0, "NAME", true, Request().GetAsString("NAME"));
        ExecStatement(0);
        SetUpdateKind(3);
        Reply().Code = 1;
    }
};

class TServerObjectBENCH_PLAIN final : public TBaseServer {
  public:
    void Execute() override {
        Reply().SetAsInteger("ONE", 1);
        Reply().Code = 1;
    }
};

void execAll(const std::string& database, std::initializer_list<const char*> statements) {
    db::ConnectionParams params;
    params.database = database;
    db::Attachment attachment = db::Attachment::open(params);
    for (const char* sql : statements) {
        db::DbTransaction tx(attachment);
        db::TInterfaseDataset statement(tx, sql);
        statement.ExecSQL();
        statement.Close();
        tx.commit();
    }
    attachment.detach();
}

// A submitter's wait for its one outstanding request.
struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    uint64_t finished = 0;
    void signal() {
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        done.notify_one();
    }
    bool waitFor(uint64_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(30), [&] { return finished >= count; });
    }
};

// The session's connection: every frame handed to it but a push (code 0) is
// a reply here. Each is decoded; one that does not answer success is kept
// for the report.
class SignalConnection final : public SessionConnection {
  public:
    explicit SignalConnection(Waiter& waiter) : m_waiter(waiter) {}
    void send(Frame frame) override {
        if (checkReply(*frame)) m_waiter.signal();
    }
    bool connected() const override { return true; }
    void close() override {}
    // The first reply that did not answer success since the last call;
    // empty while all did.
    std::string takeFailure() {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        return std::exchange(m_failure, std::string());
    }

  private:
    // Whether the frame is a reply (a push, code 0, is not).
    bool checkReply(const std::vector<uint8_t>& frame) {
        // A reply without compression starts with the version, kind 0 and
        // its code: success is read in place, so the check costs the
        // worker that sends it next to nothing; anything else is decoded.
        constexpr size_t kBody = protocol::kFrameHeaderBytes;
        if (frame.size() >= kBody + 8 && protocol::loadU16(frame.data() + kBody + 2) == 0 &&
            static_cast<int32_t>(protocol::loadU32(frame.data() + kBody + 4)) == 1)
            return true;
        std::string problem;
        try {
            protocol::ByteStream payload(frame.data() + protocol::kFrameHeaderBytes,
                                         frame.size() - protocol::kFrameHeaderBytes);
            protocol::TClientServerMessage reply;
            reply.Deserialize(payload);
            if (reply.Code == 0) return false;
            if (reply.Code != 1) {
                problem = "reply code " + std::to_string(reply.Code) + ": " +
                          reply.GetAsString("ERROR_MSG");
            }
        } catch (const std::exception& e) {
            problem = std::string("undecodable reply: ") + e.what();
        }
        if (problem.empty()) return true;
        std::lock_guard<std::mutex> lock(m_failureMutex);
        if (m_failure.empty()) m_failure = std::move(problem);
        return true;
    }

    Waiter& m_waiter;
    mutable std::mutex m_failureMutex;
    std::string m_failure;
};

// The baseline's thread pool: a locked queue and kWorkers threads.
class PlainPool {
  public:
    PlainPool() {
        for (int i = 0; i < kWorkers; ++i) m_threads.emplace_back([this] { loop(); });
    }
    ~PlainPool() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_wake.notify_all();
        }
        for (auto& thread : m_threads) thread.join();
    }
    void submit(std::function<void()> task) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_wake.notify_one();
    }

  private:
    void loop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            if (m_stop) return;
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    bool m_stop = false;
};

// The server's rights table with an entry for each benchmark object: a
// command without one is refused for everyone.
CommandRights benchRights() {
    CommandRights rights = standardCommandRights();
    rights.add("BENCH_READ", CommandRequirement::right("SI_BENCH", "SK_BROWSE"));
    rights.add("BENCH_WRITE", CommandRequirement::right("SI_BENCH", "SK_NEWITEM"));
    rights.add("BENCH_PLAIN", CommandRequirement::right("SI_BENCH", "SK_BROWSE"));
    return rights;
}

struct BenchWorld {
    std::filesystem::path folder;
    CommandRights rights = benchRights();
    std::unique_ptr<ServerRuntime> runtime;
    TCompanyStructure* company = nullptr;
    std::unique_ptr<PlainPool> pool;

    BenchWorld() {
        // On tmpfs when there is one: the figures are about the engine's own
        // work, which the disk's flush times would drown.
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "engine_bench_XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        const std::string main = (folder / "BASE.fdb").string();
        const std::string log = (folder / "LOG_BASE.fdb").string();
        // Both databases as the server makes them (the main one at the
        // current schema, journal outbox included; the log one by its own
        // schema), plus the table the write case fills.
        test_support::CopyUpgradedDatabase(main);
        execAll(main, {"CREATE TABLE BENCH_ROWS (UUID VARCHAR(22) NOT NULL PRIMARY KEY, "
                       "NAME VARCHAR(50))"});
        {
            db::ConnectionParams params;
            params.database = log;
            db::Attachment attachment = db::Attachment::create(params);
            {
                db::DbTransaction tx(attachment);
                server::schema::ensureLogDatabaseSchema(tx);
            }
            attachment.detach();
        }
        RuntimeSettings settings;
        settings.workerLimit = kWorkers;
        settings.logDatabaseEnabled = true;
        runtime = std::make_unique<ServerRuntime>(
            settings, std::vector<CommandUnit>{server::accounts::loginCommands()});
        runtime->registry().add<TServerObjectBENCH_READ>("BENCH_READ");
        runtime->registry().add<TServerObjectBENCH_WRITE>("BENCH_WRITE");
        runtime->registry().add<TServerObjectBENCH_PLAIN>("BENCH_PLAIN");
        runtime->context().rights = &rights;

        db::ConnectionPoolSettings poolSettings;
        poolSettings.maxConnections = kWorkers;
        auto mainPool = std::make_unique<TCompanyStructure::Pool>(poolSettings);
        mainPool->SetDatabaseName(main);
        auto logPool = std::make_unique<TCompanyStructure::Pool>(poolSettings);
        logPool->SetDatabaseName(log);
        // Warm both pools to their size, so neither side pays for attaching.
        for (TCompanyStructure::Pool* p : {mainPool.get(), logPool.get()}) {
            std::vector<std::unique_ptr<db::DbTransaction>> warm;
            for (int i = 0; i < kWorkers; ++i) warm.push_back(p->GetTransaction());
        }
        CompanyIdentity identity{"1", "Bench", main, "", log, "", "NODE", "BRANCH"};
        company = &runtime->companies().Add(
            std::make_unique<TCompanyStructure>(identity, std::move(mainPool), std::move(logPool)));
        pool = std::make_unique<PlainPool>();
    }
    ~BenchWorld() {
        pool.reset();
        runtime.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

BenchWorld& world() {
    static BenchWorld instance;
    return instance;
}

protocol::TClientServerMessage request(const char* command, int id) {
    protocol::TClientServerMessage message;
    message.Code = 0;
    message.SetAsString("Server", command);
    message.SetAsInteger("RequestID", id);
    message.SetAsString("NAME", "Fila");
    return message;
}

// A submitter's session, logged in through the engine's LOGIN as a client
// logs in, and kept for every case after.
struct BenchSession {
    Waiter waiter;
    std::shared_ptr<SignalConnection> connection = std::make_shared<SignalConnection>(waiter);
    std::shared_ptr<TClient> session = std::make_shared<TClient>(connection);
    uint64_t sent = 0;

    // Sends the request and waits for its reply; false when none came.
    bool call(BenchWorld& w, protocol::TClientServerMessage message) {
        w.runtime->engine().AddClientJob(message, session);
        return waiter.waitFor(++sent);
    }
    // LOGIN as the built-in administrator; the refusal's text, or empty.
    std::string logIn(BenchWorld& w) {
        protocol::TClientServerMessage login = request("LOGIN", 0);
        login.SetAsString("UserName", "KOTAR");
        login.SetAsString("Password", "KOTAR");
        login.SetAsString("COMPANY_UUID", w.company->Key());
        if (!call(w, std::move(login))) return "no reply to LOGIN";
        if (std::string failure = connection->takeFailure(); !failure.empty())
            return "LOGIN: " + failure;
        return session->User() ? std::string() : "LOGIN left the session without a user";
    }
};

// The sessions of the submitters, logged in one after the other on first
// use (by the first case, before its loop); the benchmark thread of index i
// uses the i-th (cases run one after the other). `failure` is the first
// refusal's text.
struct BenchSessions {
    std::vector<std::unique_ptr<BenchSession>> all;
    std::string failure;
};

BenchSessions& sessions(BenchWorld& w) {
    static BenchSessions instance = [&w] {
        BenchSessions made;
        for (int i = 0; i < kMostSubmitters; ++i) {
            auto session = std::make_unique<BenchSession>();
            made.failure = session->logIn(w);
            if (!made.failure.empty()) break;
            made.all.push_back(std::move(session));
        }
        return made;
    }();
    return instance;
}

void engineLoop(benchmark::State& state, const char* command) {
    BenchWorld& w = world();
    BenchSessions& logged = sessions(w);
    if (!logged.failure.empty()) failCase(state, logged.failure);
    if (state.thread_index() >= static_cast<int>(logged.all.size()))
        failCase(state, "more submitters than sessions");
    BenchSession* s = logged.all[static_cast<size_t>(state.thread_index())].get();
    for (auto _ : state) {
        if (!s->call(w, request(command, static_cast<int>(s->sent))))
            failCase(state, std::string(command) + ": no reply");
    }
    if (std::string failure = s->connection->takeFailure(); !failure.empty())
        failCase(state, std::string(command) + ": " + failure);
    state.SetItemsProcessed(state.iterations());
}

// The same object, the same transactions, no engine.
// Answers whether it ran to success.
bool runDirect(BenchWorld& w, bool write, protocol::TClientServerMessage& message) {
    std::unique_ptr<TDbBaseServer> object;
    if (write) {
        object = std::make_unique<TServerObjectBENCH_WRITE>();
    } else {
        object = std::make_unique<TServerObjectBENCH_READ>();
    }
    ServerObjectBinding binding;
    binding.context = &w.runtime->context();
    binding.request = &message;
    binding.company = w.company;
    object->Bind(std::move(binding));
    if (!object->AcquireConnections()) return false;
    bool succeeded = false;
    try {
        object->StartTransactions();
        object->Execute();
        if (write) {
            object->LogMessage();
            object->Commit();
            object->CommitLog();
        } else {
            object->Rollback();
        }
        succeeded = object->Reply().Code == 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "baseline: %s\n", e.what());
    }
    object->ReleaseConnections();
    return succeeded;
}

// What a baseline submitter shares with its tasks: a task that completes
// after its submitter stopped waiting still writes here, never into a
// frame that returned.
struct BaselineWait {
    Waiter waiter;
    std::atomic<uint64_t> failed{0};
};

// Runs `task` on the plain pool for every iteration, waiting for each.
void baselineCase(benchmark::State& state, const char* command,
                  bool (*task)(BenchWorld&, bool, protocol::TClientServerMessage&), bool write) {
    BenchWorld& w = world();
    auto shared = std::make_shared<BaselineWait>();
    uint64_t sent = 0;
    for (auto _ : state) {
        auto message = std::make_shared<protocol::TClientServerMessage>(
            request(command, static_cast<int>(sent)));
        w.pool->submit([&w, shared, message, task, write] {
            if (!task(w, write, *message)) shared->failed.fetch_add(1);
            shared->waiter.signal();
        });
        if (!shared->waiter.waitFor(++sent))
            failCase(state, std::string(command) + ": no completion");
    }
    if (shared->failed.load() != 0)
        failCase(state, std::string(command) + ": " + std::to_string(shared->failed.load()) +
                            " requests failed");
    state.SetItemsProcessed(state.iterations());
}

void baselineLoop(benchmark::State& state, bool write) {
    baselineCase(state, write ? "BENCH_WRITE" : "BENCH_READ", runDirect, write);
}

// The plain object made, bound and run; its reply encoded as the
// dispatcher's would be.
bool runPlainDirect(BenchWorld& w, protocol::TClientServerMessage& message) {
    TServerObjectBENCH_PLAIN object;
    ServerObjectBinding binding;
    binding.context = &w.runtime->context();
    binding.request = &message;
    binding.company = w.company;
    object.Bind(std::move(binding));
    object.Execute();
    benchmark::DoNotOptimize(protocol::encodeFrame(object.Reply(), 0));
    return object.Reply().Code == 1;
}

void BM_EnginePlain(benchmark::State& state) {
    engineLoop(state, "BENCH_PLAIN");
}
void BM_BaselinePlain(benchmark::State& state) {
    baselineCase(
        state, "BENCH_PLAIN",
        [](BenchWorld& w, bool, protocol::TClientServerMessage& message) {
            return runPlainDirect(w, message);
        },
        false);
}

void BM_EngineRead(benchmark::State& state) {
    engineLoop(state, "BENCH_READ");
}
void BM_BaselineRead(benchmark::State& state) {
    baselineLoop(state, false);
}
void BM_EngineWrite(benchmark::State& state) {
    engineLoop(state, "BENCH_WRITE");
}
void BM_BaselineWrite(benchmark::State& state) {
    baselineLoop(state, true);
}

#define QUILTERA_ENGINE_CASE(fn) \
    BENCHMARK(fn)                \
        ->Threads(1)             \
        ->Threads(8)             \
        ->Threads(64)            \
        ->UseRealTime()          \
        ->MinTime(0.5)           \
        ->Repetitions(5)         \
        ->ReportAggregatesOnly(true)
QUILTERA_ENGINE_CASE(BM_EngineRead);
QUILTERA_ENGINE_CASE(BM_BaselineRead);
QUILTERA_ENGINE_CASE(BM_EngineWrite);
QUILTERA_ENGINE_CASE(BM_BaselineWrite);
QUILTERA_ENGINE_CASE(BM_EnginePlain);
QUILTERA_ENGINE_CASE(BM_BaselinePlain);

// Keeps the medians of requests per second and prints the comparison.
class RatioReporter final : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) m_failed = true;
            if (run.aggregate_name != "median") continue;
            auto it = run.counters.find("items_per_second");
            if (it == run.counters.end()) continue;
            m_medians[run.run_name.function_name][run.threads] = it->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nMedian requests/s and engine overhead (baseline rate / engine rate - 1)\n");
        std::printf("%-6s %10s %12s %12s %10s\n", "path", "submitters", "engine", "baseline",
                    "overhead");
        for (const char* path : {"Read", "Write", "Plain"}) {
            for (int threads : {1, 8, 64}) {
                const double engine = m_medians["BM_Engine" + std::string(path)][threads];
                const double baseline = m_medians["BM_Baseline" + std::string(path)][threads];
                if (engine <= 0 || baseline <= 0) continue;
                std::printf("%-6s %10d %12.0f %12.0f %9.1f%%\n", path, threads, engine, baseline,
                            (baseline / engine - 1.0) * 100.0);
            }
        }
    }

    bool failed() const { return m_failed; }

  private:
    std::map<std::string, std::map<int, double>> m_medians;
    bool m_failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.failed()) {
        std::fprintf(stderr, "\nengine_bench: a case failed (see its error above)\n");
        return 1;
    }
    return 0;
}
