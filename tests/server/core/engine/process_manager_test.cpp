// The request engine: the worker limit and start order under load,
// cancellation, synchronous and detached requests, broadcasts and the
// scheduled-task list with an injected clock.
#include "server/core/engine/process_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "server/core/engine/scheduled_tasks.h"
#include "server/core/registry/command_rights.h"
#include "tests/server/core/testing/core_world.h"

namespace server::core {
namespace {

using namespace std::chrono_literals;
using testing::CompanySetup;
using testing::CoreWorld;
using testing::engineLeftBy;
using testing::kWait;
using testing::makeRequest;
using testing::TestGate;
using testing::TestSession;
using testing::WorldOptions;

const CompanySetup kCompany{"1", "Central", "NODE", "BRANCH", 4};

// Installs a gate for the TEST_GATE objects of one test.
struct GateScope {
    TestGate gate;
    GateScope() { testing::testGate() = &gate; }
    ~GateScope() {
        gate.release();
        testing::testGate() = nullptr;
    }
};

TEST(ProcessManager, WorkerLimitAndArrivalOrderHoldUnder200QueuedRequests) {
    GateScope scope;
    CoreWorld world(WorldOptions{5, false});
    TCompanyStructure& company = world.addCompany(kCompany);
    TestSession requester = world.connect(&company);

    for (int id = 1; id <= 200; ++id) {
        auto request = makeRequest("TEST_GATE", id);
        world.engine().AddClientJob(request, requester.session);
    }
    ASSERT_TRUE(scope.gate.waitForStarted(5, kWait));
    std::this_thread::sleep_for(100ms);  // room for a sixth start, were the limit broken
    {
        std::lock_guard<std::mutex> lock(scope.gate.mutex);
        EXPECT_EQ(scope.gate.running, 5);
        std::vector<int> first = scope.gate.startOrder;
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, (std::vector<int>{1, 2, 3, 4, 5}));
    }
    EXPECT_EQ(world.engine().RunningCount(), 5u);
    EXPECT_EQ(world.engine().QueuedCount(), 195u);

    scope.gate.release();
    ASSERT_TRUE(requester.connection->waitForFrames(200, kWait));
    std::lock_guard<std::mutex> lock(scope.gate.mutex);
    EXPECT_EQ(scope.gate.maxRunning, 5);
    ASSERT_EQ(scope.gate.startOrder.size(), 200u);
    // Jobs leave the queue in arrival order; between leaving it and reaching
    // Execute the five workers race, so a job may show up at most four places
    // early and never after five later ones.
    for (size_t i = 0; i < scope.gate.startOrder.size(); ++i) {
        EXPECT_LE(scope.gate.startOrder[i], static_cast<int>(i) + 5) << "position " << i;
    }
    EXPECT_LE(world.engine().WorkerCount(), 5u);
}

// Requests of one company that all wait (a database server gone silent
// under them) never take every worker: with each flooding company in turn
// sending more requests than there are workers, each runs only what its
// share lets it, the last company's request starts at once, and the first
// company's queued requests start in their order as its own running ones
// end. (One company alone takes every worker: the test above.)
TEST(ProcessManager, ACompanyWhoseRequestsAllWaitLeavesTheOthersAWorkerAtOnce) {
    struct ShareCase {
        int workers;
        int companies;
        std::vector<int> floodersRunning;  // what each flooding company runs, in turn
    };
    const ShareCase cases[] = {{4, 2, {3}}, {6, 3, {4, 1}}, {20, 2, {15}}};
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.companies) +
                     " companies");
        GateScope scope;
        CoreWorld world(WorldOptions{c.workers, false});
        std::vector<TestSession> sessions;
        for (int k = 1; k <= c.companies; ++k) {
            const std::string n = std::to_string(k);
            TCompanyStructure& company =
                world.addCompany({n, "Empresa " + n, "NODE-" + n, "BRANCH-" + n, 2});
            sessions.push_back(world.connect(&company));
        }
        const auto started = [&scope] {
            std::lock_guard<std::mutex> lock(scope.gate.mutex);
            return scope.gate.started;
        };
        int running = 0;
        for (size_t f = 0; f < c.floodersRunning.size(); ++f) {
            for (int i = 1; i <= c.workers + 2; ++i) {
                auto request = makeRequest("TEST_GATE", static_cast<int>(f + 1) * 100 + i);
                world.engine().AddClientJob(request, sessions[f].session);
            }
            running += c.floodersRunning[f];
            ASSERT_TRUE(scope.gate.waitForStarted(running, kWait));
            std::this_thread::sleep_for(100ms);  // room for one more start, were the share broken
            ASSERT_EQ(started(), running);
        }
        auto healthy = makeRequest("TEST_GATE", 999);
        world.engine().AddClientJob(healthy, sessions.back().session);
        ASSERT_TRUE(scope.gate.waitForStarted(running + 1, 2s))
            << "the last company waited for the others' workers";
        // The first company's running requests, ended one by one, let its
        // queued ones start in their order.
        const int first = c.floodersRunning[0];
        for (int i = 1; i <= 2; ++i) {
            EXPECT_TRUE(world.engine().CancelRequest(sessions[0].session.get(), 100 + i));
            scope.gate.poke();
            ASSERT_TRUE(scope.gate.waitForStarted(running + 1 + i, kWait));
            std::lock_guard<std::mutex> lock(scope.gate.mutex);
            EXPECT_EQ(scope.gate.startOrder.back(), 100 + first + i);
        }
        scope.gate.release();
        ASSERT_TRUE(sessions.back().connection->waitForFrames(1, kWait));
        EXPECT_EQ(sessions.back().connection->messages()[0].Code, 1);
    }
}

TEST(ProcessManager, AFullQueueAnswersBusyAtOnceAndKeepsWhatItHolds) {
    GateScope scope;
    WorldOptions options{1, false};
    options.engine.maxQueuedJobs = 2;
    CoreWorld world(options);
    TCompanyStructure& company = world.addCompany(kCompany);
    TestSession requester = world.connect(&company);

    for (int id = 1; id <= 5; ++id) {  // 1 runs, 2 and 3 wait, 4 and 5 are refused
        auto request = makeRequest("TEST_GATE", id);
        world.engine().AddClientJob(request, requester.session);
        if (id == 1) {
            ASSERT_TRUE(scope.gate.waitForStarted(1, kWait));
        }
    }
    ASSERT_TRUE(requester.connection->waitForFrames(2, kWait));
    EXPECT_EQ(world.engine().QueuedCount(), 2u);
    for (const protocol::TClientServerMessage& busy : requester.connection->messages()) {
        EXPECT_EQ(busy.Code, 5);
        EXPECT_EQ(busy.GetAsString("ERROR_MSG"), "Server TEST_GATE error. Server is busy.");
    }
    EXPECT_EQ(requester.connection->messages()[0].GetAsInteger("RequestID"), 4);
    EXPECT_EQ(requester.connection->messages()[1].GetAsInteger("RequestID"), 5);

    scope.gate.release();
    ASSERT_TRUE(requester.connection->waitForFrames(5, kWait));
    std::lock_guard<std::mutex> lock(scope.gate.mutex);
    EXPECT_EQ(scope.gate.startOrder, (std::vector<int>{1, 2, 3}));
}

// The queue's bound is shared among the companies as the workers are: a
// company whose requests all wait fills only its part of it, and another
// company's requests still find their places (not "busy").
TEST(ProcessManager, ACompanyThatFloodsTheQueueFillsOnlyItsPartOfTheBound) {
    GateScope scope;
    WorldOptions options{2, false};
    options.engine.maxQueuedJobs = 8;  // two companies: each is sure of 2 places
    CoreWorld world(options);
    TestSession flooder = world.connect(&world.addCompany({"1", "Uno", "N1", "B1", 2}));
    TestSession other = world.connect(&world.addCompany({"2", "Dos", "N2", "B2", 2}));

    // One runs (its part of the workers); 6 of the 8 places wait; 3 are
    // refused at once.
    for (int id = 1; id <= 10; ++id) {
        auto request = makeRequest("TEST_GATE", id);
        world.engine().AddClientJob(request, flooder.session);
        if (id == 1) {
            ASSERT_TRUE(scope.gate.waitForStarted(1, kWait));
        }
    }
    ASSERT_TRUE(flooder.connection->waitForFrames(3, kWait));
    for (const protocol::TClientServerMessage& busy : flooder.connection->messages())
        EXPECT_EQ(busy.Code, 5);
    EXPECT_EQ(flooder.connection->messages()[0].GetAsInteger("RequestID"), 8);
    EXPECT_EQ(world.engine().QueuedCount(), 6u);

    // The other company: one runs, two wait in its part; none refused.
    for (int id = 101; id <= 103; ++id) {
        auto request = makeRequest("TEST_GATE", id);
        world.engine().AddClientJob(request, other.session);
        if (id == 101) {
            ASSERT_TRUE(scope.gate.waitForStarted(2, kWait));
        }
    }
    EXPECT_EQ(other.connection->frameCount(), 0u)
        << "refused: " << other.connection->messages()[0].Code;
    EXPECT_EQ(world.engine().QueuedCount(), 8u);

    scope.gate.release();
    ASSERT_TRUE(other.connection->waitForFrames(3, kWait));
    for (const protocol::TClientServerMessage& reply : other.connection->messages())
        EXPECT_EQ(reply.Code, 1);
    ASSERT_TRUE(flooder.connection->waitForFrames(10, kWait));
}

TEST(ProcessManager, OneWorkerRunsTheQueueStrictlyInArrivalOrder) {
    GateScope scope;
    CoreWorld world(WorldOptions{1, false});
    TCompanyStructure& company = world.addCompany(kCompany);
    TestSession requester = world.connect(&company);
    scope.gate.release();
    for (int id = 1; id <= 30; ++id) {
        auto request = makeRequest("TEST_GATE", id);
        world.engine().AddClientJob(request, requester.session);
    }
    ASSERT_TRUE(requester.connection->waitForFrames(30, kWait));
    std::lock_guard<std::mutex> lock(scope.gate.mutex);
    std::vector<int> expected(30);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(scope.gate.startOrder, expected);
    EXPECT_EQ(scope.gate.maxRunning, 1);
}

// Requests one after the other (each sent once the last one has left the
// engine: its worker lets the job go and goes idle under one hold of the
// jobs' lock) go to the worker that went idle last, whose caches are warm:
// one worker takes them all, never the whole pool in turn.
TEST(ProcessManager, RequestsOneAfterTheOtherKeepToTheWorkerThatWentIdleLast) {
    GateScope scope;
    constexpr int kWorkers = 20;
    CoreWorld world(WorldOptions{kWorkers, false});
    TCompanyStructure& company = world.addCompany(kCompany);
    TestSession requester = world.connect(&company);
    // First every worker runs a job at once, so that all of them have
    // started and wait on the idle list (a worker that started late would
    // go to its top).
    for (int id = 1; id <= kWorkers; ++id) {
        auto request = makeRequest("TEST_GATE", id);
        world.engine().AddClientJob(request, requester.session);
    }
    ASSERT_TRUE(scope.gate.waitForStarted(kWorkers, kWait));
    scope.gate.release();
    ASSERT_TRUE(requester.connection->waitForFrames(kWorkers, kWait));
    ASSERT_TRUE(engineLeftBy(*requester.session));
    {
        std::lock_guard<std::mutex> lock(scope.gate.mutex);
        scope.gate.startThreads.clear();
        scope.gate.maxRunning = 0;
    }
    constexpr int kRequests = 60;
    for (int id = kWorkers + 1; id <= kWorkers + kRequests; ++id) {
        auto request = makeRequest("TEST_GATE", id);
        world.engine().AddClientJob(request, requester.session);
        ASSERT_TRUE(requester.connection->waitForFrames(static_cast<size_t>(id), kWait));
        ASSERT_TRUE(engineLeftBy(*requester.session));
    }
    std::lock_guard<std::mutex> lock(scope.gate.mutex);
    ASSERT_EQ(scope.gate.startThreads.size(), size_t{kRequests});
    std::vector<std::string> threads = scope.gate.startThreads;
    std::sort(threads.begin(), threads.end());
    threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(scope.gate.maxRunning, 1);
}

TEST(ProcessManager, AnInlineCommandRunsAtOnceOnlyWhenItsSessionHasNothingInTheEngine) {
    GateScope scope;
    CoreWorld world(WorldOptions{4, false});
    TCompanyStructure& company = world.addCompany(kCompany);
    TestSession requester = world.connect(&company);
    TestSession other = world.connect(&company);
    const std::string here = testing::threadTag();

    // Nothing of the session in the engine: answered in this thread, before
    // AddClientJob returns.
    auto first = makeRequest("TEST_INLINE", 1);
    world.engine().AddClientJob(first, requester.session);
    ASSERT_EQ(requester.connection->frameCount(), 1u);
    EXPECT_EQ(requester.connection->messages()[0].Code, 1);
    EXPECT_EQ(requester.connection->messages()[0].GetAsInteger("RequestID"), 1);
    EXPECT_EQ(requester.connection->messages()[0].GetAsString("THREAD"), here);
    EXPECT_EQ(requester.session->RequestsInEngine(), 0);

    // A request of the session held in a worker: its next inline command
    // may not be answered ahead of it here, so it takes the queue; another
    // session's is still answered at once.
    auto held = makeRequest("TEST_GATE", 2);
    world.engine().AddClientJob(held, requester.session);
    ASSERT_TRUE(scope.gate.waitForStarted(1, kWait));
    auto queued = makeRequest("TEST_INLINE", 3);
    world.engine().AddClientJob(queued, requester.session);
    auto elsewhere = makeRequest("TEST_INLINE", 4);
    world.engine().AddClientJob(elsewhere, other.session);
    ASSERT_EQ(other.connection->frameCount(), 1u);
    EXPECT_EQ(other.connection->messages()[0].GetAsString("THREAD"), here);
    ASSERT_TRUE(requester.connection->waitForFrames(2, kWait));
    EXPECT_EQ(requester.connection->messages()[1].GetAsInteger("RequestID"), 3);
    EXPECT_NE(requester.connection->messages()[1].GetAsString("THREAD"), here);

    scope.gate.release();
    ASSERT_TRUE(requester.connection->waitForFrames(3, kWait));
    ASSERT_TRUE(engineLeftBy(*requester.session));
    auto again = makeRequest("TEST_INLINE", 5);
    world.engine().AddClientJob(again, requester.session);
    ASSERT_EQ(requester.connection->frameCount(), 4u);
    EXPECT_EQ(requester.connection->messages()[3].GetAsString("THREAD"), here);
}

// The company's rights change (their event heard) after the inline road
// looked and before the request's rights check: the request goes to the
// queue, and a worker reads the rights again, never the reading thread
// (which reads every company's requests). The worker is held meanwhile, so
// what the reading thread did shows.
TEST(ProcessManager, RightsChangedAfterTheInlineRoadLookedAreReadAgainByAWorker) {
    GateScope scope;
    CoreWorld world(WorldOptions{1, false});
    TCompanyStructure& company = world.addCompany(kCompany);
    CommandRights rights;
    rights.add("TEST_INLINE_RIGHTS", CommandRequirement::right("SI_SYSTEM", "SK_BROWSE"));
    rights.add("TEST_GATE", CommandRequirement::open());
    world.context().rights = &rights;
    TestSession holder = world.connect(&company);
    TestSession requester = world.connect(&company);
    requester.session->SetUser(std::make_shared<TSecurityUser>("USR_ANA", "ANA", "Ana"));
    struct HookScope {
        ~HookScope() { testing::inlineRightsHook() = nullptr; }
    } hookScope;

    auto held = makeRequest("TEST_GATE", 1);
    world.engine().AddClientJob(held, holder.session);
    ASSERT_TRUE(scope.gate.waitForStarted(1, kWait));
    ASSERT_FALSE(company.Security().Stale());
    testing::inlineRightsHook() = [&company] { company.Security().MarkChanged(); };
    auto request = makeRequest("TEST_INLINE_RIGHTS", 2);
    world.engine().AddClientJob(request, requester.session);
    testing::inlineRightsHook() = nullptr;
    EXPECT_EQ(requester.connection->frameCount(), 0u);
    EXPECT_TRUE(company.Security().Stale()) << "the rights were read on the reading thread";

    scope.gate.release();
    ASSERT_TRUE(requester.connection->waitForFrames(1, kWait));
    EXPECT_EQ(requester.connection->messages()[0].GetAsInteger("RequestID"), 2);
    EXPECT_FALSE(company.Security().Stale());
    ASSERT_TRUE(engineLeftBy(*requester.session));
    world.context().rights = nullptr;
}

// A short read is answered in the reading thread (a connection's I/O
// thread, which reads every company's requests) only from what its company
// keeps in memory: a read of the database, with an idle attachment or
// without, waits in a worker, never there; so does a kept read while the
// company's rights are stale (the rights check reads them again).
TEST(ProcessManager, AShortReadIsAnsweredInTheReadingThreadOnlyFromMemory) {
    struct ReadCase {
        const char* name;
        bool kept;           // its reply kept in memory
        bool lentOut;        // every attachment of the pool lent out meanwhile
        bool staleRights;    // the company's rights changed since read (the last case)
        bool readingThread;  // answered before AddClientJob returns, here
    };
    const ReadCase cases[] = {
        {"kept, idle attachments", true, false, false, true},
        {"kept, every attachment lent out", true, true, false, true},
        {"not kept, an idle attachment", false, false, false, false},
        {"not kept, every attachment lent out", false, true, false, false},
        {"kept, the rights stale", true, false, true, false},
    };
    CoreWorld world(WorldOptions{4, false});
    TCompanyStructure& company = world.addCompany(CompanySetup{"1", "Central", "N", "B", 2});
    TestSession requester = world.connect(&company);
    const std::string here = testing::threadTag();
    struct KeptScope {
        ~KeptScope() { testing::inlineReadKept() = -1; }
    } keptScope;
    int32_t id = 0;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::inlineReadKept() = c.kept ? 7 : -1;
        if (c.staleRights) company.Security().MarkChanged();
        std::vector<std::unique_ptr<server::db::DbTransaction>> held;
        if (c.lentOut) {
            while (held.size() < company.MainPool().MaxConnections())
                held.push_back(company.MainPool().GetTransaction());
        } else {
            ASSERT_GE(company.MainPool().IdleConnections(), 1u);
        }
        const size_t before = requester.connection->frameCount();
        auto read = makeRequest("TEST_INLINE_READ", ++id);
        world.engine().AddClientJob(read, requester.session);
        // Answered here before the call returns; a read left to a worker
        // that waits for an attachment is not answered meanwhile.
        if (c.readingThread || c.lentOut) {
            EXPECT_EQ(requester.connection->frameCount(), before + (c.readingThread ? 1 : 0));
        }
        held.clear();
        ASSERT_TRUE(requester.connection->waitForFrames(before + 1, kWait));
        const auto messages = requester.connection->messages();
        const protocol::TClientServerMessage& reply = messages[before];
        EXPECT_EQ(reply.Code, 1);
        EXPECT_EQ(reply.GetAsInteger("RequestID"), id);
        EXPECT_EQ(reply.GetAsInteger("COUNT"), c.kept ? 7 : 0);
        EXPECT_EQ(reply.GetAsString("THREAD") == here, c.readingThread);
        ASSERT_TRUE(engineLeftBy(*requester.session));
    }
}

TEST(ProcessManager, AJobLeavesItsSessionsCountAnsweredCancelledOrRefused) {
    GateScope scope;
    WorldOptions options{1, false};
    options.engine.maxQueuedJobs = 1;
    CoreWorld world(options);
    TCompanyStructure& company = world.addCompany(kCompany);
    TestSession requester = world.connect(&company);

    for (int id = 1; id <= 3; ++id) {  // 1 runs, 2 waits, 3 is refused
        auto request = makeRequest("TEST_GATE", id);
        world.engine().AddClientJob(request, requester.session);
        if (id == 1) {
            ASSERT_TRUE(scope.gate.waitForStarted(1, kWait));
        }
    }
    ASSERT_TRUE(requester.connection->waitForFrames(1, kWait));  // the refusal
    EXPECT_EQ(requester.session->RequestsInEngine(), 2);
    EXPECT_TRUE(world.engine().CancelRequest(requester.session.get(), 2));
    EXPECT_EQ(requester.session->RequestsInEngine(), 1);
    scope.gate.release();
    ASSERT_TRUE(requester.connection->waitForFrames(2, kWait));
    ASSERT_TRUE(engineLeftBy(*requester.session));

    // A job the engine's stop answers busy leaves the count too.
    CoreWorld stopping(WorldOptions{1, false});
    TestSession late = stopping.connect(&stopping.addCompany(kCompany));
    {
        std::lock_guard<std::mutex> lock(scope.gate.mutex);
        scope.gate.open = false;
    }
    auto blocking = makeRequest("TEST_GATE", 6);
    stopping.engine().AddClientJob(blocking, late.session);
    auto dropped = makeRequest("TEST_PLAIN", 7);
    stopping.engine().AddClientJob(dropped, late.session);
    EXPECT_EQ(late.session->RequestsInEngine(), 2);
    std::thread stopper([&] { stopping.engine().Stop(); });
    scope.gate.release();
    stopper.join();
    EXPECT_EQ(late.session->RequestsInEngine(), 0);
}

// The stop answers every request waiting busy at once, and every request
// that comes after it, and returns once the running ones have answered and
// the logouts queued meanwhile have run; only then may their connections
// close. After the workers ended a logout is left to the caller.
TEST(ProcessManager, TheStopAnswersEveryRequestUnderWayBeforeItReturns) {
    GateScope scope;
    {
        std::lock_guard<std::mutex> lock(scope.gate.mutex);
        scope.gate.open = false;
    }
    CoreWorld world(WorldOptions{1, false});
    TCompanyStructure& company = world.addCompany(kCompany);
    TestSession requester = world.connect(&company);
    TestSession leaving = world.connect(&company);

    auto running = makeRequest("TEST_GATE", 1);
    world.engine().AddClientJob(running, requester.session);
    ASSERT_TRUE(scope.gate.waitForStarted(1, kWait));
    auto waiting = makeRequest("TEST_PLAIN", 2);
    world.engine().AddClientJob(waiting, requester.session);

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        world.engine().StopRequests();
        stopped = true;
    });
    ASSERT_TRUE(requester.connection->waitForFrames(1, kWait));
    {
        const auto messages = requester.connection->messages();
        EXPECT_EQ(messages[0].GetAsInteger("RequestID"), 2);
        EXPECT_EQ(messages[0].Code, 5);
    }
    // A request that comes now is answered busy before the call returns.
    auto late = makeRequest("TEST_PLAIN", 3);
    world.engine().AddClientJob(late, requester.session);
    ASSERT_EQ(requester.connection->frameCount(), 2u);
    EXPECT_EQ(requester.connection->messages()[1].Code, 5);
    // A logout still runs, after the running request.
    EXPECT_TRUE(world.engine().AddLogoutJob(leaving.session));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(stopped.load()) << "returned before the running request answered";

    scope.gate.release();
    stopper.join();
    ASSERT_EQ(requester.connection->frameCount(), 3u);
    {
        const auto messages = requester.connection->messages();
        EXPECT_EQ(messages[2].GetAsInteger("RequestID"), 1);
        EXPECT_EQ(messages[2].Code, 1);
    }
    EXPECT_FALSE(leaving.session->IsLoggedIn());
    EXPECT_TRUE(engineLeftBy(*requester.session));

    world.engine().Stop();
    EXPECT_FALSE(world.engine().AddLogoutJob(requester.session));
    EXPECT_TRUE(requester.session->IsLoggedIn());
}

// A stand-in for LOGOUT: it waits at the gate while its session's company
// is the held one (a database that does not answer), then logs the session
// out.
const TCompanyStructure*& heldLogoutCompany() {
    static const TCompanyStructure* company = nullptr;
    return company;
}

class TServerObjectLOGOUT final : public TBaseServer {
  public:
    void Execute() override {
        if (Session() && Session()->Company() == heldLogoutCompany()) {
            TestGate& gate = *testing::testGate();
            std::unique_lock<std::mutex> lock(gate.mutex);
            ++gate.started;
            gate.startThreads.push_back(testing::threadTag());
            gate.changed.notify_all();
            gate.changed.wait_for(lock, gate.maxWait, [&] { return gate.open; });
        }
        if (Session()) Session()->SetUser(nullptr);
        Reply().Code = 1;
    }
};

// The logouts of closed connections are queued as their company's work: the
// caller (a connection's I/O thread) never waits for them, those of a
// company whose database does not answer hold only its part of the workers,
// and another company's logout runs at once beside them.
TEST(ProcessManager, ADisconnectsLogoutIsItsCompanysWorkAndWaitsForNoOtherCompany) {
    GateScope scope;
    {
        std::lock_guard<std::mutex> lock(scope.gate.mutex);
        scope.gate.open = false;
    }
    CoreWorld world(WorldOptions{4, false});
    world.registry().add<TServerObjectLOGOUT>("LOGOUT");
    TCompanyStructure& held = world.addCompany({"1", "Uno", "N1", "B1", 2});
    TCompanyStructure& free = world.addCompany({"2", "Dos", "N2", "B2", 2});
    heldLogoutCompany() = &held;
    struct HeldScope {
        ~HeldScope() { heldLogoutCompany() = nullptr; }
    } heldScope;
    const std::string here = testing::threadTag();

    std::vector<TestSession> closing;
    for (int i = 0; i < 6; ++i) closing.push_back(world.connect(&held));
    const auto queued = std::chrono::steady_clock::now();
    for (const TestSession& s : closing) EXPECT_TRUE(world.engine().AddLogoutJob(s.session));
    EXPECT_LT(std::chrono::steady_clock::now() - queued, 1s) << "the caller waited";
    ASSERT_TRUE(scope.gate.waitForStarted(3, kWait));  // its part: 3 of 4
    std::this_thread::sleep_for(100ms);  // room for a fourth start, were the share broken
    {
        std::lock_guard<std::mutex> lock(scope.gate.mutex);
        EXPECT_EQ(scope.gate.started, 3);
        for (const std::string& thread : scope.gate.startThreads) EXPECT_NE(thread, here);
    }

    TestSession other = world.connect(&free);
    ASSERT_TRUE(world.engine().AddLogoutJob(other.session));
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (other.session->IsLoggedIn() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(other.session->IsLoggedIn()) << "waited for the other company's logouts";
    for (const TestSession& s : closing) EXPECT_TRUE(s.session->IsLoggedIn());

    scope.gate.release();
    world.engine().StopRequests();  // returns once the queued logouts ran
    for (const TestSession& s : closing) EXPECT_FALSE(s.session->IsLoggedIn());
}

TEST(ProcessManager, CancelledRequestsGetNoReplyAtAll) {
    GateScope scope;
    CoreWorld world(WorldOptions{1, false});
    TCompanyStructure& company = world.addCompany(kCompany);
    TestSession requester = world.connect(&company);
    TestSession stranger = world.connect(&company);

    auto running = makeRequest("TEST_GATE", 1);
    world.engine().AddClientJob(running, requester.session);
    ASSERT_TRUE(scope.gate.waitForStarted(1, kWait));
    auto queued = makeRequest("TEST_GATE", 2);
    world.engine().AddClientJob(queued, requester.session);
    auto kept = makeRequest("TEST_PLAIN", 3);
    world.engine().AddClientJob(kept, requester.session);

    // Another session cannot name this session's requests.
    EXPECT_FALSE(world.engine().CancelRequest(stranger.session.get(), 2));
    // A cancel request for a RequestID nobody has is answered with -1 and
    // changes nothing.
    auto unknown = makeRequest("SERVER_CANCEL_QUERY", 10);
    unknown.SetAsInteger("StopRequestID", 99);
    world.engine().ExecuteSync(unknown, nullptr, company);

    EXPECT_TRUE(world.engine().CancelRequest(requester.session.get(), 2));  // still queued
    EXPECT_EQ(world.engine().QueuedCount(), 1u);
    // The running one, through the command, from the same session.
    auto cancel = makeRequest("SERVER_CANCEL_QUERY", 4);
    cancel.SetAsInteger("StopRequestID", 1);
    std::thread canceller([&] {
        // Runs outside the single worker, which the gate holds.
        RequestDispatcher dispatcher(world.context());
        RequestRun run;
        run.request = &cancel;
        run.session = requester.session;
        dispatcher.dispatch(run);
    });
    canceller.join();
    scope.gate.poke();

    // The cancel request's own reply, then TEST_PLAIN's reply and push.
    ASSERT_TRUE(requester.connection->waitForFrames(3, kWait));
    std::this_thread::sleep_for(200ms);  // nothing else may follow
    const auto frames = requester.connection->messages();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].GetAsInteger("RequestID"), 4);
    EXPECT_EQ(frames[0].Code, -1);
    EXPECT_EQ(frames[1].GetAsInteger("RequestID"), 3);
    EXPECT_EQ(frames[1].Code, 1);
    EXPECT_EQ(frames[2].Code, 0);
    EXPECT_EQ(stranger.connection->frameCount(), 1u);  // TEST_PLAIN's push only
    EXPECT_EQ(world.engine().RunningCount(), 0u);
}

TEST(ProcessManager, ExecuteSyncRunsInTheCallersThreadBesideBusyWorkers) {
    GateScope scope;
    CoreWorld world(WorldOptions{1, true});
    TCompanyStructure& company = world.addCompany(kCompany);
    TestSession requester = world.connect(&company);
    auto blocking = makeRequest("TEST_GATE", 1);
    world.engine().AddClientJob(blocking, requester.session);
    ASSERT_TRUE(scope.gate.waitForStarted(1, kWait));

    std::atomic<bool> answered{false};
    std::thread terminal([&] {
        auto punch = makeRequest("TEST_WRITE", 0);
        punch.SetAsString("NAME", "Fichada");
        protocol::TClientServerMessage reply;
        answered = world.engine().ExecuteSync(punch, &reply, company);
    });
    terminal.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(testing::countRows(company.MainDatabase(), "TEST_ROWS"), 1);
    EXPECT_EQ(world.engine().RunningCount(), 1u);  // the worker is still held
    scope.gate.release();
}

TEST(ProcessManager, DetachedRequestRunsWithoutAnyReply) {
    CoreWorld world(WorldOptions{1, false});
    TCompanyStructure& company = world.addCompany(kCompany);
    TestSession watcher = world.connect(&company);
    auto request = makeRequest("TEST_WRITE", 0);
    request.SetAsString("NAME", "Tarea");
    world.engine().ExecuteDetached(request, company);
    EXPECT_EQ(request.ParamCount(), 0);  // taken over
    // Its push is the only trace a session sees.
    ASSERT_TRUE(watcher.connection->waitForFrames(1, kWait));
    EXPECT_EQ(watcher.connection->messages()[0].Code, 0);
    EXPECT_EQ(testing::countRows(company.MainDatabase(), "TEST_ROWS"), 1);
}

// Requests run on threads of the engine's own stack, whatever the
// system's default (the database engine recurses on them per term of a
// statement): the workers and the detached requests alike.
TEST(ProcessManager, RequestsRunOnThreadsWithTheEnginesStack) {
    CoreWorld world(WorldOptions{2, false});
    TCompanyStructure& company = world.addCompany(kCompany);
    TestSession requester = world.connect(&company);
    auto request = makeRequest("TEST_STACK", 1);
    world.engine().AddClientJob(request, requester.session);
    ASSERT_TRUE(requester.connection->waitForFrames(1, kWait));
    EXPECT_GE(size_t(requester.connection->messages()[0].GetAsInteger("STACK_MB")) << 20,
              server::db::engineThreadStackBytes());

    testing::lastStackBytes() = 0;
    auto detached = makeRequest("TEST_STACK", 2);
    world.engine().ExecuteDetached(detached, company);
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (testing::lastStackBytes() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(testing::lastStackBytes().load(), server::db::engineThreadStackBytes());
}

TEST(ProcessManager, BroadcastReachesLoggedInSessionsOfEveryCompany) {
    CoreWorld world(WorldOptions{1, false});
    TCompanyStructure& a = world.addCompany(kCompany);
    TCompanyStructure& b = world.addCompany(CompanySetup{"2", "Sur", "N2", "B2", 2});
    TestSession inA = world.connect(&a);
    TestSession inB = world.connect(&b);
    TestSession anonymous = world.connect(nullptr);
    inB.session->SetCompressionKind(protocol::ckDeflate);

    protocol::TClientServerMessage empty;
    EXPECT_EQ(world.engine().BroadcastToClients(empty), 0);

    protocol::TClientServerMessage event;
    event.Code = 0;
    event.SetAsString("Server", "MULTI_CLOCK_INFOCHANGED");
    EXPECT_EQ(world.engine().BroadcastToClients(event), 2);
    EXPECT_EQ(inA.connection->frameCount(), 1u);
    ASSERT_EQ(inB.connection->frameCount(), 1u);
    EXPECT_EQ((*inB.connection->frames()[0])[6], protocol::ckDeflate);  // its own kind
    EXPECT_EQ(inB.connection->messages()[0].GetAsString("Server"), "MULTI_CLOCK_INFOCHANGED");
    EXPECT_EQ(anonymous.connection->frameCount(), 0u);
}

// A clock the test moves by hand.
struct ManualClock {
    std::atomic<int64_t> ms{protocol::DateTime::fromDate(2024, 3, 1).milliseconds()};
    protocol::DateTime now() const { return protocol::DateTime::fromMilliseconds(ms.load()); }
};

std::unique_ptr<TCronTask> cronTask(const std::string& uuid, protocol::DateTime next,
                                    TCompanyStructure& company, const std::string& name) {
    auto task = std::make_unique<TCronTask>();
    task->UUID = uuid;
    task->NextRun = next;
    task->Company = &company;
    task->Request.SetAsString("Server", "TEST_WRITE");
    task->Request.SetAsString("NAME", name);
    return task;
}

// Keeps a task and moves it one hour on.
struct HourlyPolicy final : CronTaskPolicy {
    CronAfterFire afterFire(TCronTask& task, protocol::DateTime firedAt,
                            TProcessManager&) override {
        task.NextRun = protocol::DateTime::fromMilliseconds(firedAt.milliseconds() + 3600000);
        return CronAfterFire::Keep;
    }
};

TEST(ProcessManager, DueTasksFireByTheEnginesClock) {
    ManualClock clock;
    testing::WorldOptions options;
    options.workerLimit = 2;
    options.journal = false;
    options.engine.clock = [&clock] { return clock.now(); };
    CoreWorld world(options);
    TCompanyStructure& company = world.addCompany(kCompany);
    TProcessManager& engine = world.engine();

    const protocol::DateTime start = clock.now();
    auto later = [&](int64_t minutes) {
        return protocol::DateTime::fromMilliseconds(start.milliseconds() + minutes * 60000);
    };
    TestSession watcher;
    watcher.connection = std::make_shared<testing::RecordingConnection>();
    watcher.session = std::make_shared<TClient>(watcher.connection);
    watcher.session->SetCompany(&company);
    watcher.session->SetUser(std::make_shared<TUser>("USR_ADMIN", "ADMIN"));
    world.sessions().add(watcher.session);

    engine.AddCronTask(cronTask("ONE", later(10), company, "once"));
    engine.AddCronTask(cronTask("TWO", later(10), company, "also due"));
    engine.AddCronTask(cronTask("THREE", later(30), company, "later"));
    auto orphan = cronTask("NONE", later(1), company, "x");
    orphan->Company = nullptr;
    EXPECT_THROW(engine.AddCronTask(std::move(orphan)), std::invalid_argument);

    engine.WakeScheduler();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(watcher.connection->frameCount(), 0u);  // nothing due yet

    clock.ms += 10 * 60000;
    engine.WakeScheduler();
    ASSERT_TRUE(watcher.connection->waitForFrames(2, kWait));  // both due tasks in one pass
    EXPECT_EQ(engine.CronTaskCount(), 1u);  // without a policy a fired task is dropped

    engine.SetCronTaskPolicy(std::make_unique<HourlyPolicy>());
    clock.ms += 20 * 60000;
    engine.WakeScheduler();
    ASSERT_TRUE(watcher.connection->waitForFrames(3, kWait));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(watcher.connection->frameCount(), 3u);  // moved on, not fired again
    EXPECT_EQ(engine.CronTaskCount(), 1u);
    EXPECT_TRUE(engine.RemoveCronTask("THREE"));
    EXPECT_FALSE(engine.RemoveCronTask("THREE"));
    EXPECT_EQ(engine.CronTaskCount(), 0u);
    EXPECT_EQ(testing::countRows(company.MainDatabase(), "TEST_ROWS"), 3);
}

// The list mirrors the first company's task table; a task of another
// company lives in the list alone (a node link's auto-connect task), and a
// refresh of the list keeps it.
TEST(ProcessManager, ARefreshKeepsTheTasksOfCompaniesTheStoreDoesNotList) {
    testing::WorldOptions options;
    options.workerLimit = 2;
    options.journal = false;
    CoreWorld world(options);
    TCompanyStructure& store = world.addCompany(kCompany);
    TCompanyStructure& other = world.addCompany({"2", "Sur", "NODE-2", "BRANCH-2", 2});
    TProcessManager& engine = world.engine();
    engine.SetCronTaskPolicy(std::make_unique<ScheduledTaskPolicy>(&store));
    const auto inAnHour =
        protocol::DateTime::fromMilliseconds(protocol::DateTime::now().milliseconds() + 3600000);
    engine.AddCronTask(cronTask("NOT-STORED", inAnHour, store, "gone"));
    engine.AddCronTask(cronTask("OTHER-LINK", inAnHour, other, "kept"));
    ASSERT_EQ(engine.CronTaskCount(), 2u);

    // The store's table is empty: its company's task goes, the other stays.
    engine.RefreshCronTasks();
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (engine.CronTaskCount() == 2u && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(engine.CronTaskCount(), 1u);
    EXPECT_FALSE(engine.RemoveCronTask("NOT-STORED"));
    EXPECT_TRUE(engine.RemoveCronTask("OTHER-LINK"));
}

// A policy whose store read or claim waits (a company's database server
// gone silent) until the test lets it go.
struct WaitingPolicy final : CronTaskPolicy {
    std::mutex mutex;
    std::condition_variable changed;
    bool holdRead = false, holdClaim = false;  // the next read or claim waits
    bool reading = false, claiming = false;    // one waits now
    std::optional<std::vector<std::unique_ptr<TCronTask>>> storedTasks(
        protocol::DateTime) override {
        hold(holdRead, reading);
        return std::nullopt;
    }
    CronClaim claim(TCronTask&, protocol::DateTime, CronOccasion, TProcessManager&) override {
        hold(holdClaim, claiming);
        return CronClaim::Fire;
    }
    CronAfterFire afterFire(TCronTask& task, protocol::DateTime firedAt,
                            TProcessManager&) override {
        task.NextRun = protocol::DateTime::fromMilliseconds(firedAt.milliseconds() + 3600000);
        return CronAfterFire::Keep;
    }
    void hold(bool& held, bool& waiting) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!held) return;
        waiting = true;
        changed.notify_all();
        changed.wait_for(lock, 30s, [&held] { return !held; });
        waiting = false;
    }
    bool waitFor(bool& flag) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kWait, [&flag] { return flag; });
    }
    void release(bool& held) {
        std::lock_guard<std::mutex> lock(mutex);
        held = false;
        changed.notify_all();
    }
};

// Whether `work` ended within a bound (a task-list command never waits for
// the policy's store).
bool endsAtOnce(const std::function<void()>& work) {
    auto done = std::async(std::launch::async, work);
    const bool ended = done.wait_for(5s) == std::future_status::ready;
    done.wait();
    return ended;
}

// While the scheduler waits for the policy's store, and then for a task's
// claim, the task list's commands (add, remove, refresh, count) are done at
// once; a task removed while it is being claimed does not come back.
TEST(ProcessManager, TheTaskListsCommandsWaitForNoReadNorClaimOfTheStore) {
    ManualClock clock;
    testing::WorldOptions options;
    options.workerLimit = 2;
    options.journal = false;
    options.engine.clock = [&clock] { return clock.now(); };
    CoreWorld world(options);
    TCompanyStructure& company = world.addCompany(kCompany);
    TProcessManager& engine = world.engine();
    auto owned = std::make_unique<WaitingPolicy>();
    WaitingPolicy& policy = *owned;
    engine.SetCronTaskPolicy(std::move(owned));
    const auto later = [&clock](int64_t minutes) {
        return protocol::DateTime::fromMilliseconds(clock.ms.load() + minutes * 60000);
    };

    policy.holdRead = true;
    engine.RefreshCronTasks();
    ASSERT_TRUE(policy.waitFor(policy.reading));
    const auto duringTheRead = [&] {
        engine.AddCronTask(cronTask("LATER", later(10), company, "later"));
        EXPECT_EQ(engine.CronTaskCount(), 1u);
        EXPECT_TRUE(engine.RemoveCronTask("LATER"));
        engine.RefreshCronTasks();
    };
    EXPECT_TRUE(endsAtOnce(duringTheRead)) << "a command waited for the store's read";
    policy.release(policy.holdRead);

    policy.holdClaim = true;
    engine.AddCronTask(cronTask("DUE", later(0), company, "claimed"));
    engine.WakeScheduler();
    ASSERT_TRUE(policy.waitFor(policy.claiming));
    const auto duringTheClaim = [&] {
        EXPECT_EQ(engine.CronTaskCount(), 1u);
        EXPECT_TRUE(engine.RemoveCronTask("DUE"));
        EXPECT_EQ(engine.CronTaskCount(), 0u);
    };
    EXPECT_TRUE(endsAtOnce(duringTheClaim)) << "a command waited for a task's claim";
    policy.release(policy.holdClaim);
    // Claimed before its removal, it fires once, and stays removed.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (testing::countRows(company.MainDatabase(), "TEST_ROWS") < 1 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(testing::countRows(company.MainDatabase(), "TEST_ROWS"), 1);
    engine.WakeScheduler();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(engine.CronTaskCount(), 0u);
}

TEST(ProcessManager, LoadingFiresTheTasksMarkedForIt) {
    GateScope scope;
    CoreWorld world(WorldOptions{1, false});
    TCompanyStructure& company = world.addCompany(kCompany);
    TestSession watcher = world.connect(&company);
    // The only worker is busy: a detached task still runs at once.
    auto blocking = makeRequest("TEST_GATE", 1);
    world.engine().AddClientJob(blocking, watcher.session);
    ASSERT_TRUE(scope.gate.waitForStarted(1, kWait));

    const protocol::DateTime future = protocol::DateTime::fromDate(2999, 1, 1);
    std::vector<std::unique_ptr<TCronTask>> tasks;
    tasks.push_back(cronTask("AT_START", future, company, "al iniciar"));
    tasks.back()->FireOnLoad = true;
    tasks.back()->Queued = false;
    tasks.push_back(cronTask("WAITS", future, company, "espera"));
    world.engine().LoadCronTasks(std::move(tasks));

    ASSERT_TRUE(watcher.connection->waitForFrames(1, kWait));
    EXPECT_EQ(watcher.connection->messages()[0].GetAsString("Server"), "TEST_WRITE");
    EXPECT_EQ(world.engine().CronTaskCount(), 1u);
    EXPECT_EQ(testing::queryValue(company.MainDatabase(), "SELECT LIST(NAME) FROM TEST_ROWS"),
              "al iniciar");
    scope.gate.release();
}

}  // namespace
}  // namespace server::core
