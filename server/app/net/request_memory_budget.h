#pragma once
// RequestMemoryBudget: the server's memory for the requests it holds
// decoded, shared by every connection. A logged-in client's frame is
// decoded against it (protocol::ProtocolLimits::shared): its decompressed
// body and its datasets may take no more than is left, and the decoded
// request holds what it took until it is answered (the engine drops it).
// A frame that does not fit waits (its connection reads nothing more
// meanwhile) and is tried again; past the wait it is answered busy (see
// connection_hub.h). When a large part comes back (kTrimBytes or more) the
// allocator is asked to hand its free memory back to the system
// (malloc_trim), so the server's size falls back after a large request
// instead of keeping its peak. A taker may wait for memory to come back
// (takeWithin: a worker building a reply, see reply_memory.h), woken by the
// next give; of the takers that already hold some (takeWhileHolding: a
// reply half built), one at a time: the others are refused at once and give
// back what they hold, which lets the one waiting finish. Thread-safe
// (atomics; the waiters' lock only around a wait and its wake-up).

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "protocol/protocol_limits.h"

namespace server::net {

class RequestMemoryBudget final : public protocol::SharedMemoryBudget {
  public:
    static constexpr size_t kTrimBytes = size_t{16} << 20;

    explicit RequestMemoryBudget(size_t bytes) : m_total(bytes), m_left(bytes) {}

    bool take(size_t bytes) override { return takeLeaving(bytes, 0); }
    // Takes the bytes when at least `keep` stay left after them.
    bool takeLeaving(size_t bytes, size_t keep) {
        size_t left = m_left.load();
        do {
            if (bytes > left || left - bytes < keep) return false;
        } while (!m_left.compare_exchange_weak(left, left - bytes));
        return true;
    }
    bool takeWithin(size_t bytes, std::chrono::steady_clock::time_point deadline) override {
        std::unique_lock<std::mutex> lock(m_waitMutex);
        while (!take(bytes)) {
            // A give between the failed take and the wait takes the lock
            // before it wakes anyone, so no wake-up is lost.
            if (m_gave.wait_until(lock, deadline) == std::cv_status::timeout) return take(bytes);
        }
        return true;
    }
    bool takeWhileHolding(size_t bytes, std::chrono::steady_clock::time_point deadline) override {
        if (take(bytes)) return true;
        bool none = false;
        if (!m_holderWaits.compare_exchange_strong(none, true)) return false;
        const bool taken = takeWithin(bytes, deadline);
        m_holderWaits.store(false);
        return taken;
    }
    void give(size_t bytes) override {
        m_left.fetch_add(bytes);
        m_gives.fetch_add(1);
        { std::lock_guard<std::mutex> lock(m_waitMutex); }
        m_gave.notify_all();
        if (bytes >= kTrimBytes) ::malloc_trim(0);
    }
    size_t available() const override { return m_left.load(); }

    size_t total() const { return m_total; }
    // Whether a taker that holds some waits now (takeWhileHolding).
    bool holderWaits() const { return m_holderWaits.load(); }
    // How many times memory came back: a request that did not fit is not
    // worth trying again until this changes.
    uint64_t gives() const { return m_gives.load(); }

  private:
    const size_t m_total;
    std::atomic<size_t> m_left;
    std::atomic<uint64_t> m_gives{0};
    std::atomic<bool> m_holderWaits{false};  // a taker holding some waits
    std::mutex m_waitMutex;
    std::condition_variable m_gave;  // with m_waitMutex
};

}  // namespace server::net
