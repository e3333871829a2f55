/*
 * Fills the caller's command list, first with the commands of seven table descriptions, then with
 * two commands that have classes of their own.
 */
#include "server/staff/schedule_commands.h"

#include "server/core/tables/table_commands.h"
#include "server/staff/furloughs.h"
#include "server/staff/holidays.h"
#include "server/staff/observations.h"
#include "server/staff/schedule_kinds.h"

namespace server::staff {

using server::core::makeCommand;
using server::core::TableDescription;

void addScheduleCommands(std::vector<server::core::CommandEntry>& commands) {
    for (const TableDescription* table :
         {&kScheduleKinds, &kHolidays, &kHolidaysYear, &kAnomalies, &kEmployeeFurloughs,
          &kObservationKinds, &kEmployeeObservations})
        server::core::addTableCommands(commands, *table);
    // Lists the bands of one schedule kind, which the view of kScheduleKinds does not carry.
    commands.push_back(makeCommand<TServerObjectTIPO_HORARIO_FRANJAS>("TIPO_HORARIO_FRANJAS"));
    commands.push_back(makeCommand<TServerObjectHOLIDAYS_CREATE>("HOLIDAYS_CREATE"));
}

}  // namespace server::staff
