/*
 * Appends the punch side's command entries, a name with the class that serves it, to the caller's
 * list. Punches get the generic info and search commands over their table description but their
 * own classes for add, update and delete, while the mask table takes the generic set as a whole.
 */
#include "server/staff/punch_commands.h"

#include "server/core/tables/table_commands.h"
#include "server/staff/day_employees_accesses.h"
#include "server/staff/observations_report.h"
#include "server/staff/punch_import_export.h"
#include "server/staff/punch_store.h"

namespace server::staff {

using namespace server::core;

// Entries are added at the end, so what the caller has already put in the list stays. The strings
// are the command names, written out separately from the class names.
void addPunchCommands(std::vector<CommandEntry>& commands) {
    commands.push_back(makeCommand<TTableInfo<kEmployeeAccesses>>("EMPLOYEE_ACCESSES_INFO"));
    commands.push_back(makeCommand<TTableSearch<kEmployeeAccesses>>("EMPLOYEE_ACCESSES_SEARCH"));
    commands.push_back(makeCommand<TServerObjectEMPLOYEE_ACCESSES_ADD>("EMPLOYEE_ACCESSES_ADD"));
    commands.push_back(
        makeCommand<TServerObjectEMPLOYEE_ACCESSES_UPDATE>("EMPLOYEE_ACCESSES_UPDATE"));
    commands.push_back(
        makeCommand<TServerObjectEMPLOYEE_ACCESSES_DELETE>("EMPLOYEE_ACCESSES_DELETE"));
    // One call registers the mask table's commands. The punch table is not passed to it, because
    // its writes have classes of their own above.
    addTableCommands(commands, kEmployeeAccessesMaskTypes);
    commands.push_back(
        makeCommand<TServerObjectEMPLOYEE_ACCESSES_EXPORT>("EMPLOYEE_ACCESSES_EXPORT"));
    commands.push_back(
        makeCommand<TServerObjectEMPLOYEE_ACCESSES_IMPORT>("EMPLOYEE_ACCESSES_IMPORT"));
    commands.push_back(
        makeCommand<TServerObjectDAY_EMPLOYEES_ACCESSES_INFO>("DAY_EMPLOYEES_ACCESSES_INFO"));
    commands.push_back(
        makeCommand<TServerObjectEMPLOYEE_OBSERVATIONS_RPT_INFO>("EMPLOYEE_OBSERVATIONS_RPT_INFO"));
}

}  // namespace server::staff
