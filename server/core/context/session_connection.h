#pragma once
// SessionConnection: the one thing a session (TClient) or a peer node
// (TServerNode) knows of its transport. The listener gives each accepted
// connection an implementation (an Asio socket with an outgoing queue);
// tests give an in-process double that records the frames it is handed.
//
// A frame is the complete bytes of one TCP frame (4-byte big-endian count,
// then the serialised message), shared so that one push encoded once can be
// handed to many connections without copies.
//
// A sourced frame (sendSourced) is written the same way, its sources read
// a piece at a time as the socket takes them, so a large file goes out
// without ever being whole in memory.
//
// Contract of send(): it either accepts the whole frame for delivery, in the
// order of the calls, or throws SessionSendError (connection closed or
// broken). It must not block for long: an implementation writes the frame
// at once only when that cannot wait (nothing queued, a non-blocking write)
// and otherwise queues it and writes it from its own thread (one write in
// flight). The caller holds
// the owner's send lock, so calls for one connection never overlap.
// Threads: connected() and close() may be called from any thread; send() is
// serialised by the owner's send lock.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/client_server_message.h"

namespace server::core {

using Frame = std::shared_ptr<const std::vector<uint8_t>>;

// A frame whose streams' bytes stay in their sources (files) until the
// connection writes them: on the wire, `bytes` (the count and the
// serialised message without those streams' bytes) with each cut's source
// read in at its offset, in order. See protocol::StreamSource.
struct SourcedFrame {
    std::vector<uint8_t> bytes;
    std::vector<protocol::StreamSourceCut> cuts;
    // The bytes on the wire.
    uint64_t size() const;
    // The whole frame in memory (for connections that cannot write it in
    // pieces); throws SessionSendError when a source cannot be read.
    std::vector<uint8_t> materialise() const;
};

// A frame could not be handed to the connection: closed or broken.
class SessionSendError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The address part of a peer text ("10.0.0.5:51234" -> "10.0.0.5",
// "[::1]:6500" -> "::1"); the text as it is when it has no port.
std::string peerAddressOf(std::string_view peerText);

class SessionConnection {
  public:
    virtual ~SessionConnection() = default;

    // Hands one frame to the connection. Throws SessionSendError when the
    // connection is closed or broken.
    virtual void send(Frame frame) = 0;
    // Hands a frame whose sources are read as it is written; by default the
    // frame is read whole and handed to send().
    virtual void sendSourced(std::shared_ptr<const SourcedFrame> frame);
    // Whether the connection is still open; false (never an exception) when
    // the question itself fails.
    virtual bool connected() const = 0;
    // Closes the connection; later sends throw. Idempotent.
    virtual void close() = 0;
    // The peer's address and port as text ("127.0.0.1:51234",
    // "[::1]:51234"), for log lines.
    virtual std::string peerText() const { return {}; }
    // The peer's address without its port ("127.0.0.1", "::1"); an IPv4
    // peer of an IPv6 listener ("::ffff:10.0.0.5") as its IPv4 address. A
    // socket connection takes it from its endpoint; by default it is cut
    // from peerText().
    virtual std::string peerAddress() const { return peerAddressOf(peerText()); }
    // The bytes of replies handed over and not yet written (a peer that
    // does not read leaves them waiting); 0 where nothing waits.
    virtual size_t unsentBytes() const { return 0; }
};

// The host a peer address counts as for the caps per address and the login
// throttle: an IPv4 address itself; an IPv6 address by its /64 network
// ("2001:db8:1:2::/64"), since one host holds a whole /64 and may connect
// from any address in it, whatever its text (a zone, "fe80::1%eth0", is
// left out: "fe80::/64"); an IPv4-mapped IPv6 address as its IPv4 address.
// Any other text (no address) stays as it is.
std::string peerHostKey(std::string_view address);

// The networks of a host key (peerHostKey): an IPv4 address's /16 and /24
// ("10.1.0.0/16", "10.1.2.0/24"), an IPv6 /64's /32 and /48; both empty
// for any other text.
std::pair<std::string, std::string> peerNetworksOf(const std::string& hostKey);

}  // namespace server::core
