/*
 * Builds the bar-and-tabs window shared by long server requests and, on top of it, the upload of
 * punch files from a USB stick. BuildProcessWindow gives the widgets object names and the
 * controllers find them again through child(), so those strings tie the two halves together.
 * Choosing a model stores its id in g_penDriveModel; Load asks for a file, and LoadFile maps the
 * id to a command through PenDriveLoadOf and sends the bytes. ShowProgress feeds the status bar
 * meanwhile. ProcessFailed, ProcessDone or the stop action then emits processEnded, which
 * re-enables the button LoadFile disabled.
 */
#include "client/terminals/processes.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/image_icons.h"
#include "client/net/base_client.h"
#include "client/net/nested_loop.h"
#include "client/terminals/terminal_models.h"

namespace client::terminals {

namespace {

// The tool bar owns the action, and the object name is what child<QAction>() searches for later,
// as FrameCreated does with "mnuStop".
QAction* namedAction(QToolBar* bar, const char* name, const QString& text, const char* icon) {
    QAction* action = bar->addAction(ThemeIcon(QString::fromLatin1(icon)), text);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// Searches the whole tree below window, so a control is found however deeply it is nested. A null
// window gives nullptr, which lets ShowProcessStatus be called without one.
template <class T>
T* child(const QWidget* window, const char* name) {
    return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Kept outside the controller so that the choice outlasts the window; LoadFile reads this id, not
// the combo.
int g_penDriveModel = 1;
// An empty std::function tests false, and Load then falls back to the Qt file dialog.
TFileChooser g_fileChooser;

const QString kTextFilter = QStringLiteral("Archivos de Texto (*.txt);;Todos los Archivos (*)");
const QString kAnvizFilter = QStringLiteral("Archivos de Anviz (*.KQ);;Todos los Archivos (*)");

// The combo's items: (caption, model id).
constexpr std::array<std::pair<const char*, int>, 14> kPenDriveItems{{{"NDK-60", 1},
                                                                      {"NDK-20", 2},
                                                                      {"NDK-18", 3},
                                                                      {"A300", 6},
                                                                      {"EP300", 7},
                                                                      {"TC550", 8},
                                                                      {"UT52", 13},
                                                                      {"UT60", 14},
                                                                      {"UT61", 15},
                                                                      {"CAA01", 16},
                                                                      {"UT610", 17},
                                                                      {"CAF01", 18},
                                                                      {"UT1800", 19},
                                                                      {"UT6800", 20}}};

}  // namespace

// The bars, the pages and their contents are Qt children of the form and go when it is deleted.
// Only the close action is connected here; "mnuStop" has no effect until FrameCreated of the
// controller connects it.
TBaseForm* BuildProcessWindow(QWidget* parent, const char* objectName, const QString& title) {
    auto* form = new TBaseForm(parent);
    form->setObjectName(QString::fromLatin1(objectName));
    form->setWindowTitle(title);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QToolBar(QStringLiteral("Menu"), form);
    bar->setObjectName(QStringLiteral("Menu"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* close = namedAction(bar, "TBTCLOSE", QStringLiteral("Cerrar"), "window-close");
    close->setShortcut(Qt::Key_Escape);
    close->setToolTip(QStringLiteral("Cerrar (Esc)"));
    QObject::connect(close, &QAction::triggered, form, &TBaseForm::CloseWindow);
    layout->addWidget(bar);

    auto* pages = new QTabWidget(form);
    pages->setObjectName(QStringLiteral("Pages"));
    layout->addWidget(pages, 1);

    auto* status = new QToolBar(QStringLiteral("Status"), form);
    status->setObjectName(QStringLiteral("Status"));
    status->setMovable(false);
    status->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    namedAction(status, "mnuStop", QStringLiteral("Detener"), "process-stop");
    auto* text = new QLabel(status);
    text->setObjectName(QStringLiteral("mnuStatusText"));
    // The expanding label takes the free width and so pushes the percent and the animation to the
    // right end.
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    status->addWidget(text);
    auto* percent = new QProgressBar(status);
    percent->setObjectName(QStringLiteral("MnuStatusPercent"));
    percent->setToolTip(QStringLiteral("Progreso"));
    percent->setRange(0, 100);
    // Only "%p" is a placeholder; the second sign is printed as it stands, so 40 reads "40 %".
    percent->setFormat(QStringLiteral("%p %"));
    percent->setMaximumWidth(160);
    // A tool bar shows or hides its widgets through their items.
    status->addWidget(percent)->setObjectName(QStringLiteral("MnuStatusPercentItem"));
    // The animation: a busy bar that runs while a percent is shown.
    auto* contain = new QWidget(status);
    contain->setObjectName(QStringLiteral("Contain"));
    auto* containLayout = new QHBoxLayout(contain);
    containLayout->setContentsMargins(4, 0, 4, 0);
    auto* animation = new QProgressBar(contain);
    animation->setObjectName(QStringLiteral("imgANIMACION"));
    // An equal minimum and maximum put a QProgressBar in busy mode, so it needs no value.
    animation->setRange(0, 0);
    animation->setTextVisible(false);
    animation->setFixedSize(48, 12);
    containLayout->addWidget(animation);
    status->addWidget(contain)->setObjectName(QStringLiteral("ContainItem"));
    status->hide();
    layout->addWidget(status);
    return form;
}

// Text and percent act separately: a text with 0 shows the text alone, an empty text with 40 shows
// "40 %" and the animation, and an empty text with 0 hides the bar. The test is against exactly
// zero, so 0.3 still counts as progress although it rounds to "0 %".
void ShowProcessStatus(QWidget* window, const QString& text, double percent) {
    auto* status = child<QToolBar>(window, "Status");
    if (!status) return;
    if (auto* label = child<QLabel>(status, "mnuStatusText")) label->setText(text);
    const bool shown = percent != 0 || !text.isEmpty();
    status->setVisible(shown);
    if (auto* bar = child<QProgressBar>(status, "MnuStatusPercent"); bar && percent != 0)
        bar->setValue(static_cast<int>(std::lround(percent)));
    ShowStatusItem(window, "MnuStatusPercentItem", percent != 0);
    ShowStatusItem(window, "ContainItem", percent != 0);
}

// Looks for the QAction that addWidget returned, hence the names ending in "Item". The name of the
// widget itself, such as "MnuStatusPercent", matches no action and changes nothing.
void ShowStatusItem(QWidget* window, const char* item, bool visible) {
    if (auto* action = child<QAction>(window, item)) action->setVisible(visible);
}

// --- TControlObjectPROCESSES

TControlObjectPROCESSES::TControlObjectPROCESSES(std::string className)
    : TControlObject(std::move(className)) {
    ButtonMask = button_mask::kClose;
    // A reply that arrives while the window closes reaches nothing.
    OnCanClose = [](TControlObject& closing) {
        if (TBaseClient* client = CurrentClient()) client->CancelQueries(&closing);
        // Closing is not refused while a load is under way; its queries are cancelled first.
        return true;
    };
}

void TControlObjectPROCESSES::FrameCreated() {
    TControlObject::FrameCreated();
    if (auto* stop = child<QAction>(Form, "mnuStop")) {
        // With this as the context object the connection ends with the controller, so the lambda
        // cannot run on a destroyed one.
        connect(stop, &QAction::triggered, this, [this] {
            if (TBaseClient* client = CurrentClient()) client->CancelQueries(this);
            ShowProgress({}, 0);
            // Stopping goes through neither ProcessFailed nor ProcessDone, so the end is signalled
            // here; otherwise the load button would stay disabled.
            emit processEnded(false);
        });
    }
}

void TControlObjectPROCESSES::PrepareForm() {
    TControlObject::PrepareForm();
    ShowProgress({}, 0);
}

// Only a non-empty text is remembered, so the calls that clear the bar leave the last line
// available to ProcessFailed. The member keeps the wire form; fromWire converts only what is
// displayed.
void TControlObjectPROCESSES::ShowProgress(const std::string& text, double percent) {
    TControlObject::ShowProgress(text, percent);
    if (!text.empty()) m_lastText = text;
    ShowProcessStatus(Form, fromWire(text), percent);
}

// The text is the first non-empty one of ERROR_MSG, the last progress line and a fixed sentence.
// The signal comes last, so the load button stays disabled until ShowError has returned.
void TControlObjectPROCESSES::ProcessFailed(protocol::TClientServerMessage& reply) {
    std::string text = reply.GetAsString("ERROR_MSG");
    // A refusal without a text (a clock the loader does not know) names
    // the server's last progress line instead of an empty box.
    if (text.empty()) text = m_lastText;
    if (text.empty()) text = "No se pudo completar el proceso.";
    ShowProgress({}, 0);
    ShowError(RequestErrorText(reply.Code, text), Form);
    emit processEnded(false);
}

void TControlObjectPROCESSES::ProcessDone(protocol::TClientServerMessage&) {
    ShowProgress({}, 0);
    emit processEnded(true);
}

// --- Punch files from a USB stick

int PenDriveModel() {
    return g_penDriveModel;
}

// The id is not checked here. With one that PenDriveLoadOf does not know, Load returns without a
// dialog; the next PrepareForm puts a combo entry in its place.
void SetPenDriveModel(int modelId) {
    g_penDriveModel = modelId;
}

void SetPunchFileChooser(TFileChooser chooser) {
    g_fileChooser = std::move(chooser);
}

// Models of one family share a command, and Formato tells apart those that need it: 1 and 2 give
// LOAD_NDK_FILE with 2, while 3 gives the same command with 1. Each id offered in kPenDriveItems
// needs a case here, or choosing it makes the load button do nothing.
std::optional<TPenDriveLoad> PenDriveLoadOf(int modelId) {
    const auto title = [](const char* models) {
        return QStringLiteral("Seleccione el archivo generado por el Fichero %1")
            .arg(QString::fromLatin1(models));
    };
    switch (modelId) {
        case 1:
        case 2:
            return TPenDriveLoad{title("NDK20/NDK60"), kTextFilter, "LOAD_NDK_FILE", 2, false};
        case 3:
            return TPenDriveLoad{title("NDK18"), kTextFilter, "LOAD_NDK_FILE", 1, false};
        case 6:
        case 7:
        case 8:
            // The last value, true, makes LoadFile take the clock number from the file name and
            // send nothing when it cannot be read.
            return TPenDriveLoad{title("A300/EP300/TC550"), kAnvizFilter, "LOAD_ANVIZ_FILE", 0,
                                 true};
        case 13:
        case 14:
        case 15:
        case 16:
            return TPenDriveLoad{title("UT52/UT60/UT61/CAA01"), kTextFilter, "LOAD_UT52_FILE", 0,
                                 false};
        case 17:
        case 18:
            return TPenDriveLoad{title("UT610/CAF01"), kTextFilter, "LOAD_UT610_FILE", 0, false};
        case 19:
        case 20:
            return TPenDriveLoad{title("UT1800/UT6800"), kTextFilter, "LOAD_UT1800_FILE", 0, false};
        default:
            // Ids such as 4, 5 and 9 to 12 are in the model table but have no file load.
            return std::nullopt;
    }
}

// Works on the last 15 characters: eight for the number, then seven that are ignored. For a name
// ending in "00000012BAK1.KQ" the eight are "00000012" and the result is 12. A name shorter than
// 15 characters has no such field.
std::optional<int> AnvizClockNumber(const QString& fullName) {
    const qsizetype length = fullName.size();
    if (length < 15) return std::nullopt;
    bool ok = false;
    // Trimming admits a number padded with spaces, and toInt reads base 10, so leading zeros do
    // not change the value.
    const int number = fullName.mid(length - 15, 8).trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return number;
}

namespace {

// Creates the page without connecting anything: the controller finds "DEVICES", "imgDevice" and
// "btnCargar" by name, so renaming one here breaks its accessor there.
TBaseForm* createPenDriveWindow(QWidget* parent) {
    TBaseForm* form =
        BuildProcessWindow(parent, "TFrmCargaPenDrive", QStringLiteral("Carga de Pen Drive"));
    auto* pages = child<QTabWidget>(form, "Pages");
    auto* page = new QWidget(pages);
    page->setObjectName(QStringLiteral("pgCargaPenDrive"));
    auto* row = new QHBoxLayout(page);
    auto* picture = new QLabel(page);
    picture->setObjectName(QStringLiteral("imgDevice"));
    // Leaves 4 pixels on each side of the 96 pixel picture that modelChosen sets.
    picture->setFixedSize(104, 104);
    picture->setAlignment(Qt::AlignCenter);
    picture->setFrameShape(QFrame::StyledPanel);
    row->addWidget(picture, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    auto* right = new QFormLayout;
    auto* devices = new QComboBox(page);
    devices->setObjectName(QStringLiteral("DEVICES"));
    devices->setMinimumWidth(160);
    // The model id travels as item data; PrepareForm finds the row by it and modelChosen reads it
    // back, so the order of the items is free.
    for (const auto& [caption, id] : kPenDriveItems)
        devices->addItem(QString::fromLatin1(caption), id);
    auto* caption = new QLabel(QStringLiteral("&Modelo del fichero:"), page);
    caption->setBuddy(devices);
    right->addRow(caption, devices);
    column->addLayout(right);
    auto* hint = new QLabel(
        QStringLiteral("Elija el modelo del fichero y luego el archivo copiado de su Pen Drive."),
        page);
    hint->setWordWrap(true);
    column->addWidget(hint);
    auto* load = new QPushButton(ThemeIcon(QStringLiteral("document-open")),
                                 QStringLiteral("&Cargar..."), page);
    load->setObjectName(QStringLiteral("btnCargar"));
    load->setDefault(true);
    load->setMinimumWidth(120);
    column->addWidget(load, 0, Qt::AlignLeft);
    column->addStretch(1);
    auto* holder = new QWidget(page);
    // The column has no parent until this call, which hands it and its widgets to holder. The
    // search by name is recursive and still finds them.
    holder->setLayout(column);
    holder->setMaximumWidth(420);
    row->addWidget(holder, 0, Qt::AlignTop);
    row->addStretch(1);
    pages->addTab(page, QStringLiteral("Carga de Pen Drive"));
    form->resize(460, 230);
    return form;
}

}  // namespace

// The constructor below stores the address of this object in FormClass, so it must have static
// lifetime.
const TFormClass TFrmCargaPenDrive{"TFrmCargaPenDrive", &createPenDriveWindow};

TControlObjectCARGA_PEN_DRIVE::TControlObjectCARGA_PEN_DRIVE()
    : TControlObjectPROCESSES(kClassName) {
    BrowseCaption = QStringLiteral("Carga de Pen Drive");
    FormClass = &TFrmCargaPenDrive;
}

QComboBox* TControlObjectCARGA_PEN_DRIVE::Devices() const {
    return child<QComboBox>(Form, "DEVICES");
}
QLabel* TControlObjectCARGA_PEN_DRIVE::DevicePicture() const {
    return child<QLabel>(Form, "imgDevice");
}
QPushButton* TControlObjectCARGA_PEN_DRIVE::LoadButton() const {
    return child<QPushButton>(Form, "btnCargar");
}

// True while the client's queue still holds a query owned by this controller; without a client it
// is false.
bool TControlObjectCARGA_PEN_DRIVE::Running() const {
    TBaseClient* client = CurrentClient();
    return client && !client->Queue().IdsOf(QueryOwner(this)).empty();
}

void TControlObjectCARGA_PEN_DRIVE::FrameCreated() {
    TControlObjectPROCESSES::FrameCreated();
    if (!Form) return;
    connect(LoadButton(), &QPushButton::clicked, this, [this] { Load(); });
    connect(Devices(), &QComboBox::currentIndexChanged, this,
            [this](int index) { modelChosen(index); });
    // Runs for success, failure and stop alike, since the flag of the signal is ignored.
    connect(this, &TControlObjectPROCESSES::processEnded, this, [this] {
        if (QPushButton* load = LoadButton()) load->setEnabled(true);
    });
}

void TControlObjectCARGA_PEN_DRIVE::PrepareForm() {
    TControlObjectPROCESSES::PrepareForm();
    QComboBox* devices = Devices();
    if (!devices) return;
    // The combo shows the model the next load is for (kept from an earlier
    // window), never another.
    const int index = std::max(0, devices->findData(PenDriveModel()));
    devices->setCurrentIndex(index);
    // Called directly because setCurrentIndex signals only a change: a new combo already stands at
    // row 0, and NDK-60 would get no picture. An id missing from the combo ends up as row 0 too,
    // and this call stores that row's id.
    modelChosen(index);
    devices->setFocus();
}

// Stores the choice at once, so a following Load uses it. Qt reports -1 when a combo has no
// current item, and the stored id is then kept.
void TControlObjectCARGA_PEN_DRIVE::modelChosen(int index) {
    QComboBox* devices = Devices();
    if (!devices || index < 0) return;
    const int id = devices->itemData(index).toInt();
    SetPenDriveModel(id);
    if (QLabel* picture = DevicePicture()) picture->setPixmap(ModelPicture(id, 96));
}

void TControlObjectCARGA_PEN_DRIVE::Load() {
    const std::optional<TPenDriveLoad> load = PenDriveLoadOf(PenDriveModel());
    if (!load || !Form) return;
    NestedLoop loop;
    const QString name =
        g_fileChooser ? g_fileChooser(Form, load->Title, load->Filter)
                      : QFileDialog::getOpenFileName(Form, load->Title, QString(), load->Filter);
    // An empty name means that the dialog was cancelled.
    if (name.isEmpty()) return;
    LoadFile(name);
}

// True means only that the request was handed to Send; the outcome arrives through ProcessFailed
// or ProcessDone. The name is checked before the file is opened, so a bad Anviz name is reported
// first.
bool TControlObjectCARGA_PEN_DRIVE::LoadFile(const QString& fileName) {
    const std::optional<TPenDriveLoad> load = PenDriveLoadOf(PenDriveModel());
    if (!load) return false;
    std::optional<int> clock;
    if (load->ClockFromName) {
        clock = AnvizClockNumber(QDir::toNativeSeparators(fileName));
        if (!clock) {
            ShowError(QStringLiteral("\"%1\" no es un número de reloj válido.")
                          .arg(fileName.right(15).left(8)),
                      Form);
            return false;
        }
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowError(QStringLiteral("No se pudo abrir el archivo %1.").arg(fileName), Form);
        return false;
    }
    const QByteArray bytes = file.readAll();
    protocol::TClientServerMessage& request = RequestMessage();
    // FORMATO and CLOCK_NUMBER are set only for some models, so the message must start empty or a
    // value from an earlier load could go along.
    request.Clear();
    if (load->Formato != 0) request.SetAsInteger("FORMATO", load->Formato);
    if (clock) request.SetAsInteger("CLOCK_NUMBER", *clock);
    // The explicit length keeps zero bytes in the file from cutting the data short.
    request.Stream(0).write(std::string_view(bytes.constData(), size_t(bytes.size())));
    // Disabled before Send, so that an end signalled during that call is not undone by a later
    // disable.
    if (QPushButton* button = LoadButton()) button->setEnabled(false);
    Send(
        load->Command, [this](auto&, auto& reply) { ProcessFailed(reply); },
        [this](auto&, auto& reply) { ProcessDone(reply); }, kPenDriveTimeout);
    return true;
}

void TControlObjectCARGA_PEN_DRIVE::ProcessFailed(protocol::TClientServerMessage& reply) {
    TControlObjectPROCESSES::ProcessFailed(reply);
}

// The base call comes first, so the status bar is hidden and the button enabled again before the
// message appears.
void TControlObjectCARGA_PEN_DRIVE::ProcessDone(protocol::TClientServerMessage& reply) {
    TControlObjectPROCESSES::ProcessDone(reply);
    // Lines the server left out make it a partial load, never a clean one.
    const int skipped = reply.GetAsInteger("TOTAL_SKIPPED");
    ShowMessage(skipped > 0 ? QString::fromUtf8(kPenDriveSkippedText).arg(skipped)
                            : QString::fromUtf8(kPenDriveDoneText),
                Form);
}

}  // namespace client::terminals
