#pragma once
// AttendanceLoader: reads from a company's main database what the
// attendance computation needs for a set of employees and one period.
//
// Catalogues (read once per loader, on first use): sectors, terminals'
// clock numbers, anomaly kinds, the holidays from the day before the
// period to the day after it, and the active schedule kinds with their
// bands. Per employee (read for up to kBatch employees per query, every
// value bound): the employee and person row, the furloughs and schedule
// changes that touch the period, the employee's stored observations of the
// period, and the active punches from the day before the period to the
// second day after it (midnight included) of every card the employee held
// at the punch's instant: a card row that is not deleted, whose
// VALIDITY_BEGIN is not after the punch, and whose VALIDITY_END falls on
// the punch's date or later (an end on day X covers all of day X). A punch
// matched by two card rows of the same employee counts once.
//
// Ownership: the loader keeps the catalogues; the loaded employees point
// into them (kinds, anomaly kinds, holidays), so the loader must outlive
// them. The transaction belongs to the caller and must outlive the loader.
// Threads: one thread at a time. Database errors raise DbError.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "protocol/date_time.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "server/staff/attendance/attendance_model.h"

namespace server::staff {

struct AttendanceCatalogues {
    std::unordered_map<std::string, std::string> sectors;  // UUID -> DESCRIPTION
    std::unordered_set<int32_t> clockNumbers;
    std::unordered_map<std::string, attendance::AnomalyKind> anomalies;
    std::vector<attendance::Holiday> holidays;
    std::unordered_map<std::string, attendance::ScheduleKind> kinds;  // active ones
};

// A row of EMPLOYEE_OBSERVATIONS with its kind, as the report shows it.
struct StoredObservation {
    std::optional<int32_t> colour;
    std::optional<std::string> text;
    std::optional<protocol::DateTime> date;
    std::optional<std::string> kindDescription;
};

struct LoadedEmployee {
    std::string uuid;    // as asked for
    bool found = false;  // an EMPLOYEES row exists
    std::string name;
    int32_t file = 0;
    const std::string* sectorDescription = nullptr;  // none: no (known) sector
    attendance::EmployeeAttendanceInput input;
    std::vector<StoredObservation> observations;
};

class AttendanceLoader {
  public:
    // Employees read per query.
    static constexpr size_t kBatch = 64;

    AttendanceLoader(server::db::DbTransaction& transaction, attendance::Date first,
                     attendance::Date last);
    ~AttendanceLoader();
    AttendanceLoader(const AttendanceLoader&) = delete;
    AttendanceLoader& operator=(const AttendanceLoader&) = delete;

    const AttendanceCatalogues& catalogues();
    // The employees of the list, in its order (a UUID given twice is loaded
    // twice). A UUID that is no employee loads as one without data.
    std::vector<LoadedEmployee> load(std::span<const std::string> uuids);

  private:
    void loadCatalogues();
    void loadBatch(std::span<const std::string> uuids, std::vector<LoadedEmployee>& out);
    server::db::TInterfaseDataset& statement(size_t index, const std::string& sql);
    void bindBatch(server::db::TInterfaseDataset& query, std::span<const std::string> uuids);

    server::db::DbTransaction& m_transaction;
    const attendance::Date m_first;
    const attendance::Date m_last;
    bool m_cataloguesLoaded = false;
    AttendanceCatalogues m_catalogues;
    std::vector<std::unique_ptr<server::db::TInterfaseDataset>> m_statements;
};

}  // namespace server::staff
