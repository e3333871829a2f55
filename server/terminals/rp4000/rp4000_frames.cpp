/*
 * Turns RP4000 frames into hex text and back, and packs or unpacks the punches and clock times
 * they carry. A received line goes through parseRp4000Frame first, which checks digits, length and
 * checksum; the binary data it yields is then what decodeRp4000Punch or decodeRp4000Clock reads.
 * The functions share no state, and received input that fails a check comes back as an empty
 * optional.
 */
#include "server/terminals/rp4000/rp4000_frames.h"

#include "server/terminals/hex_text.h"

namespace server::terminals::rp4000 {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kLastPunchYear = 2099;

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// A date that tryFromCivil refuses becomes an empty optional, so both decoders can hand over raw
// bytes without range checks of their own.
std::optional<protocol::DateTime> civilTime(int year, int month, int day, int hour, int minute,
                                            int second) {
    protocol::DateTime out;
    if (!protocol::DateTime::tryFromCivil({year, month, day, hour, minute, second, 0}, out)) {
        return std::nullopt;
    }
    return out;
}

// char may be signed: without the cast, byte FF could read as -1 and spoil the shifts and
// comparisons.
uint8_t byteAt(std::string_view data, size_t at) {
    return static_cast<uint8_t>(data[at]);
}

}  // namespace

std::string rp4000Hex(std::string_view bytes) {
    std::string out;
    for (char c : bytes) appendHexByte(out, static_cast<uint8_t>(c));
    return out;
}

uint8_t rp4000Checksum(uint8_t length, uint8_t address, std::string_view data) {
    // For the identify request the sum is 3 + 0 + 2 = 5, and 255 - 5 = 250 is sent as FA.
    unsigned sum = length + address;
    for (char c : data) sum += static_cast<uint8_t>(c);
    return static_cast<uint8_t>(255 - (sum & 0xFF));
}

std::string encodeRp4000Frame(const Rp4000Frame& frame) {
    // The address and the checksum count too, hence the 2; with 253 data bytes the length is 255,
    // the most one byte holds.
    const auto length = static_cast<uint8_t>(frame.data.size() + 2);
    const auto address = static_cast<uint8_t>(frame.address);
    std::string out = "S";
    out.push_back(kHexDigits[frame.type & 0x0F]);
    appendHexByte(out, length);
    appendHexByte(out, address);
    out += rp4000Hex(frame.data);
    appendHexByte(out, rp4000Checksum(length, address, frame.data));
    return out;
}

std::optional<Rp4000Frame> parseRp4000Frame(std::string_view line, std::string* error) {
    // Cleared first, so that a reason left by an earlier call is not taken for this one's.
    setError(error, {});
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) return std::nullopt;
    const size_t start = line.find('S');
    if (start == std::string_view::npos) {
        setError(error, "sin trama");
        return std::nullopt;
    }
    line.remove_prefix(start);
    // S, type and length take four characters and the rest comes in pairs, so a whole frame has an
    // even count. The minimum also keeps the header reads below in range.
    if (line.size() < 4 || line.size() % 2 != 0) {
        setError(error, "trama incompleta");
        return std::nullopt;
    }
    const int type = hexDigitValue(line[1]);
    const int length = hexPairAt(line, 2);
    if (type < 0 || length < 0) {
        setError(error, "cabecera no hexadecimal");
        return std::nullopt;
    }
    // A length of 2 is a frame without data. A length of 0A is 10 bytes, so the line must have 4 +
    // 20 = 24 characters.
    if (length < 2 || line.size() != 4 + 2 * static_cast<size_t>(length)) {
        setError(error, "la longitud " + std::to_string(length) + " no coincide con la trama");
        return std::nullopt;
    }
    Rp4000Frame frame;
    frame.type = type;
    std::string bytes;  // address, data, checksum
    for (size_t at = 4; at < line.size(); at += 2) {
        const int value = hexPairAt(line, at);
        if (value < 0) {
            setError(error, "caracteres no hexadecimales");
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(value));
    }
    frame.address = byteAt(bytes, 0);
    // Leaves out the address in front and the checksum behind; the minimum length of 2 keeps the
    // subtraction from wrapping.
    frame.data = bytes.substr(1, bytes.size() - 2);
    // Computed from the decoded values, not from the received text. For the frame of card 291 the
    // bytes add up to 135, and 255 - 135 = 120 is its closing 78.
    const uint8_t expected = rp4000Checksum(static_cast<uint8_t>(length),
                                            static_cast<uint8_t>(frame.address), frame.data);
    if (byteAt(bytes, bytes.size() - 1) != expected) {
        setError(error, "suma de control incorrecta");
        return std::nullopt;
    }
    return frame;
}

std::optional<Rp4000Punch> decodeRp4000Punch(std::string_view data, std::string* error) {
    setError(error, {});
    // The ninth byte is accepted but not read.
    if (data.size() != 8 && data.size() != 9) {
        setError(error, "fichada de " + std::to_string(data.size()) + " bytes");
        return std::nullopt;
    }
    Rp4000Punch punch;
    // The highest byte comes first: 00 01 23 is 1 * 256 + 35 = card 291.
    punch.card = (int64_t{byteAt(data, 0)} << 16) | (int64_t{byteAt(data, 1)} << 8) |
                 int64_t{byteAt(data, 2)};
    const int hour = byteAt(data, 3), minute = byteAt(data, 4), day = byteAt(data, 5),
              month = byteAt(data, 6), year = 2000 + byteAt(data, 7);
    // The terminals' years run to 2255; punches are kept for 2000..2099.
    const auto when =
        year <= kLastPunchYear ? civilTime(year, month, day, hour, minute, 0) : std::nullopt;
    // Covers both refusals: a year byte of 100 or more (2100 on), and a day or time that does not
    // exist. The card goes into the text so the lost punch can be traced.
    if (!when) {
        setError(error, "fecha imposible " + std::to_string(year) + "/" + std::to_string(month) +
                            "/" + std::to_string(day) + " " + std::to_string(hour) + ":" +
                            std::to_string(minute) + " (tarjeta " + std::to_string(punch.card) +
                            ")");
        return std::nullopt;
    }
    punch.when = *when;
    return punch;
}

// The reverse of decodeRp4000Punch, in its 8-byte form. Nothing is checked: only the low 24 bits
// of the card and the low 8 of each field are kept, so the caller must stay within those ranges.
std::string encodeRp4000Punch(int64_t card, const protocol::CivilDateTime& when) {
    std::string data;
    for (int shift : {16, 8, 0}) data.push_back(static_cast<char>((card >> shift) & 0xFF));
    for (int value : {when.hour, when.minute, when.day, when.month, when.year - 2000}) {
        data.push_back(static_cast<char>(value & 0xFF));
    }
    return data;
}

std::optional<std::string> encodeRp4000Clock(protocol::DateTime value) {
    const protocol::CivilDateTime c = value.civil();
    // The year travels as one byte counted from 2000, so 2255 is the last that fits.
    if (c.year < 2000 || c.year > 2255) return std::nullopt;
    std::string data(1, static_cast<char>(kRequestClock));
    for (int field :
         {c.hour, c.minute, c.second, c.day, c.month, c.year - 2000, value.dayOfWeek()}) {
        data.push_back(static_cast<char>(field));
    }
    return data;
}

std::optional<protocol::DateTime> decodeRp4000Clock(std::string_view data) {
    // Seven bytes reach as far as the year; what follows is not needed. The bytes run from hour to
    // year, while civilTime takes the year first, hence the crossed indexes.
    if (data.size() < 7 || byteAt(data, 0) != kRequestClock) return std::nullopt;
    return civilTime(2000 + byteAt(data, 6), byteAt(data, 5), byteAt(data, 4), byteAt(data, 1),
                     byteAt(data, 2), byteAt(data, 3));
}

}  // namespace server::terminals::rp4000
