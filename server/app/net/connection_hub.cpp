// The server's listeners, connections and their road to the engine.

#include "server/app/net/connection_hub.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "protocol/debug_log.h"
#include "protocol/errors.h"
#include "protocol/frame.h"
#include "protocol/message_fields.h"
#include "server/app/net/discovery_responder.h"
#include "server/app/net/frame_workers.h"
#include "server/app/net/login_gate.h"
#include "server/app/net/tcp_listener.h"
#include "server/core/base/reply_texts.h"
#include "server/core/context/client.h"
#include "server/core/context/company_structures.h"
#include "server/core/context/server_context.h"
#include "server/core/context/server_node.h"
#include "server/core/context/session_list.h"
#include "server/core/engine/process_manager.h"
#include "server/core/engine/session_logout.h"
#include "server/core/registry/server_object_registry.h"

namespace server::net {

using server::core::TClient;
using server::core::TServerNode;

namespace {

// The request of a frame, decoded within the caps of the peer's state; none
// (and a log line) when it cannot be read.
std::optional<protocol::TClientServerMessage> readRequest(protocol::ByteStream& payload,
                                                          const protocol::ProtocolLimits& limits) {
    protocol::TClientServerMessage request;
    try {
        request.Deserialize(payload, limits);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("Mensaje ilegible: ") + e.what());
        return std::nullopt;
    }
    return request;
}

// Whether the request may go to the engine; when not, the peer (a TClient
// or a TServerNode) gets the gate's refusal.
template <typename Peer>
bool passGate(PeerKind kind, bool loggedIn, Peer& peer,
              const protocol::TClientServerMessage& request,
              const server::core::TCompanyStructures& companies) {
    if (passesLoginGate(kind, loggedIn, request.GetAsString(protocol::field::kServer), companies)) {
        return true;
    }
    try {
        auto lock = peer.Lock();
        peer.Send(notLoggedInReply(kind, request));
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("Rechazo no enviado: ") + e.what());
    }
    return false;
}

// Takes a frame's bytes from the budget, leaving at least `keep` of it,
// with what gives them back when the frame is done with; false when they
// do not fit.
bool takeFrameMemory(const std::shared_ptr<RequestMemoryBudget>& memory, size_t bytes,
                     std::shared_ptr<void>& hold, size_t keep = 0) {
    if (!memory->takeLeaving(bytes, keep)) return false;
    hold = std::shared_ptr<void>(nullptr, [memory, bytes](void*) { memory->give(bytes); });
    return true;
}

// Whether reading the frame may take long: a large one, or a compressed one
// (a small body may inflate to the decompressed cap).
bool costlyToRead(const protocol::ByteStream& payload) {
    if (payload.size() >= kAdmittedFrameBytes) return true;
    if (payload.size() < 4) return false;
    const uint8_t* p = payload.data();
    const unsigned version = p[0] | (p[1] << 8);
    const unsigned kind = p[2] | (p[3] << 8);
    return version == 1 && kind != protocol::ckNone;
}

}  // namespace

namespace {

// The options with the server's total of unsent replies shared by every
// connection.
ConnectionHubOptions withUnsentTotal(ConnectionHubOptions options) {
    if (!options.limits.unsentTotal)
        options.limits.unsentTotal = std::make_shared<UnsentReplies>(options.maxUnsentTotalBytes);
    // A frame waits for its memory as a decoded request does.
    options.limits.frameMemoryWait = options.requestMemoryWait;
    options.limits.frameMemoryRetry = options.requestMemoryRetry;
    return options;
}

}  // namespace

ConnectionHub::ConnectionHub(ConnectionHubOptions options, server::core::ServerContext& context)
    : m_options(withUnsentTotal(std::move(options))),
      m_context(context),
      m_requestMemory(std::make_shared<RequestMemoryBudget>(m_options.requestMemoryBytes)),
      m_preLoginMemory(std::make_shared<RequestMemoryBudget>(m_options.preLoginMemoryBytes)) {
    m_lifeline->hub = this;
    // The replies being built count against the same memory as the requests.
    m_context.requestMemory = m_requestMemory;
    m_context.requestMemoryWait = m_options.requestMemoryWait;
}

ConnectionHub::~ConnectionHub() {
    stop();
    join();
}

uint16_t ConnectionHub::discoveryPort() const {
    return m_discovery ? m_discovery->localPort() : 0;
}

void ConnectionHub::start(const ErrorReport& report) {
    m_work = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
        m_io.get_executor());
    m_frameWorkers = std::make_shared<FrameWorkers>(m_options.frameThreads);
    for (int i = 0; i < std::max(1, m_options.ioThreads); ++i) {
        m_ioThreads.emplace_back([this] { runIo(); });
    }

    protocol::WriteDebugLog("Creando eschador de usuarios TCP");
    m_clientListener = std::make_shared<TcpListener>(
        m_io, m_options.limits,
        [this](std::shared_ptr<AsioConnection> c) { onClientAccepted(std::move(c)); });
    if (std::error_code error = m_clientListener->open(m_options.listenAddress, m_options.port)) {
        m_clientListener.reset();
        const std::string where = "(" + m_options.listenAddress + ":" +
                                  std::to_string(m_options.port) + ": " + error.message() + ")";
        std::string text =
            error == std::errc::address_not_available
                ? "No se puede abrir el servidor porque la direccion " + m_options.listenAddress +
                      " no es de esta maquina. " + where
                : "No se puede abrir el servidor porque el puerto esta siendo usado. " + where;
        report(text);
        throw std::runtime_error(text);
    }
    m_clientPort = m_clientListener->localPort();
    protocol::WriteDebugLog("Eschador TCP activado");

    if (m_options.nodeListener) {
        // A node has the small cap until it proves its link's secret, and
        // the full one after (the exchange's batches).
        m_nodeListener = std::make_shared<TcpListener>(
            m_io, m_options.limits,
            [this](std::shared_ptr<AsioConnection> c) { onNodeAccepted(std::move(c)); });
        const uint16_t nodePort =
            m_options.port == 0 ? 0 : static_cast<uint16_t>(m_options.port + 1);
        if (std::error_code error = m_nodeListener->open(m_options.listenAddress, nodePort)) {
            report("Error: eschador de nodos - " + error.message());
            m_nodeListener.reset();
        } else {
            m_nodePort = m_nodeListener->localPort();
        }
    }

    if (m_options.discovery) {
        protocol::WriteDebugLog("Creando servicio de autodetección de servidor");
        DiscoveryOptions discovery;
        discovery.port = m_options.discoveryPort;
        discovery.replyPort = m_options.discoveryReplyPort;
        m_discovery = DiscoveryResponder::create(m_io, discovery);
        if (std::error_code error = m_discovery->start()) {
            protocol::WriteDebugLog("Autodetección desactivada: " + error.message());
            m_discovery.reset();
        }
    }
}

void ConnectionHub::runIo() {
    for (;;) {
        try {
            m_io.run();
            return;
        } catch (const std::exception& e) {
            // A handler that let an exception out (memory the system
            // refused): logged, and the thread goes on with the others.
            try {
                protocol::WriteDebugLog(std::string("Hilo de red: ") + e.what(), true);
            } catch (...) {
            }
        }
    }
}

void ConnectionHub::onClientAccepted(std::shared_ptr<AsioConnection> connection) {
    auto session = std::make_shared<TClient>(connection);
    std::weak_ptr<TClient> weak = session;
    AsioConnection::LoginProbe probe = [weak] {
        auto live = weak.lock();
        return live && live->IsLoggedIn();
    };
    admit(connection, probe, [this, connection, session, probe](const Admission& admission) {
        beginClient(connection, session, probe, admission);
    });
}

void ConnectionHub::beginClient(const std::shared_ptr<AsioConnection>& connection,
                                const std::shared_ptr<TClient>& session,
                                AsioConnection::LoginProbe probe, const Admission& admission) {
    std::weak_ptr<TClient> weak = session;
    // Logged in, it leaves its place before login to one waiting.
    session->SetLoginListener(placeFreedBy(admission.peer));
    m_context.sessions.add(session);
    // A logged-in client's large frame is held within the request memory
    // from its first byte; before login, within the small total of frames
    // before login.
    // Frames being read before login leave part of their total to the
    // requests of complete frames (a LOGIN), whatever they hold.
    connection->setFrameAdmission(
        [weak, memory = m_requestMemory, early = m_preLoginMemory, keep = preLoginReserve()](
            size_t bytes, std::shared_ptr<void>& hold) {
            auto live = weak.lock();
            if (!live) return true;
            if (live->IsLoggedIn()) return takeFrameMemory(memory, bytes, hold);
            return takeFrameMemory(early, bytes, hold, keep);
        },
        kAdmittedFrameBytes, kAdmittedFrameBytesBeforeLogin);
    // A logged-in client's large or compressed frame is read in the frame
    // workers (it may inflate to hundreds of megabytes).
    // A peer's frames take at most its share of the workers.
    connection->setFrameRunner(
        [weak, workers = m_frameWorkers, key = admission.peer](const protocol::ByteStream& payload,
                                                               std::function<void()> handle) {
            auto live = weak.lock();
            if (!live || !live->IsLoggedIn() || !costlyToRead(payload)) return false;
            return workers->post(key, std::move(handle));
        });
    AsioConnection* raw = connection.get();  // the frame handler runs inside it
    connection->start(
        [this, weak, raw, admission](protocol::ByteStream& payload) {
            if (auto live = weak.lock()) onClientFrame(live, *raw, payload, admission);
        },
        // The session owns the connection, and the connection this handler:
        // held weakly here, so that no cycle keeps both when the handler never
        // runs (a stop whose I/O threads end first). The session list holds
        // the session until this runs, or until a stop has logged it out.
        [this, weak, admission] {
            if (auto live = weak.lock()) onClientClosed(live);
            release(admission);
        },
        std::move(probe));
}

void ConnectionHub::onClientFrame(const std::shared_ptr<TClient>& session,
                                  AsioConnection& connection, protocol::ByteStream& payload,
                                  const Admission& admission) {
    session->Touch();
    const bool loggedIn = session->IsLoggedIn();
    protocol::ProtocolLimits limits = decodeLimits(loggedIn);
    // A client's request is held within the server's request memory (before
    // login: the total of frames before login) until it is answered.
    RequestMemoryBudget& memory = loggedIn ? *m_requestMemory : *m_preLoginMemory;
    limits.shared = &memory;
    protocol::TClientServerMessage request;
    // The answer (busy, code 5, or refused, code 4) to the request the
    // frame's first bytes name, when they name one.
    const auto answerRefused = [&](int32_t code, const std::string& why) {
        // The RequestID wherever its line stands in the parameter text: in
        // the frame, in what the decode read, or, for a frame read past,
        // in its bytes as they went by.
        protocol::RequestPeek peek =
            protocol::peekRequest(payload.data(), payload.size(), limits.maxDecompressedBytes);
        if (peek.requestID == 0 && connection.frameSkipped()) peek = connection.skippedRequest();
        if (peek.requestID == 0) {
            peek.requestID = request.GetAsInteger(protocol::field::kRequestID);
            peek.server = request.GetAsString(protocol::field::kServer);
        }
        const bool busy = code == protocol::reply::kNoConnections;
        protocol::WriteDebugLog(std::string(busy ? "Pedido rechazado, memoria de pedidos agotada ("
                                                 : "Pedido rechazado, mensaje ilegible (") +
                                connection.peerText() + ", pedido " +
                                std::to_string(peek.requestID) + "): " + why);
        protocol::TClientServerMessage answer;
        answer.Code = code;
        answer.SetAsString(
            protocol::field::kErrorMsg,
            busy ? server::core::busyText(peek.server)
                 : server::core::failureText("", peek.server, "Mensaje rechazado: " + why));
        // Without a RequestID (none found, or a synchronous request, which
        // carries none) the answer goes without one: the peer takes it as
        // the answer to the request it waits for.
        if (peek.requestID != 0) answer.SetAsInteger(protocol::field::kRequestID, peek.requestID);
        try {
            auto lock = session->Lock();
            session->Send(answer);
        } catch (const std::exception& error) {
            protocol::WriteDebugLog(std::string("Rechazo no enviado: ") + error.what());
        }
    };
    if (connection.frameSkipped()) {
        // Only its first bytes were kept: it never had its memory.
        answerRefused(protocol::reply::kNoConnections,
                      "trama de " + std::to_string(payload.size()) + " bytes iniciales");
        return;
    }
    const bool inTime = connection.frameDeferredFor() < m_options.requestMemoryWait;
    // Nothing came back since it last did not fit: not worth decoding again.
    const uint64_t gives = memory.gives();
    if (inTime && connection.deferMark() == gives + 1) {
        connection.deferFrame(m_options.requestMemoryRetry);
        return;
    }
    try {
        request.Deserialize(payload, limits);
    } catch (const protocol::MemoryBudgetExhaustedError& e) {
        if (inTime) {
            connection.setDeferMark(gives + 1);
            connection.deferFrame(m_options.requestMemoryRetry);
            return;
        }
        answerRefused(protocol::reply::kNoConnections, e.what());
        return;
    } catch (const std::bad_alloc&) {
        // Within the server's count, but the system has not the memory.
        answerRefused(protocol::reply::kNoConnections, "memoria del sistema agotada");
        return;
    } catch (const std::exception& e) {
        answerRefused(protocol::reply::kFailed, e.what());
        return;
    }
    if (!passGate(PeerKind::Client, loggedIn, *session, request, m_context.companies)) {
        return;
    }
    if (!loggedIn && !placeLogin(admission, connection, request, *session)) return;
    try {
        m_context.engine->AddClientJob(request, session);
    } catch (const std::bad_alloc&) {
        answerRefused(protocol::reply::kNoConnections, "memoria del sistema agotada");
    }
}

namespace {

// Before login, as the probe tells.
bool beforeLogin(const AsioConnection::LoginProbe& probe) {
    return !probe || !probe();
}

// How often a login put off for its company's place looks again.
constexpr std::chrono::milliseconds kLoginTurnRetry{200};

// The company a login is for, as the engine shares its work: the one its
// COMPANY_UUID names, else the session's, else the first.
const server::core::TCompanyStructure* loginCompany(const protocol::TClientServerMessage& request,
                                                    const TClient& session,
                                                    const server::core::TCompanyStructures& all) {
    const std::string key = request.GetAsString("COMPANY_UUID");
    if (!key.empty()) return all.FindByKey(key);
    if (const server::core::TCompanyStructure* company = session.Company()) return company;
    return all.First();
}

}  // namespace

bool ConnectionHub::awaitsCompany(const Begun& entry) {
    if (!entry.awaits) return false;
    auto connection = entry.connection.lock();
    return connection && connection->awaitsServer();
}

bool ConnectionHub::placeLogin(const Admission& admission, AsioConnection& connection,
                               const protocol::TClientServerMessage& request,
                               const TClient& session) {
    const server::core::TCompanyStructure* company = nullptr;
    if (m_context.registry.runOf(request.GetAsString(protocol::field::kServer)) ==
        server::core::CommandRun::PasswordCheck) {
        company = loginCompany(request, session, m_context.companies);
    }
    bool handed = true;
    bool leaves = false;
    bool placed = true;
    std::shared_ptr<AsioConnection> displaced;
    {
        std::lock_guard<std::mutex> lock(m_countsMutex);
        const auto peer = m_peers.find(admission.peer);
        if (peer == m_peers.end()) return true;
        const auto own = peer->second.begun.find(admission.ticket);
        if (own == peer->second.begun.end()) return true;
        if (company) {
            // The company's logins of the peer in the engine, answered not yet.
            size_t running = 0;
            for (const auto& [ticket, entry] : peer->second.begun) {
                if (ticket != admission.ticket && entry.awaits == company && entry.handed &&
                    beforeLogin(entry.loggedIn) && awaitsCompany(entry)) {
                    ++running;
                }
            }
            handed = running < m_options.maxConnectionsPerPeerBeforeLogin;
        }
        Begun& entry = own->second;
        // Not when the frame was put off before: it held the company's place
        // already.
        leaves = company && !entry.putOff;
        if (!handed && !entry.putOff) {
            // Put off, it needs a place to wait.
            if (m_waitingConnections >= m_options.maxWaitingConnections) {
                displaced = takePlaceFor(admission.peer, Place::Waiting);
                placed = displaced != nullptr;
            }
            if (placed) ++m_waitingConnections;
        } else if (handed && entry.putOff) {
            --m_waitingConnections;
        }
        entry.awaits = placed ? company : nullptr;
        entry.handed = company && handed;
        entry.putOff = placed && !handed;
        settle(peer);
    }
    if (displaced) {
        protocol::WriteDebugLog("Conexion cerrada antes del ingreso, su lugar fue para " +
                                admission.peer + ": " +
                                server::core::peerHostKey(displaced->peerAddress()));
        displaced->close();
    }
    if (!placed) {
        protocol::WriteDebugLog("Conexion rechazada, demasiadas esperando turno: " +
                                admission.peer);
        connection.close();
        return false;
    }
    // Its place before login is its company's now: one waiting may begin.
    if (leaves) admitWaiting(admission.peer);
    if (!handed) connection.deferFrame(kLoginTurnRetry);
    return handed;
}

void ConnectionHub::onClientClosed(const std::shared_ptr<TClient>& session) {
    // The logout waits for the company's database: a worker of its
    // company's share runs it, not this I/O thread; the session ends now.
    session->MarkClosed(protocol::DateTime::now());
    logOut(session);
    m_context.sessions.remove(session.get());
}

void ConnectionHub::logOut(const std::shared_ptr<TClient>& session) {
    if (!session->IsLoggedIn()) return;
    if (!m_context.engine->AddLogoutJob(session))
        server::core::logoutDisconnectedSession(m_context, session);  // the engine has ended
}

void ConnectionHub::onNodeAccepted(std::shared_ptr<AsioConnection> connection) {
    auto node = std::make_shared<TServerNode>(connection);
    std::weak_ptr<TServerNode> weak = node;
    AsioConnection::LoginProbe probe = [weak] {
        auto live = weak.lock();
        return live && live->LoggedIn();
    };
    admit(connection, probe, [this, connection, node, probe](const Admission& admission) {
        beginNode(connection, node, probe, admission);
    });
}

void ConnectionHub::beginNode(const std::shared_ptr<AsioConnection>& connection,
                              const std::shared_ptr<TServerNode>& node,
                              AsioConnection::LoginProbe probe, const Admission& admission) {
    std::weak_ptr<TServerNode> weak = node;
    node->SetLoginListener(placeFreedBy(admission.peer));
    m_context.nodes.add(node);
    // Before it has proved its secret a node's frames are held within the
    // total of frames before login; after, its batches are read in the
    // frame workers.
    connection->setFrameAdmission(
        [weak, early = m_preLoginMemory, keep = preLoginReserve()](size_t bytes,
                                                                   std::shared_ptr<void>& hold) {
            auto live = weak.lock();
            if (!live || live->LoggedIn()) return true;
            return takeFrameMemory(early, bytes, hold, keep);
        },
        0, kAdmittedFrameBytesBeforeLogin);
    connection->setFrameRunner([weak, workers = m_frameWorkers, key = admission.peer](
                                   const protocol::ByteStream&, std::function<void()> handle) {
        auto live = weak.lock();
        if (!live || !live->LoggedIn()) return false;
        return workers->post(key, std::move(handle));
    });
    connection->start(
        [this, weak](protocol::ByteStream& payload) {
            if (auto live = weak.lock()) onNodeFrame(live, payload);
        },
        // Held weakly, as a session's (above).
        [this, weak, admission] {
            if (auto live = weak.lock()) m_context.nodes.remove(live.get());
            release(admission);
        },
        std::move(probe));
}

void ConnectionHub::onNodeFrame(const std::shared_ptr<TServerNode>& node,
                                protocol::ByteStream& payload) {
    node->Touch();
    auto request = readRequest(payload, decodeLimits(node->LoggedIn()));
    if (!request) return;
    if (!passGate(PeerKind::Node, node->LoggedIn(), *node, *request, m_context.companies)) {
        return;
    }
    m_context.engine->AddNodeJob(*request, node);
}

size_t ConnectionHub::preLoginReserve() const {
    return m_options.preLoginMemoryBytes / 4;
}

protocol::ProtocolLimits ConnectionHub::decodeLimits(bool loggedIn) const {
    const ConnectionLimits& caps = m_options.limits;
    if (!loggedIn) return protocol::ProtocolLimits::beforeLogin(caps.maxFrameBeforeLogin);
    return protocol::ProtocolLimits::afterLogin(caps.maxFrameBytes, caps.maxDecompressedBytes);
}

void ConnectionHub::admit(const std::shared_ptr<AsioConnection>& connection,
                          AsioConnection::LoginProbe loggedIn, Begin begin) {
    if (m_stopping.load()) {
        connection->close();
        return;
    }
    // Counted by host: an IPv6 peer by its /64, whatever address it takes.
    std::string peer = server::core::peerHostKey(connection->peerAddress());
    // Asked before the counts are locked (the engine's lock is its own).
    const bool known = m_context.engine && m_context.engine->LoggedInBefore(peer);
    const char* refusal = "demasiadas abiertas";
    std::optional<Admission> admitted;
    bool admittedToWait = false;
    // A connection of another peer whose place it took.
    std::shared_ptr<AsioConnection> displaced;
    {
        std::lock_guard<std::mutex> lock(m_countsMutex);
        Peer& from = peerEntry(peer)->second;
        // The peer's connections that have not logged in, as they are now,
        // and of them those that hold none of a company's places.
        size_t begunBeforeLogin = 0;
        size_t unplaced = 0;
        for (const auto& [ticket, entry] : from.begun) {
            if (!beforeLogin(entry.loggedIn)) continue;
            ++begunBeforeLogin;
            if (!awaitsCompany(entry)) ++unplaced;
        }
        // A peer with a connection logged in is vouched for, whatever the
        // lane has recorded yet.
        from.known = known || begunBeforeLogin < from.begun.size();
        from.beforeLogin = begunBeforeLogin;
        if (from.connections() < m_options.maxConnectionsPerPeer) {
            const bool begins =
                from.waiting.empty() && unplaced < m_options.maxConnectionsPerPeerBeforeLogin;
            // A waiting connection's place frees one of each kind.
            if (!begins && m_waitingConnections >= m_options.maxWaitingConnections) {
                displaced = takePlaceFor(peer, Place::Waiting);
                if (!displaced) refusal = "demasiadas esperando turno";
            } else if (m_openConnections >= m_options.maxConnections) {
                displaced = takePlaceFor(peer, Place::Open);
            }
            const bool placed =
                displaced || (m_openConnections < m_options.maxConnections &&
                              (begins || m_waitingConnections < m_options.maxWaitingConnections));
            if (placed && begins) {
                ++m_openConnections;
                const uint64_t ticket = ++m_tickets;
                from.begun.emplace(ticket, Begun{std::move(loggedIn), connection});
                admitted = Admission{peer, ticket};
            } else if (placed) {
                // Its turn comes when a connection of the peer logs in or
                // closes; until then nothing of it is read.
                ++m_openConnections;
                ++m_waitingConnections;
                Waiting entry;
                entry.ticket = ++m_tickets;
                entry.connection = connection;
                entry.loggedIn = std::move(loggedIn);
                entry.begin = std::move(begin);
                const auto limit = m_options.limits.loginDeadline.count() > 0
                                       ? m_options.limits.loginDeadline
                                       : m_options.limits.idleTimeoutBeforeLogin;
                if (limit.count() > 0) {
                    entry.deadline = std::make_shared<asio::steady_timer>(m_io, limit);
                    entry.deadline->async_wait(
                        [this, peer, ticket = entry.ticket](const std::error_code& error) {
                            if (!error) endWait(peer, ticket);
                        });
                }
                from.waiting.push_back(std::move(entry));
                admittedToWait = true;
            }
        }
        settle(m_peers.find(peer));
    }
    if (displaced) {
        protocol::WriteDebugLog("Conexion cerrada antes del ingreso, su lugar fue para " + peer +
                                ": " + server::core::peerHostKey(displaced->peerAddress()));
        displaced->close();
    }
    if (admittedToWait) return;
    if (admitted) {
        begin(*admitted);
        return;
    }
    protocol::WriteDebugLog(std::string("Conexion rechazada, ") + refusal + ": " + peer);
    connection->close();
}

bool ConnectionHub::Rank::operator<(const Rank& other) const {
    if (tier != other.tier) return tier < other.tier;
    if (holding != other.holding) return holding < other.holding;
    if (loggedIn != other.loggedIn) return loggedIn > other.loggedIn;
    if (lastLogin != other.lastLogin) return lastLogin > other.lastLogin;
    // Among equals the lowest address ranks last.
    return peer > other.peer;
}

bool ConnectionHub::NetworkRank::operator<(const NetworkRank& other) const {
    if (tier != other.tier) return tier < other.tier;
    if (holding != other.holding) return holding < other.holding;
    if (loggedIn != other.loggedIn) return loggedIn > other.loggedIn;
    if (lastLogin != other.lastLogin) return lastLogin > other.lastLogin;
    return network > other.network;
}

size_t ConnectionHub::holding(const Peer& peer, Place place) {
    return place == Place::Waiting ? peer.waiting.size() + peer.putOff
                                   : peer.beforeLogin + peer.waiting.size();
}

std::string ConnectionHub::networkOf(const std::string& peer) {
    std::string network = server::core::peerNetworksOf(peer).first;
    return network.empty() ? peer : network;
}

ConnectionHub::PeerAt ConnectionHub::peerEntry(const std::string& peer) {
    auto [at, made] = m_peers.try_emplace(peer);
    if (made) {
        at->second.network = networkOf(peer);
        ++m_networks[at->second.network].peers;
    }
    return at;
}

void ConnectionHub::settle(PeerAt at) {
    Peer& peer = at->second;
    const auto network = m_networks.find(peer.network);
    Network& counts = network->second;
    // Its part of the network's counts goes, and comes back as it is now.
    for (const Place place : {Place::Open, Place::Waiting}) {
        std::optional<Rank>& entry = place == Place::Open ? peer.openRank : peer.waitRank;
        if (!entry) continue;
        const auto kind = static_cast<size_t>(place);
        const auto tier = static_cast<size_t>(entry->tier);
        counts.ranks[kind][tier].erase(*entry);
        counts.holding[kind][tier] -= entry->holding;
        entry.reset();
    }
    counts.loggedIn -= peer.loggedIn;
    peer.loggedIn = 0;
    if (peer.connections() == 0) {
        m_peers.erase(at);
        rankNetwork(network);
        if (--counts.peers == 0) m_networks.erase(network);
        return;
    }
    peer.beforeLogin = 0;
    peer.putOff = 0;
    for (const auto& [ticket, entry] : peer.begun) {
        if (!beforeLogin(entry.loggedIn)) continue;
        ++peer.beforeLogin;
        if (entry.putOff) ++peer.putOff;
    }
    peer.loggedIn = peer.begun.size() - peer.beforeLogin;
    counts.loggedIn += peer.loggedIn;
    counts.lastLogin = std::max(counts.lastLogin, peer.lastLogin);
    const int tier = peer.known ? 0 : 1;
    for (const Place place : {Place::Open, Place::Waiting}) {
        const size_t held = holding(peer, place);
        if (held == 0) continue;
        const auto kind = static_cast<size_t>(place);
        const Rank rank{tier, held, peer.loggedIn, peer.lastLogin, at->first};
        counts.ranks[kind][static_cast<size_t>(tier)].insert(rank);
        counts.holding[kind][static_cast<size_t>(tier)] += held;
        (place == Place::Open ? peer.openRank : peer.waitRank) = rank;
    }
    rankNetwork(network);
}

void ConnectionHub::rankNetwork(std::map<std::string, Network>::iterator at) {
    Network& counts = at->second;
    for (size_t kind = 0; kind < 2; ++kind) {
        for (size_t tier = 0; tier < 2; ++tier) {
            std::optional<NetworkRank>& entry = counts.entry[kind][tier];
            if (entry) m_networkRanks[kind].erase(*entry);
            entry.reset();
            if (counts.ranks[kind][tier].empty()) continue;
            entry = NetworkRank{static_cast<int>(tier), counts.holding[kind][tier], counts.loggedIn,
                                counts.lastLogin, at->first};
            m_networkRanks[kind].insert(*entry);
        }
    }
}

std::shared_ptr<AsioConnection> ConnectionHub::takePlaceFor(const std::string& peer, Place place) {
    const PeerAt own = m_peers.find(peer);
    const int tier = own != m_peers.end() && own->second.known ? 0 : 1;
    const auto kind = static_cast<size_t>(place);
    // What the newcomer's peer, and its network, would hold with it.
    const size_t would = (own == m_peers.end() ? 0 : holding(own->second, place)) + 1;
    const std::string ownNetwork = own != m_peers.end() ? own->second.network : networkOf(peer);
    const auto ownCounts = m_networks.find(ownNetwork);
    const size_t networkWould =
        (ownCounts == m_networks.end() ? 0 : ownCounts->second.holding[kind][tier]) + 1;

    // A place: a waiting connection (its index) or a begun one (its ticket).
    struct Choice {
        PeerAt peer;
        bool waiting = false;
        size_t index = 0;
        uint64_t ticket = 0;
    };
    // A peer's connections before login that may give their place, the
    // oldest first (the begun ones came before the waiting); `visit` answers
    // false to stop.
    const auto eachBeforeLogin = [place](PeerAt at, const auto& visit) {
        for (auto& [ticket, entry] : at->second.begun) {
            // Of the begun ones, only a login put off holds a place to wait.
            if (place == Place::Waiting && !entry.putOff) continue;
            auto connection = entry.connection.lock();
            if (!connection || !beforeLogin(entry.loggedIn)) continue;
            if (!visit(Choice{at, false, 0, ticket}, *connection)) return;
        }
        auto& waiting = at->second.waiting;
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (!visit(Choice{at, true, i, 0}, *waiting[i].connection)) return;
        }
    };
    using Sent = AsioConnection::Sent;
    // Of the connections of one kind looked at, the one that sent least:
    // among equals the first peer's (the one ranking last), its newest; one
    // that has sent nothing ends the looking.
    struct Found {
        std::optional<Choice> choice;
        Sent sent = Sent::Frames;
        void offer(const Choice& c, Sent what) {
            if (!choice || what < sent || (what == sent && choice->peer == c.peer)) {
                choice = c;
                sent = what;
            }
        }
    };
    // A connection that waits for nothing from the server (of any peer
    // looked at); else one that waits, of a peer it may even out with.
    Found spare;
    Found waits;
    size_t looked = 0;
    size_t peersLooked = 0;
    // Whether the looking is over: enough looked at, or a connection that
    // sent nothing found.
    const auto done = [&] {
        return looked >= kPlaceLooksPerNewcomer || peersLooked >= kPlaceLooksPerNewcomer ||
               (spare.choice && spare.sent == Sent::Nothing);
    };
    const std::set<NetworkRank>& networks = m_networkRanks[kind];
    for (auto net = networks.rbegin(); net != networks.rend() && !done(); ++net) {
        // A peer that logged in keeps its places from one that never did.
        if (net->tier < tier) break;
        const bool ownNet = net->network == ownNetwork;
        const std::set<Rank>& ranks =
            m_networks.at(net->network).ranks[kind][static_cast<size_t>(net->tier)];
        for (auto it = ranks.rbegin(); it != ranks.rend() && !done(); ++it) {
            ++peersLooked;
            const PeerAt at = m_peers.find(it->peer);
            if (at == own || at == m_peers.end()) continue;
            // Beside other networks a network holds its even share; within
            // the newcomer's network, an address.
            const bool evens =
                it->tier > tier || (ownNet ? it->holding > would : net->holding > networkWould);
            eachBeforeLogin(at, [&](const Choice& c, AsioConnection& connection) {
                ++looked;
                const Sent sent = connection.sent();
                if (!connection.awaitsServer()) {
                    spare.offer(c, sent);
                } else if (evens) {
                    waits.offer(c, sent);
                }
                return sent != Sent::Nothing && looked < kPlaceLooksPerNewcomer;
            });
        }
    }
    std::optional<Choice> choice = spare.choice ? spare.choice : waits.choice;
    if (!choice) return nullptr;

    Peer& victim = choice->peer->second;
    std::shared_ptr<AsioConnection> displaced;
    if (choice->waiting) {
        auto entry = victim.waiting.begin() + static_cast<std::ptrdiff_t>(choice->index);
        displaced = std::move(entry->connection);
        if (entry->deadline) entry->deadline->cancel();
        victim.waiting.erase(entry);
        --m_waitingConnections;
    } else {
        // Its place goes now; its close gives back nothing more (release).
        auto entry = victim.begun.find(choice->ticket);
        displaced = entry->second.connection.lock();
        if (entry->second.putOff && m_waitingConnections > 0) --m_waitingConnections;
        victim.begun.erase(entry);
    }
    if (m_openConnections > 0) --m_openConnections;
    settle(choice->peer);
    return displaced;
}

void ConnectionHub::admitWaiting(const std::string& peer) {
    std::vector<std::pair<Admission, Begin>> begun;
    {
        std::lock_guard<std::mutex> lock(m_countsMutex);
        auto it = m_peers.find(peer);
        if (it == m_peers.end() || it->second.waiting.empty()) return;
        Peer& from = it->second;
        // Those before login that hold none of a company's places.
        size_t begunBeforeLogin = 0;
        for (const auto& [ticket, entry] : from.begun) {
            if (beforeLogin(entry.loggedIn) && !awaitsCompany(entry)) ++begunBeforeLogin;
        }
        while (!from.waiting.empty() && !m_stopping.load() &&
               begunBeforeLogin < m_options.maxConnectionsPerPeerBeforeLogin) {
            Waiting next = std::move(from.waiting.front());
            from.waiting.pop_front();
            --m_waitingConnections;
            if (next.deadline) next.deadline->cancel();
            from.begun.emplace(next.ticket, Begun{std::move(next.loggedIn), next.connection});
            ++begunBeforeLogin;
            begun.emplace_back(Admission{peer, next.ticket}, std::move(next.begin));
        }
        settle(it);
    }
    for (auto& [admission, begin] : begun) {
        try {
            begin(admission);
        } catch (const std::exception& e) {
            protocol::WriteDebugLog(std::string("Conexion en espera no iniciada: ") + e.what());
        }
    }
}

void ConnectionHub::loggedInFrom(const std::string& peer) {
    {
        std::lock_guard<std::mutex> lock(m_countsMutex);
        if (auto it = m_peers.find(peer); it != m_peers.end()) {
            it->second.known = true;
            it->second.lastLogin = std::chrono::steady_clock::now();
            settle(it);
        }
    }
    admitWaiting(peer);
}

void ConnectionHub::endWait(const std::string& peer, uint64_t ticket) {
    std::shared_ptr<AsioConnection> ended;
    {
        std::lock_guard<std::mutex> lock(m_countsMutex);
        auto from = m_peers.find(peer);
        if (from == m_peers.end()) return;
        auto& queue = from->second.waiting;
        auto it = std::find_if(queue.begin(), queue.end(),
                               [&](const Waiting& w) { return w.ticket == ticket; });
        if (it == queue.end()) return;
        ended = std::move(it->connection);
        if (it->deadline) it->deadline->cancel();
        queue.erase(it);
        settle(from);
        --m_waitingConnections;
        if (m_openConnections > 0) --m_openConnections;
    }
    protocol::WriteDebugLog("Conexion cerrada, su turno antes del ingreso no llego: " + peer);
    ended->close();
}

std::function<void()> ConnectionHub::placeFreedBy(const std::string& peer) {
    return [lifeline = std::weak_ptr<Lifeline>(m_lifeline), peer] {
        auto live = lifeline.lock();
        if (!live) return;
        std::lock_guard<std::mutex> lock(live->mutex);
        if (ConnectionHub* hub = live->hub)
            asio::post(hub->m_io, [hub, peer] { hub->loggedInFrom(peer); });
    };
}

void ConnectionHub::release(const Admission& admission) {
    {
        std::lock_guard<std::mutex> lock(m_countsMutex);
        auto it = m_peers.find(admission.peer);
        // A connection whose place another took gave it back then.
        if (it != m_peers.end()) {
            const auto entry = it->second.begun.find(admission.ticket);
            if (entry != it->second.begun.end()) {
                if (entry->second.putOff && m_waitingConnections > 0) --m_waitingConnections;
                it->second.begun.erase(entry);
                if (m_openConnections > 0) --m_openConnections;
                settle(it);
            }
        }
    }
    admitWaiting(admission.peer);
}

void ConnectionHub::stopListening() {
    if (m_stopping.exchange(true)) return;
    if (m_clientListener) m_clientListener->stop();
    if (m_nodeListener) m_nodeListener->stop();
    if (m_discovery) m_discovery->stop();
    // The connections waiting for a place never begin.
    std::vector<std::shared_ptr<AsioConnection>> waiting;
    {
        std::lock_guard<std::mutex> lock(m_countsMutex);
        for (auto it = m_peers.begin(); it != m_peers.end();) {
            for (Waiting& entry : it->second.waiting) {
                if (entry.deadline) entry.deadline->cancel();
                waiting.push_back(std::move(entry.connection));
            }
            it->second.waiting.clear();
            settle(it++);
        }
        // The logins put off keep theirs until their connections close.
        m_openConnections -= std::min(m_openConnections, waiting.size());
        m_waitingConnections -= std::min(m_waitingConnections, waiting.size());
    }
    for (const auto& connection : waiting) connection->close();
}

void ConnectionHub::stop() {
    if (m_stopped.exchange(true)) return;
    stopListening();
    // Every session is logged out (journaled; by its company's workers,
    // each company's beside the others) and its connection closed.
    for (const auto& session : m_context.sessions.takeAll()) {
        logOut(session);
        session->Connection().close();
    }
    for (const auto& node : m_context.nodes.snapshot()) node->Connection().close();
}

void ConnectionHub::join() {
    {
        // A session that logs in from now on reaches nothing here.
        std::lock_guard<std::mutex> lock(m_lifeline->mutex);
        m_lifeline->hub = nullptr;
    }
    // A frame still being read ends first; the queued ones are dropped.
    if (m_frameWorkers) m_frameWorkers->stop();
    m_work.reset();
    m_io.stop();
    for (server::db::EngineThread& thread : m_ioThreads) {
        if (thread.joinable()) thread.join();
    }
    m_ioThreads.clear();
}

}  // namespace server::net
