/* uuidlib: GUID and identifier functions for the database engine. */
#include "uuidlib.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

/* The position of a symbol is its 6-bit value: 0 is !, 1 is *, 2 is the digit 0. Since the symbols
   ascend, comparing two identifiers byte by byte orders them like their numbers. */
static const char kAlphabet[] = UUIDLIB_ALPHABET;
static const char kHexDigits[] = "0123456789ABCDEF";

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

/* Reads the 16 bytes of a GUID text in text order (group 1 first). */
static int parse_guid_text(const char* text, uint8_t bytes[16]) {
    int b = 0;
    for (int i = 0; i < UUIDLIB_GUID_LENGTH; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return -1;
            continue;
        }
        const int high = hex_value(text[i]);
        if (high < 0) return -1;
        /* Each group has an even number of digits, so the second digit of a pair never falls on a
           hyphen position. A text that ends early is refused at its terminator, which is neither a
           digit nor a hyphen. */
        const int low = hex_value(text[++i]);
        if (low < 0) return -1;
        bytes[b++] = (uint8_t)(high * 16 + low);
    }
    return text[UUIDLIB_GUID_LENGTH] == '\0' ? 0 : -1;
}

int uuidlib_guid_text_to_uuid(const char* guid, char* out) {
    uint8_t t[16];
    if (out == NULL) return -1;
    /* Emptied before guid is read, so a failed parse leaves the empty text. For the same reason
       guid and out must be separate buffers. */
    out[0] = '\0';
    if (guid == NULL || parse_guid_text(guid, t) != 0) return -1;

    /* The number, most significant byte first: group 5 (t[10..15]), group 4
     * swapped (t[9], t[8]), group 3 (t[6], t[7]), group 2 (t[4], t[5]),
     * group 1 (t[0..3]). */
    const uint8_t n[16] = {t[10], t[11], t[12], t[13], t[14], t[15], t[9], t[8],
                           t[6],  t[7],  t[4],  t[5],  t[0],  t[1],  t[2], t[3]};
    uint64_t high = 0;
    uint64_t low = 0;
    for (int i = 0; i < 8; ++i) {
        high = (high << 8) | n[i];
        low = (low << 8) | n[i + 8];
    }
    /* Symbol k (0-based) holds bits (126 - 6k) upwards; symbol 0 has 2 bits. */
    for (int k = 0; k < UUIDLIB_UUID_LENGTH; ++k) {
        const int shift = 126 - 6 * k;
        uint64_t value;
        if (shift >= 64) {
            value = high >> (shift - 64);
        } else if (shift > 58) {
            /* Only k = 11 gets here, with shift 60: low >> 60 gives the lower 4 bits of the symbol
               and high << 4 the upper 2. The mask below drops the rest. */
            value = (low >> shift) | (high << (64 - shift));
        } else {
            value = low >> shift;
        }
        out[k] = kAlphabet[value & (k == 0 ? 0x3u : 0x3Fu)];
    }
    out[UUIDLIB_UUID_LENGTH] = '\0';
    return 0;
}

static int random_bytes(uint8_t* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        /* One call may deliver fewer bytes than asked, so the loop goes on from done. An error
           other than an interruption leads to the device file. */
        const ssize_t got = getrandom(buffer + done, length - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += (size_t)got;
    }
    if (done == length) return 0;

    /* Kernels without getrandom: the device file. */
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    done = 0;
    while (done < length) {
        const ssize_t got = read(fd, buffer + done, length - done);
        if (got < 0 && errno == EINTR) continue;
        /* End of file counts as failure; going on would loop forever. */
        if (got <= 0) break;
        done += (size_t)got;
    }
    close(fd);
    return done == length ? 0 : -1;
}

int uuidlib_new_guid_text(char* out) {
    uint8_t bytes[16];
    if (out == NULL) return -1;
    out[0] = '\0';
    if (random_bytes(bytes, sizeof bytes) != 0) return -1;
    /* Keeps the low half of the byte and fixes the high half: 0xAB becomes 0x4B. With the 2 bits
       fixed below, 122 random bits remain. */
    bytes[6] = (uint8_t)((bytes[6] & 0x0F) | 0x40); /* version 4 */
    bytes[8] = (uint8_t)((bytes[8] & 0x3F) | 0x80); /* RFC 4122 variant */

    int pos = 0;
    for (int i = 0; i < 16; ++i) {
        /* Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits, so pos ends at 36. */
        if (i == 4 || i == 6 || i == 8 || i == 10) out[pos++] = '-';
        out[pos++] = kHexDigits[bytes[i] >> 4];
        out[pos++] = kHexDigits[bytes[i] & 0x0F];
    }
    out[pos] = '\0';
    return 0;
}

char* fn_guid_create(char* guid) {
    /* The status can be dropped: on failure the buffer already holds the empty text. */
    uuidlib_new_guid_text(guid);
    return guid;
}

char* fn_squash_guid(const char* guid, char* uuid) {
    uuidlib_guid_text_to_uuid(guid, uuid);
    return uuid;
}

char* fn_uuid_create(char* uuid) {
    char guid[UUIDLIB_GUID_LENGTH + 1];
    if (uuid == NULL) return uuid;
    uuid[0] = '\0';
    if (uuidlib_new_guid_text(guid) == 0) uuidlib_guid_text_to_uuid(guid, uuid);
    return uuid;
}
