#pragma once
// The attendance report's commands:
//  - ATTENDANCE_REPORT_INFO: the pickers (active employees, sectors,
//    groups);
//  - ATTENDANCE_REPORT_EMPLOYEES_GROUPS: the employees of the ticked
//    groups or sectors, each once;
//  - ATTENDANCE_REPORT_EMPLOYEE: one employee's day rows, observation
//    lines and period totals, and (dataset 2) his card rows that cover an
//    instant of the period (CARD_NUMBER, VALIDITY_BEGIN, VALIDITY_END,
//    newest first);
//  - ATTENDANCE_REPORT_EMPLOYEES: the same for a list of employees (stream
//    0, one UUID per line), with one summary row each.
// All four only read. The two computing commands share TsoBASE_QUILTERA_REPORT:
// it reads MODELO_REPORTE from the server's INI file once per request,
// loads the employees (attendance_loader.h) and computes them with the
// attendance library. One object per request, one thread.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "server/core/objects/db_base_server.h"
#include "server/core/registry/server_object_registry.h"
#include "server/staff/attendance/attendance_model.h"
#include "server/staff/attendance_datasets.h"
#include "server/staff/attendance_loader.h"

namespace server::staff {

// Registers the four commands.
void addAttendanceCommands(std::vector<server::core::CommandEntry>& commands);

class TsoBASE_QUILTERA_REPORT : public server::core::TDbReadOnlyBaseServer {
  protected:
    // What an employee's line hands to the command: its index in the list,
    // the loaded rows and the computed attendance.
    using EmployeeWriter = std::function<void(size_t line, const LoadedEmployee& employee,
                                              const attendance::EmployeeAttendance& result)>;

    // MODELO_REPORTE of the server's INI file, read anew.
    int GetReportModel() const;
    // START_DATE, END_DATE, SHOW_CLOCK and SHOW_REGISTERED_TIME of the request.
    void ReadRequestPeriod();
    // Loads and computes every employee of the list (a UUID that occurs
    // twice is computed once and handed over for each of its lines).
    void ComputeEmployees(std::span<const std::string> uuids, const EmployeeWriter& write);
    // The "Asistencias de empleados" description, code 1, the model.
    void StartReport();

    // The parts of the reply that describe one employee.
    static std::string KindDescription(const attendance::EmployeeAttendance& result);
    static std::string SectorDescription(const LoadedEmployee& employee);

    int m_model = 0;
    attendance::Date m_first{};
    attendance::Date m_last{};
    PunchTextOptions m_textOptions;
};

class TServerObjectATTENDANCE_REPORT_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

class TServerObjectATTENDANCE_REPORT_EMPLOYEES_GROUPS final
    : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

class TServerObjectATTENDANCE_REPORT_EMPLOYEE final : public TsoBASE_QUILTERA_REPORT {
  public:
    void Execute() override;
};

class TServerObjectATTENDANCE_REPORT_EMPLOYEES final : public TsoBASE_QUILTERA_REPORT {
  public:
    void Execute() override;
};

}  // namespace server::staff
