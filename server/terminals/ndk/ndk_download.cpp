/*
 * Posts downloaded events to the device one at a time, with throttled progress reports and logging
 * on the way. Both TCP drivers share this path, and its result tells them whether the batch may be
 * marked read.
 */
#include "server/terminals/ndk/ndk_download.h"

#include <cmath>
#include <cstdio>

#include "protocol/debug_log.h"
#include "protocol/latin1.h"

namespace server::terminals::ndk {

namespace {

constexpr int64_t kProgressGapMs = 1000;

}  // namespace

std::string logText(std::string_view utf8) {
    return protocol::utf8ToLatin1(utf8);
}

// The timer starts at construction, so no report comes within the first second.
DownloadProgress::DownloadProgress(TMultiClockDevice& device, ProgressSink* sink)
    : m_device(device), m_sink(sink), m_lastReport(device.Now()) {}

void DownloadProgress::Step(size_t index, size_t count, protocol::DateTime when) {
    // By default 1 of 8 is 12.5 and gives 12, while 3 of 8 is 37.5 and gives 38.
    if (count == 0) return;
    // Half-way values go to the even neighbour.
    const int percent = static_cast<int>(std::nearbyint(100.0 * index / count));
    const protocol::DateTime now = m_device.Now();
    // A report needs both a new percentage and more than 1000 ms since the last one.
    if (percent == m_lastPercent ||
        now.milliseconds() - m_lastReport.milliseconds() <= kProgressGapMs)
        return;
    m_device.CommLog(2, "Porcentaje descarga: " + std::to_string(percent));
    if (m_sink)
        m_sink->ReportProgress(
            "Cargando fichadas al " + protocol::formatDateTime("dd/mm/yyyy", when) + "...",
            percent);
    m_lastPercent = percent;
    m_lastReport = now;
}

bool postNdkEvents(TMultiClockDevice& device, const std::vector<NdkEvent>& events,
                   DownloadProgress& progress, bool logEach) {
    for (size_t i = 0; i < events.size(); ++i) {
        const NdkEvent& event = events[i];
        // An event without a valid time is logged and skipped, not treated as a failure, so the
        // batch can still be marked read.
        if (!event.time) {
            char raw[16];
            std::snprintf(raw, sizeof raw, "%08X", event.rawTime);
            device.CommLog(2, "Fichada con fecha invalida descartada: tarjeta " +
                                  std::to_string(event.card) + ", valor " + raw);
            continue;
        }
        progress.Step(i, events.size(), *event.time);
        if (logEach)
            device.CommLog(2, "Usuario " + std::to_string(event.card) + " / " +
                                  protocol::formatDateTime("dd/mm/yyyy hh:nn", *event.time));
        // The first refusal stops the batch; events before it have already been posted.
        if (!device.PostAccesses({TerminalPunch{event.time->civil(), event.card}})) return false;
    }
    return true;
}

void logNdkDownloadError(TMultiClockDevice& device, const std::string& what, bool toCommLog) {
    const std::string line = "Error de descarga NDK: " + what;
    protocol::WriteDebugLog(line, true);
    if (toCommLog) device.CommLog(2, line);
}

}  // namespace server::terminals::ndk
