#pragma once
// Test support: loopback ports a test hands to another party (a Server
// process, a node link, a discovery socket, an address where nothing
// listens), which nobody else can take between the test's choice and its
// use.
//
// A port bound to 0 and closed again is no good for that: it comes from the
// range the kernel hands out to outgoing connections and to every bind of
// port 0 (/proc/sys/net/ipv4/ip_local_port_range), so any connection made
// meanwhile, by the suite's own parallel tests too, may take it. The ports
// here come from outside that range, where only an explicit bind lands, and
// each one is reserved against the other test processes of this machine by
// an exclusive lock (flock) on the file named after it in a shared folder
// (kPortLockFolder under the temporary folder), held until this process
// ends. Whatever else picks loopback ports for the tests (scripts/
// firebird-server) takes the same lock for as long as it uses its port.
//
// Every function may be called from any thread.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

inline constexpr const char* kPortLockFolder = "quiltera-test-ports";

namespace ports_detail {

// The lowest port taken: below it lie the usual ports of services that may
// start at any time (this server's own 6500 among them).
inline constexpr int kLowestPort = 10000;

// The ports from kLowestPort up outside the kernel's range for outgoing
// connections, as [first, last] spans; all of them when that range covers
// them all.
inline std::vector<std::pair<int, int>> portsOutsideLocalRange() {
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    std::vector<std::pair<int, int>> spans;
    if (low - 1 >= kLowestPort) spans.emplace_back(kLowestPort, low - 1);
    if (high + 1 <= 65535) spans.emplace_back(std::max(high + 1, kLowestPort), 65535);
    if (spans.empty()) spans.emplace_back(kLowestPort, 65535);
    return spans;
}

// Whether `port` can be bound on every address for that socket type now
// (for TCP as a listener binds it, past connections in TIME_WAIT allowed).
inline bool bindable(int type, int port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    if (type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// The lock of `port` taken without waiting: its open descriptor, or -1 when
// another process holds it (or the folder cannot be used).
inline int lockPort(const std::filesystem::path& folder, int port) {
    const std::string file = (folder / std::to_string(port)).string();
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The locks this process holds, kept open until it ends.
struct HeldLocks {
    std::mutex mutex;
    std::vector<int> descriptors;  // guarded by mutex
};
inline HeldLocks& heldLocks() {
    static HeldLocks* held = new HeldLocks;  // never destroyed: held to the end
    return *held;
}

}  // namespace ports_detail

// The first of `count` consecutive ports, free on every address for TCP
// and UDP alike and reserved for this process until it ends; 0 when none
// could be had. A Server listens on its port and the one after it (its node
// port): ask for two.
inline uint16_t ReservedPorts(int count = 1) {
    namespace pd = ports_detail;
    if (count < 1) return 0;
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / kPortLockFolder;
    if (std::filesystem::create_directory(folder, ignored))
        ::chmod(folder.c_str(), 01777);  // one folder for every user's tests

    const auto spans = pd::portsOutsideLocalRange();
    int total = 0;
    for (const auto& [first, last] : spans) total += last - first + 1;
    // A random start, so that processes starting together seldom meet.
    std::mt19937 random(static_cast<unsigned>(
        std::random_device{}() ^ static_cast<unsigned>(::getpid()) ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())));
    const int start = static_cast<int>(random() % static_cast<unsigned>(total));

    auto& held = pd::heldLocks();
    std::lock_guard lock(held.mutex);
    for (int step = 0; step < total && step < 20000; ++step) {
        int index = (start + step) % total, port = 0;
        for (const auto& [first, last] : spans) {
            if (index <= last - first) {
                port = first + index;
                if (port + count - 1 > last) port = 0;  // the run would leave the span
                break;
            }
            index -= last - first + 1;
        }
        if (port == 0) continue;
        std::vector<int> locks;
        bool usable = true;
        for (int p = port; usable && p < port + count; ++p) {
            const int fd = pd::lockPort(folder, p);
            if (fd >= 0) locks.push_back(fd);
            usable = fd >= 0 && pd::bindable(SOCK_STREAM, p) && pd::bindable(SOCK_DGRAM, p);
        }
        if (usable) {
            held.descriptors.insert(held.descriptors.end(), locks.begin(), locks.end());
            return static_cast<uint16_t>(port);
        }
        for (int fd : locks) ::close(fd);
    }
    return 0;
}

// One reserved port (see ReservedPorts): for a discovery socket, or an
// address where nothing listens and nothing else will.
inline uint16_t ReservedPort() {
    return ReservedPorts(1);
}

}  // namespace test_support
