#pragma once
// The observations of one employee ("Observaciones del empleado"),
// optionally within a date range (FECHAS ticked): EMPLOYEE_OBSERVATIONS_RPT_INFO,
// one row per observation, painted with its kind's colour. The employee is
// chosen through the lookup NAME; RunForEmployee opens it on an employee
// and the last thirty days, and the report runs when the employee's record
// arrives. A name typed and left (Tab or Enter, which move on as in every
// lookup) is looked up, and the report runs when it names one employee.
// "Generar Reporte" runs it once for the employee the field shows: a typed
// name is looked up first and the report runs when it names one employee;
// a name that names none gets the server's text, an empty one "Elija el
// empleado".
//
// Owned by its window; main thread only.

#include "client/reports/base_report.h"

class QCheckBox;
class QDateEdit;

namespace client::reports {

class TControlObjectEMPLOYEE_OBSERVATIONS_RPT final : public TControlObjectBASE_REPORT {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectEMPLOYEE_OBSERVATIONS_RPT";
    TControlObjectEMPLOYEE_OBSERVATIONS_RPT();

    // A new window on that employee's observations of the thirty days up
    // to the reference day (nullptr without the right).
    static TControlObjectEMPLOYEE_OBSERVATIONS_RPT* ShowForEmployee(const std::string& uuid,
                                                                    const QDate& reference);
    void RunForEmployee(const std::string& uuid, const QDate& reference);

    QCheckBox* Dates() const;
    QDateEdit* StartDate() const;
    QDateEdit* EndDate() const;
    // The chosen employee's UUID ("" while none is chosen).
    std::string EmployeeUUID() const;

    void RunReport() override;
    void ReportReceived(protocol::TClientServerMessage& reply) override;
    QString GetReportTitle() const override;
    void PrepareForm() override;
    void FindItemLoaded(protocol::TClientServerMessage& request,
                        protocol::TClientServerMessage& reply) override;
    void FindItemLoadFailed(protocol::TClientServerMessage& request,
                            protocol::TClientServerMessage& reply) override;

  private:
    // The grid shows no rows (an employee's rows never stay under another name).
    void dropRows();
};

extern const TFormClass TFrmEMPLOYEE_OBSERVATIONS_RPT;

}  // namespace client::reports
