// Serial settings text and termios.

#include "server/terminals/serial_settings.h"

#include <termios.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <vector>

namespace server::terminals {

namespace {

// Pads to at least six fields, so parseSerialSettings can index 0 to 5 unchecked: "9600;7" gives
// those two and four empty ones. The views point into `text`, which must outlive them.
std::vector<std::string_view> splitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(';', start);
        fields.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    while (fields.size() < 6) fields.emplace_back();
    return fields;
}

// The whole text must be a number: "8x" or an empty field answers false and leaves `out` alone,
// which is how the defaults survive in parseSerialSettings.
bool readInt(std::string_view text, int& out) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    out = value;
    return true;
}

// B0 marks a rate without a constant here. It must not reach termios, where it means hang up;
// applySerialSettings answers EINVAL instead.
speed_t speedOf(int baud) {
    switch (baud) {
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return B0;
    }
}

}  // namespace

SerialSettings parseSerialSettings(std::string_view text) {
    SerialSettings s;
    const auto f = splitFields(text);
    readInt(f[0], s.baudRate);
    readInt(f[1], s.dataBits);
    // Only the first letter counts. An empty field keeps the default, while an unknown letter sets
    // no parity. The cast is needed because toupper is undefined for negative values.
    if (!f[2].empty()) {
        switch (std::toupper(static_cast<unsigned char>(f[2][0]))) {
            case 'O':
                s.parity = SerialParity::Odd;
                break;
            case 'E':
                s.parity = SerialParity::Even;
                break;
            case 'M':
                s.parity = SerialParity::Mark;
                break;
            case 'S':
                s.parity = SerialParity::Space;
                break;
            default:
                s.parity = SerialParity::None;
                break;
        }
    }
    readInt(f[3], s.stopBitsCode);
    // Only a single capital "T" turns flow control on; a missing field or "t" leaves it off.
    s.softwareFlow = f[4] == "T";
    s.hardwareFlow = f[5] == "T";
    return s;
}

// Edits a copy of the line's current settings, which takes effect only at tcsetattr, so an earlier
// return leaves the line's settings as they were.
int applySerialSettings(int fd, const SerialSettings& s) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return errno;
    // Has to come first: it also sets 8 data bits and clears parity, which would undo the choices
    // made below.
    cfmakeraw(&tio);
    const speed_t speed = speedOf(s.baudRate);
    if (speed == B0) return EINVAL;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tio.c_cflag &= ~CSIZE;
    switch (s.dataBits) {
        case 5:
            tio.c_cflag |= CS5;
            break;
        case 6:
            tio.c_cflag |= CS6;
            break;
        case 7:
            tio.c_cflag |= CS7;
            break;
        default:
            tio.c_cflag |= CS8;
            break;
    }
    // CLOCAL ignores the modem control lines, so a missing carrier does not hold up the port;
    // CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    // All three bits go first, so that a change from mark to space, for instance, leaves no PARODD
    // behind.
    tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (s.parity) {
        case SerialParity::None:
            break;
        case SerialParity::Odd:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case SerialParity::Even:
            tio.c_cflag |= PARENB;
            break;
        case SerialParity::Mark:
            // With CMSPAR the parity bit is constant: PARODD set gives mark, PARODD clear gives
            // space.
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SerialParity::Space:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
    }
    if (s.stopBitsCode == 0)
        tio.c_cflag &= ~CSTOPB;
    else
        tio.c_cflag |= CSTOPB;
    if (s.hardwareFlow)
        tio.c_cflag |= CRTSCTS;
    else
        tio.c_cflag &= ~CRTSCTS;
    if (s.softwareFlow)
        tio.c_iflag |= IXON | IXOFF;
    else
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // One byte satisfies a read; with VMIN 0 an empty non-blocking read
    // answers 0, which reads as the end of the line.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // TCSANOW applies the change at once, without waiting for queued output to leave.
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return errno;
    return 0;
}

}  // namespace server::terminals
