#pragma once
// Holidays at two levels: definitions (HOLIDAYS: a reference day and month
// and a mobility rule) and dated days off (HOLIDAYS_YEAR, the only ones the
// attendance computation reads), each served by the five commands of the
// table-object pattern (table_server.h), and HOLIDAYS_CREATE, which
// generates the dated holidays of one year from the live definitions.
//
// HOLIDAYS_CREATE: a client's request gets a proposal (request dataset 0:
// UUID, DESCRIPTION, DAY_DATE, HOLIDAY_UUID), so the journaled request
// replays the exact rows; then the year's generated holidays are
// soft-deleted and the proposal inserted. Generations of one company are
// serialised, so running a year twice, even at once, leaves one live set.
// Descriptions are immutable constants; one object, one thread.

#include "server/core/tables/table_server.h"

namespace server::staff {

extern const server::core::TableDescription kHolidays;
extern const server::core::TableDescription kHolidaysYear;

class TServerObjectHOLIDAYS_CREATE final : public server::core::TTableServerBase {
  public:
    TServerObjectHOLIDAYS_CREATE();
    void Execute() override;

  private:
    // Fills request dataset 0 with the proposal of `year`.
    void BuildProposal(int year);
    void ReplaceGeneratedHolidays(int year);
};

}  // namespace server::staff
