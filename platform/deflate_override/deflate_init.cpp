// The program's start of a deflate stream, ahead of zlib's in the process's
// symbol scope (the link exports it): a stream asked for at the default
// level takes the level of the thread's ScopedDeflateLevel
// (platform/deflate_level.h); everything else goes to zlib's deflateInit_
// as it is.

#include <zlib.h>

#include "platform/deflate_level.h"
#include "platform/next_definition.h"

extern "C" __attribute__((visibility("default"))) int deflateInit_(z_streamp stream, int level,
                                                                   const char* version,
                                                                   int streamSize) {
    using DeflateInit = int (*)(z_streamp, int, const char*, int);
    static const auto next = platform::nextDefinition<DeflateInit>("deflateInit_");
    if (next == nullptr) return Z_VERSION_ERROR;
    if (level == Z_DEFAULT_COMPRESSION) level = platform::DefaultDeflateLevel();
    return next(stream, level, version, streamSize);
}
