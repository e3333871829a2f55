/*
 * Builds the descriptions of the sector, ticket and meal tables once, during static
 * initialisation. Each builder starts from the same shared settings and adds its own Spanish
 * messages; the ticket one also replaces the column lists. The result is data that the table
 * commands read later.
 */
#include "server/staff/sectors_tickets_meals.h"

namespace server::staff {
namespace {

using server::core::ColumnKind;
using server::core::DefaultsForm;
using server::core::TableDescription;
namespace update = server::core::update;
namespace reply = server::core::reply;

// What the three tables share: a description, form-B defaults with a new
// key for a blank one, trimmed INFO arguments, search by description.
TableDescription describedTable(std::string_view prefix, std::string_view table,
                                std::string_view view) {
    // The three strings arrive as literals, so views of them stay valid for the whole run.
    return TableDescription{
        .prefix = prefix,
        .table = table,
        .view = view,
        .keyColumn = "UUID",
        .aliases = {{"", table}},
        .columns = {"DESCRIPTION"},
        .nameField = "DESCRIPTION",
        .defaults = DefaultsForm::B,
        .blankUuidIsNew = true,
        .updateKind = update::kForwardM,
        .deleteKind = update::kForwardT,
        .findColumn1 = "DESCRIPTION",
        .updateErrorCode = reply::kNotUpdated,
        .trimInfoArguments = true,
    };
}

TableDescription sectors() {
    // The view hides rows whose STATUS is 'D'; by SQL's rules a null STATUS fails the test too, so
    // such a row is hidden as well.
    TableDescription d = describedTable("SECTORS", "EMPLOYEE_SECTORS",
                                        "SELECT * FROM EMPLOYEE_SECTORS WHERE (STATUS <> 'D')");
    d.addLabel = "Alta de Sector de Empleados ";
    d.addError = "No se ha podido agregar el Sector.";
    d.updateError = "No se ha podido modificar el Sector.";
    d.deleteError = "No se ha podido borrar el Sector.";
    return d;
}

TableDescription tickets() {
    TableDescription d = describedTable("TICKET", "EMPLOYEES_TICKETS",
                                        "SELECT * FROM EMPLOYEES_TICKETS WHERE (STATUS <> 'D')");
    d.columns = {"DESCRIPTION", "TICKET_FORMAT", "TICKET_SCRIPT"};
    // The numbers are request stream positions: swapping them would store the format and the
    // script in each other's column.
    d.typedColumns = {{"TICKET_FORMAT", ColumnKind::Stream, 0},
                      {"TICKET_SCRIPT", ColumnKind::Stream, 1}};
    d.addLabel = "Alta de Ticket ";
    d.addError = "No se ha podido agregar el ticket.";
    d.updateError = "No se ha podido modificar el ticket.";
    d.deleteError = "No se ha podido borrar el ticket.";
    return d;
}

TableDescription feeding() {
    TableDescription d = describedTable("FEEDING", "EMPLOYEE_FEEDING",
                                        "SELECT * FROM EMPLOYEE_FEEDING WHERE (STATUS <> 'D')");
    d.addLabel = "Alta de Refrigerio de Empleados ";
    d.addError = "No se ha podido agregar el refrigerio.";
    d.updateError = "No se ha podido modificar el refrigerio.";
    d.deleteError = "No se ha podido borrar el refrigerio.";
    return d;
}

}  // namespace

// Static initialisers in other files must not read these, since C++ does not order initialisation
// across files; taking their address is fine.
const TableDescription kEmployeeSectors = sectors();
const TableDescription kEmployeeTickets = tickets();
const TableDescription kEmployeeFeeding = feeding();

}  // namespace server::staff
