#pragma once
// DiscoveryResponder: the server's answer to the clients' UDP discovery. A
// client that does not know where the server is broadcasts one of the words
// "QUILTERA", "ACCESO" or "VARNOLET" to UDP port 6500 and listens on port
// 6499; the responder answers a datagram whose bytes are exactly one of the
// words (case and length included) with the datagram "Bienvenido!" sent to
// port 6499 of the sender's address (not to its source port). Anything else
// is ignored. The client only looks at where the answer came from.
//
// The discovery port stays 6500 whatever port the TCP listeners use; both
// ports are options so that tests can use ephemeral ones. A port that cannot
// be bound leaves discovery off (start() reports it; the server goes on).
// Replies leave from the responder's own socket, one at a time; requests
// that arrive while kMaxPendingReplies answers wait are dropped, so a flood
// cannot grow memory.
//
// Ownership and threads: created through create() and held by shared_ptr;
// every pending operation holds the object too, so it lives until its last
// handler has run (or the io_context is destroyed). Socket work runs on a
// strand of the given io_context, which may be run by any number of
// threads. start() is called once, before stop(); stop() may be called from
// any thread, more than once, and makes every pending operation end with
// operation_aborted, after which the responder keeps the io_context busy no
// longer.

#include <array>
#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <system_error>

namespace server::net {

inline constexpr std::uint16_t kDiscoveryPort = 6500;
inline constexpr std::uint16_t kDiscoveryReplyPort = 6499;
inline constexpr std::string_view kDiscoveryReply = "Bienvenido!";

// True for exactly "QUILTERA", "ACCESO" or "VARNOLET".
bool isDiscoveryRequest(std::string_view datagram);

struct DiscoveryOptions {
    asio::ip::address listenAddress = asio::ip::address_v4::any();
    std::uint16_t port = kDiscoveryPort;  // 0 takes an ephemeral port
    std::uint16_t replyPort = kDiscoveryReplyPort;
};

class DiscoveryResponder : public std::enable_shared_from_this<DiscoveryResponder> {
  public:
    static constexpr size_t kMaxPendingReplies = 64;

    static std::shared_ptr<DiscoveryResponder> create(asio::io_context& io,
                                                      DiscoveryOptions options = {});
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // Opens and binds the socket and begins receiving. Answers the error of
    // opening or binding (the responder then stays off).
    std::error_code start();
    // Closes the socket; safe before start() and more than once.
    void stop();

    // The bound UDP port (0 before a successful start).
    std::uint16_t localPort() const { return m_localPort.load(); }
    // Replies sent, and requests dropped because too many replies waited.
    std::uint64_t answered() const { return m_answered.load(); }
    std::uint64_t dropped() const { return m_dropped.load(); }

  private:
    DiscoveryResponder(asio::io_context& io, DiscoveryOptions options);

    // All on the strand.
    void receiveNext();
    void onReceive(const std::error_code& error, size_t bytes);
    void sendNext();

    const DiscoveryOptions m_options;
    asio::strand<asio::io_context::executor_type> m_strand;
    asio::ip::udp::socket m_socket;                 // used on the strand only
    asio::steady_timer m_retryTimer;                // spaces out receives after an error
    asio::ip::udp::endpoint m_sender;               // strand only
    std::array<char, 512> m_buffer{};               // strand only
    std::deque<asio::ip::udp::endpoint> m_replies;  // strand only; front is in flight
    bool m_stopped = false;                         // strand only
    std::atomic<std::uint16_t> m_localPort{0};
    std::atomic<std::uint64_t> m_answered{0};
    std::atomic<std::uint64_t> m_dropped{0};
};

}  // namespace server::net
