/*
 * Accepts terminal connections, asks each for its serial number and hands the socket to the
 * registered device that matches. A connection runs through Accept, Greet, ReadAnswer and
 * Identified, and leaves either by a hand-over or by Close. Its state lives in a shared Pending
 * that the handlers keep alive, with `finished` marking that its fate is decided. Handlers run on
 * the listener's single thread, so m_pending needs no lock; the device list is shared with other
 * threads and has a mutex.
 */
#include "server/terminals/anviz/oa200_listener.h"

#include <map>

#include "protocol/debug_log.h"
#include "server/terminals/anviz/oa200_device.h"
#include "server/terminals/anviz/oa200_text.h"
#include "server/terminals/socket_transports.h"

namespace server::terminals::anviz {

namespace {

constexpr size_t kMaxAnswerLine = 4096;
constexpr std::chrono::seconds kBindRetry{1};

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Listeners by the port asked for.
std::map<uint16_t, std::weak_ptr<TMultiClockDevice_Anviz_Listener>>& registry() {
    // Weak pointers, so the registry does not keep a listener running after its last device is
    // gone.
    static std::map<uint16_t, std::weak_ptr<TMultiClockDevice_Anviz_Listener>> listeners;
    return listeners;
}

std::string withoutLeadingZeros(std::string text) {
    // "00123" becomes "123". Text made only of zeros becomes empty, because find_first_not_of
    // returns npos and everything is erased; Identified lets an empty serial match nothing.
    text.erase(0, text.find_first_not_of('0'));
    return text;
}

// Turns an IPv4-mapped IPv6 address into plain IPv4, so a peer accepted on an IPv6 socket still
// equals the IPv4 address in a row.
asio::ip::address plain(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

// Whether the peer is the address the row names (any address when it names
// none). A name is resolved.
bool peerIsRowAddress(asio::io_context& io, const std::string& rowIp,
                      const asio::ip::address& peer) {
    std::string wanted = rowIp;
    wanted.erase(0, wanted.find_first_not_of(' '));
    wanted.erase(wanted.find_last_not_of(' ') + 1);
    if (wanted.empty()) return true;
    std::error_code error;
    // Tried as a literal address first; only text that does not parse as one is looked up as a
    // name.
    const auto address = asio::ip::make_address(wanted, error);
    if (!error) return plain(address) == plain(peer);
    asio::ip::tcp::resolver resolver(io);
    const auto results = resolver.resolve(wanted, "", error);
    // A name that cannot be resolved counts as a mismatch, so the connection is not handed over on
    // its strength.
    if (error) return false;
    for (const auto& entry : results) {
        if (plain(entry.endpoint().address()) == plain(peer)) return true;
    }
    return false;
}

void logLine(const std::string& text) {
    protocol::WriteDebugLog("OA200: " + text, false, "Comm");
}

}  // namespace

// One connection being identified.
struct TMultiClockDevice_Anviz_Listener::Pending {
    explicit Pending(asio::io_context& io) : socket(io), deadline(io), pause(io) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
    asio::steady_timer pause;
    // The cap bounds what a peer can make the listener hold: once the buffer is full without a
    // line end, async_read_until fails and ReadAnswer closes the connection.
    asio::streambuf input{kMaxAnswerLine};
    asio::ip::address peer;
    // Set once, by a hand-over, by Close or by a refusal in Accept. Handlers already queued at
    // that moment still run and must test it before touching the socket.
    bool finished = false;
};

std::shared_ptr<TMultiClockDevice_Anviz_Listener> TMultiClockDevice_Anviz_Listener::Acquire(
    const TerminalListenerSettings& settings) {
    // Held through the construction too, so two devices asking at once cannot make two listeners
    // for one port. The key is the port alone: a later caller with the same port but another
    // address or timeout gets the running listener with its first settings.
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& slot = registry()[settings.port];
    if (auto running = slot.lock()) return running;
    auto made = std::make_shared<TMultiClockDevice_Anviz_Listener>(settings);
    slot = made;
    return made;
}

TMultiClockDevice_Anviz_Listener::TMultiClockDevice_Anviz_Listener(
    TerminalListenerSettings settings)
    : m_settings(std::move(settings)) {
    // Runs before the thread starts, so nothing else touches the acceptor yet, and Port() is
    // already set on return if the bind succeeds. Both branches leave an operation pending;
    // without one, run() would return at once.
    if (Bind())
        Accept();
    else
        RetryBind();
    m_thread = server::db::EngineThread([this] {
        try {
            m_io.run();
        } catch (const std::exception& e) {
            protocol::WriteDebugLog(std::string("OA200: el listener se detuvo: ") + e.what(), true);
        }
    });
}

TMultiClockDevice_Anviz_Listener::~TMultiClockDevice_Anviz_Listener() {
    // The handlers capture `this`, so the thread must have ended before any member is destroyed.
    m_io.stop();
    if (m_thread.joinable()) m_thread.join();
}

void TMultiClockDevice_Anviz_Listener::Add(TMultiClockDevice_Anviz* device) {
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    m_devices.push_back(device);
}

void TMultiClockDevice_Anviz_Listener::Remove(TMultiClockDevice_Anviz* device) {
    // Identified holds this mutex for its whole search and hand-over, so once Remove returns the
    // listener no longer uses the device pointer.
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    std::erase(m_devices, device);
}

bool TMultiClockDevice_Anviz_Listener::Bind() {
    std::error_code error;
    const auto address = asio::ip::make_address(m_settings.address, error);
    if (error) {
        logLine("direccion de escucha invalida: " + m_settings.address);
        return false;
    }
    const asio::ip::tcp::endpoint endpoint(address, m_settings.port);
    m_acceptor.open(endpoint.protocol(), error);
    // Each step runs only while `error` is clear, so the first failure is the one logged below.
    if (!error) m_acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) m_acceptor.set_option(asio::socket_base::linger(true, 0), error);
    if (!error) m_acceptor.bind(endpoint, error);
    if (!error) m_acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        std::error_code ignored;
        // An acceptor left open would make the open() of the next try fail.
        m_acceptor.close(ignored);
        logLine("no se pudo escuchar en el puerto " + std::to_string(m_settings.port) + ": " +
                error.message());
        return false;
    }
    // Asks the socket for its port instead of copying the setting: with port 0 the system picks
    // one.
    m_port.store(m_acceptor.local_endpoint(error).port());
    return true;
}

void TMultiClockDevice_Anviz_Listener::RetryBind() {
    m_retry.expires_after(kBindRetry);
    // The retry runs on the listener's thread, as the handlers do, so the acceptor stays with one
    // thread.
    m_retry.async_wait([this](const std::error_code& error) {
        if (error) return;
        if (Bind())
            Accept();
        else
            RetryBind();
    });
}

void TMultiClockDevice_Anviz_Listener::Accept() {
    auto pending = std::make_shared<Pending>(m_io);
    m_acceptor.async_accept(pending->socket, [this, pending](const std::error_code& error) {
        // Reported when the pending accept is cancelled or the acceptor closed, so the chain ends
        // here. After other errors the next accept is still started.
        if (error == asio::error::operation_aborted) return;
        if (!error) {
            std::error_code ignored;
            // Kept now because the socket can no longer tell its peer once it is closed or
            // released, and the log lines need it then.
            pending->peer = pending->socket.remote_endpoint(ignored).address();
            // With maxPending at 8 and 8 connections being identified, the ninth is closed here.
            // It was never counted in m_pending, so it must not go through Close, which would
            // subtract it.
            if (m_pending >= m_settings.maxPending) {
                pending->finished = true;
                pending->socket.close(ignored);
                ++m_refused;
                logLine("conexion de " + pending->peer.to_string() +
                        " cerrada: demasiadas conexiones sin identificar");
            } else {
                ++m_pending;
                Greet(pending);
            }
        }
        Accept();
    });
}

void TMultiClockDevice_Anviz_Listener::Greet(const std::shared_ptr<Pending>& pending) {
    // Set once for the whole identification: greeting delay, request and all answer lines
    // together. Reading further lines does not extend it.
    pending->deadline.expires_after(m_settings.identifyTimeout);
    pending->deadline.async_wait([this, pending](const std::error_code& error) {
        if (!error) Close(pending, "no se identifico a tiempo");
    });
    pending->pause.expires_after(m_settings.greetingDelay);
    pending->pause.async_wait([this, pending](const std::error_code& error) {
        // Both tests are needed: a timer that had already expired when it was cancelled still
        // calls its handler without an error.
        if (error || pending->finished) return;
        std::error_code ignored;
        pending->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        // asio::buffer does not copy the text; the write handler's copy of the pointer keeps it
        // alive until the write ends.
        auto request = std::make_shared<std::string>(oa200Request(1, "sysinfo"));
        asio::async_write(pending->socket, asio::buffer(*request),
                          [this, pending, request](const std::error_code& e, size_t) {
                              if (pending->finished) return;
                              if (e)
                                  Close(pending, "error al preguntar su numero de serie");
                              else
                                  ReadAnswer(pending);
                          });
    });
}

void TMultiClockDevice_Anviz_Listener::ReadAnswer(const std::shared_ptr<Pending>& pending) {
    asio::async_read_until(pending->socket, pending->input, kOa200LineEnd,
                           [this, pending](const std::error_code& error, size_t length) {
                               if (pending->finished) return;
                               if (error) {
                                   Close(pending, "la conexion se corto sin identificarse");
                                   return;
                               }
                               // async_read_until may have read past the line end. Only `length`
                               // bytes belong to this line; the rest stays in the buffer for the
                               // next ReadAnswer.
                               std::string line(asio::buffers_begin(pending->input.data()),
                                                asio::buffers_begin(pending->input.data()) +
                                                    static_cast<std::ptrdiff_t>(length));
                               pending->input.consume(length);
                               TDeviceAnswer group;
                               while (cutOa200Group(line, group)) {
                                   if (group.command == "sysinfo") {
                                       Identified(pending, group.elements[0]);
                                       return;
                                   }
                               }
                               // No sysinfo group on this line, so the next one is read; the
                               // deadline ends the wait if none comes.
                               ReadAnswer(pending);
                           });
}

void TMultiClockDevice_Anviz_Listener::Identified(const std::shared_ptr<Pending>& pending,
                                                  const std::string& answered) {
    const std::string serial = withoutLeadingZeros(answered);
    std::string refusal = "ningun terminal tiene el numero de serie " + answered;
    {
        // Held until after Attach, so the device cannot be removed and destroyed in between.
        // Attach takes the device's m_socketMutex inside it, so code holding that mutex must not
        // call Add or Remove.
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        for (TMultiClockDevice_Anviz* device : m_devices) {
            if (serial.empty() || withoutLeadingZeros(device->SerialNumber()) != serial) continue;
            if (!peerIsRowAddress(m_io, device->Row().IP, pending->peer)) {
                refusal = "el terminal " + answered + " tiene la IP " + device->Row().IP;
                // Another device may have the same serial number and a fitting address, so the
                // search goes on; the refusal keeps the last mismatch found.
                continue;
            }
            // Marked before the timers are cancelled, so a deadline handler already queued finds
            // nothing left to close.
            pending->finished = true;
            --m_pending;
            std::error_code ignored;
            pending->deadline.cancel();
            pending->pause.cancel();
            // The protocol has to be read while the socket is still open; release then gives up
            // the native handle without closing it, and the transport is built from both.
            const auto protocol = pending->socket.local_endpoint(ignored).protocol();
            const auto handle = pending->socket.release(ignored);
            device->Attach(std::make_unique<TcpTransport>(protocol, handle));
            logLine("terminal " + answered + " conectado desde " + pending->peer.to_string());
            return;
        }
    }
    Close(pending, refusal);
}

void TMultiClockDevice_Anviz_Listener::Close(const std::shared_ptr<Pending>& pending,
                                             const std::string& reason) {
    // The deadline and a failed read can both arrive here for one connection; this test lets only
    // the first lower m_pending and raise m_refused.
    if (pending->finished) return;
    pending->finished = true;
    --m_pending;
    ++m_refused;
    std::error_code ignored;
    pending->deadline.cancel();
    pending->pause.cancel();
    pending->socket.close(ignored);
    logLine("conexion de " + pending->peer.to_string() + " cerrada: " + reason);
}

}  // namespace server::terminals::anviz
