// The terminal links over real sockets on 127.0.0.1 and a pseudo-terminal
// pair: terminated and counted reads, bytes kept past a terminator, reads
// that end at their deadline on a silent peer, interrupt from another
// thread, and a serial line set to mark parity.

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <thread>

#include "server/terminals/serial_transport.h"
#include "server/terminals/socket_transports.h"
#include "tests/support/test_ports.h"

namespace server::terminals {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A peer that accepts one connection, writes `reply` after reading `expect`
// bytes, then keeps the socket open and silent until the test ends.
class TcpPeer {
  public:
    // Binding to port 0 lets the system pick a free port, which port() reports. The constructor
    // listens before it starts the thread, so a link may connect as soon as the peer exists, even
    // if accept has not been reached yet.
    TcpPeer(size_t expect, std::string reply) {
        m_acceptor.open(asio::ip::tcp::v4());
        m_acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
        m_acceptor.listen();
        // expect and reply are captured by value because the constructor returns while the thread
        // may still be waiting in accept.
        m_thread = std::thread([this, expect, reply] {
            std::error_code ec;
            m_acceptor.accept(m_socket, ec);
            if (ec) return;
            std::string got(expect, '\0');
            // The read returns once all expected bytes are in or the connection fails. With expect
            // 0 it is skipped and the reply goes out right after the accept.
            if (expect) asio::read(m_socket, asio::buffer(got), ec);
            received = got;
            asio::write(m_socket, asio::buffer(reply), ec);
        });
    }
    ~TcpPeer() {
        // The thread uses m_socket until its write is done, so it must end before the close. The
        // join also waits for accept, so a test that makes a peer has to connect to it.
        m_thread.join();
        std::error_code ec;
        m_socket.close(ec);
    }
    uint16_t port() const { return m_acceptor.local_endpoint().port(); }
    std::string received;

  private:
    // Declared before the acceptor and the socket, which are built on it and must be destroyed
    // first.
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor{m_io};
    asio::ip::tcp::socket m_socket{m_io};
    std::thread m_thread;
};

TEST(TcpTransport, ReadsUpToTheTerminatorAndKeepsTheRestForTheNextRead) {
    // All 17 bytes leave in one write once PING has arrived, so the first read may take in both
    // lines and the tail together.
    TcpPeer peer(4, "OK 1\r\nOK 2\r\nABCDE");
    TcpTransport link("127.0.0.1", peer.port());
    ASSERT_TRUE(link.open());
    EXPECT_TRUE(link.send("PING"));
    std::string line;
    EXPECT_TRUE(link.receiveTerminated(2s, "\r\n", line));
    EXPECT_EQ(line, "OK 1\r\n");
    line.clear();
    EXPECT_TRUE(link.receiveTerminated(2s, "\r\n", line));
    EXPECT_EQ(line, "OK 2\r\n");
    std::string five;
    // The tail has no terminator. It can only be had by count, and from bytes an earlier read may
    // already have pulled in.
    EXPECT_TRUE(link.receiveCount(5, 2s, five));
    EXPECT_EQ(five, "ABCDE");
    EXPECT_EQ(link.lastError(), 0);
    link.close();
}

TEST(TcpTransport, ASilentPeerEndsEveryReadAtItsDeadline) {
    TcpPeer peer(0, "PARTIAL");
    TcpTransport link("127.0.0.1", peer.port());
    ASSERT_TRUE(link.open());
    std::string text;
    const auto start = Clock::now();
    EXPECT_FALSE(link.receiveTerminated(300ms, "\r\n", text));
    const auto took = Clock::now() - start;
    EXPECT_EQ(text, "PARTIAL") << link.lastError();  // what arrived before the deadline
    EXPECT_GE(took, 250ms) << link.lastError();
    EXPECT_LT(took, 5s);
    std::string more;
    // The failed read already handed over its seven bytes. Had the link kept them as well, this
    // read would succeed at once with "PAR".
    EXPECT_FALSE(link.receiveCount(3, 200ms, more));
    EXPECT_TRUE(more.empty());
}

TEST(TcpTransport, InterruptEndsALongReadAtOnce) {
    TcpPeer peer(0, "");
    TcpTransport link("127.0.0.1", peer.port());
    ASSERT_TRUE(link.open());
    std::thread stopper([&link] {
        // The pause gives the main thread time to enter its read, so the interrupt meets a wait in
        // progress.
        std::this_thread::sleep_for(200ms);
        link.interrupt();
    });
    std::string text;
    const auto start = Clock::now();
    // The deadline of 60 s lies far beyond the 10 s checked next, so a read that ignored the
    // interrupt would fail the test.
    EXPECT_FALSE(link.receiveTerminated(60s, "\r\n", text));
    EXPECT_LT(Clock::now() - start, 10s);
    // The thread holds a reference to link and must be finished before link goes out of scope. The
    // send after it shows that an interrupted link stays unusable.
    stopper.join();
    EXPECT_FALSE(link.send("late"));
}

TEST(TcpTransport, NobodyListeningFailsTheOpenWithAnErrorCode) {
    const uint16_t port = test_support::ReservedPort();  // nothing listens there
    TcpTransport link("127.0.0.1", port, 1s);
    EXPECT_FALSE(link.open());
    EXPECT_NE(link.lastError(), 0);
    // After a failed open, sending and reading answer false instead of raising.
    EXPECT_FALSE(link.send("x"));
    std::string text;
    EXPECT_FALSE(link.receiveTerminated(100ms, "\n", text));
}

TEST(UdpTransport, ExchangesDatagramsWithItsPeerOnly) {
    asio::io_context io;
    asio::ip::udp::socket peer(io, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::udp::socket stranger(io, {asio::ip::make_address("127.0.0.1"), 0});
    UdpTransport link("127.0.0.1", peer.local_endpoint().port());
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(link.send("HELLO"));
    char buffer[64];
    asio::ip::udp::endpoint from;
    // Fills `from` with the link's own address, which both sockets need in order to send to it.
    const size_t n = peer.receive_from(asio::buffer(buffer), from);
    EXPECT_EQ(std::string(buffer, n), "HELLO");
    // The stranger sends first, so a link that took datagrams from anyone would return NOISE
    // before ANSWER.
    stranger.send_to(asio::buffer(std::string("NOISE")), from);
    peer.send_to(asio::buffer(std::string("ANSWER")), from);
    std::string got;
    EXPECT_TRUE(link.receiveTerminated(2s, {}, got));
    EXPECT_EQ(got, "ANSWER");
    got.clear();
    // Nothing more may come out: the stranger's datagram was dropped, not queued behind the
    // answer.
    EXPECT_FALSE(link.receiveTerminated(200ms, {}, got));
}

class PtyPair {
  public:
    // The link opens the slave side by its name while the test plays the far end on the master.
    // The slave descriptor stays open here so the test can read back the line settings.
    PtyPair() { EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0); }
    ~PtyPair() {
        ::close(master);
        ::close(slave);
    }
    int master = -1, slave = -1;
    char name[256] = {};
};

TEST(SerialTransport, TalksOverAPseudoTerminalWithTheRowsSettings) {
    PtyPair pty;
    SerialTransport link(pty.name, parseSerialSettings("4800;8;M;2;F;F"));
    ASSERT_TRUE(link.open()) << link.lastError();
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.slave, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B4800);
    EXPECT_TRUE(tio.c_cflag & CMSPAR);
    // With CMSPAR set, PARODD selects mark parity; without PARODD the same flag would mean space
    // parity.
    EXPECT_TRUE(tio.c_cflag & PARODD);  // mark
    EXPECT_TRUE(tio.c_cflag & CSTOPB);

    ASSERT_TRUE(link.send("T?\r"));
    char buffer[16] = {};
    const auto n = ::read(pty.master, buffer, sizeof buffer);
    // A failed read gives -1, which is turned into an empty string so that the comparison fails
    // instead of building a string of a huge length.
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "T?\r");
    ASSERT_EQ(::write(pty.master, "12:00\r", 6), 6);
    std::string got;
    EXPECT_TRUE(link.receiveTerminated(2s, "\r", got));
    EXPECT_EQ(got, "12:00\r");
    got.clear();
    EXPECT_FALSE(link.receiveTerminated(200ms, "\r", got));
}

TEST(SerialTransport, AMissingDeviceFailsToOpenWithoutRaising) {
    SerialTransport link("/dev/quiltera-no-such-port", parseSerialSettings("9600;8;N;0;F;F"));
    EXPECT_FALSE(link.open());
    EXPECT_NE(link.lastError(), 0);
    EXPECT_FALSE(link.send("x"));
    EXPECT_EQ(link.waitingData(), 0u);
}

}  // namespace
}  // namespace server::terminals
