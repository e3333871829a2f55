/*
 * Checks the path from GUID text through parsed fields to a 22-character identifier, and the
 * creation of new ones. The identifier is a 128-bit number in base 64, highest digit first, over
 * an alphabet in ascending byte order, so sorting identifiers as text sorts them by number. The
 * tests pin known pairs, refuse malformed text, and compare the packer's ordering with a number
 * computed separately from the same fields.
 */
#include "protocol/identifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace protocol {
namespace {

TEST(Identifiers, KnownGuidTexts) {
    struct Case {
        const char* guid;
        std::string uuid;
    };
    // Digits start at '!' for 0, '*' for 1 and '0' for 2. In the 01234567 case the top byte is
    // 0x45, the first of group 5: its upper two bits, 01, give '*', and the lower six, 000101, are
    // 5 and give '3'.
    const Case cases[] = {
        {"00000000-0000-0000-0000-000000000000", std::string(22, '!')},
        {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "1" + std::string(21, 'z')},
        {"00000001-0000-0000-0000-000000000000", std::string(21, '!') + "*"},
        {"00000000-0000-0000-0000-010000000000", "!*" + std::string(20, '!')},
        {"01234567-89AB-CDEF-0123-456789ABCDEF", "*3NsafnSwX!QrjWOg*6oJb"},
        {"01234567-89ab-cdef-0123-456789abcdef", "*3NsafnSwX!QrjWOg*6oJb"},
        {"01234567-89aB-CdEf-0123-456789AbCdEf", "*3NsafnSwX!QrjWOg*6oJb"},
        // Group 4 is swapped: its first byte is bits 64-71 (2^64: value 16 in
        // character 12), its second byte bits 72-79 (2^72: value 1 in character 10).
        {"00000000-0000-0000-0100-000000000000", std::string(11, '!') + "E" + std::string(10, '!')},
        {"00000000-0000-0000-0001-000000000000", std::string(9, '!') + "*" + std::string(12, '!')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuidTextToUUID(c.guid), c.uuid) << c.guid;
    }
}

TEST(Identifiers, ParseGuidTextFields) {
    GuidFields g;
    ASSERT_TRUE(ParseGuidText("01234567-89AB-CDEF-0123-456789ABCDEF", g));
    EXPECT_EQ(g.data1, 0x01234567u);
    EXPECT_EQ(g.data2, 0x89ABu);
    EXPECT_EQ(g.data3, 0xCDEFu);
    // Parsing keeps groups 4 and 5 in text order; the swap of the group 4 bytes happens only in
    // packing.
    const std::array<uint8_t, 8> data4{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(g.data4, data4);
}

TEST(Identifiers, MalformedGuidTextRefused) {
    // The high byte case writes its last digit as \x33 because a plain 3 after \xE9 would be taken
    // into the hex escape. The text is still 36 characters long, so it is the byte that gets it
    // refused, not the length.
    const char* bad[] = {
        "",
        "01234567-89AB-CDEF-0123-456789ABCDE",         // 35 characters
        "01234567-89AB-CDEF-0123-456789ABCDEF0",       // 37 characters
        "{01234567-89AB-CDEF-0123-456789ABCDEF}",      // braces
        "0123456789AB-CDEF-0123-456789ABCDEF-",        // dashes misplaced
        "01234567+89AB-CDEF-0123-456789ABCDEF",        // wrong separator
        "0123456G-89AB-CDEF-0123-456789ABCDEF",        // non-hex in group 1
        "01234567-89AB-CDEF-0123-456789ABCDEx",        // non-hex in group 5
        "01234567-89AB-CD F-0123-456789ABCDEF",        // blank
        "-1234567-89AB-CDEF-0123-456789ABCDEF",        // sign
        "01234567-89AB-CDEF-01\xE9\x33-456789ABCDEF",  // high byte
    };
    // Distinct nonzero values make a partial write visible: a refused text must leave the output
    // exactly as it was.
    const GuidFields untouched{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    for (const char* text : bad) {
        GuidFields g = untouched;
        EXPECT_FALSE(ParseGuidText(text, g)) << text;
        EXPECT_EQ(g, untouched) << text;
        EXPECT_THROW(GuidTextToUUID(text), std::invalid_argument) << text;
    }
}

TEST(Identifiers, NewGuidTextIsUpperCaseVersion4) {
    for (int i = 0; i < 200; ++i) {
        const std::string text = NewGuidText();
        ASSERT_EQ(text.size(), kGuidTextLength);
        for (size_t p = 0; p < text.size(); ++p) {
            if (p == 8 || p == 13 || p == 18 || p == 23) {
                EXPECT_EQ(text[p], '-');
            } else {
                EXPECT_TRUE((text[p] >= '0' && text[p] <= '9') ||
                            (text[p] >= 'A' && text[p] <= 'F'))
                    << text;
            }
        }
        // Position 14 holds the version digit. Position 19 holds the variant, whose top bits 10
        // leave only 8, 9, A or B.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        GuidFields g;
        EXPECT_TRUE(ParseGuidText(text, g));
    }
}

TEST(Identifiers, CreatedIdentifiersAreWellFormedAndUnique) {
    constexpr int kCount = 100000;
    std::set<std::string> seen;
    for (int i = 0; i < kCount; ++i) {
        const std::string id = CreateUUID();
        ASSERT_EQ(id.size(), kUuidLength);
        // 22 characters of 6 bits hold 132, four more than needed, so the first character carries
        // just two bits and can only be one of the first four digits.
        ASSERT_NE(std::string("!*01").find(id[0]), std::string::npos) << id;
        for (char ch : id) ASSERT_NE(UuidAlphabet.find(ch), std::string_view::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), size_t{kCount});
}

TEST(Identifiers, AlphabetIsAscending) {
    ASSERT_EQ(UuidAlphabet.size(), 64u);
    for (size_t i = 1; i < UuidAlphabet.size(); ++i) {
        // Compared as unsigned char, which is also how std::string orders its characters.
        EXPECT_LT(static_cast<unsigned char>(UuidAlphabet[i - 1]),
                  static_cast<unsigned char>(UuidAlphabet[i]));
    }
}

// The 128-bit number the identifier encodes, as (high, low) halves, computed
// from the fields independently of the packer.
std::pair<uint64_t, uint64_t> numberOf(const GuidFields& g) {
    // For 01234567-89AB-CDEF-0123-456789ABCDEF the halves are 0x456789ABCDEF2301 and
    // 0xCDEF89AB01234567. The fields are widened to 64 bits before shifting, as a shift by 32 or
    // 48 would not fit an int.
    uint64_t hi = 0;
    for (int i = 2; i < 8; ++i) hi = (hi << 8) | g.data4[i];
    hi = (hi << 16) | (uint64_t{g.data4[1]} << 8) | g.data4[0];
    const uint64_t lo = (uint64_t{g.data3} << 48) | (uint64_t{g.data2} << 32) | g.data1;
    return {hi, lo};
}

TEST(Identifiers, ByteOrderIsNumericOrder) {
    std::vector<std::pair<std::pair<uint64_t, uint64_t>, std::string>> items;
    for (int i = 0; i < 2000; ++i) {
        GuidFields g;
        ASSERT_TRUE(ParseGuidText(NewGuidText(), g));
        // Narrow some values so that equal high parts and small numbers occur too.
        if (i % 3 == 0) g.data4 = {};
        if (i % 7 == 0) g.data3 = g.data2 = 0;
        items.emplace_back(numberOf(g), PackGuidToUUID(g));
    }
    std::vector<size_t> byNumber(items.size()), byText(items.size());
    for (size_t i = 0; i < items.size(); ++i) byNumber[i] = byText[i] = i;
    // Both sorts must be stable: items with equal numbers then keep their original order in each,
    // and the two index lists can be compared directly.
    std::stable_sort(byNumber.begin(), byNumber.end(),
                     [&](size_t a, size_t b) { return items[a].first < items[b].first; });
    std::stable_sort(byText.begin(), byText.end(),
                     [&](size_t a, size_t b) { return items[a].second < items[b].second; });
    EXPECT_EQ(byNumber, byText);
}

TEST(Identifiers, AdjacentNumbersDifferInLastCharacter) {
    // Data1 is the lowest 32 bits: counting it up walks the last character.
    GuidFields g;
    std::string previous = PackGuidToUUID(g);
    for (uint32_t v = 1; v < 200; ++v) {
        g.data1 = v;
        const std::string id = PackGuidToUUID(g);
        EXPECT_LT(previous, id);
        // At v = 64 the last character returns to '!' and the one before it rises from '!' to '*',
        // so the text still grows across the carry.
        EXPECT_EQ(id[21], UuidAlphabet[v % 64]);
        previous = id;
    }
}

}  // namespace
}  // namespace protocol
