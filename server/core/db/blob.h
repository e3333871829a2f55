#pragma once
// Blob: a move-only holder of an open Firebird blob, written or read whole.
// close() ends the blob (a written blob becomes usable as a parameter value
// only after it); the destructor cancels a blob still open, so a half-written
// blob is discarded. Every call on an attachment to a server is bounded
// (call_bound.h).
// Threads: one thread at a time.

#include <firebird/Interface.h>

#include <cstddef>
#include <string>

#include "server/core/db/call_bound.h"
#include "server/core/db/fb_status.h"

namespace server::db {

inline constexpr short kBlobSubTypeBinary = 0;
inline constexpr short kBlobSubTypeText = 1;
inline constexpr unsigned kCharsetIso8859_1 = 21;  // Firebird's id of ISO8859_1

class Blob {
  public:
    Blob() = default;
    ~Blob();
    Blob(Blob&& other) noexcept;
    Blob& operator=(Blob&& other) noexcept;
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    // Creates a new blob; id receives its identifier. A text blob is declared
    // as ISO-8859-1 text, so the engine converts it when the column has
    // another character set.
    static Blob create(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                       ISC_QUAD& id, short subType = kBlobSubTypeBinary);
    static Blob open(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                     const ISC_QUAD& id);

    bool isOpen() const { return m_blob != nullptr; }
    // Writes all bytes (in segments of at most 32 KiB).
    void write(const void* data, size_t size);
    // Appends every remaining byte of the blob to out.
    void readAll(std::string& out);
    void close();
    void cancel();

    // Writes a whole blob and closes it; returns its id.
    static ISC_QUAD writeWhole(Firebird::IAttachment* attachment,
                               Firebird::ITransaction* transaction, const void* data, size_t size,
                               short subType = kBlobSubTypeBinary);
    static std::string readWhole(Firebird::IAttachment* attachment,
                                 Firebird::ITransaction* transaction, const ISC_QUAD& id);

  private:
    Blob(Firebird::IBlob* blob, CallWatchRef watch) : m_blob(blob), m_watch(std::move(watch)) {}
    Firebird::IBlob* m_blob = nullptr;
    CallWatchRef m_watch;
};

}  // namespace server::db
