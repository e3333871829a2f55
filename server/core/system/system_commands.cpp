/*
 * Gathers the system objects into one command unit, pairing each command name with the class that
 * serves it. The classes come from the headers included above, and nothing is executed here beyond
 * building the list.
 */
#include "server/core/system/system_commands.h"

#include "server/core/system/audit.h"
#include "server/core/system/exe_update_available.h"
#include "server/core/system/exe_update_get.h"
#include "server/core/system/exe_update_put.h"
#include "server/core/system/sysconfig_lists.h"
#include "server/core/system/sysconfig_load.h"
#include "server/core/system/sysconfig_post.h"
#include "server/core/system/system_backup.h"
#include "server/core/system/system_create_db.h"
#include "server/core/system/system_cron_tasks.h"
#include "server/core/system/system_info.h"

namespace server::core {

// Returns a newly built unit by value on each call. A new system command needs its header included
// and an entry here, with the class as template argument and the command name as text. SYSTEM_INFO
// and SERVER_TIMESTAMP pass CommandRun::Inline explicitly; the other entries take makeCommand's
// default, so a run mode has to be written out wherever that default does not fit.
CommandUnit systemCommands() {
    return {"system",
            {makeCommand<TServerObjectSYSTEM_INFO>("SYSTEM_INFO", CommandRun::Inline),
             makeCommand<TServerObjectSERVER_TIMESTAMP>("SERVER_TIMESTAMP", CommandRun::Inline),
             // The configuration store.
             makeCommand<TServerObjectSYSCONFIG_LOAD>("SYSCONFIG_LOAD"),
             makeCommand<TServerObjectSYSCONFIG_POST>("SYSCONFIG_POST"),
             makeCommand<TServerObjectSYSCONFIG_ALL>("SYSCONFIG_ALL"),
             makeCommand<TServerObjectSYSCONFIG_GETACCESS>("SYSCONFIG_GETACCESS"),
             makeCommand<TServerObjectAUDIT>("AUDIT"),
             makeCommand<TServerObjectSYSTEM_BACKUP>("SYSTEM_BACKUP"),
             makeCommand<TServerObjectSYSTEM_CREATE_DB>("SYSTEM_CREATE_DB"),
             // The scheduled tasks' table.
             makeCommand<TServerObjectSYSTEM_CRON_ADD>("SYSTEM_CRON_ADD"),
             makeCommand<TServerObjectSYSTEM_CRON_MODIDY>("SYSTEM_CRON_MODIDY"),
             makeCommand<TServerObjectSYSTEM_CRON_UPDATE>("SYSTEM_CRON_UPDATE"),
             makeCommand<TServerObjectSYSTEM_CRON_DELETE>("SYSTEM_CRON_DELETE"),
             // Client updates.
             makeCommand<TServerObjectEXEUPD_AVAILABLE>("EXEUPD_AVAILABLE"),
             makeCommand<TServerObjectEXEUPD_PUT>("EXEUPD_PUT"),
             makeCommand<TServerObjectEXEUPD_GET>("EXEUPD_GET")}};
}

}  // namespace server::core
