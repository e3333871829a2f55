/*
 * Asks for the messages processed since a chosen moment, or for all of them, and shows the reply
 * in the report grid. createWindow builds the parameter controls under fixed names, and the
 * accessors find them again by those names, giving null while there is no form. RunReport turns
 * the controls into request fields and hands over to the base class; ReportReceived lets the base
 * class take the reply and then widens the columns. ShowSince, also reached through the registered
 * opener, fills the controls and runs the report in one go.
 */
#include "client/reports/processed_messages_report.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLayout>
#include <QTableView>
#include <QTimeEdit>
#include <algorithm>

#include "client/framework/client_helpers.h"
#include "client/framework/frame_controls.h"
#include "client/framework/image_icons.h"
#include "client/framework/window_openers.h"
#include "client/net/base_client.h"
#include "client/reports/report_form.h"

namespace client::reports {

namespace {

// The names START_DATE, START_TIME and VIEW_ALL must match those the accessors search for.
TBaseForm* createWindow(QWidget* parent) {
    auto* form = new TFrmBaseReport(parent);
    form->setObjectName(QStringLiteral("TFrmPROCESSED_MESSAGES"));
    TFrameBuilder b(form->ParamPanel(), "Parametros");
    b.AddDate("START_DATE", QStringLiteral("Ver desde:"));
    QTimeEdit* time = b.AddTime("START_TIME", QStringLiteral("Hora:"));
    time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b.AddCheck("VIEW_ALL")->setText(QStringLiteral("Mostrar Todos"));
    form->ParamPanel()->layout()->addWidget(b.Frame());
    return form;
}

}  // namespace

const TFormClass TFrmPROCESSED_MESSAGES{"TFrmPROCESSED_MESSAGES", &createWindow};

void RegisterProcessedMessagesOpener() {
    RegisterWindowOpener(
        QStringLiteral("TFrmPROCESSED_MESSAGES"), [](const QVariantMap& arguments) {
            // A missing or unreadable argument gives an invalid date, and the window then starts
            // from the current moment.
            const QDateTime moment = arguments.value(QStringLiteral("START_DATETIME")).toDateTime();
            TControlObjectPROCESSED_MESSAGES::ShowSince(
                moment.isValid() ? moment : QDateTime::currentDateTime());
        });
}

TControlObjectPROCESSED_MESSAGES::TControlObjectPROCESSED_MESSAGES()
    : TControlObjectBASE_REPORT(kClassName) {
    SecurityKey = "SI_MSGS_PROCS";
    BrowseCaption = QStringLiteral("Mensajes procesados");
    InfoCommand = "PROCESSED_MESSAGES_INFO";
    FormClass = &TFrmPROCESSED_MESSAGES;
    ImageIndex = images::kProcessedMessages;
    SetReportColumns(
        {{"PROCESS_DATETIME", QStringLiteral("Fecha/Hora proceso"), TFieldKind::DateTime},
         {"BRANCH_NAME", QStringLiteral("Sucursal"), TFieldKind::Text},
         {"MESSAGE_KIND", QStringLiteral("Tipo de Mensaje"), TFieldKind::Text},
         {"DESCRIPTION", QStringLiteral("Descripción"), TFieldKind::Text},
         {"PROCESS_STATUS", QStringLiteral("Procesado"), TFieldKind::Boolean},
         {"ERROR_MESSAGE", QStringLiteral("Error"), TFieldKind::Text}});
    // Oldest first; the name has to be one of the columns set above.
    SetDefaultSort("PROCESS_DATETIME", Qt::AscendingOrder);
}

QDateEdit* TControlObjectPROCESSED_MESSAGES::StartDate() const {
    return Form ? Form->findChild<QDateEdit*>(QStringLiteral("START_DATE")) : nullptr;
}
QTimeEdit* TControlObjectPROCESSED_MESSAGES::StartTime() const {
    return Form ? Form->findChild<QTimeEdit*>(QStringLiteral("START_TIME")) : nullptr;
}
QCheckBox* TControlObjectPROCESSED_MESSAGES::ViewAll() const {
    return Form ? Form->findChild<QCheckBox*>(QStringLiteral("VIEW_ALL")) : nullptr;
}

TControlObjectPROCESSED_MESSAGES* TControlObjectPROCESSED_MESSAGES::ShowSince(
    const QDateTime& moment) {
    // Null when no window of this class came back, and nothing is run in that case.
    auto* report = dynamic_cast<TControlObjectPROCESSED_MESSAGES*>(
        OpenForm(ClassOf<TControlObjectPROCESSED_MESSAGES>(), nullptr, -1, true, false));
    if (report) report->RunSince(moment);
    return report;
}

void TControlObjectPROCESSED_MESSAGES::RunSince(const QDateTime& moment) {
    // Testing one control is enough: createWindow adds all three together.
    if (!StartDate()) return;
    StartDate()->setDate(moment.date());
    StartTime()->setTime(moment.time());
    ViewAll()->setChecked(false);
    // Enabled explicitly because toggled fires on a change and not when the box was already clear.
    StartDate()->setEnabled(true);
    StartTime()->setEnabled(true);
    RunReport();
}

void TControlObjectPROCESSED_MESSAGES::FrameCreated() {
    TControlObjectBASE_REPORT::FrameCreated();
    if (QCheckBox* all = ViewAll()) {
        connect(all, &QCheckBox::toggled, this, [this](bool on) {
            // Greys the fields out but keeps their values, so clearing the box brings the same
            // moment back.
            StartDate()->setEnabled(!on);
            StartTime()->setEnabled(!on);
        });
    }
}

void TControlObjectPROCESSED_MESSAGES::PrepareForm() {
    if (StartDate()) {
        // Read once, so that date and time belong to the same instant even around midnight.
        const QDateTime now = QDateTime::currentDateTime();
        StartDate()->setDate(now.date());
        StartTime()->setTime(now.time());
        ViewAll()->setChecked(false);
    }
    TControlObjectBASE_REPORT::PrepareForm();
}

void TControlObjectPROCESSED_MESSAGES::RunReport() {
    protocol::TClientServerMessage& request = RequestMessage();
    // Drops the fields of the previous run, since the same message object is filled again.
    request.Clear();
    if (StartDate()) {
        // The time to the second, as shown.
        const QTime time = StartTime()->time();
        // Milliseconds the control may still hold are cut: 14:03:27.850 is sent as 14:03:27. The
        // date and time go along even when VIEW_ALL is true.
        request.SetAsDateTime(
            "START_DATETIME",
            ToWireDateTime(
                QDateTime(StartDate()->date(), QTime(time.hour(), time.minute(), time.second()))));
        request.SetAsBoolean("VIEW_ALL", ViewAll()->isChecked());
    }
    TControlObjectBASE_REPORT::RunReport();
}

void TControlObjectPROCESSED_MESSAGES::ReportReceived(protocol::TClientServerMessage& reply) {
    TControlObjectBASE_REPORT::ReportReceived(reply);
    // The texts are long and the rows few: each column as wide as its
    // content, within reason.
    if (GridView && GridDataSet && !GridDataSet->isEmpty()) {
        QHeaderView* header = GridView->horizontalHeader();
        for (int column = 0; column < header->count(); ++column) {
            if (GridView->isColumnHidden(column)) continue;
            // Read before resizing, because the old width is the lower limit below.
            const int before = header->sectionSize(column);
            GridView->resizeColumnToContents(column);
            // Content plus 8 pixels, never narrower than before and at most 420. From a width of
            // 100, content of 150 gives 158, content of 60 stays at 100 and content of 600 stops
            // at 420.
            header->resizeSection(column, std::clamp(header->sectionSize(column) + 8, before, 420));
        }
    }
}

QString TControlObjectPROCESSED_MESSAGES::GetReportTitle() const {
    return QStringLiteral("Mensajes procesados");
}

}  // namespace client::reports
