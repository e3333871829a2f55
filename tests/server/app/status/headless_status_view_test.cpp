/*
 * Checks the texts shown for each server state, the status view that works without a screen, and
 * the test for a graphical display. The view's output is observed through the debug log: the
 * fixture points the process-wide log settings and clock at a temporary folder, the test drives
 * the view, and log() reads the file back. Both the log settings and the display variables belong
 * to the whole process, so the tests that change them put them back afterwards.
 */
#include "server/app/status/headless_status_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "protocol/date_time.h"
#include "protocol/debug_log.h"

namespace server::app {
namespace {

namespace fs = std::filesystem;

TEST(ServerStatusViewTest, StateTexts) {
    EXPECT_EQ(serverStateText(ServerState::Active), "Varnolet Server - (Activo)");
    EXPECT_EQ(serverStateText(ServerState::Inactive), "Varnolet Server - (Inactivo)");
    EXPECT_EQ(serverStateText(ServerState::Error), "Varnolet Server - (Error)");
    EXPECT_EQ(static_cast<int>(ServerState::Active), 0);  // the tray's icon indexes
    EXPECT_EQ(static_cast<int>(ServerState::Inactive), 1);
    EXPECT_EQ(static_cast<int>(ServerState::Error), 2);
    EXPECT_EQ(versionCaption("1.0.0.0"), "Versión: 1.0.0.0");
}

class HeadlessStatusViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart; tests within one
        // process share the name, so leftovers are removed first.
        m_dir = fs::temp_directory_path() / ("headless_view_test_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_saved = protocol::currentDebugLogConfig();
        // The temporary stream closes at the end of this statement, so the settings are on disk
        // before the log configuration names them.
        std::ofstream(m_dir / "Server.INI") << (m_tracing ? "DEBUGGING=T\n" : "DEBUGGING=F\n");
        protocol::setDebugLogConfig({m_dir / "Server.INI", "Server", m_dir / "log"});
        // The fixed day gives the log file the name that log() opens: 2024, 5, 6 becomes
        // Server_20240506.LOG.
        protocol::setDebugLogClock([] { return protocol::DateTime::fromDate(2024, 5, 6); });
    }
    void TearDown() override {
        protocol::setDebugLogClock({});
        protocol::setDebugLogConfig(m_saved);
        fs::remove_all(m_dir);
    }
    // A log file that was never written reads as an empty string, not as a failure.
    std::string log() const {
        std::ifstream in(m_dir / "log" / "Server_20240506.LOG", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    bool m_tracing = true;
    fs::path m_dir;
    protocol::DebugLogConfig m_saved;
};

TEST_F(HeadlessStatusViewTest, StatesAndErrorsGoToTheDebugLog) {
    HeadlessStatusView view({versionCaption("2.1"), "Equipo: host1"});
    EXPECT_EQ(view.state(), ServerState::Inactive);
    view.serverStarted();
    view.setState(ServerState::Active);
    EXPECT_EQ(view.state(), ServerState::Active);
    view.setState(ServerState::Error);
    view.showError("No se puede abrir el servidor porque el puerto esta siendo usado.");
    // No setState call precedes the next check: stopping by itself must bring the state back to
    // Inactive.
    view.serverStopping();
    EXPECT_EQ(view.state(), ServerState::Inactive);

    const std::string text = log();
    // Each search starts at the previous match, so the lines must appear in this order; an
    // "(Inactivo)" logged before the error would not count.
    size_t at = 0;
    for (const char* line :
         {"Versión: 2.1", "Equipo: host1", "Estado: Varnolet Server - (Activo)",
          "Estado: Varnolet Server - (Error)",
          "Error: No se puede abrir el servidor porque el puerto esta siendo usado.",
          "Estado: Varnolet Server - (Inactivo)"}) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        at = found;
    }
}

class HeadlessStatusViewQuietTest : public HeadlessStatusViewTest {
  protected:
    // Runs after the base class has set m_tracing to true and before SetUp writes it to the
    // settings as DEBUGGING=F.
    HeadlessStatusViewQuietTest() { m_tracing = false; }
};

TEST_F(HeadlessStatusViewQuietTest, ErrorsAreKeptEvenWithTracingOff) {
    HeadlessStatusView view;
    view.setState(ServerState::Active);
    view.showError("fallo");
    const std::string text = log();
    EXPECT_EQ(text.find("Estado:"), std::string::npos);
    // Also proves that the log was written, since the check above would pass on an empty text too.
    EXPECT_NE(text.find("Error: fallo"), std::string::npos);
}

TEST(HasGraphicalDisplayTest, DisplayOrWayland) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Copied because setenv and unsetenv may invalidate the pointers getenv returned; afterwards
    // those only tell whether the variable was set.
    const std::string savedDisplay = display ? display : "";
    const std::string savedWayland = wayland ? wayland : "";
    struct Case {
        const char* display;
        const char* wayland;
        bool expected;
    };
    // Null means unset and "" means set but empty; both count as no display, so {"", "wayland-0"}
    // is true through the second variable alone.
    const Case cases[] = {
        {nullptr, nullptr, false},    {"", "", false},         {":0", nullptr, true},
        {nullptr, "wayland-0", true}, {"", "wayland-0", true},
    };
    for (const Case& c : cases) {
        c.display ? ::setenv("DISPLAY", c.display, 1) : ::unsetenv("DISPLAY");
        c.wayland ? ::setenv("WAYLAND_DISPLAY", c.wayland, 1) : ::unsetenv("WAYLAND_DISPLAY");
        // EXPECT rather than ASSERT, so a failing case still reaches the restore below.
        EXPECT_EQ(hasGraphicalDisplay(), c.expected);
    }
    display ? ::setenv("DISPLAY", savedDisplay.c_str(), 1) : ::unsetenv("DISPLAY");
    wayland ? ::setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1) : ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace server::app
