// The serial settings texts of the families, read field by field.

#include "server/terminals/serial_settings.h"

#include <gtest/gtest.h>

namespace server::terminals {
namespace {

// Runs parseSerialSettings over complete, shortened and unreadable texts and compares every field
// of the result, so a change to the parser's defaults or letter rules shows up here.
TEST(SerialSettings, ReadsEachFieldAndKeepsDefaultsForMissingOnes) {
    // Fields are positional: baud, data bits, parity, stop code, software flow, hardware flow.
    // Parity letters are also taken in lower case, as "m" and "e" show. A number that is missing
    // or cannot be read falls back to its default, so "abc;x;N" gives 9600 and 8.
    struct Case {
        const char* text;
        int baud, bits;
        SerialParity parity;
        int stop;
        bool soft, hard;
    } cases[] = {
        {"4800;8;N;0;F;F", 4800, 8, SerialParity::None, 0, false, false},
        {"9600;8;N;2;F;F", 9600, 8, SerialParity::None, 2, false, false},
        {"4800;8;S;2;F;F", 4800, 8, SerialParity::Space, 2, false, false},
        {"19200;7;m;1;T;T", 19200, 7, SerialParity::Mark, 1, true, true},
        {"1200;7;e", 1200, 7, SerialParity::Even, 0, false, false},
        {"2400;8;O;0;t;F", 2400, 8, SerialParity::Odd, 0, false, false},  // "t" is not "T"
        {"", 9600, 8, SerialParity::None, 0, false, false},
        {"abc;x;N", 9600, 8, SerialParity::None, 0, false, false},
    };
    for (const Case& c : cases) {
        const SerialSettings s = parseSerialSettings(c.text);
        EXPECT_EQ(s.baudRate, c.baud) << c.text;
        EXPECT_EQ(s.dataBits, c.bits) << c.text;
        EXPECT_EQ(s.parity, c.parity) << c.text;
        EXPECT_EQ(s.stopBitsCode, c.stop) << c.text;
        EXPECT_EQ(s.softwareFlow, c.soft) << c.text;
        EXPECT_EQ(s.hardwareFlow, c.hard) << c.text;
    }
}

}  // namespace
}  // namespace server::terminals
