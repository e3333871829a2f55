#pragma once
// The commercial commands' tests (catalogues, numbering, customers, receipt
// layouts and print data): a core test world with the retail commands
// registered (requests run through the engine as a session's would), and
// direct writes of the rows a test needs around them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/retail/retail_commands.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/staff/employee_test_support.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::retail::testing {

using server::core::testing::CoreWorld;
using server::core::testing::countRows;
using server::core::testing::execAll;
using server::core::testing::kWait;
using server::core::testing::queryRows;
using server::core::testing::queryValue;
using server::core::testing::TestSession;
using server::staff::testing::addStringTable;
using server::staff::testing::command;
using server::staff::testing::kCompanyA;
using server::staff::testing::runRequest;

class CommerceWorld : public CoreWorld {
  public:
    CommerceWorld() { registry().registerUnit(retailCommands()); }
};

// Runs the statements on the company's main database, each committed.
inline void seed(server::core::TCompanyStructure& company,
                 const std::vector<std::string>& statements) {
    std::vector<std::string_view> views(statements.begin(), statements.end());
    execAll(company.MainDatabase(), views);
}

}  // namespace server::retail::testing
