#pragma once
// ConnectionHub: the server's network side. It owns the I/O threads, the
// client listener, the node listener and the UDP discovery responder, and
// hands every accepted frame to the request engine through the login gate
// (login_gate.h):
//
//   client port ─ accept ─► TClient in the session list ─┐
//   node port   ─ accept ─► TServerNode in the node list ─┤
//                                                         ▼
//        frame ─► Touch ─► request ─ unreadable ─► refused, code 4 (logged;
//                             │   a client's, when its first bytes name it)
//                             │  (a logged-in client's, within the server's
//                             │   request memory from its frame's first
//                             │   byte to its answer: the frame, the
//                             │   decompressed body, the request; past it
//                             │   the frame waits, then is answered busy;
//                             │   memory the system refuses for it, busy
//                             │   at once.
//                             │   Before login the same within the small
//                             │   total of frames before login. A logged-in
//                             │   peer's large or compressed frame is read
//                             │   in the frame workers, not in an I/O
//                             │   thread: frame_workers.h)
//                             │
//                       login gate ─ refused ─► code 8 to the peer
//                             │
//                 AddClientJob / AddNodeJob (the engine's queue; a client's
//                 inline command may be answered there and then, in this
//                 I/O thread: see TProcessManager)
//
// Connections are capped as they are accepted: in total and per peer
// address (past either a connection is closed at once, and logged), and per
// peer address among those that have not logged in (each open connection's
// login probe is asked then). One past that last cap is not closed: it waits
// its turn, counted but unread (its bytes stay in the socket), until a
// connection of its address logs in or closes, and then begins, the oldest
// first; so the users of one shared address (an office behind a router)
// all get in, a few at a time. A connection waits so at most its login
// deadline (then it is closed, and logged), and at most
// maxWaitingConnections wait in all.
// The places before login of an address are shared by company as the
// engine's workers are: a client connection whose login (a PasswordCheck
// command) was read and waits for its company's answer holds a place of
// that company's (the same cap per address, for each company), not one of
// the address's others, so the logins one company leaves waiting (its
// database silent) never keep another company's login from being read.
// A login past its company's places of the address is put off (read
// again every 200 ms, nothing more read from its connection) until one of
// them is answered; meanwhile it holds one of the places to wait, as a
// connection waiting unread does (and, when none is left, takes one as a
// newcomer does, below, or is closed). Before a connection's login is read its
// company is not known: it holds one of the address's others.
// When every place a newcomer needs is taken (one of the maxConnections, or
// one to wait), one rule for both: it takes the place of a connection that
// another peer holds before login (for a place to wait, a waiting one), and
// the connection whose place it took is closed (and logged); only else is
// the newcomer closed. A logged-in connection's place is never taken. A
// connection before login holds its place only while no newcomer comes
// that needs it more. Peers rank (Rank, below), the first first:
//   1. one that logged in (the login lane vouched for it as its latest
//      connection came: TProcessManager::LoggedInBefore, or a connection of
//      it logged in since) before one that never did;
//   2. the fewer places its network (IPv4 /16, IPv6 /32) holds before login
//      with the peers of its standing (1.) (NetworkRank; of all the open
//      places: their connections begun before login and those waiting; of
//      the places to wait: their waiting ones), then the more connections
//      its network has logged in now, then the later last login there;
//   3. within its network, the fewer places it holds before login, then
//      the more connections logged in now, then the later last login of
//      one of them.
// The newcomer takes the place of a connection that waits for nothing from
// the server (AsioConnection::awaitsServer: no request of it unanswered,
// none of its bytes unread) of any other peer but one that logged in when
// the newcomer's never did, whatever that peer holds: one that has sent
// nothing (the oldest of the peer ranking last), else part of a frame, else
// whole frames (the newest of the peer ranking last); such connections
// never keep out those that send their login. Else it takes, in the same
// order, one that waits for the server, of a peer that never logged in
// when the newcomer's did, or of one of the same standing (1.) whose
// network holds more than the newcomer's network would (within the
// newcomer's own network: that holds more than the newcomer's would), so
// one network's connections never crowd out another's beyond an even
// share, however many addresses they come from, nor one peer's another's
// of its network. The networks are looked at from the one ranking last,
// and in each its peers from the one ranking last, at most
// kPlaceLooksPerNewcomer connections, in indexes kept in rank order
// (m_networkRanks, Network::ranks). So a stranger never takes
// the places of a peer that logged in; and however the places are held
// before login, by strangers or by peers that logged in with any account,
// a peer that logged in gets the places its connections need while others
// hold theirs waiting for nothing.
// Connections follow ConnectionLimits (asio_connection.h): frames are cut
// with the small cap until the session logs in and the full cap after (a node
// once it has proved its link's secret); the frame and idle deadlines apply to
// both ports, each asking its own peer whether it has logged in. When a
// client connection closes, a logged-in session leaves the session list and
// is logged out (logoutDisconnectedSession: through LOGOUT when registered)
// by a worker of its company's share (TProcessManager::AddLogoutJob): the
// logout waits for the company's database, never in an I/O thread; a node
// leaves the node list.
//
// start(), in this order: the I/O threads; the client listener, whose
// failure is reported and ends the start with an exception; the node
// listener (client port + 1), whose failure is reported and leaves the node
// port closed; discovery, whose failure is logged and leaves it off.
// stopListening(): no more accepts; listeners closed, discovery stopped,
// the connections waiting for a place closed; the connections that began
// are still read (the server then stops its requests, answering each one,
// before it closes them: TProcessManager::StopRequests).
// stop(): stopListening(), then every session logged out (queued as its
// company's work while the engine's workers are there) and its connection
// closed, every node connection closed. join(): the I/O threads end; what
// was still queued is dropped. The engine may still be running between
// stop() and join().
//
// Ownership: the hub refers to the context's collaborators (companies,
// sessions, nodes, engine), which outlive it. Sessions and nodes are held
// by std::shared_ptr in their lists and by the jobs.
// Threads: start(), stop(), join() and the destructor on the start-up
// thread; the ports' getters from any thread after start(); the accept,
// frame and close handlers run on the hub's I/O threads.

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/byte_stream.h"
#include "server/app/net/asio_connection.h"
#include "server/app/net/login_gate.h"
#include "server/app/net/request_memory_budget.h"
#include "server/core/db/engine_thread.h"

namespace server::core {
class TClient;
class TCompanyStructure;
class TServerNode;
struct ServerContext;
}  // namespace server::core

namespace server::net {

class DiscoveryResponder;
class FrameWorkers;
class TcpListener;

inline constexpr uint16_t kDefaultClientPort = 6500;
// A logged-in client's frame of this size or more takes its bytes from the
// request memory before they are read (smaller ones are not counted).
inline constexpr uint32_t kAdmittedFrameBytes = 64u << 10;
// Before login, a frame of this size or more takes its bytes from the total
// of frames before login before they are read.
inline constexpr uint32_t kAdmittedFrameBytesBeforeLogin = 4u << 10;
// The connections a newcomer looks at for a place, when every place it
// needs is taken.
inline constexpr size_t kPlaceLooksPerNewcomer = 128;

struct ConnectionHubOptions {
    std::string listenAddress = "0.0.0.0";
    uint16_t port = kDefaultClientPort;  // 0: an ephemeral port (tests)
    bool nodeListener = true;            // on port + 1 (ephemeral when port is 0)
    bool discovery = true;
    uint16_t discoveryPort = 6500;  // 0: an ephemeral port
    uint16_t discoveryReplyPort = 6499;
    int ioThreads = 4;
    ConnectionLimits limits;
    // Open connections of both ports together, from one peer address, and
    // from one peer address that have not logged in (a lower cap, so peers
    // that never log in cannot fill the server for those who do); a
    // connection past any is closed as it is accepted (and logged).
    size_t maxConnections = 4096;
    size_t maxConnectionsPerPeer = 256;
    size_t maxConnectionsPerPeerBeforeLogin = 16;
    // Connections waiting for a place before login (see above), in all.
    size_t maxWaitingConnections = 1024;
    // The replies waiting unread on all connections together (each one's
    // own cap is limits.maxQueuedBytes); see asio_connection.h.
    size_t maxUnsentTotalBytes = size_t{512} << 20;
    // The server's memory for the requests of logged-in clients it holds
    // decoded (request_memory_budget.h) and for the replies being built for
    // clients (the hub hands it to the context: request_dispatcher.h); a
    // frame that does not fit waits
    // up to requestMemoryWait, tried again every requestMemoryRetry, and is
    // then answered busy (code 5).
    size_t requestMemoryBytes = size_t{1} << 30;
    std::chrono::milliseconds requestMemoryWait{5000};
    std::chrono::milliseconds requestMemoryRetry{50};
    // The same for the frames and requests of peers (both ports) that have
    // not logged in: a small total of their own, so that connections that
    // never log in cannot hold the server's memory. Their frames take it as
    // their bytes arrive and leave a quarter of it to the requests of
    // complete frames, so a small LOGIN is read whatever half-frames hold.
    size_t preLoginMemoryBytes = size_t{16} << 20;
    // The threads that read logged-in peers' large or compressed frames.
    int frameThreads = 4;
};

class ConnectionHub {
  public:
    // Reports a failure of the start (logged and shown by the caller).
    using ErrorReport = std::function<void(const std::string& text)>;

    // The context's engine must be set.
    ConnectionHub(ConnectionHubOptions options, server::core::ServerContext& context);
    // stop(), then join().
    ~ConnectionHub();
    ConnectionHub(const ConnectionHub&) = delete;
    ConnectionHub& operator=(const ConnectionHub&) = delete;

    // Throws std::runtime_error, with the text it reported, when the client
    // listener cannot be opened. Once only.
    void start(const ErrorReport& report);
    // Idempotent.
    void stopListening();
    // Idempotent.
    void stop();
    // Idempotent.
    void join();

    // 0 when not open.
    uint16_t clientPort() const { return m_clientPort.load(); }
    uint16_t nodePort() const { return m_nodePort.load(); }
    uint16_t discoveryPort() const;

  private:
    // One counted connection: its peer address and its ticket in the
    // peer's list.
    struct Admission {
        std::string peer;
        uint64_t ticket = 0;
    };
    // An I/O thread's body: runs the io_context until it stops; an
    // exception out of a handler is logged and the thread runs on.
    void runIo();
    void onClientAccepted(std::shared_ptr<AsioConnection> connection);
    // Sets the connection's handlers and starts it (its place is had).
    void beginClient(const std::shared_ptr<AsioConnection>& connection,
                     const std::shared_ptr<server::core::TClient>& session,
                     AsioConnection::LoginProbe probe, const Admission& admission);
    void beginNode(const std::shared_ptr<AsioConnection>& connection,
                   const std::shared_ptr<server::core::TServerNode>& node,
                   AsioConnection::LoginProbe probe, const Admission& admission);
    void onClientFrame(const std::shared_ptr<server::core::TClient>& session,
                       AsioConnection& connection, protocol::ByteStream& payload,
                       const Admission& admission);
    // A client's request before login, about to go to the engine: a login
    // takes one of its company's places of the peer, and leaves the peer's
    // others (a connection waiting for one begins); false when the
    // company's places are all taken: the frame is put off, to be read
    // again.
    bool placeLogin(const Admission& admission, AsioConnection& connection,
                    const protocol::TClientServerMessage& request,
                    const server::core::TClient& session);
    void onClientClosed(const std::shared_ptr<server::core::TClient>& session);
    // Queues the logout of a logged-in session whose connection closes
    // (AddLogoutJob); runs it here once the engine's workers have ended.
    void logOut(const std::shared_ptr<server::core::TClient>& session);
    void onNodeAccepted(std::shared_ptr<AsioConnection> connection);
    void onNodeFrame(const std::shared_ptr<server::core::TServerNode>& node,
                     protocol::ByteStream& payload);
    // What begins a connection once it has its place: its handlers set, it
    // starts reading.
    using Begin = std::function<void(const Admission&)>;
    // Counts the connection in, with the probe that tells whether it has
    // logged in, and begins it, now or when its turn comes (see above); or
    // closes it, while stopping or past the caps.
    void admit(const std::shared_ptr<AsioConnection>& connection,
               AsioConnection::LoginProbe loggedIn, Begin begin);
    // Begins the peer's waiting connections it now has places for.
    void admitWaiting(const std::string& peer);
    // A connection of the peer logged in: the peer is vouched for, and its
    // waiting connections are looked at.
    void loggedInFrom(const std::string& peer);
    // The places a newcomer may lack: one of all the open connections, or
    // one to wait.
    enum class Place { Open, Waiting };
    // When every place of that kind is taken: takes one another peer holds
    // before login for a newcomer of `peer` (see above) and answers its
    // connection, to be closed outside the lock; none when the newcomer has
    // no claim. Needs m_countsMutex.
    std::shared_ptr<AsioConnection> takePlaceFor(const std::string& peer, Place place);
    // A waiting connection whose wait is over is closed.
    void endWait(const std::string& peer, uint64_t ticket);
    // What a connection of the peer calls when it logs in: the peer's
    // waiting connections are looked at in an I/O thread (nothing once the
    // hub has stopped). Any thread.
    std::function<void()> placeFreedBy(const std::string& peer);
    // What frames being read before login leave of their total.
    size_t preLoginReserve() const;
    // The caps a frame is decoded within, before or after its peer logged in.
    protocol::ProtocolLimits decodeLimits(bool loggedIn) const;
    void release(const Admission& admission);

    const ConnectionHubOptions m_options;
    server::core::ServerContext& m_context;
    asio::io_context m_io;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
    std::vector<server::db::EngineThread> m_ioThreads;
    std::shared_ptr<TcpListener> m_clientListener;
    std::shared_ptr<TcpListener> m_nodeListener;
    std::shared_ptr<DiscoveryResponder> m_discovery;
    std::atomic<uint16_t> m_clientPort{0};
    std::atomic<uint16_t> m_nodePort{0};
    std::atomic<bool> m_stopping{false};  // stopListening() called
    std::atomic<bool> m_stopped{false};   // stop() called
    // Shared: a request still in the engine gives its part back after the
    // hub is gone.
    std::shared_ptr<RequestMemoryBudget> m_requestMemory;
    std::shared_ptr<RequestMemoryBudget> m_preLoginMemory;
    // Made by start(), stopped by join().
    std::shared_ptr<FrameWorkers> m_frameWorkers;

    std::mutex m_countsMutex;
    size_t m_openConnections = 0;  // guarded by m_countsMutex; the waiting ones included
    uint64_t m_tickets = 0;        // guarded by m_countsMutex
    // A connection waiting for a place before login (counted among the open
    // ones, not among its peer's begun ones).
    struct Waiting {
        uint64_t ticket = 0;
        std::shared_ptr<AsioConnection> connection;
        AsioConnection::LoginProbe loggedIn;
        Begin begin;
        std::shared_ptr<asio::steady_timer> deadline;
    };
    // A connection that has begun, with its probe.
    struct Begun {
        AsioConnection::LoginProbe loggedIn;
        std::weak_ptr<AsioConnection> connection;
        // The company its login (LOGIN, REMOTEDB_LOGIN) was read for, while
        // it waits for that login's answer (awaitsCompany), and whether the
        // login went to the engine (else it is put off for its turn).
        const server::core::TCompanyStructure* awaits = nullptr;
        bool handed = false;
        // Its login is put off: it holds one of the places to wait
        // (counted in m_waitingConnections) until it goes to the engine.
        bool putOff = false;
    };
    // Whether the connection waits for the answer of its company to its
    // login: it holds a place of that company's (see above), none of the
    // peer's others.
    static bool awaitsCompany(const Begun& entry);
    // Where a peer stands for its places of one kind within its network
    // (see above): the one that ranks first is the least.
    struct Rank {
        int tier = 1;        // 0: it logged in; 1: never
        size_t holding = 0;  // its places before login of the kind
        size_t loggedIn = 0;
        std::chrono::steady_clock::time_point lastLogin{};
        std::string peer;
        bool operator<(const Rank& other) const;
    };
    // Where a network stands for the places of one kind that its peers of
    // one standing hold (see above): the one that ranks first is the least.
    struct NetworkRank {
        int tier = 1;
        size_t holding = 0;  // the places of the kind its peers of the tier hold
        size_t loggedIn = 0;
        std::chrono::steady_clock::time_point lastLogin{};
        std::string network;
        bool operator<(const NetworkRank& other) const;
    };
    // One peer address's connections.
    struct Peer {
        std::map<uint64_t, Begun> begun;  // by ticket: the oldest first
        std::deque<Waiting> waiting;      // the oldest first
        // The login lane vouched for it as its latest connection came, or
        // a connection of it logged in since.
        bool known = false;
        // Its begun connections before login and logged in, as last counted
        // (settle).
        size_t beforeLogin = 0;
        size_t loggedIn = 0;
        size_t putOff = 0;  // of those before login, its logins put off
        // When a connection of it last logged in (none: the epoch).
        std::chrono::steady_clock::time_point lastLogin{};
        // Its network (IPv4 /16, IPv6 /32: peerNetworksOf; the address
        // itself when it has none).
        std::string network;
        // Its entries in its network's indexes, if any.
        std::optional<Rank> openRank;
        std::optional<Rank> waitRank;
        size_t connections() const { return begun.size() + waiting.size(); }
    };
    // The peers of one network that have connections, and what they hold.
    struct Network {
        size_t peers = 0;
        // Of each kind of place (Place), of each tier: the places its peers
        // hold before login, its peers holding any in rank order (the last
        // ranks last), and its entry in m_networkRanks.
        size_t holding[2][2] = {};
        std::set<Rank> ranks[2][2];
        std::optional<NetworkRank> entry[2][2];
        size_t loggedIn = 0;  // its peers' connections logged in
        std::chrono::steady_clock::time_point lastLogin{};
    };
    using PeerAt = std::map<std::string, Peer>::iterator;
    // The places of the kind the peer holds before login.
    static size_t holding(const Peer& peer, Place place);
    // The network a peer address counts in.
    static std::string networkOf(const std::string& peer);
    // The peer's entry, made (and counted in its network) when it is new.
    // Needs m_countsMutex.
    PeerAt peerEntry(const std::string& peer);
    // Counts the peer's connections again and moves its entries in the
    // indexes (its network's too); a peer left without connections is
    // forgotten, and a network left without peers. Needs m_countsMutex.
    void settle(PeerAt at);
    // Moves the network's entries in m_networkRanks. Needs m_countsMutex.
    void rankNetwork(std::map<std::string, Network>::iterator at);
    std::map<std::string, Peer> m_peers;        // guarded by m_countsMutex
    size_t m_waitingConnections = 0;            // guarded by m_countsMutex
    std::map<std::string, Network> m_networks;  // guarded by m_countsMutex
    // The networks whose peers hold places before login, in rank order (the
    // last ranks last), each once for each tier of its peers holding any:
    // of all the open places, and of those to wait. Guarded by
    // m_countsMutex.
    std::set<NetworkRank> m_networkRanks[2];
    // What a session that logs in after the hub is gone reaches: nothing.
    struct Lifeline {
        std::mutex mutex;
        ConnectionHub* hub = nullptr;  // guarded by mutex; none once joined
    };
    std::shared_ptr<Lifeline> m_lifeline = std::make_shared<Lifeline>();
};

}  // namespace server::net
