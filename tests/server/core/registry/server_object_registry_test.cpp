// The command registry: lookups without case, bases that cannot be named,
// double registration, and a unit's table that registers and removes.
#include "server/core/registry/server_object_registry.h"

#include <gtest/gtest.h>

#include "server/core/engine/server_cancel_query.h"
#include "server/core/objects/db_base_server.h"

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

TEST(ServerObjectRegistry, OneUnitTableDrivesRegistrationAndRemoval) {
    ServerObjectRegistry registry;
    registry.Add<TServerObjectNODES_INFO>("OTHER_INFO");
    const CommandUnit unit{"test",
                           {MakeCommand<TServerObjectNODES_INFO>("NODES_INFO"),
                            MakeCommand<TServerObjectSERVER_CANCEL_QUERY>("SERVER_CANCEL_QUERY")}};
    registry.RegisterUnit(unit);
    EXPECT_EQ(registry.Count(), 3u);
    EXPECT_NE(dynamic_cast<TServerObjectSERVER_CANCEL_QUERY*>(
                  registry.Create("server_cancel_query").get()),
              nullptr);
    // A unit registered twice clashes on its first name.
    EXPECT_THROW(registry.RegisterUnit(unit), std::logic_error);
    registry.RemoveUnit(unit);
    EXPECT_EQ(registry.ClassNames(), (std::vector<std::string>{"TServerObjectOTHER_INFO"}));
}

}  // namespace
}  // namespace server::core
