#pragma once
// PunchKeyGuard: one company's test that a punch, a card number at an
// instant, is stored once. Every writer of new punches (the punch command of
// terminals, loaders and clients, and the punch import) claims the keys it
// is about to test and insert, and keeps the claims until its transaction
// has ended (committed or rolled back). A second writer of the same key
// waits for the first one's end and then tests the database itself: after a
// commit it finds the row (transactions read committed rows), after a
// rollback it stores the punch. So two requests that race with the same
// punch store it once, and a punch is never lost to a request that failed.
//
// The guard serialises writers of one key only; writers of different keys
// never wait for each other. A writer that claims several keys claims them
// in one call, which takes them in ascending order, so two such writers
// cannot wait for each other in a circle.
//
// Ownership: the company owns its guard (TCompanyStructure::PunchKeys); a
// Claim refers to the guard and must not outlive it (claims live in server
// objects, which end before the companies).
// Threads: every member may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "protocol/date_time.h"

namespace server::core {

// A punch is an instant to the second: every road that stores or changes
// one (terminals, punch files, the client's windows, the import) stores it
// without the fraction, and "the same punch" is the same card in the same
// second. Rows stored earlier with a fraction keep it.
protocol::DateTime punchSecond(protocol::DateTime instant);

struct PunchKey {
    int64_t cardNumber = 0;
    int64_t instantMs = 0;  // protocol::DateTime::milliseconds() of a whole second

    // The key of a card at an instant: the instant's second.
    static PunchKey of(int64_t cardNumber, protocol::DateTime instant) {
        return {cardNumber, punchSecond(instant).milliseconds()};
    }

    friend auto operator<=>(const PunchKey&, const PunchKey&) = default;
};

class PunchKeyGuard {
  public:
    // The keys a writer holds; released when the claim is destroyed or
    // released. Move-only.
    class Claim {
      public:
        Claim() = default;
        ~Claim() { release(); }
        Claim(Claim&& other) noexcept
            : m_guard(std::exchange(other.m_guard, nullptr)), m_keys(std::move(other.m_keys)) {}
        Claim& operator=(Claim&& other) noexcept;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        void release();
        const std::vector<PunchKey>& keys() const { return m_keys; }

      private:
        friend class PunchKeyGuard;
        Claim(PunchKeyGuard* guard, std::vector<PunchKey> keys)
            : m_guard(guard), m_keys(std::move(keys)) {}

        PunchKeyGuard* m_guard = nullptr;
        std::vector<PunchKey> m_keys;  // ascending, without repeats
    };

    PunchKeyGuard() = default;
    PunchKeyGuard(const PunchKeyGuard&) = delete;
    PunchKeyGuard& operator=(const PunchKeyGuard&) = delete;

    // Claims every key (repeats count once), waiting while another claim
    // holds one of them, up to `wait` for the whole set. Answers nothing
    // when the wait ran out; nothing stays claimed then.
    std::optional<Claim> claim(std::vector<PunchKey> keys, std::chrono::milliseconds wait);

    // Keys held at the moment (tests, status).
    size_t heldCount() const;

  private:
    void releaseKeys(const std::vector<PunchKey>& keys);

    mutable std::mutex m_mutex;
    std::condition_variable m_released;  // with m_mutex
    std::set<PunchKey> m_held;           // guarded by m_mutex
};

}  // namespace server::core
