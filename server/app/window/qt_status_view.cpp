#include "server/app/window/qt_status_view.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include "server/app/window/server_main_window.h"

namespace server::app {

QtStatusView::QtStatusView(const ServerInfo& info)
    : m_window(std::make_unique<ServerMainWindow>(info)) {
    QApplication::setQuitOnLastWindowClosed(false);
    // Shown once the GUI thread handles events: the server's start runs on
    // this thread before the loop, and a window shown then could not paint
    // (an empty frame until the start ended).
    if (!m_window->trayIcon()) {
        QTimer::singleShot(0, m_window.get(), [w = m_window.get()] { w->show(); });
    }
}

QtStatusView::~QtStatusView() = default;

void QtStatusView::onGuiThread(std::function<void()> call) {
    if (QThread::currentThread() == m_window->thread()) {
        call();
    } else {
        QMetaObject::invokeMethod(m_window.get(), std::move(call), Qt::QueuedConnection);
    }
}

void QtStatusView::setState(ServerState state) {
    onGuiThread([w = m_window.get(), state] { w->setTrayState(state); });
}

void QtStatusView::serverStarted() {
    onGuiThread([w = m_window.get()] { w->markStarted(); });
}

void QtStatusView::serverStopping() {
    onGuiThread([w = m_window.get()] { w->markStopping(); });
}

void QtStatusView::showError(std::string_view text) {
    const QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    onGuiThread([w = m_window.get(), message] { w->showErrorBox(message); });
}

void QtStatusView::setStopHandler(std::function<void()> handler) {
    onGuiThread([w = m_window.get(), h = std::move(handler)]() mutable {
        w->setStopHandler(std::move(h));
    });
}

}  // namespace server::app
