#pragma once
// TZK: one exchange with a ZK terminal over a ClockTransport (connect,
// work, disconnect). Every wait is bounded by the timeout given.
//
// Reading the attendance log: the terminal answers the read request (1503)
// with the data inline (1501) when the log is small, or with an
// acknowledgement and the log's size (2000, or 1500), in which case the log
// is fetched in chunks of at most kMaxChunk bytes (1504) and the terminal's
// buffer is then freed (1502). ReadAttendance answers the log only when
// every announced byte arrived.
//
// Ownership: the transport is the caller's. Threads: the caller's (the
// connection's device lock).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/terminals/clock_transport.h"
#include "server/terminals/zk/zk_packet.h"

namespace server::terminals::zk {

// Why an exchange failed (the driver logs it).
enum class ZkFailure { None, NoAnswer, Unauthorized, Refused, Incomplete };

class TZK {
  public:
    TZK(ClockTransport& transport, Milliseconds timeout);
    TZK(const TZK&) = delete;
    TZK& operator=(const TZK&) = delete;

    // Opens the link, sends the connect packet and keeps the connection id.
    bool Connect();
    // Sends the exit command (1001, not answered) and closes the link.
    void Disconnect();
    std::optional<protocol::CivilDateTime> GetTime();
    bool SetTime(const protocol::CivilDateTime& when);
    bool Disable();
    bool Enable();
    // The whole log (size field and records), or nothing (see Failure()).
    std::optional<std::string> ReadAttendance();
    bool ClearAttendance();

    ZkFailure Failure() const { return m_failure; }

  private:
    bool SendCommand(uint16_t command, std::string_view data = {});
    std::optional<ZkPacket> Receive();
    // Sends and answers whether the reply was the OK acknowledgement.
    bool Acknowledged(uint16_t command, std::string_view data = {});
    // One chunk: its bytes, or nothing.
    std::optional<std::string> ReadChunk(uint32_t start, uint32_t size);
    // The data packets (1501) that follow a 1500 announcing `size` bytes, up
    // to the closing acknowledgement.
    std::optional<std::string> ReceiveAnnounced(uint32_t size);
    void FreeData();

    ClockTransport& m_transport;
    Milliseconds m_timeout;
    uint16_t m_session = 0;
    uint16_t m_reply = 0;
    ZkFailure m_failure = ZkFailure::None;
};

}  // namespace server::terminals::zk
