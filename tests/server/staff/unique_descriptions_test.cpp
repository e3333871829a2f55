// Descriptions that must not repeat hold under concurrent adds: the tests
// of the schedule kinds, holiday definitions, dated holidays and
// observation kinds are serialised per company and table.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::queryValue;

// Five sessions add the same description at once, for each command in turn. Exactly one add may
// succeed, and the table must agree with the replies.
TEST(UniqueDescriptions, ConcurrentAddsOfOneDescriptionKeepOneRow) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    struct Case {
        const char* command;
        const char* table;
    };
    const Case cases[] = {{"EMPLOYEE_OBSERVATIONS_KINDS_ADD", "EMPLOYEE_OBSERVATIONS_KINDS"},
                          {"TIPO_HORARIO_ADD", "EMPLOYEE_HOURS_KIND"},
                          {"HOLIDAYS_ADD", "HOLIDAYS"},
                          {"HOLIDAYS_YEAR_ADD", "HOLIDAYS_YEAR"}};
    constexpr int kWriters = 5;
    std::vector<TestSession> sessions;
    // The sessions are all connected before a thread starts, so the vector no longer grows while
    // threads hold references into it.
    for (int i = 0; i < kWriters; ++i) sessions.push_back(world.connect(&a));
    for (const Case& c : cases) {
        std::vector<protocol::TClientServerMessage> requests;
        for (int i = 0; i < kWriters; ++i)
            requests.push_back(command(c.command, {{"DESCRIPTION", "Repetida"}}));
        std::vector<std::future<int>> results;
        for (int i = 0; i < kWriters; ++i) {
            // std::launch::async forces real threads; the default policy could put the calls off
            // until get() and run them one by one. The index is captured by value because the loop
            // changes it, and each thread moves out only its own request.
            results.push_back(std::async(std::launch::async, [&, i] {
                return runRequest(world, sessions[i], std::move(requests[i])).Code;
            }));
        }
        int successes = 0;
        // get() also waits for the thread, so all writers are done before the rows are counted and
        // the requests go out of scope.
        for (auto& r : results) successes += r.get() == 1 ? 1 : 0;
        EXPECT_EQ(successes, 1) << c.command;
        EXPECT_EQ(queryValue(a.MainDatabase(), std::string("SELECT COUNT(*) FROM ") + c.table +
                                                   " WHERE DESCRIPTION = 'Repetida'"),
                  "1")
            << c.command;
    }
}

}  // namespace
}  // namespace server::staff
