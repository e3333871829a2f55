// A company's pool on a Firebird server: how long a caller waits for a free
// attachment and how long a connect waits for the database server are two
// bounds. A caller that will not wait for a free attachment still connects
// (a connect over the network takes milliseconds), a pool at its maximum
// with none free still refuses such a caller at once, and a connect to a
// server that stays silent still ends within the bound of the caller's
// road (a request's TimeOut, DbConnectTimeout outside a request).

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "server/core/db/attachment.h"
#include "server/core/db/call_bound.h"
#include "server/core/db/connect_bound.h"
#include "server/core/db/connection_pool.h"
#include "server/core/db/db_error.h"
#include "server/core/db/interfase_dataset.h"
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

std::unique_ptr<TInterfaseConnectionPool> PoolOf(const ConnectionParams& params) {
    server::db::ConnectionPoolSettings settings;
    settings.userName = params.userName;
    settings.password = params.password;
    settings.maxConnections = 1;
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

}  // namespace
}  // namespace server::app::testing
