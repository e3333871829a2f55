/*
 * Forwards TCP connections from one permitted address to a target host, on a thread of its own.
 * Open checks the addresses and binds on the caller's thread, queues the first accept and then
 * starts the thread that runs the io_context. Each accepted peer is compared with the permitted
 * address; a match gets a Bridge, which connects to the target and copies bytes both ways until
 * one side ends. Close posts the shutdown to that same thread and joins it, so sockets and the
 * bridge list need no lock; the counters are atomic because the caller reads them meanwhile.
 */
#include "client/sites/node_relay.h"

#include <array>
#include <asio.hpp>
#include <charconv>
#include <mutex>
#include <set>

namespace client::sites {

namespace {

using asio::ip::tcp;

// One forwarded connection: two sockets and a pump each way. The pair
// closes as a whole when either side ends.
class Bridge : public std::enable_shared_from_this<Bridge> {
  public:
    Bridge(tcp::socket client, asio::io_context& io) : m_client(std::move(client)), m_node(io) {}

    void Start(const tcp::resolver::results_type& target) {
        // The pending handlers hold the strong references to a bridge; State keeps a weak one.
        // When the last handler ends without starting another operation, the bridge is destroyed.
        auto self = shared_from_this();
        asio::async_connect(m_node, target, [self](std::error_code ec, const tcp::endpoint&) {
            if (ec) {
                self->Stop();
                return;
            }
            // Both directions run at once, so each has its own buffer.
            self->pump(self->m_client, self->m_node, self->m_up);
            self->pump(self->m_node, self->m_client, self->m_down);
        });
    }
    // May run more than once for a bridge, for instance when both pumps fail; errors of a socket
    // already closed are ignored. Closing the sockets makes the outstanding operations complete
    // with an error, which lets go of their references.
    void Stop() {
        std::error_code ignored;
        m_client.shutdown(tcp::socket::shutdown_both, ignored);
        m_client.close(ignored);
        m_node.shutdown(tcp::socket::shutdown_both, ignored);
        m_node.close(ignored);
    }

  private:
    void pump(tcp::socket& from, tcp::socket& to, std::array<char, 16384>& buffer) {
        auto self = shared_from_this();
        from.async_read_some(
            asio::buffer(buffer), [self, &from, &to, &buffer](std::error_code ec, size_t n) {
                // The peer's normal end of stream also arrives here as an error code, so an
                // orderly close ends the bridge too.
                if (ec) {
                    self->Stop();
                    return;
                }
                // async_write completes when all n bytes are sent or on an error. The next read
                // waits for it, so the buffer is not overwritten while in use and a slow receiver
                // holds back the sender. A 20000 byte transfer needs at least two rounds of the
                // 16384 byte buffer.
                asio::async_write(to, asio::buffer(buffer.data(), n),
                                  [self, &from, &to, &buffer](std::error_code ec2, size_t) {
                                      if (ec2) {
                                          self->Stop();
                                          return;
                                      }
                                      self->pump(from, to, buffer);
                                  });
            });
    }

    tcp::socket m_client;
    tcp::socket m_node;
    std::array<char, 16384> m_up{};
    std::array<char, 16384> m_down{};
};

}  // namespace

struct TNodeRelay::State {
    // Declared before the acceptor, which is built on it and must be destroyed before it.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::ip::address allowed;
    std::string targetHost;
    std::string targetPort;
    std::vector<std::weak_ptr<Bridge>> bridges;  // relay thread only
    std::shared_ptr<std::atomic<int>> forwarded;
    std::shared_ptr<std::atomic<int>> refused;

    void accept() {
        acceptor.async_accept([this](std::error_code ec, tcp::socket socket) {
            if (ec) return;  // closed
            std::error_code peerError;
            const tcp::endpoint peer = socket.remote_endpoint(peerError);
            // Compares the address without the port, as the connecting side's port normally
            // differs per connection.
            if (peerError || peer.address() != allowed) {
                // Anyone but the client's own server: closed unread.
                ++*refused;
                std::error_code ignored;
                socket.close(ignored);
            } else {
                // Held by the handler as well, because destroying a resolver cancels its pending
                // lookup.
                auto resolver = std::make_shared<tcp::resolver>(io);
                auto bridge = std::make_shared<Bridge>(std::move(socket), io);
                bridges.push_back(bridge);
                // Counts admitted connections, before the target is resolved or reached; one whose
                // target cannot be reached is included.
                ++*forwarded;
                resolver->async_resolve(
                    targetHost, targetPort,
                    [resolver, bridge](std::error_code rec, tcp::resolver::results_type found) {
                        if (rec) {
                            bridge->Stop();
                            return;
                        }
                        bridge->Start(found);
                    });
            }
            accept();
        });
    }
    // Must run on the relay thread, which owns the list. Bridges that have already ended fail to
    // lock and are passed over.
    void stopAll() {
        std::error_code ignored;
        acceptor.close(ignored);
        for (auto& weak : bridges)
            if (auto bridge = weak.lock()) bridge->Stop();
        bridges.clear();
    }
};

bool SplitHostPort(const std::string& text, uint16_t defaultPort, std::string& host,
                   uint16_t& port) {
    std::string t = text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.erase(0, 1);
    // Set before any check, so port holds the default even when the text is rejected early; host
    // is then left unchanged.
    port = defaultPort;
    if (t.empty()) return false;
    const size_t colon = t.rfind(':');
    // Splits at a single colon only: "node:7000" gives node and 7000, while "::1" is kept whole as
    // the host with the default port. "node:", "node:0", "node:70000" and "node:80x" are refused.
    if (colon != std::string::npos && t.find(':') == colon) {
        unsigned value = 0;
        const char* first = t.data() + colon + 1;
        const char* last = t.data() + t.size();
        const auto [ptr, ec] = std::from_chars(first, last, value);
        if (ec != std::errc() || ptr != last || value == 0 || value > 65535) return false;
        port = static_cast<uint16_t>(value);
        t.resize(colon);
    }
    host = t;
    return !host.empty();
}

TNodeRelay::TNodeRelay()
    : m_forwarded(std::make_shared<std::atomic<int>>(0)),
      m_refused(std::make_shared<std::atomic<int>>(0)) {}

TNodeRelay::~TNodeRelay() {
    Close();
}

bool TNodeRelay::Open(const std::string& bindAddress, uint16_t port, const std::string& allowedPeer,
                      const std::string& targetHost, uint16_t targetPort, std::string* error) {
    // An open relay is closed first, so a failed Open leaves the relay closed. The counters carry
    // on across calls.
    Close();
    auto state = std::make_shared<State>();
    state->forwarded = m_forwarded;
    state->refused = m_refused;
    state->targetHost = targetHost;
    state->targetPort = std::to_string(targetPort);
    std::error_code ec;
    // make_address reads numeric addresses and looks up no names.
    const asio::ip::address bindTo = asio::ip::make_address(bindAddress, ec);
    if (!ec) state->allowed = asio::ip::make_address(allowedPeer, ec);
    if (ec) {
        if (error) *error = "La dirección del servidor no es válida: " + allowedPeer;
        return false;
    }
    const tcp::endpoint endpoint(bindTo, port);
    // Each step runs only if the one before succeeded, so ec keeps the first failure for the
    // message.
    state->acceptor.open(endpoint.protocol(), ec);
    if (!ec) state->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) state->acceptor.bind(endpoint, ec);
    if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        if (error)
            *error = "No se pudo escuchar en el puerto " + std::to_string(port) + " (" +
                     ec.message() + ").";
        return false;
    }
    // Read back from the socket, since port 0 lets the system choose one.
    m_port = state->acceptor.local_endpoint(ec).port();
    // Queued before the thread starts: io.run returns at once when it has no work.
    state->accept();
    m_state = state;
    m_thread = std::thread([state] { state->io.run(); });
    m_open = true;
    return true;
}

// Does nothing when already closed. It must not be called from the relay thread, which would then
// be joining itself. After the join no handler can run, so the state can be released.
void TNodeRelay::Close() {
    if (!m_state) return;
    auto state = m_state;
    asio::post(state->io, [state] {
        state->stopAll();
        state->io.stop();
    });
    if (m_thread.joinable()) m_thread.join();
    m_state.reset();
    m_open = false;
    m_port = 0;
}

}  // namespace client::sites
