#pragma once
// The retail commands' tests: a core test world with the staff and retail
// commands registered, requests run through the engine (staff_test_world.h)
// on companies at the current schema, and rows written directly.

#include <string>
#include <vector>

#include "server/retail/retail_commands.h"
#include "tests/server/staff/employee_test_support.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::retail::testing {

using server::core::testing::countRows;
using server::core::testing::execAll;
using server::core::testing::queryRows;
using server::core::testing::queryValue;
using server::staff::testing::addStringTable;
using server::staff::testing::command;
using server::staff::testing::kCompanyA;
using server::staff::testing::kCompanyB;
using server::staff::testing::kWait;
using server::staff::testing::runRequest;
using server::staff::testing::TestSession;

class RetailWorld : public server::staff::testing::StaffWorld {
  public:
    RetailWorld() { registry().registerUnit(retailCommands()); }
};

}  // namespace server::retail::testing
