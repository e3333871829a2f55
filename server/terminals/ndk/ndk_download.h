#pragma once
// What the NDK drivers do with a downloaded batch: post every punch in
// order through the device (a punch whose time is no valid date-time is
// logged and skipped), reporting progress to an immediate-download command,
// and stop at the first punch that could not be stored. The caller marks
// the batch read on the terminal only when this answers true.
//
// Threads: the device's operation thread (device lock held).

#include <string>
#include <vector>

#include "protocol/date_time.h"
#include "server/terminals/multi_clock_device.h"
#include "server/terminals/ndk/ndk_event.h"

namespace server::terminals::ndk {

// The progress of one download: a percentage at most once a second, to
// the command that asked for it (none during polling) and to the
// communication log.
class DownloadProgress {
  public:
    DownloadProgress(TMultiClockDevice& device, ProgressSink* sink);
    // Before posting event `index` of `count`, dated `when`.
    void Step(size_t index, size_t count, protocol::DateTime when);

  private:
    TMultiClockDevice& m_device;
    ProgressSink* m_sink;
    int m_lastPercent = 0;
    protocol::DateTime m_lastReport;
};

// True when every punch was stored or skipped. `logEach`: a line per punch
// in the communication log.
bool postNdkEvents(TMultiClockDevice& device, const std::vector<NdkEvent>& events,
                   DownloadProgress& progress, bool logEach);

// "Error de descarga NDK: " + the text, to the debug log (always) and to the
// communication log.
void logNdkDownloadError(TMultiClockDevice& device, const std::string& what, bool toCommLog);

// Comm-log text from UTF-8 source text.
std::string logText(std::string_view utf8);

}  // namespace server::terminals::ndk
