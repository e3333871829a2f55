/*
 * Shows one day's employee punches and keeps them current. Opening the window, changing the date
 * and a pushed punch for the shown day all end in RerunReport, which calls RunReport to put the
 * date in the request before the base sends it. The date edit is the only state behind the
 * request, the caption and the printed title. ReportReceived renames the window once the rows are
 * in.
 */
#include "client/reports/day_accesses_report.h"

#include <QDateEdit>
#include <QLayout>
#include <QSet>
#include <algorithm>
#include <array>

#include "client/framework/client_helpers.h"
#include "client/framework/frame_controls.h"
#include "client/net/base_client.h"
#include "client/reports/report_form.h"
#include "protocol/ascii.h"
#include "protocol/date_time.h"

namespace client::reports {

namespace {

// The pushes of a stored, changed or gathered punch.
constexpr std::array<const char*, 3> kPunchPushes = {
    "EMPLOYEE_ACCESSES_ADD", "EMPLOYEE_ACCESSES_UPDATE", "MULTI_CLOCK_POST_EVENT"};

// The name REPORT_DATE is the one ReportDate searches for among the window's children; the two
// must stay equal.
TBaseForm* createWindow(QWidget* parent) {
    auto* form = new TFrmBaseReport(parent);
    form->setObjectName(QStringLiteral("TFrmDAY_EMPLOYEES_ACCESSES"));
    TFrameBuilder b(form->ParamPanel(), "Parametros");
    QDateEdit* date = b.AddDate("REPORT_DATE", QStringLiteral("Fecha:"));
    date->setCalendarPopup(true);
    form->ParamPanel()->layout()->addWidget(b.Frame());
    return form;
}

// Gives 13 columns: 4 for the employee, 4 pairs of entry and exit, and the total. ENT_1 is section
// 4, EXIT_4 section 11 and TOTAL section 12. The captions repeat from pair to pair, so only the
// field names tell the pairs apart.
std::vector<TGridColumn> dayColumns() {
    std::vector<TGridColumn> columns = {
        {"EMPLOYEE_NAME", QStringLiteral("Empleado"), TFieldKind::Text},
        {"EMPLOYEE_FILE", QStringLiteral("Legajo"), TFieldKind::Integer},
        {"SECTOR_DESC", QStringLiteral("Sector"), TFieldKind::Text},
        {"TIPOHORARIO_DESC", QStringLiteral("Tipo de Horario"), TFieldKind::Text},
    };
    for (int n = 1; n <= 4; ++n) {
        const std::string i = std::to_string(n);
        columns.push_back({"ENT_" + i, QStringLiteral("Entrada"), TFieldKind::Time});
        columns.push_back({"EXIT_" + i, QStringLiteral("Salida"), TFieldKind::Time});
    }
    columns.push_back({"TOTAL", QStringLiteral("Total"), TFieldKind::Time});
    return columns;
}

// The days of the pushed punches: the date part of ACCESS_DATETIME_DATE
// (a hand punch) or of ACCESS_DATETIME in the rows of dataset 0, else in
// the message's own fields.
QSet<QDate> pushedDays(protocol::TClientServerMessage& message) {
    // A set, so many punches of one day count once. It stays empty when the message carries no
    // date, and such a push then matches no shown day.
    QSet<QDate> days;
    static constexpr const char* kFields[] = {"ACCESS_DATETIME_DATE", "ACCESS_DATETIME"};
    if (message.DatasetCount() > 0) {
        protocol::MemTable& rows = message.Dataset(0);
        for (const char* name : kFields) {
            const int field = rows.fieldIndex(name);
            if (field < 0) continue;
            for (size_t row = 0; row < rows.rowCount(); ++row)
                if (!rows.isNull(row, field))
                    days.insert(
                        FromWireDate(protocol::DateTime::fromDays(rows.cellAsFloat(row, field))));
            // The first field that yields a day settles it: ACCESS_DATETIME is read only when
            // ACCESS_DATETIME_DATE is absent or null in every row.
            if (!days.isEmpty()) return days;
        }
    }
    // Reached without a dataset, and also when the rows of dataset 0 gave no day.
    for (const char* name : kFields) {
        if (!message.HasParam(name)) continue;
        days.insert(FromWireDate(message.GetAsDateTime(name)));
        break;
    }
    return days;
}

}  // namespace

const TFormClass TFrmDAY_EMPLOYEES_ACCESSES{"TFrmDAY_EMPLOYEES_ACCESSES", &createWindow};

TControlObjectDAY_EMPLOYEES_ACCESSES::TControlObjectDAY_EMPLOYEES_ACCESSES()
    : TControlObjectBASE_REPORT(kClassName) {
    SecurityKey = "SIR_DAY_ACCESSES";
    BrowseCaption = QString::fromUtf8("Accesos de empleados por día");
    InfoCommand = "DAY_EMPLOYEES_ACCESSES_INFO";
    HelpContext = 1440;
    FormClass = &TFrmDAY_EMPLOYEES_ACCESSES;
    // Set in the constructor because the base builds the grid from them in PrepareForm. No default
    // sort is given, so without a stored order the rows keep the server's.
    SetReportColumns(dayColumns());
}

// Null until the window exists, so callers test the result.
QDateEdit* TControlObjectDAY_EMPLOYEES_ACCESSES::ReportDate() const {
    return Form ? Form->findChild<QDateEdit*>(QStringLiteral("REPORT_DATE")) : nullptr;
}

void TControlObjectDAY_EMPLOYEES_ACCESSES::FrameCreated() {
    TControlObjectBASE_REPORT::FrameCreated();
    if (QDateEdit* date = ReportDate())
        connect(date, &QDateEdit::dateChanged, this, [this] { RerunReport(); });
}

void TControlObjectDAY_EMPLOYEES_ACCESSES::PrepareForm() {
    if (QDateEdit* date = ReportDate()) {
        // FrameCreated has already connected dateChanged, so an unblocked setDate would run the
        // report before the base has built the grid. The blocker ends with this block, and the
        // single first run is the explicit one below.
        const QSignalBlocker quiet(date);
        date->setDate(QDate::currentDate());
    }
    TControlObjectBASE_REPORT::PrepareForm();
    RerunReport();
}

// The request message is shared by the connection, so it is cleared before filling and filled
// right before the base takes it.
void TControlObjectDAY_EMPLOYEES_ACCESSES::RunReport() {
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    if (QDateEdit* date = ReportDate()) request.SetAsDate("REPORT_DATE", ToWireDate(date->date()));
    TControlObjectBASE_REPORT::RunReport();
}

// The date edit can be trusted to match the rows: a date changed while the request was on its way
// asks again, and the older reply never gets here. A failed run keeps both the former rows and the
// former caption.
void TControlObjectDAY_EMPLOYEES_ACCESSES::ReportReceived(protocol::TClientServerMessage& reply) {
    TControlObjectBASE_REPORT::ReportReceived(reply);
    if (QDateEdit* date = ReportDate())
        BrowseCaption = QStringLiteral("Accesos del ") + date->date().toString("dd/MM/yyyy");
    UpdateCaption();
}

// Never empty, so printing does not fall back to the window's caption.
QString TControlObjectDAY_EMPLOYEES_ACCESSES::GetReportTitle() const {
    const QDateEdit* date = ReportDate();
    return QStringLiteral("Accesos de Empleados - Dia: ") +
           (date ? date->date().toString("dd/MM/yyyy") : QString());
}

void TControlObjectDAY_EMPLOYEES_ACCESSES::ServerNotification(
    protocol::TClientServerMessage& message) {
    const std::string server = protocol::upperAscii(message.GetAsString("Server"));
    const bool punch =
        std::find(kPunchPushes.begin(), kPunchPushes.end(), server) != kPunchPushes.end();
    // Pushes that come while a request is on its way do not pile up: three of them lead to one
    // more request, sent when the pending one answers. The base gets the message in either case.
    if (punch && ReportDate() && pushedDays(message).contains(ReportDate()->date())) RerunReport();
    TControlObjectBASE_REPORT::ServerNotification(message);
}

}  // namespace client::reports
