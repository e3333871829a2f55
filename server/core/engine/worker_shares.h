#pragma once
// WorkerShares: how the engine's workers are shared among the companies of
// the server, so that the requests of one company never hold every worker
// while another company has work. A request that waits for its company's
// database holds its worker all that time (a silent or slow database
// server: up to the request's TimeOut); without a share, twenty of them
// would keep every other company waiting as long.
//
// The rule, with `limit` workers and `companies` companies on the server:
//  - one company (or none): a job may start whenever a worker is free;
//  - two or more: each company is sure of a part of the workers,
//    limit / (2 * companies), at least one (with the default 20 workers:
//    5 each for two companies, 3 for three, 2 for four or five, 1 from six
//    on). A job of a
//    company starts while a worker is free and either its company runs
//    fewer than its part, or the workers left free after it still cover
//    what the other companies do not use of their parts (at most half the
//    workers are kept so: with more companies than half the workers, a
//    company alone still gets half of them). A job of no company
//    (a node not logged in yet, a company key the server does not have)
//    takes only what is not kept for the companies.
// So one company alone busy takes all but what the others are sure of
// (15 of 20 beside one other company), and however many of its requests
// wait for its database, every other company finds its part free at once,
// as long as there are no more companies than half the limit and one: past
// that the parts kept, capped at half the workers, no longer cover one for
// each, and a company is no longer sure of one (with 20 workers and 12
// companies, one company busy takes 10, and when ten others run one each
// the twelfth finds none).
// A job that may not start stays queued, in its company's arrival order,
// without a worker; the engine looks at it again whenever a job ends,
// whichever company's (one of another company that ends may free what was
// kept), and starts it when the rule lets it.
// The engine shares the places of its queue (maxQueuedJobs) by the same
// rule, with another instance: `limit` is then the bound, a job "starts"
// when it is queued and "ends" when it leaves the queue.
// Not thread-safe: the engine calls it under its job lock.

#include <utility>
#include <vector>

namespace server::core {

class TCompanyStructure;

class WorkerShares {
  public:
    explicit WorkerShares(int limit) : m_limit(limit) {}

    // The part of the workers each company is sure of, with `companies`
    // companies on the server (the whole limit with fewer than two).
    static int SurePart(int limit, int companies);

    // Whether a job of the company (none: of no company) may start now.
    bool MayStart(const TCompanyStructure* company, int companies) const;
    void Started(const TCompanyStructure* company);
    void Ended(const TCompanyStructure* company);

    int Running() const { return m_running; }
    int RunningOf(const TCompanyStructure* company) const;

  private:
    const int m_limit;
    int m_running = 0;
    // The jobs running of each company running any (a few companies).
    std::vector<std::pair<const TCompanyStructure*, int>> m_runningOf;
};

}  // namespace server::core
