#pragma once
// ServerStatusView: what the server program shows about itself, without
// knowing how. With a display the view is the main window and its tray icon
// (server/app/window, Qt); under systemd or without a display it is
// HeadlessStatusView, which writes the states to the debug log.
//
// States (the tray's three icons and texts):
//   Active   "Varnolet Server - (Activo)"    listeners open, companies loaded
//   Inactive "Varnolet Server - (Inactivo)"  not started yet, or stopping
//   Error    "Varnolet Server - (Error)"     listeners open, no company list
// A view starts Inactive. The program calls serverStarted() once the client
// listener is open, then setState(Active or Error); serverStopping() when
// the termination sequence begins.
// Texts are UTF-8.
//
// Threads: every member may be called from any thread; a view that needs
// its own thread (the window) forwards the call there. The stop handler
// runs on the view's thread and should only request the termination (for
// example ShutdownSignal::request), not carry it out.

#include <functional>
#include <string>
#include <string_view>

namespace server::app {

enum class ServerState { Active = 0, Inactive = 1, Error = 2 };

// "Varnolet Server - (Activo)", "Varnolet Server - (Inactivo)",
// "Varnolet Server - (Error)".
std::string_view serverStateText(ServerState state);

// The texts the window shows and SYSTEM_INFO reports.
struct ServerInfo {
    std::string versionText;       // versionCaption(...): "Versión: 1.2.3.4"
    std::string computerNameText;  // "Equipo: " + host name
};

// "Versión: " + version.
std::string versionCaption(std::string_view version);

class ServerStatusView {
  public:
    virtual ~ServerStatusView() = default;

    virtual void setState(ServerState state) = 0;
    // The client listener is open: the window can be opened from the tray.
    virtual void serverStarted() = 0;
    // The termination sequence began: the window closes, its stop and open
    // commands are disabled and the state becomes Inactive.
    virtual void serverStopping() = 0;
    // Shows an error to the person in front of the server ("No se puede
    // abrir el servidor porque el puerto esta siendo usado."). Called on the
    // view's own thread it returns once the message has been seen; from
    // another thread it returns at once.
    virtual void showError(std::string_view text) = 0;
    // The person asked the server to stop ("Detener Servicio", "Terminar
    // Servicio"). An empty handler ignores the request.
    virtual void setStopHandler(std::function<void()> handler) = 0;
};

}  // namespace server::app
