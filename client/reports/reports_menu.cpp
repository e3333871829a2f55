#include "client/reports/reports_menu.h"

#include "client/framework/window_host.h"
#include "client/framework/window_openers.h"
#include "client/reports/attendance_report.h"
#include "client/reports/day_accesses_report.h"
#include "client/reports/observations_report.h"
#include "client/reports/processed_messages_report.h"
#include "client/reports/punch_import_export.h"
#include "client/reports/punch_masks.h"

namespace client::reports {

namespace {

// An entry of a window of its own: a new one each time (forceNew), or the
// open one brought to the front.
template <class T>
void openEntry(TWindowHost& host, const char* handler, bool forceNew) {
    host.SetActionHandler(QString::fromLatin1(handler), [forceNew] {
        TControlObject::OpenForm(ClassOf<T>(), nullptr, -1, forceNew, false);
    });
}

}  // namespace

void InstallReportActions(TWindowHost& host) {
    // The menu brings an open attendance report to the front; other
    // windows open a new one by name ("ATTENDANCE_REPORT").
    host.SetActionHandler(QStringLiteral("MnuReporteAsistenciaClick"), [] {
        TControlObject::OpenForm(ClassOf<TControlObjectATTENDANCE_REPORT>(), nullptr, -1, false,
                                 false);
    });
    RegisterAttendanceReportOpener();
    // An employee's observations of the thirty days up to END_DATE (today
    // without one), as the employees' contextual action asks for them.
    RegisterWindowOpener(QStringLiteral("EMPLOYEE_OBSERVATIONS_RPT"), [](const QVariantMap& a) {
        const QDate end = a.value(QStringLiteral("END_DATE")).toDate();
        TControlObjectEMPLOYEE_OBSERVATIONS_RPT::ShowForEmployee(
            a.value(QStringLiteral("EMPLOYEE_UUID")).toString().toStdString(),
            end.isValid() ? end : QDate::currentDate());
    });
    openEntry<TControlObjectDAY_EMPLOYEES_ACCESSES>(host, "MnuEmployeeAccessesClick", false);
    openEntry<TControlObjectEMPLOYEE_OBSERVATIONS_RPT>(host, "MnuEmployeeObservationsClick", true);
    openEntry<TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT>(host, "MnuImpExpFichadasClick", true);
    openEntry<TControlObjectPROCESSED_MESSAGES>(host, "MnuProcessedMessagesClick", true);
    RegisterProcessedMessagesOpener();
    host.SetActionHandler(QStringLiteral("MnuTiposMascaraImpExpClick"), [] {
        TControlObject::Browse(ClassOf<TControlObjectEMPLOYEE_ACCESSES_MASK_TYPES>(),
                               &TFrmDetalleEMPLOYEE_ACCESSES_MASK_TYPES, -1, false);
    });
}

}  // namespace client::reports
