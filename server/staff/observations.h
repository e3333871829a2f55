#pragma once
// Observation kinds (EMPLOYEE_OBSERVATIONS_KINDS: a description and a
// colour, red in the lowest byte) and employee observations
// (EMPLOYEE_OBSERVATIONS: a dated note about an employee, of a kind, whose
// text travels as a request stream), each served by the five commands of
// the table-object pattern (table_server.h). A kind's description is unique
// among all kinds, deleted ones included. Both ADDs take the key a client
// chooses. Descriptions are immutable constants; any thread.

#include "server/core/tables/table_server.h"

namespace server::staff {

extern const server::core::TableDescription kObservationKinds;
extern const server::core::TableDescription kEmployeeObservations;

}  // namespace server::staff
