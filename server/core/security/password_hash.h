#pragma once
// Password hashing for the login accounts. A password is never stored: the
// database keeps a salted PBKDF2-HMAC-SHA256 hash of its upper-cased text,
// so that comparison stays case-insensitive like the accounts always were.
//
// Stored form (ASCII, at most kMaxPasswordHashLength characters):
//     pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>
// with a random 16-byte salt and a 32-byte hash. kPasswordHashIterations
// (100000) costs about 35 ms per hash on a current x86-64 core: slow enough
// to make guessing expensive, fast enough for a login.
//
// Texts are ISO-8859-1 bytes (the wire's and the database's encoding);
// upper-casing maps a-z and the accented small letters of ISO-8859-1
// (0xE0-0xFE except 0xF7) to their capitals. Pure functions, thread-safe.

#include <cstddef>
#include <string>
#include <string_view>

namespace server::security {

inline constexpr int kPasswordHashIterations = 100000;
// Bounds accepted when a stored hash is read back: a damaged or hostile
// value cannot make a login spin for minutes.
inline constexpr int kMinPasswordHashIterations = 1000;
inline constexpr int kMaxPasswordHashIterations = 10'000'000;
inline constexpr std::size_t kMaxPasswordHashLength = 128;

// A new stored hash of the upper-cased password. Throws std::runtime_error
// when the random source or the hash function fails, or iterations is outside
// the bounds above.
std::string hashPassword(std::string_view password, int iterations = kPasswordHashIterations);

// A stored hash that no password matches (of a random text, made once per
// process): checked where there is no stored hash, so a refusal costs the
// same time whether or not the account has one.
const std::string& unmatchablePasswordHash();

// Whether password (any case) matches a stored hash. A malformed stored value
// (wrong scheme, bad base64, wrong sizes, iterations out of bounds, empty)
// never matches. The final comparison runs in constant time.
bool verifyPassword(std::string_view password, std::string_view stored);

// Whether password (any case) matches a password stored in clear by another
// program (compared upper-cased, in constant time). An empty stored text
// never matches.
bool matchesClearPassword(std::string_view password, std::string_view storedClear);

}  // namespace server::security
