#pragma once
// The punches of all employees on one day ("Accesos de empleados por día"):
// the day's sheet of the server (DAY_EMPLOYEES_ACCESSES_INFO), one row per
// employee and pairing line, runs at once when the window opens and again
// whenever the day changes. Live: a punch pushed (added, changed, or
// gathered from a terminal) for the day shown runs the report again; one
// for another day does not.
//
// Owned by its window; main thread only.

#include "client/reports/base_report.h"

class QDateEdit;

namespace client::reports {

class TControlObjectDAY_EMPLOYEES_ACCESSES final : public TControlObjectBASE_REPORT {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectDAY_EMPLOYEES_ACCESSES";
    TControlObjectDAY_EMPLOYEES_ACCESSES();

    // The day shown (REPORT_DATE).
    QDateEdit* ReportDate() const;

    void RunReport() override;
    void ReportReceived(protocol::TClientServerMessage& reply) override;
    QString GetReportTitle() const override;
    void FrameCreated() override;
    void PrepareForm() override;
    void ServerNotification(protocol::TClientServerMessage& message) override;
};

extern const TFormClass TFrmDAY_EMPLOYEES_ACCESSES;

}  // namespace client::reports
