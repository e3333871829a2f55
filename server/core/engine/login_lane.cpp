#include "server/core/engine/login_lane.h"

#include <arpa/inet.h>

#include <algorithm>
#include <thread>
#include <tuple>

#include "server/core/engine/process_manager.h"

namespace server::core {

namespace {

// The networks of an address's key (peerHostKey): an IPv4 address's /16
// and /24, an IPv6 /64's /32 and /48; none (empty) for any other text.
std::pair<std::string, std::string> networksOf(const std::string& address) {
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        const auto* b = reinterpret_cast<const unsigned char*>(&v4.s_addr);
        const std::string a = std::to_string(b[0]) + "." + std::to_string(b[1]);
        return {a + ".0.0/16", a + "." + std::to_string(b[2]) + ".0/24"};
    }
    const auto slash = address.find('/');
    if (slash == std::string::npos) return {};
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.substr(0, slash).c_str(), &v6) != 1) return {};
    const auto prefix = [&](int bytes, const char* length) {
        in6_addr cut = v6;
        std::fill(std::begin(cut.s6_addr) + bytes, std::end(cut.s6_addr), uint8_t{0});
        char text[INET6_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET6, &cut, text, sizeof text)) return std::string();
        return std::string(text) + length;
    };
    return {prefix(4, "/32"), prefix(6, "/48")};
}

}  // namespace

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
            fresh.trustedAt = known->second.trustedAt;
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

LoginLane::Network* LoginLane::networkOf(const std::string& key, TimePoint now) {
    if (key.empty()) return nullptr;
    auto it = m_networks.find(key);
    if (it == m_networks.end()) {
        if (m_networks.size() >= m_settings.trackedAddresses) {
            std::erase_if(m_networks, [&](const auto& item) {
                return item.second.waiting == 0 &&
                       now - item.second.windowStart >= m_settings.window;
            });
            while (m_networks.size() >= m_settings.trackedAddresses) {
                auto stalest = m_networks.end();
                for (auto n = m_networks.begin(); n != m_networks.end(); ++n) {
                    if (n->second.waiting == 0 &&
                        (stalest == m_networks.end() ||
                         n->second.windowStart < stalest->second.windowStart))
                        stalest = n;
                }
                if (stalest == m_networks.end()) break;
                m_networks.erase(stalest);
            }
        }
        Network fresh;
        fresh.windowStart = now;
        if (auto known = m_trustedNetworks.find(key); known != m_trustedNetworks.end())
            fresh.trustedAt = known->second;
        it = m_networks.emplace(key, fresh).first;
    }
    Network& network = it->second;
    if (now - network.windowStart >= m_settings.window) {
        network.failures = 0;
        network.successes = 0;
        network.windowStart = now;
    }
    return &network;
}

bool LoginLane::trustedAt(TimePoint at, TimePoint now) const {
    return at != TimePoint::min() && now - at < m_settings.trustFor;
}

bool LoginLane::vouches(const Address& address, TimePoint now) const {
    if (!trustedAt(address.trustedAt, now)) return false;
    // Counts of a window that has passed are no longer counts.
    if (now - address.windowStart >= m_settings.window) return true;
    return address.failures < address.successes + m_settings.trustFailures;
}

bool LoginLane::vouchesFor(const std::string& address, TimePoint now) const {
    if (auto it = m_addresses.find(address); it != m_addresses.end())
        return vouches(it->second, std::max(m_now, now));
    auto known = m_trustedAddresses.find(address);
    return known != m_trustedAddresses.end() &&
           trustedAt(known->second.trustedAt, std::max(m_now, now));
}

bool LoginLane::accountLifts(const std::string& account) const {
    if (account.empty()) return false;
    auto known = m_trustedAccounts.find(account);
    if (known == m_trustedAccounts.end() || !trusted(known->second.trustedAt)) return false;
    const bool inWindow = m_now - known->second.windowStart < m_settings.window;
    return !inWindow || known->second.failures < m_settings.trustFailures;
}

std::pair<int, size_t> LoginLane::standingOf(const Network* network) const {
    if (!network) return {1, 0};
    const bool inWindow = m_now - network->windowStart < m_settings.window;
    const size_t failures = inWindow ? network->failures : 0;
    const size_t successes = inWindow ? network->successes : 0;
    const bool vouched =
        trusted(network->trustedAt) && failures < successes + m_settings.trustFailures;
    // Its other logins waiting: the one ranked is among them.
    return {vouched ? 0 : 1, failures + (network->waiting > 0 ? network->waiting - 1 : 0)};
}

void LoginLane::networksSucceeded(const std::string& address, TimePoint at, bool counted) {
    const auto [wideKey, narrowKey] = networksOf(address);
    for (const std::string& key : {wideKey, narrowKey}) {
        if (key.empty()) continue;
        auto& last = m_trustedNetworks.try_emplace(key, at).first->second;
        last = std::max(last, at);
        if (auto it = m_networks.find(key); it != m_networks.end()) {
            it->second.trustedAt = std::max(it->second.trustedAt, at);
            if (counted) ++networkOf(key, at)->successes;
        }
    }
    // Each remembered address vouches for two networks at most: past
    // that, those no longer trusted go.
    if (m_trustedNetworks.size() > 2 * m_settings.trustedAddresses) {
        std::erase_if(m_trustedNetworks, [&](const auto& item) { return !trusted(item.second); });
    }
}

LoginLane::Rank LoginLane::rankOf(const Waiting& waiting) const {
    const Address& address = *waiting.entry;
    int tier = 2;
    if (vouches(address, m_now))
        tier = 0;
    else if (address.failures == 0 && accountLifts(waiting.account))
        tier = 1;
    const auto [wideVouched, wideDoubt] = standingOf(waiting.wide);
    const auto [narrowVouched, narrowDoubt] = standingOf(waiting.narrow);
    return {tier,        wideVouched,      wideDoubt,        narrowVouched,
            narrowDoubt, address.failures, address.attempts, waiting.job->Sequence};
}

std::shared_ptr<TProcessJob> LoginLane::add(std::shared_ptr<TProcessJob> job, std::string address,
                                            TimePoint now, std::string account) {
    m_now = std::max(m_now, now);
    Address& entry = addressOf(address, now);
    ++entry.attempts;
    if (entry.waiting >= m_settings.perAddress) return job;
    ++entry.waiting;
    const auto [wideKey, narrowKey] = networksOf(address);
    Network* wide = networkOf(wideKey, now);
    Network* narrow = networkOf(narrowKey, now);
    if (wide) ++wide->waiting;
    if (narrow) ++narrow->waiting;
    m_waiting.push_back(
        {std::move(job), std::move(address), std::move(account), &entry, wide, narrow, now});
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
    std::vector<Waiting> kept;
    kept.reserve(m_waiting.size());
    for (size_t i = 0; i < m_waiting.size(); ++i) {
        if (!goes[i]) {
            kept.push_back(std::move(m_waiting[i]));
            continue;
        }
        expired.push_back(std::move(m_waiting[i].job));
        release(m_waiting[i]);
    }
    m_waiting = std::move(kept);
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
        const auto [wideKey, narrowKey] = networksOf(ended.address);
        if (Network* wide = networkOf(wideKey, now)) ++wide->failures;
        if (Network* narrow = networkOf(narrowKey, now)) ++narrow->failures;
        if (auto account = m_trustedAccounts.find(ended.account);
            !ended.account.empty() && account != m_trustedAccounts.end()) {
            Remembered& named = account->second;
            if (now - named.windowStart >= m_settings.window) {
                named.failures = 0;
                named.windowStart = now;
            }
            ++named.failures;
        }
        return;
    }
    ++entry.successes;
    std::vector<std::string> forgotten;
    if (remember(m_trustedAddresses, m_settings.trustedAddresses, ended.address, now, &forgotten)) {
        entry.trustedAt = now;
        networksSucceeded(ended.address, now, true);
    }
    for (const std::string& gone : forgotten) {
        if (auto it = m_addresses.find(gone); it != m_addresses.end())
            it->second.trustedAt = TimePoint::min();
    }
    if (!ended.account.empty())
        remember(m_trustedAccounts, m_settings.trustedAccounts, ended.account, now);
}

bool LoginLane::remember(std::map<std::string, Remembered>& table, size_t bound,
                         const std::string& key, TimePoint now,
                         std::vector<std::string>* forgotten) {
    if (bound == 0) return false;
    auto it = table.find(key);
    if (it != table.end()) {
        it->second.trustedAt = std::max(it->second.trustedAt, now);
        ++m_changes;
        return true;
    }
    if (table.size() >= bound) {
        // Only a place no longer trusted is taken: new successes, however
        // many, push out none within trustFor.
        for (auto old = table.begin(); old != table.end();) {
            if (trusted(old->second.trustedAt)) {
                ++old;
                continue;
            }
            if (forgotten) forgotten->push_back(old->first);
            old = table.erase(old);
        }
        if (table.size() >= bound) return false;
    }
    Remembered fresh;
    fresh.trustedAt = now;
    table.emplace(key, fresh);
    ++m_changes;
    return true;
}

LoginMemory LoginLane::remembered() const {
    LoginMemory memory;
    for (const auto& [address, entry] : m_trustedAddresses) {
        if (trusted(entry.trustedAt)) memory.addresses.emplace_back(address, entry.trustedAt);
    }
    for (const auto& [account, entry] : m_trustedAccounts) {
        if (trusted(entry.trustedAt)) memory.accounts.emplace_back(account, entry.trustedAt);
    }
    return memory;
}

void LoginLane::restore(const LoginMemory& memory, TimePoint now) {
    m_now = std::max(m_now, now);
    // The latest first, so that the bounds keep those.
    const auto latestFirst = [](auto list) {
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        return list;
    };
    for (const auto& [address, at] : latestFirst(memory.addresses)) {
        if (at > now || !trusted(at)) continue;
        if (!remember(m_trustedAddresses, m_settings.trustedAddresses, address, at)) continue;
        networksSucceeded(address, at, false);
        if (auto it = m_addresses.find(address); it != m_addresses.end())
            it->second.trustedAt = std::max(it->second.trustedAt, at);
    }
    for (const auto& [account, at] : latestFirst(memory.accounts)) {
        if (at > now || !trusted(at)) continue;
        remember(m_trustedAccounts, m_settings.trustedAccounts, account, at);
    }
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
    for (auto& [key, network] : m_networks) network.waiting = 0;
}

void LoginLane::release(const Waiting& waiting) {
    if (waiting.entry->waiting > 0) --waiting.entry->waiting;
    if (waiting.wide && waiting.wide->waiting > 0) --waiting.wide->waiting;
    if (waiting.narrow && waiting.narrow->waiting > 0) --waiting.narrow->waiting;
}

void LoginLane::forget(std::vector<Waiting>::iterator it) {
    release(*it);
    m_waiting.erase(it);
}

}  // namespace server::core
