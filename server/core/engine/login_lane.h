#pragma once
// LoginLane: the engine's own queue for the requests that check a password
// (commands registered CommandRun::PasswordCheck: LOGIN, REMOTEDB_LOGIN).
// A password check is a costly hash, and anyone may ask for one before
// logging in: in the common queue, a burst of failing logins from many
// addresses would hold every worker and keep a right login waiting behind
// all of them. Here
//  - at most `running` of them run at once (each in a worker of the
//    engine), so the hashes never take more than those threads and the
//    other requests keep the rest of the workers; but a login for a company
//    (the job's ShareOf) none of whose logins runs may start past that
//    bound, one for each such company: the logins of a company that wait
//    for its database (a silent database server) never keep those of
//    another company waiting;
//  - a login waits for its turn rather than being refused: up to
//    `perAddress` from one peer address (as many as the connections one
//    address may hold, so that the users of one shared address, an office
//    behind a router, all wait) and up to `pending` in all (the clients of
//    a site logging in again after a restart);
//  - the next to run is the waiting login that ranks first:
//      1. from an address that logged in successfully within `trustFor`
//         (and fails no more than it succeeds, give or take
//         `trustFailures`), then one for an account that did, from an
//         address that has not failed in the window, while fewer than
//         `trustFailures` other checks naming that account in the window
//         are not known to have succeeded (so failing logins naming an
//         account cannot borrow its successes: a few such logins, failed
//         or still waiting for their check, and the account lifts
//         nobody), then the rest: addresses that only fail never keep
//         those who logged in before waiting;
//      2. by the address's wider network (an IPv4 address's /16, an IPv6
//         one's /32), then by its network (/24, /48): first a network
//         that is vouched for as an address is (an address of it logged
//         in within `trustFor`, and its doubt passes its successes by
//         fewer than `trustFailures`), then the network's failed checks in
//         the window, the fewest first, and between networks that failed
//         as often, its doubt, the least first. A network's (or an
//         account's) doubt is its checks in the window not known to have
//         succeeded, counted from their arrival: failed, waiting, being
//         checked or turned away, the login ranked left out. So a flood of
//         fresh addresses weighs on its networks from the moment its
//         logins arrive, not only once their checks have failed (which, on
//         a loaded machine, may take seconds), and a burst from a network
//         where somebody logged in is not vouched for while its checks
//         wait: what ranks first, and what is turned away, never depends
//         on how fast the checks go. A login from a network that does not
//         flood goes before the flood; once the flood's checks have
//         failed, its networks rank after every network that has not
//         failed, however many logins of such a network arrive together
//         (the logins of a new network arriving at once do not rank one
//         another behind the flood); and a network where nobody logged in
//         yet is not taken for one that never fails (addresses that are no
//         IP address have no networks); then the fewest failed checks of
//         the address itself;
//      3. the address with the fewest attempts in the window (its own
//         attempts lower only its own rank, so many addresses that each
//         ask again and again cannot hold up one that asks once);
//      4. the oldest;
//  - past a bound (one address's, or the lane's), the login that ranks last
//    is turned away, whichever it is (the newest among equals): what has
//    failed most goes. So is one that has waited `maxWait` when its
//    address ranks last (neither it nor its account logged in before) and
//    has failed in the window or has other logins waiting, and any that
//    has waited `longestWait` but those of addresses that logged in before
//    (so that no login waits past its connection's idle deadline). The engine
//    holds the answer of one turned away back (busy, after a delay) rather
//    than answering it at once.
// "In the window" is the last `window` as it slides, to a sixtieth of it
// (the last minute, to the second): what happened counts from its second
// for sixty seconds, and no count starts again at a mark. An attempt
// counts for its address from its arrival; a failure or a success from the
// end of its check. Each address, network and account keeps at most sixty
// steps of counts, and the tables of addresses and networks are bounded
// (trackedAddresses each; the stalest go first).
// The addresses and accounts remembered for their successes are bounded
// too (trustedAddresses, trustedAccounts), and a new one takes only the
// place of one whose last success is older than `trustFor`: however many
// new addresses log in, they push out none that logged in within it (past
// the bound a new one is not remembered until a place frees). What is
// remembered may be kept across a restart (remembered(), restore()).
// A password check that the account's failures already refuse costs no
// hash (the command's throttle refuses it first); it counts as a failure.
// Not thread-safe: the engine calls it under its job lock.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace server::core {

class TClient;
class TCompanyStructure;
struct TProcessJob;

struct LoginLaneSettings {
    size_t running = 0;  // 0: the engine's default (defaultLoginChecksAtOnce)
    // Room for every client of a site logging in at once (after a restart),
    // and for the users of one shared address (a NAT): as many as the
    // connections an address may hold. The wait is bounded by it: so many
    // checks, a few at a time.
    size_t pending = 256;
    size_t perAddress = 256;
    // The counts' window ("in the last minute"), sliding in sixtieths.
    std::chrono::steady_clock::duration window = std::chrono::minutes(1);
    size_t trackedAddresses = 100000;
    // How long a successful login is remembered for its address and its
    // account, and how many of each are remembered.
    std::chrono::steady_clock::duration trustFor = std::chrono::hours(24);
    size_t trustedAddresses = 10000;
    size_t trustedAccounts = 10000;
    // Failures in the window beyond the successes that an address may have
    // and still rank first for its own successes; and failed checks naming
    // an account in the window from which on the account lifts nobody.
    size_t trustFailures = 3;
    std::chrono::steady_clock::duration maxWait = std::chrono::seconds(10);
    std::chrono::steady_clock::duration longestWait = std::chrono::seconds(30);
    // The engine's: a login turned away is answered busy this long after
    // (give or take a second), not at once, so that a client that asks
    // again on "busy" waits too; at most `heldBack` answers wait so (past
    // it the earliest is sent at once).
    std::chrono::milliseconds holdBack{2000};
    size_t heldBack = 4096;
    // The engine's: the folder (the server's data folder) whose file keeps
    // what the lane remembers across a restart (login_memory_file.h), read
    // at the start and written at most every `saveEvery` while it changes,
    // and at the stop; empty: nothing is kept.
    std::filesystem::path memoryFolder{};
    std::chrono::steady_clock::duration saveEvery = std::chrono::seconds(30);
    // The engine's: the lane's time, for every time it gives the lane
    // (empty: the steady clock's). A test may give one it moves on, to see
    // a flood minutes long in seconds.
    std::function<std::chrono::steady_clock::time_point()> clock{};
};

// The lane's default number of checks at once for an engine of
// `workerLimit` workers on this machine: a quarter of the workers, at most
// half the processors, at least one.
size_t defaultLoginChecksAtOnce(int workerLimit);

// What the lane remembers of successful logins, to keep across a restart:
// the addresses' and the accounts' keys, each with its last success.
struct LoginMemory {
    using TimePoint = std::chrono::steady_clock::time_point;
    std::vector<std::pair<std::string, TimePoint>> addresses;
    std::vector<std::pair<std::string, TimePoint>> accounts;
};

// How a check ended: its reply code 1, a refusal (wrong password, a locked
// account), or something else (no reply, busy) that tells nothing.
enum class LoginOutcome { Succeeded, Failed, Unknown };

class LoginLane {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit LoginLane(LoginLaneSettings settings = {});

    // The time of its clock (LoginLaneSettings::clock).
    TimePoint now() const;

    // Queues the job of the peer address (its host key) for the account
    // (a key of the command and the account's id; empty: none) at `now`.
    // Answers the job turned away (the new one, or one it took the place
    // of), or none.
    std::shared_ptr<TProcessJob> add(std::shared_ptr<TProcessJob> job, std::string address,
                                     TimePoint now, std::string account = {});
    // Which waiting jobs the engine has a worker for (none: every one).
    using MayStart = std::function<bool(const TProcessJob&)>;
    // Whether a job may start now: one waits that mayStart lets start, and
    // fewer than `running` run or none of its company runs.
    bool ready(const MayStart& mayStart = {}) const;
    // The next job to run, the first in rank of those mayStart lets start
    // (ready() with it must be true); counted as running until finished()
    // with its Sequence.
    std::shared_ptr<TProcessJob> take(const MayStart& mayStart = {});
    // The job of that sequence ended at `now` with that outcome.
    void finished(uint64_t sequence, LoginOutcome outcome, TimePoint now);
    // The waiting jobs turned away at `now` for their wait (see above).
    std::vector<std::shared_ptr<TProcessJob>> expire(TimePoint now);
    // The waiting job of that session with that RequestID, taken out; none
    // when there is none.
    std::shared_ptr<TProcessJob> cancel(const TClient* session, int32_t requestID);
    // Every waiting job, taken out (the engine's stop answers them).
    std::vector<std::shared_ptr<TProcessJob>> takeWaiting();
    void clear();

    // The addresses and accounts remembered for a success within trustFor
    // of the latest time the lane was given.
    LoginMemory remembered() const;
    // Remembers those of `memory` still within trustFor at `now` (within
    // the bounds; the latest successes first), as if they had logged in.
    void restore(const LoginMemory& memory, TimePoint now);
    // Whether the address logged in within trustFor of `now` and fails no
    // more than it succeeds, give or take trustFailures: the logins that
    // rank first (and the peers the connection places hold for).
    bool vouchesFor(const std::string& address, TimePoint now) const;
    // Moves with every success remembered (what remembered() answers may
    // have changed).
    uint64_t changes() const { return m_changes; }

    size_t waiting() const { return m_waiting.size(); }
    size_t runningCount() const { return m_running.size(); }

  private:
    enum Counted : size_t { Attempts, Failures, Successes };
    // Counts in the window as it slides: a step (a sixtieth of the window)
    // counts while it is one of the last sixty; at most those are kept.
    class Recent {
      public:
        static constexpr int64_t kSteps = 60;
        void add(Counted what, int64_t step);
        size_t count(Counted what, int64_t now) const;

      private:
        struct Step {
            int64_t index = 0;
            std::array<uint32_t, 3> counts{};
        };
        std::vector<Step> m_steps;       // the oldest first
        std::array<size_t, 3> m_kept{};  // the counts of m_steps
    };
    struct Address {
        Recent recent;     // attempts, failures and successes
        TimePoint seen{};  // when the lane last counted for it
        size_t waiting = 0;
        // When its last success was, if one is remembered (none: min).
        TimePoint trustedAt = TimePoint::min();
    };
    // An address's networks: their checks in the window, their logins
    // waiting, and their last success remembered (none: min).
    struct Network {
        Recent recent;  // attempts, failures and successes
        TimePoint seen{};
        size_t waiting = 0;
        TimePoint trustedAt = TimePoint::min();
    };
    // An address or an account remembered for its last success; for an
    // account, the checks naming it in the window.
    struct Remembered {
        TimePoint trustedAt{};
        Recent recent;  // attempts, failures and successes
    };
    struct Waiting {
        std::shared_ptr<TProcessJob> job;
        std::string address;
        std::string account;
        Address* entry;  // never erased while it has jobs waiting
        // Its wider network and its network (none: no IP address); never
        // erased while they have jobs waiting.
        Network* wide;
        Network* narrow;
        TimePoint since;
    };
    struct Running {
        std::string address;
        std::string account;
        const TCompanyStructure* company;
    };
    // Whether the waiting job may run beside those running (see above).
    bool mayRun(const Waiting& waiting) const;
    // Where a network stands among the new addresses (standingOf).
    using Standing = std::tuple<int, size_t, size_t>;
    using Rank = std::tuple<int, Standing, Standing, size_t, size_t, uint64_t>;

    // The step of the window that holds `at`.
    int64_t stepOf(TimePoint at) const;
    // What the counts hold in the window at `now`.
    size_t recentCount(const Recent& recent, Counted what, TimePoint now) const {
        return recent.count(what, stepOf(now));
    }
    // The entry of the address, seen at `now`.
    Address& addressOf(const std::string& address, TimePoint now);
    // The network of that key (none for an empty key), seen at `now`.
    Network* networkOf(const std::string& key, TimePoint now);
    // The doubt the counts carry for one more login among them (its own
    // attempt counted): the checks in the window not known to have
    // succeeded, counted from their arrival (failed, waiting, being
    // checked, turned away), itself left out; at least the failures.
    size_t doubtOf(const Recent& recent) const;
    // Whether the account lifts a login: remembered, and few other checks
    // naming it in the window not known to have succeeded (doubtOf).
    bool accountLifts(const std::string& account) const;
    // Where a login of the network stands among the new addresses: a
    // network vouched for as an address is (a success within trustFor,
    // and its doubt within its successes give or take trustFailures)
    // first (0), then the doubt it carries: its failed checks in the
    // window, then its doubt, which counts a login from its arrival,
    // however long the checks take, and weighs only between networks
    // that failed as often.
    Standing standingOf(const Network* network) const;
    // A success of the address (at `at`) for its networks: remembered,
    // and counted in the window when `counted`.
    void networksSucceeded(const std::string& address, TimePoint at, bool counted);
    // Lower ranks first: runs first, and is turned away last.
    Rank rankOf(const Waiting& waiting) const;
    bool trusted(TimePoint at) const { return trustedAt(at, m_now); }
    bool trustedAt(TimePoint at, TimePoint now) const;
    // Tier 0 of rankOf: the address's remembered success within trustFor
    // of `now`, and its failures in the window.
    bool vouches(const Address& address, TimePoint now) const;
    // Its address and networks count it no longer among those waiting.
    void release(const Waiting& waiting);
    void forget(std::vector<Waiting>::iterator it);
    // Remembers a success of the key at `now` in a bounded table (its time,
    // and nothing else, moved on); answers whether it is remembered, and
    // the keys it forgot to make room (only those no longer trusted).
    bool remember(std::map<std::string, Remembered>& table, size_t bound, const std::string& key,
                  TimePoint now, std::vector<std::string>* forgotten = nullptr);

    const LoginLaneSettings m_settings;
    std::vector<Waiting> m_waiting;  // arrival order
    std::map<std::string, Address> m_addresses;
    std::map<std::string, Network> m_networks;
    std::map<uint64_t, Running> m_running;  // by the job's Sequence
    std::map<std::string, Remembered> m_trustedAddresses;
    std::map<std::string, Remembered> m_trustedAccounts;
    // The last success remembered of each network of a remembered address
    // (at most two for each, and the stale ones pruned past that).
    std::map<std::string, TimePoint> m_trustedNetworks;
    TimePoint m_now{};  // the latest time the lane was given
    uint64_t m_changes = 0;
};

}  // namespace server::core
