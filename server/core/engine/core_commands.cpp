/*
 * Builds the unit named core, which ties one command name to its class.
 */
#include "server/core/engine/core_commands.h"

#include "server/core/engine/server_cancel_query.h"

namespace server::core {

CommandUnit coreCommands() {
    return {"core", {makeCommand<TServerObjectSERVER_CANCEL_QUERY>("SERVER_CANCEL_QUERY")}};
}

}  // namespace server::core
