#pragma once
// Caps that bound what a peer can make us allocate with one message, and the
// MemoryBudget through which the decoders charge what they build against
// them. Plain values; any thread.
//
// The caps, and where they are applied:
//   maxFrameBytes         the frame's byte count (FrameDecoder) and the size of
//                         the serialised message Deserialize accepts.
//   maxDecompressedBytes  the size a compressed body expands to. A size the
//                         container declares (kinds 2 and 3) is checked before
//                         anything is allocated, every coder stops as soon as
//                         it has produced more, and output buffers grow with
//                         the bytes actually produced (at most
//                         kUpfrontOutputBytes reserved before the first one).
//                         It also bounds the bookkeeping of the parameters and
//                         streams of a message: kMessageEntryBytes each, so a
//                         body of tiny entries costs at most the body plus
//                         this cap.
//   maxDatasetBytes       the memory the datasets of one message take once
//                         built (see mem_table.h): each table object, each
//                         field definition with its column, each cell, and
//                         the bytes of the texts. The cells of an image are
//                         charged before its rows are built, its texts before
//                         they are copied into the table.
//   allowDatasets         false: a message that carries a dataset (an active
//                         image) is refused.
// A refusal is a MalformedMessageError; a container's declared size over the
// cap keeps its coder's own error (ELzrw1Exception).
//
//   shared                a budget of many decoders together (a server's
//                         memory for the requests it holds decoded). What a
//                         decode builds is taken from it before it is
//                         allocated: the decompressed body (its exact size,
//                         found by a first pass for Deflate, the declared
//                         size for the LZ containers), the parameter text,
//                         each stream, the bookkeeping and the datasets as
//                         they are charged. The body goes back when the
//                         decode ends; the decoded message keeps the rest
//                         and gives it back when it is cleared or destroyed.
//                         A message that does not fit throws
//                         MemoryBudgetExhaustedError (the message may be
//                         partly filled, its parameters first).
//
// Before login a session gets beforeLogin(frame cap): 64 KiB frames, bodies
// that expand to no more than the frame cap, no datasets (no command that
// passes the login gate takes one). After login it gets the settings' caps
// (afterLogin), 256 MiB each by default.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace protocol {

// A memory budget shared by decoders of many threads. Thread-safe. A
// budget owned by a std::shared_ptr is kept alive by the messages that hold
// some of it; one that is not must outlive them.
class SharedMemoryBudget : public std::enable_shared_from_this<SharedMemoryBudget> {
  public:
    virtual ~SharedMemoryBudget() = default;
    // Takes the bytes when they fit; answers whether it did.
    virtual bool take(size_t bytes) = 0;
    // Takes the bytes, waiting until the deadline for others to give back
    // enough; answers whether it did. By default it does not wait.
    virtual bool takeWithin(size_t bytes, std::chrono::steady_clock::time_point deadline) {
        (void)deadline;
        return take(bytes);
    }
    // Takes more bytes for a taker that already holds some (a reply half
    // built). One such taker at a time may wait until the deadline; the
    // others are refused at once, or takers that each hold part and wait for
    // more would hold the memory between them. By default it does not wait.
    virtual bool takeWhileHolding(size_t bytes, std::chrono::steady_clock::time_point deadline) {
        (void)deadline;
        return take(bytes);
    }
    virtual void give(size_t bytes) = 0;
    // What is left now (others may take it meanwhile).
    virtual size_t available() const = 0;
};

struct ProtocolLimits {
    static constexpr uint32_t kDefaultMaxFrameBytes = 256u << 20;              // 256 MiB
    static constexpr size_t kDefaultMaxDecompressedBytes = size_t{256} << 20;  // 256 MiB
    static constexpr size_t kDefaultMaxDatasetBytes = kDefaultMaxDecompressedBytes;
    static constexpr uint32_t kDefaultFrameBytesBeforeLogin = 64u << 10;  // 64 KiB

    uint32_t maxFrameBytes = kDefaultMaxFrameBytes;
    size_t maxDecompressedBytes = kDefaultMaxDecompressedBytes;
    size_t maxDatasetBytes = kDefaultMaxDatasetBytes;
    bool allowDatasets = true;
    SharedMemoryBudget* shared = nullptr;  // none: no budget beyond the caps

    // A session that has not logged in: frames and decompressed bodies up to
    // frameCap, datasets refused (and the empty dataset slots of a message
    // bounded by frameCap).
    static constexpr ProtocolLimits beforeLogin(uint32_t frameCap = kDefaultFrameBytesBeforeLogin) {
        ProtocolLimits limits;
        limits.maxFrameBytes = frameCap;
        limits.maxDecompressedBytes = frameCap;
        limits.maxDatasetBytes = frameCap;
        limits.allowDatasets = false;
        return limits;
    }

    // A logged-in session: the settings' frame and decompressed caps; the
    // datasets of a message may take as much memory as the decompressed cap.
    static constexpr ProtocolLimits afterLogin(uint32_t frameCap, size_t decompressedCap) {
        ProtocolLimits limits;
        limits.maxFrameBytes = frameCap;
        limits.maxDecompressedBytes = decompressedCap;
        limits.maxDatasetBytes = decompressedCap;
        return limits;
    }
};

// Bookkeeping charged per parameter or stream of a decoded message: a pair of
// strings with its slots in the message's name index, or a stream object
// with its owning slot.
inline constexpr size_t kMessageEntryBytes = 80;

// The most fields a dataset image may define: as many as a dataset loaded
// from a statement may have (no reply carries more, and no request needs
// more). A wider image is refused before its definitions are read.
inline constexpr int kMaxDatasetFields = 1024;

// The most a decoder reserves for its output before it has produced a byte;
// past that the output grows with what is produced.
inline constexpr size_t kUpfrontOutputBytes = size_t{1} << 20;

// What one decode has taken from a shared budget so far (none: takes always
// succeed and hold nothing); what it still holds goes back when it is
// destroyed. One decoder, one thread.
class SharedCharge {
  public:
    explicit SharedCharge(SharedMemoryBudget* budget) : m_budget(budget) {}
    ~SharedCharge() {
        if (m_budget && m_taken) m_budget->give(m_taken);
    }
    SharedCharge(const SharedCharge&) = delete;
    SharedCharge& operator=(const SharedCharge&) = delete;

    // Throws MemoryBudgetExhaustedError when the budget has not that much left.
    void take(size_t bytes);
    // Gives back part of what was taken.
    void give(size_t bytes);
    size_t taken() const { return m_taken; }
    // Hands what it holds to the caller, who gives it back later.
    size_t release() {
        const size_t taken = m_taken;
        m_taken = 0;
        return taken;
    }

  private:
    SharedMemoryBudget* const m_budget;
    size_t m_taken = 0;
};

// What a decoder may still build, in bytes. A charge that does not fit throws
// MalformedMessageError with the text given and leaves the budget as it was;
// with a shared charge, each charge is also taken from the shared budget
// before the bytes are built (MemoryBudgetExhaustedError when it has not
// enough left). One decoder, one thread.
class MemoryBudget {
  public:
    explicit MemoryBudget(size_t bytes, SharedCharge* shared = nullptr)
        : m_left(bytes), m_shared(shared) {}

    size_t left() const { return m_left; }
    void charge(size_t bytes, const char* what);
    // count * unitBytes, without overflow.
    void chargeEach(size_t count, size_t unitBytes, const char* what);

  private:
    size_t m_left;
    SharedCharge* m_shared;
};

}  // namespace protocol
