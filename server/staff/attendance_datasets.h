#pragma once
// The attendance report's datasets: the day rows of an employee
// (AttendanceDayRow), his observation lines (the stored ones of the
// period, then those the computation generated) and the employee summary
// row of the list report (AttendanceSummaryRow).
//
// Day rows: one row per date, more when a date has more than four pairs
// (every row but the last of a date has FULL "T"). A pair's time field
// holds the punch's registered time of day; its text the assigned time
// (or the registered one with SHOW_REGISTERED_TIME) as "hh:nn:ss",
// followed with SHOW_CLOCK by " / " and the terminal's number or "-"; its
// letter and its UUID. The last row of a date carries the day's values as
// times of day (whole days dropped): TOTAL, the model's columns (model 0:
// TOTAL_PREENTHORA, TOTAL_POSSALHORA, TOTAL_POSENTHORA, TOTAL_PRESALHORA;
// model 1: TOTAL_EXCEDENTES), TOTAL_TOTAL, and MISSES ("SI" for an absent
// date with bands, else "NO") when the own schedule kind is analysed. The
// day rows go straight into a dataset image (the report's largest part:
// no table is built for them).
// Threads: the caller's; the tables belong to the caller.

#include "protocol/dataset_image.h"
#include "protocol/mem_table.h"
#include "server/staff/attendance/attendance_model.h"
#include "server/staff/attendance_loader.h"

namespace server::staff {

struct PunchTextOptions {
    bool showClock = false;           // SHOW_CLOCK
    bool showRegisteredTime = false;  // SHOW_REGISTERED_TIME
};

// Writes the day rows of employees, one image each, for
// TClientServerMessage::SetDatasetImage. One writer serves a whole request.
class DayRowWriter {
  public:
    // AttendanceDayRow with the model's columns.
    DayRowWriter(int reportModel, PunchTextOptions options);

    // The image of the rows of every day of the result (of no row for a
    // result without days).
    protocol::ByteStream image(const attendance::EmployeeAttendance& result);

  private:
    void writePunch(const attendance::PlacedPunch* punch);
    void writeValues(const attendance::AttendanceDay& day, bool showMisses);
    void writeNoValues();

    const int m_model;
    const PunchTextOptions m_options;
    protocol::DatasetImageWriter m_image;
    size_t m_lastImageBytes = 0;  // to size the next employee's image
};

// COLOR, OBSERVATION, OBSERVATION_DATE, EMPLOYEE_OBSERVATIONS_KIND_DESC;
// opened empty.
void defineObservations(protocol::MemTable& table);

// Writes the observation lines of employees (defineObservations' columns),
// one image each, for TClientServerMessage::SetDatasetImage. One writer
// serves a whole request.
class ObservationWriter {
  public:
    ObservationWriter();

    // The stored and the generated observations (each list by date) in one
    // list by date ascending; of one day the stored ones first, each list in
    // its order (an undated stored one before every dated one).
    protocol::ByteStream image(const std::vector<StoredObservation>& stored,
                               const std::vector<attendance::Observation>& generated);

  private:
    protocol::DatasetImageWriter m_image;
};

// What a summary row says of one employee of the list.
struct EmployeeSummary {
    std::string uuid;
    std::string name;
    std::string file;  // EMPLOYEE_FILE as decimal text; empty when he has none
    bool sectorInvalid = false;
    std::string sectorDescription;
    bool kindInvalid = false;
    std::string kindDescription;
    int dayDataset = 0;          // FICHADAS
    int observationDataset = 0;  // OBSERVACIONES
    attendance::PeriodTotals totals;
};

// AttendanceSummaryRow; opened empty.
void defineSummary(protocol::MemTable& table);
void appendSummary(protocol::MemTable& table, const EmployeeSummary& summary);

}  // namespace server::staff
