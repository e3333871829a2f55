#pragma once
/* uuidlib: the external-function library that the main database declares
 * (GUID_CREATE, GUID_TO_UUID, UUID_CREATE, module 'uuidlib'). Plain C with
 * the engine's calling convention for CSTRING arguments: every argument is a
 * pointer to a NUL-terminated buffer, and a CSTRING(n) result buffer has
 * room for n characters plus the terminator (the engine allocates it and
 * hands it in as the parameter named by RETURNS PARAMETER).
 *
 * An identifier is a GUID rewritten as 22 symbols of a 64-symbol alphabet
 * (UUIDLIB_ALPHABET, ascending in character code): the 128-bit number whose
 * hexadecimal digits are, most significant first, group 5 of the GUID text,
 * group 4 with its two bytes swapped, group 3, group 2, group 1; written in
 * base 64, the first symbol carrying the top 2 bits and each other 6 bits.
 *
 * Every function is reentrant and thread-safe; none allocates. A result
 * that cannot be produced (malformed GUID text, no random source) is the
 * empty text, since an external function has no way to raise. */

#ifdef __cplusplus
extern "C" {
#endif

#define UUIDLIB_ALPHABET "!*0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
#define UUIDLIB_GUID_LENGTH 36
#define UUIDLIB_UUID_LENGTH 22

#if defined(__GNUC__)
#define UUIDLIB_EXPORT __attribute__((visibility("default")))
#else
#define UUIDLIB_EXPORT
#endif

/* The identifier of a GUID text XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX
 * (hexadecimal digits of either case, no braces) into out (23 bytes).
 * Returns 0, or -1 for a text of another shape (out is then ""). */
UUIDLIB_EXPORT int uuidlib_guid_text_to_uuid(const char* guid, char* out);

/* A new random (version 4) GUID text, upper case, into out (37 bytes).
 * Returns 0, or -1 when the system's random source fails (out is ""). */
UUIDLIB_EXPORT int uuidlib_new_guid_text(char* out);

/* Entry points named by the declarations. */

/* GUID_CREATE: CSTRING(36) RETURNS PARAMETER 1. */
UUIDLIB_EXPORT char* fn_guid_create(char* guid);

/* GUID_TO_UUID: CSTRING(36), CSTRING(22) RETURNS PARAMETER 2. */
UUIDLIB_EXPORT char* fn_squash_guid(const char* guid, char* uuid);

/* UUID_CREATE: CSTRING(22) RETURNS PARAMETER 1. */
UUIDLIB_EXPORT char* fn_uuid_create(char* uuid);

#ifdef __cplusplus
}
#endif
