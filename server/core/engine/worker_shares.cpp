/*
 * Keeps a count of running jobs, in total and per company, and decides from it whether one more
 * may start. MayStart changes nothing: the caller reports each start with Started and each end
 * with Ended, in matching pairs, or the counts drift from the truth.
 */
#include "server/core/engine/worker_shares.h"

#include <algorithm>

namespace server::core {

int WorkerShares::SurePart(int limit, int companies) {
    if (companies < 2) return limit;
    return std::max(1, limit / (2 * companies));
}

bool WorkerShares::MayStart(const TCompanyStructure* company, int companies) const {
    if (m_running >= m_limit) return false;
    if (companies < 2) return true;
    const int sure = SurePart(m_limit, companies);
    if (company != nullptr && RunningOf(company) < sure) return true;
    // What the other companies do not use of their parts stays free.
    int othersUsing = 0;
    for (const auto& [other, running] : m_runningOf) {
        // Capped at the part, so a company running above its own does not hide what another has
        // left unused.
        if (other != nullptr && other != company) othersUsing += std::min(running, sure);
    }
    const int others = company != nullptr ? companies - 1 : companies;
    const int kept = std::min(others * sure - othersUsing, m_limit / 2);
    // With 20 workers and two companies, 5 are kept for an idle other: the 15th job leaves 5 and
    // starts, a 16th would leave 4 and stays queued.
    return m_limit - m_running - 1 >= kept;
}

void WorkerShares::Started(const TCompanyStructure* company) {
    ++m_running;
    for (auto& [entry, running] : m_runningOf) {
        if (entry == company) {
            ++running;
            return;
        }
    }
    m_runningOf.emplace_back(company, 1);
}

void WorkerShares::Ended(const TCompanyStructure* company) {
    --m_running;
    for (auto it = m_runningOf.begin(); it != m_runningOf.end(); ++it) {
        if (it->first != company) continue;
        // Entries at zero are dropped; the erase invalidates the iterator, hence the return
        // straight after.
        if (--it->second == 0) m_runningOf.erase(it);
        return;
    }
}

int WorkerShares::RunningOf(const TCompanyStructure* company) const {
    for (const auto& [entry, running] : m_runningOf) {
        if (entry == company) return running;
    }
    return 0;
}

}  // namespace server::core
