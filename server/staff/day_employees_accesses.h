#pragma once
// DAY_EMPLOYEES_ACCESSES_INFO: the one-day sheet. For REPORT_DATE, one
// entry per enabled employee (not deleted, EMPLOYEE_DISABLED "F") with his
// punches of that day paired by day_sheet.h: the punches that belong to him
// as they do in the attendance report (a card row of his, not deleted, that
// held the punch's number at its instant), with the report's letters. The
// minimum distance between punches is the largest of every schedule kind.
// Reply dataset 0: EMPLOYEE_NAME (22), EMPLOYEE_FILE, SECTOR_DESC and
// TIPOHORARIO_DESC (first row only), ENT_n, ENTT_n, EXIT_n, EXITT_n for n 1..4,
// TOTAL, EXCESO and TOTAL_HORARIO (always empty). A read.
// One object per request, one thread.

#include "server/core/objects/db_base_server.h"

namespace server::staff {

class TServerObjectDAY_EMPLOYEES_ACCESSES_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::staff
