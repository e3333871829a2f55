#include "server/core/system/system_commands.h"

#include "server/core/system/system_info.h"

namespace server::core {

CommandUnit systemCommands() {
    return {"system",
            {makeCommand<TServerObjectSYSTEM_INFO>("SYSTEM_INFO", CommandRun::Inline),
             makeCommand<TServerObjectSERVER_TIMESTAMP>("SERVER_TIMESTAMP", CommandRun::Inline)}};
}

}  // namespace server::core
