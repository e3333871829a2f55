#pragma once
// Schedule kinds ("tipos de horario", EMPLOYEE_HOURS_KIND) and their time
// bands (EMPLOYEE_HOURS_KIND_DETAIL), served as TIPO_HORARIO_INFO, _ADD,
// _UPDATE, _DELETE and _SEARCH through the table-object pattern
// (table_server.h), plus TIPO_HORARIO_FRANJAS, the bands of one kind in
// display form.
//
// A kind maps a date to a schedule day: weekly (KIND 1, days 1 = Monday ..
// 7 = Sunday, always a 7-day cycle) or rotating (any other KIND but 0, from
// START_DATE over DURATION_IN_DAYS days); KIND 0 is not analysed. ADD and
// UPDATE write the kind's whole row and replace all its bands (request
// dataset 0) in the same transaction; a band may run past midnight, also on
// the last day of the cycle (its end is START + DURATION).
// Descriptions are immutable constants; one object, one thread.

#include <cstdint>
#include <string_view>

#include "server/core/objects/db_base_server.h"
#include "server/core/tables/table_server.h"

namespace server::staff {

extern const server::core::TableDescription kScheduleKinds;

// The Spanish name of a schedule day as the band list shows it: (day +
// offset) modulo 7 with the sign of the dividend, 0 "Domingo" .. 6
// "Sabado"; empty for a negative remainder.
std::string_view scheduleDayName(int64_t day, int64_t offset);

// The clock time at which a band that starts at `startMs` and lasts
// `durationMs` (milliseconds from midnight) ends, folded into one day.
int64_t bandEndOfDayMs(int64_t startMs, int64_t durationMs);

class TServerObjectTIPO_HORARIO_FRANJAS final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::staff
