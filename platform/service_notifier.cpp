/*
 * Sends state messages to the service manager over a unix datagram socket, or records them in
 * memory. The base class's helpers all go through the virtual notify, which decides where a
 * message ends up. Each send opens and closes its own socket, so concurrent senders share only the
 * stored last error.
 */
#include "platform/service_notifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::string notifySocketFromEnvironment() {
    const char* value = std::getenv("NOTIFY_SOCKET");
    return value ? std::string(value) : std::string();
}

// Sends one datagram to the address; answers 0 or an errno value.
int sendDatagram(const std::string& address, std::string_view data) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Path names must be absolute; '@' names an abstract socket. Anything
    // else (a relative path, a "vsock:" address) is not taken.
    if (address.size() < 2 || (address[0] != '/' && address[0] != '@')) return EINVAL;
    // A path needs room for its terminating zero, an abstract name does not, so a path may be one
    // byte shorter.
    if (address.size() > sizeof(addr.sun_path) - (address[0] == '/' ? 1 : 0)) return EINVAL;
    std::memcpy(addr.sun_path, address.data(), address.size());
    // The exact length matters for an abstract name, where every counted byte belongs to the name:
    // "@abc" counts 4 bytes, the first of which becomes zero.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    if (address[0] == '@') {
        addr.sun_path[0] = '\0';
    } else {
        ++length;  // the terminating zero of the path
    }

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int err = 0;
    for (;;) {
        const ssize_t n = ::sendto(fd, data.data(), data.size(), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&addr), length);
        if (n >= 0) break;
        if (errno != EINTR) {
            // errno is saved before close, which may overwrite it.
            err = errno;
            break;
        }
    }
    ::close(fd);
    return err;
}

}  // namespace

bool ServiceNotifier::status(std::string_view text) {
    std::string line = "STATUS=";
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    return notify(line);
}

SystemdNotifier::SystemdNotifier() : m_address(notifySocketFromEnvironment()) {}

SystemdNotifier::SystemdNotifier(std::string socketAddress) : m_address(std::move(socketAddress)) {}

bool SystemdNotifier::notify(std::string_view assignments) {
    // Without an address the last error is left as it was.
    if (m_address.empty()) return false;
    const int err = sendDatagram(m_address, assignments);
    // The lock is taken after the send, so lastError never waits for the socket. With several
    // senders, the one that locks last sets the value.
    std::lock_guard lock(m_mutex);
    m_lastError = std::error_code(err, std::generic_category());
    return err == 0;
}

std::error_code SystemdNotifier::lastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

bool RecordingNotifier::notify(std::string_view assignments) {
    // m_active is const, so it can be read without the lock.
    if (!m_active) return false;
    std::lock_guard lock(m_mutex);
    m_messages.emplace_back(assignments);
    return true;
}

std::vector<std::string> RecordingNotifier::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

}  // namespace platform
