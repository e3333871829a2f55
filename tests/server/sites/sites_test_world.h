#pragma once
// The multi-site commands' tests: the staff test world with the multi-site
// commands registered and a settings store in memory, helpers that write
// the company's branch and node rows directly, and dataset readers.

#include <memory>
#include <string>
#include <vector>

#include "platform/memory_settings_store.h"
#include "protocol/ascii.h"
#include "protocol/mem_table.h"
#include "server/core/engine/scheduled_tasks.h"
#include "server/sites/sites_commands.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::sites::testing {

using server::core::testing::countRows;
using server::core::testing::execAll;
using server::core::testing::queryRows;
using server::core::testing::queryValue;
using server::staff::testing::command;
using server::staff::testing::CompanySetup;
using server::staff::testing::CoreWorld;
using server::staff::testing::runRequest;
using server::staff::testing::TestSession;

class SitesWorld : public server::staff::testing::StaffWorld {
  public:
    SitesWorld() {
        registry().registerUnit(sitesCommands());
        context().settings = &m_settings;
        engine().SetCronTaskPolicy(std::make_unique<server::core::ScheduledTaskPolicy>());
    }
    platform::MemorySettingsStore& settings() { return m_settings; }

  private:
    platform::MemorySettingsStore m_settings;
};

// A branch person and a node row, written straight into the database.
inline void addBranchRow(server::core::TCompanyStructure& company, const std::string& uuid,
                         const std::string& name) {
    execAll(company.MainDatabase(),
            {"INSERT INTO PERSONS (UUID, NAME) VALUES ('" + uuid + "', '" + name + "')",
             "INSERT INTO BRANCHES (UUID, BRANCH_NUMBER, STATUS) VALUES ('" + uuid + "', 1, 'A')"});
}
inline void addNodeRow(server::core::TCompanyStructure& company, const std::string& uuid,
                       const std::string& branch, const std::string& description, int type,
                       const std::string& status = "A") {
    execAll(company.MainDatabase(),
            {"INSERT INTO NODES (UUID, BRANCH_UUID, DESCRIPTION, NODE_TYPE, STATUS) VALUES ('" +
             uuid + "', '" + branch + "', '" + description + "', " + std::to_string(type) + ", '" +
             status + "')"});
}

// The first column of the first row, without the blanks a CHAR pads with.
inline std::string valueOf(const std::string& database, std::string_view sql) {
    return protocol::trimSpaces(queryValue(database, sql));
}

// One column of every row of a reply dataset.
inline std::vector<std::string> column(protocol::TClientServerMessage& message,
                                       const std::string& name, int dataset = 0) {
    std::vector<std::string> values;
    if (message.DatasetCount() <= dataset) return values;
    protocol::MemTable& rows = message.Dataset(dataset);
    const int f = rows.fieldIndex(name);
    if (f < 0) return values;
    for (rows.first(); !rows.eof(); rows.next())
        values.push_back(rows.isNull(f) ? std::string() : protocol::trimSpaces(rows.asString(f)));
    return values;
}

}  // namespace server::sites::testing
