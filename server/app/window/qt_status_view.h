#pragma once
// QtStatusView: the status view of a server run on a desktop, shown through
// a ServerMainWindow that it creates and owns. It turns off the
// application's quit-on-last-window-closed, because hiding the window must
// not end the server. Create it on the GUI thread after the QApplication.
// Without a tray the window shows as soon as the GUI thread handles its
// events (its loop, or a box it shows), never while the thread is busy
// elsewhere, so it is never on screen unpainted.
// Threads: the ServerStatusView members may be called from any thread:
// calls from other threads are queued to the GUI thread (showError then
// returns at once); on the GUI thread they run directly. window() is for
// the GUI thread only. Destroy it on the GUI thread.

#include <memory>

#include "server/app/status/server_status_view.h"

namespace server::app {

class ServerMainWindow;

class QtStatusView final : public ServerStatusView {
  public:
    explicit QtStatusView(const ServerInfo& info);
    ~QtStatusView() override;
    QtStatusView(const QtStatusView&) = delete;
    QtStatusView& operator=(const QtStatusView&) = delete;

    void setState(ServerState state) override;
    void serverStarted() override;
    void serverStopping() override;
    void showError(std::string_view text) override;
    void setStopHandler(std::function<void()> handler) override;

    ServerMainWindow* window() const { return m_window.get(); }

  private:
    // Runs `call` on the window's thread: now when this is that thread,
    // queued otherwise.
    void onGuiThread(std::function<void()> call);

    std::unique_ptr<ServerMainWindow> m_window;
};

}  // namespace server::app
