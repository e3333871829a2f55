#include "server/core/engine/login_lane.h"

#include <algorithm>
#include <thread>
#include <tuple>

#include "server/core/engine/process_manager.h"

namespace server::core {

size_t defaultLoginChecksAtOnce(int workerLimit) {
    const size_t processors = std::max(2u, std::thread::hardware_concurrency());
    const size_t quarter = static_cast<size_t>(std::max(workerLimit, 1)) / 4;
    return std::max<size_t>(1, std::min(quarter, processors / 2));
}

LoginLane::LoginLane(LoginLaneSettings settings) : m_settings(std::move(settings)) {}

LoginLane::Address& LoginLane::addressOf(const std::string& address, TimePoint now) {
    auto it = m_addresses.find(address);
    if (it == m_addresses.end()) {
        if (m_addresses.size() >= m_settings.trackedAddresses) {
            std::erase_if(m_addresses, [&](const auto& item) {
                return item.second.waiting == 0 &&
                       now - item.second.windowStart >= m_settings.window;
            });
            while (m_addresses.size() >= m_settings.trackedAddresses) {
                auto stalest = m_addresses.end();
                for (auto a = m_addresses.begin(); a != m_addresses.end(); ++a) {
                    if (a->second.waiting == 0 &&
                        (stalest == m_addresses.end() ||
                         a->second.windowStart < stalest->second.windowStart))
                        stalest = a;
                }
                if (stalest == m_addresses.end()) break;
                m_addresses.erase(stalest);
            }
        }
        Address fresh;
        fresh.windowStart = now;
        if (auto known = m_trustedAddresses.find(address); known != m_trustedAddresses.end())
            fresh.trustedAt = known->second;
        it = m_addresses.emplace(address, fresh).first;
    }
    Address& entry = it->second;
    if (now - entry.windowStart >= m_settings.window) {
        entry.attempts = 0;
        entry.failures = 0;
        entry.successes = 0;
        entry.windowStart = now;
    }
    return entry;
}

bool LoginLane::trusted(TimePoint at) const {
    return at != TimePoint::min() && m_now - at < m_settings.trustFor;
}

LoginLane::Rank LoginLane::rankOf(const Waiting& waiting) const {
    const Address& address = *waiting.entry;
    int tier = 2;
    if (address.failures < address.successes + m_settings.trustFailures) {
        if (trusted(address.trustedAt))
            tier = 0;
        else if (waiting.accountTrusted)
            tier = 1;
    }
    return {tier, address.failures, address.attempts, waiting.job->Sequence};
}

std::shared_ptr<TProcessJob> LoginLane::add(std::shared_ptr<TProcessJob> job, std::string address,
                                            TimePoint now, std::string account) {
    m_now = std::max(m_now, now);
    Address& entry = addressOf(address, now);
    ++entry.attempts;
    if (entry.waiting >= m_settings.perAddress) return job;
    ++entry.waiting;
    bool accountTrusted = false;
    if (!account.empty()) {
        auto known = m_trustedAccounts.find(account);
        accountTrusted = known != m_trustedAccounts.end() && trusted(known->second);
    }
    m_waiting.push_back(
        {std::move(job), std::move(address), std::move(account), &entry, accountTrusted, now});
    if (m_waiting.size() <= std::max<size_t>(1, m_settings.pending)) return nullptr;
    auto last = m_waiting.begin();
    Rank lastRank = rankOf(*last);
    for (auto it = std::next(m_waiting.begin()); it != m_waiting.end(); ++it) {
        Rank rank = rankOf(*it);
        if (rank > lastRank) {
            last = it;
            lastRank = rank;
        }
    }
    std::shared_ptr<TProcessJob> refused = std::move(last->job);
    forget(last);
    return refused;
}

std::vector<std::shared_ptr<TProcessJob>> LoginLane::expire(TimePoint now) {
    m_now = std::max(m_now, now);
    // Decided on the lane as it is, then taken out.
    std::vector<bool> goes(m_waiting.size(), false);
    for (size_t i = 0; i < m_waiting.size(); ++i) {
        const Waiting& waiting = m_waiting[i];
        const Address& address = *waiting.entry;
        const auto waited = now - waiting.since;
        const int tier = std::get<0>(rankOf(waiting));
        goes[i] = tier != 0 && (waited >= m_settings.longestWait ||
                                (tier == 2 && waited >= m_settings.maxWait &&
                                 (address.failures > 0 || address.waiting > 1)));
    }
    std::vector<std::shared_ptr<TProcessJob>> expired;
    size_t kept = 0;
    for (size_t i = 0; i < m_waiting.size(); ++i) {
        if (!goes[i]) {
            if (kept != i) m_waiting[kept] = std::move(m_waiting[i]);
            ++kept;
            continue;
        }
        if (m_waiting[i].entry->waiting > 0) --m_waiting[i].entry->waiting;
        expired.push_back(std::move(m_waiting[i].job));
    }
    m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(kept), m_waiting.end());
    return expired;
}

bool LoginLane::ready() const {
    return !m_waiting.empty() && m_running.size() < std::max<size_t>(1, m_settings.running);
}

std::shared_ptr<TProcessJob> LoginLane::take() {
    if (!ready()) return nullptr;
    auto next = m_waiting.begin();
    Rank best = rankOf(*next);
    for (auto it = std::next(m_waiting.begin()); it != m_waiting.end(); ++it) {
        Rank rank = rankOf(*it);
        if (rank < best) {
            next = it;
            best = rank;
        }
    }
    std::shared_ptr<TProcessJob> job = std::move(next->job);
    m_running[job->Sequence] = Running{next->address, next->account};
    forget(next);
    return job;
}

void LoginLane::finished(uint64_t sequence, LoginOutcome outcome, TimePoint now) {
    auto it = m_running.find(sequence);
    if (it == m_running.end()) return;
    Running ended = std::move(it->second);
    m_running.erase(it);
    m_now = std::max(m_now, now);
    if (outcome == LoginOutcome::Unknown) return;
    Address& entry = addressOf(ended.address, now);
    if (outcome == LoginOutcome::Failed) {
        ++entry.failures;
        return;
    }
    ++entry.successes;
    if (m_settings.trustedAddresses > 0) entry.trustedAt = now;
    for (const std::string& gone :
         remember(m_trustedAddresses, m_settings.trustedAddresses, ended.address, now)) {
        if (auto it = m_addresses.find(gone); it != m_addresses.end())
            it->second.trustedAt = TimePoint::min();
    }
    if (!ended.account.empty())
        remember(m_trustedAccounts, m_settings.trustedAccounts, ended.account, now);
}

std::vector<std::string> LoginLane::remember(std::map<std::string, TimePoint>& table, size_t bound,
                                             const std::string& key, TimePoint now) {
    std::vector<std::string> forgotten;
    if (bound == 0) return forgotten;
    auto it = table.find(key);
    if (it != table.end()) {
        it->second = now;
        return forgotten;
    }
    if (table.size() >= bound) {
        for (auto old = table.begin(); old != table.end();) {
            if (trusted(old->second)) {
                ++old;
                continue;
            }
            forgotten.push_back(old->first);
            old = table.erase(old);
        }
        while (table.size() >= bound) {
            auto oldest =
                std::min_element(table.begin(), table.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
            forgotten.push_back(oldest->first);
            table.erase(oldest);
        }
    }
    table.emplace(key, now);
    return forgotten;
}

std::shared_ptr<TProcessJob> LoginLane::cancel(const TClient* session, int32_t requestID) {
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->job->Session.get() == session && it->job->RequestID == requestID) {
            std::shared_ptr<TProcessJob> job = std::move(it->job);
            forget(it);
            return job;
        }
    }
    return nullptr;
}

void LoginLane::clear() {
    m_waiting.clear();
    m_running.clear();
    for (auto& [address, entry] : m_addresses) entry.waiting = 0;
}

void LoginLane::forget(std::vector<Waiting>::iterator it) {
    if (it->entry->waiting > 0) --it->entry->waiting;
    m_waiting.erase(it);
}

}  // namespace server::core
