#pragma once
// The simulators' own test family, "SIMLINE": a terminal that speaks lines
// ended by CR LF, over TCP or a serial line. It proves the framework and
// the device base with a protocol small enough to read at a glance:
//
//   TIME?                    -> TIME yyyymmddhhnnss
//   TIME yyyymmddhhnnss      -> OK
//   NEW?                     -> P <card> yyyymmddhhnnss ... then END <count>
//   ALL?                     -> the same over every stored punch
//   READ <n>                 -> OK   (the first n unread punches are read)
//   USER <number> <name>     -> OK
//   anything else            -> ERR
//
// SimLineProtocol is the terminal; SimLineDevice its driver (family
// "TMultiClockDevice_SimLine", DEVICE_MODEL "SIMLINE"): over "TCP/IP" it
// opens its own link to the row's IP ("host:port") for each operation;
// on a serial port it talks through its connection's line.

#include <memory>
#include <string>

#include "server/terminals/clock_model_table.h"
#include "server/terminals/multi_clock_device.h"
#include "tests/sim/sim_protocol.h"

namespace sim {

class SimLineProtocol final : public SimProtocol {
  public:
    size_t handle(std::string_view input, std::string& answer) override;
    SimTerminalState& state() { return m_state; }

  private:
    SimTerminalState m_state;
};

class SimLineDevice final : public server::terminals::TMultiClockDevice {
  public:
    static constexpr std::string_view kFamily = "TMultiClockDevice_SimLine";
    using TMultiClockDevice::TMultiClockDevice;

    bool SetDateTime(protocol::DateTime value) override;
    bool GetDateTime(protocol::DateTime& value) override;
    bool DownloadEvents() override;
    bool DownloadAllEvents() override;
    bool UpdateConfig() override { return true; }
    bool SetUserNames(protocol::MemTable& users) override;

  private:
    // Sends the request and reads answer lines until one starts with
    // `last` (or any one line when `last` is empty). False when the
    // terminal is not reached or the answer is cut.
    bool exchange(const std::string& request, std::string_view last, std::string& answer);
    bool download(const char* request, bool markRead);
};

// The family's row of a table of families.
server::terminals::ClockFamily simLineFamily();

// yyyymmddhhnnss of a civil time, and back (false on a malformed text;
// the fields are not checked to form a date).
std::string compactTime(const protocol::CivilDateTime& value);
bool parseCompactTime(std::string_view text, protocol::CivilDateTime& out);

}  // namespace sim
