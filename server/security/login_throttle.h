#pragma once
// LoginThrottle: keeps password guessing slow without letting anyone lock
// an account's owner out.
//
//  - Per pair (user id within a company, peer address): the pair's first
//    `pair.freeFailures` failures in a row cost nothing; after that each
//    attempt must wait a delay that doubles with every further failure
//    (firstDelay up to maxDelay), and at `pair.lockoutFailures` the pair is
//    locked for `lockout`. Only that address is slowed for that user id.
//  - Per user id, across addresses: at most `userChecksPerMinute` password
//    checks in any minute. The cap refuses only pairs past their own free
//    failures: a pair with a clean record (or within its free failures) is
//    always checked, so guesses from elsewhere never refuse a correct
//    password; they only use up the minute's checks of the guessers.
//  - There is no lockout per address: one address may hold many valid
//    users (a shared NAT), and its guesses are slowed per pair and per user
//    id; the connection caps per address (connection_hub.h) bound the rest.
// The user key is the caller's; LOGIN and REMOTEDB_LOGIN key by the account
// (throttleAccountKey), so that no second spelling of an id gets a second
// count.
// An attempt that is refused comes back unchecked (with the same reply as a
// wrong password, so the refusal tells nothing). A successful login clears
// the pair's count.
// The tables are bounded (maxTrackedKeys): entries whose wait has long
// passed go first, then the oldest.
// Threads: every member may be called from any thread (one mutex).

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace server::accounts {

// The user part of a throttle key: the account the database found for the
// id as typed (its smallest key when it found several), so that every
// spelling the database takes for the same account (any case, trailing
// blanks) shares one count; when it found none, the id as the database
// compares it (upper-cased, without trailing blanks).
std::string throttleAccountKey(std::vector<std::string> foundKeys, std::string_view typedId);

struct LoginThrottleLimits {
    int freeFailures = 3;
    int lockoutFailures = 10;
};

struct LoginThrottleSettings {
    LoginThrottleLimits pair;                           // per user id and address
    int userChecksPerMinute = 30;                       // per user id; 0: no cap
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

    // Whether an attempt for the user key from the peer may be checked now;
    // when it may, the check is counted against the user key's minute.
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
    using Table = std::map<std::string, Entry, std::less<>>;

    TimePoint now() const;
    static std::string pairKey(std::string_view userKey, std::string_view peerKey);
    // The checks of the user key in the last minute, pruned; needs m_mutex.
    std::deque<TimePoint>& checksOf(std::string_view userKey, TimePoint at);
    void prune(Table& table, TimePoint at);  // needs m_mutex

    const LoginThrottleSettings m_settings;
    const Clock m_clock;
    std::mutex m_mutex;
    Table m_pairs;                                                       // guarded by m_mutex
    std::map<std::string, std::deque<TimePoint>, std::less<>> m_checks;  // guarded by m_mutex
};

}  // namespace server::accounts
