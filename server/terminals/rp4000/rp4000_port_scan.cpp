/*
 * Finds the serial port of an RP4000 terminal by sending an identify request to each candidate and
 * reading lines until an identity reply arrives or that port's wait runs out. FindRp4000Port walks
 * the list in order and stops at the first match; terminalAnswers probes one port through a
 * transport of its own.
 */
#include "server/terminals/rp4000/rp4000_port_scan.h"

#include <chrono>
#include <exception>
#include <thread>

#include "platform/serial_ports.h"
#include "protocol/debug_log.h"
#include "server/terminals/rp4000/rp4000_frames.h"
#include "server/terminals/serial_transport.h"

namespace server::terminals::rp4000 {

namespace {

using Clock = std::chrono::steady_clock;

bool terminalAnswers(const std::string& devicePath, Milliseconds wait) {
    SerialTransport line(devicePath, parseSerialSettings(kRp4000Settings));
    if (!line.open()) return false;
    const std::string identify =
        encodeRp4000Frame({kTypeRequest, 0, std::string(1, static_cast<char>(kRequestIdentify))}) +
        "\r\n";
    bool found = false;
    if (line.send(identify)) {
        // One deadline for the whole port: lines that are skipped use up the wait instead of
        // starting it again.
        const auto deadline = Clock::now() + wait;
        while (!found) {
            const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
            if (left <= Milliseconds::zero()) break;
            std::string text;
            if (!line.receiveTerminated(left, "\r\n", text)) {
                // A read that failed at once (a line in error) is tried again
                // a little later, within the same wait.
                std::this_thread::sleep_for(std::min(left, Milliseconds(100)));
                continue;
            }
            // An echo that differed from the request would still be refused below, as its type is
            // not a reply.
            if (text == identify) continue;  // the adapter's echo
            const std::optional<Rp4000Frame> frame = parseRp4000Frame(text);
            // Three data bytes plus the address and checksum make the frame length of 5.
            found = frame && frame->type == kTypeReply && frame->data.size() == 3 &&
                    static_cast<uint8_t>(frame->data[0]) == kRequestIdentify;
        }
    }
    line.close();
    return found;
}

}  // namespace

std::optional<std::string> FindRp4000Port(const std::vector<std::string>& ports,
                                          Milliseconds wait) {
    const platform::SerialPortMap names;
    // An exception ends the whole search, not just the current port: it is logged and the answer
    // is nothing.
    try {
        for (const std::string& port : ports) {
            if (terminalAnswers(names.devicePath(port), wait)) return port;
        }
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("Error buscando el puerto del RP4000: ") + e.what());
    }
    return std::nullopt;
}

}  // namespace server::terminals::rp4000
