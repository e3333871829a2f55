#pragma once
// Test support for the server program: loopback ports of its own, a blocking
// frame client on 127.0.0.1 with deadlines, and a Server process started on
// a temporary data folder and stopped with SIGTERM.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "protocol/system_companys.h"
#include "tests/support/test_ports.h"

extern char** environ;

namespace server::app::testing {

using namespace std::chrono_literals;

class TempDir {
  public:
    TempDir() {
        std::random_device random;
        m_path =
            std::filesystem::temp_directory_path() /
            ("quiltera_program_" + std::to_string(::getpid()) + "_" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// A loopback port of this process's own (see tests/support/test_ports.h).
// A TCP port comes with the next one reserved too: a Server given it
// listens there and on the port after it (its node port).
inline uint16_t FreePort(int type = SOCK_STREAM) {
    return test_support::ReservedPorts(type == SOCK_STREAM ? 2 : 1);
}

// Whether this machine has the IPv6 loopback (::1) to listen on.
inline bool HasIpv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// A request for `command` with its RequestID.
inline protocol::TClientServerMessage Request(const std::string& command, int32_t id) {
    protocol::TClientServerMessage request;
    request.SetAsString("Server", command);
    request.SetAsInteger("RequestID", id);
    return request;
}

// A blocking TCP client of the frame protocol.
// The company name SYSTEM_INFO's reply lists first; "<none>" when it lists
// no company.
inline std::string firstListedCompanyName(protocol::TClientServerMessage& systemInfo) {
    protocol::TSystemCompanys list;
    systemInfo.Stream(0).seek(0);
    list.LoadFromStream(systemInfo.Stream(0));
    return list.Count() > 0 ? list.Items(0)->CompanyName : std::string("<none>");
}

class FrameClient {
  public:
    FrameClient() = default;
    ~FrameClient() { close(); }
    FrameClient(const FrameClient&) = delete;
    FrameClient& operator=(const FrameClient&) = delete;

    // Connects to 127.0.0.1:port, retrying until the deadline; from the
    // loopback address `from` (such as "127.0.0.7") when one is given.
    bool connect(uint16_t port, std::chrono::milliseconds timeout = 20s,
                 const std::string& from = {}) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (!from.empty()) {
                sockaddr_in local{};
                local.sin_family = AF_INET;
                if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
                    ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
                    close();
                    return false;
                }
            }
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                int one = 1;
                ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                return true;
            }
            ::close(m_fd);
            m_fd = -1;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Connects to [::1]:port, retrying until the deadline.
    bool connectIpv6(uint16_t port, std::chrono::milliseconds timeout = 20s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            m_fd = ::socket(AF_INET6, SOCK_STREAM, 0);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port);
            address.sin6_addr = in6addr_loopback;
            if (m_fd >= 0 &&
                ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                int one = 1;
                ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                return true;
            }
            close();
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    bool sendBytes(const std::vector<uint8_t>& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    bool send(const protocol::TClientServerMessage& message, int kind = 0) {
        return sendBytes(protocol::encodeFrame(message, kind));
    }
    // The next message, or none at the deadline or when the peer closed.
    std::optional<protocol::TClientServerMessage> receive(std::chrono::milliseconds timeout = 20s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            protocol::ByteStream payload;
            if (m_decoder.next(payload) == protocol::FrameDecoder::Result::Frame) {
                protocol::TClientServerMessage message;
                m_lastKind =
                    payload.size() >= 4 ? payload.data()[2] | (payload.data()[3] << 8) : -1;
                if (m_keepPayload)
                    m_lastPayload.assign(payload.data(), payload.data() + payload.size());
                message.Deserialize(payload);
                return message;
            }
            if (!readSome(deadline)) return std::nullopt;
        }
    }
    // The pushes (code 0) of that command that arrive within `wait`; every
    // other frame is read past.
    int countPushes(const std::string& command, std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        int count = 0;
        for (int frames = 0; frames < 1000; ++frames) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            auto message = receive(left);
            if (!message) break;
            if (message->Code == 0 && message->GetAsString("Server") == command) ++count;
        }
        return count;
    }
    // True when the server closed the connection before the deadline.
    bool closedByPeer(std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                uint8_t buffer[4096];
                ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
                if (n <= 0) return true;
            }
        }
        return false;
    }
    // First two bytes of the last frame's payload (its compression kind
    // when the message format starts with it).
    int lastKind() const { return m_lastKind; }
    // With keepPayloads(true), receive() keeps a copy of each frame's payload
    // as it arrived (the serialised message, before it is decoded).
    void keepPayloads(bool keep) { m_keepPayload = keep; }
    // Whether bytes from the peer wait to be read, waiting up to `timeout`.
    bool readable(std::chrono::milliseconds timeout) {
        pollfd wait{m_fd, POLLIN, 0};
        return ::poll(&wait, 1, static_cast<int>(timeout.count())) == 1 &&
               (wait.revents & POLLIN) != 0;
    }
    // Takes no more than `bytes` into the socket's receive buffer, so that a
    // reply left unread stays in the peer's hands.
    void shrinkReceiveBuffer(int bytes) {
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
    }
    const std::vector<uint8_t>& lastPayload() const { return m_lastPayload; }

  private:
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        uint8_t buffer[65536];
        ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n <= 0) return false;
        m_decoder.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int m_fd = -1;
    protocol::FrameDecoder m_decoder;
    int m_lastKind = -1;
    bool m_keepPayload = false;
    std::vector<uint8_t> m_lastPayload;
};

#ifdef QUILTERA_SERVER_BINARY
// The Server program as a child process (another build of it when `binary`
// names one).
class ServerProcess {
  public:
    explicit ServerProcess(std::vector<std::string> args, std::string binary = {}) {
        std::vector<std::string> all = {binary.empty() ? std::string(QUILTERA_SERVER_BINARY)
                                                       : std::move(binary)};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("Server could not be started");
        }
    }
    ~ServerProcess() {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    bool running() {
        if (m_exited) return false;
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_exited = true;
            m_status = status;
            return false;
        }
        return true;
    }
    // Sends SIGTERM and waits for the exit; answers the time it took, or
    // none when it did not end before the timeout.
    std::optional<std::chrono::milliseconds> terminate(std::chrono::milliseconds timeout) {
        auto start = std::chrono::steady_clock::now();
        ::kill(m_pid, SIGTERM);
        while (std::chrono::steady_clock::now() - start < timeout) {
            if (!running()) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    int exitCode() const { return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_status = 0;
};
#endif

// How a program run to its end finished.
struct Finished {
    int exitCode = -1;  // -1: killed at the deadline, or not started
    std::string out;
    std::string err;
};

// Starts `program` with `args`, its standard output (and, when given, its
// standard error) written to files: its process id, or -1 when it could not
// be started.
inline pid_t spawnWithOutput(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& out,
                             const std::filesystem::path& err = {}) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    if (!err.empty())
        ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                           0600);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Runs `program` with `args` to its end (at most `limit`), its standard
// output and error kept in files of `folder`.
inline Finished runToEnd(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& folder,
                         std::chrono::seconds limit = std::chrono::seconds(60)) {
    const std::filesystem::path out = folder / "stdout.txt", err = folder / "stderr.txt";
    Finished finished;
    const pid_t pid = spawnWithOutput(program, args, out, err);
    if (pid < 0) return finished;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return finished;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (WIFEXITED(status)) finished.exitCode = WEXITSTATUS(status);
    auto read = [](const std::filesystem::path& path) {
        std::ostringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    };
    finished.out = read(out);
    finished.err = read(err);
    return finished;
}

}  // namespace server::app::testing
