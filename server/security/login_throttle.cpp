/*
 * Decides when a password may be checked and how long a failing pair must wait. A caller asks
 * allows before the check and reports the outcome through recordFailure or recordSuccess with the
 * same two keys. Failures gather per pair in m_pairs, where recordFailure sets the wait that the
 * next allows obeys; m_checks holds a sliding minute of check times per user key. Both tables make
 * room only when a new key is about to go in.
 */
#include "server/security/login_throttle.h"

#include <algorithm>

#include "protocol/latin1.h"

namespace server::accounts {

namespace {
constexpr std::chrono::minutes kCheckWindow{1};
std::string withoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::string throttleAccountKey(std::vector<std::string> foundKeys, std::string_view typedId) {
    // Keys are trimmed before they are compared, so padding has no part in which one is smallest.
    for (std::string& key : foundKeys) key = withoutTrailingBlanks(std::move(key));
    // Taking the smallest makes the result independent of the order of the keys. The prefixes keep
    // found keys and typed ids apart: a found AB gives #AB, an unmatched "ab " gives ?AB.
    if (!foundKeys.empty()) return "#" + *std::min_element(foundKeys.begin(), foundKeys.end());
    return "?" + withoutTrailingBlanks(protocol::upperLatin1(typedId));
}

LoginThrottle::LoginThrottle(LoginThrottleSettings settings, Clock clock)
    : m_settings(std::move(settings)), m_clock(std::move(clock)) {}

LoginThrottle::TimePoint LoginThrottle::now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

std::string LoginThrottle::pairKey(std::string_view userKey, std::string_view peerKey) {
    // Length first: no user key and address run into another pair's.
    std::string key = std::to_string(userKey.size());
    // User ab with peer c gives 2:abc, while user a with peer bc gives 1:abc.
    key += ':';
    key += userKey;
    key += peerKey;
    return key;
}

std::deque<LoginThrottle::TimePoint>& LoginThrottle::checksOf(std::string_view userKey,
                                                              TimePoint at) {
    auto it = m_checks.find(userKey);
    if (it == m_checks.end()) {
        if (m_checks.size() >= m_settings.maxTrackedKeys) {
            std::erase_if(m_checks, [&](const auto& item) {
                return item.second.empty() || at - item.second.back() >= kCheckWindow;
            });
            // The empty test ends the loop when maxTrackedKeys is 0, where the size test alone
            // stays true.
            while (!m_checks.empty() && m_checks.size() >= m_settings.maxTrackedKeys)
                m_checks.erase(m_checks.begin());
        }
        it = m_checks.emplace(std::string(userKey), std::deque<TimePoint>{}).first;
    }
    std::deque<TimePoint>& checks = it->second;
    while (!checks.empty() && at - checks.front() >= kCheckWindow) checks.pop_front();
    return checks;
}

bool LoginThrottle::allows(std::string_view userKey, std::string_view peerKey) {
    const TimePoint at = now();
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto pair = m_pairs.find(pairKey(userKey, peerKey));
    const int failures = pair == m_pairs.end() ? 0 : pair->second.failures;
    // A refusal here comes before the check is counted, so waiting pairs use up none of the user
    // key's minute.
    if (pair != m_pairs.end() && at < pair->second.notBefore) return false;
    const int cap = m_settings.userChecksPerMinute;
    if (cap <= 0) return true;
    std::deque<TimePoint>& checks = checksOf(userKey, at);
    // Past its own free failures, a pair waits for the user id's minute to
    // have room; within them (the owner's typos) it is always checked.
    if (failures >= m_settings.pair.freeFailures && checks.size() >= static_cast<size_t>(cap))
        return false;
    // Counted under the same lock as the cap test, so two threads cannot both take the last place.
    checks.push_back(at);
    // Free checks count too, but the window never holds more than the cap.
    if (checks.size() > static_cast<size_t>(cap)) checks.pop_front();
    return true;
}

void LoginThrottle::recordFailure(std::string_view userKey, std::string_view peerKey) {
    const TimePoint at = now();
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string key = pairKey(userKey, peerKey);
    auto it = m_pairs.find(key);
    if (it == m_pairs.end()) {
        // Room is made before the new entry goes in; afterwards, its still default times could
        // make it the first to go.
        prune(m_pairs, at);
        it = m_pairs.emplace(key, Entry{}).first;
    }
    Entry& entry = it->second;
    const LoginThrottleLimits& limits = m_settings.pair;
    ++entry.failures;
    entry.last = at;
    // The count does not fall when a lockout ends, so with the defaults an eleventh failure locks
    // the pair again at once.
    if (entry.failures >= limits.lockoutFailures) {
        entry.notBefore = at + m_settings.lockout;
    } else if (entry.failures > limits.freeFailures) {
        // With the defaults, failure 4 waits 1 s, failure 5 waits 2 s, failure 8 waits 16 s, and
        // failure 9 would wait 32 s but is cut to 30 s. The limit of 20 keeps the shift in range
        // when lockoutFailures is set high.
        const int doublings = std::min(entry.failures - limits.freeFailures - 1, 20);
        const auto delay = std::min(m_settings.firstDelay * (int64_t{1} << doublings),
                                    std::chrono::milliseconds(m_settings.maxDelay));
        entry.notBefore = at + delay;
    }
}

void LoginThrottle::recordSuccess(std::string_view userKey, std::string_view peerKey) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto it = m_pairs.find(pairKey(userKey, peerKey)); it != m_pairs.end()) m_pairs.erase(it);
}

void LoginThrottle::prune(Table& table, TimePoint at) {
    if (table.size() < m_settings.maxTrackedKeys) return;
    // Entries whose wait has passed a lockout ago are forgotten first.
    std::erase_if(table, [&](const auto& item) {
        // A pair still within its free failures has a default notBefore, so it is the time of its
        // last failure that keeps it.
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
