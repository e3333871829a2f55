#pragma once
// AttendanceLoader: reads from a company's main database what the
// attendance computation needs for a set of employees and one period.
//
// Catalogues (read once per loader, on first use): sectors, terminals'
// clock numbers, anomaly kinds, the holidays from the day before the
// period to the day after it, and the active schedule kinds with their
// bands. Per employee: the employee and person row, the furloughs and schedule
// changes that touch the period, the employee's stored observations of the
// period, and the active punches from the day before the period to the
// second day after it (midnight included) of every card the employee held
// at the punch's instant: a card row that is not deleted and covers the
// punch's instant by the card rule (card_validity.h: an end at midnight
// covers that whole day, an end with a time ends at that instant). A punch
// matched by two card rows of the same employee counts once.
//
// A short list is read kBatch employees per query (their UUIDs bound as
// parameters); a list that holds at least half of the company's employees
// is read with one query per kind of row for the whole company and sorted
// out in memory, which costs the database one pass instead of one per
// batch; there the period's punches are read as they are stored, and each
// finds its employee through the period's cards held in memory (the card
// rule on values), instead of a join of cards to punches in the database.
//
// Ownership: the loader keeps the catalogues; the loaded employees point
// into them (kinds, anomaly kinds, holidays), so the loader must outlive
// them. The transaction belongs to the caller and must outlive the loader.
// Threads: one thread at a time. Database errors raise DbError.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "protocol/date_time.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "server/staff/attendance/attendance_model.h"

namespace server::staff {

// Text keys looked up without making a string of the key first.
struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
};
template <class T>
using KeyMap = std::unordered_map<std::string, T, KeyHash, std::equal_to<>>;

struct AttendanceCatalogues {
    KeyMap<std::string> sectors;  // UUID -> DESCRIPTION
    std::unordered_set<int32_t> clockNumbers;
    KeyMap<attendance::AnomalyKind> anomalies;
    std::vector<attendance::Holiday> holidays;
    KeyMap<attendance::ScheduleKind> kinds;  // active ones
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
    std::optional<int32_t> file;                     // none: the employee has no file number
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

    using EmployeeHandler = std::function<void(LoadedEmployee& employee)>;

    const AttendanceCatalogues& catalogues();
    // Loads the employees of the list (without repeats) and hands each to
    // `each` once it is loaded; the employee is dropped afterwards. A UUID
    // that is no employee loads as one without data.
    void load(std::span<const std::string> uuids, const EmployeeHandler& each);

  private:
    void loadCatalogues();
    // Loads the rows of the employees; with `wholeCompany` the queries read
    // every employee's rows and keep those of the list.
    void loadRows(std::span<const std::string> uuids, bool wholeCompany,
                  std::vector<LoadedEmployee>& out);
    int employeeCount();
    server::db::TInterfaseDataset& statement(size_t index, const std::string& sql);

    server::db::DbTransaction& m_transaction;
    const attendance::Date m_first;
    const attendance::Date m_last;
    bool m_cataloguesLoaded = false;
    AttendanceCatalogues m_catalogues;
    std::vector<std::unique_ptr<server::db::TInterfaseDataset>> m_statements;
};

}  // namespace server::staff
