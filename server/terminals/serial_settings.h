#pragma once
// The serial settings text of a terminal family: six fields separated by
// ';': baud rate; data bits; parity letter (N none, O odd, E even, M mark,
// S space; lower case accepted); stop-bit code (0 one, 1 one and a half, 2
// two); software flow control ("T" on); hardware flow control ("T" on).
// "4800;8;N;0;F;F" is 4800 baud, 8 data bits, no parity, one stop bit, no
// flow control. Missing fields read as empty. applySerialSettings puts them
// on an open descriptor through termios; mark and space parity use CMSPAR
// (one and a half stop bits has no termios form and gives two).
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace server::terminals {

enum class SerialParity { None, Odd, Even, Mark, Space };

struct SerialSettings {
    int baudRate = 9600;
    int dataBits = 8;
    SerialParity parity = SerialParity::None;
    int stopBitsCode = 0;  // 0 one, 1 one and a half, 2 two
    bool softwareFlow = false;
    bool hardwareFlow = false;
};

// Empty or unreadable fields keep the defaults above.
SerialSettings parseSerialSettings(std::string_view text);

// Sets the descriptor to raw mode with the settings. Answers 0 or the errno
// of the failed call (EINVAL for a baud rate termios does not know).
int applySerialSettings(int fd, const SerialSettings& settings);

}  // namespace server::terminals
