// A server that some clients load answers the others: filters the guard
// refuses, or that take the database long, run where they hold no I/O
// thread; replies that clients open and never read stay within the
// request memory while they are built.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/app/net/asio_connection.h"
#include "server/core/context/client.h"
#include "server/core/context/session_list.h"
#include "tests/server/staff/gateway/gateway_world.h"
#include "tests/support/eventually.h"
#include "tests/support/process_memory.h"

namespace server::staff {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using server::app::testing::FrameClient;
using testing::call;
using testing::request;
using testing::sql;

// How long a SYSTEM_INFO on a new connection waits for its answer; none
// when none came in 10 s.
std::optional<std::chrono::milliseconds> systemInfoLatency(testing::StaffTcpWorld& world) {
    const auto since = Clock::now();
    FrameClient probe;
    if (!probe.connect(world.program->clientPort(), 10s)) return std::nullopt;
    auto r = request("SYSTEM_INFO");
    const int id = r.GetAsInteger("RequestID");
    if (!probe.send(r)) return std::nullopt;
    auto reply = probe.receive(10s);
    if (!reply || reply->GetAsInteger("RequestID") != id || reply->Code != 1) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
}

// "COALESCE(DESCRIPTION, 'a0', 'a1' ...) = 'x'" with that many literals.
std::string coalesceFilter(int literals) {
    std::string text = "COALESCE(DESCRIPTION";
    for (int i = 0; i < literals; ++i) text += ", 'a" + std::to_string(i) + "'";
    return text + ") = 'x'";
}

// "DESCRIPTION IN ('a0', 'a1' ...)" with that many literals.
std::string inFilter(int literals) {
    std::string text = "DESCRIPTION IN ('a0'";
    for (int i = 1; i < literals; ++i) text += ", 'a" + std::to_string(i) + "'";
    return text + ")";
}

// Eight clients send catalogue reads with long filters: one past the bound
// of terms (its function's arguments count), refused at once, and one
// within it, which the database takes its time over in a worker (a read
// the client filters never runs in the thread that read it). Neither
// holds the thread that reads other clients' requests: a SYSTEM_INFO on a
// new connection is answered within a second throughout.
TEST(BusyServerOverTcp, LongFiltersNeverDelayAnotherClientsAnswer) {
    testing::GatewayWorld g;
    constexpr int kSenders = 8;
    constexpr int kRounds = 3;
    std::vector<std::unique_ptr<FrameClient>> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.push_back(testing::connectClient(g.world));
        ASSERT_TRUE(senders.back());
        auto reply =
            call(*senders.back(), request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }
    std::atomic<int> refused{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kSenders; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                const bool past = (i + round) % 2 == 0;
                auto reply = call(
                    *senders[i], request("PHONE_KINDS_INFO",
                                         {{"WHERE", past ? coalesceFilter(6000) : inFilter(490)}}));
                if (past && reply.Code == 4) ++refused;
                if (!past && reply.Code == 1) ++answered;
            }
        });
    }
    std::chrono::milliseconds worst{0};
    for (int probe = 0; probe < 10; ++probe) {
        const auto latency = systemInfoLatency(g.world);
        ASSERT_TRUE(latency) << probe;
        worst = std::max(worst, *latency);
        std::this_thread::sleep_for(100ms);
    }
    for (std::thread& thread : threads) thread.join();
    RecordProperty("worst_system_info_ms", static_cast<int>(worst.count()));
    EXPECT_LT(worst, 1000ms);
    EXPECT_EQ(refused.load(), kSenders * kRounds / 2);
    EXPECT_EQ(answered.load(), kSenders * kRounds / 2);
}

// Whether the server's engine runs and holds no request, within 60 s.
bool engineIdle(testing::GatewayWorld& g) {
    auto& engine = g.world.program->runtime().engine();
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline && engine.QueuedCount() + engine.RunningCount() > 0)
        std::this_thread::sleep_for(50ms);
    return engine.QueuedCount() + engine.RunningCount() == 0;
}

// A query of side x side rows of a 400-byte text each.
std::string largeResult(int side) {
    const std::string last = std::to_string(side - 1);
    return "WITH RECURSIVE D(N) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT N + 1 FROM D "
           "WHERE N < " +
           last +
           ") SELECT A.N * 1000 + B.N AS N, CAST(RPAD('x', 400, 'x') AS VARCHAR(400)) AS T "
           "FROM D A CROSS JOIN D B";
}

protocol::TClientServerMessage openLarge(int side) {
    auto r = request("SQL_OPEN", {{"TRANSACTION_UUID", "T"}, {"SQL", largeResult(side)}});
    r.SetAsInteger("PARAMCOUNT", 0);
    return r;
}

// Twenty gateway sessions each open a large result (8 MB of rows) and
// never read it: the replies being built count against the request memory
// from their first row, and those handed over against the unsent total, so
// the server's memory grows by no more than the request memory and a
// quarter. A session whose reply waits unread gets no second large one
// (busy), and the server answers on.
TEST(BusyServerOverTcp, LargeResultsNobodyReadsStayWithinTheRequestMemory) {
    constexpr size_t kMiB = size_t{1} << 20;
    constexpr size_t kMemory = 64 * kMiB;
    testing::GatewayWorld g([](server::app::ProgramOptions& options) {
        options.net.requestMemoryBytes = kMemory;
        options.net.maxUnsentTotalBytes = kMemory / 4;
        options.net.requestMemoryWait = 2s;
        // Every session below holds a named transaction of its own.
        options.namedTransactions.perCompany = 20;
    });
    constexpr int kSide = 140;  // 19,600 rows
    // Warm: the engine's caches and the server's own memory for one such
    // result, read to its end.
    {
        auto warm = g.toolSession();
        auto reply = call(*warm, openLarge(kSide));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        ASSERT_EQ(reply.Dataset(0).rowCount(), size_t{kSide * kSide});
    }
    auto& context = g.world.program->runtime().context();
    const size_t sessionsBefore = context.sessions.count();
    constexpr int kSessions = 20;
    std::vector<std::unique_ptr<FrameClient>> sessions;
    for (int i = 0; i < kSessions; ++i) {
        sessions.push_back(g.toolSession());
        ASSERT_TRUE(sessions.back());
        // Its named transaction (an attachment of its own) opened first.
        ASSERT_EQ(call(*sessions.back(), openLarge(2)).Code, 1);
    }
    const auto idle = [&g] { return engineIdle(g); };
    const size_t before = test_support::residentBytes();
    ASSERT_TRUE(test_support::resetPeakRss());
    for (auto& session : sessions) ASSERT_TRUE(session->send(openLarge(kSide)));
    ASSERT_TRUE(idle());
    const size_t peak = test_support::peakResidentBytes();
    RecordProperty("peak_growth_mib", static_cast<int>((peak - std::min(peak, before)) >> 20));
    // The request memory plus a quarter, and a margin for what the test
    // process itself moves meanwhile (allocator arenas of the worker and
    // client threads under a busy machine); unbounded replies reached about
    // three times the request memory here.
    constexpr size_t kProcessMargin = size_t{16} << 20;
    EXPECT_LT(peak - std::min(peak, before), kMemory + kMemory / 4 + kProcessMargin);

    sessions.clear();
    // Their unsent replies are let go as the server sees their connections
    // close, a moment later on a busy machine: until then a large reply may
    // still be answered busy.
    const auto released = Clock::now() + 30s;
    while (Clock::now() < released && context.sessions.count() > sessionsBefore)
        std::this_thread::sleep_for(50ms);
    ASSERT_LE(context.sessions.count(), sessionsBefore);
    {
        auto probe = g.toolSession();
        int code = 0;
        for (int attempt = 0; attempt < 20 && code != 1 && Clock::now() < released; ++attempt) {
            code = call(*probe, openLarge(kSide)).Code;
            if (code != 1) std::this_thread::sleep_for(200ms);
        }
        ASSERT_EQ(code, 1);
    }

    // A session whose large reply waits unread asks again: busy, and its
    // first reply comes whole before it; the server answers on.
    auto reader = g.toolSession();
    // Its named transaction opened first: the ones of the sessions above
    // are let go with their last holder, a moment after their connections
    // close on a busy machine, and meanwhile an open is answered busy.
    ASSERT_TRUE(
        test_support::Eventually([&reader] { return call(*reader, openLarge(2)).Code == 1; },
                                 "the reader's named transaction opened", 30s));
    reader->shrinkReceiveBuffer(64 << 10);
    auto first = openLarge(kSide);
    auto again = openLarge(kSide);
    ASSERT_TRUE(reader->send(first));
    // The second goes only once the server holds the first reply unsent: an
    // idle engine or bytes at the reader do not show that (a request waiting
    // for memory to be read is not yet the engine's). What the kernel takes
    // of it (the server's send buffer, 4 MB at most by default, and the
    // reader's small window) leaves most of its 8 MB with the server.
    std::shared_ptr<server::core::TClient> holder;
    const auto firstHeldUnsent = [&context, &holder] {
        for (const auto& session : context.sessions.snapshot()) {
            if (session->Connection().unsentBytes() > 0) {
                holder = session;
                return true;
            }
        }
        return false;
    };
    if (!test_support::TimeUntil(firstHeldUnsent, 60s)) {
        auto early = reader->receive(20s);
        FAIL() << "the first reply was not held unsent within 60 s; the reader got code "
               << (early ? early->Code : -1) << " "
               << (early ? early->GetAsString("ERROR_MSG") : std::string());
    }
    auto* held = dynamic_cast<server::net::AsioConnection*>(&holder->Connection());
    ASSERT_NE(held, nullptr);
    // The reader reads nothing until the second is answered: its connection
    // then holds that answer behind the first reply. An idle engine does not
    // show it (the second may not have been read off the socket yet).
    const size_t framesHeld = held->queuedFrames();
    ASSERT_TRUE(reader->send(again));
    ASSERT_TRUE(test_support::TimeUntil([&] { return held->queuedFrames() > framesHeld; }, 60s))
        << "the second request was not answered within 60 s";
    ASSERT_TRUE(idle());
    auto reply = reader->receive(20s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetAsInteger("RequestID"), first.GetAsInteger("RequestID"));
    EXPECT_EQ(reply->Code, 1);
    EXPECT_EQ(reply->Dataset(0).rowCount(), size_t{kSide * kSide});
    reply = reader->receive(20s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetAsInteger("RequestID"), again.GetAsInteger("RequestID"));
    EXPECT_EQ(reply->Code, 5);
    EXPECT_EQ(call(*reader, openLarge(10)).Code, 1);
}

// A statement of 60,000 parameter texts is read in one pass: answered
// within a second (each parameter was looked for among all the others).
TEST(BusyServerOverTcp, SixtyThousandParametersAreReadInOnePass) {
    testing::GatewayWorld g;
    auto tool = g.toolSession();
    ASSERT_TRUE(tool);
    constexpr int kParams = 60'000;
    std::vector<std::string> params;
    for (int i = 0; i < kParams; ++i) params.push_back("P;0;I;" + std::to_string(i));
    auto r = sql("SQL_EXEC", "T1", "UPDATE NUMERACION SET NUMERO = ? WHERE 1 = 0", params);
    const auto since = Clock::now();
    auto reply = call(*tool, std::move(r));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
    RecordProperty("sql_exec_ms", static_cast<int>(took.count()));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsInteger("ROWS_AFFECTED"), 0);
    EXPECT_LT(took, 1000ms);
}

// Gateway sessions read results of a few rows that each carry a large blob
// (fewer rows than a batch): the rows count against the request memory as
// each one is read, and a reply handed over counts against the unsent
// total, so the server grows by no more than the request memory and a
// quarter while none of them is read; read afterwards, each is whole or
// answered busy, and the server answers on.
TEST(BusyServerOverTcp, ResultsOfAFewLargeRowsStayWithinTheRequestMemory) {
    constexpr size_t kMiB = size_t{1} << 20;
    constexpr size_t kMemory = 128 * kMiB;
    testing::GatewayWorld g([](server::app::ProgramOptions& options) {
        options.net.requestMemoryBytes = kMemory;
        options.net.maxUnsentTotalBytes = kMemory / 4;
        options.net.requestMemoryWait = 2s;
    });
    constexpr int kRows = 30;
    {
        auto setup = g.toolSession();
        ASSERT_TRUE(setup);
        auto reply =
            call(*setup, sql("SQL_EXEC", "T0", "CREATE TABLE BLOB_ROWS (N INTEGER, B BLOB)"));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        ASSERT_EQ(call(*setup, sql("SQL_COMMIT", "T0", "")).Code, 1);
        for (int i = 0; i < kRows; ++i) {
            auto insert = sql("SQL_EXEC", "T1", "INSERT INTO BLOB_ROWS (N, B) VALUES (?, ?)",
                              {"P;0;I;" + std::to_string(i), "P;1;B;0"});
            insert.Stream(0).write(std::string(kMiB, static_cast<char>('a' + i % 26)));
            reply = call(*setup, std::move(insert));
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        }
        ASSERT_EQ(call(*setup, sql("SQL_COMMIT", "T1", "")).Code, 1);
        // Warm: one such result read whole.
        reply = call(*setup, sql("SQL_OPEN", "T2", "SELECT N, B FROM BLOB_ROWS"));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        ASSERT_EQ(reply.Dataset(0).rowCount(), size_t{kRows});
    }
    constexpr int kSessions = 6;
    std::vector<std::unique_ptr<FrameClient>> sessions;
    std::vector<protocol::TClientServerMessage> reads;
    for (int i = 0; i < kSessions; ++i) {
        sessions.push_back(g.toolSession());
        ASSERT_TRUE(sessions.back());
        ASSERT_EQ(call(*sessions.back(), sql("SQL_OPEN", "R", "SELECT 1 FROM RDB$DATABASE")).Code,
                  1);
        sessions.back()->shrinkReceiveBuffer(64 << 10);
        reads.push_back(sql("SQL_OPEN", "R", "SELECT N, B FROM BLOB_ROWS"));
    }
    const auto idle = [&g] { return engineIdle(g); };
    const size_t before = test_support::residentBytes();
    ASSERT_TRUE(test_support::resetPeakRss());
    for (int i = 0; i < kSessions; ++i) ASSERT_TRUE(sessions[i]->send(reads[i]));
    ASSERT_TRUE(idle());
    const size_t peak = test_support::peakResidentBytes();
    RecordProperty("peak_growth_mib", static_cast<int>((peak - std::min(peak, before)) >> 20));
    constexpr size_t kProcessMargin = size_t{16} << 20;
    EXPECT_LT(peak - std::min(peak, before), kMemory + kMemory / 4 + kProcessMargin);
    int whole = 0;
    for (int i = 0; i < kSessions; ++i) {
        SCOPED_TRACE(i);
        // A connection whose reply would pass the unsent total was closed;
        // the others' pushes may come first.
        auto reply = sessions[i]->receive(20s);
        for (int pushes = 0; pushes < 20 && reply && reply->Code == 0; ++pushes)
            reply = sessions[i]->receive(20s);
        if (!reply) continue;
        RecordProperty("code_" + std::to_string(i), reply->Code);
        EXPECT_EQ(reply->GetAsInteger("RequestID"), reads[i].GetAsInteger("RequestID"));
        EXPECT_TRUE(reply->Code == 1 || reply->Code == 5) << reply->Code;
        if (reply->Code == 1) {
            EXPECT_EQ(reply->Dataset(0).rowCount(), size_t{kRows});
            ++whole;
        }
    }
    EXPECT_GE(whole, 1);
    auto probe = g.toolSession();
    ASSERT_TRUE(probe);
    EXPECT_EQ(call(*probe, sql("SQL_OPEN", "P", "SELECT COUNT(*) FROM BLOB_ROWS")).Code, 1);
}

// A text or blob parameter named at many places is held once, and that copy
// counts against the request memory: an 8 MiB text named at 250 places is
// refused before it is copied (no column but a blob holds it), an 8 MiB
// blob named at 100 places is bound from its one copy, and either way the
// server grows by no more than the request memory and a quarter (it grew
// by about 2 GB and 790 MB when each place held its own copy).
TEST(BusyServerOverTcp, AParameterNamedAtManyPlacesStaysWithinTheRequestMemory) {
    constexpr size_t kMiB = size_t{1} << 20;
    constexpr size_t kMemory = 64 * kMiB;
    testing::GatewayWorld g([](server::app::ProgramOptions& options) {
        options.net.requestMemoryBytes = kMemory;
        options.net.requestMemoryWait = 2s;
    });
    auto tool = g.toolSession();
    ASSERT_TRUE(tool);
    struct Case {
        const char* what;
        std::string place;  // one naming of the parameter
        int places;
        std::string param;
        bool stream;  // the value comes in stream 0
        int code;
        std::string error;  // a part of the refusal's text
    };
    const Case cases[] = {
        {"an 8 MiB text at 250 places", ":P = 'a'", 250, "N;P;S;" + std::string(8 * kMiB, 'x'),
         false, 4, "Parameter 0 is longer than 32765 bytes"},
        {"an 8 MiB blob at 100 places", "CAST(:P AS BLOB) IS NOT NULL", 100, "N;P;B;0", true, 1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "SELECT COUNT(*) FROM RDB$DATABASE WHERE " + c.place;
        for (int i = 1; i < c.places; ++i) text += " AND " + c.place;
        auto open = sql("SQL_OPEN", "M", text, {c.param});
        if (c.stream) open.Stream(0).write(std::string(8 * kMiB, 'b'));
        const size_t before = test_support::residentBytes();
        ASSERT_TRUE(test_support::resetPeakRss());
        auto reply = call(*tool, std::move(open));
        const size_t peak = test_support::peakResidentBytes();
        const size_t growth = peak - std::min(peak, before);
        std::cout << "[ figure   ] " << c.what << ": the server grew by " << (growth >> 20)
                  << " MiB" << std::endl;
        RecordProperty(std::string("growth_mib_") + (c.stream ? "blob" : "text"),
                       static_cast<int>(growth >> 20));
        EXPECT_EQ(reply.Code, c.code) << reply.GetAsString("ERROR_MSG");
        if (!c.error.empty()) {
            EXPECT_NE(reply.GetAsString("ERROR_MSG").find(c.error), std::string::npos)
                << reply.GetAsString("ERROR_MSG");
        }
        constexpr size_t kProcessMargin = size_t{16} << 20;
        EXPECT_LT(growth, kMemory + kMemory / 4 + kProcessMargin);
        ASSERT_EQ(call(*tool, sql("SQL_ROLLBACK", "M", "")).Code, 1);
    }
}

}  // namespace
}  // namespace server::staff
