#pragma once
// The live monitor's commands. Both only read.
//
// MULTI_CLOCK_MONITOR_START answers NOW and three datasets:
//  0. the terminals registered in the controller of the session's company,
//     in load order: ID, UUID, DEVICE_MODEL_ID, DESCRIPCION, LASTRECEPTION
//     and CLOCKTIME (0 until the terminal was reached), LAST_ACCESS (the key
//     of the terminal's latest active punch);
//  1. the 100 latest active punches before now, newest first: EQUIPO,
//     ACCESS_DATETIME, CARD_NUMBER, EMPLEADO, SECTOR, UUID;
//  2. one row per active employee: NOMBRE, ULTIMO_ACCESO_FECHAHORA and
//     ULTIMO_ACCESO_EQUIPO (the employee's latest punch at a terminal not
//     deleted; NULL without one), UUID.
// MULTI_CLOCK_MONITOR_EVENT answers one punch (UUID) with its terminal,
// card holder, sector and the holder's picture (stream 0 when TIENE_FOTO);
// a punch at no active terminal answers empty values and TIENE_FOTO false.
//
// A punch's holder is the employee whose card row covered it
// (card_validity.h). One object per request, in a request thread.

#include "server/core/objects/db_base_server.h"

namespace server::terminals {

class TServerObjectMULTI_CLOCK_MONITOR_START final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;

  private:
    void ListTerminals();
    void MarkLastAccesses();
};

class TServerObjectMULTI_CLOCK_MONITOR_EVENT final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::terminals
