#pragma once
// NdkEvent: one punch as an NDK terminal delivers it, shared by the NDK-20,
// NDK-53 and NDK-18 protocols. Value type.

#include <cstdint>
#include <optional>

#include "protocol/date_time.h"

namespace server::terminals::ndk {

struct NdkEvent {
    uint32_t card = 0;
    // Entry/exit kind of the record (low nibble); read, never carried into
    // the punch.
    uint8_t kind = 0;
    // The time value as the terminal sent it, for the log of a bad one.
    uint32_t rawTime = 0;
    // nullopt when the value makes no valid date-time: such a punch is
    // skipped, never stored.
    std::optional<protocol::DateTime> time;
};

}  // namespace server::terminals::ndk
