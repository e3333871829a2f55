#pragma once
// TMainForm: the program's main window: a tabbed MDI area for every table
// and report window, the menu (the enhanced layout, or the standard one
// when the program's INI file says USAR_MENU_ESTANDAR=T; that file is the
// one beside the program when there is one, else the one in the user's
// configuration folder, kept in UTF-8), the toolbar
// "Opciones" and a status bar (company, user, hint, versions, busy light).
//
// Every menu entry is an action named after its handler (Action()). The
// entries whose windows are not part of the program yet stay disabled;
// a window's code enables its entry with SetActionHandler. Closing the
// window while a user is logged in logs out and shows the login again; the
// program ends when that login is cancelled.
//
// Main thread only. Parents the windows it opens.

#include <QHash>
#include <QMainWindow>
#include <functional>

#include "client/framework/window_host.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;

namespace client {

class TBaseClient;

// What "Solicitar Soporte On-Line" answers: the remote-support program is a
// Windows program.
inline constexpr char kRemoteSupportText[] =
    "La asistencia remota (SoporteVarnolet18.exe) es un programa de Windows: no está "
    "disponible en este sistema.";

// The help file: "Quiltera.chm" in the executable's folder.
QString HelpFilePath();

// The program's INI file ("<program>.INI": USAR_MENU_ESTANDAR, DEBUGGING):
// in the user's configuration folder, never beside the executable.
QString ProgramIniFile();

inline constexpr char kMainCaption[] = "Sistema de Control de Quiltera Varnolet";

class TMainForm final : public QMainWindow, public TWindowHost {
    Q_OBJECT

  public:
    explicit TMainForm(TBaseClient& client, QWidget* parent = nullptr);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // The login loop: true when a user logged in; Cancel closes the window.
    bool Login();
    // Builds the menu by the INI file's choice (run when the window shows).
    void ApplyMenuStyle();
    // Fills the status bar from the session after a login.
    void ShowSession();

    QAction* Action(const QString& handler) const { return m_actions.value(handler); }
    // TWindowHost: the MDI area with a tab per child, the menu entries and
    // the hint panel.
    QWidget* HostWidget() override { return this; }
    QMdiArea* MdiArea() const override { return m_mdi; }
    QMdiSubWindow* AddChild(QWidget* window) override;
    void SetActionHandler(const QString& handler, std::function<void()> work) override;
    void ShowHint(const QString& text) override;
    // "Ayuda del Sistema": the help file opened by the desktop's viewer;
    // false (and a message saying why, naming the file) when it is missing
    // or nothing can show it.
    bool OpenHelp();
    void CloseChildren();
    QString StatusText(int panel) const;
    bool UserLoggedIn() const { return m_userLoggedIn; }
    bool StandardMenu() const { return m_standardMenu; }

  protected:
    // The status text of the action or control under the mouse (a toolbar
    // button's, a menu entry's) goes to the hint panel, as every hint does:
    // the company, user and version panels stay in sight.
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void buildMenus();
    void ServerWorkingStatusChange(bool busy);
    void openRegistryEditor();

    TBaseClient& m_client;
    QMdiArea* m_mdi;
    QToolBar* m_toolbar;
    QLabel* m_panels[5];
    QHash<QString, QAction*> m_actions;
    bool m_userLoggedIn = false;
    bool m_closeAllowed = false;
    bool m_standardMenu = false;
};

}  // namespace client
