#include "server/core/system/system_commands.h"

#include "server/core/system/system_info.h"

namespace server::core {

CommandUnit SystemCommands() {
    return {"system",
            {MakeCommand<TServerObjectSYSTEM_INFO>("SYSTEM_INFO"),
             MakeCommand<TServerObjectSERVER_TIMESTAMP>("SERVER_TIMESTAMP")}};
}

}  // namespace server::core
