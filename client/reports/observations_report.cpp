#include "client/reports/observations_report.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>

#include "client/framework/client_helpers.h"
#include "client/framework/frame_controls.h"
#include "client/framework/grid_sort_proxy.h"
#include "client/net/base_client.h"
#include "client/reports/report_form.h"
#include "client/staff/employees.h"

namespace client::reports {

namespace {

// The lookup of the employee (field NAME), the only one.
constexpr int kEmployeeLookup = 0;

// Paints each row with the background whose integer value its COLOR holds
// (the default background when it holds no integer).
class TRowColourDelegate final : public QStyledItemDelegate {
  public:
    TRowColourDelegate(const TMemTableModel& model, const QSortFilterProxyModel& proxy,
                       QObject* parent)
        : QStyledItemDelegate(parent), m_model(model), m_proxy(proxy) {}

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const protocol::MemTable* table = m_model.Table();
        if (!table || !table->active()) return;
        const int field = table->fieldIndex("COLOR");
        const int row = m_proxy.mapToSource(index).row();
        if (field < 0 || row < 0 || static_cast<size_t>(row) >= table->rowCount() ||
            table->isNull(static_cast<size_t>(row), field))
            return;
        bool ok = false;
        const qlonglong value =
            QString::fromStdString(table->cellAsString(static_cast<size_t>(row), field))
                .trimmed()
                .toLongLong(&ok);
        if (!ok) return;
        // A Windows colour reference: 0x00BBGGRR.
        option->backgroundBrush =
            QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
    }

  private:
    const TMemTableModel& m_model;
    const QSortFilterProxyModel& m_proxy;
};

TBaseForm* createWindow(QWidget* parent) {
    auto* form = new TFrmBaseReport(parent);
    form->setObjectName(QStringLiteral("TFrmEMPLOYEE_OBSERVATIONS_RPT"));
    TFrameBuilder b(form->ParamPanel(), "Parametros");
    b.AddLookup("NAME", QStringLiteral("Empleado:"));
    QCheckBox* dates = b.AddCheck("FECHAS");
    dates->setText(QStringLiteral("Fechas:"));
    b.AddDate("START_DATE", QStringLiteral("Desde:"))->setCalendarPopup(true);
    b.AddDate("END_DATE", QStringLiteral("Hasta:"))->setCalendarPopup(true);
    form->ParamPanel()->layout()->addWidget(b.Frame());
    auto* footer = new QLabel(form);
    footer->setObjectName(QStringLiteral("FooterLines"));
    form->layout()->addWidget(footer);
    form->ReportGrid()->setItemDelegate(
        new TRowColourDelegate(*form->Model(), *form->Proxy(), form->ReportGrid()));
    return form;
}

}  // namespace

const TFormClass TFrmEMPLOYEE_OBSERVATIONS_RPT{"TFrmEMPLOYEE_OBSERVATIONS_RPT", &createWindow};

TControlObjectEMPLOYEE_OBSERVATIONS_RPT::TControlObjectEMPLOYEE_OBSERVATIONS_RPT()
    : TControlObjectBASE_REPORT(kClassName) {
    SecurityKey = "SIR_EMPLOYEE_OBS";
    BrowseCaption = QStringLiteral("Observaciones del empleado");
    InfoCommand = "EMPLOYEE_OBSERVATIONS_RPT_INFO";
    FormClass = &TFrmEMPLOYEE_OBSERVATIONS_RPT;
    AddKeyField("UUID");
    AddField("NAME", "Empleado", {}, 0, {}, 0, 50, TFieldKind::Text);
    AddFindItem("EMPLOYEES_INFO", "EMPLOYEES_SEARCH", {}, 1, &staff::TFrmDetalleEMPLOYEES,
                &ClassOf<staff::TControlObjectEMPLOYEES>(), {"UUID", "NAME"}, {"UUID", "NAME"},
                "NAME");
    TGridColumn colour{"COLOR", QString(), TFieldKind::Integer};
    colour.Visible = false;
    SetReportColumns({{"OBSERVATION_DATE", QStringLiteral("Fecha"), TFieldKind::Date},
                      {"KIND_DESC", QStringLiteral("Tipo"), TFieldKind::Text},
                      {"DESCRIPTION", QStringLiteral("Descripcion"), TFieldKind::Text},
                      colour});
}

QCheckBox* TControlObjectEMPLOYEE_OBSERVATIONS_RPT::Dates() const {
    return Form ? Form->findChild<QCheckBox*>(QStringLiteral("FECHAS")) : nullptr;
}
QDateEdit* TControlObjectEMPLOYEE_OBSERVATIONS_RPT::StartDate() const {
    return Form ? Form->findChild<QDateEdit*>(QStringLiteral("START_DATE")) : nullptr;
}
QDateEdit* TControlObjectEMPLOYEE_OBSERVATIONS_RPT::EndDate() const {
    return Form ? Form->findChild<QDateEdit*>(QStringLiteral("END_DATE")) : nullptr;
}

TControlObjectEMPLOYEE_OBSERVATIONS_RPT* TControlObjectEMPLOYEE_OBSERVATIONS_RPT::ShowForEmployee(
    const std::string& uuid, const QDate& reference) {
    auto* report = dynamic_cast<TControlObjectEMPLOYEE_OBSERVATIONS_RPT*>(
        OpenForm(ClassOf<TControlObjectEMPLOYEE_OBSERVATIONS_RPT>(), nullptr, -1, true, false));
    if (report) report->RunForEmployee(uuid, reference);
    return report;
}

void TControlObjectEMPLOYEE_OBSERVATIONS_RPT::RunForEmployee(const std::string& uuid,
                                                             const QDate& reference) {
    const std::string key = QString::fromStdString(uuid).trimmed().toStdString();
    if (key.empty() || !Dates()) return;
    StartDate()->setDate(reference.addDays(-30));
    EndDate()->setDate(reference);
    Dates()->setChecked(true);
    if (TControlObjectFindItem* item = FindItems(kEmployeeLookup)) {
        item->Key = key;
        LoadFindItem(kEmployeeLookup, {});
    }
}

void TControlObjectEMPLOYEE_OBSERVATIONS_RPT::PrepareForm() {
    // A name typed over the chosen one drops that employee, and the rows
    // shown for it, until the typed name is looked up. Enter in the field
    // is every lookup's: what was typed is looked up (the report runs once
    // it names one employee) and the focus moves on.
    if (auto* name = Form ? Form->findChild<QLineEdit*>(QStringLiteral("NAME")) : nullptr) {
        connect(name, &QLineEdit::textEdited, this, [this] {
            if (TControlObjectField* key = FieldByName("UUID")) key->SetValue(QString());
            dropRows();
        });
    }
    if (Dates()) {
        Dates()->setChecked(false);
        StartDate()->setDate(QDate::currentDate());
        EndDate()->setDate(QDate::currentDate());
    }
    TControlObjectBASE_REPORT::PrepareForm();
}

void TControlObjectEMPLOYEE_OBSERVATIONS_RPT::FindItemLoaded(
    protocol::TClientServerMessage& request, protocol::TClientServerMessage& reply) {
    TControlObjectBASE_REPORT::FindItemLoaded(request, reply);
    // A name that matched several employees opens the selection window
    // first; the report runs once one employee is chosen.
    if (!EmployeeUUID().empty()) RerunReport();
}

std::string TControlObjectEMPLOYEE_OBSERVATIONS_RPT::EmployeeUUID() const {
    const TControlObjectField* key = FieldByName("UUID");
    return key ? toWire(key->GetValue().toString().trimmed()) : std::string();
}

void TControlObjectEMPLOYEE_OBSERVATIONS_RPT::dropRows() {
    // Nor does the report of the employee before, still on its way.
    DropPendingReport();
    if (!GridDataSet || !GridDataSet->active() || GridDataSet->isEmpty()) return;
    GridDataSet->emptyTable();
    if (Model) Model->SetTable(GridDataSet.get());
    if (auto* footer = Form ? Form->findChild<QLabel*>(QStringLiteral("FooterLines")) : nullptr)
        footer->setText(QStringLiteral("Lineas: 0"));
}

void TControlObjectEMPLOYEE_OBSERVATIONS_RPT::FindItemLoadFailed(
    protocol::TClientServerMessage& request, protocol::TClientServerMessage& reply) {
    // The name matched no employee: the server's text says so, and no
    // other employee's rows stay under it.
    dropRows();
    TControlObjectBASE_REPORT::FindItemLoadFailed(request, reply);
}

void TControlObjectEMPLOYEE_OBSERVATIONS_RPT::RunReport() {
    const std::string employee = EmployeeUUID();
    auto* name = Form ? Form->findChild<QLineEdit*>(QStringLiteral("NAME")) : nullptr;
    if (employee.empty() && name && !name->text().trimmed().isEmpty()) {
        // The name the field shows is not looked up yet (or its search is
        // on the way): the report runs once it names one employee
        // (FindItemLoaded), or the search's failure is the one message.
        if (!LookupPending(kEmployeeLookup)) LookupTyped("NAME");
        return;
    }
    if (employee.empty()) {
        ShowError(QStringLiteral("Elija el empleado (F4 o el botón de \"Empleado:\")."));
        if (name) name->setFocus();
        return;
    }
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    request.SetAsString("EMPLOYEE_UUID", employee);
    if (Dates()) {
        request.SetAsDateTime("START_DATE", ToWireDate(StartDate()->date()));
        request.SetAsDateTime("END_DATE", ToWireDate(EndDate()->date()));
        request.SetAsBoolean("DATES", Dates()->isChecked());
    }
    TControlObjectBASE_REPORT::RunReport();
}

void TControlObjectEMPLOYEE_OBSERVATIONS_RPT::ReportReceived(
    protocol::TClientServerMessage& reply) {
    TControlObjectBASE_REPORT::ReportReceived(reply);
    if (auto* footer = Form ? Form->findChild<QLabel*>(QStringLiteral("FooterLines")) : nullptr)
        footer->setText(
            QStringLiteral("Lineas: %1").arg(GridDataSet ? GridDataSet->rowCount() : 0));
}

QString TControlObjectEMPLOYEE_OBSERVATIONS_RPT::GetReportTitle() const {
    const auto* name = Form ? Form->findChild<QLineEdit*>(QStringLiteral("NAME")) : nullptr;
    return QStringLiteral("Observaciones - ") + (name ? name->text() : QString());
}

}  // namespace client::reports
