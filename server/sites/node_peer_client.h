#pragma once
// NodePeerClient: this server's side of a connection to another node's node
// port (or a client's relay to it), for the node exchange. Blocking calls,
// each with a deadline: connect, then call() sends one request (raw Deflate
// frames, as nodes speak) and waits for the reply with the same RequestID;
// pushes (code 0) and progress (code 999) met on the way are skipped.
// Frames are cut at the full frame cap. Every failure (address, connect,
// deadline, broken frame, closed connection) raises NodePeerError, whose
// text is Spanish (the system's own text goes to the debug log), and
// leaves the client closed.
// Threads: one object, one thread.

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "protocol/client_server_message.h"
#include "protocol/frame.h"
#include "server/sites/exchange_error.h"

namespace server::sites {

inline constexpr uint16_t kDefaultNodePort = 6501;

class NodePeerError : public ExchangeError {
  public:
    using ExchangeError::ExchangeError;
};

// "host", "host:port" or "[v6]:port"; the port defaults to `defaultPort`.
// False for an empty host or a port that is not 1..65535.
bool parseNodeAddress(const std::string& url, uint16_t defaultPort, std::string& host,
                      uint16_t& port);

class NodePeerClient {
  public:
    NodePeerClient();
    ~NodePeerClient();
    NodePeerClient(const NodePeerClient&) = delete;
    NodePeerClient& operator=(const NodePeerClient&) = delete;

    void connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);
    protocol::TClientServerMessage call(protocol::TClientServerMessage& request,
                                        std::chrono::milliseconds timeout);
    void close();

  private:
    template <typename Start>
    void runFor(std::chrono::steady_clock::time_point deadline, Start start, const char* what);

    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    protocol::FrameDecoder m_decoder;
    int32_t m_nextRequest = 1;
};

}  // namespace server::sites
