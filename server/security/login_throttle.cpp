#include "server/security/login_throttle.h"

#include <algorithm>

namespace server::accounts {

LoginThrottle::LoginThrottle(LoginThrottleSettings settings, Clock clock)
    : m_settings(std::move(settings)), m_clock(std::move(clock)) {}

LoginThrottle::TimePoint LoginThrottle::now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

bool LoginThrottle::allows(std::string_view userKey, std::string_view peerKey) {
    const TimePoint at = now();
    std::lock_guard<std::mutex> lock(m_mutex);
    return allowsKey(m_users, userKey, at) && allowsKey(m_peers, peerKey, at);
}

bool LoginThrottle::allowsKey(const std::map<std::string, Entry, std::less<>>& table,
                              std::string_view key, TimePoint at) const {
    const auto it = table.find(key);
    return it == table.end() || at >= it->second.notBefore;
}

void LoginThrottle::recordFailure(std::string_view userKey, std::string_view peerKey) {
    const TimePoint at = now();
    std::lock_guard<std::mutex> lock(m_mutex);
    fail(m_users, userKey, m_settings.user, at);
    fail(m_peers, peerKey, m_settings.peer, at);
}

void LoginThrottle::recordSuccess(std::string_view userKey, std::string_view peerKey) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto it = m_users.find(userKey); it != m_users.end()) m_users.erase(it);
    if (auto it = m_peers.find(peerKey); it != m_peers.end()) m_peers.erase(it);
}

void LoginThrottle::fail(std::map<std::string, Entry, std::less<>>& table, std::string_view key,
                         const LoginThrottleLimits& limits, TimePoint at) {
    auto it = table.find(key);
    if (it == table.end()) {
        prune(table, at);
        it = table.emplace(std::string(key), Entry{}).first;
    }
    Entry& entry = it->second;
    ++entry.failures;
    entry.last = at;
    if (entry.failures >= limits.lockoutFailures) {
        entry.notBefore = at + m_settings.lockout;
    } else if (entry.failures > limits.freeFailures) {
        const int doublings = std::min(entry.failures - limits.freeFailures - 1, 20);
        const auto delay = std::min(m_settings.firstDelay * (int64_t{1} << doublings),
                                    std::chrono::milliseconds(m_settings.maxDelay));
        entry.notBefore = at + delay;
    }
}

void LoginThrottle::prune(std::map<std::string, Entry, std::less<>>& table, TimePoint at) {
    if (table.size() < m_settings.maxTrackedKeys) return;
    // Entries whose wait has passed a lockout ago are forgotten first.
    std::erase_if(table, [&](const auto& item) {
        return at >= item.second.notBefore + m_settings.lockout &&
               at >= item.second.last + m_settings.lockout;
    });
    while (!table.empty() && table.size() >= m_settings.maxTrackedKeys) {
        auto oldest = std::min_element(
            table.begin(), table.end(),
            [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
        table.erase(oldest);
    }
}

}  // namespace server::accounts
