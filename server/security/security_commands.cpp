/*
 * Builds two lists that pair each command name with a factory for the object that runs it.
 * Building a list runs no command: the factories are stored in the entries and make a fresh object
 * when called. Table-driven commands get their table from a description such as kUsers, the others
 * from a class of their own.
 */
#include "server/security/security_commands.h"

#include <memory>
#include <utility>

#include "server/core/tables/table_server.h"
#include "server/security/access_values.h"
#include "server/security/change_password.h"
#include "server/security/security_items.h"
#include "server/security/user_groups.h"
#include "server/security/users.h"

namespace server::accounts {

using namespace server::core;

CommandUnit securityCommands() {
    std::vector<CommandEntry> commands;
    commands.push_back(makeCommand<TTableInfo<kUsers>>("USERS_INFO"));
    commands.push_back(makeCommand<TServerObjectUSERS_ADD>("USERS_ADD"));
    commands.push_back(makeCommand<TServerObjectUSERS_UPDATE>("USERS_UPDATE"));
    // Written out because TTableDeleteServer takes its table as a constructor argument, while the
    // makeCommand calls here name only a type.
    commands.push_back({"USERS_DELETE", [] {
                            return std::unique_ptr<TBaseServer>(new TTableDeleteServer(kUsers));
                        }});
    commands.push_back(makeCommand<TTableSearch<kUsers>>("USERS_SEARCH"));
    commands.push_back(makeCommand<TServerObjectUSERS_GROUP_LINKS>("USERS_GROUP_LINKS"));
    commands.push_back(makeCommand<TServerObjectChangePassword_UPDATE>("ChangePassword_UPDATE"));

    commands.push_back(makeCommand<TServerObjectSECURITY_INFO>("SECURITY_INFO"));
    commands.push_back(makeCommand<TServerObjectSECURITY_UPDATE>("SECURITY_UPDATE"));
    commands.push_back(makeCommand<TServerObjectSECURITY_APPLYCHANGES>("SECURITY_APPLYCHANGES"));
    commands.push_back(makeCommand<TServerObjectSECURITY_GET_USER>("SECURITY_GET_USER"));
    commands.push_back(makeCommand<TServerObjectSECURITY_ITEMS_UPDATE>("SECURITY_ITEMS_UPDATE"));

    commands.push_back(makeCommand<TTableInfo<kUserGroups>>("USER_GROUPS_INFO"));
    commands.push_back(makeCommand<TServerObjectUSER_GROUPS_ADD>("USER_GROUPS_ADD"));
    commands.push_back(makeCommand<TServerObjectUSER_GROUPS_UPDATE>("USER_GROUPS_UPDATE"));
    // Groups have a delete class of their own, unlike users, which use the generic table delete.
    commands.push_back(makeCommand<TServerObjectUSER_GROUPS_DELETE>("USER_GROUPS_DELETE"));
    commands.push_back(makeCommand<TTableSearch<kUserGroups>>("USER_GROUPS_SEARCH"));
    commands.push_back(makeCommand<TServerObjectGROUPS_GROUP_LINKS>("GROUPS_GROUP_LINKS"));
    return {"security", std::move(commands)};
}

CommandUnit loginCommands(const LoginSettings& login) {
    std::vector<CommandEntry> commands;
    // The settings are captured by value, because the factory outlives the reference passed in,
    // which may be to the default temporary. LOGIN is also the one entry here that names a run
    // kind and a request field.
    commands.push_back(
        {"LOGIN", [login] { return std::unique_ptr<TBaseServer>(new TServerObjectLOGIN(login)); },
         server::core::CommandRun::PasswordCheck, "UserName"});
    commands.push_back(makeCommand<TServerObjectLOGOUT>("LOGOUT"));
    commands.push_back(makeCommand<TServerObjectLOGINSETCOMPRESSION>("LOGINSETCOMPRESSION"));
    return {"login", std::move(commands)};
}

}  // namespace server::accounts
