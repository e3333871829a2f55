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
        it = m_addresses.emplace(address, Address{0, now, 0}).first;
    }
    Address& entry = it->second;
    if (now - entry.windowStart >= m_settings.window) {
        entry.attempts = 0;
        entry.windowStart = now;
    }
    return entry;
}

bool LoginLane::ranksAfter(const Waiting& a, const Waiting& b) const {
    const Address& first = m_addresses.at(a.address);
    const Address& second = m_addresses.at(b.address);
    return std::tuple(first.waiting, first.attempts, a.job->Sequence) >
           std::tuple(second.waiting, second.attempts, b.job->Sequence);
}

std::shared_ptr<TProcessJob> LoginLane::add(std::shared_ptr<TProcessJob> job, std::string address,
                                            TimePoint now) {
    Address& entry = addressOf(address, now);
    ++entry.attempts;
    if (entry.waiting >= m_settings.perAddress) return job;
    ++entry.waiting;
    m_waiting.push_back({std::move(job), std::move(address)});
    if (m_waiting.size() <= m_settings.pending) return nullptr;
    auto last = m_waiting.begin();
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it)
        if (ranksAfter(*it, *last)) last = it;
    std::shared_ptr<TProcessJob> refused = std::move(last->job);
    forget(last);
    return refused;
}

bool LoginLane::ready() const {
    return !m_waiting.empty() && m_running < std::max<size_t>(1, m_settings.running);
}

std::shared_ptr<TProcessJob> LoginLane::take() {
    if (!ready()) return nullptr;
    auto next = m_waiting.begin();
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        const Address& candidate = m_addresses.at(it->address);
        const Address& best = m_addresses.at(next->address);
        if (std::tuple(candidate.attempts, it->job->Sequence) <
            std::tuple(best.attempts, next->job->Sequence))
            next = it;
    }
    std::shared_ptr<TProcessJob> job = std::move(next->job);
    forget(next);
    ++m_running;
    return job;
}

void LoginLane::finished() {
    if (m_running > 0) --m_running;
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
    for (auto& [address, entry] : m_addresses) entry.waiting = 0;
}

void LoginLane::forget(std::vector<Waiting>::iterator it) {
    auto address = m_addresses.find(it->address);
    if (address != m_addresses.end() && address->second.waiting > 0) --address->second.waiting;
    m_waiting.erase(it);
}

}  // namespace server::core
