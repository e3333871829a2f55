/*
 * Builds the list that ties the name of each multi-site command to a factory for the object that
 * runs it. Some commands reuse the generic table classes, with a table description as template
 * argument; the others name a class of their own. Three node exchange commands need more than
 * their class: their factories capture one SitesState, created anew on each call of sitesCommands
 * and shared among the three. The finished list leaves the function as the unit named "sites".
 */
#include "server/sites/sites_commands.h"

#include <memory>
#include <utility>
#include <vector>

#include "server/core/tables/table_commands.h"
#include "server/sites/branch_groups.h"
#include "server/sites/branch_messages.h"
#include "server/sites/branches.h"
#include "server/sites/node_exchange.h"
#include "server/sites/node_links.h"
#include "server/sites/nodes.h"
#include "server/sites/pending_messages.h"
#include "server/sites/remote_connections.h"

namespace server::sites {

using namespace server::core;

CommandUnit sitesCommands() {
    std::vector<CommandEntry> commands;
    // The template argument is the description itself, so a change in kBranches reaches this
    // command and BRANCHES_DELETE without touching the list.
    commands.push_back(makeCommand<TTableInfo<kBranches>>("BRANCHES_INFO"));
    commands.push_back(makeCommand<TServerObjectBRANCHES_ADD>("BRANCHES_ADD"));
    commands.push_back(makeCommand<TServerObjectBRANCHES_UPDATE>("BRANCHES_UPDATE"));
    commands.push_back(makeCommand<TTableDelete<kBranches>>("BRANCHES_DELETE"));
    commands.push_back(makeCommand<TServerObjectBRANCHES_SEARCH>("BRANCHES_SEARCH"));
    commands.push_back(makeCommand<TServerObjectBRANCHES_SET_NODE>("BRANCHES_SET_NODE"));

    // Adds the commands of the branch groups table from its description in one call; the group
    // detail has its own class and is therefore listed separately.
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
    // Links have a delete class of their own, where branches and nodes use TTableDelete; replacing
    // it with the generic one would bypass that class.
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

    // The node exchange: the node side (node port) and the calling side.
    auto state = std::make_shared<SitesState>();
    // The lambda holds the shared pointer by value, so the state outlives this function and lives
    // at least as long as one of the three factories. Each call makes a new object, so anything
    // one request must leave for a later one belongs in the state, not in the object.
    commands.push_back(
        {"SERVERLOGIN",
         [state] { return std::unique_ptr<TBaseServer>(new TServerObjectSERVERLOGIN(state)); }});
    // Reading the journal and asking for its position are registered without the shared state,
    // unlike applying it.
    commands.push_back(makeCommand<TServerObjectNODE_JOURNAL_READ>("NODE_JOURNAL_READ"));
    commands.push_back(makeCommand<TServerObjectNODE_JOURNAL_POSITION>("NODE_JOURNAL_POSITION"));
    // Must capture the same state as SERVERLOGIN; a second make_shared here would separate what
    // the two commands see.
    commands.push_back({"NODE_JOURNAL_APPLY", [state] {
                            return std::unique_ptr<TBaseServer>(
                                new TServerObjectNODE_JOURNAL_APPLY(state));
                        }});
    commands.push_back({"REMOTE_CONECTION_DO_CONNECT_ONDEMAND", [state] {
                            return std::unique_ptr<TBaseServer>(
                                new TServerObjectREMOTE_CONECTION_DO_CONNECT_ONDEMAND(state));
                        }});
    commands.push_back(
        makeCommand<TServerObjectREMOTE_CONECTIONS_COUNT>("REMOTE_CONECTIONS_COUNT"));
    commands.push_back(makeCommand<TServerObjectREMOTE_CONECTIONS_INFO>("REMOTE_CONECTIONS_INFO"));
    commands.push_back(makeCommand<TServerObjectREMOTE_CONECTION_INFO>("REMOTE_CONECTION_INFO"));
    commands.push_back(
        makeCommand<TServerObjectPROCESSED_MESSAGES_INFO>("PROCESSED_MESSAGES_INFO"));
    // The vector is moved because the list is complete and not used here again.
    return {"sites", std::move(commands)};
}

}  // namespace server::sites
