/*
 * Adds one row to the table of clock models: the RP4000 driver's factory, its line settings and
 * the search for its port.
 */
#include "server/terminals/rp4000/rp4000_families.h"

#include "platform/serial_ports.h"
#include "server/terminals/rp4000/rp4000_device.h"
#include "server/terminals/rp4000/rp4000_port_scan.h"

namespace server::terminals::rp4000 {

void addRp4000Families(ClockModelTable& table, PortCandidates candidates,
                       Milliseconds waitPerPort) {
    // The default asks for the port list when the search runs, so it sees the ports present then.
    if (!candidates) candidates = [] { return platform::listSerialPorts(); };
    table.add({{"RP4000"},
               std::string(kRp4000Family),
               [](int32_t n) { return std::make_unique<TMultiClockDevice_RP4000>(n); },
               ClockTransportKind::Text,
               std::string(kRp4000Settings),
               std::string(kRp4000Settings),
               [candidates, waitPerPort] { return FindRp4000Port(candidates(), waitPerPort); }});
}

}  // namespace server::terminals::rp4000
