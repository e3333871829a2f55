// The external-function library's functions called directly, against the
// identifier vectors, the malformed texts they refuse and the result
// buffers' bounds.
#include "server/schema/uuidlib/uuidlib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

std::string squash(const char* guid) {
    char out[UUIDLIB_UUID_LENGTH + 1];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(fn_squash_guid(guid, out), out);
    return out;
}

struct Vector {
    const char* guid;
    std::string uuid;
};

TEST(UuidLib, SquashesGuidTextsLikeTheIdentifierAlgorithm) {
    const Vector vectors[] = {
        {"01234567-89AB-CDEF-0123-456789ABCDEF", "*3NsafnSwX!QrjWOg*6oJb"},
        {"01234567-89ab-cdef-0123-456789abcdef", "*3NsafnSwX!QrjWOg*6oJb"},
        {"00000000-0000-0000-0000-000000000000", std::string(22, '!')},
        {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "1" + std::string(21, 'z')},
        {"ffffffff-ffff-ffff-ffff-ffffffffffff", "1" + std::string(21, 'z')},
        {"00000001-0000-0000-0000-000000000000", std::string(21, '!') + "*"},
        {"00000000-0000-0000-0000-010000000000", "!*" + std::string(20, '!')},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(squash(v.guid), v.uuid) << v.guid;
    }
}

TEST(UuidLib, ByteOrderFollowsTheGroups) {
    // Group 1 is the lowest 32 bits: its last hex digit is the last symbol.
    EXPECT_EQ(squash("0000003F-0000-0000-0000-000000000000"), std::string(21, '!') + "z");
    // The two bytes of group 4 are swapped: its second byte is above its first.
    EXPECT_LT(squash("00000000-0000-0000-FF00-000000000000"),
              squash("00000000-0000-0000-00FF-000000000000"));
    // The first byte of group 5 carries the top bits: 0xC0 there sets symbol 1 to '1'.
    EXPECT_EQ(squash("00000000-0000-0000-0000-C00000000000")[0], '1');
}

TEST(UuidLib, RefusesMalformedGuidTexts) {
    const char* refused[] = {
        "",
        "01234567-89AB-CDEF-0123-456789ABCDE",    // 35 characters
        "01234567-89AB-CDEF-0123-456789ABCDEF0",  // 37 characters
        "{1234567-89AB-CDEF-0123-456789ABCDEF",   // brace
        "01234567+89AB-CDEF-0123-456789ABCDEF",   // separator
        "0123456789AB-CDEF-0123-456789ABCDEF-",   // separators moved
        "0123456G-89AB-CDEF-0123-456789ABCDEF",   // not hexadecimal
        "01234567-89AB-CDEF-0123-456789ABCDE ",   // trailing blank
    };
    for (const char* text : refused) {
        char out[UUIDLIB_UUID_LENGTH + 1] = "sentinel";
        EXPECT_EQ(uuidlib_guid_text_to_uuid(text, out), -1) << text;
        EXPECT_STREQ(out, "") << text;
    }
    char out[UUIDLIB_UUID_LENGTH + 1] = "sentinel";
    EXPECT_EQ(uuidlib_guid_text_to_uuid(nullptr, out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(uuidlib_guid_text_to_uuid("00000000-0000-0000-0000-000000000000", nullptr), -1);
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

TEST(UuidLib, NewGuidsAreWellFormedVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        // The engine's buffer for CSTRING(36) is 37 bytes; a guard byte after it.
        char buffer[UUIDLIB_GUID_LENGTH + 2];
        std::memset(buffer, '#', sizeof buffer);
        ASSERT_EQ(fn_guid_create(buffer), buffer);
        ASSERT_EQ(buffer[UUIDLIB_GUID_LENGTH + 1], '#');
        const std::string guid = buffer;
        ASSERT_EQ(guid.size(), 36u);
        for (size_t p = 0; p < guid.size(); ++p) {
            if (p == 8 || p == 13 || p == 18 || p == 23) {
                ASSERT_EQ(guid[p], '-');
            } else {
                ASSERT_TRUE(isHex(guid[p])) << guid;
            }
        }
        EXPECT_EQ(guid[14], '4');
        EXPECT_NE(std::string("89AB").find(guid[19]), std::string::npos) << guid;
        EXPECT_TRUE(seen.insert(guid).second);
        EXPECT_EQ(squash(guid.c_str()).size(), 22u);
    }
}

TEST(UuidLib, NewIdentifiersUseTheAlphabetAndFitTheBuffer) {
    const std::string alphabet = UUIDLIB_ALPHABET;
    ASSERT_EQ(alphabet.size(), 64u);
    for (size_t i = 1; i < alphabet.size(); ++i) ASSERT_LT(alphabet[i - 1], alphabet[i]);

    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        char buffer[UUIDLIB_UUID_LENGTH + 2];
        std::memset(buffer, '#', sizeof buffer);
        ASSERT_EQ(fn_uuid_create(buffer), buffer);
        ASSERT_EQ(buffer[UUIDLIB_UUID_LENGTH + 1], '#');
        const std::string uuid = buffer;
        ASSERT_EQ(uuid.size(), 22u);
        EXPECT_NE(std::string("!*01").find(uuid[0]), std::string::npos) << uuid;
        for (char c : uuid) EXPECT_NE(alphabet.find(c), std::string::npos) << uuid;
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

}  // namespace
