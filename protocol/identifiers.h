#pragma once
// Row identifiers: every table row, client session, scheduled task, journal
// entry and update file is keyed by a 22-character text that encodes a new
// 128-bit GUID in base 64 over `UuidAlphabet`. Both programs make them with
// these functions.
//
// Encoding: the GUID text XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX has the groups
// G1..G5. The identifier is the 128-bit number whose hexadecimal digits, most
// significant first, are G5, G4 with its two bytes swapped, G3, G2, G1, written
// as exactly 22 base-64 digits, most significant first (the first digit carries
// only 2 bits, so it is one of "!*01"). The alphabet is in ascending byte
// order, so comparing two identifiers as byte strings orders them like the
// numbers they encode.
//
// All functions are free of shared state and may be called from any thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace protocol {

// The 64 digits, value 0 to 63 in this order.
inline constexpr std::string_view UuidAlphabet =
    "!*0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr size_t kUuidLength = 22;
inline constexpr size_t kGuidTextLength = 36;

// The fields of a GUID as its text form lists them: Data1 (group 1), Data2
// (group 2), Data3 (group 3), Data4[0..1] (the two bytes of group 4) and
// Data4[2..7] (the six bytes of group 5, in text order).
struct GuidFields {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};
    friend bool operator==(const GuidFields&, const GuidFields&) = default;
};

// A new identifier: a new random GUID packed into 22 characters.
std::string CreateUUID();

// A new random (version 4) GUID as its 36-character text, upper-case
// hexadecimal, no braces. The bytes come from the kernel's random source
// (getrandom), or std::random_device when that is unavailable.
std::string NewGuidText();

// Reads a 36-character GUID text (hexadecimal digits in either case, dashes
// at positions 9, 14, 19 and 24, no braces). Returns false, leaving `out`
// unchanged, for any other text: wrong length, misplaced dash, non-hex digit.
bool ParseGuidText(std::string_view text, GuidFields& out);

// The 22-character identifier of a GUID.
std::string PackGuidToUUID(const GuidFields& guid);

// A key as the programs compare it. Keys travel in fixed-width columns
// (CHAR(22)) and come back blank-padded to the column's width: "GRP_ADMINS"
// arrives followed by twelve blanks, while a generated key fills the width.
// The blanks around a key are no part of it, so a key is kept as KeyOf gives
// it and two keys name one row when SameKey says so, however each came (a
// list, a lookup's answer, the select window's choice, a key typed).
std::string KeyOf(std::string_view key);
bool SameKey(std::string_view a, std::string_view b);

// ParseGuidText followed by PackGuidToUUID. Throws std::invalid_argument
// when the text is not a well-formed GUID text.
std::string GuidTextToUUID(std::string_view text);

}  // namespace protocol
