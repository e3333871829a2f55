#pragma once
// Employee groups: named sets of employees that pick the employees of an
// attendance report. The five commands of the table-object pattern
// (table_server.h) on EMPLOYEE_GROUPS, whose ADD and UPDATE also make the
// group's memberships (EMPLOYEE_GROUPS_DETAIL) equal to the member list of
// request dataset 0 (records UUID, EMPLOYEE_UUID; a blank UUID is a new
// membership, its new key written back into the record so the journaled
// request replays it). A record only ever changes memberships of the group
// being saved: one that carries another group's membership key becomes a
// new membership of this group and leaves the other group as it was.
// EMPLOYEE_GROUPS_DETAIL_INFO lists a group's members.
// Immutable description; one object per request, one thread.

#include "server/core/tables/table_server.h"

namespace server::staff {

extern const server::core::TableDescription kEmployeeGroups;

class TServerObjectEMPLOYEE_GROUPS_DETAIL_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::staff
