/*
 * Runs the program's main window from login to exit. The constructor makes one action per entry of
 * a fixed menu table, all disabled, and SetActionHandler later gives an action its work and
 * enables it. buildMenus hangs those same actions in fresh menus, in the style ApplyMenuStyle read
 * from the INI file, and runs again after a login because the user's rights matter. Login runs the
 * dialog, whose callback fills the status bar through ShowSession. closeEvent logs the user out
 * and goes back to Login, so m_userLoggedIn decides whether closing means a new login or the end
 * of the program.
 */
#include "client/app/main_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStringDecoder>
#include <QTabBar>
#include <QToolBar>
#include <QUrl>

#include "client/app/login_form.h"
#include "client/app/registry_editor.h"
#include "client/app/splash_form.h"
#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/image_icons.h"
#include "client/net/base_client.h"
#include "client/session/sys_config.h"

namespace client {
namespace {

// One menu entry: its handler, the enhanced menu's caption and the standard
// menu's (empty: the same; "-": not in the standard menu).
struct MenuEntry {
    // The key that ties the tables together: m_actions, kEntryImages and kToolbarEntries look
    // entries up by this exact text, upper and lower case included ("mnuTicketClick", but
    // "MnuBackupClick").
    const char* handler;
    const char* bar;
    const char* standard;
};
// Groups with the same title share one top menu, so a menu that has both a submenu and direct
// entries takes two groups.
struct MenuGroup {
    const char* bar;
    const char* standard;
    // A null pointer puts the entries straight into the top menu. The submenu title is the same in
    // both menu styles.
    const char* submenu;  // entries of a submenu follow until the next group
    std::vector<MenuEntry> entries;
};

// The order of the table is the order on screen. "&Archivo" comes twice: the first group puts the
// submenu "Sistema" at the top of the menu, the second adds its entries below it. Two groups that
// are meant to merge must agree in both titles, since either one may be the lookup key.
const std::vector<MenuGroup>& menuLayout() {
    static const std::vector<MenuGroup> layout = {
        {"&Archivo",
         "Archivo",
         "Sistema",
         {{"MnuBackupClick", "Backup del sistema", "Backup del Sistema"},
          {"MnuSueldosClick", "Base de Sueldos", "-"},
          {"MnuBranchesClick", "Sucursales", ""},
          {"MnuNodesClick", "Nodos", ""},
          {"MnuNodeConnectClick", "Conecciones entre nodos", "Conexiones entre nodos"},
          {"MnuPendantMessagesClick", "Mensajes pendientes", "Mensajes Pendientes"},
          {"MnuProcessedMessagesClick", "Mensajes procesados", "Mensajes Procesados"},
          {"AccionUsuariosClick", "Usuarios", ""},
          {"AccionGruposUsuariosClick", "Grupos de Usuarios", ""},
          {"AccionSeguridadClick", "Permisos", ""},
          {"MnuSecurityItemsClick", "Items de seguridad", "-"}}},
        {"&Archivo",
         "Archivo",
         nullptr,
         {{"MnuClockConfigClick", "Configuración de Dispositivos", "Relojes (Equipos)"},
          {"mnuMonitoreoDispositivosClick", "Monitorear Equipos", "Monotorear Equipos"},
          {"mnuTicketClick", "Configuración de Tickets", ""},
          {"MnuChangePasswordClick", "Cambiar Contraseña", ""},
          {"AccionRegistroClick", "Registro de Configuraciones", "-"},
          {"MnuRemoteConnectionsClick", "Realizar conección remota", "Realizar conexión remota"},
          {"AccionSalirClick", "&Salir", "Salir"}}},
        {"&Maestros",
         "Maestros",
         nullptr,
         {{"mnuEmpleadosClick", "Empleados", ""},
          {"MnuTarjetaClick", "Enrolamiento de Empleados", ""},
          {"MnuGruposEmpleadosClick", "Grupos de Empleados", ""},
          {"mnuSectoresClick", "Sectores", ""},
          {"mnuTiposHorariosClick", "Tipos de Horarios", "Tipos Horarios"},
          {"mnuFichadasClick", "Fichadas", ""},
          {"MnuAnomaliasClick", "Anomalias", "Anomalías"},
          {"mnuRefrigeriosClick", "Refrigerios / Comidas", "Refrigerios/Comidas"},
          {"MnuEmployeeFurloughsClick", "Licencias", ""},
          {"MnuObservacionesClick", "Observaciones", ""},
          {"MnuTiposObservacionesClick", "Tipos de Observaciones", ""}}},
        {"&Maestros",
         "Maestros",
         "Importacion/Exportacion de Fichadas",
         {{"MnuTiposMascaraImpExpClick",
           "Tipos de Mascaras para Imporacion/Exportacion de Fichadas",
           "Tipos de Mascaras de Importación/Exportación de Fichadas"},
          {"MnuImpExpFichadasClick", "Importar/Exportar Fichadas", ""},
          {"mnuCargarDePenDriveClick", "Cargar Fichadas de Pen Drive", "-"}}},
        {"&Tablas",
         "Tablas",
         nullptr,
         {{"MnuHolidaysClick", "Definiciones de feriados", "Definiciones de Feriados"},
          {"MnuHolidaysYearClick", "Feriados", ""},
          {"AccionTiposDireccionClick", "Tipos de Domicilios", ""},
          {"AccionDomicilioClick", "Domicilios", ""},
          {"AccionTiposTelefonoClick", "Tipos de Telefono", "Tipos de Teléfono"},
          {"accionTelefonosClick", "Telefonos", "Teléfonos"}}},
        {"&Tablas",
         "Tablas",
         "Geografía",
         {{"AccionPaisesClick", "Paises", ""},
          {"AccionProviciasClick", "Provincias", ""},
          {"AccionCiudadesClick", "Ciudades", "Cuidades"},
          {"AccionCallesClick", "Calles", ""}}},
        {"&Reportes",
         "Reportes",
         nullptr,
         {{"MnuReporteAsistenciaClick", "Reporte de Asistencia", ""},
          {"MnuEmployeeAccessesClick", "Accesos de Empleados por Dia",
           "Accesos de Empleados por Día"},
          {"MnuEmployeeObservationsClick", "Observaciones del Empleado", ""}}},
        {"A&yuda",
         "Ayuda",
         nullptr,
         {{"MnuHelpClick", "&Ayuda del Sistema", "Ayuda del Sistema"},
          {"mnuOnLineSupportClick", "Solicitar Soporte On-Line", ""},
          {"AccionAcercaDeClick", "Acerca De...", ""}}},
    };
    return layout;
}

// The images of the menu entries that name one (the others take their
// window's own when it opens).
constexpr std::pair<const char*, int> kEntryImages[] = {{"AccionUsuariosClick", 64},
                                                        {"AccionGruposUsuariosClick", 55},
                                                        {"AccionSeguridadClick", 77},
                                                        {"accionTelefonosClick", 94},
                                                        {"AccionTiposTelefonoClick", 81},
                                                        {"mnuEmpleadosClick", 55},
                                                        {"mnuFichadasClick", 10},
                                                        {"MnuObservacionesClick", 26},
                                                        {"MnuClockConfigClick", 27},
                                                        {"mnuMonitoreoDispositivosClick", 125},
                                                        {"MnuReporteAsistenciaClick", 30},
                                                        {"MnuEmployeeAccessesClick", 16},
                                                        {"MnuChangePasswordClick", 71},
                                                        {"AccionRegistroClick", 45},
                                                        {"MnuBackupClick", 135},
                                                        {"MnuBranchesClick", 130},
                                                        {"MnuNodesClick", 131},
                                                        {"MnuNodeConnectClick", 132},
                                                        {"MnuPendantMessagesClick", 133},
                                                        {"MnuProcessedMessagesClick", 134},
                                                        {"MnuRemoteConnectionsClick", 96}};

// Toolbar buttons from left to right. Each name must also be in menuLayout, because the
// constructor fetches the action by it and a name without an entry yields a null action.
const char* const kToolbarEntries[] = {"mnuEmpleadosClick",        "MnuObservacionesClick",
                                       "mnuFichadasClick",         "MnuReporteAsistenciaClick",
                                       "MnuEmployeeAccessesClick", "AccionSalirClick"};

// An INI file's text: UTF-8, or Latin-1 for a file an older version wrote.
QString iniText(const QByteArray& bytes) {
    // The decoder works lazily: storing its result in a QString is what runs it, and only then
    // does hasError mean something. One bad byte sends the whole text to Latin-1: "menú" written
    // in Latin-1 ends in the byte FA, which UTF-8 does not allow. Plain ASCII reads the same
    // either way.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

}  // namespace

QString HelpFilePath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Quiltera.chm");
}

// The file is looked for before the desktop is asked to open it, so the user learns whether the
// help is missing or only has no viewer. Both failures show their own message here, and the caller
// need not show another.
bool TMainForm::OpenHelp() {
    const QString help = HelpFilePath();
    if (!QFileInfo::exists(help)) {
        ShowError(QStringLiteral("No se encontró la ayuda del sistema.\nSe buscó en: %1").arg(help),
                  this);
        return false;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(help))) {
        ShowError(QStringLiteral("No hay un programa instalado que muestre la ayuda del sistema "
                                 "(%1).")
                      .arg(help),
                  this);
        return false;
    }
    return true;
}

QString ProgramIniFile() {
    // completeBaseName cuts at the last dot only: "client.bin" gives "client.INI", and a program
    // named "client-1.2" gives "client-1.INI". This only makes up the path; neither the folder nor
    // the file is created.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
                         QStringLiteral(".INI");
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/') +
           name;
}

// The order matters: the actions must exist before SetActionHandler and the toolbar look them up,
// the panels before the busy light is set, and all of them before ApplyMenuStyle builds the menus.
TMainForm::TMainForm(TBaseClient& client, QWidget* parent) : QMainWindow(parent), m_client(client) {
    setObjectName("MainForm");
    // The program ends where this window says so (a login cancelled, the
    // window closed with nobody logged in) or when the connection is lost,
    // never because the last window the platform counts was closed: while
    // this window is hidden under the login dialog, a box closing would end
    // the dialog and be taken as its answer.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_mdi = new QMdiArea(this);
    m_mdi->setViewMode(QMdiArea::TabbedView);
    m_mdi->setTabsClosable(true);
    m_mdi->setTabPosition(QTabWidget::South);
    setCentralWidget(m_mdi);

    // Minimum widths in pixels for company, user, hint, versions and busy light. The hint panel,
    // index 2, is the only one with a stretch factor and so takes the spare room; ShowSession
    // replaces the widths of 0, 1 and 3 once their texts are known.
    const int widths[5] = {150, 170, 0, 0, 24};
    for (int i = 0; i < 5; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setMinimumWidth(widths[i]);
        statusBar()->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
    // The hint panel shows whatever control the mouse rests on: one line,
    // as wide as the bar leaves it, so that no hint makes the bar taller
    // or the window wider (the window and what the pointer is on would
    // move under it).
    m_panels[2]->setTextFormat(Qt::PlainText);
    m_panels[2]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_panels[3]->setAlignment(Qt::AlignCenter);
    m_panels[3]->setText(QString::fromUtf8(kClientVersionText));

    // Every entry once, disabled until its window exists.
    for (const MenuGroup& group : menuLayout()) {
        for (const MenuEntry& entry : group.entries) {
            // The window owns the action, not a menu, so it outlives each rebuilding of the menus
            // and can sit in the toolbar as well.
            auto* action = new QAction(QString::fromUtf8(entry.bar), this);
            action->setObjectName(entry.handler);
            action->setEnabled(false);
            m_actions.insert(entry.handler, action);
        }
    }
    for (const auto& [handler, image] : kEntryImages)
        if (QAction* action = m_actions.value(handler)) ApplyImageIcon(action, image);
    // Handlers can be set only from here on: for a name not yet in m_actions SetActionHandler
    // returns without a word.
    SetActionHandler("AccionSalirClick", [this] { close(); });
    // No image number names it; the desktop's own exit picture.
    m_actions.value("AccionSalirClick")->setIcon(ThemeIcon(QStringLiteral("application-exit")));
    SetActionHandler("AccionAcercaDeClick", [this] { TFrmSplash::ShowAbout(this); });
    SetActionHandler("MnuHelpClick", [this] { OpenHelp(); });
    SetActionHandler("mnuOnLineSupportClick",
                     [this] { ShowInformation(QString::fromUtf8(kRemoteSupportText), this); });
    SetActionHandler("AccionRegistroClick", [this] { openRegistryEditor(); });
    m_actions.value("AccionAcercaDeClick")->setShortcut(Qt::Key_F11);

    m_toolbar = addToolBar(QStringLiteral("Opciones"));
    for (const char* handler : kToolbarEntries) m_toolbar->addAction(m_actions.value(handler));

    connect(&m_client, &TBaseClient::serverWorkingStatusChanged, this,
            &TMainForm::ServerWorkingStatusChange);
    // The signal reports changes only, so the light is given its idle look by hand.
    ServerWorkingStatusChange(false);
    setWindowTitle(QString::fromUtf8(kMainCaption));
    ApplyMenuStyle();
}

// Gives a menu entry its work and enables it; a name that is not in the menu table is ignored.
// Calling it again for the same entry replaces the earlier work.
void TMainForm::SetActionHandler(const QString& handler, std::function<void()> work) {
    QAction* action = m_actions.value(handler);
    if (!action) return;
    // Drops the action's earlier connections to this window; without it a second call would leave
    // both handlers to run on one click. Connections to other receivers, such as menus and
    // toolbar, stay.
    action->disconnect(this);
    connect(action, &QAction::triggered, this, [work = std::move(work)] { work(); });
    action->setEnabled(true);
}

// Runs in the constructor and at each show, so an edited INI file takes effect the next time the
// window appears, for instance after a logout and new login. A file that is missing or cannot be
// read means the enhanced menu, and a missing one is not created.
void TMainForm::ApplyMenuStyle() {
    const QString ini = ProgramIniFile();
    m_standardMenu = false;
    QFile file(ini);
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        const QString text = iniText(file.readAll());
        // Closed here because the same QFile may be opened again below, for writing.
        file.close();
        bool found = false;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            // Trimming also removes the carriage return that a CRLF file leaves at the end of each
            // line; with it the value would be "T\r" and never match.
            const QString trimmed = line.trimmed();
            // The name must match in full and in case. The explanatory line written below also
            // contains "USAR_MENU_ESTANDAR=T", but its part before the first '=' is "# La clausula
            // USAR_MENU_ESTANDAR", so it is not taken for the setting.
            if (trimmed.section('=', 0, 0).trimmed() == "USAR_MENU_ESTANDAR") {
                found = true;
                // If the setting occurs more than once, the last one counts. Only a capital "T"
                // turns the standard menu on.
                m_standardMenu = trimmed.section('=', 1) == "T";
            }
        }
        // The whole file is written again, so it stays in one encoding.
        if (!found && file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QString out = text;
            // A last line without a line break would otherwise run into the added text. The value
            // written is F, which agrees with m_standardMenu still being false here.
            if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n'))) out += QLatin1Char('\n');
            out += QString::fromUtf8(
                "# La clausula USAR_MENU_ESTANDAR=T indica que se debe usar "
                "el menú estandar en lugar del mejorado\n"
                "USAR_MENU_ESTANDAR=F\n");
            file.write(out.toUtf8());
        }
    }
    buildMenus();
}

// Safe to call at any time after the constructor has made the actions: it empties the menu bar and
// sorts the existing actions into new menus.
void TMainForm::buildMenus() {
    menuBar()->clear();
    QHash<QString, QMenu*> tops;
    for (const MenuGroup& group : menuLayout()) {
        const QString title = QString::fromUtf8(m_standardMenu ? group.standard : group.bar);
        // A reference into the hash, so the menu made for the first group of a title is stored and
        // found by the next group with that title.
        QMenu*& top = tops[title];
        if (!top) top = menuBar()->addMenu(title);
        QMenu* target = group.submenu ? top->addMenu(QString::fromUtf8(group.submenu)) : top;
        for (const MenuEntry& entry : group.entries) {
            QAction* action = m_actions.value(entry.handler);
            const std::string standard = entry.standard;
            // Skipped in the standard menu only; the action itself lives on with its handler, and
            // returns when the enhanced menu is built.
            if (m_standardMenu && standard == "-") continue;
            // The caption is set in both styles, as the shared action may still carry the other
            // one's. "Conecciones entre nodos" becomes "Conexiones entre nodos" in the standard
            // menu, while "Nodos", whose standard caption is empty, keeps its text. A toolbar
            // button of the same action changes with it.
            action->setText(QString::fromUtf8(m_standardMenu && !standard.empty() ? entry.standard
                                                                                  : entry.bar));
            target->addAction(action);
        }
    }
    // The registry editor is an administrator's.
    m_actions.value("AccionRegistroClick")->setVisible(SysConfigOf(m_client).IsAdministrator());
}

bool TMainForm::event(QEvent* event) {
    // Qt would show it as the bar's temporary message, which hides every
    // panel but the permanent ones.
    if (event->type() == QEvent::StatusTip) {
        // Qt sends an empty tip when the pointer leaves the control, which clears the panel again.
        ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TMainForm::showEvent(QShowEvent* event) {
    ApplyMenuStyle();
    QMainWindow::showEvent(event);
}

// Called by the login dialog once the session is filled, while the dialog is still running and
// m_userLoggedIn is not yet true. Without a current company the panel gets the name made from two
// empty texts.
void TMainForm::ShowSession() {
    const auto* company = m_client.CurrentCompany;
    m_panels[0]->setText(company ? CompanyDisplayName(company->CompanyName, company->PersonName)
                                 : CompanyDisplayName({}, {}));
    m_panels[1]->setText(fromWire(SysConfigOf(m_client).UserName));
    m_panels[3]->setText(QString::fromUtf8(kClientVersionText) + " / " +
                         ServerVersionText(m_client));
    // The three session panels are fitted to their new texts plus 20 pixels. The minimum is set
    // afresh at each login, so a shorter name also gives room back to the hint.
    for (int i : {0, 1, 3}) {
        m_panels[i]->setMinimumWidth(
            m_panels[i]->fontMetrics().horizontalAdvance(m_panels[i]->text()) + 20);
    }
    setWindowTitle(QString::fromUtf8(kMainCaption));
    // The new user may or may not be an administrator, and buildMenus decides by that whether the
    // registry entry is seen.
    buildMenus();
}

TMainForm::~TMainForm() {
    // Another window may have become the host meanwhile; only this window's own registration is
    // withdrawn, so that no pointer to it stays behind.
    if (WindowHost() == this) SetWindowHost(nullptr);
}

void TMainForm::ShowHint(const QString& text) {
    // A hint of several lines reads as one.
    m_panels[2]->setText(text.simplified());
}

QString TMainForm::StatusText(int panel) const {
    return panel >= 0 && panel < 5 ? m_panels[panel]->text() : QString();
}

void TMainForm::ServerWorkingStatusChange(bool busy) {
    m_panels[4]->setStyleSheet(busy ? "background-color: red;" : "");
}

// The MDI area wraps the window in a subwindow that becomes its parent. Closing the tab deletes
// the subwindow and the window inside it, so callers must not keep a plain pointer past that.
QMdiSubWindow* TMainForm::AddChild(QWidget* window) {
    QMdiSubWindow* sub = m_mdi->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    if (!window->windowIcon().isNull()) sub->setWindowIcon(window->windowIcon());
    sub->showMaximized();
    return sub;
}

void TMainForm::CloseChildren() {
    // The list is a copy, so closing windows does not disturb the loop. It runs backwards: the
    // window opened last closes first.
    const auto windows = m_mdi->subWindowList(QMdiArea::CreationOrder);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) (*it)->close();
}

void TMainForm::openRegistryEditor() {
    auto* editor = new TMainFormReg(m_client);
    // The icon must be set before AddChild, which copies it to the subwindow at that moment.
    ApplyImageIcon(editor, 45);
    AddChild(editor);
}

// Shows the dialog and waits for it. False means either that it was cancelled or that a user was
// already logged in, in which case no dialog appears.
bool TMainForm::Login() {
    if (m_userLoggedIn) return false;
    TLoginForm dialog(m_client, this);
    dialog.OnLoggedIn = [this] { ShowSession(); };
    // Before the main window shows, the dialog has nothing to sit on.
    if (!isVisible()) CentreOnScreen(&dialog);
    if (dialog.exec() == QDialog::Accepted) {
        m_userLoggedIn = true;
        m_closeAllowed = false;
        return true;
    }
    // Cancel: nobody is logged in, so the program ends.
    m_closeAllowed = true;
    m_client.LoggedIn = false;
    hide();
    // Quitting ends only an event loop that is already running. A caller that logs in before
    // starting the loop must go by the false result.
    QCoreApplication::quit();
    return false;
}

// With a user logged in, the close is refused and turned into a logout followed by a new login.
// With nobody logged in, the window really closes and the program ends.
void TMainForm::closeEvent(QCloseEvent* event) {
    m_closeAllowed = true;  // nothing counts as an open operation
    if (m_userLoggedIn) {
        event->ignore();
        CloseChildren();
        Logout(m_client);
        // Must be false before Login is called, which otherwise returns at once without a dialog.
        m_userLoggedIn = false;
        hide();
        // Showing the window again also reads the INI file again through showEvent. After a
        // cancelled login the window stays hidden, and Login has already asked the program to
        // quit.
        if (Login()) show();
        return;
    }
    m_client.LoggedIn = false;
    event->accept();
    // Needed because the constructor turned off quitting with the last window.
    QCoreApplication::quit();
}

}  // namespace client
