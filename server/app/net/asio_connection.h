#pragma once
// AsioConnection: one accepted TCP connection of a listener, as sessions and
// nodes see it (SessionConnection). It reads frames with a FrameDecoder and
// hands each payload to its owner's frame handler, and writes the frames it
// is given from an outgoing queue, one write in flight, so a sender never
// waits for the network.
//
// Writing: when nothing is queued and no write is in flight, send() writes
// the frame itself, in the sender's thread (a worker, or the I/O thread
// that runs an inline request), with one non-blocking write: a reply then
// needs no trip through the strand. What the socket does not take at once
// stays queued (the frame and how much of it went) and the strand writes
// the rest, as it writes every queued frame. The queue's lock
// serialises that write with the strand's (m_writing) and with closing the
// socket, so it never touches a closed or reused descriptor; Asio's read on
// the strand may run meanwhile (a read and a write of one socket do not
// share state).
//
// Limits (ConnectionLimits). The owner gives start() a login probe, asked on
// the strand; a connection without one never counts as logged in.
//  - Frame cap: maxFrameBeforeLogin until the peer has logged in,
//    maxFrameBytes after. A broken frame (negative count, or a count above
//    the cap) closes the connection.
//  - Deadlines, each a steady timer on the connection's strand that sleeps
//    until its deadline and looks again when it wakes (a deadline moved
//    later only moves the next look):
//
//      bytes in    ....[c c c c p p p ... p][c c c c p ...
//                       |                  |  |
//      frame            |<--frameTimeout-->|  |<--frameTimeout-- ...
//                       first byte of the    a new frame, a new deadline
//                       count; the last
//                       byte of the frame
//                       ends the deadline
//
//      idle        |<--idleTimeoutBeforeLogin-->|
//                  start    |<--idleTimeoutBeforeLogin-->|
//                           each complete frame starts it again
//
//      login       |<--loginDeadline-->|
//                  start               whatever the peer sent meanwhile
//
//    When the frame deadline passes the connection is closed, logged in or
//    not. When the idle deadline passes the connection is closed unless the
//    peer has logged in: a logged-in peer may stay idle without limit (its
//    idle deadline only rolls on, so the rule is back if it logs out). The
//    login deadline is the lifetime of a connection that has not logged in:
//    frames (a SYSTEM_INFO every few seconds, say) do not move it, so a peer
//    cannot hold a slot without logging in; once logged in it rolls on like
//    the idle deadline. A time-out of zero turns its deadline off. Each
//    close is logged.
//  - Outgoing queue: the replies not yet written are bounded, the frame
//    being written included until its last byte is taken. A frame that
//    would take what waits past maxQueuedBytes closes the connection (its
//    frames are dropped rather than held without limit, and the close is
//    logged); a frame sent when nothing waits is always taken, so one large
//    reply to a peer that reads it is never refused, but it counts against
//    the cap while it is written: while more than maxQueuedBytes wait, the
//    peer must take at least maxQueuedBytes of them in each writeTimeout
//    (from the moment they went past the cap, or since it last took that
//    much), or the connection is closed (and logged) and what waits let go,
//    so a peer that stops reading holds a large reply no longer than that.
//    The replies waiting on
//    all connections together (unsentTotal) are held to their cap without
//    exception: a frame whose unwritten part would take the total past it
//    closes its connection (and is logged).
//    A sourced frame (a file in a reply, sendSourced) counts what it holds
//    in memory: its message bytes and one piece of its file
//    (kSourcePieceBytes), read from the file each time the socket has
//    taken the last.
//  - Frame memory (setFrameAdmission): a frame of at least `fromBytes` is
//    admitted before any of its body is held; one that is not waits,
//    nothing read meanwhile, tried again every frameMemoryRetry; past
//    frameMemoryWait it is read and dropped but for its first
//    kPeekFrameBytes, handed to the frame handler with frameSkipped() true
//    (so it can answer busy). A frame admitted whose memory the system
//    refuses (a limit on the process's size) goes the same way at once.
//    What the admission holds goes with the frame once the handler is done
//    with it. Memory refused while reading anything else (std::bad_alloc)
//    closes the connection (logged), never the I/O thread.
//  - Frame memory before login: the admission asks for frames of at least
//    `fromBytesBeforeLogin` (a small total of their own, kept by the
//    owner), a piece at a time as their bytes arrive (a count announced
//    and never sent holds nothing); a piece that does not fit waits as
//    above, and a frame skipped before login keeps only
//    kPeekFrameBytesBeforeLogin (what its earlier pieces held goes with it).
//  - Where a handler runs (setFrameRunner): the runner may take a frame to
//    hand to the handler in a thread of its own (decoding a large or
//    compressed request holds no I/O thread); the connection then reads
//    nothing, and hands no other frame, until the handler has returned,
//    and goes on on the strand from there, as after a handler run in place.
//    The handler's questions (frameSkipped, deferFrame ...) hold there too.
//  - A frame handler may put its frame off (deferFrame): the connection
//    reads nothing more, hands the same frame again after the pause, and
//    then goes on with what follows, in order. How long a frame may wait
//    is the handler's to bound (frameDeferredFor).
// A read or write error closes the connection too. The close handler runs
// once, on the connection's strand, after the last frame handler returned.
// An exception out of a frame or close handler is logged; the frame is
// dropped and the connection goes on.
//
// Ownership: the listener makes the connection and keeps it alive through
// the pending operations (shared_from_this); sessions hold it through
// their SessionConnection pointer.
// Threads: send(), connected() and close() from any thread; start() once,
// from the accept handler; the handlers and the probe run on the
// io_context's threads, one at a time per connection.

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "protocol/byte_stream.h"
#include "protocol/frame.h"
#include "protocol/protocol_limits.h"
#include "server/core/context/session_connection.h"

namespace server::net {

// No request a peer may send before login needs more (a login, a system or
// update query: a few parameter lines).
inline constexpr uint32_t kDefaultMaxFrameBeforeLogin = 64u << 10;
inline constexpr uint32_t kDefaultMaxFrameBytes = 256u << 20;
inline constexpr std::chrono::milliseconds kDefaultFrameTimeout{30'000};
inline constexpr std::chrono::milliseconds kDefaultIdleTimeoutBeforeLogin{60'000};
inline constexpr std::chrono::milliseconds kDefaultLoginDeadline{120'000};
inline constexpr size_t kDefaultMaxQueuedBytes = size_t{32} << 20;
// A sourced frame's file is read and written a piece of this size at a time.
inline constexpr size_t kSourcePieceBytes = size_t{128} << 10;
// A queued frame is written this much at a time.
inline constexpr size_t kWritePieceBytes = size_t{1} << 20;
// What is kept of a frame that did not fit in memory, to answer it.
inline constexpr size_t kPeekFrameBytes = size_t{64} << 10;
inline constexpr size_t kPeekFrameBytesBeforeLogin = size_t{4} << 10;

// The replies waiting unread on every connection of a server together, and
// their cap. Thread-safe.
struct UnsentReplies {
    explicit UnsentReplies(size_t capBytes) : cap(capBytes) {}
    const size_t cap;
    std::atomic<size_t> bytes{0};
};

struct ConnectionLimits {
    uint32_t maxFrameBeforeLogin = kDefaultMaxFrameBeforeLogin;
    uint32_t maxFrameBytes = kDefaultMaxFrameBytes;  // once logged in
    // What a logged-in peer's compressed body may expand to (before login:
    // maxFrameBeforeLogin, and no datasets; see protocol_limits.h).
    size_t maxDecompressedBytes = protocol::ProtocolLimits::kDefaultMaxDecompressedBytes;
    std::chrono::milliseconds frameTimeout = kDefaultFrameTimeout;                      // 0: none
    std::chrono::milliseconds idleTimeoutBeforeLogin = kDefaultIdleTimeoutBeforeLogin;  // 0: none
    std::chrono::milliseconds loginDeadline = kDefaultLoginDeadline;                    // 0: none
    size_t maxQueuedBytes = kDefaultMaxQueuedBytes;  // replies not yet written
    // How long a peer with more than maxQueuedBytes waiting may take to take
    // maxQueuedBytes of them (0: no limit).
    std::chrono::milliseconds writeTimeout = kDefaultFrameTimeout;
    // Shared by the server's connections; none: no cap beyond each one's.
    std::shared_ptr<UnsentReplies> unsentTotal;
    // How long a frame waits for its memory (setFrameAdmission).
    std::chrono::milliseconds frameMemoryWait{5000};
    std::chrono::milliseconds frameMemoryRetry{50};
};

class AsioConnection final : public server::core::SessionConnection,
                             public std::enable_shared_from_this<AsioConnection> {
  public:
    using FrameHandler = std::function<void(protocol::ByteStream& payload)>;
    using CloseHandler = std::function<void()>;
    // Whether the peer has logged in.
    using LoginProbe = std::function<bool()>;
    // Grants the memory of a frame of that many bytes: answers whether it
    // did, with what holds it (released when the frame is done with).
    using FrameAdmission = std::function<bool(size_t bytes, std::shared_ptr<void>& hold)>;

    AsioConnection(asio::ip::tcp::socket socket, ConnectionLimits limits = {});
    ~AsioConnection() override;
    AsioConnection(const AsioConnection&) = delete;
    AsioConnection& operator=(const AsioConnection&) = delete;

    // Takes a frame to run its handler elsewhere: answers false to leave it
    // to the strand, or true having taken `handle`, which it calls once, in
    // another thread, to run the handler on the frame.
    using FrameRunner =
        std::function<bool(const protocol::ByteStream& payload, std::function<void()> handle)>;

    // Before start(): frames of at least fromBytes (fromBytesBeforeLogin
    // until the peer has logged in) ask the admission first.
    void setFrameAdmission(FrameAdmission admit, uint32_t fromBytes, uint32_t fromBytesBeforeLogin);
    // Before start().
    void setFrameRunner(FrameRunner runner);
    // Starts reading and the deadlines with the handlers.
    void start(FrameHandler onFrame, CloseHandler onClose, LoginProbe loggedIn = {});

    void send(server::core::Frame frame) override;
    void sendSourced(std::shared_ptr<const server::core::SourcedFrame> frame) override;
    bool connected() const override { return !m_closed.load(); }
    void close() override;
    std::string peerText() const override { return m_peer; }
    std::string peerAddress() const override { return m_peerAddress; }
    size_t unsentBytes() const override;

    size_t queuedFrames() const;
    // Whether the peer has sent bytes that wait in the socket, unread (a
    // connection not started yet, or between reads); false once closed.
    bool hasUnreadBytes();
    // What the peer has sent so far: nothing, bytes of which no whole frame
    // was handed on yet (a connection not started yet that has bytes
    // waiting counts so), or whole frames. Any thread.
    enum class Sent { Nothing, Bytes, Frames };
    Sent sent();
    // Whether the peer waits for the server: it sent more whole frames than
    // frames were sent to it (a request not answered yet), or bytes of it
    // wait unread in the socket. Any thread.
    bool awaitsServer();

    // From the frame handler only (on the strand): the frame being handled
    // is handed again after `pause`, and nothing is read meanwhile.
    void deferFrame(std::chrono::milliseconds pause);
    // From the frame handler only: how long the frame being handled has
    // been put off so far (zero for a frame handed the first time).
    std::chrono::milliseconds frameDeferredFor() const;
    // From the frame handler only: a mark the handler keeps with the frame
    // it put off (0 for a frame handed the first time).
    uint64_t deferMark() const { return m_deferMark; }
    void setDeferMark(uint64_t mark) { m_deferMark = mark; }
    // From the frame handler only: the payload holds only the first bytes of
    // a frame that got no memory (see setFrameAdmission).
    bool frameSkipped() const { return m_skipped; }
    // From the frame handler only, for a skipped frame: what its bytes told
    // of its request as they went by (FrameDecoder::skippedRequest).
    const protocol::RequestPeek& skippedRequest() const { return m_decoder.skippedRequest(); }

  private:
    using Clock = std::chrono::steady_clock;

    // A deadline and the timer that watches it; `at` is max when none.
    struct Deadline {
        explicit Deadline(const asio::strand<asio::any_io_executor>& strand) : timer(strand) {}
        asio::steady_timer timer;
        Clock::time_point at = Clock::time_point::max();
    };

    // All on the strand.
    void readNext();
    void onRead(const std::error_code& error, size_t bytes);
    // Hands the decoder's complete frames to the handler, then reads on.
    void drain();
    // Hands one frame to the handler; false when the handler put it off or
    // runs elsewhere.
    bool deliver(protocol::ByteStream& payload, std::shared_ptr<void>& hold);
    // The handler on the frame, its exceptions logged.
    void runHandler(protocol::ByteStream& payload);
    // The runner's thread: the handler on the frame taken away.
    void handleAway();
    // Back on the strand after handleAway.
    void backFromAway();
    // After the handler: false when it put the frame off (kept for the retry).
    bool afterHandler(protocol::ByteStream& payload, std::shared_ptr<void>& hold);
    void onRetry();
    // The decoder waits to admit a frame: grants it, waits, or skips it;
    // false while it waits (the retry goes on). A frame granted whose
    // memory the system refuses is skipped.
    bool admitPending();
    // The frame waiting for admission is read and dropped but for its first
    // bytes (handed as skipped, answered busy); logged with `why`.
    void skipPending(size_t bytes, const std::string& why);
    // Reading needed memory the system refused (std::bad_alloc): the
    // connection closes, and the I/O thread goes on.
    void closeWithoutMemory();
    bool loggedIn() const;
    void setDeadline(Deadline& deadline, Clock::time_point at);
    void watch(Deadline& deadline);
    void onDeadline(Deadline& deadline);
    // One frame waiting or being written.
    struct Outgoing {
        server::core::Frame bytes;  // or
        std::shared_ptr<const server::core::SourcedFrame> sourced;
        size_t counted = 0;  // in m_queuedBytes (and the server's total)
        // Where the writing is: for bytes, the offset; for a sourced frame,
        // the piece (2k: the bytes before cut k, 2k+1: cut k's source) and
        // the offset in it.
        size_t piece = 0;
        uint64_t offset = 0;
        const void* key() const {
            return bytes ? static_cast<const void*>(bytes.get()) : sourced.get();
        }
    };
    // Closes for unread replies past a cap; needs the lock held in `lock`.
    void refuseQueued(std::unique_lock<std::mutex>& lock);
    // Queues the frame and starts the strand's writing; needs m_queueMutex.
    void enqueue(Outgoing item);
    void writeNext();
    // After `written` bytes went: sets, moves or ends the write deadline.
    // Strand only.
    void watchWriting(size_t written);
    // The next bytes of the front frame to write (a sourced frame's piece
    // read into m_piece); empty when the frame is done. Throws
    // SessionSendError when its source cannot be read.
    asio::const_buffer nextBytes(Outgoing& item);
    // One non-blocking write of the frame from the caller's thread; answers
    // the bytes written (0 when the socket takes none or fails: the strand's
    // write then meets the error). Needs m_queueMutex and no write in flight.
    size_t writeNow(const std::vector<uint8_t>& bytes);
    // Empties the queue; needs m_queueMutex.
    void dropQueue();
    // m_queuedBytes grows or shrinks, and the server's total with it; needs
    // m_queueMutex.
    void addQueued(size_t bytes);
    void subtractQueued(size_t bytes);
    // Shuts the socket down and closes it, under m_queueMutex.
    void closeSocket();
    void finish();

    asio::ip::tcp::socket m_socket;
    asio::strand<asio::any_io_executor> m_strand;
    const ConnectionLimits m_limits;
    std::string m_peer;                // "address:port", "[v6 address]:port"
    std::string m_peerAddress;         // the endpoint's address, a mapped IPv4 one as IPv4
    protocol::FrameDecoder m_decoder;  // strand only
    std::array<uint8_t, 16384> m_readBuffer{};
    FrameHandler m_onFrame;
    CloseHandler m_onClose;
    LoginProbe m_loggedIn;
    Deadline m_frameDeadline;  // strand only
    Deadline m_idleDeadline;   // strand only
    Deadline m_loginDeadline;  // strand only
    // Runs while more than the cap waits unsent (strand only).
    Deadline m_writeDeadline;
    size_t m_takenSinceMark = 0;  // strand only: written since it was set
    bool m_frameCut = false;      // strand only: a frame was handed since the last read
    // A frame put off by the handler (strand only).
    asio::steady_timer m_retryTimer;
    protocol::ByteStream m_deferred;
    std::shared_ptr<void> m_deferredHold;
    // Frame memory (strand only, but the admission set before start).
    FrameAdmission m_admit;
    uint32_t m_admitFrom = 0;
    uint32_t m_admitFromBeforeLogin = 0;
    std::shared_ptr<void> m_frameHold;  // the admitted frame being read
    // A frame whose handler runs elsewhere (set before start).
    FrameRunner m_runner;
    // Strand only, but for the handler's thread while m_away.
    bool m_away = false;
    bool m_finishPending = false;  // closed while away: finish on return
    protocol::ByteStream m_awayPayload;
    std::shared_ptr<void> m_awayHold;
    Clock::time_point m_admitSince{};  // the pending frame waits since
    bool m_admitWaiting = false;       // the retry timer is for admission
    bool m_skipped = false;
    uint64_t m_deferMark = 0;
    std::chrono::milliseconds m_deferPause{0};
    bool m_deferAsked = false;
    Clock::time_point m_deferredSince{};
    std::atomic<bool> m_closed{false};
    bool m_finished = false;  // strand only
    // Written on the strand, read by sent() from any thread.
    std::atomic<bool> m_bytesIn{false};
    std::atomic<bool> m_framesIn{false};
    // The whole frames cut from what the peer sent (on the strand), and the
    // frames sent to it (by the senders); read by awaitsServer().
    std::atomic<uint64_t> m_framesCut{0};
    std::atomic<uint64_t> m_framesOut{0};

    // Guards the queue and the writer's role, and is held around a write
    // from a sender's thread and around closing the socket.
    mutable std::mutex m_queueMutex;
    // The front is the frame being written, until its last byte is taken.
    std::deque<Outgoing> m_queue;  // guarded by m_queueMutex
    size_t m_queuedBytes = 0;      // guarded by m_queueMutex; not yet written
    bool m_writing = false;        // guarded by m_queueMutex; the strand writes
    std::vector<uint8_t> m_piece;  // the strand's writer: a sourced frame's piece
};

}  // namespace server::net
