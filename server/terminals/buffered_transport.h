#pragma once
// BufferedTransport: the reading side shared by the stream links (TCP,
// serial line). A derived link supplies one bounded read (readSome); this
// class keeps the bytes read past a terminator for the next call and turns
// the driver's timeouts into deadlines. A wait is cut into short slices so
// that interrupt() ends it within one slice.
// Threads: as ClockTransport.

#include <atomic>
#include <string>
#include <system_error>

#include "server/terminals/clock_transport.h"

namespace server::terminals {

class BufferedTransport : public ClockTransport {
  public:
    bool receiveTerminated(Milliseconds timeout, std::string_view terminator,
                           std::string& out) override;
    bool receiveCount(size_t count, Milliseconds timeout, std::string& out) override;
    size_t waitingData() override;
    void flush() override;
    int lastError() const override { return m_lastError; }
    void interrupt() override { m_interrupted.store(true); }

  protected:
    // One read of at most `size` bytes within `timeout`; 0 bytes with
    // `error` set on a failure, or holding ETIMEDOUT on a timeout.
    virtual size_t readSome(char* buffer, size_t size, Milliseconds timeout,
                            std::error_code& error) = 0;
    // Bytes the system holds for the link.
    virtual size_t systemWaiting() = 0;
    // Drops what the system holds (serial lines).
    virtual void systemFlush() {}
    bool interrupted() const { return m_interrupted.load(); }
    void setLastError(const std::error_code& error) { m_lastError = error ? error.value() : 0; }
    void clearPending() { m_pending.clear(); }

  private:
    // Reads once more into m_pending; false when the deadline passed or the
    // link failed.
    bool fill(std::chrono::steady_clock::time_point deadline);

    std::string m_pending;
    int m_lastError = 0;
    std::atomic<bool> m_interrupted{false};
};

}  // namespace server::terminals
