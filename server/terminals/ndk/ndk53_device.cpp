/*
 * Runs the clock and new-event operations through a TNDK53 built for each call, or through the
 * inherited serial methods when not in TCP mode. Over TCP the work depends on Disable succeeding,
 * yet Enable is sent after every successful Connect. A download counts, reads, posts and then
 * marks the events read.
 */
#include "server/terminals/ndk/ndk53_device.h"

#include <exception>

#include "server/terminals/ndk/ndk53_client.h"
#include "server/terminals/ndk/ndk_download.h"

namespace server::terminals::ndk {

TMultiClockDevice_NDK53::TMultiClockDevice_NDK53(int32_t clockNumber)
    : TMultiClockDevice_NDK20(clockNumber) {}

// Configured timeouts win; otherwise the longer download wait of ndk53Timeouts applies.
NdkTimeouts TMultiClockDevice_NDK53::Timeouts() const {
    return m_linkOptions.timeouts.value_or(ndk53Timeouts());
}

bool TMultiClockDevice_NDK53::GetDateTime(protocol::DateTime& value) {
    std::optional<protocol::DateTime> clock;
    if (isTcpMode(*this)) {
        NdkLink link(*this, m_linkOptions.port);
        TNDK53 client(*link, ClockNumber(), Timeouts());
        if (client.Connect()) {
            // Unlike the base device, no clock is requested if the disable fails; clock then stays
            // empty and the method answers false.
            if (client.Disable()) clock = client.GetClock();
            client.Enable();
        }
    } else {
        clock = SerialClock();
    }
    if (!clock) return false;
    value = *clock;
    InfoChanged(Now());
    return true;
}

bool TMultiClockDevice_NDK53::SetDateTime(protocol::DateTime value) {
    CommLog(2, "Inicio SetDateTime NDK53");
    bool result = false;
    if (isTcpMode(*this)) {
        NdkLink link(*this, m_linkOptions.port);
        TNDK53 client(*link, ClockNumber(), Timeouts());
        if (client.Connect()) {
            if (client.Disable()) result = client.SetClock(value);
            client.Enable();
        }
    } else {
        result = SerialSetClockFromPc();
    }
    if (result) InfoChanged(Now());
    return result;
}

bool TMultiClockDevice_NDK53::DownloadEvents() {
    if (!isTcpMode(*this)) return SerialDownload(true);
    DownloadProgress progress(*this, ProgressRequest());
    NdkLink link(*this, m_linkOptions.port);
    TNDK53 client(*link, ClockNumber(), Timeouts());
    if (!client.Connect()) return false;
    bool result = false;
    if (client.Disable()) {
        if (const auto count = client.GetEventCount()) {
            InfoChanged(Now());
            // Zero or a negative signed count ends as success without a download.
            if (static_cast<int32_t>(*count) <= 0) {
                result = true;
            } else {
                try {
                    // A read that fails leaves the punches unread; one that
                    // finds nothing new is no failure.
                    if (client.ReadNewEvents()) {
                        // The last argument turns off the log line per event. MarkRead is sent
                        // only if every event was posted, so a partly posted batch stays unread.
                        if (postNdkEvents(*this, client.Events(), progress, false) &&
                            client.MarkRead()) {
                            InfoChanged(Now());
                            result = true;
                        }
                    } else {
                        // The client asks for the count again, and that second look may find
                        // nothing new although the first count was positive.
                        result = client.NothingToRead();
                    }
                } catch (const std::exception& e) {
                    logNdkDownloadError(*this, e.what(), false);
                    result = false;
                }
            }
        }
    }
    // Reached after a refused disable or a caught exception as well, so the terminal is not left
    // disabled by an early exit.
    if (client.Enable()) InfoChanged(Now());
    return result;
}

}  // namespace server::terminals::ndk
