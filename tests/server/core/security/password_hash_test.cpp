// Stored password hashes: round trip, case-insensitivity, salting, the
// encoded form, and stored values that must never match.
#include "server/core/security/password_hash.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "protocol/latin1.h"

namespace server::security {
namespace {

constexpr int kFast = kMinPasswordHashIterations;  // keeps the tests quick

TEST(PasswordHash, MatchesItsOwnPasswordInAnyCase) {
    const std::string stored = hashPassword("Kotar", kFast);
    const struct {
        const char* password;
        bool matches;
    } cases[] = {
        {"KOTAR", true}, {"kotar", true}, {"KoTaR", true}, {"KOTAR ", false},
        {"KOTA", false}, {"", false},     {"KUVA", false}, {"KOTARX", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verifyPassword(c.password, stored), c.matches) << c.password;
    }
}

TEST(PasswordHash, UpperCasesIso88591Letters) {
    EXPECT_EQ(protocol::upperLatin1("a\xF1o z\xE9"), "A\xD1O Z\xC9");
    // Division sign, y with diaeresis, sharp s and digits stay as they are.
    EXPECT_EQ(protocol::upperLatin1("\xF7\xFF\xDF"
                                    "09"),
              "\xF7\xFF\xDF"
              "09");
    const std::string stored = hashPassword(
        "contrase\xF1"
        "a",
        kFast);
    EXPECT_TRUE(
        verifyPassword("CONTRASE\xD1"
                       "A",
                       stored));
    EXPECT_FALSE(verifyPassword("CONTRASENA", stored));
}

TEST(PasswordHash, EncodedFormIsSchemeIterationsSaltAndHash) {
    const std::string stored = hashPassword("KUVA");
    EXPECT_EQ(stored.rfind("pbkdf2-sha256$100000$", 0), 0u) << stored;
    EXPECT_LE(stored.size(), kMaxPasswordHashLength);
    // 16-byte salt and 32-byte hash in padded base64: 24 and 44 characters.
    const std::size_t saltStart = stored.find('$', 14) + 1;
    const std::size_t hashStart = stored.find('$', saltStart) + 1;
    EXPECT_EQ(hashStart - saltStart - 1, 24u);
    EXPECT_EQ(stored.size() - hashStart, 44u);
    EXPECT_TRUE(verifyPassword("kuva", stored));
}

TEST(PasswordHash, SaltMakesEveryHashDifferent) {
    const std::string a = hashPassword("KOTAR", kFast);
    const std::string b = hashPassword("KOTAR", kFast);
    EXPECT_NE(a, b);
    EXPECT_TRUE(verifyPassword("KOTAR", a));
    EXPECT_TRUE(verifyPassword("KOTAR", b));
}

TEST(PasswordHash, RefusesIterationCountsOutOfBounds) {
    EXPECT_THROW(hashPassword("X", kMinPasswordHashIterations - 1), std::runtime_error);
    EXPECT_THROW(hashPassword("X", kMaxPasswordHashIterations + 1), std::runtime_error);
    EXPECT_THROW(hashPassword("X", 0), std::runtime_error);
}

TEST(PasswordHash, MalformedStoredValuesNeverMatch) {
    const std::string good = hashPassword("KOTAR", kFast);
    ASSERT_TRUE(verifyPassword("KOTAR", good));
    const std::size_t saltStart = good.find('$', 14) + 1;
    const std::size_t hashStart = good.find('$', saltStart) + 1;
    const std::string salt = good.substr(saltStart, hashStart - saltStart - 1);
    const std::string hash = good.substr(hashStart);
    const std::string prefix = "pbkdf2-sha256$1000$";

    const std::string refused[] = {
        "",
        "KOTAR",                                         // clear text
        "********************",                          // the wire's placeholder
        "pbkdf2-sha1$1000$" + salt + "$" + hash,         // other scheme
        "pbkdf2-sha256$999$" + salt + "$" + hash,        // below the bound
        "pbkdf2-sha256$10000001$" + salt + "$" + hash,   // above the bound
        "pbkdf2-sha256$01000$" + salt + "$" + hash,      // leading zero
        "pbkdf2-sha256$1e3$" + salt + "$" + hash,        // not a number
        "pbkdf2-sha256$$" + salt + "$" + hash,           // empty count
        prefix + salt + "$" + hash + "$",                // a fifth field
        prefix + salt + hash,                            // three fields
        prefix + salt.substr(4) + "$" + hash,            // short salt
        prefix + salt + "$" + hash.substr(0, 40),        // short hash
        prefix + salt + "$" + hash + "AAAA",             // long hash
        prefix + salt + "$" + std::string(44, '!'),      // not base64
        prefix + salt + "$" + hash.substr(0, 43) + "!",  // one bad character
        prefix + std::string(200, 'A'),                  // oversized
    };
    for (const std::string& stored : refused) {
        EXPECT_FALSE(verifyPassword("KOTAR", stored)) << stored;
    }
    // A changed hash character no longer matches.
    std::string flipped = good;
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(verifyPassword("KOTAR", flipped));
}

}  // namespace
}  // namespace server::security
