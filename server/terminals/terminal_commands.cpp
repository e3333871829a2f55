#include "server/terminals/terminal_commands.h"

#include "server/terminals/clock_device_commands.h"
#include "server/terminals/clock_devices_table.h"

namespace server::terminals {

using server::core::makeCommand;

server::core::CommandUnit terminalCommands() {
    return {
        "terminals",
        {
            makeCommand<TServerObjectMULTI_CLOCK_INFO>("MULTI_CLOCK_INFO"),
            makeCommand<TServerObjectMULTI_CLOCK_EVENTS>("MULTI_CLOCK_EVENTS"),
            makeCommand<TServerObjectMULTI_CLOCK_ADD>("MULTI_CLOCK_ADD"),
            makeCommand<TServerObjectMULTI_CLOCK_UPDATE>("MULTI_CLOCK_UPDATE"),
            makeCommand<TServerObjectMULTI_CLOCK_DELETE>("MULTI_CLOCK_DELETE"),
            makeCommand<TServerObjectMULTI_CLOCK_GET_DATE>("MULTI_CLOCK_GET_DATE"),
            makeCommand<TServerObjectMULTI_CLOCK_SET_DATE>("MULTI_CLOCK_SET_DATE"),
            makeCommand<TServerObjectMULTI_CLOCK_SET_DATETIME>("MULTI_CLOCK_SET_DATETIME"),
            makeCommand<TServerObjectMULTI_CLOCK_DOWNLOAD_NOW>("MULTI_CLOCK_DOWNLOAD_NOW"),
            makeCommand<TServerObjectMULTI_CLOCK_DOWNLOAD_NOW_ALL>("MULTI_CLOCK_DOWNLOAD_NOW_ALL"),
            makeCommand<TServerObjectMULTI_CLOCK_SET_ID>("MULTI_CLOCK_SET_ID"),
            makeCommand<TServerObjectMULTI_CLOCK_SET_USERS>("MULTI_CLOCK_SET_USERS"),
        }};
}

}  // namespace server::terminals
