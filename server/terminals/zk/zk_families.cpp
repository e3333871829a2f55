#include "server/terminals/zk/zk_families.h"

#include "server/terminals/zk/zk_device.h"

namespace server::terminals::zk {

void addZkFamilies(ClockModelTable& table) {
    // On a serial port the connection creates the zkemkeeper control, which
    // this driver never calls: ZK terminals are read over TCP only.
    table.add({{"ZK"},
               "TMultiClockDevice_ZK",
               [](int32_t n) { return std::make_unique<TMultiClockDevice_ZK>(n); },
               ClockTransportKind::CZKEM,
               "",
               "",
               {}});
}

}  // namespace server::terminals::zk
