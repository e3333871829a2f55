#pragma once
// Test support for the client: a real Server process on a temporary data
// folder (fresh demo company) and free loopback ports, and a connected
// TBaseClient. The client's QSettings go to a temporary folder, set before
// the QApplication exists (UseTemporarySettings in main).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "client/net/base_client.h"
#include "tests/server/app/program_test_support.h"

namespace client::testing {

using server::app::testing::FrameClient;
using server::app::testing::FreePort;
using server::app::testing::ServerProcess;
using server::app::testing::TempDir;

inline constexpr char kAdminUser[] = "KOTAR";
inline constexpr char kAdminPassword[] = "KOTAR";

struct ServerWorld {
    ServerWorld()
        : port(FreePort()),
          discoveryPort(FreePort(SOCK_DGRAM)),
          discoveryReplyPort(FreePort(SOCK_DGRAM)),
          server(std::make_unique<ServerProcess>(std::vector<std::string>{
              "-DATA=" + data.path().string(), "-PORT=" + std::to_string(port), "-LISTEN=127.0.0.1",
              "-HEADLESS", "-DISCOVERYPORT=" + std::to_string(discoveryPort),
              "-DISCOVERYREPLYPORT=" + std::to_string(discoveryReplyPort)})) {
        FrameClient probe;
        ready = probe.connect(port, std::chrono::seconds(120));
    }

    TBaseClient::Options options() const {
        TBaseClient::Options o;
        o.useSavedAddress = false;
        o.discovery.target = "127.0.0.1";
        o.discovery.port = discoveryPort;
        o.discovery.replyPort = discoveryReplyPort;
        return o;
    }

    // A client connected to this server (nullptr when it could not connect).
    std::unique_ptr<TBaseClient> connect() const {
        auto c = std::make_unique<TBaseClient>();
        if (!c->CreateConnection(port, "127.0.0.1", options())) return nullptr;
        return c;
    }

    TempDir data;
    uint16_t port;
    uint16_t discoveryPort;
    uint16_t discoveryReplyPort;
    std::unique_ptr<ServerProcess> server;
    bool ready = false;
};

// LOGIN through the connection's synchronous road; true on code 1.
inline bool LoginSync(TBaseClient& c, const std::string& user, const std::string& password) {
    auto& r = c.RequestMessage();
    r.Clear();
    r.SetAsString("UserName", user);
    r.SetAsString("Password", password);
    r.SetAsString("COMPANY_UUID", c.CurrentCompany ? c.CurrentCompany->Key : "1");
    return c.QueryServerSync("LOGIN", 10);
}

// Runs the event loop until the condition holds or the time passes.
template <class Condition>
bool WaitFor(Condition condition, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(5);
    }
    return condition();
}

// Settings, logs and every other per-user file of this test run in a
// temporary folder of its own (call before QApplication): two test programs
// running at once never share one. (Qt's test mode is not used: it puts
// them all in one folder under the home directory.)
inline void UseTemporarySettings() {
    static TempDir home;
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const std::filesystem::path folder = home.path() / name;
        std::filesystem::create_directories(folder);
        qputenv(name, QByteArray::fromStdString(folder.string()));
    }
}

}  // namespace client::testing
