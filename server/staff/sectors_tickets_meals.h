#pragma once
// Three small staff tables, each served by the five commands of the
// table-object pattern (table_server.h): employee sectors
// (EMPLOYEE_SECTORS, prefix SECTORS), ticket layouts (EMPLOYEES_TICKETS,
// prefix TICKET) and meal-break kinds (EMPLOYEE_FEEDING, prefix FEEDING).
// A ticket layout is two texts the server stores as they come: its format
// (request stream 0) and the script that fills it (request stream 1); a
// request without them stores empty texts. The script runs on every client,
// so the rights table gives its writes to administrators only.
// Descriptions are immutable constants; any thread.

#include "server/core/tables/table_server.h"

namespace server::staff {

extern const server::core::TableDescription kEmployeeSectors;
extern const server::core::TableDescription kEmployeeTickets;
extern const server::core::TableDescription kEmployeeFeeding;

}  // namespace server::staff
