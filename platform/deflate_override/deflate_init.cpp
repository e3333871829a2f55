// The program's start of a deflate stream, ahead of zlib's in the process's
// symbol scope (the link exports it): a stream asked for at the default
// level takes the level of the thread's ScopedDeflateLevel
// (platform/deflate_level.h); everything else goes to zlib's deflateInit_
// as it is.

#include <dlfcn.h>
#include <zlib.h>

#include "platform/deflate_level.h"

namespace {

using DeflateInitFunction = int (*)(z_streamp, int, const char*, int);

DeflateInitFunction zlibDeflateInit() {
    static const auto next =
        reinterpret_cast<DeflateInitFunction>(dlsym(RTLD_NEXT, "deflateInit_"));
    return next;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int deflateInit_(z_streamp stream, int level,
                                                                   const char* version,
                                                                   int streamSize) {
    const DeflateInitFunction next = zlibDeflateInit();
    if (next == nullptr) return Z_VERSION_ERROR;
    if (level == Z_DEFAULT_COMPRESSION) level = platform::DefaultDeflateLevel();
    return next(stream, level, version, streamSize);
}
