#pragma once
// ServerMainWindow: the server's main window and tray icon, for a server
// run by hand on a desktop. Caption "Server"; the labels "Servidor de
// Aplicación" and "VARNOLET", the version ("Versión: ...") and the computer
// ("Equipo: ..."); a tool bar with "Cerrar Dialogo" and "Detener Servicio";
// a line with the state's text. The tray icon (when the desktop has a tray)
// shows the state's icon with its text as the hint, and a menu with "Abrir"
// (the default item; "Cerrar" while the window shows) and "Terminar
// Servicio".
//
//  - "Abrir" works only once the server has started and while it is Active:
//    it shows the window, or closes it when it shows.
//  - "Cerrar Dialogo" and the window's close button hide the window; without
//    a tray they minimise it instead, so that it can be found again.
//  - "Detener Servicio" and "Terminar Servicio" close the window, disable
//    themselves and "Abrir", set the state Inactive and call the stop
//    handler once.
// Without a tray the window shows from its creation on.
//
// Ownership and threads: a top-level widget owned by its creator; GUI thread
// only (QtStatusView forwards calls from other threads).

#include <QMainWindow>
#include <functional>

#include "server/app/status/server_status_view.h"

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;

namespace server::app {

class ServerMainWindow final : public QMainWindow {
    Q_OBJECT

  public:
    explicit ServerMainWindow(const ServerInfo& info, QWidget* parent = nullptr);
    ~ServerMainWindow() override;
    ServerMainWindow(const ServerMainWindow&) = delete;
    ServerMainWindow& operator=(const ServerMainWindow&) = delete;

    void setTrayState(ServerState state);
    ServerState trayState() const { return m_state; }
    void markStarted();
    void markStopping();
    void setStopHandler(std::function<void()> handler);
    // A modal box with the caption "Error" and the error icon; returns when
    // it is closed.
    void showErrorBox(const QString& text);

    // The commands, for the tray menu and for tests.
    QAction* openAction() const { return m_openAction; }
    QAction* closeDialogAction() const { return m_closeDialogAction; }
    QAction* stopAction() const { return m_stopAction; }
    QAction* terminateAction() const { return m_terminateAction; }
    QString stateText() const;
    // Null when the desktop has no tray.
    QSystemTrayIcon* trayIcon() const { return m_tray; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void openOrClose();
    void closeDialog();
    void stopRequested();
    void updateOpenAction();

    QLabel* m_stateLabel = nullptr;
    QAction* m_openAction = nullptr;
    QAction* m_closeDialogAction = nullptr;
    QAction* m_stopAction = nullptr;
    QAction* m_terminateAction = nullptr;
    QMenu* m_trayMenu = nullptr;        // owned here (a menu has no parent in the tray)
    QSystemTrayIcon* m_tray = nullptr;  // child of the window
    ServerState m_state = ServerState::Inactive;
    bool m_started = false;
    bool m_stopping = false;
    std::function<void()> m_stopHandler;
};

}  // namespace server::app
