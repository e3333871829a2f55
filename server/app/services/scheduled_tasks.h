#pragma once
// Loading the scheduled tasks at start: the engine gets the policy that
// reschedules them after they fired (server/core/engine/scheduled_tasks.h)
// and the tasks of the first company's SYSTEM_CRON_TASKS.
// Threads: the start-up thread.

#include "server/app/services/company_start.h"

namespace server::core {
class TProcessManager;
}

namespace server::app {

// Gives the engine ScheduledTaskPolicy and loads the tasks of the first
// company (none without companies). Tasks that cannot be read are reported
// through onError; the server goes on without them.
void loadScheduledTasks(server::core::TProcessManager& engine,
                        server::core::TCompanyStructures& companies,
                        const StartErrorHandler& onError);

}  // namespace server::app
