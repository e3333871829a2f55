/*
 * Builds the gateway's command list, pairing each request name with a factory that makes the
 * object serving it. Entries are gathered in a local vector, then handed over together under the
 * unit name "gateway". Nothing is run here, and the one object the caller supplies, the login
 * throttle, goes to the remote login alone.
 */
#include "server/staff/gateway/gateway_commands.h"

#include <utility>
#include <vector>

#include "server/staff/gateway/file_browser.h"
#include "server/staff/gateway/querys_server.h"
#include "server/staff/gateway/remote_db_login.h"
#include "server/staff/gateway/sql_gateway.h"

namespace server::staff {

using server::core::makeCommand;

server::core::CommandUnit gatewayCommands(
    std::shared_ptr<server::accounts::LoginThrottle> loginThrottle) {
    std::vector<server::core::CommandEntry> commands;
    // Written out by hand because its constructor needs the throttle, which the makeCommand calls
    // below have no argument for. The capture by value shares ownership, so the throttle lives at
    // least as long as this factory.
    commands.push_back({"REMOTEDB_LOGIN",
                        [loginThrottle] {
                            return std::unique_ptr<server::core::TBaseServer>(
                                new TServerObjectREMOTEDB_LOGIN(loginThrottle));
                        },
                        server::core::CommandRun::PasswordCheck, "USUARIO"});
    commands.push_back(makeCommand<TServerObjectSQL_OPEN>("SQL_OPEN"));
    commands.push_back(makeCommand<TServerObjectSQL_EXEC>("SQL_EXEC"));
    commands.push_back(makeCommand<TServerObjectSQL_COMMIT>("SQL_COMMIT"));
    commands.push_back(makeCommand<TServerObjectSQL_ROLLBACK>("SQL_ROLLBACK"));
    commands.push_back(makeCommand<TServerObjectGET_DRIVES>("GET_DRIVES"));
    commands.push_back(makeCommand<TServerObjectGET_FILEDIR>("GET_FILEDIR"));
    commands.push_back(makeCommand<TServerObjectGET_FILE>("GET_FILE"));
    commands.push_back(makeCommand<TServerObjectGET_FILEEXISTS>("GET_FILEEXISTS"));
    commands.push_back(makeCommand<TServerObjectPUT_FILE>("PUT_FILE"));
    commands.push_back(makeCommand<TServerObjectCOPY_FILE>("COPY_FILE"));
    commands.push_back(makeCommand<TServerObjectDEL_FILE>("DEL_FILE"));
    commands.push_back(makeCommand<TServerObjectDEL_DIR>("DEL_DIR"));
    commands.push_back(makeCommand<TServerObjectQUERYS_SERVER>("QUERYS_SERVER"));
    return {"gateway", std::move(commands)};
}

}  // namespace server::staff
