#include "server/core/db/connect_bound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "server/core/db/attachment.h"
#include "server/core/db/database_service.h"
#include "server/core/db/db_error.h"
#include "tests/support/dead_database_server.h"

namespace server::db {
namespace {

using namespace std::chrono_literals;
using test_support::DeadDatabaseServer;

// The process-wide bound for one test, the default again afterwards.
struct BoundFor {
    explicit BoundFor(std::chrono::seconds seconds) { setConnectTimeout(seconds); }
    ~BoundFor() { setConnectTimeout(kDefaultConnectTimeout); }
};

// Every way this layer reaches a database server gives up on one that does
// not answer within the bound (a second here, and a second more when the
// client library itself does not give up), where the network alone would
// hold it for two to three minutes.
TEST(ConnectBound, EveryConnectToAServerThatDoesNotAnswerEndsWithinTheBound) {
    BoundFor bound(1s);
    struct Case {
        const char* name;
        DeadDatabaseServer::Kind kind;
    };
    for (const Case& c : {Case{"accepts and stays silent", DeadDatabaseServer::Kind::Silent},
                          Case{"drops the attempts", DeadDatabaseServer::Kind::Dropping}}) {
        SCOPED_TRACE(c.name);
        DeadDatabaseServer dead(c.kind);
        const std::string host = "127.0.0.1/" + std::to_string(dead.port());
        ConnectionParams params;
        params.database = host + ":/datos/BASE.fdb";

        using Clock = std::chrono::steady_clock;
        auto start = Clock::now();
        EXPECT_THROW(Attachment::open(params), DbError);
        EXPECT_LT(Clock::now() - start, 10s) << "attach";

        start = Clock::now();
        EXPECT_THROW(Attachment::create(params), DbError);
        EXPECT_LT(Clock::now() - start, 10s) << "create";

        start = Clock::now();
        ServiceAccount account;
        account.host = host;
        const ServiceReport report =
            backupDatabase(account, "/datos/BASE.fdb", "/datos/BASE.fbk", {}, {});
        EXPECT_FALSE(report.ok);
        EXPECT_FALSE(report.error.empty());
        EXPECT_LT(Clock::now() - start, 10s) << "service manager";
    }
}

}  // namespace
}  // namespace server::db
