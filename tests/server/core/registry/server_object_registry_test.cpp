// The command registry and the runtime's start-up and shut-down order:
// lookups without case, bases that cannot be named, double registration,
// and an empty registry after shut-down.
#include "server/core/registry/server_object_registry.h"

#include <gtest/gtest.h>

#include "server/core/engine/server_cancel_query.h"
#include "server/core/objects/db_base_server.h"
#include "server/core/registry/server_runtime.h"

namespace server::core {
namespace {

class TServerObjectNODES_INFO final : public TDbReadOnlyBaseServer {
  public:
    void Execute() override { Reply().Code = 1; }
};

TEST(ServerObjectRegistry, FindsCommandsWithoutRegardToCase) {
    ServerObjectRegistry registry;
    registry.Add<TServerObjectNODES_INFO>("NODES_INFO");
    for (const char* name : {"NODES_INFO", "nodes_info", "Nodes_Info"}) {
        auto object = registry.Create(name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_NE(dynamic_cast<TServerObjectNODES_INFO*>(object.get()), nullptr);
    }
    EXPECT_TRUE(registry.Contains("nodes_INFO"));
    for (const char* name :
         {"", "NODES", "NODES_INFO ", "TServerObjectNODES_INFO", "DYNAMIC_SEARCH"}) {
        EXPECT_EQ(registry.Create(name), nullptr) << name;
    }
    EXPECT_EQ(registry.ClassNames(), (std::vector<std::string>{"TServerObjectNODES_INFO"}));
}

TEST(ServerObjectRegistry, EveryRequestGetsItsOwnInstance) {
    ServerObjectRegistry registry;
    registry.Add<TServerObjectNODES_INFO>("NODES_INFO");
    auto a = registry.Create("NODES_INFO");
    auto b = registry.Create("NODES_INFO");
    EXPECT_NE(a.get(), b.get());
}

TEST(ServerObjectRegistry, RegisteringANameTwiceIsAProgrammingError) {
    ServerObjectRegistry registry;
    registry.Add<TServerObjectNODES_INFO>("NODES_INFO");
    EXPECT_THROW(registry.Add<TServerObjectNODES_INFO>("nodes_info"), std::logic_error);
    EXPECT_THROW(registry.Register("TServerObjectX", nullptr), std::invalid_argument);
    EXPECT_TRUE(registry.Remove("Nodes_Info"));
    EXPECT_FALSE(registry.Remove("NODES_INFO"));
    EXPECT_EQ(registry.Count(), 0u);
}

void registerStaff(ServerObjectRegistry& registry) {
    registry.Add<TServerObjectNODES_INFO>("NODES_INFO");
}
void unregisterStaff(ServerObjectRegistry& registry) {
    registry.Remove("NODES_INFO");
}

TEST(ServerRuntime, RegistersCoreAndUnitsAndLeavesNothingAfterShutdown) {
    RuntimeSettings settings;
    settings.workerLimit = 3;
    settings.logDatabaseEnabled = true;
    ServerRuntime runtime(settings, {CommandUnit{"staff", registerStaff, unregisterStaff}});
    EXPECT_TRUE(runtime.Registry().Contains("SERVER_CANCEL_QUERY"));
    EXPECT_TRUE(runtime.Registry().Contains("NODES_INFO"));
    EXPECT_NE(dynamic_cast<TServerObjectSERVER_CANCEL_QUERY*>(
                  runtime.Registry().Create("server_cancel_query").get()),
              nullptr);
    EXPECT_EQ(runtime.Engine().WorkerLimit(), 3);
    EXPECT_EQ(runtime.Context().engine, &runtime.Engine());
    EXPECT_TRUE(runtime.Context().logDatabaseEnabled);
    runtime.Shutdown();
    EXPECT_EQ(runtime.Registry().Count(), 0u);
    runtime.Shutdown();  // twice is harmless
}

}  // namespace
}  // namespace server::core
