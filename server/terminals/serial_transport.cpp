// A serial line with deadlines.

#include "server/terminals/serial_transport.h"

#include <sys/ioctl.h>
#include <termios.h>

#include "server/terminals/deadline_io.h"
#include "server/terminals/socket_transports.h"

namespace server::terminals {

SerialTransport::SerialTransport(std::string devicePath, SerialSettings settings)
    : m_devicePath(std::move(devicePath)), m_settings(settings) {}

SerialTransport::~SerialTransport() {
    close();
}

// Can be called again on an open line: the old port is closed and pending input cleared before the
// new session starts. The port stays open only if its settings were applied too, so isOpen() after
// a successful open() means a configured line.
bool SerialTransport::open() {
    close();
    clearPending();
    std::error_code error;
    m_port.open(m_devicePath, error);
    if (error) {
        setLastError(error);
        return false;
    }
    if (const int failed = applySerialSettings(m_port.native_handle(), m_settings)) {
        // applySerialSettings answers an errno value, hence the generic category.
        setLastError(std::error_code(failed, std::generic_category()));
        m_port.close(error);
        return false;
    }
    setLastError({});
    return true;
}

// The parity is also kept in m_settings, so a later open() uses it as well.
bool SerialTransport::setParity(SerialParity parity) {
    if (!isOpen()) return false;
    m_settings.parity = parity;
    const int failed = applySerialSettings(m_port.native_handle(), m_settings);
    setLastError(failed ? std::error_code(failed, std::generic_category()) : std::error_code());
    return failed == 0;
}

// May be called at any time, also on a line that is not open; open() and the destructor rely on
// that.
void SerialTransport::close() {
    std::error_code ignored;
    if (m_port.is_open()) m_port.close(ignored);
}

// Nothing is written on a closed or interrupted line. After an attempt the last error holds that
// write's result.
bool SerialTransport::send(std::string_view bytes) {
    if (!isOpen() || interrupted()) return false;
    std::error_code error;
    const bool ok =
        writeWithDeadline(m_io, m_port, bytes.data(), bytes.size(), kWriteTimeout, error);
    setLastError(error);
    return ok;
}

size_t SerialTransport::readSome(char* buffer, size_t size, Milliseconds timeout,
                                 std::error_code& error) {
    if (!isOpen()) {
        error = asio::error::not_connected;
        return 0;
    }
    return readSomeWithDeadline(m_io, m_port, buffer, size, timeout, error);
}

// FIONREAD counts the bytes received by the system but not yet read; a failed call counts as none.
size_t SerialTransport::systemWaiting() {
    int count = 0;
    if (::ioctl(m_port.native_handle(), FIONREAD, &count) != 0) return 0;
    return count > 0 ? static_cast<size_t>(count) : 0;
}

// Received bytes only: bytes written are never thrown away (a frame flushed
// right after its address byte would lose the byte before it left).
void SerialTransport::systemFlush() {
    ::tcflush(m_port.native_handle(), TCIFLUSH);
}

}  // namespace server::terminals
