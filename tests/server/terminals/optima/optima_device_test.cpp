// The Optima driver against simulated terminals: over UDP on 127.0.0.1 (two
// terminals behind one address, two terminals at two addresses polled at
// once through the one local port), with lost requests and lost replies,
// and over a pseudo-terminal standing for the 9-bit serial line.

#include "server/terminals/optima/optima_device.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/multi_clock_controller.h"
#include "server/terminals/optima/optima_families.h"
#include "tests/server/terminals/terminal_test_support.h"
#include "tests/sim/optima/optima_simulator.h"
#include "tests/sim/sim_endpoints.h"

namespace server::terminals::optima {
namespace {

using namespace std::chrono_literals;
using server::terminals::testing::at;
using server::terminals::testing::RecordingServices;

// A UDP port nobody holds at the moment (the driver's fixed local port).
uint16_t freeUdpPort() {
    // The zeroed address leaves the port 0, which makes the kernel pick an unused one on the
    // loopback address; getsockname then reads back which. The socket is closed before returning,
    // because the driver has to bind that port itself.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The kernel hands the port back in network byte order, while the link options take a plain
    // number.
    return ntohs(a.sin_port);
}

// The date parts go in as given, with no check here, which is what lets a test queue month 0 or 30
// February.
sim::OptimaSimEvent event(int64_t card, int y, int mo, int d, int h = 8, int mi = 30,
                          int result = 0) {
    return {card, {y, mo, d, h, mi, 0, 0}, 1, result};
}

// The last request of a download goes without waiting for an answer: the
// terminal may take a moment to act on it.
bool eventsLeftBecome(sim::OptimaSimProtocol& line, int address, size_t left) {
    // At most 100 slices of 20 ms, so about 2 s; the loop ends as soon as the count matches.
    for (int slice = 0; slice < 100 && line.eventsLeft(address) != left; ++slice) {
        std::this_thread::sleep_for(20ms);
    }
    // Read once more, so that a change during the last sleep still counts.
    return line.eventsLeft(address) == left;
}

// A controller with the Optima families whose stored requests the test can read. Every device
// added shares one local port, as the driver's terminals do. Tests declare it after the simulator
// and its endpoint, so it is destroyed before them.
struct OptimaWorld {
    OptimaWorld() : localPort(freeUdpPort()) {
        auto recording = std::make_unique<RecordingServices>();
        // The plain pointer must be taken before the move below, which hands the services to the
        // controller and leaves `recording` null.
        services = recording.get();
        ClockModelTable table;
        // Port 0 is only a placeholder for the families' defaults; add() gives each device the
        // port of its own simulated terminal.
        addOptimaFamilies(table, options(0));
        controller = std::make_unique<TMultiClockController>(table, std::move(recording));
    }
    // Waits short enough that a silent terminal fails quickly. All devices get the same localPort
    // and so compete for it; portLockWait is much longer than replyWait, leaving a device time to
    // wait for another's turn.
    OptimaLinkOptions options(uint16_t terminalPort) const {
        OptimaLinkOptions o;
        o.localPort = localPort;
        o.terminalPort = terminalPort;
        o.addressForm = AddressByteForm::Marked;
        o.replyWait = 300ms;
        o.settle = 1ms;
        o.eventGap = 1ms;
        o.statusRetryGap = 20ms;
        o.portLockWait = 5s;
        return o;
    }
    // Makes the device through the controller from a database row, so the choice of driver by
    // model is tested too. A `comPort` other than "TCP/IP" is the path of a serial line, and
    // `terminalPort` then plays no part.
    TMultiClockDevice_Optima& add(const std::string& model, int clock, uint16_t terminalPort,
                                  const std::string& comPort = "TCP/IP",
                                  const std::string& serial = "") {
        ClockDeviceRow row;
        // The events reported carry this value as ACCESS_UUID, for example "OPTIMA-1" for clock 1.
        row.UUID = "OPTIMA-" + std::to_string(clock);
        row.DEVICE_MODEL = model;
        row.CLOCK_NUMBER = clock;
        row.COM_PORT = comPort;
        row.IP = "127.0.0.1";
        row.SERIAL_NUMBER = serial;
        row.STATUS = "A";
        // The cast gives null when the controller made no device for the model, or one of another
        // driver.
        auto* device = dynamic_cast<TMultiClockDevice_Optima*>(controller->AddRow(row));
        EXPECT_NE(device, nullptr);
        device->SetLinkOptions(options(terminalPort));
        return *device;
    }
    // Runs `f` with the device's connection locked, as the tests do for every exchange with a
    // terminal. The result is kept in a variable so that the unlock comes after `f` and before the
    // return.
    template <class F>
    static bool locked(TMultiClockDevice& device, F f) {
        device.LockConnection();
        const bool result = f();
        device.UnlockConnection();
        return result;
    }
    // The requests the driver ran, by command name.
    std::vector<protocol::TClientServerMessage*> requests(const std::string& server) {
        std::vector<protocol::TClientServerMessage*> out;
        // Despite its name the list holds other requests too, such as OPTIMA_NEWEVENT, hence the
        // filter. The pointers lead into the services' own list, so fetch them again after another
        // download.
        for (auto& r : services->punches) {
            if (r.GetAsString("SERVER") == server) out.push_back(&r);
        }
        return out;
    }
    // Card -> how many times it was stored.
    std::map<int64_t, int> storedCards() {
        // A lost punch has no key and a doubled one has the value 2, so comparing the whole map
        // with the expected one catches both.
        std::map<int64_t, int> out;
        for (auto* r : requests("EMPLOYEE_ACCESSES_ADD")) ++out[r->GetAsInteger("CARD_NUMBER")];
        return out;
    }

    // Set in the initializer list, because the constructor's body already calls options(), which
    // reads it.
    uint16_t localPort;
    RecordingServices* services = nullptr;
    std::unique_ptr<TMultiClockController> controller;
};

TEST(OptimaUdp, TheStatusRequestAndTheWakeUpAreSentByteForByte) {
    sim::OptimaSimProtocol line(sim::OptimaSimProtocol::Line::Udp);
    sim::SimUdpEndpoint endpoint(line);
    line.addTerminal(1);
    line.addTerminal(10);
    OptimaWorld world;
    auto& one = world.add("OptimaP", 1, endpoint.port());
    auto& ten = world.add("OptimaP", 10, endpoint.port());
    // Both terminals are empty, so each download is just a wake-up and a status request. They run
    // one after the other, which fixes the order of the four frames.
    EXPECT_TRUE(world.locked(one, [&] { return one.DownloadEvents(); }));
    EXPECT_TRUE(world.locked(ten, [&] { return ten.DownloadEvents(); }));
    // Addresses are in hex: 10 is 0A. The last byte is FF less the low byte of the sum of length,
    // address and data: 03 + 01 + 00 = 04 gives FB, and 03 + 0A + 00 = 0D gives F2. The length 03
    // counts address, data and checksum.
    const std::vector<std::string> expected = {"H2020100\r\n", "S0030100FB\r\n", "H2020A00\r\n",
                                               "S0030A00F2\r\n"};
    EXPECT_EQ(line.received(), expected);
}

TEST(OptimaUdp, AnAddressAbove100IsRefusedBeforeAnythingIsSent) {
    sim::OptimaSimProtocol line(sim::OptimaSimProtocol::Line::Udp);
    sim::SimUdpEndpoint endpoint(line);
    line.addTerminal(101);
    // The simulator does have a terminal 101 with an event waiting, so the failures below come
    // from the driver's check and not from silence.
    line.addEvent(101, event(5, 2024, 5, 21));
    OptimaWorld world;
    auto& device = world.add("OptimaP", 101, endpoint.port());
    protocol::DateTime clock;
    EXPECT_FALSE(world.locked(device, [&] { return device.DownloadEvents(); }));
    EXPECT_FALSE(world.locked(device, [&] { return device.GetDateTime(clock); }));
    EXPECT_FALSE(world.locked(device, [&] { return device.SetDateTime(at(2024, 5, 21)); }));
    EXPECT_FALSE(world.locked(device, [&] { return device.UpdateConfig(); }));
    // Gives a datagram already on its way time to arrive; otherwise the list could look empty too
    // early.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(line.received().empty());
}

// Every valid event is reported; a presence terminal stores those with a
// card and result 0; impossible dates are neither reported nor stored, and
// the events after them are still read. Every event leaves the terminal.
TEST(OptimaUdp, EventsAreReportedAndPresenceEventsStored) {
    struct Case {
        const char* model;
        std::map<int64_t, int> stored;
    };
    // Both models get the same seven events; only the storing differs. Cards 5 and 10 have a valid
    // date, a card and result 0.
    const Case cases[] = {{"OptimaA", {}}, {"OptimaP", {{5, 1}, {10, 1}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        sim::OptimaSimProtocol line(sim::OptimaSimProtocol::Line::Udp);
        sim::SimUdpEndpoint endpoint(line);
        line.addTerminal(1);
        // In order: a normal punch, no card, result 1, month 0, day 32, 30 February, and a normal
        // punch last to show that reading goes on past the bad dates.
        for (const auto& e :
             {event(5, 2024, 5, 21), event(0, 2024, 5, 21), event(6, 2024, 5, 21, 8, 31, 1),
              event(7, 2024, 0, 21), event(8, 2024, 5, 32), event(9, 2024, 2, 30),
              event(10, 2024, 5, 21, 9, 0)}) {
            line.addEvent(1, e);
        }
        OptimaWorld world;
        auto& device = world.add(c.model, 1, endpoint.port());
        EXPECT_EQ(device.Presence(), std::string(c.model) == "OptimaP");
        EXPECT_TRUE(world.locked(device, [&] { return device.DownloadEvents(); }));
        EXPECT_EQ(world.storedCards(), c.stored);
        std::vector<int64_t> reported;
        for (auto* r : world.requests("OPTIMA_NEWEVENT")) {
            reported.push_back(r->GetAsInteger("TARJETA"));
            EXPECT_EQ(r->GetAsString("ACCESS_UUID"), "OPTIMA-1");
        }
        EXPECT_EQ(reported, (std::vector<int64_t>{5, 0, 6, 10}));
        const auto punches = world.requests("EMPLOYEE_ACCESSES_ADD");
        // The OptimaA case stores nothing, so there is no first punch to look at. For OptimaP it
        // is card 5, the first event queued.
        if (!punches.empty()) {
            EXPECT_EQ(punches[0]->GetAsDateTime("ACCESS_DATETIME"), at(2024, 5, 21, 8, 30));
            EXPECT_EQ(punches[0]->GetAsInteger("CLOCK_NUMBER"), 1);
        }
        // Wait for the queue to empty before reading the total: the seven taken include the three
        // with impossible dates.
        EXPECT_TRUE(eventsLeftBecome(line, 1, 0));
        EXPECT_EQ(line.eventsTaken(1), 7);
    }
}

// Terminal 1 answers too late: its reply reaches the port while terminal 2
// is being asked, and must not be taken for terminal 2's.
TEST(OptimaUdp, ALateReplyOfAnotherTerminalIsNotTakenForTheOneAsked) {
    sim::OptimaSimProtocol line(sim::OptimaSimProtocol::Line::Udp);
    sim::SimUdpEndpoint endpoint(line);
    line.addTerminal(1);
    line.addTerminal(2);
    // Clocks eight hours apart show from the time alone which terminal's reply was used.
    line.setClockOffset(1, -5h);
    line.setClockOffset(2, 3h);
    // Three times the 300 ms that terminal 1's device waits, so its read gives up while the reply
    // is still to come.
    line.delayReplies(1, 900ms);
    OptimaWorld world;
    auto& one = world.add("OptimaP", 1, endpoint.port());
    auto& two = world.add("OptimaP", 2, endpoint.port());
    OptimaLinkOptions patient = world.options(endpoint.port());
    // Longer than the 900 ms delay, so the late reply can turn up without using up the time
    // allowed for terminal 2's own.
    patient.replyWait = 5s;
    two.SetLinkOptions(patient);

    protocol::DateTime clock;
    EXPECT_FALSE(world.locked(one, [&] { return one.GetDateTime(clock); }));
    ASSERT_TRUE(world.locked(two, [&] { return two.GetDateTime(clock); }));
    const int64_t offset = clock.milliseconds() - protocol::DateTime::now().milliseconds();
    // Terminal 2 gives about +10,800,000 ms; terminal 1's reply would give about -18,000,000. The
    // 10 s of tolerance covers the time the exchange takes.
    EXPECT_NEAR(static_cast<double>(offset), 3.0 * 3600 * 1000, 10000.0);
}

// Two terminals at two addresses, polled at once by their own threads: the
// one local port is taken in turn and every punch lands once, with its
// own terminal's number.
TEST(OptimaUdp, TwoTerminalsPolledAtOnceShareThePortInTurn) {
    // Also the minute of the last punch plus one, so keep it at 60 or below for the dates to stay
    // valid.
    constexpr int kEvents = 12;
    sim::OptimaSimProtocol first(sim::OptimaSimProtocol::Line::Udp);
    sim::OptimaSimProtocol second(sim::OptimaSimProtocol::Line::Udp);
    sim::SimUdpEndpoint firstEndpoint(first);
    sim::SimUdpEndpoint secondEndpoint(second);
    first.addTerminal(1);
    second.addTerminal(2);
    for (int i = 0; i < kEvents; ++i) {
        // Terminal 1 gets cards 100 to 111 and terminal 2 cards 200 to 211, so card / 100 is the
        // clock number expected below.
        first.addEvent(1, event(100 + i, 2024, 5, 21, 8, i));
        second.addEvent(2, event(200 + i, 2024, 5, 21, 9, i));
    }
    OptimaWorld world;
    auto& one = world.add("OptimaP", 1, firstEndpoint.port());
    auto& two = world.add("OptimaP", 2, secondEndpoint.port());
    bool oneOk = false, twoOk = false;
    // Each thread writes only its own flag, and the flags are read after both joins, so they need
    // no lock.
    std::thread a([&] { oneOk = world.locked(one, [&] { return one.DownloadEvents(); }); });
    std::thread b([&] { twoOk = world.locked(two, [&] { return two.DownloadEvents(); }); });
    a.join();
    b.join();
    EXPECT_TRUE(oneOk);
    EXPECT_TRUE(twoOk);
    EXPECT_TRUE(eventsLeftBecome(first, 1, 0));
    EXPECT_TRUE(eventsLeftBecome(second, 2, 0));
    std::map<int64_t, int> stored = world.storedCards();
    // 24 different cards show that none is missing; the loop then shows that none came twice or
    // under the other terminal's number.
    EXPECT_EQ(stored.size(), 2u * kEvents);
    for (auto* r : world.requests("EMPLOYEE_ACCESSES_ADD")) {
        const int64_t card = r->GetAsInteger("CARD_NUMBER");
        EXPECT_EQ(stored[card], 1) << card;
        EXPECT_EQ(r->GetAsInteger("CLOCK_NUMBER"), card / 100) << card;
    }
}

// Lost requests and lost replies during a download. A download that could
// not finish ends (false) with the rest on the terminal; the next one
// finishes it. Either way each punch is stored exactly once and every
// event leaves the terminal.
TEST(OptimaUdp, LostRequestsAndRepliesNeitherLoseNorDoubleAPunch) {
    struct Fault {
        bool reply;        // the terminal acted, its reply was lost
        const char* data;  // that request's data; none: every frame from the third
        // With `data`, how many matching requests or replies are lost; without it, the number of
        // the frame from which the silence starts.
        int count;
    };
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        // What the first download must return while the faults are on; the second, without faults,
        // must succeed in every case.
        bool firstDownload;
    };
    // One loss is made good within the download, but two lost status replies or nine lost requests
    // for the first event end it with false.
    const Case cases[] = {
        {"reply to next lost", {{true, "FF", 1}}, true},
        {"request for next lost", {{false, "FF", 1}}, true},
        {"reply to first lost", {{true, "55", 1}}, true},
        {"status reply lost once", {{true, "00", 1}}, true},
        {"status never answered", {{true, "00", 2}}, false},
        {"no event ever answered", {{false, "55", 9}}, false},
        {"silent after the first event", {{false, nullptr, 3}}, false},
        {"replies lost after the first event", {{true, nullptr, 3}}, false},
    };
    // Sets a fault, or lifts it by passing 0. A fault without data has to be tested first, since
    // it has no request to match.
    const auto apply = [](sim::OptimaSimProtocol& line, const Fault& f, bool on) {
        if (!f.data) {
            line.silenceFrom(1, on ? f.count : 0, f.reply);
        } else if (f.reply) {
            line.loseReplies(1, f.data, on ? f.count : 0);
        } else {
            line.loseRequests(1, f.data, on ? f.count : 0);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::OptimaSimProtocol line(sim::OptimaSimProtocol::Line::Udp);
        sim::SimUdpEndpoint endpoint(line);
        line.addTerminal(1);
        for (int i = 0; i < 4; ++i) line.addEvent(1, event(20 + i, 2024, 5, 21, 10, i));
        for (const Fault& f : c.faults) apply(line, f, true);
        OptimaWorld world;
        auto& device = world.add("OptimaP", 1, endpoint.port());
        EXPECT_EQ(world.locked(device, [&] { return device.DownloadEvents(); }), c.firstDownload);
        // Lifted before the second download, because a silence, or what is left of the nine
        // losses, would otherwise reach into it.
        for (const Fault& f : c.faults) apply(line, f, false);
        EXPECT_TRUE(world.locked(device, [&] { return device.DownloadEvents(); }));
        // The same four cards once each, whether the first download stored all, some or none of
        // them.
        EXPECT_EQ(world.storedCards(),
                  (std::map<int64_t, int>{{20, 1}, {21, 1}, {22, 1}, {23, 1}}));
        EXPECT_TRUE(eventsLeftBecome(line, 1, 0));
    }
}

// Another program holds the local port: the exchange ends at once (no
// wait for a port that will not come free) and the next poll, once the
// port is free, reads everything.
TEST(OptimaUdp, ALocalPortHeldElsewhereFailsTheDownloadWithoutWaiting) {
    sim::OptimaSimProtocol line(sim::OptimaSimProtocol::Line::Udp);
    sim::SimUdpEndpoint endpoint(line);
    line.addTerminal(1);
    line.addEvent(1, event(51, 2024, 5, 21));
    OptimaWorld world;
    auto& device = world.add("OptimaP", 1, endpoint.port());
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    // The address stays zero, that is, any local address, so the port is taken on all of them and
    // the driver cannot bind it on another.
    a.sin_family = AF_INET;
    a.sin_port = htons(world.localPort);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(world.locked(device, [&] { return device.DownloadEvents(); }));
    // Below the 5 s of portLockWait, so a driver that sat out that wait would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ::close(holder);
    EXPECT_TRUE(world.locked(device, [&] { return device.DownloadEvents(); }));
    EXPECT_EQ(world.storedCards(), (std::map<int64_t, int>{{51, 1}}));
}

TEST(OptimaUdp, APunchThatCannotBeStoredStaysOnTheTerminal) {
    sim::OptimaSimProtocol line(sim::OptimaSimProtocol::Line::Udp);
    sim::SimUdpEndpoint endpoint(line);
    line.addTerminal(1);
    line.addEvent(1, event(31, 2024, 5, 21));
    line.addEvent(1, event(32, 2024, 5, 21, 9));
    OptimaWorld world;
    auto& device = world.add("OptimaP", 1, endpoint.port());
    // Far more failures than there are punches, so trying a store again does not help either; 0
    // below lets stores succeed.
    world.services->failStores = 100;
    EXPECT_FALSE(world.locked(device, [&] { return device.DownloadEvents(); }));
    // Neither event may leave: the terminal still holds the only copy of both.
    EXPECT_EQ(line.eventsLeft(1), 2u);
    world.services->failStores = 0;
    EXPECT_TRUE(world.locked(device, [&] { return device.DownloadEvents(); }));
    EXPECT_EQ(world.storedCards(), (std::map<int64_t, int>{{31, 1}, {32, 1}}));
    EXPECT_TRUE(eventsLeftBecome(line, 1, 0));
}

TEST(OptimaUdp, ClockIsReadAndCorrectedAndTheAddressSet) {
    sim::OptimaSimProtocol line(sim::OptimaSimProtocol::Line::Udp);
    sim::SimUdpEndpoint endpoint(line);
    line.addTerminal(4, 0x1234);
    line.setClockOffset(4, -90s);
    OptimaWorld world;
    // The row gives the serial number in decimal: 4660 is the simulator's 0x1234.
    auto& device = world.add("OptimaP", 4, endpoint.port(), "TCP/IP", "4660");
    EXPECT_TRUE(world.locked(device, [&] { return device.VerifyTime(); }));
    // The device keeps the offset it found, about -90 s, even though the terminal's clock has been
    // corrected by then.
    EXPECT_NEAR(static_cast<double>(device.ClockOffsetMs()), -90000.0, 3000.0);
    EXPECT_LT(std::chrono::abs(line.clockOffset(4)), 3s);

    EXPECT_TRUE(world.locked(device, [&] { return device.SetTerminalId(9); }));
    EXPECT_EQ(line.addressOfSerial(0x1234), 9);
    // The frame goes to address 0 and names the terminal by serial number: FF, then 1234, then the
    // new address 09. Whole, it reads S30600FF123409AB.
    EXPECT_EQ(line.received().back(), buildFrame(3, 0, "FF123409") + "\r\n");
    EXPECT_FALSE(world.locked(device, [&] { return device.SetTerminalId(101); }));

    // "12AB" is not a decimal number, so there is no serial number to address; the unchanged count
    // shows that the driver stops before sending.
    auto& unnumbered = world.add("OptimaP", 5, endpoint.port(), "TCP/IP", "12AB");
    const size_t before = line.received().size();
    EXPECT_FALSE(world.locked(unnumbered, [&] { return unnumbered.SetTerminalId(6); }));
    EXPECT_EQ(line.received().size(), before);
}

// The serial line: terminals share it, each woken by its address byte
// (marked, on a pseudo-terminal); the line echoes every frame.
TEST(OptimaSerial, TheWokenTerminalAnswersPastTheEchoOfTheLine) {
    sim::OptimaSimProtocol line(sim::OptimaSimProtocol::Line::Serial);
    sim::SimPtyEndpoint pty(line);
    // The driver gets its own frames back ahead of the terminal's reply and has to read past them.
    line.setEcho(true);
    line.addTerminal(1);
    line.addTerminal(2);
    line.addEvent(1, event(41, 2024, 5, 21));
    line.addEvent(2, event(42, 2024, 5, 21));
    line.addEvent(2, event(43, 2024, 5, 21, 9));
    line.setClockOffset(2, 2h);
    OptimaWorld world;
    auto& device = world.add("OptimaP", 2, 0, pty.slaveName());
    ASSERT_EQ(device.Connection()->Mode(), ClockConnectionMode::Serial);
    // The row gives only the path; the settings after it are the ones the driver uses when none
    // are given.
    EXPECT_EQ(device.Connection()->PortDescription(), pty.slaveName() + " (4800;8;S;2;F;F)");

    EXPECT_TRUE(world.locked(device, [&] { return device.DownloadEvents(); }));
    EXPECT_EQ(world.storedCards(), (std::map<int64_t, int>{{42, 1}, {43, 1}}));
    // Terminal 1 shares the line but was not woken, so card 41 must still be there.
    EXPECT_EQ(line.eventsLeft(1), 1u);
    EXPECT_TRUE(eventsLeftBecome(line, 2, 0));
    const auto received = line.received();
    ASSERT_GE(received.size(), 2u);
    // The length is given because the text holds a zero byte. FF 00 marks the next byte, 02, as an
    // address; on this line it takes the place of the "H" text sent over UDP.
    EXPECT_EQ(received[0], std::string("\xFF\x00\x02", 3));
    EXPECT_EQ(received[1], "S0030200FA\r\n");

    protocol::DateTime clock;
    ASSERT_TRUE(world.locked(device, [&] { return device.GetDateTime(clock); }));
    const int64_t offset = clock.milliseconds() - protocol::DateTime::now().milliseconds();
    // Two hours are 7,200,000 ms; a second exchange on the same line shows that the echo of the
    // download left nothing behind that spoils the next reply.
    EXPECT_NEAR(static_cast<double>(offset), 2.0 * 3600 * 1000, 10000.0);
}

}  // namespace
}  // namespace server::terminals::optima
