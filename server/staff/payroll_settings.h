#pragma once
// The payroll-export settings: where the payroll database lies (SUELDOS_CONFIG,
// column BASE, a connection text "host:path"), one company setting that
// every active row of the table carries.
//
// SUELDOS_CONFIG_INFO answers every row of the table, deleted ones
// included, in the database's order (the client picks the active one).
// SUELDOS_CONFIG_UPDATE writes BASE (bound; an empty text stores NULL) into
// every active row, stamps the request with the requesting session and now
// so the journal says who changed it, and refuses with code 10 when the
// table has no active row. It pushes nothing but its name.
//
// One object per request, one thread.

#include "server/core/objects/db_base_server.h"

namespace server::staff {

class TServerObjectSUELDOS_CONFIG_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

class TServerObjectSUELDOS_CONFIG_UPDATE final : public server::core::TDbBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::staff
