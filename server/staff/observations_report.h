#pragma once
// EMPLOYEE_OBSERVATIONS_RPT_INFO: the stored observations of one employee
// (EMPLOYEE_UUID; an empty one lists nothing), with DATES only those dated
// from START_DATE to END_DATE inclusive, each with its kind's colour and
// description. Reply dataset 0: COLOR, DESCRIPTION (the observation's text),
// OBSERVATION_DATE, KIND_DESC (empty when the kind is gone). A read.
// One object per request, one thread.

#include "server/core/objects/db_base_server.h"

namespace server::staff {

class TServerObjectEMPLOYEE_OBSERVATIONS_RPT_INFO final
    : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::staff
