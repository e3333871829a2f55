/*
 * Builds the window that exports punches to a text file or imports them from one, and the
 * controller that drives it. createWindow gives each widget an object name, and the controller
 * finds the widgets again by those names, so the two must stay in step. FrameCreated wires the
 * buttons once the window exists and PrepareForm resets the inputs. Export and Import both go
 * through checked, fill the request message and send it; their reply handlers clear the status
 * bar, inform the user and emit transferEnded. Stop emits no signal of its own.
 */
#include "client/reports/punch_import_export.h"

#include <QAction>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/frame_controls.h"
#include "client/framework/image_icons.h"
#include "client/net/base_client.h"
#include "client/net/nested_loop.h"
#include "client/reports/base_report.h"
#include "client/reports/punch_masks.h"
#include "client/reports/report_form.h"

namespace client::reports {

namespace {

// Qt splits the filters at ";;" and preselects the first, so the dialogs open on text files and
// the second entry lifts that limit.
const QString kTextFilter = QStringLiteral("Archivos de Texto (*.txt);;Todos Los Archivos (*)");

QPushButton* addButton(QWidget* page, const char* name, const QString& text, const char* icon) {
    auto* button = new QPushButton(ThemeIcon(QString::fromLatin1(icon)), text, page);
    button->setObjectName(QString::fromLatin1(name));
    // Under the fields, as wide as its caption.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // In a form layout the empty label keeps the button in the field column. The fallback needs
    // the page to have some layout already, as it is used unchecked.
    if (auto* rows = qobject_cast<QFormLayout*>(page->layout()))
        rows->addRow(QString(), button);
    else
        page->layout()->addWidget(button);
    return button;
}

TBaseForm* createWindow(QWidget* parent) {
    auto* form = new TBaseForm(parent);
    form->setObjectName(QStringLiteral("TFrmEMPLOYEE_ACCESSES_IMPORT_EXPORT"));
    auto* layout = new QVBoxLayout(form);
    auto* bar = new QToolBar(QStringLiteral("Menu"), form);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(16, 16));
    QAction* close =
        bar->addAction(ThemeIcon(QStringLiteral("window-close")), QStringLiteral("Cerrar"));
    close->setObjectName(QStringLiteral("TBTREPORTCLOSE"));
    close->setShortcut(Qt::Key_Escape);
    QObject::connect(close, &QAction::triggered, form, &TBaseForm::CloseWindow);
    layout->addWidget(bar);

    // The mask stands above the tabs, not in one of them, because both transfers send it.
    TFrameBuilder mask(form, "Mascara");
    mask.AddLookup("EXPORT_MASK_DESC", QStringLiteral("Mascara:"));
    mask.AddLabel("EXPORT_MASK_MASK", QString());
    layout->addWidget(mask.Frame());

    auto* pages = new QTabWidget(form);
    pages->setObjectName(QStringLiteral("Pages"));
    TFrameBuilder exporting(pages, "Exportacion");
    exporting.AddLookup("EXPORT_FILENAME", QStringLiteral("Archivo:"));
    exporting.AddDate("EXPORT_START_DATE", QStringLiteral("Fecha Inicial:"))
        ->setCalendarPopup(true);
    exporting.AddDate("EXPORT_END_DATE", QStringLiteral("Fecha Final:"))->setCalendarPopup(true);
    addButton(exporting.Frame(), "btnExportar", QStringLiteral("&Exportar"), "document-save");
    pages->addTab(exporting.Frame(), QStringLiteral("Exportacion"));
    TFrameBuilder importing(pages, "Importacion");
    importing.AddLookup("IMPORT_FILENAME", QStringLiteral("Archivo:"));
    addButton(importing.Frame(), "btnImportar", QStringLiteral("&Importar"), "document-open");
    pages->addTab(importing.Frame(), QStringLiteral("Importacion"));
    // The stretch of 1 gives the tabs all the spare height; the bars keep their own.
    layout->addWidget(pages, 1);

    QToolBar* status = BuildStatusBar(form);
    layout->addWidget(status);
    form->resize(560, 360);
    return form;
}

// Null without a window, and also when the name exists on a widget of another type. findChild
// matches base classes too, which is why EXPORT_FILENAME can be fetched as a QLineEdit by the
// accessor and as a TButtonEdit in FrameCreated.
template <class T>
T* child(const TControlObject& c, const char* name) {
    return c.Form ? c.Form->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

}  // namespace

const TFormClass TFrmEMPLOYEE_ACCESSES_IMPORT_EXPORT{"TFrmEMPLOYEE_ACCESSES_IMPORT_EXPORT",
                                                     &createWindow};

TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT()
    : TControlObject(kClassName) {
    SecurityKey = "SI_IMP_EXP_EXECUTE";
    BrowseCaption = QStringLiteral("Importar/Exportar Fichadas");
    HelpContext = 1340;
    FormClass = &TFrmEMPLOYEE_ACCESSES_IMPORT_EXPORT;
    // The reply handlers capture a bare this, and the controller goes with its window, so no
    // request may outlive the window.
    CancelRequestsOnClose(*this);
    // The key has no editor in the window; it is the value checked tests and the requests send.
    // The two text fields below are only for the user to see.
    AddKeyField("EXPORT_MASK_UUID");
    AddField("EXPORT_MASK_DESC", "Mascara", {}, 0, {}, 0, 50, TFieldKind::Text);
    AddField("EXPORT_MASK_MASK", "Mascara", {}, 0, {}, 0, 100, TFieldKind::Text);
    // The two name lists pair up by position: UUID goes to EXPORT_MASK_UUID, DESCRIPTION to
    // EXPORT_MASK_DESC, MASK to EXPORT_MASK_MASK. Being the first one added, this is the item 0
    // that ChooseMask uses.
    AddFindItem("EMPLOYEE_ACCESSES_MASK_TYPES_INFO", "EMPLOYEE_ACCESSES_MASK_TYPES_SEARCH", {}, 1,
                &TFrmDetalleEMPLOYEE_ACCESSES_MASK_TYPES,
                &ClassOf<TControlObjectEMPLOYEE_ACCESSES_MASK_TYPES>(),
                {"UUID", "DESCRIPTION", "MASK"},
                {"EXPORT_MASK_UUID", "EXPORT_MASK_DESC", "EXPORT_MASK_MASK"}, "EXPORT_MASK_DESC");
}

QLineEdit* TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::ExportFileName() const {
    return child<QLineEdit>(*this, "EXPORT_FILENAME");
}
QLineEdit* TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::ImportFileName() const {
    return child<QLineEdit>(*this, "IMPORT_FILENAME");
}
QDateEdit* TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::ExportStartDate() const {
    return child<QDateEdit>(*this, "EXPORT_START_DATE");
}
QDateEdit* TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::ExportEndDate() const {
    return child<QDateEdit>(*this, "EXPORT_END_DATE");
}

void TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::ChooseMask(const std::string& uuid) {
    if (TControlObjectFindItem* item = FindItems(0)) {
        // The key has to be set before the load, which takes only the item's index.
        item->Key = uuid;
        LoadFindItem(0, {});
    }
}

void TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::FrameCreated() {
    TControlObject::FrameCreated();
    if (!Form) return;
    connect(child<QPushButton>(*this, "btnExportar"), &QPushButton::clicked, this,
            [this] { Export(); });
    connect(child<QPushButton>(*this, "btnImportar"), &QPushButton::clicked, this,
            [this] { Import(); });
    // mnuStop is made by BuildStatusBar, so createWindow must have added that bar before this
    // runs.
    connect(child<QAction>(*this, "mnuStop"), &QAction::triggered, this, [this] { Stop(); });
    auto* exportFile = child<TButtonEdit>(*this, "EXPORT_FILENAME");
    connect(exportFile, &TButtonEdit::findRequested, this, [this, exportFile] {
        NestedLoop loop;
        const QString name =
            QFileDialog::getSaveFileName(Form, QString(), exportFile->text(), kTextFilter);
        // A cancelled dialog returns an empty name; the name already in the edit then stays.
        if (!name.isEmpty()) exportFile->setText(name);
    });
    auto* importFile = child<TButtonEdit>(*this, "IMPORT_FILENAME");
    connect(importFile, &TButtonEdit::findRequested, this, [this, importFile] {
        NestedLoop loop;
        const QString name =
            QFileDialog::getOpenFileName(Form, QString(), importFile->text(), kTextFilter);
        if (!name.isEmpty()) importFile->setText(name);
    });
}

void TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::PrepareForm() {
    TControlObject::PrepareForm();
    if (!Form) return;
    ExportFileName()->clear();
    ImportFileName()->clear();
    // Opened on 31 March, the window offers 1 March to 31 March.
    ExportStartDate()->setDate(QDate::currentDate().addDays(-30));
    ExportEndDate()->setDate(QDate::currentDate());
    ShowProgress({}, 0);
}

// Asks for the pending requests instead of keeping a flag, so no handler has to reset anything
// when a transfer ends.
bool TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::Running() const {
    return HasPendingRequests(*this);
}

void TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::ShowProgress(const std::string& text,
                                                                 double percent) {
    // The text arrives in the wire's encoding and is converted for display. An empty text with 0
    // hides the bar, which is how the other methods clear it.
    ShowStatus(Form, fromWire(text), percent);
}

// Reports one problem at a time, the file name before the mask, and puts the focus where it can be
// mended. The edit is used unchecked, so callers test Form first.
bool TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::checked(QLineEdit* fileName) {
    if (fileName->text().trimmed().isEmpty()) {
        ShowError(QString::fromUtf8(kNoFileNameText), Form);
        fileName->setFocus();
        return false;
    }
    const TControlObjectField* mask = FieldByName("EXPORT_MASK_UUID");
    if (!mask || mask->GetValue().toString().trimmed().isEmpty()) {
        ShowError(QString::fromUtf8(kNoMaskText), Form);
        if (QWidget* edit = ControlByName("EXPORT_MASK_DESC")) edit->setFocus();
        return false;
    }
    return true;
}

// The common failure path of both requests. The bar is cleared before the message so that it does
// not show a running transfer behind it.
void TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::failed(protocol::TClientServerMessage& reply) {
    ShowProgress({}, 0);
    ShowError(fromWire(reply.GetAsString("ERROR_MSG")), Form);
    emit transferEnded(false);
}

void TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::Export() {
    // A refusal here sends nothing and emits no transferEnded, so a listener must not wait for the
    // signal after every call.
    if (!Form || !checked(ExportFileName())) return;
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    // The field is used without a null test because checked has just found it with a value.
    request.SetAsString("EXPORT_MASK_UUID",
                        toWire(FieldByName("EXPORT_MASK_UUID")->GetValue().toString().trimmed()));
    request.SetAsDate("EXPORT_START_DATE", ToWireDate(ExportStartDate()->date()));
    request.SetAsDate("EXPORT_END_DATE", ToWireDate(ExportEndDate()->date()));
    // The name travels as the file system spells it (UTF-8), not as wire text.
    request.SetAsString("EXPORT_FILENAME", ExportFileName()->text().trimmed().toStdString());
    ShowProgress("Exportando...", 0);
    Send(
        "EMPLOYEE_ACCESSES_EXPORT", [this](auto&, auto& reply) { failed(reply); },
        [this](protocol::TClientServerMessage& sent, protocol::TClientServerMessage& reply) {
            ShowProgress({}, 0);
            // fromStdString reads UTF-8, the inverse of the toStdString that filled the field.
            const QString name = QString::fromStdString(sent.GetAsString("EXPORT_FILENAME"));
            // QSaveFile writes to a temporary file and replaces the target only on commit, so a
            // failed export leaves an earlier file of that name as it was.
            QSaveFile file(name);
            // The view points into the reply and holds only within this handler. Without a stream
            // it is empty, and writing 0 of 0 bytes counts as success.
            const std::string_view lines =
                reply.StreamCount() > 0 ? reply.Stream(0).view() : std::string_view();
            // The order matters: commit is reached only after a full write. If 600 of 1000 bytes
            // are written, the comparison fails, commit is skipped and the temporary file is
            // discarded. The file is opened without the Text flag, so line endings are not
            // translated.
            const bool written =
                file.open(QIODevice::WriteOnly) &&
                file.write(lines.data(), qint64(lines.size())) == qint64(lines.size()) &&
                file.commit();
            if (!written) {
                ShowError(QString::fromUtf8(kNotWrittenText), Form);
                emit transferEnded(false);
                return;
            }
            ShowInformation(QString::fromUtf8(kExportedText), Form);
            emit transferEnded(true);
        },
        kTransferTimeout);
}

void TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::Import() {
    if (!Form || !checked(ImportFileName())) return;
    QFile file(ImportFileName()->text().trimmed());
    // Nothing has been sent yet, so this failure shows its message but emits no transferEnded.
    if (!file.open(QIODevice::ReadOnly)) {
        ShowError(QString::fromUtf8(kNotReadText), Form);
        return;
    }
    const QByteArray bytes = file.readAll();
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    request.SetAsString("EXPORT_MASK_UUID",
                        toWire(FieldByName("EXPORT_MASK_UUID")->GetValue().toString().trimmed()));
    // The explicit size carries the whole file, even with zero bytes inside it.
    request.Stream(0).write(std::string_view(bytes.constData(), size_t(bytes.size())));
    ShowProgress("Importando...", 0);
    Send(
        "EMPLOYEE_ACCESSES_IMPORT", [this](auto&, auto& reply) { failed(reply); },
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            ShowProgress({}, 0);
            // Each arg call fills the lowest marker left, so the order of the calls matters: with
            // 120 added and 5 ignored the text shows (120), then (5).
            ShowInformation(QStringLiteral("Importación Terminada Correctamente.\r"
                                           "Se han incorporado (%1)\rSe han ignorado (%2)")
                                .arg(reply.GetAsInteger("TOTAL_ITEMS"))
                                .arg(reply.GetAsInteger("TOTAL_IGNORED")),
                            Form);
            emit transferEnded(true);
        },
        kTransferTimeout);
}

void TControlObjectEMPLOYEE_ACCESSES_IMPORT_EXPORT::Stop() {
    // Cancels only what this controller asked for. The bar is cleared even without a client.
    if (TBaseClient* client = CurrentClient()) client->CancelQueries(this);
    ShowProgress({}, 0);
}

}  // namespace client::reports
