#include "server/core/punches/punch_key_guard.h"

#include <algorithm>

namespace server::core {

protocol::DateTime punchSecond(protocol::DateTime instant) {
    constexpr int64_t kMsPerSecond = 1000;
    const int64_t ms = instant.milliseconds();
    // Down to the second also before the epoch (negative counts).
    int64_t seconds = ms / kMsPerSecond;
    if (ms % kMsPerSecond < 0) --seconds;
    return protocol::DateTime::fromMilliseconds(seconds * kMsPerSecond);
}

PunchKeyGuard::Claim& PunchKeyGuard::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        release();
        m_guard = std::exchange(other.m_guard, nullptr);
        m_keys = std::move(other.m_keys);
    }
    return *this;
}

void PunchKeyGuard::Claim::release() {
    if (m_guard) m_guard->releaseKeys(m_keys);
    m_guard = nullptr;
    m_keys.clear();
}

std::optional<PunchKeyGuard::Claim> PunchKeyGuard::claim(std::vector<PunchKey> keys,
                                                         std::chrono::milliseconds wait) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Keys are taken in ascending order; a key held by another claim is
    // waited for with the ones before it held, which cannot close a circle
    // because every other claimer also goes up.
    size_t taken = 0;
    for (; taken < keys.size(); ++taken) {
        const PunchKey& key = keys[taken];
        const bool free =
            m_released.wait_until(lock, deadline, [&] { return !m_held.contains(key); });
        if (!free) break;
        m_held.insert(key);
    }
    if (taken < keys.size()) {
        for (size_t i = 0; i < taken; ++i) m_held.erase(keys[i]);
        m_released.notify_all();
        return std::nullopt;
    }
    return Claim(this, std::move(keys));
}

size_t PunchKeyGuard::heldCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.size();
}

void PunchKeyGuard::releaseKeys(const std::vector<PunchKey>& keys) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const PunchKey& key : keys) m_held.erase(key);
    }
    m_released.notify_all();
}

}  // namespace server::core
