// The holidays' list from a user without rights, over a real connection:
// a condition past the bound of terms is refused with code 4 and its reason,
// and the statements built from the client's conditions are kept prepared
// only under their own bounds (the same condition again is not prepared
// again; a flood of distinct conditions, short or at the bound of terms,
// leaves the program's statements as they were and the request-shaped ones
// within their count and bytes), while a command the user may not run is
// refused before its condition reaches the database.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "server/core/context/company_events.h"
#include "server/core/db/statement_cache.h"
#include "server/core/search/where_guard.h"
#include "tests/server/staff/gateway/gateway_world.h"

namespace server::staff {
namespace {

using testing::call;
using testing::request;

std::string orChain(const std::string& first, int terms) {
    std::string text = first;
    for (int i = 1; i < terms; ++i) text += " OR 1=2";
    return text;
}

// The statements kept by the company's main database, which has a single
// attachment in this world.
struct KeptStatements {
    size_t program = 0;  // the program's own
    size_t shaped = 0;   // shaped by requests
    size_t shapedBytes = 0;
    uint64_t misses = 0;
};
KeptStatements keptStatements(testing::StaffTcpWorld& world) {
    auto transaction = world.company().MainPool().GetTransaction();
    std::shared_ptr<server::db::StatementCache> cache = transaction->statementCache();
    return {cache->size() - cache->shapedSize(), cache->shapedSize(), cache->shapedTextBytes(),
            cache->misses()};
}

TEST(HolidaysOverTcp, LongConditionsAreRefusedAndRequestShapedStatementsStayBounded) {
    using server::db::StatementCache;
    testing::GatewayWorld g([](server::app::ProgramOptions& options) {
        options.companies.poolConnections = 1;
        options.companies.statementCacheSize = 1000;
    });
    // The listener's first connect drops every kept statement: counted
    // from after it.
    auto& events = g.world.company().Events();
    if (events.Started()) ASSERT_TRUE(events.WaitListening(std::chrono::seconds(60)));
    auto plain = g.plainSession();
    ASSERT_TRUE(plain);
    auto list = [&](const std::string& where) {
        return call(*plain, request("HOLIDAYS_INFO", {{"WHERE", where}}));
    };
    // At the bound the list runs; one term more is refused with its reason.
    ASSERT_EQ(list(orChain("UUID = 'a'", server::core::kMaxConditionTerms)).Code, 1);
    const auto refused = list(orChain("UUID = 'a'", server::core::kMaxConditionTerms + 1));
    EXPECT_EQ(refused.Code, 4);
    EXPECT_NE(refused.GetAsString("ERROR_MSG").find("demasiados terminos"), std::string::npos)
        << refused.GetAsString("ERROR_MSG");

    const KeptStatements before = keptStatements(g.world);
    EXPECT_LE(before.shaped, StatementCache::kShapedStatements);
    // The same condition with other values: prepared once.
    for (int i = 0; i < 3; ++i) {
        const auto reply = list(orChain("UUID = 'y" + std::to_string(i) + "'", 20));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }
    EXPECT_LE(keptStatements(g.world).misses, before.misses + 1);

    // Distinct shapes, short and at the bound: each prepared, the kept ones
    // within their bounds.
    const int shapes = 3 * static_cast<int>(StatementCache::kShapedStatements);
    for (int i = 0; i < shapes; ++i) {
        const int terms = i % 3 == 0 ? server::core::kMaxConditionTerms - i : 21 + i;
        const auto reply = list(orChain("UUID = 'x" + std::to_string(i) + "'", terms));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        const KeptStatements now = keptStatements(g.world);
        ASSERT_LE(now.shaped, StatementCache::kShapedStatements);
        ASSERT_LE(now.shapedBytes, StatementCache::kShapedTextBytes);
    }
    const KeptStatements after = keptStatements(g.world);
    EXPECT_EQ(after.program, before.program);
    EXPECT_GE(after.misses, before.misses + shapes);  // each one was prepared

    // A command the user has no right to is refused before its condition
    // is prepared.
    const auto users = call(*plain, request("USERS_INFO", {{"WHERE", orChain("UUID = 'u'", 30)}}));
    EXPECT_EQ(users.Code, 4);
    EXPECT_EQ(keptStatements(g.world).misses, after.misses);
}

}  // namespace
}  // namespace server::staff
