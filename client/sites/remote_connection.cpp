/*
 * Takes the user from a startable link to a finished message exchange: it opens a window on the
 * link, optionally dials a line, runs the request through a relay on this machine and shows the
 * counters of the reply. The form's constructor only builds and names widgets; the controller
 * finds them by object name, so those names bind the two together. LoadConnection fills the
 * window, Connect goes to networkExchange either directly or by way of a dial and rasConnecting,
 * and exchangeDone closes the round. Two flags steer this: m_busy, set by Connect and cleared by
 * setIdle, bars a second exchange, and Dialed marks a line this window must hang up itself.
 */
#include "client/sites/remote_connection.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "client/framework/client_helpers.h"
#include "client/framework/frame_controls.h"
#include "client/framework/image_icons.h"
#include "client/framework/window_openers.h"
#include "client/net/base_client.h"
#include "client/net/nested_loop.h"
#include "client/session/sys_config.h"
#include "client/sites/ras_manager.h"
#include "client/sites/sites_tables.h"
#include "protocol/ascii.h"

namespace client::sites {

namespace {

// Handed to Send with the exchange request alone, because that reply comes only after all the
// messages have been carried; LoadConnection's Send names no limit.
constexpr int kExchangeTimeout = 240;
// These follow the order in which the form's constructor adds its pages: the two labels first,
// then the on-demand page. A change of that order must be made here too.
constexpr int kPageFloppy = 0;
constexpr int kPageFtp = 1;
constexpr int kPageOnDemand = 2;

// The literals hold accented Spanish text in UTF-8; read as Latin-1, each accented letter would
// come out as two wrong characters. Names and icon ids are plain ASCII, so fromLatin1 does for
// them.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Returns the action so that the caller can go on setting it up, as the tooltip of "mnuConectar"
// does.
QAction* barAction(QToolBar* bar, const char* name, const QString& text, const char* icon,
                   const QKeySequence& key) {
    QAction* action = bar->addAction(ThemeIcon(QString::fromLatin1(icon)), text);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    // Several connection windows may be open in the main window: a key
    // belongs to the window that has the focus.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut works while the focus is inside a widget that holds the action. On the toolbar
    // alone, F10 would be dead while the combo has the focus, so the form gets the action as well.
    if (QWidget* window = bar->parentWidget()) window->addAction(action);
    return action;
}

}  // namespace

// --- The list of startable links

const TFrameClass TFrmDetalleCONEXION_REMOTA{"TFrmDetalleCONEXION_REMOTA", [](QWidget* parent) {
                                                 TFrameBuilder b(parent,
                                                                 "TFrmDetalleCONEXION_REMOTA");
                                                 // The edit names repeat the field names that the
                                                 // list's constructor adds; keep the two in step.
                                                 b.AddEdit("BRANCH", u("Sucursal:"));
                                                 b.AddEdit("SERVER", u("Server:"));
                                                 b.AddEdit("MODE", u("Modo:"));
                                                 return b.Frame();
                                             }};

TControlObjectCONEXION_REMOTA::TControlObjectCONEXION_REMOTA() : TControlObject(kClassName) {
    using namespace field_flags;
    SecurityKey = "SIS_REMOTE_CONNECT";
    BrowseCaption = u("Conexiones Remotas");
    InfoCommand = "REMOTE_CONECTIONS_INFO";
    FrameClass = &TFrmDetalleCONEXION_REMOTA;
    ImageIndex = images::kRemoteConnection;
    // Starts from the full set and takes away what would change or multi-select links, so the list
    // serves for looking and connecting only.
    ButtonMask = button_mask::kAll & ~(button_mask::kAdd | button_mask::kModify |
                                       button_mask::kDelete | button_mask::kMultiSelect);
    AddKeyField("UUID");
    AddField("BRANCH", "Sucursal", {}, 0, {}, kEditable, 50, TFieldKind::Text);
    AddField("SERVER", "Server", {}, 0, {}, kEditable, 50, TFieldKind::Text);
    AddField("MODE", "Modo", {}, 0, {}, kEditable, 50, TFieldKind::Text);
    Actions.Add<TCANodeConnect>(this);
}

// Asks the server how many links can start from here, then branches: a COUNT of 0 gives an error,
// 1 opens that link at once, and 3, say, opens the list. The rights are checked first, so a user
// without them causes no query.
void TControlObjectCONEXION_REMOTA::StartRemoteConnection() {
    TBaseClient* client = CurrentClient();
    if (!client) return;
    if (!SysConfigOf(*client).HasAccess("SIS_REMOTE_CONNECT", kSkBrowse)) {
        ShowError(u(kNoRightsText));
        return;
    }
    // The client's request message is reused between calls; without the Clear, parameters of an
    // earlier request would travel with this one.
    client->RequestMessage().Clear();
    if (!client->QueryServerSync("REMOTE_CONECTIONS_COUNT", kFrameworkTimeout)) {
        ShowError(u("El server no responde. Aguarde unos instantes y vuelva a intentarlo."));
        return;
    }
    // Both values are copied out of the reply before the request is cleared and a window opened,
    // since that window sends a request of its own.
    const int count = client->ReplyMessage().GetAsInteger("COUNT");
    const std::string link = client->ReplyMessage().GetAsString("CONNECTION_UUID");
    client->RequestMessage().Clear();
    if (count < 1) {
        ShowError(u("No hay conexiones remotas configuradas para ser comenzadas desde este nodo."));
    } else if (count == 1) {
        TControlObjectConexionRemota::OpenConnection(link);
    } else {
        Browse(ClassOf<TControlObjectCONEXION_REMOTA>(), &TFrmDetalleCONEXION_REMOTA,
               images::kRemoteConnection, false);
    }
}

TCANodeConnect::TCANodeConnect(TControlObject* owner) : TcustomContextualAction(owner) {
    Caption = u("Conectar con el nodo");
    ImageIndex = images::kRemoteConnection;
    OnExecute = [this](QObject*) { Execute(); };
}

void TCANodeConnect::Execute() {
    // Trimming makes a key of blanks count as no selection, and a missing Owner ends in the same
    // message.
    const std::string link =
        Owner ? protocol::trimWhitespace(Owner->GetCurrentUUID()) : std::string();
    if (link.empty()) {
        ShowError(u("Antes de realizar una conexión la debe configurar y seleccionar."));
        return;
    }
    TControlObjectConexionRemota::OpenConnection(link);
}

// --- The result

TFrmConexionRemotaResultado::TFrmConexionRemotaResultado(const TExchangeResult& r, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TFrmConexionRemotaResultado"));
    setWindowTitle(u("Resultado de la Conexión"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(
        r.Failed ? u("La conexión terminó con un error") : u("Resultado de la conexión"), this);
    caption->setObjectName(QStringLiteral("pnlCaption"));
    QFont big = caption->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 3);
    caption->setFont(big);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(
        r.Failed ? QStringLiteral("color: white; background: #b00020; padding: 6px;")
                 : QStringLiteral("color: white; background: #2e7d32; padding: 6px;"));
    layout->addWidget(caption);
    // The error label exists only for a failed exchange. Its width is capped and its text wraps,
    // so a long message makes the dialog taller instead of wider.
    if (r.Failed) {
        auto* error = new QLabel(r.ErrorText, this);
        error->setObjectName(QStringLiteral("ErrorText"));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: #b00020;"));
        error->setMaximumWidth(420);
        layout->addWidget(error);
    }
    auto* grid = new QGridLayout;
    // The order matters: 0 to 2 are the received counters and 3 to 5 the sent ones, and the loop
    // picks headers and error rows by index. Two labels occur twice, so only the header above
    // tells them apart.
    const std::pair<const char*, int> rows[] = {
        {"Mensajes Recibidos:", r.Received},        {"Procesados Correctamente:", r.ReceivedOk},
        {"Procesados con Error:", r.ReceivedError}, {"Mensajes Enviados:", r.Sent},
        {"Procesados Correctamente:", r.SentOk},    {"Procesados con Error:", r.SentError}};
    // Counts grid rows, not counters, because the headers take rows too: the headers land on rows
    // 0 and 4, the values on 1 to 3 and 5 to 7.
    int line = 0;
    for (int i = 0; i < 6; ++i) {
        if (i == 0 || i == 3) {
            auto* header = new QLabel(
                i == 0 ? u("Recibidos del otro nodo") : u("Enviados al otro nodo"), this);
            QFont bold = header->font();
            bold.setBold(true);
            header->setFont(bold);
            grid->addWidget(header, line++, 0, 1, 2);
        }
        auto* label = new QLabel(u(rows[i].first), this);
        auto* value = new QLabel(QString::number(rows[i].second), this);
        // The names run from RES1 to RES6, one above the index.
        value->setObjectName(QStringLiteral("RES%1").arg(i + 1));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setMinimumWidth(70);
        // Indexes 2 and 5 are the error counters; they turn red only above zero, so a clean
        // exchange shows no alarm.
        if ((i == 2 || i == 5) && rows[i].second > 0)
            value->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold;"));
        grid->addWidget(label, line, 0);
        grid->addWidget(value, line++, 1);
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(u("&Aceptar"), this);
    ok->setObjectName(QStringLiteral("TBTOK"));
    ok->setDefault(true);
    auto* detail =
        new QPushButton(ThemeIcon(QStringLiteral("x-office-spreadsheet")), u("&Detalle"), this);
    detail->setObjectName(QStringLiteral("TBTDETAIL"));
    detail->setToolTip(u("Los mensajes procesados desde el comienzo de esta conexión"));
    buttons->addWidget(ok);
    buttons->addWidget(detail);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Ends exec() with 8, which differs from the 1 of accept() and the 0 of a closed dialog, so
    // exchangeDone can tell the three apart by the return value.
    connect(detail, &QPushButton::clicked, this, [this] { done(kDetailResult); });
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// --- The connection window

TFrmConexionRemota::TFrmConexionRemota(QWidget* parent) : TBaseForm(parent) {
    // Only builds and names the widgets. The slots of "mnuConectar", "mnuStop" and the timers are
    // attached later, in FrameCreated, which looks them up by these names.
    setObjectName(QStringLiteral("TFrmConexionRemota"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QToolBar(QStringLiteral("Menu"), this);
    bar->setObjectName(QStringLiteral("Menu"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    barAction(bar, "mnuConectar", u("Comenzar Conexión"), "network-wired",
              QKeySequence(Qt::Key_F10))
        ->setToolTip(u("Comenzar Conexión (F10)"));
    barAction(bar, "TBTCLOSE", u("Cerrar"), "window-close", QKeySequence(Qt::Key_Escape));
    layout->addWidget(bar);

    auto* caption = new QLabel(u("Conexión"), this);
    caption->setObjectName(QStringLiteral("pnlCaption"));
    QFont big = caption->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    caption->setFont(big);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("padding: 8px; background: palette(midlight);"));
    layout->addWidget(caption);

    auto* pages = new QStackedWidget(this);
    pages->setObjectName(QStringLiteral("Paginas"));
    // Two placeholder pages with the same text. They keep indexes 0 and 1 taken, so that the
    // on-demand page added after them gets index 2.
    for (const char* name : {"Floppy", "FTP"}) {
        auto* page = new QLabel(
            u("Este modo de conexión no se inicia desde aquí: sólo las conexiones \"A pedido\" "
              "intercambian mensajes."),
            pages);
        page->setObjectName(QString::fromLatin1(name));
        page->setAlignment(Qt::AlignCenter);
        page->setWordWrap(true);
        pages->addWidget(page);
    }
    auto* onDemand = new QWidget(pages);
    onDemand->setObjectName(QStringLiteral("OnDemand"));
    auto* outer = new QHBoxLayout(onDemand);
    auto* picture = new QLabel(onDemand);
    picture->setPixmap(ImageIcon(images::kRemoteConnection).pixmap(64, 64));
    outer->addWidget(picture, 0, Qt::AlignTop);
    auto* form = new QFormLayout;
    auto* combo = new QComboBox(onDemand);
    combo->setObjectName(QStringLiteral("Conexion"));
    combo->setMinimumWidth(260);
    auto* lblConexion = new QLabel(u("Conexión a Internet:"), onDemand);
    lblConexion->setObjectName(QStringLiteral("lblConexion"));
    lblConexion->setBuddy(combo);
    form->addRow(lblConexion, combo);
    auto* server = new QLabel(onDemand);
    server->setObjectName(QStringLiteral("Server"));
    server->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* lblServer = new QLabel(u("Server:"), onDemand);
    lblServer->setObjectName(QStringLiteral("lblServer"));
    form->addRow(lblServer, server);
    auto* help = new QLabel(
        u("Mientras dura la conexión, este equipo comunica a su servidor con el nodo remoto."),
        onDemand);
    help->setWordWrap(true);
    help->setStyleSheet(QStringLiteral("color: palette(mid);"));
    form->addRow(QString(), help);
    outer->addLayout(form, 1);
    pages->addWidget(onDemand);
    pages->setCurrentIndex(kPageOnDemand);
    layout->addWidget(pages, 1);

    auto* status = new QToolBar(QStringLiteral("Status"), this);
    status->setObjectName(QStringLiteral("Status"));
    status->setMovable(false);
    status->setFloatable(false);
    status->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Stopping has no key of its own; it is reached through the status bar, which therefore has to
    // stay visible while the window is busy.
    barAction(status, "mnuStop", u("Detener"), "process-stop", QKeySequence());
    auto* text = new QLabel(status);
    text->setObjectName(QStringLiteral("mnuStatusText"));
    status->addWidget(text);
    auto* percent = new QProgressBar(status);
    percent->setObjectName(QStringLiteral("MnuStatusPercent"));
    percent->setToolTip(u("Progreso"));
    percent->setRange(0, 100);
    // Qt replaces %p with the percentage, and the lone % after it stays as it is: 42 shows as "42
    // %".
    percent->setFormat(QStringLiteral("%p %"));
    percent->setMaximumWidth(200);
    status->addWidget(percent);
    // Hidden while idle: Connect and ShowProgress bring it up, setIdle puts it away.
    status->hide();
    layout->addWidget(status);

    // Serves until the first dial; Connect then puts a fresh manager in its place under the same
    // object name.
    auto* ras = new TRasManager(this);
    ras->setObjectName(QStringLiteral("RasManager"));
    auto* error = new QTimer(this);
    // Its timeout returns the window to idle. Whoever starts it sets the interval first: 500 ms
    // once a line is seen down, 5000 ms after a dial error or a stop.
    error->setObjectName(QStringLiteral("TimerError"));
    error->setSingleShot(true);
    error->setInterval(5000);
    auto* report = new QTimer(this);
    // A short detour through the event loop: exchangeDone returns and its result dialog is
    // destroyed before the report window opens.
    report->setObjectName(QStringLiteral("TimerReporte"));
    report->setSingleShot(true);
    report->setInterval(5);
    resize(620, 320);
}

const TFormClass TFrmConexionRemotaClass{"TFrmConexionRemota", [](QWidget* parent) -> TBaseForm* {
                                             return new TFrmConexionRemota(parent);
                                         }};

TControlObjectConexionRemota::TControlObjectConexionRemota() : TControlObject(kClassName) {
    SecurityKey = "SIS_REMOTE_CONNECT";
    BrowseCaption = u("Conexión Remota con Nodo");
    FormClass = &TFrmConexionRemotaClass;
    ImageIndex = images::kRemoteConnection;
    ButtonMask = button_mask::kClose;
}

TControlObjectConexionRemota::~TControlObjectConexionRemota() {
    // Closed first, so no traffic passes through the relay while the line and the window go away.
    Relay.Close();
    // A line this window dialled does not outlive it.
    const int index = dialledIndex();
    if (index > 0 && Dialed)
        if (TRasManager* manager = ras())
            manager->HangUp(manager->IndexOfEntry(combo()->itemText(index)));
}

TControlObjectConexionRemota* TControlObjectConexionRemota::OpenConnection(
    const std::string& nodeLinkUUID) {
    auto* c = dynamic_cast<TControlObjectConexionRemota*>(OpenForm(
        ClassOf<TControlObjectConexionRemota>(), nullptr, images::kRemoteConnection, true, false));
    if (!c) return nullptr;
    if (c->Form) {
        if (QMdiSubWindow* sub = c->Form->SubWindow()) sub->showMaximized();
    }
    // The window is already on screen at this point; its data come with the reply, and
    // connectionLoaded is emitted once they are in place.
    c->LoadConnection(nodeLinkUUID);
    return c;
}

QComboBox* TControlObjectConexionRemota::combo() const {
    return Form ? Form->findChild<QComboBox*>(QStringLiteral("Conexion")) : nullptr;
}

QTimer* TControlObjectConexionRemota::timer(const char* name) const {
    return Form ? Form->findChild<QTimer*>(QString::fromLatin1(name)) : nullptr;
}

// Looked up on each call instead of being cached, because Connect replaces the manager and a
// stored pointer would be left on the old one.
TRasManager* TControlObjectConexionRemota::ras() const {
    return Form ? Form->findChild<TRasManager*>(QStringLiteral("RasManager")) : nullptr;
}

// Reads the current choice, not a record of the dial. This holds because Connect disables the
// combo and setIdle enables it again, so the choice can't change while a dialled line is in use.
int TControlObjectConexionRemota::dialledIndex() const {
    QComboBox* box = combo();
    return box ? box->currentIndex() : -1;
}

bool TControlObjectConexionRemota::Busy() const {
    return m_busy;
}

// Needed for each manager, the form's first one and every replacement made by Connect. The
// connections end with the manager that sends the signals, so the pointer captured below is valid
// whenever the lambda runs.
void TControlObjectConexionRemota::bindRas(TRasManager* manager) {
    connect(manager, &TRasManager::connected, this, [this, manager](int index) {
        setStatus(u("Conectando... Conectado con ") + manager->EntryName(index));
    });
    connect(manager, &TRasManager::disconnected, this, [this](int) {
        // Starting a running timer restarts it, so a drop seen during the five-second wait after
        // Stop shortens the rest to half a second.
        if (QTimer* t = timer("TimerError")) {
            t->setInterval(500);
            t->start();
        }
    });
    connect(manager, &TRasManager::connecting, this, &TControlObjectConexionRemota::rasConnecting);
}

void TControlObjectConexionRemota::FrameCreated() {
    TControlObject::FrameCreated();
    if (!Form) return;
    // A null from findChild makes connect print a warning and do nothing, so a widget renamed only
    // in the form leaves a button that doesn't react.
    connect(Form->findChild<QAction*>(QStringLiteral("mnuConectar")), &QAction::triggered, this,
            [this] { Connect(); });
    connect(Form->findChild<QAction*>(QStringLiteral("mnuStop")), &QAction::triggered, this,
            [this] { Stop(); });
    if (TRasManager* manager = ras()) bindRas(manager);
    connect(timer("TimerError"), &QTimer::timeout, this,
            &TControlObjectConexionRemota::errorTimerTick);
    connect(timer("TimerReporte"), &QTimer::timeout, this,
            &TControlObjectConexionRemota::reportTimerTick);
}

void TControlObjectConexionRemota::LoadConnection(const std::string& nodeLinkUUID) {
    // Keeps at most 22 characters: a 24-character value loses its last two, a shorter one passes
    // whole.
    NodeLinkUUID = nodeLinkUUID.substr(0, 22);
    RequestMessage().Clear();
    RequestMessage().SetAsString("NodeLinkUuid", NodeLinkUUID);
    Send(
        "REMOTE_CONECTION_INFO",
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            ShowError(fromWire(reply.GetAsString("ERROR_MSG")), Form);
            emit requestFailed(reply.Code);
        },
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            connectionInfoLoaded(reply);
        });
}

void TControlObjectConexionRemota::connectionInfoLoaded(protocol::TClientServerMessage& reply) {
    // An empty reply leaves the window as it was and emits no connectionLoaded.
    if (reply.DatasetCount() < 1 || reply.Dataset(0).isEmpty() || !Form) return;
    protocol::MemTable& row = reply.Dataset(0);
    row.first();
    // A missing column and a null both read as an empty string, which number() turns into 0. A
    // reply without MODE is thus taken as mode 0 and shows the floppy page.
    auto text = [&row](const char* name) {
        const int f = row.fieldIndex(name);
        return f < 0 || row.isNull(f) ? std::string() : protocol::trimWhitespace(row.asString(f));
    };
    auto number = [&](const char* name) { return QString::fromStdString(text(name)).toInt(); };
    RemoteNodeUUID = text("REMOTE_NODE_UUID");
    LocalNodeType = number("LOCAL_NODE_TYPE");
    RemoteNodeType = number("REMOTE_NODE_TYPE");
    const int mode = number("MODE");
    if (auto* caption = Form->findChild<QLabel*>(QStringLiteral("pnlCaption")))
        caption->setText(u("Conexión ") + fromWire(text("MODE_DESC")) + u(" a ") +
                         fromWire(text("REMOTE_BRANCH")));
    auto* pages = Form->findChild<QStackedWidget*>(QStringLiteral("Paginas"));
    // A mode outside 0 to 2, such as 3, leaves the current page showing.
    if (pages && mode >= 0 && mode <= 2)
        pages->setCurrentIndex(mode == 0 ? kPageFloppy : mode == 1 ? kPageFtp : kPageOnDemand);
    if (mode == 2) {
        Password = text("OD_PASSWORD");
        RemoteServer = text("OD_SERVER");
        if (auto* server = Form->findChild<QLabel*>(QStringLiteral("Server")))
            server->setText(fromWire(RemoteServer));
        QComboBox* box = combo();
        box->clear();
        // The network item must stay first: Connect, Stop, exchangeDone and the destructor all
        // take an index above 0 to mean a dial-up entry.
        box->addItem(ThemeIcon(QStringLiteral("network-wired")), NetworkConnectionText());
        if (TRasManager* manager = ras())
            for (int i = 0; i < manager->Count(); ++i)
                box->addItem(ThemeIcon(QStringLiteral("modem")), manager->EntryName(i));
        // findText gives -1 when the link names no entry or one that this machine lacks; the
        // choice then falls back to the network item.
        const int chosen = box->findText(fromWire(text("OD_RAS_CONNECTION")));
        box->setCurrentIndex(chosen >= 0 ? chosen : 0);
    }
    emit connectionLoaded();
}

// Changes the text only; it neither shows nor hides the bar.
void TControlObjectConexionRemota::setStatus(const QString& text) {
    if (!Form) return;
    auto* status = Form->findChild<QToolBar*>(QStringLiteral("Status"));
    status->findChild<QLabel*>(QStringLiteral("mnuStatusText"))->setText(text);
}

void TControlObjectConexionRemota::ShowProgress(const std::string& text, double percent) {
    TControlObject::ShowProgress(text, percent);
    if (!Form) return;
    auto* status = Form->findChild<QToolBar*>(QStringLiteral("Status"));
    // Empty text with zero percent means the progress is over, but while the window is busy the
    // bar stays, because it holds the "Detener" button.
    if (text.empty() && percent == 0 && !m_busy) {
        status->hide();
        return;
    }
    status->show();
    auto* label = status->findChild<QLabel*>(QStringLiteral("mnuStatusText"));
    const QString shown = fromWire(text).trimmed();
    // An empty text keeps the last message, so a step that reports only a percentage doesn't blank
    // the label.
    if (!shown.isEmpty()) label->setText(shown);
    auto* bar = status->findChild<QProgressBar*>(QStringLiteral("MnuStatusPercent"));
    bar->setVisible(percent != 0);
    // lround takes halves away from zero: 42.5 sets 43.
    if (percent != 0) bar->setValue(static_cast<int>(std::lround(percent)));
}

void TControlObjectConexionRemota::Connect() {
    if (!Form || m_busy) return;
    // Set before the checks below, so even a refused mode leaves the window busy until "Detener"
    // brings it to setIdle.
    m_busy = true;
    Form->findChild<QAction*>(QStringLiteral("mnuConectar"))->setEnabled(false);
    combo()->setEnabled(false);
    Form->findChild<QToolBar*>(QStringLiteral("Status"))->show();
    auto* pages = Form->findChild<QStackedWidget*>(QStringLiteral("Paginas"));
    if (!pages || pages->currentIndex() != kPageOnDemand) {
        setStatus(u("Este modo de conexión no se inicia desde aquí. Presione \"Detener\"."));
        return;
    }
    // Covers the network item at 0 and also -1, an empty combo before the link's data are loaded.
    if (combo()->currentIndex() < 1) {
        networkExchange();
        return;
    }
    // A dial-up entry: a fresh manager reads the phonebook as it is now.
    const QString name = combo()->currentText();
    if (TRasManager* old = ras()) {
        // deleteLater leaves the old manager a child of the form until the event loop runs.
        // Without losing its name it would still be found by ras() in place of the new one.
        old->setObjectName(QString());
        old->deleteLater();
    }
    auto* manager = new TRasManager(Form);
    manager->setObjectName(QStringLiteral("RasManager"));
    bindRas(manager);
    // Searched by name, since the position in the freshly read phonebook may differ from the one
    // in the combo.
    const int index = manager->IndexOfEntry(name);
    if (index < 0) {
        // The entry left the phonebook since the window opened.
        ShowError(u("La conexión telefónica \"") + name +
                      u("\" ya no existe en este equipo. Elija otra o \"Conexión de Red\"."),
                  Form);
        // Keeps the combo's signals quiet while the vanished entry is removed and the network item
        // chosen.
        const QSignalBlocker blocker(combo());
        combo()->removeItem(combo()->currentIndex());
        combo()->setCurrentIndex(0);
        setIdle();
        return;
    }
    // Decided before dialling, because Stop, exchangeDone and the destructor read it to know
    // whether the line is theirs to hang up.
    Dialed = !manager->IsConnected(index);
    if (!Dialed) {
        // Dialled outside this window: exchange at once, leave it up.
        networkExchange();
        return;
    }
    setStatus(u("Conectando con ") + name);
    // Watching starts before the dial, so a line that comes up or drops soon after is already
    // noticed.
    manager->StartWatching();
    int error = 0;
    // A dial that can't even start takes the same path as one that fails later: the message is
    // shown, then the timer resets the window.
    if (!manager->Dial(index, &error)) rasConnecting(index, 0, 0, error);
}

void TControlObjectConexionRemota::rasConnecting(int index, int, int state, int error) {
    TRasManager* manager = ras();
    // Drops notifications that arrive after the window went idle, so a late one can't start an
    // exchange.
    if (!manager || !m_busy) return;
    if (error != 0) {
        setStatus(u("No se pudo completar la conexión. Código de Error: ") +
                  manager->ErrorText(error) + QStringLiteral(" (%1)").arg(error));
        // Leaves the error text readable for five seconds before errorTimerTick clears it.
        if (QTimer* t = timer("TimerError")) {
            t->setInterval(5000);
            t->start();
        }
        return;
    }
    if (state == platform::kDialStateConnected) {
        // Brings the manager's own view of the line up to date first. A connected() raised here
        // sets a status text that networkExchange then replaces with its own.
        manager->Refresh();
        networkExchange();
        return;
    }
    setStatus(u("Conectando... ") + RasStateText(state));
}

void TControlObjectConexionRemota::networkExchange() {
    setStatus(u("Conectando con el Nodo..."));
    TBaseClient* client = CurrentClient();
    if (!client) return;
    // The relay: on this end's address of the connection to our server,
    // open to that server only, forwarding to the remote node's port.
    std::string host;
    uint16_t port = kNodePort;
    std::string error;
    // kNodePort stands in when the link's server is given as a host without a port.
    if (!SplitHostPort(RemoteServer, kNodePort, host, port)) {
        error = "El nodo remoto no tiene una dirección válida.";
    } else {
        const std::string local = client->LocalAddress();
        Relay.Open(local, RelayListenPort, client->ServerEndAddress(), host, port, &error);
    }
    // One test for both failures, an unusable address and a relay that didn't open; error holds
    // the text of whichever happened.
    if (!Relay.IsOpen()) {
        // No request; the window stays busy until "Detener".
        ShowError(QString::fromUtf8(error.c_str()), Form);
        setStatus(u("No se pudo comenzar la conexión."));
        return;
    }
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    request.SetAsString("REMOTE_NODE_UUID", RemoteNodeUUID);
    request.SetAsInteger("REMOTE_NODE_TYPE", RemoteNodeType);
    // Uses Relay.Port() and not RelayListenPort: with a listen port of 0 the real port is known
    // only once the relay is open, and the server needs the real one.
    request.SetAsString("REMOTE_NODE_URL",
                        client->LocalAddress() + ":" + std::to_string(Relay.Port()));
    request.SetAsInteger("LOCAL_NODE_TYPE", LocalNodeType);
    request.SetAsString("PASSWORD", Password);
    // Success and failure both end in exchangeDone, since an error reply carries counters too; the
    // flag alone separates them.
    Send(
        "REMOTE_CONECTION_DO_CONNECT_ONDEMAND",
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            exchangeDone(reply, false);
        },
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            exchangeDone(reply, true);
        },
        kExchangeTimeout);
}

// Closes the relay, lets go of the line, stores the counters, announces the end and only then
// shows the dialog. A dialled line keeps the window busy until its drop is seen; otherwise it goes
// idle at once.
void TControlObjectConexionRemota::exchangeDone(protocol::TClientServerMessage& reply, bool ok) {
    Relay.Close();
    const int index = dialledIndex();
    if (index > 0 && Dialed) {
        // The window resets once the line is seen down.
        if (TRasManager* manager = ras()) {
            setStatus(u("Desconectando... Aguarde por favor..."));
            manager->HangUp(manager->IndexOfEntry(combo()->itemText(index)));
            // Looks at the line at once instead of waiting for the watcher's next tick.
            manager->Refresh();
        }
    } else {
        setIdle();
    }
    TExchangeResult& r = LastResult;
    // Clears the previous result; otherwise the ErrorText of an earlier failure would survive into
    // a successful one.
    r = {};
    r.Received = reply.GetAsInteger("MESSAGES_PROCESSED");
    r.ReceivedOk = reply.GetAsInteger("MESSAGES_OK");
    r.ReceivedError = reply.GetAsInteger("MESSAGES_ERROR");
    r.Sent = reply.GetAsInteger("REMOTE_MESSAGES_PROCESSED");
    r.SentOk = reply.GetAsInteger("REMOTE_MESSAGES_OK");
    r.SentError = reply.GetAsInteger("REMOTE_MESSAGES_ERROR");
    r.Failed = !ok;
    if (!ok) r.ErrorText = RequestErrorText(reply.Code, reply.GetAsString("ERROR_MSG"));
    // Without the server's start time, the moment the reply is handled stands in for it, taken
    // before the dialog can hold things up.
    const bool hasTime = reply.HasParam("PROCESS_DATETIME");
    const QDateTime started = hasTime ? FromWireDateTime(reply.GetAsDateTime("PROCESS_DATETIME"))
                                      : QDateTime::currentDateTime();
    // Emitted before the dialog, so listeners find LastResult filled and needn't wait for the user
    // to close it.
    emit exchangeFinished(ok);
    TFrmConexionRemotaResultado dialog(r, Form);
    CentreOnScreen(&dialog);
    int answer = 0;
    {
        NestedLoop loop;
        // exec() runs an event loop, so the timer that returns the window to idle still fires
        // while the result is on screen.
        answer = dialog.exec();
    }
    if (answer == TFrmConexionRemotaResultado::kDetailResult) {
        // Stored before the timer starts, because reportTimerTick reads it to set where the report
        // begins.
        ProcessDateTime = started;
        if (QTimer* t = timer("TimerReporte")) t->start();
    }
}

void TControlObjectConexionRemota::Stop() {
    // The pending request is withdrawn first, and then the relay it depends on is closed.
    if (TBaseClient* client = CurrentClient()) client->CancelQueries(this);
    Relay.Close();
    const int index = dialledIndex();
    TRasManager* manager = ras();
    if (index > 0 && Dialed && manager) {
        // HangUp acts on an entry known to be connected, so the manager's view is renewed just
        // before it.
        manager->Refresh();
        manager->HangUp(manager->IndexOfEntry(combo()->itemText(index)));
        QTimer* t = timer("TimerError");
        // A fallback that frees the window even if no drop is ever reported. If the Refresh above
        // already saw the line down, the half-second timer is running and is left alone.
        if (t && !t->isActive()) {
            t->setInterval(5000);
            t->start();
        }
        return;
    }
    setIdle();
}

// The shared end of a failed dial, a lost line and a stopped dial-up exchange: the watcher is
// switched off and the window goes idle whatever state the line is in.
void TControlObjectConexionRemota::errorTimerTick() {
    if (QTimer* t = timer("TimerError")) t->stop();
    if (TRasManager* manager = ras()) {
        manager->StopWatching();
        manager->Refresh();
    }
    setIdle();
}

// May be called repeatedly. The relay and both flags are reset before the Form test, so they are
// right even without a form; with Dialed cleared, the destructor no longer hangs anything up.
void TControlObjectConexionRemota::setIdle() {
    Relay.Close();
    m_busy = false;
    Dialed = false;
    if (!Form) return;
    setStatus(QString());
    Form->findChild<QAction*>(QStringLiteral("mnuConectar"))->setEnabled(true);
    combo()->setEnabled(true);
    Form->findChild<QToolBar*>(QStringLiteral("Status"))->hide();
    // Comes last, so a listener that calls Connect from it finds the window fully reset and
    // nothing afterwards undoes its work.
    emit idle();
}

void TControlObjectConexionRemota::reportTimerTick() {
    if (QTimer* t = timer("TimerReporte")) t->stop();
    QVariantMap arguments;
    arguments.insert(QStringLiteral("START_DATETIME"), ProcessDateTime);
    // The report is opened by its registered name, with the start time as its argument; a false
    // return means it could not be opened, and the user is told.
    if (!OpenRegisteredWindow(QStringLiteral("TFrmPROCESSED_MESSAGES"), arguments))
        ShowError(u("El reporte de mensajes procesados no está disponible."), Form);
}

}  // namespace client::sites
