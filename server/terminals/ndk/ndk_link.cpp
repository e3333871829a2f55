/*
 * Tells TCP terminals from the rest by their COM_PORT setting.
 */
#include "server/terminals/ndk/ndk_link.h"

namespace server::terminals::ndk {

bool isTcpMode(const TMultiClockDevice& device) {
    return device.Row().COM_PORT == kTcpIpPort;
}

}  // namespace server::terminals::ndk
