/*
 * Drives the main window and the view that exposes it inside one offscreen Qt application,
 * checking captions, menu actions, state changes and the error box. The window tests call the
 * window directly on the test thread, which is also the GUI thread. The view tests make some of
 * their calls from worker threads, join those threads, and pump the event loop with processUntil
 * until the effect shows. Checks that depend on a system tray branch on trayIcon(), which may be
 * null.
 */
#include "server/app/window/server_main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "server/app/window/qt_status_view.h"

namespace server::app {
namespace {

using namespace std::chrono_literals;

// One application for the whole program, offscreen (no display needed).
void ensureApplication() {
    // Both suites call this, and Qt allows one application object per process, so a later call
    // must keep the existing one.
    if (QApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps referring to argc and argv for its whole life, so they are static; locals
    // would dangle once this function returned.
    static int argc = 1;
    static char name[] = "window_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives until the program ends
}

// Handles queued calls until `done` holds or two seconds pass.
template <typename Pred>
bool processUntil(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // The predicate is tested before the clock, so a condition that already holds returns without
    // handling any events.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending, so this pause keeps the loop from
        // spinning at full speed.
        std::this_thread::sleep_for(1ms);
    }
    // Evaluated once more, so a condition met in the last pass before the deadline still counts as
    // success.
    return done();
}

QString labelText(const QWidget& window, const char* name) {
    const auto* label = window.findChild<QLabel*>(name);
    return label ? label->text() : QString("<none>");
}

const ServerInfo kInfo{versionCaption("3.2.1.0"), "Equipo: servidor1"};

class ServerMainWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureApplication(); }
};

TEST_F(ServerMainWindowTest, CreatedInactiveWithItsTexts) {
    ServerMainWindow window(kInfo);
    EXPECT_EQ(window.windowTitle(), "Server");
    EXPECT_EQ(labelText(window, "lblVersion"), QString::fromUtf8("Versión: 3.2.1.0"));
    EXPECT_EQ(labelText(window, "lblComputerName"), "Equipo: servidor1");
    EXPECT_EQ(window.stateText(), "Varnolet Server - (Inactivo)");
    EXPECT_EQ(window.trayState(), ServerState::Inactive);
    // These two labels are looked up by their text, so the test does not depend on their object
    // names.
    bool sawProduct = false, sawRole = false;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        sawProduct = sawProduct || label->text() == "VARNOLET";
        sawRole = sawRole || label->text() == QString::fromUtf8("Servidor de Aplicación");
    }
    EXPECT_TRUE(sawProduct);
    EXPECT_TRUE(sawRole);
    EXPECT_EQ(window.openAction()->text(), "Abrir");
    // Open stays disabled until markStarted(), while the stop and terminate commands below are
    // usable from the start.
    EXPECT_FALSE(window.openAction()->isEnabled());
    EXPECT_EQ(window.closeDialogAction()->text(), "Cerrar Dialogo");
    EXPECT_EQ(window.stopAction()->text(), "Detener Servicio");
    EXPECT_EQ(window.terminateAction()->text(), "Terminar Servicio");
    EXPECT_TRUE(window.stopAction()->isEnabled());
    EXPECT_TRUE(window.terminateAction()->isEnabled());
}

TEST_F(ServerMainWindowTest, StatesShowTheirTexts) {
    ServerMainWindow window(kInfo);
    const struct {
        ServerState state;
        const char* text;
    } cases[] = {
        {ServerState::Active, "Varnolet Server - (Activo)"},
        {ServerState::Error, "Varnolet Server - (Error)"},
        {ServerState::Inactive, "Varnolet Server - (Inactivo)"},
    };
    // Inactive comes last, after Error, so it is reached by a real change and not just read as the
    // initial state.
    for (const auto& c : cases) {
        window.setTrayState(c.state);
        EXPECT_EQ(window.trayState(), c.state);
        EXPECT_EQ(window.stateText(), c.text);
        if (window.trayIcon()) {
            EXPECT_EQ(window.trayIcon()->toolTip(), c.text);
        }
    }
}

// Opening needs both markStarted() and the Active state. Each is tried without the other before
// the two are combined.
TEST_F(ServerMainWindowTest, OpenWorksOnlyWhenStartedAndActive) {
    ServerMainWindow window(kInfo);
    window.hide();
    window.setTrayState(ServerState::Active);
    window.openAction()->trigger();  // not started: disabled, nothing happens
    EXPECT_FALSE(window.isVisible());

    window.markStarted();
    EXPECT_TRUE(window.openAction()->isEnabled());
    // The window is already started here, so the Error state alone must keep it hidden.
    window.setTrayState(ServerState::Error);
    window.openAction()->trigger();
    EXPECT_FALSE(window.isVisible());

    window.setTrayState(ServerState::Active);
    window.openAction()->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.openAction()->text(), "Cerrar");
    window.openAction()->trigger();  // a second time closes it
    if (window.trayIcon()) {
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.openAction()->text(), "Abrir");
    } else {
        EXPECT_TRUE(window.isMinimized());  // without a tray it stays reachable
    }
}

TEST_F(ServerMainWindowTest, ClosingTheWindowNeverStopsTheServer) {
    ServerMainWindow window(kInfo);
    int stops = 0;
    // The counter is the only sign of a stop request, so it must stay at 0 through both ways of
    // closing below.
    window.setStopHandler([&] { ++stops; });
    window.show();
    window.close();
    window.closeDialogAction()->trigger();
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(window.stopAction()->isEnabled());
}

TEST_F(ServerMainWindowTest, StopCommandsStopOnce) {
    // Round 0 uses the stop action and round 1 the terminate action. Each needs a fresh window,
    // because the first stop disables both commands for good.
    for (int which = 0; which < 2; ++which) {
        ServerMainWindow window(kInfo);
        int stops = 0;
        window.setStopHandler([&] { ++stops; });
        window.markStarted();
        window.setTrayState(ServerState::Active);
        window.show();
        (which == 0 ? window.stopAction() : window.terminateAction())->trigger();
        EXPECT_EQ(stops, 1);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.stateText(), "Varnolet Server - (Inactivo)");
        EXPECT_FALSE(window.openAction()->isEnabled());
        EXPECT_FALSE(window.stopAction()->isEnabled());
        EXPECT_FALSE(window.terminateAction()->isEnabled());
        // Triggering a disabled QAction emits nothing, so the handler's count stays at 1.
        window.stopAction()->trigger();
        window.terminateAction()->trigger();
        EXPECT_EQ(stops, 1);
    }
}

TEST_F(ServerMainWindowTest, ErrorBoxIsModalWithCaptionError) {
    ServerMainWindow window(kInfo);
    QString seenTitle, seenText;
    // Must be scheduled before showErrorBox, which blocks this thread. The zero timer fires inside
    // the box's own event loop, when the box is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seenTitle = box->windowTitle();
        seenText = box->text();
        box->accept();
    });
    // Returns only once the box is closed (by the timer above).
    window.showErrorBox("No se puede abrir el servidor porque el puerto esta siendo usado.");
    EXPECT_EQ(seenTitle, "Error");
    EXPECT_EQ(seenText, "No se puede abrir el servidor porque el puerto esta siendo usado.");
}

class QtStatusViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureApplication(); }
};

// Without a tray the window shows once the GUI thread handles events (the
// server's start runs on that thread first), drawn with its texts.
TEST_F(QtStatusViewTest, WithoutATrayTheWindowShowsOnceTheLoopRuns) {
    QtStatusView view(kInfo);
    // Qt's default is true, which would let closing the last window end the event loop and the
    // server with it.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    ServerMainWindow* window = view.window();
    EXPECT_FALSE(window->isVisible());  // not while the thread is busy elsewhere
    if (window->trayIcon()) return;     // with a tray it stays hidden
    ASSERT_TRUE(processUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(labelText(*window, "lblState"), "Varnolet Server - (Inactivo)");
    // What it draws is not one flat colour.
    const QImage drawn = window->grab().toImage();
    ASSERT_FALSE(drawn.isNull());
    const QRgb corner = drawn.pixel(0, 0);
    bool differs = false;
    // Samples every second pixel in both directions and stops at the first one that differs from
    // the corner.
    for (int y = 0; y < drawn.height() && !differs; y += 2) {
        for (int x = 0; x < drawn.width() && !differs; x += 2)
            differs = drawn.pixel(x, y) != corner;
    }
    EXPECT_TRUE(differs);
}

TEST_F(QtStatusViewTest, CallsFromAnotherThreadReachTheWindow) {
    QtStatusView view(kInfo);
    ServerMainWindow* window = view.window();
    int stops = 0;
    std::thread worker([&] {
        view.setStopHandler([&] { ++stops; });
        view.serverStarted();
        view.setState(ServerState::Active);
    });
    // The GUI thread is blocked in this join, so the worker can finish only if the view's calls do
    // not wait for the GUI thread.
    worker.join();
    // Queued: nothing has changed before the GUI thread handles the calls.
    EXPECT_EQ(window->stateText(), "Varnolet Server - (Inactivo)");
    // Waits for the effect of the worker's last call; the checks after it rely on the two earlier
    // calls having been applied too.
    ASSERT_TRUE(processUntil([&] { return window->trayState() == ServerState::Active; }));
    EXPECT_EQ(window->stateText(), "Varnolet Server - (Activo)");
    EXPECT_TRUE(window->openAction()->isEnabled());
    // The handler runs synchronously on this thread, so the plain int can be read right after the
    // trigger.
    window->stopAction()->trigger();
    EXPECT_EQ(stops, 1);

    // Comes after the stop command has already been handled, so the window must stay inactive with
    // its commands disabled.
    std::thread stopper([&] { view.serverStopping(); });
    stopper.join();
    ASSERT_TRUE(processUntil([&] { return !window->terminateAction()->isEnabled(); }));
    EXPECT_EQ(window->trayState(), ServerState::Inactive);
}

TEST_F(QtStatusViewTest, ErrorFromAnotherThreadDoesNotWait) {
    QtStatusView view(kInfo);
    std::thread worker([&] { view.showError("fallo al iniciar"); });
    worker.join();  // returned without anyone closing a box
    QString seen;
    // The queued call opens the box once processUntil handles events, and the timer then finds it
    // as the active modal widget and closes it.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = box->text();
            box->accept();
        }
    });
    // The captured text doubles as the completion flag, which works because the expected message
    // is not empty.
    EXPECT_TRUE(processUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, "fallo al iniciar");
}

}  // namespace
}  // namespace server::app
