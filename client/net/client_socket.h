#pragma once
// ClientSocket: the client's one TCP connection to the server and its
// receive thread.
//
// connect() opens the socket (blocking, with a deadline) and switches
// Nagle's algorithm off. start() runs the receive thread: it reads frames
// (protocol/frame.h), decodes each into a message and hands it to the frame
// handler, then reads on; it never waits for anyone. A frame that does not
// decode is dropped (it closes nothing but itself); a broken frame count, an
// end of stream or a read error ends the thread after one call of the lost
// handler. Both handlers run on the receive thread: they must only post.
//
// write() may be called from any thread (one writer at a time, under
// m_writeMutex). close() shuts the socket down and joins the thread; after
// it no handler runs. The destructor closes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/client_server_message.h"

namespace client {

class ClientSocket {
  public:
    using FrameHandler = std::function<void(std::shared_ptr<protocol::TClientServerMessage>)>;
    using LostHandler = std::function<void()>;

    ClientSocket() = default;
    ~ClientSocket();
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    // Connects to host:port (a dotted IPv4 address or a name). Throws
    // std::runtime_error with the reason when it cannot within the timeout.
    void connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);
    bool connected() const { return m_connected.load(); }
    void start(FrameHandler onFrame, LostHandler onLost);
    // Writes the whole frame; false when the socket is closed or the write fails.
    bool write(const std::vector<uint8_t>& frame);
    void close();
    // The numeric IPv4 addresses of the connection's two ends ("" when
    // not connected).
    std::string localAddress() const;
    std::string peerAddress() const;

  private:
    void receiveLoop(FrameHandler onFrame, LostHandler onLost);

    int m_fd = -1;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_closing{false};
    std::mutex m_writeMutex;  // one writer at a time on m_fd
    std::thread m_thread;
};

}  // namespace client
