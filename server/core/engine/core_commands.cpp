#include "server/core/engine/core_commands.h"

#include "server/core/engine/server_cancel_query.h"

namespace server::core {

CommandUnit CoreCommands() {
    return {"core", {MakeCommand<TServerObjectSERVER_CANCEL_QUERY>("SERVER_CANCEL_QUERY")}};
}

}  // namespace server::core
