#pragma once
// HeadlessStatusView: the server's status view when there is no window
// (under systemd, or no DISPLAY / WAYLAND_DISPLAY). States go to the debug
// log as "Estado: " + the state's text (kept when tracing is on); errors are
// written to the log whether tracing is on or not and to standard error,
// which systemd's journal keeps. There is no one to ask for a stop here, so
// the stop handler is kept but never called.
// Threads: every member may be called from any thread.

#include <atomic>
#include <mutex>

#include "server/app/status/server_status_view.h"

namespace server::app {

// True when a window can be shown: DISPLAY or WAYLAND_DISPLAY is set and not
// empty. (Under systemd neither is set.)
bool hasGraphicalDisplay();

class HeadlessStatusView final : public ServerStatusView {
  public:
    explicit HeadlessStatusView(ServerInfo info = {});

    void setState(ServerState state) override;
    void serverStarted() override;
    void serverStopping() override;
    void showError(std::string_view text) override;
    void setStopHandler(std::function<void()> handler) override;

    ServerState state() const { return m_state.load(); }

  private:
    const ServerInfo m_info;
    std::atomic<ServerState> m_state{ServerState::Inactive};
    std::mutex m_handlerMutex;
    std::function<void()> m_stopHandler;  // guarded by m_handlerMutex
};

}  // namespace server::app
