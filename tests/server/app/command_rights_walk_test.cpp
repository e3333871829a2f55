// The rights table covers the whole command vocabulary: every command of
// the server's standard unit list has an entry, and every item the table
// names exists in the seeded item tree (or is one the client's windows use
// without the seed giving it).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "server/app/command_units.h"
#include "server/app/server_runtime.h"
#include "server/core/registry/command_rights.h"
#include "server/schema/security_seed.h"

namespace server::app {
namespace {

TEST(CommandRights, EveryRegisteredCommandHasAnEntry) {
    const server::core::CommandRights& rights = server::core::standardCommandRights();
    std::string missing;
    size_t walked = 0;
    for (const server::core::CommandUnit& unit : serverCommandUnits()) {
        for (const server::core::CommandEntry& entry : unit.commands) {
            ++walked;
            if (!rights.hasEntry(entry.command)) missing += " " + unit.name + ":" + entry.command;
        }
    }
    EXPECT_GT(walked, 50u);
    EXPECT_TRUE(missing.empty()) << "commands without an entry in the rights table:" << missing;
}

TEST(CommandRights, TheTableNamesOnlyKnownItems) {
    std::set<std::string> known;
    for (const auto& item : server::schema::seedSecurityItems()) known.emplace(item.uuid);
    // Items of client windows that the seed does not carry: only the
    // administrator reaches them until an item of that key is added.
    for (const char* item : {"SI_SUELDOS", "SI_TICKET_SETUP"}) known.emplace(item);
    for (const auto& [item, entry] : server::core::standardCommandRights().namedItems()) {
        EXPECT_TRUE(known.count(item)) << item << " (" << entry << ")";
    }
}

TEST(CommandRights, TheRuntimeChecksClientSessionsAgainstTheStandardTable) {
    RuntimeSettings settings;
    settings.workerLimit = 2;
    settings.logDatabaseEnabled = false;
    ServerRuntime runtime(settings, {});
    EXPECT_EQ(runtime.context().rights, &server::core::standardCommandRights());
}

}  // namespace
}  // namespace server::app
