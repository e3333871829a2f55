#pragma once
// SerialTransport: a terminal's serial line through Asio's serial_port, set
// up by termios (serial_settings.h, where Asio has no option: mark and space
// parity). The device file comes from the row's port name through the port
// map (platform/serial_ports.h).
// Threads: as ClockTransport.

#include <asio.hpp>
#include <string>

#include "server/terminals/buffered_transport.h"
#include "server/terminals/serial_settings.h"

namespace server::terminals {

class SerialTransport final : public BufferedTransport {
  public:
    SerialTransport(std::string devicePath, SerialSettings settings);
    ~SerialTransport() override;

    bool open() override;
    bool isOpen() const override { return m_port.is_open(); }
    void close() override;
    bool send(std::string_view bytes) override;
    const std::string& devicePath() const { return m_devicePath; }
    // Puts the open line to another parity, the other settings kept (9-bit
    // addressing switches between mark and space). False when the line is
    // not open or termios refused.
    bool setParity(SerialParity parity);

  protected:
    size_t readSome(char* buffer, size_t size, Milliseconds timeout,
                    std::error_code& error) override;
    size_t systemWaiting() override;
    void systemFlush() override;

  private:
    std::string m_devicePath;
    SerialSettings m_settings;
    asio::io_context m_io;
    asio::serial_port m_port{m_io};
};

}  // namespace server::terminals
