#pragma once
// Anomaly kinds (ANOMALIES: a named reason for an irregular day or punch,
// justified or not) and furloughs (EMPLOYEE_FURLOUGHS: an employee's dated
// leave of an anomaly kind, with a free text that travels as a request
// stream), each served by the five commands of the table-object pattern
// (table_server.h). Neither checks its references or its dates.
// Descriptions are immutable constants; any thread.

#include "server/core/tables/table_server.h"

namespace server::staff {

extern const server::core::TableDescription kAnomalies;
extern const server::core::TableDescription kEmployeeFurloughs;

}  // namespace server::staff
