// Optima frames byte for byte (requests, the UDP wake-up, checksums, reply
// layouts, refused replies) and the marked form of 9-bit address bytes,
// including the parity switch on a real line (a pseudo-terminal keeps the
// termios flags it is given).

#include "server/terminals/optima/optima_frames.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/terminals/optima/address_byte.h"
#include "server/terminals/optima/nine_bit_framing.h"
#include "server/terminals/serial_transport.h"
#include "tests/server/terminals/terminal_test_support.h"

namespace server::terminals::optima {
namespace {

using server::terminals::testing::at;

// What the other side of the line received within a second (at most `n` bytes).
std::string readWithin(int fd, size_t n) {
    std::string out;
    for (int slice = 0; slice < 20 && out.size() < n; ++slice) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buffer[16];
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, n - out.size()));
        if (got > 0) out.append(buffer, static_cast<size_t>(got));
    }
    return out;
}

TEST(OptimaFrames, RequestsAndWakeUpByteForByte) {
    struct Case {
        std::string built, expected;
    };
    const Case cases[] = {
        {buildFrame(0, 1, "00"), "S0030100FB"},  // status of terminal 1
        {buildFrame(0, 0, "01"), "S0030001FB"},
        {buildFrame(9, 1, "FF"), "S90301FFFC"},
        {buildFrame(5, 2, "55"), "S5030255A5"},
        {wakeText(10), "H2020A00\r\n"},
        {clockSetData(at(2024, 5, 21, 8, 30, 15)), "01081E0F15051802"},   // a Tuesday
        {clockSetData(at(2024, 5, 26, 23, 59, 59)), "01173B3B1A051807"},  // a Sunday
        {addressSetData(0x1234, 7), "FF123407"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.built, c.expected);
    for (auto [serial, address] : {std::pair{70000, 1}, {-1, 1}, {1, 101}, {1, -1}}) {
        EXPECT_EQ(addressSetData(serial, address), "") << serial << " " << address;
    }
}

TEST(OptimaFrames, RepliesAreCheckedAndDecoded) {
    // Noise before the "S" is dropped; what follows the frame is ignored.
    const auto event = parseReply("\x11?S20A01000123081E15051878\r\n");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, 2);
    EXPECT_EQ(event->address, 1);
    EXPECT_EQ(event->frame, "S20A01000123081E15051878");

    const auto optimaEvent = parseReply(buildFrame(6, 3, "000123081E1505180402"));
    ASSERT_TRUE(optimaEvent);
    const auto decoded = eventValue(*optimaEvent);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->card, 291);
    EXPECT_EQ(decoded->when.year, 2024);
    EXPECT_EQ(decoded->when.month, 5);
    EXPECT_EQ(decoded->when.day, 21);
    EXPECT_EQ(decoded->when.hour, 8);
    EXPECT_EQ(decoded->when.minute, 30);
    EXPECT_EQ(decoded->reader, 4);
    EXPECT_EQ(decoded->result, 2);

    const auto status = parseReply(buildFrame(4, 1, "000102"));
    ASSERT_TRUE(status);
    EXPECT_EQ(statusCount(*status), 258);
    const auto clock = parseReply(buildFrame(4, 1, "01081E0F150518"));
    ASSERT_TRUE(clock && clockValue(*clock));
    EXPECT_EQ(clockValue(*clock)->second, 15);
    EXPECT_TRUE(isDone(*parseReply("S90301FFFC")));

    for (const char* bad : {"S20A01000123081E15051879",  // checksum
                            "S20A01000123081E150518",    // cut short
                            "S2XA01000123081E15051878",  // length not hex
                            "S2010100FB", "no frame", ""}) {
        EXPECT_FALSE(parseReply(bad)) << bad;
    }
    EXPECT_FALSE(eventValue(*parseReply(buildFrame(6, 1, "0001"))));  // too short for an event
}

TEST(NineBitFraming, AddressBytesAreMarkedAndReadBack) {
    struct Case {
        std::vector<NineBitWord> words;
        std::string marked;
    };
    const Case cases[] = {
        {{{0x0A, true}}, std::string("\xFF\x00\x0A", 3)},
        {{{0xFF, true}, {'S', false}}, std::string("\xFF\x00\xFFS", 4)},
        {{{0x00, true}, {0xFF, false}, {0x41, false}}, std::string("\xFF\x00\x00\xFF\xFF\x41", 6)},
        {{{'S', false}, {'0', false}}, "S0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(markedWords(c.words), c.marked);
        // Byte by byte, as a line delivers it.
        NineBitDecoder decoder;
        std::vector<NineBitWord> read;
        for (char byte : c.marked) {
            decoder.feed(std::string(1, byte));
            for (const NineBitWord& w : decoder.take()) read.push_back(w);
        }
        EXPECT_EQ(read, c.words);
    }
}

// A pseudo-terminal takes the parity switches but drops the ninth bit (the
// kernel clears PARENB on it): the byte itself must still arrive, alone.
TEST(NineBitFraming, AnAddressByteIsSentInEitherForm) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    SerialTransport line(name, parseSerialSettings("4800;8;S;2;F;F"));
    ASSERT_TRUE(line.open());
    EXPECT_TRUE(sendAddressByte(line, 0x07, AddressByteForm::Parity, Milliseconds(1)));
    EXPECT_EQ(readWithin(master, 1), "\x07");

    EXPECT_TRUE(sendAddressByte(line, 0x07, AddressByteForm::Marked, Milliseconds(1)));
    EXPECT_EQ(readWithin(master, 3), std::string("\xFF\x00\x07", 3));
    line.close();
    ::close(master);
    ::close(slave);
}

}  // namespace
}  // namespace server::terminals::optima
