/*
 * Writes and reads Firebird blobs segment by segment, each library call going through boundedCall
 * with the watch of the blob's attachment. create and open look that watch up once and the holder
 * keeps it for the blob's life. writeWhole and readWhole run the full sequence of open, transfer
 * and close; if a step throws, the local holder's destructor cancels the blob.
 */
#include "server/core/db/blob.h"

#include <algorithm>
#include <utility>

#include "server/core/db/bounded_call.h"

namespace server::db {
namespace {
// Below 65535, the longest segment Firebird's 16-bit segment length can express.
constexpr size_t kSegmentSize = 32 * 1024;
}

Blob::~Blob() {
    closeOrRelease(m_blob, m_watch,
                   [](Firebird::IBlob* blob, auto* status) { blob->cancel(status); });
}

Blob::Blob(Blob&& other) noexcept
    : m_blob(std::exchange(other.m_blob, nullptr)), m_watch(std::move(other.m_watch)) {}

Blob& Blob::operator=(Blob&& other) noexcept {
    if (this != &other) {
        // old takes the blob held until now and cancels it, if still open, at the end of this
        // block; an unfinished write is lost unless close() came first.
        Blob old(std::move(*this));
        m_blob = std::exchange(other.m_blob, nullptr);
        m_watch = std::move(other.m_watch);
    }
    return *this;
}

Blob Blob::create(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                  ISC_QUAD& id, short subType) {
    // Text is declared as ISO-8859-1: the engine transliterates it when the
    // target column has another character set. (Firebird 3's XPB builder
    // has no BPB kind, so the few bytes are laid out here.)
    static constexpr unsigned char kTextBpb[] = {
        isc_bpb_version1,
        isc_bpb_type,
        1,
        isc_bpb_type_segmented,
        isc_bpb_source_type,
        1,
        static_cast<unsigned char>(kBlobSubTypeText),
        isc_bpb_source_interp,
        1,
        static_cast<unsigned char>(kCharsetIso8859_1),
        isc_bpb_target_type,
        1,
        static_cast<unsigned char>(kBlobSubTypeText),
        isc_bpb_target_interp,
        1,
        static_cast<unsigned char>(kCharsetIso8859_1),
    };
    // Any other subtype is created without a parameter block, so its bytes are stored without
    // conversion.
    const bool text = subType == kBlobSubTypeText;
    CallWatchRef watch = watchOf(attachment);
    Firebird::IBlob* blob = boundedCall(watch, [&](auto* status) {
        return text ? attachment->createBlob(status, transaction, &id, sizeof kTextBpb, kTextBpb)
                    : attachment->createBlob(status, transaction, &id, 0, nullptr);
    });
    return Blob(blob, std::move(watch));
}

Blob Blob::open(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                const ISC_QUAD& id) {
    // openBlob takes a pointer to a non-const id, so it gets a copy and the caller's stays
    // untouched.
    ISC_QUAD copy = id;
    CallWatchRef watch = watchOf(attachment);
    Firebird::IBlob* blob = boundedCall(watch, [&](auto* status) {
        return attachment->openBlob(status, transaction, &copy, 0, nullptr);
    });
    return Blob(blob, std::move(watch));
}

void Blob::write(const void* data, size_t size) {
    if (!m_blob) throw DbError("Write to a closed blob");
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // 70000 bytes go out as 32768, 32768 and 4464. The minimum is taken in size_t before the
        // cast, so a huge size is not cut short; size 0 writes no segment.
        unsigned n = static_cast<unsigned>(std::min(size, kSegmentSize));
        boundedCall(m_watch, [&](auto* status) { m_blob->putSegment(status, n, p); });
        p += n;
        size -= n;
    }
}

void Blob::readAll(std::string& out) {
    if (!m_blob) throw DbError("Read from a closed blob");
    char buffer[kSegmentSize];
    for (;;) {
        unsigned got = 0;
        const int rc = boundedCall(m_watch, [&](auto* status) {
            return m_blob->getSegment(status, sizeof buffer, buffer, &got);
        });
        // RESULT_SEGMENT means the segment is longer than the buffer: the part read is kept and
        // the next turn fetches the rest. Errors do not reach this test, since boundedCall throws
        // them.
        if (rc == Firebird::IStatus::RESULT_OK || rc == Firebird::IStatus::RESULT_SEGMENT) {
            out.append(buffer, got);
        } else {
            break;  // RESULT_NO_DATA
        }
    }
}

void Blob::close() {
    if (!m_blob) return;
    boundedCall(m_watch, [&](auto* status) { m_blob->close(status); });
    // Reached only on success, when the library has freed the handle; after a failure the pointer
    // stays for the destructor to end.
    m_blob = nullptr;
}

void Blob::cancel() {
    if (!m_blob) return;
    boundedCall(m_watch, [&](auto* status) { m_blob->cancel(status); });
    m_blob = nullptr;
}

ISC_QUAD Blob::writeWhole(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                          const void* data, size_t size, short subType) {
    ISC_QUAD id{};
    Blob blob = create(attachment, transaction, id, subType);
    blob.write(data, size);
    // The id is good for use as a parameter value only from here on, so close() must succeed
    // before it is returned.
    blob.close();
    return id;
}

std::string Blob::readWhole(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                            const ISC_QUAD& id) {
    std::string out;
    Blob blob = open(attachment, transaction, id);
    blob.readAll(out);
    blob.close();
    return out;
}

}  // namespace server::db
