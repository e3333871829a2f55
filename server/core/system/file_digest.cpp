/*
 * Computes MD5 digests with OpenSSL as upper-case hexadecimal text, either in one call for bytes
 * already in memory or incrementally for a source read in pieces. Both overloads end in hexOf, so
 * the same bytes give the same text.
 */
#include "server/core/system/file_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace server::core {

namespace {

std::string hexOf(const unsigned char* digest, unsigned int length) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High four bits first: 0x3F gives '3', then 'F'.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 no disponible");
    return hexOf(digest, length);
}

std::string md5Hex(const protocol::StreamSource& source) {
    // Frees the OpenSSL context on each way out, the throws included.
    struct Context {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ~Context() { EVP_MD_CTX_free(ctx); }
    } context;
    if (!context.ctx || EVP_DigestInit_ex(context.ctx, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 no disponible");
    std::vector<uint8_t> piece(size_t{256} << 10);
    const uint64_t size = source.size();
    for (uint64_t at = 0; at < size;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size - at, piece.size()));
        const size_t got = source.readAt(at, piece.data(), want);
        // Zero before the size is reached means the source came up short; without the throw the
        // loop would not advance.
        if (got == 0) throw std::runtime_error("No se pudo leer el archivo");
        if (EVP_DigestUpdate(context.ctx, piece.data(), got) != 1)
            throw std::runtime_error("MD5 no disponible");
        // Advances by what was read, so a short read is followed by another from there.
        at += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.ctx, digest, &length) != 1)
        throw std::runtime_error("MD5 no disponible");
    return hexOf(digest, length);
}

}  // namespace server::core
