#pragma once
// ClockTransport: the byte link a terminal driver talks over (a TCP socket,
// a UDP socket bound to one peer, a serial line). Every read has a deadline:
// nothing here blocks longer than the timeout it is given, so a dead
// terminal never holds its polling thread. Errors never raise: a failed
// write answers false, a failed or late read answers what arrived, and
// lastError() tells the code of the last failure (0 when the last operation
// succeeded), which the communication log shows.
//
// Implementations: TcpTransport, UdpTransport (socket_transports.h),
// SerialTransport (serial_transport.h).
// Ownership: the connection (or a driver, for links it opens itself) owns
// its transport. Threads: one thread at a time (the connection's device
// lock); interrupt() may be called from any thread.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace server::terminals {

using Milliseconds = std::chrono::milliseconds;

class ClockTransport {
  public:
    virtual ~ClockTransport() = default;

    // Opens the link (connects, for TCP). Answers whether it is usable.
    virtual bool open() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    // Writes every byte; false when the link is not open or the write failed
    // or did not finish within the write deadline.
    virtual bool send(std::string_view bytes) = 0;
    // Appends to `out` the bytes up to and including `terminator`, or what
    // arrived before the deadline. An empty terminator takes what the first
    // read delivers (one datagram on UDP). Answers whether the terminator
    // (or, without one, any byte) arrived.
    virtual bool receiveTerminated(Milliseconds timeout, std::string_view terminator,
                                   std::string& out) = 0;
    // Appends exactly `count` bytes to `out`, or what arrived before the
    // deadline; answers whether all arrived.
    virtual bool receiveCount(size_t count, Milliseconds timeout, std::string& out) = 0;
    // Bytes that a read would deliver at once.
    virtual size_t waitingData() = 0;
    // Drops what was received and not read (serial lines: also the driver's
    // buffers); nothing on the others beside the transport's own buffer.
    virtual void flush() = 0;
    virtual int lastError() const = 0;

    // Makes a read or write in progress end at once (the server stops).
    virtual void interrupt() = 0;
};

}  // namespace server::terminals
