/*
 * Turns asynchronous socket operations into blocking steps with a deadline, so that a node
 * exchange reads as plain calls. runFor starts one operation, runs the client's own io_context
 * until the handler fires or time is up, and on either failure closes the socket and throws.
 * connect has to come first; call then writes one frame and feeds what it reads to the decoder
 * until the matching reply comes out. The decoder lives as long as the client, so bytes that
 * follow one reply are kept for the next call.
 */
#include "server/sites/node_peer_client.h"

#include <array>
#include <charconv>

#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "protocol/message_fields.h"
#include "protocol/protocol_limits.h"

namespace server::sites {

namespace {

constexpr size_t kReadChunk = 64 * 1024;

// The failure of `what` for the user, with the system's own text in the log.
NodePeerError systemFailure(const std::string& what, const std::error_code& error) {
    // Only builds the exception and leaves the throw to the caller, which lets runFor close the
    // socket first.
    protocol::WriteDebugLog("Nodo remoto, " + what + ": " + error.message());
    return NodePeerError(what + ": " + systemErrorText(error));
}

}  // namespace

bool parseNodeAddress(const std::string& url, uint16_t defaultPort, std::string& host,
                      uint16_t& port) {
    std::string text = url;
    while (!text.empty() && (text.back() == ' ' || text.back() == '/')) text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    port = defaultPort;
    std::string portText;
    // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:6502" gives host
    // "::1" and port 6502, "[::1]" keeps the default port, and "[::1]x" is refused.
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return false;
            portText = text.substr(close + 2);
        }
    } else {
        const size_t colon = text.find(':');
        // Exactly one colon marks a port; two or more mean a bare IPv6 address. "srv:6502" is
        // split, "fe80::1" is taken whole as the host.
        if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
            host = text.substr(0, colon);
            portText = text.substr(colon + 1);
        } else {
            host = text;
        }
    }
    if (host.empty()) return false;
    if (!portText.empty()) {
        unsigned value = 0;
        auto [end, error] =
            std::from_chars(portText.data(), portText.data() + portText.size(), value);
        // The number must use up the whole text: from "65x" from_chars reads 65 but stops early,
        // so the address is refused. "srv:" does not get here, its port being empty, and keeps the
        // default.
        if (error != std::errc() || end != portText.data() + portText.size() || value == 0 ||
            value > 65535) {
            return false;
        }
        port = static_cast<uint16_t>(value);
    }
    return true;
}

NodePeerClient::NodePeerClient()
    : m_socket(m_io), m_decoder(protocol::ProtocolLimits::kDefaultMaxFrameBytes) {}

NodePeerClient::~NodePeerClient() {
    close();
}

void NodePeerClient::close() {
    std::error_code ignored;
    m_socket.close(ignored);
}

template <typename Start>
void NodePeerClient::runFor(std::chrono::steady_clock::time_point deadline, Start start,
                            const char* what) {
    bool done = false;
    std::error_code result;
    // The handler writes to locals of this function by reference, so runFor may not return or
    // throw while the operation is still pending.
    start([&](std::error_code error) {
        result = error;
        done = true;
    });
    // An io_context that ran out of work stays stopped until restarted; without this the second
    // operation on the client would not run.
    m_io.restart();
    const auto now = std::chrono::steady_clock::now();
    if (deadline > now) m_io.run_for(deadline - now);
    if (!done) {
        // Closing cancels the pending operation, and the run that follows lets its handler fire
        // while done, result and the caller's buffers still exist. Throwing straight away would
        // leave the handler with references to dead stack memory.
        close();
        m_io.restart();
        m_io.run();
        throw NodePeerError(std::string("Tiempo agotado: ") + what);
    }
    if (result) {
        close();
        throw systemFailure(what, result);
    }
}

void NodePeerClient::connect(const std::string& host, uint16_t port,
                             std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    asio::ip::tcp::resolver resolver(m_io);
    std::error_code error;
    auto endpoints = resolver.resolve(host, std::to_string(port), error);
    if (error) throw systemFailure(protocol::utf8ToLatin1("dirección ") + host, error);
    runFor(
        deadline,
        [&](auto handler) {
            asio::async_connect(
                m_socket, endpoints,
                [handler](std::error_code e, const asio::ip::tcp::endpoint&) { handler(e); });
        },
        protocol::utf8ToLatin1("conexión").c_str());
    m_socket.set_option(asio::ip::tcp::no_delay(true), error);
}

protocol::TClientServerMessage NodePeerClient::call(protocol::TClientServerMessage& request,
                                                    std::chrono::milliseconds timeout) {
    if (!m_socket.is_open()) throw NodePeerError("Sin conexion con el nodo");
    // One deadline covers the write and all the reads: if 10 of 30 seconds go on sending, 20 are
    // left for the reply, however many skipped frames arrive meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const int32_t id = m_nextRequest++;
    request.SetAsInteger(protocol::field::kRequestID, id);
    const std::vector<uint8_t> frame = protocol::encodeFrame(request, protocol::ckDeflate);
    runFor(
        deadline,
        [&](auto handler) {
            asio::async_write(m_socket, asio::buffer(frame),
                              [handler](std::error_code e, size_t) { handler(e); });
        },
        protocol::utf8ToLatin1("envío").c_str());
    std::array<uint8_t, kReadChunk> chunk{};
    for (;;) {
        protocol::ByteStream payload;
        // The decoder is asked before the socket because one read can bring several frames;
        // reading first could wait for bytes that are already here.
        const auto found = m_decoder.next(payload);
        if (found == protocol::FrameDecoder::Result::Broken) {
            close();
            throw NodePeerError("Trama invalida del nodo");
        }
        if (found == protocol::FrameDecoder::Result::Frame) {
            protocol::TClientServerMessage reply;
            try {
                reply.Deserialize(payload);
            } catch (const std::exception& e) {
                close();
                protocol::WriteDebugLog(std::string("Respuesta ilegible del nodo: ") + e.what());
                throw NodePeerError("Respuesta ilegible del nodo remoto.");
            }
            if (reply.Code == protocol::reply::kPush || reply.Code == protocol::reply::kProgress) {
                continue;
            }
            if (reply.GetAsInteger(protocol::field::kRequestID) != id) continue;
            return reply;
        }
        size_t received = 0;
        runFor(
            deadline,
            [&](auto handler) {
                m_socket.async_read_some(asio::buffer(chunk),
                                         [&, handler](std::error_code e, size_t n) {
                                             received = n;
                                             handler(e);
                                         });
            },
            "respuesta");
        m_decoder.append(chunk.data(), received);
    }
}

}  // namespace server::sites
