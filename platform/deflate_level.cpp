/*
 * Keeps one level per thread; each scope saves the previous one and restores it, so scopes must
 * end in reverse order.
 */
#include "platform/deflate_level.h"

#include <zlib.h>

namespace platform {

namespace {
thread_local int t_level = Z_DEFAULT_COMPRESSION;
}  // namespace

ScopedDeflateLevel::ScopedDeflateLevel(int level) : m_previous(t_level) {
    t_level = level;
}

ScopedDeflateLevel::~ScopedDeflateLevel() {
    t_level = m_previous;
}

int DefaultDeflateLevel() {
    return t_level;
}

}  // namespace platform
