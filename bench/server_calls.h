#pragma once
// What the benchmarks that drive a real Server share: a request message, a
// call that waits for the request's own reply (pushes and progress lines
// skipped, bounded in count and time), the administrator's login, and an
// offscreen QApplication for the client benchmarks.
// Threads: the caller's; the application on the benchmark's main thread.

#include <QApplication>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/client_server_message.h"
#include "tests/server/app/program_test_support.h"

namespace bench {

inline protocol::TClientServerMessage Request(const std::string& command, int32_t id = 1) {
    protocol::TClientServerMessage message;
    message.SetAsString("Server", command);
    message.SetAsInteger("RequestID", id);
    return message;
}

// The reply of the message: the first frame that is neither a push (code 0)
// nor a progress line (999); nullopt when none came in `wait` per frame.
inline std::optional<protocol::TClientServerMessage> Call(
    server::app::testing::FrameClient& client, const protocol::TClientServerMessage& message,
    std::chrono::seconds wait = std::chrono::seconds(60)) {
    if (!client.send(message)) return std::nullopt;
    for (int i = 0; i < 100000; ++i) {
        auto reply = client.receive(wait);
        if (!reply || (reply->Code != 0 && reply->Code != 999)) return reply;
    }
    return std::nullopt;
}

// LOGIN as the built-in administrator; true when the server accepted it.
inline bool LogInAsAdministrator(server::app::testing::FrameClient& client) {
    auto login = Request("LOGIN");
    login.SetAsString("UserName", "KOTAR");
    login.SetAsString("Password", "KOTAR");
    auto reply = Call(client, login);
    return reply && reply->Code == 1;
}

// One offscreen application for the program's run, never destroyed (at exit
// Qt's plugins' statics may already be gone).
inline QApplication& OffscreenApplication(const char* name) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace bench
