#pragma once
// LoginThrottle: failed logins counted per user id (within a company) and
// per peer address, so passwords cannot be guessed at speed. A key's first
// `freeFailures` failures in a row cost nothing; after that each attempt
// must wait a delay that doubles with every further failure (firstDelay up
// to maxDelay), and at `lockoutFailures` the key is locked for `lockout`.
// An attempt that comes too early is refused without checking its password
// (with the same reply as a wrong password, so the refusal tells nothing).
// A successful login clears the user's count and the peer's.
// The table is bounded (maxTrackedKeys): entries whose wait has long passed
// go first, then the oldest.
// Threads: every member may be called from any thread (one mutex).

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace server::accounts {

struct LoginThrottleLimits {
    int freeFailures = 3;
    int lockoutFailures = 10;
};

struct LoginThrottleSettings {
    LoginThrottleLimits user;                           // per company and user id
    LoginThrottleLimits peer{10, 50};                   // per peer address
    std::chrono::milliseconds firstDelay{1000};         // after the free failures
    std::chrono::milliseconds maxDelay{30000};          // the doubling stops here
    std::chrono::milliseconds lockout{15 * 60 * 1000};  // at lockoutFailures
    size_t maxTrackedKeys = 100000;
};

class LoginThrottle {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit LoginThrottle(LoginThrottleSettings settings = {}, Clock clock = {});
    LoginThrottle(const LoginThrottle&) = delete;
    LoginThrottle& operator=(const LoginThrottle&) = delete;

    // Whether an attempt for the user key from the peer may be checked now.
    bool allows(std::string_view userKey, std::string_view peerKey);
    void recordFailure(std::string_view userKey, std::string_view peerKey);
    void recordSuccess(std::string_view userKey, std::string_view peerKey);

  private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Entry {
        int failures = 0;
        TimePoint notBefore{};
        TimePoint last{};
    };

    TimePoint now() const;
    bool allowsKey(const std::map<std::string, Entry, std::less<>>& table, std::string_view key,
                   TimePoint at) const;  // needs m_mutex
    void fail(std::map<std::string, Entry, std::less<>>& table, std::string_view key,
              const LoginThrottleLimits& limits, TimePoint at);                  // needs m_mutex
    void prune(std::map<std::string, Entry, std::less<>>& table, TimePoint at);  // needs m_mutex

    const LoginThrottleSettings m_settings;
    const Clock m_clock;
    std::mutex m_mutex;
    std::map<std::string, Entry, std::less<>> m_users;  // guarded by m_mutex
    std::map<std::string, Entry, std::less<>> m_peers;  // guarded by m_mutex
};

}  // namespace server::accounts
