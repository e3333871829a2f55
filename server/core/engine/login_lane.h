#pragma once
// LoginLane: the engine's own queue for the requests that check a password
// (commands registered CommandRun::PasswordCheck: LOGIN, REMOTEDB_LOGIN).
// A password check is a costly hash, and anyone may ask for one before
// logging in: in the common queue, a burst of failing logins from many
// addresses would hold every worker and keep a right login waiting behind
// all of them. Here
//  - at most `running` of them run at once (each in a worker of the
//    engine), so the hashes never take more than those threads and the
//    other requests keep the rest of the workers;
//  - a login waits for its turn rather than being refused: up to
//    `perAddress` from one peer address (as many as the connections one
//    address may hold, so that the users of one shared address, an office
//    behind a router, all wait) and up to `pending` in all (the clients of
//    a site logging in again after a restart);
//  - the next to run is the waiting login that ranks first:
//      1. from an address that logged in successfully within `trustFor`
//         (and fails no more than it succeeds, give or take
//         `trustFailures`), then one for an account that did (from an
//         address that fails no more than that), then the rest: addresses
//         that only fail never keep those who logged in before waiting;
//      2. the address with the fewest failed checks in the window;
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
// An attempt counts for its address from its arrival for `window`; a
// failure or a success from the end of its check. The table of addresses
// is bounded (trackedAddresses; the stalest go first), and so are the
// addresses and accounts remembered for their successes (trustedAddresses,
// trustedAccounts; the oldest success goes first).
// A password check that the account's failures already refuse costs no
// hash (the command's throttle refuses it first); it counts as a failure.
// Not thread-safe: the engine calls it under its job lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace server::core {

class TClient;
struct TProcessJob;

struct LoginLaneSettings {
    size_t running = 0;  // 0: the engine's default (defaultLoginChecksAtOnce)
    // Room for every client of a site logging in at once (after a restart),
    // and for the users of one shared address (a NAT): as many as the
    // connections an address may hold. The wait is bounded by it: so many
    // checks, a few at a time.
    size_t pending = 256;
    size_t perAddress = 256;
    std::chrono::steady_clock::duration window = std::chrono::minutes(1);
    size_t trackedAddresses = 100000;
    // How long a successful login is remembered for its address and its
    // account, and how many of each are remembered.
    std::chrono::steady_clock::duration trustFor = std::chrono::hours(24);
    size_t trustedAddresses = 10000;
    size_t trustedAccounts = 10000;
    // Failures in the window beyond the successes that an address may have
    // and still rank first for its own or its account's successes.
    size_t trustFailures = 3;
    std::chrono::steady_clock::duration maxWait = std::chrono::seconds(10);
    std::chrono::steady_clock::duration longestWait = std::chrono::seconds(30);
    // The engine's: a login turned away is answered busy this long after
    // (give or take a second), not at once, so that a client that asks
    // again on "busy" waits too; at most `heldBack` answers wait so (past
    // it the earliest is sent at once).
    std::chrono::milliseconds holdBack{2000};
    size_t heldBack = 4096;
};

// The lane's default number of checks at once for an engine of
// `workerLimit` workers on this machine: a quarter of the workers, at most
// half the processors, at least one.
size_t defaultLoginChecksAtOnce(int workerLimit);

// How a check ended: its reply code 1, a refusal (wrong password, a locked
// account), or something else (no reply, busy) that tells nothing.
enum class LoginOutcome { Succeeded, Failed, Unknown };

class LoginLane {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit LoginLane(LoginLaneSettings settings = {});

    // Queues the job of the peer address (its host key) for the account
    // (a key of the command and the account's id; empty: none) at `now`.
    // Answers the job turned away (the new one, or one it took the place
    // of), or none.
    std::shared_ptr<TProcessJob> add(std::shared_ptr<TProcessJob> job, std::string address,
                                     TimePoint now, std::string account = {});
    // Whether a job may start now: one waits and fewer than `running` run.
    bool ready() const;
    // The next job to run (ready() must be true); counted as running until
    // finished() with its Sequence.
    std::shared_ptr<TProcessJob> take();
    // The job of that sequence ended at `now` with that outcome.
    void finished(uint64_t sequence, LoginOutcome outcome, TimePoint now);
    // The waiting jobs turned away at `now` for their wait (see above).
    std::vector<std::shared_ptr<TProcessJob>> expire(TimePoint now);
    // The waiting job of that session with that RequestID, taken out; none
    // when there is none.
    std::shared_ptr<TProcessJob> cancel(const TClient* session, int32_t requestID);
    void clear();

    size_t waiting() const { return m_waiting.size(); }
    size_t runningCount() const { return m_running.size(); }

  private:
    struct Address {
        size_t attempts = 0;  // within the window from windowStart
        size_t failures = 0;
        size_t successes = 0;
        TimePoint windowStart{};
        size_t waiting = 0;
        // When its last success was, if one is remembered (none: min).
        TimePoint trustedAt = TimePoint::min();
    };
    struct Waiting {
        std::shared_ptr<TProcessJob> job;
        std::string address;
        std::string account;
        Address* entry;  // never erased while it has jobs waiting
        bool accountTrusted;
        TimePoint since;
    };
    struct Running {
        std::string address;
        std::string account;
    };
    using Rank = std::tuple<int, size_t, size_t, uint64_t>;

    Address& addressOf(const std::string& address, TimePoint now);
    // Lower ranks first: runs first, and is turned away last.
    Rank rankOf(const Waiting& waiting) const;
    bool trusted(TimePoint at) const;
    void forget(std::vector<Waiting>::iterator it);
    // Remembers a success of the key at `now` in a bounded table; answers
    // the keys it forgot to make room.
    std::vector<std::string> remember(std::map<std::string, TimePoint>& table, size_t bound,
                                      const std::string& key, TimePoint now);

    const LoginLaneSettings m_settings;
    std::vector<Waiting> m_waiting;  // arrival order
    std::map<std::string, Address> m_addresses;
    std::map<uint64_t, Running> m_running;  // by the job's Sequence
    std::map<std::string, TimePoint> m_trustedAddresses;
    std::map<std::string, TimePoint> m_trustedAccounts;
    TimePoint m_now{};  // the latest time the lane was given
};

}  // namespace server::core
