// The rule-list search on a real company: rules in order, begins-with on any
// case, a number rule that reads no number as 0, nothing found as code 13.
#include "server/core/search/dynamic_search.h"

#include <gtest/gtest.h>

#include "server/core/db/interfase_dataset.h"
#include "tests/server/core/testing/core_world.h"

namespace server::core {
namespace {

using testing::CoreWorld;
using testing::kWait;
using testing::makeRequest;
using testing::TestSession;

// Runs two small searches derived from TServerObjectDYNAMIC_SEARCH through the engine of a
// CoreWorld, one with three rules and one with none. The test commits two PHONE_KINDS rows,
// registers both classes under their command names and connects a session before it sends a
// command. Commands go through run, which queues the job and waits for one more frame before the
// reply is checked.
class TServerObjectTEST_KIND_SEARCH final : public TServerObjectDYNAMIC_SEARCH {
  public:
    void Execute() override {
        // Ends in an open AND, which the condition of a rule has to complete.
        SetBaseSQL("SELECT * FROM PHONE_KINDS WHERE (STATUS <> 'D') AND ");
        AddFindItem(1, "UUID");
        AddFindItem(3, "DESCRIPTION");
        AddFindItem(1, "DESCRIPTION", 1);  // number rule: a text that is no number searches 0
        TServerObjectDYNAMIC_SEARCH::Execute();
    }
};

class TServerObjectTEST_EMPTY_SEARCH final : public TServerObjectDYNAMIC_SEARCH {};

protocol::TClientServerMessage run(CoreWorld& world, TestSession& s, const std::string& command,
                                   const std::string& text) {
    auto request = makeRequest(command, 5);
    request.SetAsString("FIND_TEXT", text);
    // Counted before the job is queued, so that a quick reply is not missed and an earlier frame
    // is not taken for it.
    const size_t before = s.connection->frameCount();
    world.engine().AddClientJob(request, s.session);
    EXPECT_TRUE(s.connection->waitForFrames(before + 1, kWait));
    return std::move(s.connection->messages().back());
}

TEST(DynamicSearch, RulesInOrderAndNotFoundAnsweredAs13) {
    CoreWorld world;
    auto& a = world.addCompany({"A", "Norte", "NODE-A", "BRANCH-A", 4});
    {
        auto tx = a.MainPool().GetTransaction();
        server::db::TInterfaseDataset q(*tx,
                                        "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) "
                                        "SELECT 'K1', 'Qwcelular', 'A' FROM RDB$DATABASE UNION ALL "
                                        "SELECT 'K2', 'Fijo', 'A' FROM RDB$DATABASE");
        q.ExecSQL();
        tx->commit();
        a.MainPool().ReleaseTransaction(std::move(tx));
    }
    world.registry().add<TServerObjectTEST_KIND_SEARCH>("TEST_KIND_SEARCH");
    world.registry().add<TServerObjectTEST_EMPTY_SEARCH>("TEST_EMPTY_SEARCH");
    TestSession s = world.connect(&a);

    // Neither UUID begins with "qwc", so the match has to come from DESCRIPTION, where it finds
    // "Qwcelular" in spite of the capital.
    auto reply = run(world, s, "TEST_KIND_SEARCH", "qwc");
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("FIND_UUID").substr(0, 2), "K1");
    // Pasted into the statement as it is, this text would make the condition true for any row; 13
    // shows it was searched as a plain value.
    reply = run(world, s, "TEST_KIND_SEARCH", "x' OR '1'='1");
    EXPECT_EQ(reply.Code, 13);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), "No se ha encontrado.");
    reply = run(world, s, "TEST_EMPTY_SEARCH", "abc");
    EXPECT_EQ(reply.Code, 1);
    EXPECT_FALSE(reply.HasParam("FIND_UUID"));
}

}  // namespace
}  // namespace server::core
