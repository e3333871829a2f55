/*
 * Turns a password into a self-describing text and later checks a candidate against it.
 * hashPassword and verifyPassword both go through derive, so they fold case and run PBKDF2 alike;
 * the salt and iteration count travel inside the stored text. Verification checks length, fields,
 * count and base64 first and reaches the costly derivation only when each part has the right
 * shape. matchesClearPassword stands apart and compares plain SHA-256 digests.
 */
#include "server/core/security/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>
#include <vector>

#include "protocol/latin1.h"

namespace server::security {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
// Both sizes are part of the stored format, since decodeBase64 demands them exactly: changing
// either makes verifyPassword refuse the hashes already stored. The longest text is 13 + 8 + 24 +
// 44 characters and three '$', 92 in all, within kMaxPasswordHashLength.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string encodeBase64(const unsigned char* data, std::size_t length) {
    // Sixteen bytes give 4 * ((16 + 2) / 3) = 24 characters. EVP_EncodeBlock also writes a closing
    // NUL, which falls on the string's own terminator.
    std::string out(4 * ((length + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data,
                                        static_cast<int>(length));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Decodes padded base64 of exactly `expected` bytes; false for anything else.
bool decodeBase64(std::string_view text, std::size_t expected, std::vector<unsigned char>& out) {
    if (text.empty() || text.size() % 4 != 0 || text.size() != 4 * ((expected + 2) / 3)) {
        return false;
    }
    // EVP_DecodeBlock counts '=' as decoded zero bytes, so the padding is subtracted to get the
    // real length: 24 characters decode to 18 bytes, and two '=' leave the 16 of a salt.
    std::size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    std::vector<unsigned char> buffer(text.size() / 4 * 3);
    const int decoded =
        EVP_DecodeBlock(buffer.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    if (decoded < 0 || static_cast<std::size_t>(decoded) < padding ||
        static_cast<std::size_t>(decoded) - padding != expected) {
        return false;
    }
    buffer.resize(expected);
    out = std::move(buffer);
    return true;
}

void derive(std::string_view password, const unsigned char* salt, int iterations,
            unsigned char* hash) {
    const std::string upper = protocol::upperLatin1(password);
    // Reads kSaltBytes from salt and writes kHashBytes to hash, so both buffers must be that
    // large. A library failure throws, out of verifyPassword too, and is not reported as a
    // mismatch.
    if (PKCS5_PBKDF2_HMAC(upper.data(), static_cast<int>(upper.size()), salt, kSaltBytes,
                          iterations, EVP_sha256(), kHashBytes, hash) != 1) {
        throw std::runtime_error("password hash: PBKDF2 failed");
    }
}

// Splits "a$b$c$d" into exactly four fields.
bool splitFields(std::string_view stored, std::string_view (&fields)[4]) {
    // The fields are views into the caller's text and may be empty ("a$$c$d" passes), so the
    // caller checks their content. Base64 has no '$', so the separators are unambiguous.
    for (int i = 0; i < 3; ++i) {
        const std::size_t dollar = stored.find('$');
        if (dollar == std::string_view::npos) return false;
        fields[i] = stored.substr(0, dollar);
        stored.remove_prefix(dollar + 1);
    }
    if (stored.find('$') != std::string_view::npos) return false;
    fields[3] = stored;
    return true;
}

}  // namespace

std::string hashPassword(std::string_view password, int iterations) {
    if (iterations < kMinPasswordHashIterations || iterations > kMaxPasswordHashIterations) {
        throw std::runtime_error("password hash: iteration count out of bounds");
    }
    unsigned char salt[kSaltBytes];
    // A new salt for each call makes two hashes of one password differ.
    if (RAND_bytes(salt, kSaltBytes) != 1) {
        throw std::runtime_error("password hash: no random salt");
    }
    unsigned char hash[kHashBytes];
    derive(password, salt, iterations, hash);
    std::string out(kScheme);
    out += '$';
    out += std::to_string(iterations);
    out += '$';
    out += encodeBase64(salt, kSaltBytes);
    out += '$';
    out += encodeBase64(hash, kHashBytes);
    return out;
}

bool verifyPassword(std::string_view password, std::string_view stored) {
    if (stored.size() > kMaxPasswordHashLength) return false;
    std::string_view fields[4];
    if (!splitFields(stored, fields) || fields[0] != kScheme) return false;

    int iterations = 0;
    const std::string_view count = fields[1];
    // Eight digits hold the upper bound, 10000000, and fit an int. Refusing a leading zero leaves
    // each count a single spelling; the end check below refuses a tail such as "1000x".
    if (count.empty() || count.size() > 8 || count.front() == '0') return false;
    const auto [end, error] =
        std::from_chars(count.data(), count.data() + count.size(), iterations);
    if (error != std::errc() || end != count.data() + count.size() ||
        iterations < kMinPasswordHashIterations || iterations > kMaxPasswordHashIterations) {
        return false;
    }
    std::vector<unsigned char> salt;
    std::vector<unsigned char> expected;
    if (!decodeBase64(fields[2], kSaltBytes, salt) ||
        !decodeBase64(fields[3], kHashBytes, expected)) {
        return false;
    }
    unsigned char actual[kHashBytes];
    derive(password, salt.data(), iterations, actual);
    return CRYPTO_memcmp(actual, expected.data(), kHashBytes) == 0;
}

bool matchesClearPassword(std::string_view password, std::string_view storedClear) {
    // Both upper-cased and digested, so the comparison runs in constant time
    // whatever their lengths.
    auto digest = [](std::string_view text, unsigned char(&out)[EVP_MAX_MD_SIZE]) {
        const std::string upper = protocol::upperLatin1(text);
        unsigned int size = 0;
        return EVP_Digest(upper.data(), upper.size(), out, &size, EVP_sha256(), nullptr) == 1 &&
               size == 32;
    };
    unsigned char sent[EVP_MAX_MD_SIZE];
    unsigned char stored[EVP_MAX_MD_SIZE];
    if (!digest(password, sent) || !digest(storedClear, stored)) return false;
    const bool same = CRYPTO_memcmp(sent, stored, 32) == 0;
    // Two empty texts have equal digests, so without the second test an empty password would match
    // an empty stored text.
    return same && !storedClear.empty();
}

const std::string& unmatchablePasswordHash() {
    // Initialised once even when several threads arrive together. The first call pays for a whole
    // derivation, and if it throws, the next call tries again.
    static const std::string hash = [] {
        unsigned char secret[24];
        if (RAND_bytes(secret, sizeof secret) != 1) {
            throw std::runtime_error("password hash: no random secret");
        }
        return hashPassword(std::string_view(reinterpret_cast<const char*>(secret), sizeof secret));
    }();
    return hash;
}

}  // namespace server::security
