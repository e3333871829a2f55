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
    // These tests only create the object and do not run it; its type is what shows that the right
    // class was made.
    void Execute() override { Reply().Code = 1; }
};

TEST(ServerObjectRegistry, FindsCommandsWithoutRegardToCase) {
    ServerObjectRegistry registry;
    registry.add<TServerObjectNODES_INFO>("NODES_INFO");
    for (const char* name : {"NODES_INFO", "nodes_info", "Nodes_Info"}) {
        auto object = registry.create(name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_NE(dynamic_cast<TServerObjectNODES_INFO*>(object.get()), nullptr);
    }
    EXPECT_TRUE(registry.contains("nodes_INFO"));
    // Apart from case the name must match exactly: a part of it, a trailing blank and the class
    // name with its prefix all find nothing.
    for (const char* name :
         {"", "NODES", "NODES_INFO ", "TServerObjectNODES_INFO", "DYNAMIC_SEARCH"}) {
        EXPECT_EQ(registry.create(name), nullptr) << name;
    }
    EXPECT_EQ(registry.classNames(), (std::vector<std::string>{"TServerObjectNODES_INFO"}));
}

TEST(ServerObjectRegistry, EveryRequestGetsItsOwnInstance) {
    ServerObjectRegistry registry;
    registry.add<TServerObjectNODES_INFO>("NODES_INFO");
    auto a = registry.create("NODES_INFO");
    auto b = registry.create("NODES_INFO");
    // Both objects are still alive here, so equal addresses could not come from reused memory.
    EXPECT_NE(a.get(), b.get());
}

TEST(ServerObjectRegistry, RegisteringANameTwiceIsAProgrammingError) {
    ServerObjectRegistry registry;
    registry.add<TServerObjectNODES_INFO>("NODES_INFO");
    // The names differ only in case and so clash.
    EXPECT_THROW(registry.add<TServerObjectNODES_INFO>("nodes_info"), std::logic_error);
    EXPECT_THROW(registry.registerClass("TServerObjectX", nullptr), std::invalid_argument);
    // remove tells whether it found the name, so the second call gives false. The count of 0 also
    // shows that the two refused registrations left nothing behind.
    EXPECT_TRUE(registry.remove("Nodes_Info"));
    EXPECT_FALSE(registry.remove("NODES_INFO"));
    EXPECT_EQ(registry.count(), 0u);
}

TEST(ServerObjectRegistry, OneUnitTableDrivesRegistrationAndRemoval) {
    ServerObjectRegistry registry;
    // Registered outside the unit with the same class under another name. The listed class name is
    // built from the command, so this one appears as TServerObjectOTHER_INFO.
    registry.add<TServerObjectNODES_INFO>("OTHER_INFO");
    // The second entry names no road and gets the worker's.
    const CommandUnit unit{"test",
                           {makeCommand<TServerObjectNODES_INFO>("NODES_INFO", CommandRun::Inline),
                            makeCommand<TServerObjectSERVER_CANCEL_QUERY>("SERVER_CANCEL_QUERY")}};
    registry.registerUnit(unit);
    // OTHER_INFO and the unit's two commands.
    EXPECT_EQ(registry.count(), 3u);
    // Each command keeps the road of its entry; an unknown one has the worker's.
    EXPECT_EQ(registry.runOf("nodes_info"), CommandRun::Inline);
    EXPECT_EQ(registry.runOf("SERVER_CANCEL_QUERY"), CommandRun::Worker);
    EXPECT_EQ(registry.runOf("OTHER_INFO"), CommandRun::Worker);
    EXPECT_EQ(registry.runOf("MISSING"), CommandRun::Worker);
    EXPECT_EQ(registry.runOf(""), CommandRun::Worker);
    EXPECT_NE(dynamic_cast<TServerObjectSERVER_CANCEL_QUERY*>(
                  registry.create("server_cancel_query").get()),
              nullptr);
    // A unit registered twice clashes on its first name.
    EXPECT_THROW(registry.registerUnit(unit), std::logic_error);
    // Removal goes by the unit's command names, so OTHER_INFO stays although it shares its class
    // with NODES_INFO.
    registry.removeUnit(unit);
    EXPECT_EQ(registry.classNames(), (std::vector<std::string>{"TServerObjectOTHER_INFO"}));
}

}  // namespace
}  // namespace server::core
