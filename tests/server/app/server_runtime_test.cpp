// The runtime's start-up and shut-down order: the units of the list are
// registered in order and removed at shut-down, leaving nothing behind.
#include "server/app/server_runtime.h"

#include <gtest/gtest.h>

#include "server/app/command_units.h"
#include "server/core/engine/server_cancel_query.h"
#include "server/core/system/system_info.h"
#include "server/security/login.h"

namespace server::app {
namespace {

TEST(ServerRuntime, RegistersTheUnitsAndLeavesNothingAfterShutdown) {
    RuntimeSettings settings;
    settings.workerLimit = 3;
    settings.logDatabaseEnabled = true;
    ServerRuntime runtime(settings, serverCommandUnits());
    for (const char* command : {"SERVER_CANCEL_QUERY", "SYSTEM_INFO", "SERVER_TIMESTAMP", "LOGIN",
                                "LOGOUT", "PHONE_KINDS_INFO", "PERSON_PHONE_DELETE"}) {
        EXPECT_TRUE(runtime.registry().contains(command)) << command;
    }
    EXPECT_NE(dynamic_cast<server::core::TServerObjectSERVER_CANCEL_QUERY*>(
                  runtime.registry().create("server_cancel_query").get()),
              nullptr);
    EXPECT_NE(dynamic_cast<server::accounts::TServerObjectLOGIN*>(
                  runtime.registry().create("LOGIN").get()),
              nullptr);
    EXPECT_EQ(runtime.engine().WorkerLimit(), 3);
    EXPECT_EQ(runtime.context().engine, &runtime.engine());
    EXPECT_TRUE(runtime.context().logDatabaseEnabled);
    runtime.shutdown();
    EXPECT_EQ(runtime.registry().count(), 0u);
    runtime.shutdown();  // twice is harmless
}

}  // namespace
}  // namespace server::app
