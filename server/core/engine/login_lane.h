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
//  - at most `perAddress` of them wait from one peer address; one past it
//    is answered busy at once, unchecked;
//  - at most `pending` wait in all; when the lane is full, the one that
//    ranks last is answered busy, whichever it is: the request of the
//    address with the most waiting, then with the most attempts in the
//    window, then the newest;
//  - the next to run is the waiting request of the address with the fewest
//    attempts in the window (then the oldest): an address's own attempts
//    lower only its own rank, so the checks of many addresses that each
//    ask again and again cannot hold up one that asks once.
// A password check that the account's failures already refuse costs no
// hash (the command's throttle refuses it first).
// An attempt counts for its address from its arrival for `window`; the
// table of addresses is bounded (trackedAddresses; the stalest go first).
// Not thread-safe: the engine calls it under its job lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace server::core {

class TClient;
struct TProcessJob;

struct LoginLaneSettings {
    size_t running = 0;  // 0: the engine's default (defaultLoginChecksAtOnce)
    size_t pending = 64;
    // Room for the users of one shared address (a NAT) logging in at once:
    // as many as the connections an address may hold before login.
    size_t perAddress = 16;
    std::chrono::steady_clock::duration window = std::chrono::minutes(1);
    size_t trackedAddresses = 100000;
};

// The lane's default number of checks at once for an engine of
// `workerLimit` workers on this machine: a quarter of the workers, at most
// half the processors, at least one.
size_t defaultLoginChecksAtOnce(int workerLimit);

class LoginLane {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit LoginLane(LoginLaneSettings settings = {});

    // Queues the job of the peer address (its host key) at `now`. Answers
    // the job to answer busy (the new one, or one it took the place of),
    // or none.
    std::shared_ptr<TProcessJob> add(std::shared_ptr<TProcessJob> job, std::string address,
                                     TimePoint now);
    // Whether a job may start now: one waits and fewer than `running` run.
    bool ready() const;
    // The next job to run (ready() must be true); counted as running until
    // finished().
    std::shared_ptr<TProcessJob> take();
    void finished();
    // The waiting job of that session with that RequestID, taken out; none
    // when there is none.
    std::shared_ptr<TProcessJob> cancel(const TClient* session, int32_t requestID);
    void clear();

    size_t waiting() const { return m_waiting.size(); }
    size_t runningCount() const { return m_running; }

  private:
    struct Waiting {
        std::shared_ptr<TProcessJob> job;
        std::string address;
    };
    struct Address {
        size_t attempts = 0;  // within the window from windowStart
        TimePoint windowStart{};
        size_t waiting = 0;
    };
    Address& addressOf(const std::string& address, TimePoint now);
    // Whether `a` ranks after `b` (is answered busy first when full).
    bool ranksAfter(const Waiting& a, const Waiting& b) const;
    void forget(std::vector<Waiting>::iterator it);

    const LoginLaneSettings m_settings;
    std::vector<Waiting> m_waiting;  // arrival order
    std::map<std::string, Address> m_addresses;
    size_t m_running = 0;
};

}  // namespace server::core
