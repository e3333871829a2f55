/*
 * Gathers the terminal commands into one CommandUnit called "terminals", pairing each handler
 * class with the text it goes under. It holds no state: each call builds a fresh unit. The handler
 * classes come from the headers included here, so a new command needs its header above and one
 * more entry in the list.
 */
#include "server/terminals/terminal_commands.h"

#include "server/terminals/clock_device_commands.h"
#include "server/terminals/clock_devices_table.h"
#include "server/terminals/monitor_commands.h"
#include "server/terminals/punch_file_loaders.h"
#include "server/terminals/punch_post_command.h"

namespace server::terminals {

using server::core::makeCommand;

// The class is a template argument and the name a plain string, so the compiler does not tie them
// together: a renamed class still builds with its old text. In this list the text is the class
// name without its TServerObject prefix, e.g. TServerObjectLOAD_UT52_FILE goes under
// LOAD_UT52_FILE.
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
            makeCommand<TServerObjectMULTI_CLOCK_POST_EVENT>("MULTI_CLOCK_POST_EVENT"),
            makeCommand<TServerObjectMULTI_CLOCK_MONITOR_START>("MULTI_CLOCK_MONITOR_START"),
            makeCommand<TServerObjectMULTI_CLOCK_MONITOR_EVENT>("MULTI_CLOCK_MONITOR_EVENT"),
            makeCommand<TServerObjectLOAD_ANVIZ_FILE>("LOAD_ANVIZ_FILE"),
            makeCommand<TServerObjectLOAD_NDK_FILE>("LOAD_NDK_FILE"),
            makeCommand<TServerObjectLOAD_UT52_FILE>("LOAD_UT52_FILE"),
            makeCommand<TServerObjectLOAD_UT610_FILE>("LOAD_UT610_FILE"),
            makeCommand<TServerObjectLOAD_UT1800_FILE>("LOAD_UT1800_FILE"),
        }};
}

}  // namespace server::terminals
