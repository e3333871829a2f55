// Reading with deadlines over a link's bounded reads.

#include "server/terminals/buffered_transport.h"

#include <algorithm>
#include <cerrno>

namespace server::terminals {

namespace {

// Upper bound of one readSome call, and so of the time an interrupt() can go unnoticed between two
// checks.
constexpr Milliseconds kSlice{200};

}  // namespace

bool BufferedTransport::fill(std::chrono::steady_clock::time_point deadline) {
    char buffer[4096];
    while (!interrupted()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Rounds down, so with less than a millisecond left the link is read with a zero timeout.
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - now);
        std::error_code error;
        const size_t got = readSome(buffer, sizeof buffer, std::min(left, kSlice), error);
        if (got > 0) {
            m_pending.append(buffer, got);
            // A read that brings bytes clears the error of an earlier failure. Running into the
            // deadline or being interrupted leaves the last error as it was.
            setLastError({});
            return true;
        }
        // A timeout only ends the slice, and so does a read of 0 bytes without an error; the loop
        // goes on until the deadline.
        if (error && error.value() != ETIMEDOUT) {
            setLastError(error);
            return false;
        }
    }
    return false;
}

bool BufferedTransport::receiveTerminated(Milliseconds timeout, std::string_view terminator,
                                          std::string& out) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t searched = 0;
    for (;;) {
        // An empty terminator means any bytes will do: whatever is pending is handed over at once,
        // without a read.
        if (terminator.empty()) {
            if (!m_pending.empty()) {
                out += m_pending;
                m_pending.clear();
                return true;
            }
        } else {
            // Steps back by one byte less than the terminator's length, so a terminator split over
            // two reads is found. With "\r\n" and 10 bytes already searched, the search resumes at
            // 9.
            const size_t from =
                searched >= terminator.size() ? searched - terminator.size() + 1 : 0;
            const size_t at = m_pending.find(terminator, from);
            if (at != std::string::npos) {
                const size_t end = at + terminator.size();
                out.append(m_pending, 0, end);
                m_pending.erase(0, end);
                return true;
            }
            searched = m_pending.size();
        }
        if (!fill(deadline)) break;
    }
    out += m_pending;  // what arrived before the deadline
    m_pending.clear();
    return false;
}

bool BufferedTransport::receiveCount(size_t count, Milliseconds timeout, std::string& out) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // When enough bytes are already pending, no read is made and the call succeeds even after
    // interrupt(). On failure the shorter rest is handed over and removed from the buffer.
    while (m_pending.size() < count) {
        if (!fill(deadline)) {
            out += m_pending;
            m_pending.clear();
            return false;
        }
    }
    out.append(m_pending, 0, count);
    m_pending.erase(0, count);
    return true;
}

size_t BufferedTransport::waitingData() {
    return m_pending.size() + (isOpen() ? systemWaiting() : 0);
}

void BufferedTransport::flush() {
    m_pending.clear();
    if (isOpen()) systemFlush();
}

}  // namespace server::terminals
