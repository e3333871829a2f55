// Which company holds a node's link: each company's live links with the
// caller's node and its own at the two ends (either way round), a deleted
// link or another node's never; a company whose node is the caller's is not
// asked; and a link committed after an earlier search is found by the next.
#include "server/sites/link_owner_search.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/server/sites/sites_test_world.h"

namespace server::sites {
namespace {

using namespace testing;

void addLinkRow(server::core::TCompanyStructure& company, const std::string& uuid,
                const std::string& serverNode, const std::string& clientNode,
                const std::string& status = "A") {
    execAll(company.MainDatabase(),
            {"INSERT INTO NODES_LINKS (UUID, SERVER_NODE_UUID, CLIENT_NODE_UUID, MODE, STATUS) "
             "VALUES ('" +
             uuid + "', '" + serverNode + "', '" + clientNode + "', 2, '" + status + "')"});
}

TEST(LinkOwnerSearch, FindsTheCompanyWhoseLiveLinkJoinsTheCallerAndItsNode) {
    SitesWorld world;
    auto& a = world.addCompany({"A", "Norte", "NODE-A", "BRANCH-A", 8});
    auto& b = world.addCompany({"B", "Sur", "NODE-B", "BRANCH-B", 8});
    addLinkRow(a, "LINK-AC", "NODE-A", "NODE-C");
    addLinkRow(a, "LINK-GONE", "NODE-A", "NODE-C", "D");
    addLinkRow(b, "LINK-CB", "NODE-C", "NODE-B");
    addLinkRow(b, "LINK-AB", "NODE-A", "NODE-B");

    struct Case {
        const char* caller;
        const char* link;
        server::core::TCompanyStructure* owner;
    };
    const Case cases[] = {
        {"NODE-C", "LINK-AC", &a},       // its server node is A's
        {"NODE-C", "LINK-CB", &b},       // its client node is B's
        {"NODE-A", "LINK-AB", &b},       // A is the caller: B answers
        {"NODE-D", "LINK-AC", nullptr},  // another node's end
        {"NODE-C", "LINK-GONE", nullptr}, {"NODE-C", "LINK-NONE", nullptr},
        {"", "LINK-AC", nullptr},         {"NODE-C", "", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findLinkOwner(world.companies(), c.caller, c.link), c.owner)
            << c.caller << " " << c.link;
    }

    // Read again for the next search: a link committed since is found.
    EXPECT_EQ(findLinkOwner(world.companies(), "NODE-E", "LINK-BE"), nullptr);
    addLinkRow(b, "LINK-BE", "NODE-B", "NODE-E");
    EXPECT_EQ(findLinkOwner(world.companies(), "NODE-E", "LINK-BE"), &b);
}

}  // namespace
}  // namespace server::sites
