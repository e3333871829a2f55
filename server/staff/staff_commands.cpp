/*
 * Gathers the staff commands into one named list, partly through helpers that append to it. Tables
 * with the standard behaviour go through addTableCommands; those registered one by one have a
 * reduced set of commands or classes of their own.
 */
#include "server/staff/staff_commands.h"

#include <string>
#include <utility>

#include "server/core/tables/table_commands.h"
#include "server/staff/address_catalogues.h"
#include "server/staff/attendance_report.h"
#include "server/staff/employee_commands.h"
#include "server/staff/payroll_settings.h"
#include "server/staff/person_contacts.h"
#include "server/staff/persons.h"
#include "server/staff/punch_commands.h"
#include "server/staff/schedule_commands.h"
#include "server/staff/sectors_tickets_meals.h"

namespace server::staff {
using namespace server::core;

CommandUnit staffCommands() {
    std::vector<CommandEntry> commands;
    for (const TableDescription* table : kFullCatalogues) addTableCommands(commands, *table);
    // Only INFO and SEARCH are registered, so this list offers no command that changes
    // identification kinds.
    commands.push_back(makeCommand<TTableInfo<kIdentificationKinds>>("IDENTIFICATION_KINDS_INFO"));
    commands.push_back(
        makeCommand<TTableSearch<kIdentificationKinds>>("IDENTIFICATION_KINDS_SEARCH"));
    addTableCommands(commands, kPersonAddress);
    addTableCommands(commands, kPersonPhone);
    // INFO is the generic table command but SEARCH has its own class, so addTableCommands is not
    // used for persons.
    commands.push_back(makeCommand<TTableInfo<kPersons>>("PERSONS_INFO"));
    commands.push_back(makeCommand<TServerObjectPERSONS_SEARCH>("PERSONS_SEARCH"));
    commands.push_back(makeCommand<TServerObjectPERSONS_DETAIL_INFO>("PERSONS_DETAIL_INFO"));
    commands.push_back(makeCommand<TServerObjectPERSONS_GET_ADDRESS>("PERSONS_GET_ADDRESS"));
    commands.push_back(makeCommand<TServerObjectPERSONS_DATA_ADD>("PERSONS_DATA_ADD"));
    addEmployeeCommands(commands);
    addScheduleCommands(commands);
    addAttendanceCommands(commands);
    addPunchCommands(commands);
    // The list holds pointers so that the loop does not copy the descriptions.
    for (const TableDescription* table : {&kEmployeeSectors, &kEmployeeTickets, &kEmployeeFeeding})
        addTableCommands(commands, *table);
    commands.push_back(makeCommand<TServerObjectSUELDOS_CONFIG_INFO>("SUELDOS_CONFIG_INFO"));
    commands.push_back(makeCommand<TServerObjectSUELDOS_CONFIG_UPDATE>("SUELDOS_CONFIG_UPDATE"));
    return {"staff", std::move(commands)};
}

}  // namespace server::staff
