#pragma once
// The level of the deflate streams a thread starts at zlib's default level,
// changed for a while.
//
// A library that compresses through zlib at the default level and offers
// no setting of its own (Qt's PDF writer deflates every page that way) can
// be asked for another level: while a ScopedDeflateLevel lives on a thread,
// a deflate stream that thread starts with Z_DEFAULT_COMPRESSION takes the
// scope's level instead. A stream started with an explicit level, or on
// another thread, is left as it is.
//
// The change takes effect in a program that links the deflate start of
// platform/deflate_override (which stands before zlib's in the process's
// symbol scope); elsewhere a scope changes nothing. Scopes nest.

namespace platform {

class ScopedDeflateLevel {
  public:
    explicit ScopedDeflateLevel(int level);
    ~ScopedDeflateLevel();
    ScopedDeflateLevel(const ScopedDeflateLevel&) = delete;
    ScopedDeflateLevel& operator=(const ScopedDeflateLevel&) = delete;

  private:
    int m_previous;
};

// The level a default-level stream started on this thread now takes:
// Z_DEFAULT_COMPRESSION while no scope lives.
int DefaultDeflateLevel();

}  // namespace platform
