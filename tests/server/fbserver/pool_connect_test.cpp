// A company's pool on a Firebird server: how long a caller waits for a free
// attachment and how long a connect waits for the database server are two
// bounds. A caller that will not wait for a free attachment still connects
// (a connect over the network takes milliseconds), a pool at its maximum
// with none free still refuses such a caller at once, and a connect to a
// server that stays silent still ends within the bound of the caller's
// road (a request's TimeOut, DbConnectTimeout outside a request).
// The statements an attachment keeps are freed only by its holder: setting
// them aside while it is lent to a thread waiting in a call on a silent
// server waits for nothing (and frees nothing under it), and a statement
// still lent when its pool goes is freed before its attachment lets go,
// whether the server answers or the attachment was given up.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "server/core/db/attachment.h"
#include "server/core/db/call_bound.h"
#include "server/core/db/connect_bound.h"
#include "server/core/db/connection_pool.h"
#include "server/core/db/db_error.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/statement_cache.h"
#include "tests/server/fbserver/firebird_server_company.h"
#include "tests/support/silent_relay.h"

namespace server::app::testing {
namespace {

using Clock = std::chrono::steady_clock;
using server::db::CallBoundScope;
using server::db::ConnectionParams;
using server::db::TInterfaseConnectionPool;

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

std::unique_ptr<TInterfaseConnectionPool> PoolOf(const ConnectionParams& params,
                                                 size_t maxConnections = 1) {
    server::db::ConnectionPoolSettings settings;
    settings.userName = params.userName;
    settings.password = params.password;
    settings.maxConnections = maxConnections;
    auto pool = std::make_unique<TInterfaseConnectionPool>(settings);
    pool->SetDatabaseName(params.database);
    return pool;
}

// The calling thread's road: outside a request (DbConnectTimeout, a second
// here), or a request of TimeOut 2 where DbConnectTimeout is its default.
struct Road {
    const char* name;
    std::chrono::seconds connectTimeout;
    std::optional<std::chrono::milliseconds> requestTimeOut;
    std::chrono::milliseconds bound;
};
const Road kRoads[] = {
    {"outside a request", std::chrono::seconds(1), std::nullopt, 1s},
    {"within a request of TimeOut 2", server::db::kDefaultConnectTimeout, 2s, 2s}};

struct ConnectTimeoutFor {
    explicit ConnectTimeoutFor(std::chrono::seconds bound) { server::db::setConnectTimeout(bound); }
    ~ConnectTimeoutFor() { server::db::setConnectTimeout(server::db::kDefaultConnectTimeout); }
};

TEST_F(FirebirdServerCompany, ACallerThatWaitsForNoFreeAttachmentConnectsWithinItsRoadsBound) {
    const ConnectionParams params = m_server.params(m_companyFolder / "POOL.fdb");
    server::db::Attachment::create(params, server::db::CreateDatabaseOptions{}).detach();

    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        ConnectTimeoutFor connectTimeout(road.connectTimeout);
        std::optional<CallBoundScope> request;
        if (road.requestTimeOut) request.emplace(*road.requestTimeOut);

        // No wait for a free attachment: the pool opens one.
        auto pool = PoolOf(params);
        auto asked = Clock::now();
        std::unique_ptr<server::db::DbTransaction> held;
        try {
            held = pool->GetTransaction(std::chrono::milliseconds(0));
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        Report(std::string("connect with no wait for a free attachment, ") + road.name,
               Since(asked));
        server::db::TInterfaseDataset one(*held, "SELECT 1 FROM RDB$DATABASE");
        one.Open();
        EXPECT_EQ(one.FieldAsInt64(0), 1);
        one.Close();

        // At its maximum with none free: refused at once.
        asked = Clock::now();
        EXPECT_THROW(pool->GetTransaction(std::chrono::milliseconds(0)),
                     server::db::PoolTimeoutError);
        EXPECT_LT(Since(asked), 1s);
        held.reset();
        EXPECT_NO_THROW(pool->GetTransaction(std::chrono::milliseconds(0)));  // given back

        // A server that accepts and stays silent: the connect ends at the
        // road's bound.
        const uint16_t firebirdPort =
            static_cast<uint16_t>(std::stoi(m_server.host.substr(m_server.host.find('/') + 1)));
        test_support::SilentRelay relay(firebirdPort);
        relay.setSilent(true);
        ConnectionParams silent = params;
        silent.database = "127.0.0.1/" + std::to_string(relay.port()) + ":" +
                          (m_companyFolder / "POOL.fdb").string();
        auto silentPool = PoolOf(silent);
        asked = Clock::now();
        EXPECT_THROW(silentPool->GetTransaction(std::chrono::milliseconds(0)), server::db::DbError);
        const auto took = Since(asked);
        Report(std::string("connect to a silent server, ") + road.name, took);
        EXPECT_GE(took, road.bound - 100ms);
        EXPECT_LT(took, road.bound + 3s);  // a loaded machine
        EXPECT_EQ(silentPool->OpenConnections(), 0u);
    }
}

// Waits (bounded) until `stage` reaches `wanted`.
bool ReachesStage(const std::atomic<int>& stage, int wanted, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (stage.load() < wanted) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

uint16_t FirebirdPort(const test_support::FirebirdServer& server) {
    return static_cast<uint16_t>(std::stoi(server.host.substr(server.host.find('/') + 1)));
}

// The pool's database on the Firebird server, reached through `relay`.
ConnectionParams ThroughRelay(ConnectionParams params, const std::filesystem::path& file,
                              const test_support::SilentRelay& relay) {
    params.database = "127.0.0.1/" + std::to_string(relay.port()) + ":" + file.string();
    return params;
}

void KeepStatements(server::db::DbTransaction& transaction) {
    for (const char* sql : {"SELECT 1 FROM RDB$DATABASE", "SELECT 2 FROM RDB$DATABASE"}) {
        server::db::TInterfaseDataset kept(transaction, sql);
        kept.Open();
        kept.Close();
    }
}

// A schema change heard while an attachment is lent to a thread that waits
// in a call on a server gone silent: the attachment's kept statements are
// set aside at once, not freed from this thread (the client library would
// wait for the holder's call, then free them past the attachment the
// watchdog gave up meanwhile); the holder's call is given up at its bound,
// its attachment goes with its statements, and the pool serves again once
// the server answers.
TEST_F(FirebirdServerCompany, StatementsOfAnAttachmentLentToAWaitingThreadAreSetAsideAtOnce) {
    const std::filesystem::path file = m_companyFolder / "LENT.fdb";
    server::db::Attachment::create(m_server.params(file), server::db::CreateDatabaseOptions{})
        .detach();
    test_support::SilentRelay relay(FirebirdPort(m_server));
    auto pool = PoolOf(ThroughRelay(m_server.params(file), file, relay), 2);

    std::atomic<int> stage{0};
    size_t kept = 0;
    std::string failure;
    std::thread holder([&] {
        CallBoundScope request(4s);
        auto transaction = pool->GetTransaction();
        KeepStatements(*transaction);
        kept = transaction->statementCache()->size();
        stage = 1;
        if (!ReachesStage(stage, 2, 30s)) return;
        try {
            server::db::TInterfaseDataset waits(*transaction, "SELECT 3 FROM RDB$DATABASE");
            waits.Open();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        transaction.reset();  // the attachment given up goes, its statements first
        stage = 3;
    });
    ASSERT_TRUE(ReachesStage(stage, 1, 30s));
    relay.setSilent(true);
    stage = 2;
    std::this_thread::sleep_for(500ms);  // the holder waits in its call now

    std::chrono::milliseconds took{0};
    {
        CallBoundScope request(4s);
        const auto asked = Clock::now();
        pool->InvalidateStatements();
        took = Since(asked);
    }
    Report("statements set aside while their attachment waits on a silent server", took);
    EXPECT_LT(took, 1500ms);  // the holder's call waits on for seconds

    EXPECT_TRUE(ReachesStage(stage, 3, 30s)) << "the holder's call was not given up";
    holder.join();
    EXPECT_EQ(kept, 2u);
    EXPECT_FALSE(failure.empty()) << "the call on the silent server did not fail";

    relay.setSilent(false);
    auto again = pool->GetTransaction();
    server::db::TInterfaseDataset one(*again, "SELECT 1 FROM RDB$DATABASE");
    one.Open();
    EXPECT_EQ(one.FieldAsInt64(0), 1);
}

// A statement still lent when its pool goes (the pool rolls its
// transaction back) is freed before its attachment is let go, whether the
// server still answers or the attachment was given up: a statement freed
// after its attachment made the client library read freed memory.
TEST_F(FirebirdServerCompany, AStatementLentWhenItsPoolGoesIsFreedBeforeItsAttachment) {
    const std::filesystem::path file = m_companyFolder / "ORPHAN.fdb";
    server::db::Attachment::create(m_server.params(file), server::db::CreateDatabaseOptions{})
        .detach();
    for (const bool givenUp : {false, true}) {
        SCOPED_TRACE(givenUp ? "attachment given up" : "server answering");
        test_support::SilentRelay relay(FirebirdPort(m_server));
        auto pool = PoolOf(ThroughRelay(m_server.params(file), file, relay), 2);
        CallBoundScope request(2s);
        auto transaction = pool->GetTransaction();
        KeepStatements(*transaction);
        auto lent = std::make_unique<server::db::TInterfaseDataset>(*transaction,
                                                                    "SELECT 4 FROM RDB$DATABASE");
        lent->Open();
        lent->Close();  // prepared and lent, no cursor open
        if (givenUp) {
            relay.setSilent(true);
            server::db::TInterfaseDataset waits(*transaction, "SELECT 5 FROM RDB$DATABASE");
            EXPECT_THROW(waits.Open(), server::db::DbError);
        }
        const auto asked = Clock::now();
        pool.reset();
        EXPECT_FALSE(TransactionConnected(*transaction));
        transaction.reset();
        lent.reset();  // its statement is freed, then the attachment goes
        Report(std::string("pool, transaction and lent statement gone, ") +
                   (givenUp ? "attachment given up" : "server answering"),
               Since(asked));
        EXPECT_LT(Since(asked), 2s);
    }
}

}  // namespace
}  // namespace server::app::testing
