#pragma once
// One UDP exchange with an Optima terminal. The terminals answer to a fixed
// port (49152 unless configured), so the local port is one per process: an
// exchange holds that port's process-wide lock from bind to close, and two
// terminals, polled by their own threads, never share it. A reply is
// matched to the terminal that was asked: a datagram from another address,
// one that is not a whole frame with a good checksum, or a frame of another
// terminal address (a late answer to an earlier exchange) is logged and
// dropped, and the wait goes on until its deadline.
//
// Threads: any; the lock is taken inside. Nothing here throws: a port that
// cannot be taken or bound is logged and answered as a failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/terminals/clock_transport.h"
#include "server/terminals/optima/optima_frames.h"

namespace server::terminals {
class TMultiClockConnection;
}

namespace server::terminals::optima {

struct OptimaUdpTarget {
    std::string ip;
    uint16_t localPort = 49152;
    uint16_t terminalPort = 49152;
    Milliseconds portLockWait{10000};  // longest wait for the port's lock
};

struct OptimaUdpOutcome {
    bool sent = false;                 // the port was bound and the text sent
    bool heard = false;                // a datagram came from the terminal's address
    std::optional<OptimaReply> reply;  // the matched reply, if one was awaited and came
};

// Sends `text` (CR LF included) from the local port to the terminal and,
// when `wait` is above 0, waits that long for the reply frame of `address`
// (any address for 0). Lines are written to the connection's log, each
// with the socket's error code; the socket is registered with the
// connection so that a server stop interrupts the wait.
OptimaUdpOutcome udpExchange(TMultiClockConnection& connection, const OptimaUdpTarget& target,
                             std::string_view text, int address, Milliseconds wait);

}  // namespace server::terminals::optima
