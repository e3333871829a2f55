#include "server/sites/sites_commands.h"

#include <memory>
#include <utility>
#include <vector>

#include "server/core/tables/table_commands.h"
#include "server/sites/branch_groups.h"
#include "server/sites/branch_messages.h"
#include "server/sites/branches.h"
#include "server/sites/node_links.h"
#include "server/sites/nodes.h"
#include "server/sites/pending_messages.h"

namespace server::sites {

using namespace server::core;

CommandUnit sitesCommands() {
    std::vector<CommandEntry> commands;
    commands.push_back(makeCommand<TTableInfo<kBranches>>("BRANCHES_INFO"));
    commands.push_back(makeCommand<TServerObjectBRANCHES_ADD>("BRANCHES_ADD"));
    commands.push_back(makeCommand<TServerObjectBRANCHES_UPDATE>("BRANCHES_UPDATE"));
    commands.push_back(makeCommand<TTableDelete<kBranches>>("BRANCHES_DELETE"));
    commands.push_back(makeCommand<TServerObjectBRANCHES_SEARCH>("BRANCHES_SEARCH"));
    commands.push_back(makeCommand<TServerObjectBRANCHES_SET_NODE>("BRANCHES_SET_NODE"));

    addTableCommands(commands, kBranchGroups);
    commands.push_back(
        makeCommand<TServerObjectBRANCHES_GROUPS_DETAIL_INFO>("BRANCHES_GROUPS_DETAIL_INFO"));

    commands.push_back(makeCommand<TServerObjectNODES_INFO>("NODES_INFO"));
    commands.push_back(makeCommand<TServerObjectNODES_ADD>("NODES_ADD"));
    commands.push_back(makeCommand<TServerObjectNODES_UPDATE>("NODES_UPDATE"));
    commands.push_back(makeCommand<TTableDelete<kNodes>>("NODES_DELETE"));
    commands.push_back(makeCommand<TServerObjectNODES_SEARCH>("NODES_SEARCH"));

    commands.push_back(makeCommand<TTableInfo<kNodeLinks>>("NODES_LINKS_INFO"));
    commands.push_back(makeCommand<TServerObjectNODES_LINKS_ADD>("NODES_LINKS_ADD"));
    commands.push_back(makeCommand<TServerObjectNODES_LINKS_UPDATE>("NODES_LINKS_UPDATE"));
    commands.push_back(makeCommand<TServerObjectNODES_LINKS_DELETE>("NODES_LINKS_DELETE"));
    commands.push_back(makeCommand<TServerObjectNODES_LINKS_SEARCH>("NODES_LINKS_SEARCH"));

    commands.push_back(makeCommand<TServerObjectBRANCHES_MESSAGES_INFO>("BRANCHES_MESSAGES_INFO"));
    commands.push_back(
        makeCommand<TServerObjectBRANCHES_MESSAGES_TO_READ_INFO>("BRANCHES_MESSAGES_TO_READ_INFO"));
    commands.push_back(makeCommand<TServerObjectBRANCHES_MESSAGES_ADD>("BRANCHES_MESSAGES_ADD"));
    commands.push_back(
        makeCommand<TServerObjectBRANCHES_MESSAGES_UPDATE>("BRANCHES_MESSAGES_UPDATE"));
    commands.push_back(
        makeCommand<TServerObjectBRANCHES_MESSAGES_DELETE>("BRANCHES_MESSAGES_DELETE"));
    commands.push_back(
        makeCommand<TServerObjectBRANCHES_MESSAGES_MARK_READ>("BRANCHES_MESSAGES_MARK_READ"));
    commands.push_back(
        makeCommand<TServerObjectBRANCHES_MESSAGES_SEARCH>("BRANCHES_MESSAGES_SEARCH"));

    commands.push_back(makeCommand<TServerObjectPENDANT_MESSAGES_INFO>("PENDANT_MESSAGES_INFO"));
    commands.push_back(
        makeCommand<TServerObjectPENDANT_MESSAGES_UPDATE>("PENDANT_MESSAGES_UPDATE"));
    commands.push_back(
        makeCommand<TServerObjectPENDANT_MESSAGES_SEARCH>("PENDANT_MESSAGES_SEARCH"));
    return {"sites", std::move(commands)};
}

}  // namespace server::sites
