// Optima frames: build, check, decode.

#include "server/terminals/optima/optima_frames.h"

#include "server/terminals/hex_text.h"

namespace server::terminals::optima {

namespace {

constexpr int kNotHexPair = 67;

// Keeps only the low byte of the value, so callers must stay within 0..255.
std::string hex2(int value) {
    std::string out;
    appendHexByte(out, static_cast<uint8_t>(value));
    return out;
}

// The pairs of `data` from `from`, `count` of them, as one number; nothing
// when one is not hex.
std::optional<int64_t> number(std::string_view data, size_t from, size_t count) {
    int64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int pair = hexPairAt(data, from + 2 * i);
        if (pair < 0) return std::nullopt;
        value = value * 256 + pair;
    }
    return value;
}

}  // namespace

int frameChecksum(std::string_view pairs) {
    int sum = 0;
    // Steps over whole pairs; a single character left at the end is not summed.
    for (size_t at = 0; at + 1 < pairs.size(); at += 2) {
        const int pair = hexPairAt(pairs, at);
        sum += pair < 0 ? kNotHexPair : pair;
    }
    return 255 - (sum & 0xFF);
}

// For type 0, address 5 and data "01" the length is 1 + 2 = 3, so the body is "030501". Its sum is
// 9 and the checksum 255 - 9 = 246, which gives "S0030501F6".
std::string buildFrame(int type, int address, std::string_view data) {
    std::string digits = std::to_string(type < 0 ? -type : type);
    std::string body = hex2(static_cast<int>(data.size() / 2 + 2)) + hex2(address);
    body += data;
    return "S" + digits.substr(0, 1) + body + hex2(frameChecksum(body));
}

// Address 5 gives "H2020500" and CR LF. Unlike a frame, it carries no length or checksum.
std::string wakeText(int address) {
    return "H202" + hex2(address) + "00\r\n";
}

std::optional<OptimaReply> parseReply(std::string_view line) {
    const size_t start = line.find('S');
    if (start == std::string_view::npos) return std::nullopt;
    line.remove_prefix(start);
    const int length = hexPairAt(line, 2);
    // The length counts at least the address and the checksum, so anything below 2 is malformed;
    // the same test catches a negative result for a pair that is not hex.
    if (length < 2) return std::nullopt;
    // "S", the type and the length pair take 4 characters, and each counted byte takes 2 more. For
    // "S0030501F6" that is 4 + 2 * 3 = 10.
    const size_t size = 4 + 2 * static_cast<size_t>(length);
    if (line.size() < size || hexDigitValue(line[1]) < 0) return std::nullopt;
    const std::string_view frame = line.substr(0, size);
    // The part the checksum covers: from the length pair up to, but not including, the checksum
    // pair. The type digit lies outside it.
    const std::string_view body = frame.substr(2, size - 4);
    if (hexPairAt(frame, size - 2) != frameChecksum(body)) return std::nullopt;
    const int address = hexPairAt(frame, 4);
    if (address < 0) return std::nullopt;
    OptimaReply reply;
    reply.type = hexDigitValue(frame[1]);
    reply.address = address;
    // Drops the 6 characters before the data and the 2 of the checksum; with a length of 2 the
    // data is empty.
    reply.data = std::string(frame.substr(6, size - 8));
    reply.frame = std::string(frame);
    return reply;
}

std::string clockSetData(protocol::DateTime time) {
    const protocol::CivilDateTime value = time.civil();
    const int weekday = time.dayOfWeek();
    // The year goes out as one byte counted from 2000, so 2024 becomes "18"; clockValue adds the
    // 2000 back.
    return "01" + hex2(value.hour) + hex2(value.minute) + hex2(value.second) + hex2(value.day) +
           hex2(value.month) + hex2(value.year - 2000) + hex2(weekday);
}

std::string addressSetData(int64_t serialNumber, int newAddress) {
    if (serialNumber < 0 || serialNumber > 0xFFFF) return {};
    if (newAddress < 0 || newAddress > kMaxAddress) return {};
    const int serial = static_cast<int>(serialNumber);
    // The serial number goes high byte first: 1234 is 04D2 in hex, so with new address 7 the data
    // is "FF04D207".
    return "FF" + hex2(serial >> 8) + hex2(serial & 0xFF) + hex2(newAddress);
}

std::optional<int> statusCount(const OptimaReply& reply) {
    // Skips the echoed "00" and reads two pairs, high byte first: "00012C" gives 1 * 256 + 44 =
    // 300 events.
    const auto count = number(reply.data, 2, 2);
    if (!count) return std::nullopt;
    return static_cast<int>(*count);
}

std::optional<protocol::CivilDateTime> clockValue(const OptimaReply& reply) {
    // Reads all six pairs in one go only to learn whether each is hex; the single reads below can
    // then be dereferenced without further checks.
    const auto bytes = number(reply.data, 2, 6);
    if (!bytes) return std::nullopt;
    protocol::CivilDateTime value;
    value.hour = static_cast<int>(*number(reply.data, 2, 1));
    value.minute = static_cast<int>(*number(reply.data, 4, 1));
    value.second = static_cast<int>(*number(reply.data, 6, 1));
    value.day = static_cast<int>(*number(reply.data, 8, 1));
    value.month = static_cast<int>(*number(reply.data, 10, 1));
    value.year = 2000 + static_cast<int>(*number(reply.data, 12, 1));
    return value;
}

bool isDone(const OptimaReply& reply) {
    return reply.data.size() >= 2 && hexPairAt(reply.data, 0) == 0xFF;
}

// Decides in DownloadEvents whether an event read again is the one already handled, so it has to
// compare each decoded field.
bool operator==(const OptimaEvent& a, const OptimaEvent& b) {
    const auto& x = a.when;
    const auto& y = b.when;
    return a.card == b.card && a.reader == b.reader && a.result == b.result && x.year == y.year &&
           x.month == y.month && x.day == y.day && x.hour == y.hour && x.minute == y.minute &&
           x.second == y.second;
}

std::optional<OptimaEvent> eventValue(const OptimaReply& reply) {
    if (!number(reply.data, 0, 10)) return std::nullopt;
    OptimaEvent event;
    event.card = *number(reply.data, 0, 3);
    event.when.hour = static_cast<int>(*number(reply.data, 6, 1));
    event.when.minute = static_cast<int>(*number(reply.data, 8, 1));
    event.when.day = static_cast<int>(*number(reply.data, 10, 1));
    event.when.month = static_cast<int>(*number(reply.data, 12, 1));
    event.when.year = 2000 + static_cast<int>(*number(reply.data, 14, 1));
    event.reader = static_cast<int>(*number(reply.data, 16, 1));
    event.result = static_cast<int>(*number(reply.data, 18, 1));
    return event;
}

}  // namespace server::terminals::optima
