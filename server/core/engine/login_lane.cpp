/*
 * Decides which waiting password check runs next and which is turned away, by ranking the waiting
 * ones on counts kept per address, network and account. A job enters through add and leaves
 * through take, expire, cancel or takeWaiting; finished turns a taken job's outcome into the
 * counts and remembered successes that later ranks read. Ranks are computed on demand against
 * m_now, which moves only forward, so no sorted order is stored. Waiting jobs hold raw pointers
 * into the address and network maps, and an entry's waiting counter is what shields it from
 * eviction, so it must change in step with m_waiting.
 */
#include "server/core/engine/login_lane.h"

#include <algorithm>
#include <thread>
#include <tuple>

#include "server/core/context/session_connection.h"
#include "server/core/engine/process_manager.h"

namespace server::core {

size_t defaultLoginChecksAtOnce(int workerLimit) {
    // hardware_concurrency may answer 0 when the number is unknown; the floor of 2 keeps the half
    // below at 1 or more. With 16 workers and 4 processors the result is min(4, 2) = 2; with 3
    // workers the quarter is 0 and the result is 1.
    const size_t processors = std::max(2u, std::thread::hardware_concurrency());
    const size_t quarter = static_cast<size_t>(std::max(workerLimit, 1)) / 4;
    return std::max<size_t>(1, std::min(quarter, processors / 2));
}

LoginLane::LoginLane(LoginLaneSettings settings) : m_settings(std::move(settings)) {}

LoginLane::TimePoint LoginLane::now() const {
    return m_settings.clock ? m_settings.clock() : std::chrono::steady_clock::now();
}

// Keeps m_steps sorted by index, with m_kept as the running sum of its counts, so that count need
// not add up the whole window. Both must change together.
void LoginLane::Recent::add(Counted what, int64_t step) {
    const int64_t latest = m_steps.empty() ? step : std::max(step, m_steps.back().index);
    // The steps that left the window go; what happened before them does
    // not count.
    auto kept = m_steps.begin();
    // With latest at 100, steps up to 40 go and 41 to 100 stay: sixty steps.
    for (; kept != m_steps.end() && kept->index <= latest - kSteps; ++kept) {
        for (size_t i = 0; i < m_kept.size(); ++i) m_kept[i] -= kept->counts[i];
    }
    m_steps.erase(m_steps.begin(), kept);
    // A time given late may already lie outside the window; counting it would bring back a step
    // that was just dropped.
    if (step <= latest - kSteps) return;
    // Times may arrive slightly out of order, so the step is looked up and, if new, inserted in
    // its place rather than appended.
    auto it = std::lower_bound(m_steps.begin(), m_steps.end(), step,
                               [](const Step& s, int64_t index) { return s.index < index; });
    if (it == m_steps.end() || it->index != step) it = m_steps.insert(it, Step{step, {}});
    ++it->counts[what];
    ++m_kept[what];
}

size_t LoginLane::Recent::count(Counted what, int64_t now) const {
    // What is kept, less the steps that have left the window since.
    size_t total = m_kept[what];
    // Being const, this prunes nothing: it subtracts the expired steps at the front and stops at
    // the first one still inside, which relies on the order that add keeps.
    for (auto s = m_steps.begin(); s != m_steps.end() && s->index <= now - kSteps; ++s)
        total -= s->counts[what];
    return total;
}

int64_t LoginLane::stepOf(TimePoint at) const {
    // The floor of one clock tick avoids a division by zero when the window is shorter than sixty
    // ticks. A window of one minute gives steps of one second.
    const auto step = std::max<std::chrono::steady_clock::duration>(
        m_settings.window / Recent::kSteps, std::chrono::steady_clock::duration(1));
    return static_cast<int64_t>(at.time_since_epoch() / step);
}

namespace {

// The entry of `key` in a bounded table of the lane (addresses, networks),
// made when there is none: past `bound`, those with nothing waiting and
// nothing in the window go, then the stalest with nothing waiting.
template <typename Entry>
Entry& trackedEntry(std::map<std::string, Entry>& table, const std::string& key, size_t bound,
                    std::chrono::steady_clock::time_point now,
                    std::chrono::steady_clock::duration window, const auto& make) {
    // The reference answered stays valid while other keys come and go, since map nodes do not
    // move; only erasing this very entry ends it.
    auto it = table.find(key);
    if (it == table.end()) {
        if (table.size() >= bound) {
            std::erase_if(table, [&](const auto& item) {
                return item.second.waiting == 0 && now - item.second.seen >= window;
            });
            while (table.size() >= bound) {
                auto stalest = table.end();
                for (auto e = table.begin(); e != table.end(); ++e) {
                    if (e->second.waiting == 0 &&
                        (stalest == table.end() || e->second.seen < stalest->second.seen))
                        stalest = e;
                }
                // Every entry left has jobs waiting and is pointed to by them, so the table is
                // allowed to grow past its bound rather than leave those pointers dangling.
                if (stalest == table.end()) break;
                table.erase(stalest);
            }
        }
        it = table.emplace(key, make()).first;
    }
    // The maximum keeps an older time from making the entry look staler than it is to the eviction
    // above.
    it->second.seen = std::max(it->second.seen, now);
    return it->second;
}

}  // namespace

LoginLane::Address& LoginLane::addressOf(const std::string& address, TimePoint now) {
    return trackedEntry(
        m_addresses, address, m_settings.trackedAddresses, now, m_settings.window, [&] {
            Address fresh;
            // Eviction loses an address's counts but not its remembered success, which lives in
            // m_trustedAddresses and is copied back when the address returns.
            if (auto known = m_trustedAddresses.find(address); known != m_trustedAddresses.end())
                fresh.trustedAt = known->second.trustedAt;
            return fresh;
        });
}

LoginLane::Network* LoginLane::networkOf(const std::string& key, TimePoint now) {
    if (key.empty()) return nullptr;
    return &trackedEntry(m_networks, key, m_settings.trackedAddresses, now, m_settings.window, [&] {
        Network fresh;
        if (auto known = m_trustedNetworks.find(key); known != m_trustedNetworks.end())
            fresh.trustedAt = known->second;
        return fresh;
    });
}

bool LoginLane::trustedAt(TimePoint at, TimePoint now) const {
    // The test for min() must come first: subtracting the smallest time point from now would
    // overflow.
    return at != TimePoint::min() && now - at < m_settings.trustFor;
}

bool LoginLane::vouches(const Address& address, TimePoint now) const {
    if (!trustedAt(address.trustedAt, now)) return false;
    // With trustFailures at 3 and no success in the window, 2 failures still vouch and 3 do not;
    // one success moves that limit to 4.
    return recentCount(address.recent, Failures, now) <
           recentCount(address.recent, Successes, now) + m_settings.trustFailures;
}

bool LoginLane::vouchesFor(const std::string& address, TimePoint now) const {
    // A tracked address is judged on its counts too. One that is no longer tracked has none, so
    // its remembered success decides alone.
    if (auto it = m_addresses.find(address); it != m_addresses.end())
        return vouches(it->second, std::max(m_now, now));
    auto known = m_trustedAddresses.find(address);
    return known != m_trustedAddresses.end() &&
           trustedAt(known->second.trustedAt, std::max(m_now, now));
}

size_t LoginLane::doubtOf(const Recent& recent) const {
    const size_t attempts = recentCount(recent, Attempts, m_now);
    const size_t successes = recentCount(recent, Successes, m_now);
    // An attempt counts from its arrival, a success from the end of its
    // check: whatever has not ended yet weighs as much as a failure, so
    // the order never depends on how fast the checks go.
    const size_t others = attempts > successes + 1 ? attempts - successes - 1 : 0;
    return std::max(recentCount(recent, Failures, m_now), others);
}

bool LoginLane::accountLifts(const std::string& account) const {
    if (account.empty()) return false;
    auto known = m_trustedAccounts.find(account);
    if (known == m_trustedAccounts.end() || !trusted(known->second.trustedAt)) return false;
    // With trustFailures at 3 and no successes or failures in the window, 3 attempts give a doubt
    // of 2 and the account still lifts; a fourth makes it 3 and it stops.
    return doubtOf(known->second.recent) < m_settings.trustFailures;
}

LoginLane::Standing LoginLane::standingOf(const Network* network) const {
    // No network ranks like a network that is not vouched for but has no failures and no doubt.
    if (!network) return {1, 0, 0};
    const size_t failures = recentCount(network->recent, Failures, m_now);
    const size_t successes = recentCount(network->recent, Successes, m_now);
    const size_t doubt = doubtOf(network->recent);
    const bool vouched =
        trusted(network->trustedAt) && doubt < successes + m_settings.trustFailures;
    return {vouched ? 0 : 1, failures, doubt};
}

void LoginLane::networksSucceeded(const std::string& address, TimePoint at, bool counted) {
    const auto [wideKey, narrowKey] = peerNetworksOf(address);
    for (const std::string& key : {wideKey, narrowKey}) {
        if (key.empty()) continue;
        auto& last = m_trustedNetworks.try_emplace(key, at).first->second;
        // restore passes past times, so an older success must not overwrite a later one.
        last = std::max(last, at);
        if (auto it = m_networks.find(key); it != m_networks.end()) {
            it->second.trustedAt = std::max(it->second.trustedAt, at);
            // The window count goes only to networks already tracked; a success creates no entry
            // here. The key was just found, so networkOf only refreshes its seen time and evicts
            // nothing.
            if (counted) networkOf(key, at)->recent.add(Successes, stepOf(at));
        }
    }
    // Each remembered address vouches for two networks at most: past
    // that, those no longer trusted go.
    if (m_trustedNetworks.size() > 2 * m_settings.trustedAddresses) {
        std::erase_if(m_trustedNetworks, [&](const auto& item) { return !trusted(item.second); });
    }
}

// Tuples compare from left to right, so a later field matters only when all earlier ones are
// equal. The job's Sequence comes last and settles remaining ties in favour of the lower number.
LoginLane::Rank LoginLane::rankOf(const Waiting& waiting) const {
    const Address& address = *waiting.entry;
    const size_t failures = recentCount(address.recent, Failures, m_now);
    int tier = 2;
    // A single failure in the window takes the account's lift from an address, while a vouched
    // address can absorb a few.
    if (vouches(address, m_now))
        tier = 0;
    else if (failures == 0 && accountLifts(waiting.account))
        tier = 1;
    return {tier,
            standingOf(waiting.wide),
            standingOf(waiting.narrow),
            failures,
            recentCount(address.recent, Attempts, m_now),
            waiting.job->Sequence};
}

std::shared_ptr<TProcessJob> LoginLane::add(std::shared_ptr<TProcessJob> job, std::string address,
                                            TimePoint now, std::string account) {
    m_now = std::max(m_now, now);
    const int64_t step = stepOf(now);
    // Its attempt counts from now for its address, its networks and its
    // account, whether it waits or is turned away.
    Address& entry = addressOf(address, now);
    entry.recent.add(Attempts, step);
    const auto [wideKey, narrowKey] = peerNetworksOf(address);
    Network* wide = networkOf(wideKey, now);
    Network* narrow = networkOf(narrowKey, now);
    for (Network* network : {wide, narrow}) {
        if (network) network->recent.add(Attempts, step);
    }
    // Only accounts already remembered are counted, so logins naming invented accounts add nothing
    // to the table.
    if (auto known = m_trustedAccounts.find(account);
        !account.empty() && known != m_trustedAccounts.end())
        known->second.recent.add(Attempts, step);
    // At the address's bound the new job itself is handed back, before any waiting counter is
    // raised; its attempts stay counted.
    if (entry.waiting >= m_settings.perAddress) return job;
    ++entry.waiting;
    if (wide) ++wide->waiting;
    if (narrow) ++narrow->waiting;
    m_waiting.push_back(
        {std::move(job), std::move(address), std::move(account), &entry, wide, narrow, now});
    // The new job is already in the list and competes with the rest, so it may be the one refused.
    // A pending of 0 still leaves room for one.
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
        // Tier 0 never expires here and tier 1 only at longestWait. A tier 2 login that is alone
        // at its address and has no failures also gets until longestWait.
        goes[i] = tier != 0 &&
                  (waited >= m_settings.longestWait ||
                   (tier == 2 && waited >= m_settings.maxWait &&
                    (recentCount(address.recent, Failures, m_now) > 0 || address.waiting > 1)));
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
        // release needs only the entry pointers, which moving the job out leaves intact.
        release(m_waiting[i]);
    }
    m_waiting = std::move(kept);
    return expired;
}

bool LoginLane::mayRun(const Waiting& waiting) const {
    if (m_running.size() < std::max<size_t>(1, m_settings.running)) return true;
    // With a bound of 2 and two checks of company A running, one of company B may start as a
    // third; another of B must then wait until B's has ended or fewer than 2 run.
    return std::none_of(m_running.begin(), m_running.end(), [&](const auto& running) {
        return running.second.company == waiting.job->ShareOf;
    });
}

bool LoginLane::ready(const MayStart& mayStart) const {
    return std::any_of(m_waiting.begin(), m_waiting.end(), [&](const Waiting& waiting) {
        return mayRun(waiting) && (!mayStart || mayStart(*waiting.job));
    });
}

std::shared_ptr<TProcessJob> LoginLane::take(const MayStart& mayStart) {
    auto next = m_waiting.end();
    Rank best;
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        // Jobs that cannot start are passed over, so a high-ranked login whose company is busy
        // does not block those behind it.
        if (!mayRun(*it) || (mayStart && !mayStart(*it->job))) continue;
        Rank rank = rankOf(*it);
        if (next == m_waiting.end() || rank < best) {
            next = it;
            best = std::move(rank);
        }
    }
    if (next == m_waiting.end()) return nullptr;
    std::shared_ptr<TProcessJob> job = std::move(next->job);
    // The address and account are copied as strings because a running job does not raise the
    // waiting counter, so its address entry may be evicted before finished. This must precede
    // forget, which destroys the element.
    m_running[job->Sequence] = Running{next->address, next->account, job->ShareOf};
    forget(next);
    return job;
}

void LoginLane::finished(uint64_t sequence, LoginOutcome outcome, TimePoint now) {
    auto it = m_running.find(sequence);
    // A sequence not in the table, for instance after clear, is ignored and counts nothing.
    if (it == m_running.end()) return;
    Running ended = std::move(it->second);
    m_running.erase(it);
    m_now = std::max(m_now, now);
    // The running place is freed, but neither a success nor a failure is recorded. The attempt
    // counted on arrival remains and still adds to the doubt of its networks.
    if (outcome == LoginOutcome::Unknown) return;
    Address& entry = addressOf(ended.address, now);
    const int64_t step = stepOf(now);
    if (outcome == LoginOutcome::Failed) {
        entry.recent.add(Failures, step);
        const auto [wideKey, narrowKey] = peerNetworksOf(ended.address);
        if (Network* wide = networkOf(wideKey, now)) wide->recent.add(Failures, step);
        if (Network* narrow = networkOf(narrowKey, now)) narrow->recent.add(Failures, step);
        if (auto account = m_trustedAccounts.find(ended.account);
            !ended.account.empty() && account != m_trustedAccounts.end())
            account->second.recent.add(Failures, step);
        return;
    }
    entry.recent.add(Successes, step);
    std::vector<std::string> forgotten;
    // When the table is full of trusted addresses, remember answers false: the success still
    // counts for the address itself, but it earns no trust and its networks are not credited.
    if (remember(m_trustedAddresses, m_settings.trustedAddresses, ended.address, now, &forgotten)) {
        entry.trustedAt = now;
        networksSucceeded(ended.address, now, true);
    }
    for (const std::string& gone : forgotten) {
        // An address dropped from the table may still be tracked with its old time; clearing it
        // keeps the two in agreement.
        if (auto it = m_addresses.find(gone); it != m_addresses.end())
            it->second.trustedAt = TimePoint::min();
    }
    // The account must be remembered first, since its counts live in that table. A newly
    // remembered one starts with this success alone; its earlier attempts were not counted.
    if (!ended.account.empty() &&
        remember(m_trustedAccounts, m_settings.trustedAccounts, ended.account, now))
        m_trustedAccounts.find(ended.account)->second.recent.add(Successes, step);
}

bool LoginLane::remember(std::map<std::string, Remembered>& table, size_t bound,
                         const std::string& key, TimePoint now,
                         std::vector<std::string>* forgotten) {
    // A bound of 0 turns remembering off for that table.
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
            // The sweep removes all stale keys at once, not just one, so the full scan is not
            // repeated for each new key that follows.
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
        // A time in the future would pass the trust test, its age being negative, and would stay
        // trusted for longer than trustFor.
        if (at > now || !trusted(at)) continue;
        if (!remember(m_trustedAddresses, m_settings.trustedAddresses, address, at)) continue;
        // Passing false leaves the sliding counts alone: a restored success gives trust but is no
        // check made in the present window.
        networksSucceeded(address, at, false);
        if (auto it = m_addresses.find(address); it != m_addresses.end())
            it->second.trustedAt = std::max(it->second.trustedAt, at);
    }
    for (const auto& [account, at] : latestFirst(memory.accounts)) {
        if (at > now || !trusted(at)) continue;
        remember(m_trustedAccounts, m_settings.trustedAccounts, account, at);
    }
}

// Both the session and the RequestID must match. The attempt counted on arrival is not taken back,
// so cancelling does not improve the rank of later logins.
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

std::vector<std::shared_ptr<TProcessJob>> LoginLane::takeWaiting() {
    std::vector<std::shared_ptr<TProcessJob>> taken;
    taken.reserve(m_waiting.size());
    for (Waiting& waiting : m_waiting) {
        // The counters are lowered one by one while the pointers are at hand, because clearing the
        // vector does not touch them. Running jobs stay registered for finished.
        release(waiting);
        taken.push_back(std::move(waiting.job));
    }
    m_waiting.clear();
    return taken;
}

// Drops the jobs but keeps the window counts and all remembered successes. The waiting counters
// are zeroed directly, as no job is left to point at the entries.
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

// Erasing shifts the vector and invalidates iterators from this position on, so callers move the
// job out first and do not use the iterator afterwards.
void LoginLane::forget(std::vector<Waiting>::iterator it) {
    release(*it);
    m_waiting.erase(it);
}

}  // namespace server::core
