/*
 * Shows, edits and operates the time clocks. The frame has one page per terminal family, and the
 * page in front together with its model choice decides the family, model id, serial and address.
 * The controller moves a loaded row onto those pages with ShowRow and takes it back before a save
 * with pageToRequest. Clock readings are kept as offsets to this PC's time, which a one-second
 * timer turns into running clocks. Row actions work on the grid's current row instead of the
 * frame; a download gets its own modal window, whose controller owns the request.
 */
#include "client/terminals/clock_config.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <set>
#include <tuple>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object_caches.h"
#include "client/framework/date_edit.h"
#include "client/framework/frame_controls.h"
#include "client/framework/frame_kind_controls.h"
#include "client/framework/image_icons.h"
#include "client/framework/text_limit.h"
#include "client/framework/time_edit.h"
#include "client/net/base_client.h"
#include "client/net/nested_loop.h"
#include "client/terminals/terminal_models.h"
#include "client/terminals/terminal_wire.h"

namespace client::terminals {

namespace {

// Columns in order: page object name, tab caption, family as sent to the server, first model id,
// name and length limit of the serial edit, names of the address edit, the model choice and the
// names button, and whether that button is visible. An empty name means the page gets no such
// control. A page with a choice covers several consecutive ids, for example 13 to 16 on pgUT52, so
// a new page must not overlap them.
constexpr std::array<TFamilyPage, 11> kPages{{
    {"pgNDK60", "NDK-60", "NDK-60", 1, "NDK60_SERIAL", 15, "IP_NDK60", "", "TBTSETUSERS_NDK60",
     true},
    {"pgNDK20", "NDK-20", "NDK-20", 2, "NDK20_SERIAL", 15, "IP_NDK20", "", "TBTSETUSERS_NDK20",
     true},
    {"pgNDK18", "NDK-18", "NDK-18", 3, "NDK18_SERIAL", 15, "edtIP_NDK18", "", "", false},
    {"pgNDK53", "NDK-53", "NDK-53", 4, "NDK53_SERIAL", 15, "IP_NDK53", "", "TBTSETUSERS_NDK53",
     true},
    {"pgWison", "Varnolet USB", "WISON", 5, "WISON_SERIAL", 15, "IP_WISON", "", "TBTSETUSERS_WISON",
     true},
    {"pgAnvizA", "A300/EP300/TC550", "A300", 6, "AnvizA300_SERIAL", 16, "IP_AnvizA300",
     "DEVICES_A300", "", false},
    {"pgBioOA200", "OA200", "OA200", 9, "OA200_SERIAL", 15, "", "", "TBTSETUSERS_OA200", true},
    {"pgBioZK", "ZK Software", "ZK", 10, "ZK_SERIAL", 15, "IP_ZK", "", "TBTSETUSERS_ZK", false},
    {"pgUT52", "UT52/60/61/CAA01", "UT52", 13, "UT52_SERIAL", 16, "IP_UT52", "DEVICES_UT52",
     "TBTSETUSERS_UT52", true},
    {"pgUT610", "UT610/CAF01", "UT610", 17, "UT610_SERIAL", 16, "IP_UT610", "DEVICES_UT610",
     "TBTSETUSERS_UT610", true},
    {"pgUT1800", "UT1800/6800", "UT1800", 19, "UT1800_SERIAL", 16, "", "DEVICES_UT1800", "", false},
}};

// The pictures of the pages with a model choice carry their own names.
const char* pictureName(const TFamilyPage& page) {
    const QLatin1String name(page.Page);
    if (name == QLatin1String("pgAnvizA")) return "imgAnviz";
    if (name == QLatin1String("pgUT52")) return "imgUT52";
    if (name == QLatin1String("pgUT610")) return "imgUT610";
    if (name == QLatin1String("pgUT1800")) return "imgUT1800";
    // Null makes the constructor name the picture "img_" plus the page name, and makes
    // choiceChanged leave the picture alone.
    return nullptr;
}

// The comparison is exact, including case. An unknown or empty family gives null, which ShowRow
// reports as false; the pointer stays valid because it points into the constant table.
const TFamilyPage* pageOfFamily(const QString& family) {
    for (const TFamilyPage& page : kPages) {
        if (family == QLatin1String(page.Family)) return &page;
    }
    return nullptr;
}

qint64 nowMs() {
    // Converted to the wire's date-time scale, so that the result can be subtracted from the
    // milliseconds of a reply to get an offset.
    return ToWireDateTime(QDateTime::currentDateTime()).milliseconds();
}

QString wireText(const std::string& text) {
    return fromWire(text);
}

}  // namespace

// --- The frame

TFrmMULTI_CLOCK_CONFIG::TFrmMULTI_CLOCK_CONFIG(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TFrmMULTI_CLOCK_CONFIG"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    // The names given to the builder are the controller's field names, and both the controller and
    // this frame look controls up by them. Renaming a control here means renaming its field and
    // its lookups too.
    TFrameBuilder top(this, "pnlTop");
    top.AddEdit("DESCRIPTION", QString::fromUtf8("Descripción:"))->setMaxLength(50);
    m_number = top.AddSpin("CLOCK_NUMBER", QStringLiteral("Numero de Reloj:"));
    // proposeNumber reads its lower and upper bound from this spin box, so changing the range also
    // changes which numbers are proposed.
    m_number->setRange(1, 256);
    m_number->setValue(1);
    m_number->setMaximumWidth(140);
    QTimeEdit* download =
        top.AddTime("DOWNLOAD_EVENTS_INTERVAL", QStringLiteral("Descargar cada:"));
    download->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    download->setMaximumWidth(140);
    download->setToolTip(QStringLiteral("00:00:00: el reloj no se descarga solo"));
    layout->addWidget(top.Frame());

    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PAGINAS"));
    layout->addWidget(pages, 1);

    // "Dispositivo": one page per family.
    m_families = new QTabWidget(pages);
    m_families->setObjectName(QStringLiteral("DEVICE_MODEL"));
    m_families->setUsesScrollButtons(true);
    for (const TFamilyPage& family : kPages) {
        auto* page = new QWidget(m_families);
        page->setObjectName(QString::fromLatin1(family.Page));
        auto* row = new QHBoxLayout(page);
        auto* picture = new QLabel(page);
        if (const char* name = pictureName(family))
            picture->setObjectName(QString::fromLatin1(name));
        else
            picture->setObjectName(QStringLiteral("img_") + QString::fromLatin1(family.Page));
        picture->setFixedSize(100, 100);
        picture->setAlignment(Qt::AlignCenter);
        picture->setFrameShape(QFrame::StyledPanel);
        picture->setPixmap(ModelPicture(family.BaseId, 96));
        row->addWidget(picture, 0, Qt::AlignTop);
        auto* form = new QFormLayout;
        // An empty choice name means the page stands for a single model, and its id is BaseId
        // itself.
        if (family.Choice[0] != '\0') {
            auto* choice = new QComboBox(page);
            choice->setObjectName(QString::fromLatin1(family.Choice));
            choice->setPlaceholderText(QStringLiteral("Seleccionar dispositivo"));
            choice->setMinimumWidth(200);
            choice->setMaximumWidth(260);
            // The count must cover the ids from BaseId up to the next model that is not on this
            // page: 6 gives 6 to 8, 13 gives 13 to 16, 17 gives 17 and 18, 19 gives 19 and 20. A
            // new page with a choice falls into the last case unless it is added here.
            const int count = family.BaseId == 6 ? 3 : family.BaseId == 13 ? 4 : 2;
            for (int i = 0; i < count; ++i) choice->addItem(ModelCaption(family.BaseId + i));
            // No model is chosen at first and the placeholder shows. The signal is connected
            // further down, so filling the list does not run choiceChanged.
            choice->setCurrentIndex(-1);
            form->addRow(QStringLiteral("Modelo:"), choice);
            // The lambda keeps a reference to the page's entry. That entry lives in the constant
            // table, not in the loop, so it is still there when the user picks a model.
            connect(choice, &QComboBox::currentIndexChanged, this,
                    [this, &family](int item) { choiceChanged(family, item); });
        }
        auto* serial = new QLineEdit(page);
        serial->setObjectName(QString::fromLatin1(family.Serial));
        // The limit set here is the one ActiveSerialFits checks before a request or a save.
        HoldTextLimit(*serial, family.SerialLength);
        serial->setMaximumWidth(260);
        form->addRow(QStringLiteral("SERIE:"), serial);
        if (family.Address[0] != '\0') {
            auto* address = new QLineEdit(page);
            address->setObjectName(QString::fromLatin1(family.Address));
            address->setPlaceholderText(QStringLiteral("192.168.0.10"));
            address->setMaximumWidth(260);
            form->addRow(QStringLiteral("IP:"), address);
        }
        if (family.Users[0] != '\0') {
            auto* users = new QPushButton(ThemeIcon(QStringLiteral("contact-new")),
                                          QStringLiteral("Establecer Nombres"), page);
            users->setObjectName(QString::fromLatin1(family.Users));
            users->setToolTip(
                QStringLiteral("Envía al fichero los nombres de los empleados con tarjeta"));
            // pgBioZK has a names button that is created but kept hidden; pages with an empty name
            // get none at all.
            users->setVisible(family.UsersShown);
            connect(users, &QPushButton::clicked, this, [this] { SetUsers(); });
            form->addRow(QString(), users);
        }
        auto* fields = new QWidget(page);
        fields->setLayout(form);
        fields->setMinimumWidth(340);
        fields->setMaximumWidth(420);
        row->addWidget(fields, 0, Qt::AlignTop);
        row->addStretch(1);
        m_families->addTab(page, QString::fromLatin1(family.Caption));
    }
    auto* device = new QWidget(pages);
    auto* deviceLayout = new QVBoxLayout(device);
    deviceLayout->addWidget(m_families);
    pages->addTab(device, QStringLiteral("Dispositivo"));

    // "Control de Hora".
    auto* clock = new QWidget(pages);
    auto* clockLayout = new QVBoxLayout(clock);
    TFrameBuilder verify(clock, "pnlVerify");
    QTimeEdit* verifyEvery =
        verify.AddTime("VERIFY_TIME_INTERVAL", QStringLiteral("Verificar cada:"));
    verifyEvery->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    verifyEvery->setMaximumWidth(140);
    TRadioGroup* action = verify.AddRadioGroup(
        "VERIFY_TIME_ACTION", QStringLiteral("Accion"),
        {{QStringLiteral("Ninguna"), 0}, {QStringLiteral("Reestablecer Fecha/Hora"), 1}});
    // Index 1 is "Reestablecer Fecha/Hora", the same default that AfterDefaults sets for a new
    // terminal.
    action->SetItemIndex(1);
    clockLayout->addWidget(verify.Frame());
    m_clockPanel = new QGroupBox(QStringLiteral("Fecha y hora"), clock);
    m_clockPanel->setObjectName(QStringLiteral("pnlHora"));
    auto* grid = new QGridLayout(m_clockPanel);
    // Tick finds the six editors by these names; a changed name would leave its editor standing
    // still without an error.
    const std::array<std::tuple<const char*, const char*, QString>, 3> rows{
        {{"CLOCK_DATE", "CLOCK_TIME", QStringLiteral("Reloj:")},
         {"SERVER_DATE", "SERVER_TIME", QStringLiteral("Servidor:")},
         {"PC_DATE", "PC_TIME", QString::fromUtf8("Ésta PC:")}}};
    for (int r = 0; r < 3; ++r) {
        const auto& [dateName, timeName, caption] = rows[size_t(r)];
        grid->addWidget(new QLabel(caption, m_clockPanel), r, 0);
        auto* date = new TDateEdit(m_clockPanel);
        date->setObjectName(QString::fromLatin1(dateName));
        date->setReadOnly(true);
        date->setButtonSymbols(QAbstractSpinBox::NoButtons);
        date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        // A date editor shows its special text while it stands at its minimum date, so a clock not
        // read yet has a blank date instead of a false one.
        date->setSpecialValueText(QStringLiteral(" "));
        date->setDate(date->minimumDate());
        grid->addWidget(date, r, 1);
        auto* time = new TTimeEdit(m_clockPanel);
        time->setObjectName(QString::fromLatin1(timeName));
        time->setReadOnly(true);
        time->setButtonSymbols(QAbstractSpinBox::NoButtons);
        time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        grid->addWidget(time, r, 2);
    }
    const std::array<std::tuple<const char*, QString, const char*>, 3> buttons{
        {{"TBTGETDATE", QStringLiteral("Obtener Fecha/Hora del Reloj"), "view-refresh"},
         {"TBTSETDATEPC", QStringLiteral("Establecer Fecha/Hora de esta PC"), "computer"},
         {"TBTSETDATESERVER", QStringLiteral("Establecer Fecha/Hora del Servidor"),
          "network-server"}}};
    for (int r = 0; r < 3; ++r) {
        const auto& [name, text, icon] = buttons[size_t(r)];
        auto* button = new QPushButton(ThemeIcon(QString::fromLatin1(icon)), text, m_clockPanel);
        button->setObjectName(QString::fromLatin1(name));
        grid->addWidget(button, r, 3);
    }
    grid->setColumnStretch(4, 1);
    // The lookup works here because the buttons are already children of the clock panel, which is
    // itself below this frame. The names must match the table above, or there is no button to
    // connect.
    connect(findChild<QPushButton*>(QStringLiteral("TBTGETDATE")), &QPushButton::clicked, this,
            [this] { ReadClock(); });
    connect(findChild<QPushButton*>(QStringLiteral("TBTSETDATEPC")), &QPushButton::clicked, this,
            [this] { SetClockFromPc(); });
    connect(findChild<QPushButton*>(QStringLiteral("TBTSETDATESERVER")), &QPushButton::clicked,
            this, [this] { SetClockFromServer(); });
    // Stays hidden until AfterRecordLoaded shows it, so neither a blank new form nor the grid's
    // row display offers the clock buttons.
    m_clockPanel->hide();
    clockLayout->addWidget(m_clockPanel);
    clockLayout->addStretch(1);
    pages->addTab(clock, QStringLiteral("Control de Hora"));

    // "Autoexportación".
    TFrameBuilder exporting(pages, "pnlAutoexport");
    QCheckBox* autoexport = exporting.AddCheck("AUTOEXPORT");
    autoexport->setText(QStringLiteral("Exportar automaticamente"));
    exporting.AddEdit("EXPORT_FILENAME", QStringLiteral("Archivo:"))->setMaxLength(160);
    exporting.AddLookup("EXPORT_MASK_DESC", QString::fromUtf8("Máscara:"));
    exporting.AddLabel("EXPORT_MASK_MASK", QString());
    pages->addTab(exporting.Frame(), QString::fromUtf8("Autoexportación"));

    // The page in front when the frame is made; its change sets the model.
    m_families->setCurrentWidget(findChild<QWidget*>(QStringLiteral("pgUT610")));
    // Connected after the first page is put in front, so that choice does not run pageChanged.
    // SelectPage calls it by hand when the wanted page is already in front.
    connect(m_families, &QTabWidget::currentChanged, this,
            [this](int index) { pageChanged(index); });

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("TimerFichero"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
    m_timer->start();
    // Run once by hand so that this PC's time is there at once and not after the timer's first
    // second.
    Tick();
}

// The queries sent by sendTerminal and afterSet carry this frame as their owner, which is what
// lets them be cancelled together here.
TFrmMULTI_CLOCK_CONFIG::~TFrmMULTI_CLOCK_CONFIG() {
    // No answer of the clock panel reaches a frame that is gone.
    if (TBaseClient* client = CurrentClient()) client->CancelQueries(this);
}

// Finds the entry by the object name of the page in front, not by tab index, so the order of the
// tabs carries no meaning. Callers have to expect null.
const TFamilyPage* TFrmMULTI_CLOCK_CONFIG::ActivePage() const {
    const QWidget* current = m_families->currentWidget();
    if (!current) return nullptr;
    for (const TFamilyPage& page : kPages) {
        if (current->objectName() == QLatin1String(page.Page)) return &page;
    }
    return nullptr;
}

QString TFrmMULTI_CLOCK_CONFIG::ActiveFamily() const {
    const TFamilyPage* page = ActivePage();
    return page ? QString::fromLatin1(page->Family) : QString();
}

// A save asks for the trimmed serial, while the terminal requests send the text as it stands in
// the edit. Without a page or edit the result is empty.
QString TFrmMULTI_CLOCK_CONFIG::ActiveSerial(bool trimmed) const {
    const TFamilyPage* page = ActivePage();
    QLineEdit* edit = page ? Edit(page->Serial) : nullptr;
    if (!edit) return {};
    return trimmed ? edit->text().trimmed() : edit->text();
}

bool TFrmMULTI_CLOCK_CONFIG::ActiveSerialFits() {
    const TFamilyPage* page = ActivePage();
    QLineEdit* edit = page ? Edit(page->Serial) : nullptr;
    // Without an edit there is no text to be too long, so the answer is true and the caller goes
    // on.
    return !edit || TextFitsLimit(*edit);
}

QString TFrmMULTI_CLOCK_CONFIG::ActiveAddress() const {
    const TFamilyPage* page = ActivePage();
    // pgBioOA200 and pgUT1800 have no address edit; for them the result is an empty text.
    QLineEdit* edit = page && page->Address[0] != '\0' ? Edit(page->Address) : nullptr;
    return edit ? edit->text() : QString();
}

// Null when the frame has no such combo box. The search covers the whole frame, so object names
// must be unique across the pages.
QComboBox* TFrmMULTI_CLOCK_CONFIG::Choice(const char* name) const {
    return findChild<QComboBox*>(QString::fromLatin1(name));
}

QLineEdit* TFrmMULTI_CLOCK_CONFIG::Edit(const char* name) const {
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

void TFrmMULTI_CLOCK_CONFIG::SelectPage(const char* page) {
    QWidget* widget = findChild<QWidget*>(QString::fromLatin1(page));
    if (!widget) return;
    // QTabWidget sends currentChanged only when the page really changes. Without this branch,
    // selecting the page already in front would leave the model id as it was.
    if (m_families->currentWidget() == widget) {
        pageChanged(m_families->currentIndex());
        return;
    }
    m_families->setCurrentWidget(widget);
}

// Works from ActivePage and not from the index. The model id is 0 when there is no page, else the
// page's first id until a choice below says otherwise.
void TFrmMULTI_CLOCK_CONFIG::pageChanged(int index) {
    const TFamilyPage* page = ActivePage();
    m_modelId = page ? page->BaseId : 0;
    // A choice already made on the page gives its own model.
    if (page && page->Choice[0] != '\0') {
        // Index 0 is the first model, which BaseId already gives, and -1 means no choice and must
        // not be added. On pgUT52, index 2 gives 13 + 2 = 15.
        if (QComboBox* choice = Choice(page->Choice); choice && choice->currentIndex() > 0)
            m_modelId = page->BaseId + choice->currentIndex();
    }
    (void)index;
}

void TFrmMULTI_CLOCK_CONFIG::choiceChanged(const TFamilyPage& page, int item) {
    // No choice (-1) counts as the first model: on pgUT52, max(0, -1) gives id 13. The combo box
    // still shows its placeholder then, although CurrentModelId has a value.
    const int id = page.BaseId + std::max(0, item);
    m_modelId = id;
    if (const char* name = pictureName(page)) {
        if (auto* picture = findChild<QLabel*>(QString::fromLatin1(name)))
            picture->setPixmap(ModelPicture(id, 96));
    }
}

// Puts a terminal's values on its family's page and brings that page to the front. The result is
// false when the family has no page; nothing has been changed by then, so the earlier page and its
// texts stay. The other pages keep their own texts in either case.
bool TFrmMULTI_CLOCK_CONFIG::ShowRow(const QString& family, int modelId, const QString& serial,
                                     const QString& address, bool choiceEnabled) {
    const TFamilyPage* page = pageOfFamily(family);
    if (!page) return false;
    SelectPage(page->Page);
    if (page->Choice[0] != '\0') {
        if (QComboBox* choice = Choice(page->Choice)) {
            // Model 15 on pgUT52 gives item 2. An id outside the page's list clears the choice: a
            // row without a model id arrives as 0, gives 0 - 13 = -13 and ends as -1.
            const int item = modelId - page->BaseId;
            choice->setCurrentIndex(item >= 0 && item < choice->count() ? item : -1);
            choice->setEnabled(choiceEnabled);
            // Called directly because setCurrentIndex sends no signal when the index is unchanged;
            // the model id and the picture would then be left from before.
            choiceChanged(*page, choice->currentIndex());
        }
    }
    if (page->Address[0] != '\0') {
        if (QLineEdit* edit = Edit(page->Address)) edit->setText(address);
    }
    // The serial edit is looked up for every family, unlike choice and address, as each entry in
    // the table names one.
    if (QLineEdit* edit = Edit(page->Serial)) edit->setText(serial);
    return true;
}

// Moves the clocks on from the stored offsets without asking the terminal or the server again.
// With an offset of -5000 ms, a PC time of 08:00:05 shows the terminal at 08:00:00.
void TFrmMULTI_CLOCK_CONFIG::Tick() {
    const auto show = [this](const char* dateName, const char* timeName, const QDateTime& at) {
        if (auto* date = findChild<QDateEdit*>(QString::fromLatin1(dateName)))
            date->setDate(at.date());
        if (auto* time = findChild<QTimeEdit*>(QString::fromLatin1(timeName)))
            time->setTime(at.time());
    };
    const QDateTime now = QDateTime::currentDateTime();
    // An offset of 0 means "not read yet" and leaves the editors untouched. Code that stores a
    // measured offset therefore turns an exact 0 into 1 ms.
    if (m_clockOffset != 0) show("CLOCK_DATE", "CLOCK_TIME", now.addMSecs(m_clockOffset));
    if (m_serverOffset != 0) show("SERVER_DATE", "SERVER_TIME", now.addMSecs(m_serverOffset));
    show("PC_DATE", "PC_TIME", now);
}

// Common path of the frame's terminal requests. ID, MODEL and SERIAL_NUMBER are taken from the
// controls, `fill` adds what the command needs besides, and the answer comes back later.
// `onSuccess` runs before requestEnded is emitted, so a listener finds the new state in place.
// Both functions may be empty.
void TFrmMULTI_CLOCK_CONFIG::sendTerminal(
    const std::string& command, std::function<void(protocol::TClientServerMessage&)> fill,
    std::function<void(protocol::TClientServerMessage&, protocol::TClientServerMessage&)>
        onSuccess) {
    TBaseClient* client = CurrentClient();
    if (!client) return;
    // A serial over its limit sends nothing but still ends with requestEnded(false), so a waiting
    // listener is released. Without a client the method returns with no signal.
    if (!ActiveSerialFits()) {
        emit requestEnded(QString::fromStdString(command), false);
        return;
    }
    protocol::TClientServerMessage& request = client->RequestMessage();
    // The request message belongs to the client and is used again for later requests, so what the
    // last one left in it has to go first.
    request.Clear();
    request.SetAsInteger("ID", m_number->value());
    request.SetAsString("MODEL", toWire(ActiveFamily()));
    request.SetAsString("SERIAL_NUMBER", toWire(ActiveSerial(false)));
    if (fill) fill(request);
    const QString name = QString::fromStdString(command);
    // The callbacks run later and check this pointer first. That check also protects `onSuccess`,
    // whose lambdas hold a plain `this`.
    QPointer<TFrmMULTI_CLOCK_CONFIG> self(this);
    client->QueryServerAsync(
        QueryOwner(this), command, kTerminalTimeout, true,
        [self, name, command](TQueryServerQueueItem& item) {
            if (!self) return;
            // The names' upload answers its failure text in ANSWER.
            const std::string text =
                item.Reply.GetAsString(command == "MULTI_CLOCK_SET_USERS" ? "ANSWER" : "ERROR_MSG");
            ShowError(RequestErrorText(item.Reply.Code, text), self->BoxParent());
            emit self->requestEnded(name, false);
        },
        [self, name, onSuccess](TQueryServerQueueItem& item) {
            if (!self) return;
            if (onSuccess) onSuccess(item.Request, item.Reply);
            emit self->requestEnded(name, true);
        });
}

void TFrmMULTI_CLOCK_CONFIG::ReadClock() {
    sendTerminal("MULTI_CLOCK_GET_DATE", {}, [this](auto&, protocol::TClientServerMessage& reply) {
        // Date and time come in two fields. Of CLOCK_TIME just the time of day is added, so a date
        // part in it does not count: 08:30 adds 30,600,000 ms to the date.
        const qint64 clock = reply.GetAsDate("CLOCK_DATE").milliseconds() +
                             reply.GetAsDateTime("CLOCK_TIME").timeOfDayMs();
        // A terminal showing 08:30:10 while this PC has 08:30:00 gives 10,000 ms. The time the
        // answer took on its way is part of the offset.
        m_clockOffset = clock - nowMs();
        if (m_clockOffset == 0) m_clockOffset = 1;  // read: shown from now on
        Tick();
    });
}

// Second half of both clock-setting buttons: shows the server's answer and then reads the clock
// back, so that the panel shows the terminal's own time and not the one that was sent.
void TFrmMULTI_CLOCK_CONFIG::afterSet(protocol::TClientServerMessage& request,
                                      protocol::TClientServerMessage& reply) {
    ShowInformation(wireText(reply.GetAsString("ANSWER")), BoxParent());
    // The clock is read again with the terminal the set was for.
    const int32_t id = request.GetAsInteger("ID");
    // The values come from the request that was answered, not from the controls, as the user may
    // have turned to another page or serial meanwhile. sendTerminal would read the controls, so it
    // is not used here. They are copied before the client's request message is cleared for the
    // next query.
    const std::string model = request.GetAsString("MODEL");
    const std::string serial = request.GetAsString("SERIAL_NUMBER");
    TBaseClient* client = CurrentClient();
    if (!client) return;
    protocol::TClientServerMessage& next = client->RequestMessage();
    next.Clear();
    next.SetAsInteger("ID", id);
    next.SetAsString("MODEL", model);
    next.SetAsString("SERIAL_NUMBER", serial);
    QPointer<TFrmMULTI_CLOCK_CONFIG> self(this);
    client->QueryServerAsync(
        QueryOwner(this), "MULTI_CLOCK_GET_DATE", kTerminalTimeout, true,
        [self](TQueryServerQueueItem& item) {
            if (!self) return;
            ShowError(RequestErrorText(item.Reply.Code, item.Reply.GetAsString("ERROR_MSG")),
                      self->BoxParent());
            emit self->requestEnded(QStringLiteral("MULTI_CLOCK_GET_DATE"), false);
        },
        [self](TQueryServerQueueItem& item) {
            if (!self) return;
            // The same sum and the same step from 0 to 1 as in ReadClock; a change to one belongs
            // in the other.
            const qint64 clock = item.Reply.GetAsDate("CLOCK_DATE").milliseconds() +
                                 item.Reply.GetAsDateTime("CLOCK_TIME").timeOfDayMs();
            self->m_clockOffset = clock - nowMs();
            if (self->m_clockOffset == 0) self->m_clockOffset = 1;
            self->Tick();
            emit self->requestEnded(QStringLiteral("MULTI_CLOCK_GET_DATE"), true);
        });
}

void TFrmMULTI_CLOCK_CONFIG::SetClockFromPc() {
    sendTerminal(
        "MULTI_CLOCK_SET_DATE",
        [](protocol::TClientServerMessage& request) {
            request.SetAsBoolean("SERVER_TIME", false);
            // The time is taken while the request is being filled, at the moment of the click. A
            // delay before the terminal is set makes it late by that much.
            request.SetAsDateTime("TIME", ToWireDateTime(QDateTime::currentDateTime()));
        },
        [this](auto& request, auto& reply) { afterSet(request, reply); });
}

// Sends the flag without a TIME value, because this PC's time is not wanted here; otherwise it
// follows the same path as SetClockFromPc.
void TFrmMULTI_CLOCK_CONFIG::SetClockFromServer() {
    sendTerminal(
        "MULTI_CLOCK_SET_DATE",
        [](protocol::TClientServerMessage& request) { request.SetAsBoolean("SERVER_TIME", true); },
        [this](auto& request, auto& reply) { afterSet(request, reply); });
}

void TFrmMULTI_CLOCK_CONFIG::SetUsers() {
    sendTerminal("MULTI_CLOCK_SET_USERS", {}, [this](auto&, protocol::TClientServerMessage& reply) {
        // The server answers success either way; its text tells the outcome.
        const std::string answer = reply.GetAsString("ANSWER");
        // An empty answer is shown as the standard failure text, that same text coming from the
        // server is shown as an error, and other text as information. requestEnded reports true in
        // all three cases, so a listener cannot tell the outcome from it.
        if (answer.empty() || answer == kSetUsersFailedText) {
            ShowError(answer.empty() ? QString::fromUtf8(kSetUsersFailedText) : wireText(answer),
                      BoxParent());
        } else {
            ShowInformation(wireText(answer), BoxParent());
        }
    });
}

const TFrameClass TFrmMULTI_CLOCK_CONFIG_CLASS{
    "TFrmMULTI_CLOCK_CONFIG",
    [](QWidget* parent) -> QWidget* { return new TFrmMULTI_CLOCK_CONFIG(parent); }};

// --- Row actions

namespace {

// The pointer turns null by itself when the window is deleted on closing, so nobody has to reset
// it and OpenDownloadProgress can test it.
QPointer<TBaseForm> g_progressWindow;

class TCADownloadEvents final : public TcustomContextualAction {
  public:
    explicit TCADownloadEvents(TControlObject* owner) : TcustomContextualAction(owner) {
        Caption = QStringLiteral("Descargar Eventos");
        ImageIndex = 27;
        OnExecute = [this](QObject*) {
            // An action attached to a different kind of controller does nothing, since the cast
            // then gives null.
            if (auto* c = dynamic_cast<TControlObjectMULTI_CLOCK_CONFIG*>(Owner))
                StartDownload(*c, false);
        };
    }
};

// Differs from the action above in passing true, which makes StartDownload send
// MULTI_CLOCK_DOWNLOAD_NOW_ALL.
class TCADownloadAllEvents final : public TcustomContextualAction {
  public:
    explicit TCADownloadAllEvents(TControlObject* owner) : TcustomContextualAction(owner) {
        Caption = QStringLiteral("Descargar Todos los Eventos");
        ImageIndex = 27;
        OnExecute = [this](QObject*) {
            if (auto* c = dynamic_cast<TControlObjectMULTI_CLOCK_CONFIG*>(Owner))
                StartDownload(*c, true);
        };
    }
};

// Sets the clock of the grid's current row without opening it. The request carries just the
// terminal's identity, with no time and no SERVER_TIME flag, and uses another command than the
// buttons of the frame.
class TCASetClockDateTime final : public TcustomContextualAction {
  public:
    explicit TCASetClockDateTime(TControlObject* owner) : TcustomContextualAction(owner) {
        Caption = QStringLiteral("Establecer Fecha/Hora");
        ImageIndex = 125;
        OnExecute = [this](QObject*) {
            auto* c = dynamic_cast<TControlObjectMULTI_CLOCK_CONFIG*>(Owner);
            TBaseClient* client = CurrentClient();
            if (!c || !client) return;
            protocol::TClientServerMessage& request = client->RequestMessage();
            request.Clear();
            // Without a current row nothing is sent and no message appears.
            if (!c->FillRowTerminal(request)) return;
            // The window may close before the answer comes. The guarded pointer is null by then,
            // so the message opens without a parent instead of using a deleted one.
            QPointer<QWidget> parent(c->Form);
            // No owner: the answer comes also when the window closed.
            client->QueryServerAsync(
                nullptr, "MULTI_CLOCK_SET_DATETIME", kFrameworkTimeout, true,
                [parent](TQueryServerQueueItem& item) {
                    ShowError(
                        RequestErrorText(item.Reply.Code, item.Reply.GetAsString("ERROR_MSG")),
                        parent);
                },
                [parent](TQueryServerQueueItem&) {
                    ShowInformation(QString::fromUtf8(kClockSetText), parent);
                });
        };
    }
};

}  // namespace

// --- The controller

TControlObjectMULTI_CLOCK_CONFIG::TControlObjectMULTI_CLOCK_CONFIG() : TControlObject(kClassName) {
    SecurityKey = "SIS_CLOCK_CONFIG";
    BrowseCaption = QStringLiteral("Relojes (Equipos)");
    ModifyCaption = QStringLiteral("Modificar Reloj");
    AddCaption = QStringLiteral("Agregar Reloj");
    InsertCommand = "MULTI_CLOCK_ADD";
    UpdateCommand = "MULTI_CLOCK_UPDATE";
    DeleteCommand = "MULTI_CLOCK_DELETE";
    InfoCommand = "MULTI_CLOCK_INFO";
    Actions.Add<TCADownloadEvents>(this);
    Actions.Add<TCADownloadAllEvents>(this);
    Actions.Add<TCASetClockDateTime>(this);
    HelpContext = 1180;
    ImageIndex = 27;
    using namespace field_flags;
    AddKeyField("UUID");
    AddField("DESCRIPTION", "Descripción", {}, 0, {}, kEditable, 50, TFieldKind::Text);
    AddField("CLOCK_NUMBER", "Número de Reloj", {}, 0, {}, kEditable, 0, TFieldKind::Integer);
    std::vector<QColor> colours;
    std::vector<QString> captions;
    std::vector<QString> values;
    // The three vectors are matched by position, so each turn adds one entry to each. ModelOf must
    // give a model for every id below kModelCount, as the result is used without a check; id 1 has
    // its own pale colour in place of the model's.
    for (int id = 0; id < kModelCount; ++id) {
        const TTerminalModel* model = ModelOf(id);
        colours.push_back(id == 1 ? QColor(0xff, 0xff, 0xe1) : model->GridColour);
        captions.push_back(ModelCaption(id));
        values.push_back(QString::number(id));
    }
    // A row written without a model id shows no model.
    colours.push_back(QColor(0x80, 0, 0));
    captions.push_back(QString());
    values.push_back(QString());
    // Sent by the page-to-request step, through the held value.
    AddListField("DEVICE_MODEL_ID", "Modelo", colours, captions, values, TFieldKind::Integer, {})
        .Flags = kShown | kColumn | kHeld;
    // Reader names: no control shows them; a save sends them as loaded.
    AddField("NAME_INTERNAL", "Lector Interno", {}, 0, {}, kShown | kColumn | kHeld, 50,
             TFieldKind::Text);
    AddField("NAME_EXTERNAL", "Lector Esclavo", {}, 0, {}, kShown | kColumn | kHeld, 50,
             TFieldKind::Text);
    AddField("DOWNLOAD_EVENTS_INTERVAL", "Descargar eventos cada", {}, 0, {}, kEditable, 0,
             TFieldKind::Time);
    AddField("VERIFY_TIME_INTERVAL", "Verifica hora cada", {}, 0, {}, kEditable, 0,
             TFieldKind::Time);
    AddListField("VERIFY_TIME_ACTION", "Acción", {QColor(0xff, 0, 0), QColor(0, 0x80, 0)},
                 {QStringLiteral("Ninguna"), QStringLiteral("Reestablecer Fecha/Hora")},
                 {QStringLiteral("0"), QStringLiteral("1")}, TFieldKind::Integer, {});
    AddField("AUTOEXPORT", "Autoexportar", {}, 0, {}, kEditable, 0, TFieldKind::Boolean);
    // Holds the chosen mask's key. The find item below writes it together with the description and
    // mask text, which are display values with no flags of their own.
    AddKeyField("EXPORT_MASK_UUID");
    AddField("EXPORT_MASK_DESC", "Mascara de Exportación", {}, 0, {}, 0, 50, TFieldKind::Text);
    AddField("EXPORT_MASK_MASK", "", {}, 0, {}, 0, 100, TFieldKind::Text);
    AddField("EXPORT_FILENAME", "Archivo", {}, 0, {}, kEditable, 160, TFieldKind::Text);
    // The family's values: set from the active page before a save, kept as
    // loaded for a model without a page.
    for (const char* name : {"DEVICE_MODEL", "SERIAL_NUMBER", "IP", "COM_PORT"})
        AddField(name, "", {}, 0, {}, kHeld, 50, TFieldKind::Text);
    Require("DESCRIPTION", "Descripción");
    // The columns and the fields are matched by position: UUID goes to EXPORT_MASK_UUID,
    // DESCRIPTION to EXPORT_MASK_DESC and MASK to EXPORT_MASK_MASK. Keep both lists in the same
    // order and length.
    AddFindItem("EMPLOYEE_ACCESSES_MASK_TYPES_INFO", "EMPLOYEE_ACCESSES_MASK_TYPES_SEARCH", {}, 1,
                nullptr, nullptr, {"UUID", "DESCRIPTION", "MASK"},
                {"EXPORT_MASK_UUID", "EXPORT_MASK_DESC", "EXPORT_MASK_MASK"}, "EXPORT_MASK_DESC");
    FrameClass = &TFrmMULTI_CLOCK_CONFIG_CLASS;
    // Does nothing on purpose of the fill; the family page gets its values through OnFrameFilled
    // and browseDisplay.
    OnFillFrame = [](TControlObject&, const protocol::MemTable*) {};
    OnFrameFilled = [this](TControlObject&, const protocol::MemTable* row) { browseDisplay(row); };
    // The audit table does not follow the MULTI_CLOCK prefix of the commands, so it cannot be
    // derived from them.
    AuditTable = "CLOCK_DEVICES";
}

TFrmMULTI_CLOCK_CONFIG* TControlObjectMULTI_CLOCK_CONFIG::ClockFrame() const {
    // Null before there is a frame, or when it is of another class; the methods that use it test
    // for that.
    return qobject_cast<TFrmMULTI_CLOCK_CONFIG*>(Frame);
}

namespace {

QString fieldText(const TControlObject& c, const char* name) {
    const TControlObjectField* field = c.FieldByName(name);
    // A missing field and a null value both give an empty text, which as a model id becomes 0.
    return field ? field->GetValue().toString() : QString();
}

void setField(TControlObject& c, const char* name, const QString& value) {
    if (TControlObjectField* field = c.FieldByName(name)) field->SetValue(value);
}

}  // namespace

void TControlObjectMULTI_CLOCK_CONFIG::FrameCreated() {
    TControlObject::FrameCreated();
    // Set once the frame exists. Before each save, pageToRequest then copies the active page into
    // the held fields, which have no controls of their own names.
    OnBeforeSave = [this](TControlObject&) { pageToRequest(); };
    // The masks' own windows live in another folder: the find button (F4)
    // opens a list of the masks instead.
    if (auto* mask = qobject_cast<TButtonEdit*>(ControlByName("EXPORT_MASK_DESC")))
        connect(mask, &TButtonEdit::findRequested, this, [this] { PickExportMask(); });
}

void TControlObjectMULTI_CLOCK_CONFIG::ChooseExportMask(const std::string& uuid) {
    // Index 0 is the export mask's find item, the one added in the constructor. Adding another
    // before it would shift the index here.
    if (TControlObjectFindItem* item = FindItems(0)) {
        // The key has to be set before LoadFindItem, which is given just the index and takes the
        // mask to load from the item.
        item->Key = uuid;
        LoadFindItem(0, {});
    }
}

// Asks the server for the masks and waits, then offers them in a modal list. Cancel, a failed
// request or an empty list leaves the current mask as it was.
void TControlObjectMULTI_CLOCK_CONFIG::PickExportMask() {
    TBaseClient* client = CurrentClient();
    if (!client || !Form) return;
    client->RequestMessage().Clear();
    if (!client->QueryServerSync("EMPLOYEE_ACCESSES_MASK_TYPES_INFO", kFrameworkTimeout)) {
        ShowError(RequestErrorText(client->ReplyMessage().Code,
                                   client->ReplyMessage().GetAsString("ERROR_MSG")),
                  Form);
        return;
    }
    QDialog dialog(Form);
    dialog.setWindowTitle(QString::fromUtf8("Máscaras de Exportación"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("MaskList"));
    if (client->ReplyMessage().DatasetCount() > 0) {
        protocol::MemTable& masks = client->ReplyMessage().Dataset(0);
        const int uuid = masks.fieldIndex("UUID");
        const int description = masks.fieldIndex("DESCRIPTION");
        const int text = masks.fieldIndex("MASK");
        // If the UUID or DESCRIPTION column is missing, the loop does not run and the list stays
        // empty. A missing MASK column just costs the tooltips.
        for (masks.first(); uuid >= 0 && description >= 0 && !masks.eof(); masks.next()) {
            auto* row = new QListWidgetItem(fromWire(masks.asString(description)), list);
            // The row shows the description; the key travels along as item data, so two masks with
            // the same description are still told apart.
            row->setData(Qt::UserRole, QString::fromStdString(masks.asString(uuid)));
            if (text >= 0) row->setToolTip(fromWire(masks.asString(text)));
        }
    }
    list->setCurrentRow(0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(360, 300);
    {
        // The extra scope ends the nested loop before ChooseExportMask starts its own request. The
        // dialog itself lives to the end of the function, so its list can still be read after exec
        // returns.
        NestedLoop loop;
        if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return;
    }
    ChooseExportMask(list->currentItem()->data(Qt::UserRole).toString().toStdString());
}

void TControlObjectMULTI_CLOCK_CONFIG::SaveSucceeded(protocol::TClientServerMessage& reply) {
    // The server polls the terminals it read when it started; a saved
    // terminal's polling changes wait for its restart.
    ShowInformation(QString::fromUtf8(kPollingRestartText), Form);
    TControlObject::SaveSucceeded(reply);
}

void TControlObjectMULTI_CLOCK_CONFIG::PrepareForm() {
    TControlObject::PrepareForm();
    // The caches are added once; a second PrepareForm on the same controller must not add them
    // again.
    if (DetailCaches.empty()) {
        AddDetailCache("DETAIL_CACHE", "CLOCK_UUID", "MULTI_CLOCK_EVENTS");
        AddDetailCacheItem("EVENTOS", "MULTI_CLOCK_EVENTS", 1, "CACHE_DET", 0, true);
    }
    RequestMessage().Clear();
    Send(
        "SERVER_TIMESTAMP",
        [this](auto&, protocol::TClientServerMessage& reply) {
            ShowError(fromWire(reply.GetAsString("ERROR_MSG")), Form);
        },
        [this](auto&, protocol::TClientServerMessage& reply) {
            if (TFrmMULTI_CLOCK_CONFIG* frame = ClockFrame()) {
                // Measured like the terminal's offset, server time minus this PC's time, and an
                // exact 0 is stored as 1 because Tick takes 0 for unknown.
                qint64 offset = reply.GetAsDateTime("TIMESTAMP").milliseconds() - nowMs();
                frame->SetServerOffset(offset == 0 ? 1 : offset);
                // Shows the server's time at once instead of at the next timer step.
                frame->Tick();
            }
        },
        kFrameworkTimeout);
}

namespace {

// The interval editors show the row's intervals; an empty one (no
// polling) shows 00:00:00, never the time of day the editor was cleared to.
void showIntervals(TControlObject& c, QWidget* frame) {
    for (const char* name : {"DOWNLOAD_EVENTS_INTERVAL", "VERIFY_TIME_INTERVAL"}) {
        const TControlObjectField* field = c.FieldByName(name);
        auto* edit = frame->findChild<QTimeEdit*>(QString::fromLatin1(name));
        if (!field || !edit) continue;
        const QVariant value = field->GetValue();
        const QDateTime at = value.toDateTime();
        // Signals are blocked because this is a display of loaded values, not a change by the
        // user.
        const QSignalBlocker blocker(edit);
        edit->setTime(value.isNull() || !at.isValid() ? QTime(0, 0) : at.time());
    }
}

}  // namespace

// Runs after the framework has filled the frame for a row. The values are read back from the
// controller's fields, so the row itself is not needed.
void TControlObjectMULTI_CLOCK_CONFIG::browseDisplay(const protocol::MemTable*) {
    TFrmMULTI_CLOCK_CONFIG* frame = ClockFrame();
    if (!frame) return;
    showIntervals(*this, frame);
    // While browsing, the family pages are for looking at: the tabs are disabled, and the holder
    // gets enough height to show them.
    if (Mode == TControlObjectMode::Browse) {
        if (QWidget* holder = frame->parentWidget()) holder->setMinimumHeight(420);
        frame->Families()->setEnabled(false);
    }
    // Passes false so that the model choice stays disabled; AfterRecordLoaded calls ShowRow again
    // with true for a record being changed.
    frame->ShowRow(fieldText(*this, "DEVICE_MODEL"), fieldText(*this, "DEVICE_MODEL_ID").toInt(),
                   fieldText(*this, "SERIAL_NUMBER"), fieldText(*this, "IP"), false);
}

void TControlObjectMULTI_CLOCK_CONFIG::AfterDefaults() {
    TFrmMULTI_CLOCK_CONFIG* frame = ClockFrame();
    if (!frame) return;
    // A new terminal starts on pgUT52, not on the page the constructor put in front. The selection
    // also runs pageChanged, so the model id becomes 13 while no other model is chosen there.
    frame->SelectPage("pgUT52");
    // Defaults of a new terminal: events are downloaded every minute, and the clock is checked
    // every 30 minutes.
    if (auto* download = frame->findChild<QTimeEdit*>(QStringLiteral("DOWNLOAD_EVENTS_INTERVAL")))
        download->setTime(QTime(0, 1, 0));
    if (auto* verify = frame->findChild<QTimeEdit*>(QStringLiteral("VERIFY_TIME_INTERVAL")))
        verify->setTime(QTime(0, 30, 0));
    if (auto* action = frame->findChild<TRadioGroup*>(QStringLiteral("VERIFY_TIME_ACTION")))
        action->SetItemIndex(1);
    if (auto* check = frame->findChild<QCheckBox*>(QStringLiteral("AUTOEXPORT")))
        check->setChecked(false);
    SetControlValue("EXPORT_FILENAME", QString());
    SetControlValue("EXPORT_MASK_DESC", QString());
    // An earlier record without a page may have left this false, and pageToRequest would then not
    // copy the new terminal's page.
    m_loadedHasPage = true;
    proposeNumber();
}

// Asks for the list of terminals and proposes a free number for a new one. It runs in the
// background while the user may already be typing, which is why the number shown at the start is
// remembered and compared when the answer comes.
void TControlObjectMULTI_CLOCK_CONFIG::proposeNumber() {
    TFrmMULTI_CLOCK_CONFIG* frame = ClockFrame();
    if (!frame) return;
    const int shown = frame->NumberSpin()->value();
    RequestMessage().Clear();
    Send(
        InfoCommand,
        [this](auto&, protocol::TClientServerMessage& reply) {
            ShowError(RequestErrorText(reply.Code, reply.GetAsString("ERROR_MSG")), Form);
        },
        [this, shown](auto&, protocol::TClientServerMessage& reply) {
            TFrmMULTI_CLOCK_CONFIG* f = ClockFrame();
            QSpinBox* spin = f ? f->NumberSpin() : nullptr;
            // A number the user already chose stays.
            if (!spin || spin->value() != shown || reply.DatasetCount() < 1) return;
            protocol::MemTable& terminals = reply.Dataset(0);
            const int field = terminals.fieldIndex("CLOCK_NUMBER");
            std::set<int> used;
            // A reply without the CLOCK_NUMBER column leaves the set empty, and the lowest number
            // is proposed.
            for (size_t r = 0; field >= 0 && r < terminals.rowCount(); ++r)
                used.insert(static_cast<int>(terminals.cellAsInteger(r, field)));
            // The set is sorted, so its last element is the highest number: 1, 2 and 5 in use give
            // 6, not the gap at 3.
            int next =
                used.empty() ? spin->minimum() : std::max(*used.rbegin() + 1, spin->minimum());
            // Gaps are used just when the top is taken: with 1, 2 and 256 in use, 257 is over the
            // limit and the search from 1 finds 3. If 1 to 256 are all in use, it ends at 257 and
            // the spin box is left alone.
            if (next > spin->maximum()) {
                next = spin->minimum();
                while (next <= spin->maximum() && used.count(next)) ++next;
            }
            // A proposal is no change of the user's: closing the blank form
            // asks nothing.
            const bool modified = Modified;
            if (next <= spin->maximum()) spin->setValue(next);
            Modified = modified;
            emit numberProposed();
        });
}

// Runs when a record has been loaded for editing. It shows the clock panel, puts the record on its
// page and remembers whether there was one, since Save and pageToRequest depend on that.
void TControlObjectMULTI_CLOCK_CONFIG::AfterRecordLoaded(protocol::TClientServerMessage&) {
    TFrmMULTI_CLOCK_CONFIG* frame = ClockFrame();
    if (!frame) return;
    showIntervals(*this, frame);
    frame->ClockPanel()->show();
    m_loadedHasPage = frame->ShowRow(
        fieldText(*this, "DEVICE_MODEL"), fieldText(*this, "DEVICE_MODEL_ID").toInt(),
        fieldText(*this, "SERIAL_NUMBER"), fieldText(*this, "IP"), true);
    if (!m_loadedHasPage) {
        // A model without a page: the pages cannot turn it into another.
        frame->Families()->setEnabled(false);
        // Leaves before the clock is read: ReadClock takes the family and serial from the page in
        // front, which does not belong to this record.
        return;
    }
    const TFamilyPage* page = frame->ActivePage();
    // A terminal without a serial is not asked for its time, and neither are those of pgUT1800.
    if (!frame->ActiveSerial(false).isEmpty() && page && QLatin1String(page->Page) != "pgUT1800")
        ReadClock();
}

// Sends the same request as the frame's method of that name, but through the controller's own
// Send, and reports success with clockRead. It runs by itself after loading, while the frame's
// version belongs to the button.
void TControlObjectMULTI_CLOCK_CONFIG::ReadClock() {
    TFrmMULTI_CLOCK_CONFIG* frame = ClockFrame();
    if (!frame) return;
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    request.SetAsInteger("ID", frame->NumberSpin()->value());
    request.SetAsString("MODEL", toWire(frame->ActiveFamily()));
    request.SetAsString("SERIAL_NUMBER", toWire(frame->ActiveSerial(false)));
    Send(
        "MULTI_CLOCK_GET_DATE",
        [this](auto&, protocol::TClientServerMessage& reply) {
            ShowError(RequestErrorText(reply.Code, reply.GetAsString("ERROR_MSG")), Form);
        },
        [this](auto&, protocol::TClientServerMessage& reply) {
            TFrmMULTI_CLOCK_CONFIG* f = ClockFrame();
            if (!f) return;
            const qint64 clock = reply.GetAsDate("CLOCK_DATE").milliseconds() +
                                 reply.GetAsDateTime("CLOCK_TIME").timeOfDayMs();
            const qint64 offset = clock - nowMs();
            f->SetClockOffset(offset == 0 ? 1 : offset);
            f->Tick();
            emit clockRead();
        },
        kTerminalTimeout);
}

// Stops a save with an overlong serial and reports it through requestFailed, so that a listener is
// not left waiting. Other saves go on to the base class, which reaches pageToRequest through
// OnBeforeSave.
void TControlObjectMULTI_CLOCK_CONFIG::Save() {
    // The page's serial reaches the request by pageToRequest, not as a
    // field of the frame: its length is checked here, before anything goes.
    TFrmMULTI_CLOCK_CONFIG* frame = ClockFrame();
    const bool saving = Mode == TControlObjectMode::New || Mode == TControlObjectMode::Modify;
    // Without a page for the record, the page's serial is not sent, so its length does not matter.
    if (saving && frame && m_loadedHasPage && !frame->ActiveSerialFits()) {
        emit requestFailed(0);
        return;
    }
    TControlObject::Save();
}

void TControlObjectMULTI_CLOCK_CONFIG::pageToRequest() {
    TFrmMULTI_CLOCK_CONFIG* frame = ClockFrame();
    // For a model without a page, the held fields keep the family, model, serial and address they
    // were loaded with. Going on would overwrite them with those of whatever page is in front.
    if (!frame || !m_loadedHasPage) return;
    const TFamilyPage* page = frame->ActivePage();
    if (!page) return;
    const QLatin1String name(page->Page);
    setField(*this, "SERIAL_NUMBER", frame->ActiveSerial(true));
    // UT1800 terminals have no address and no port: theirs stay as they were.
    if (name != QLatin1String("pgUT1800")) {
        // pgBioOA200 has no address edit but is not excluded here, so saving such a terminal sets
        // its IP to an empty text.
        setField(*this, "IP", frame->ActiveAddress());
        setField(*this, "COM_PORT", QStringLiteral("TCP/IP"));
    }
    setField(*this, "DEVICE_MODEL", QString::fromLatin1(page->Family));
    // Family and model id come from the same page and so fit together: pgUT52 with its third entry
    // chosen is saved as UT52 and 15.
    setField(*this, "DEVICE_MODEL_ID", QString::number(frame->CurrentModelId()));
}

// Writes the terminal of the grid's current row into a request, for the actions that work without
// a frame. On false the request is untouched and must not be sent. The caller clears the message
// beforehand.
bool TControlObjectMULTI_CLOCK_CONFIG::FillRowTerminal(
    protocol::TClientServerMessage& request) const {
    const int row = CurrentRow();
    if (row < 0 || !GridDataSet) return false;
    protocol::MemTable& table = *GridDataSet;
    // Moves the position of the grid's own data set, not of a copy.
    table.moveTo(row);
    const auto text = [&table](const char* name) {
        const int index = table.fieldIndex(name);
        return index >= 0 ? table.asString(index) : std::string();
    };
    const int number = table.fieldIndex("CLOCK_NUMBER");
    request.SetAsString("MODEL", text("DEVICE_MODEL"));
    request.SetAsInteger("ID", number >= 0 ? static_cast<int32_t>(table.asInteger(number)) : 0);
    // Decoded before trimming and encoded again after, so that blanks are judged as text. The
    // model goes out as it is stored.
    request.SetAsString("SERIAL_NUMBER", toWire(fromWire(text("SERIAL_NUMBER")).trimmed()));
    return true;
}

// --- Download progress

namespace {

TBaseForm* createProgressWindow(QWidget* parent) {
    TBaseForm* form =
        BuildProcessWindow(parent, "TFrmDownloadProgress", QStringLiteral("Descarga Varnolet"));
    auto* pages = form->findChild<QTabWidget*>(QStringLiteral("Pages"));
    // No tabs here: the label fills the window.
    auto* label = new QLabel(QStringLiteral("Esperando"), form);
    label->setObjectName(QStringLiteral("lblDownloadStatus"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font(QStringLiteral("Arial"), 16, QFont::Bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #008000;"));
    label->setMinimumHeight(60);
    if (pages) {
        auto* layout = qobject_cast<QVBoxLayout*>(form->layout());
        layout->replaceWidget(pages, label);
        // replaceWidget takes the tabs out of the layout but does not delete them; as children of
        // the form they would still be there beside the label.
        delete pages;
    }
    form->setMinimumSize(420, 190);
    return form;
}

}  // namespace

TControlObjectDownloadProgress::TControlObjectDownloadProgress() : TControlObject(kClassName) {
    BrowseCaption = QStringLiteral("Proceso de descarga");
    // The window offers closing as its button; stopping comes from the mnuStop action, connected
    // in FrameCreated.
    ButtonMask = button_mask::kClose;
    // Closing the window while its download runs cancels the download.
    OnCanClose = [](TControlObject& closing) {
        if (TBaseClient* client = CurrentClient()) client->CancelQueries(&closing);
        // Closing is allowed even in the middle of a download, as the query was cancelled just
        // before.
        return true;
    };
}

QLabel* TControlObjectDownloadProgress::StatusLabel() const {
    return Form ? Form->findChild<QLabel*>(QStringLiteral("lblDownloadStatus")) : nullptr;
}

void TControlObjectDownloadProgress::SetStatus(const QString& text, const QColor& colour) {
    if (QLabel* label = StatusLabel()) {
        label->setText(text);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    }
}

// Asks the client's queue for queries owned by this controller instead of keeping a flag, so there
// is no state to reset when a download ends, fails or is cancelled.
bool TControlObjectDownloadProgress::Running() const {
    TBaseClient* client = CurrentClient();
    return client && !client->Queue().IdsOf(QueryOwner(this)).empty();
}

void TControlObjectDownloadProgress::FrameCreated() {
    TControlObject::FrameCreated();
    if (auto* stop = Form ? Form->findChild<QAction*>(QStringLiteral("mnuStop")) : nullptr)
        connect(stop, &QAction::triggered, this, [this] { Stop(); });
}

void TControlObjectDownloadProgress::PrepareForm() {
    TControlObject::PrepareForm();
    // An empty text with 0 percent resets the progress display but leaves the label and the
    // animation alone.
    ShowProgress({}, 0);
}

void TControlObjectDownloadProgress::ShowProgress(const std::string& text, double percent) {
    TControlObject::ShowProgress(text, percent);
    // An empty text keeps the last message on the label. SetStatus needs a colour, so a progress
    // text is given the one the label's palette holds.
    if (!text.empty())
        SetStatus(fromWire(text),
                  StatusLabel() ? StatusLabel()->palette().color(QPalette::WindowText) : QColor());
    ShowProcessStatus(Form, fromWire(text), percent);
    // The animation runs while a download reports progress at all.
    if (percent != 0 || !text.empty()) ShowStatusItem(Form, "ContainItem", true);
}

void TControlObjectDownloadProgress::Stop() {
    // With no query waiting there is nothing to stop. This also keeps the final message of a
    // finished download from being replaced by the stopped text.
    if (!Running()) return;
    SetStatus(QString::fromUtf8(kDownloadStoppedText), Qt::red);
    ShowStatusItem(Form, "ContainItem", false);
    if (TBaseClient* client = CurrentClient()) client->CancelQueries(this);
    // Emitted here, so a listener learns of the end on a stop as it does after success or failure.
    emit downloadEnded(false);
}

// Null when no progress window is open or when its controller is of another class.
TControlObjectDownloadProgress* OpenDownloadProgress() {
    return g_progressWindow
               ? dynamic_cast<TControlObjectDownloadProgress*>(g_progressWindow->ControlObject())
               : nullptr;
}

// Opens the progress window for the grid's current row and sends the download. It returns while
// the download is still running; downloadEnded tells the outcome. The returned controller belongs
// to the window, which deletes itself on closing, so the pointer must not be kept beyond that.
TControlObjectDownloadProgress* StartDownload(TControlObjectMULTI_CLOCK_CONFIG& config, bool all) {
    TBaseClient* client = CurrentClient();
    if (!client) return nullptr;
    // A trial run on a local message: with no current row the function leaves before a window has
    // been built.
    protocol::TClientServerMessage probe;
    if (!config.FillRowTerminal(probe)) return nullptr;
    TBaseForm* form = createProgressWindow(config.Form);
    form->setWindowFlag(Qt::Window, true);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowModality(Qt::ApplicationModal);
    auto owned = std::make_unique<TControlObjectDownloadProgress>();
    // The reference is taken before ownership goes to the form. Moving the unique_ptr does not
    // move the object, so it stays valid.
    TControlObjectDownloadProgress& progress = *owned;
    form->SetControlObject(std::move(owned));
    progress.Mode = TControlObjectMode::OwnWindow;
    // Called by hand, and in this order: the form has to own the controller first, since
    // FrameCreated looks in Form for the stop action to connect.
    progress.FrameCreated();
    progress.PrepareForm();
    g_progressWindow = form;

    protocol::TClientServerMessage& request = client->RequestMessage();
    request.Clear();
    // The trial went into a local message. The client's own message is filled now, after the
    // window has been prepared, so that nothing done in between can have changed it.
    config.FillRowTerminal(request);
    progress.SetStatus(
        all ? QStringLiteral("Descargar todos los eventos!") : QStringLiteral("Descargar eventos!"),
        Qt::blue);
    // The window can be closed during the download and takes the controller with it; both
    // callbacks test this pointer before they touch it.
    QPointer<TControlObjectDownloadProgress> self(&progress);
    progress.Send(
        all ? "MULTI_CLOCK_DOWNLOAD_NOW_ALL" : "MULTI_CLOCK_DOWNLOAD_NOW",
        [self](auto&, protocol::TClientServerMessage& reply) {
            if (!self) return;
            std::string text = reply.GetAsString("ERROR_MSG");
            // A reply without ERROR_MSG gets a text made from its code, turned back into a byte
            // string so that one call below serves both cases.
            if (text.empty()) text = RequestErrorText(reply.Code, text).toLatin1().toStdString();
            // The progress is reset first and the status set after it. The reset leaves the label
            // alone, so the last thing the user reads is the error.
            self->ShowProgress({}, 0);
            self->SetStatus(fromWire(text), Qt::red);
            emit self->downloadEnded(false);
        },
        [self](auto&, protocol::TClientServerMessage&) {
            if (!self) return;
            self->ShowProgress({}, 0);
            self->SetStatus(QString::fromUtf8(kDownloadDoneText), QColor(0, 0x80, 0));
            // ShowProgress has just set the progress back to 0, so the bar is filled to 100 here
            // and the animation switched off, leaving a picture of a finished download.
            if (auto* status = self->Form->findChild<QToolBar*>(QStringLiteral("Status"))) {
                status->show();
                if (auto* bar =
                        status->findChild<QProgressBar*>(QStringLiteral("MnuStatusPercent")))
                    bar->setValue(100);
                ShowStatusItem(self->Form, "MnuStatusPercentItem", true);
                ShowStatusItem(self->Form, "ContainItem", false);
            }
            emit self->downloadEnded(true);
        },
        kFrameworkTimeout);
    CentreOnScreen(form);
    // show does not wait, although the window is modal: it blocks input to the other windows while
    // the caller goes on.
    form->show();
    return &progress;
}

}  // namespace client::terminals
