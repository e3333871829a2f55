// The controller's registry: devices grouped into connections by port,
// kind, address and settings; one connection per network terminal; the
// lookups by family, serial number and clock number; the port descriptions
// the communication log shows; vendor controls made through the factory.

#include "server/terminals/multi_clock_controller.h"

#include <gtest/gtest.h>

#include "platform/fake_vendor_clock_control.h"
#include "tests/server/terminals/terminal_test_support.h"

namespace server::terminals {
namespace {

using testing::RecordingServices;
using testing::ScriptedDevice;

// Rows for a handful of made-up families go into a controller, and the tests check how it arranges
// them. This function builds one family whose factory makes scripted devices, testTable() collects
// the families, and ControllerWorld turns short arguments into rows. The family's transport kind
// and its settings text for serial or network use, together with the row's port, decide which
// connection a device gets and whether it can share it.
ClockFamily family(std::vector<std::string> models, std::string driverClass,
                   ClockTransportKind kind, std::string serial, std::string tcp) {
    return {std::move(models),
            std::move(driverClass),
            [](int32_t n) { return std::make_unique<ScriptedDevice>(n); },
            kind,
            std::move(serial),
            std::move(tcp),
            {}};
}

// RP4000 and OA200 differ in their serial settings, which keeps them apart on one port. In the
// network text, T5010 gives a TCP connection and U49152 a UDP one on port 49152. Two NDK models
// share one driver class, so a lookup by class finds either.
ClockModelTable testTable() {
    ClockModelTable t;
    t.add(family({"RP4000"}, "TRp", ClockTransportKind::Text, "4800;8;N;0;F;F", "4800;8;N;0;F;F"));
    t.add(family({"OA200"}, "TAnviz", ClockTransportKind::Text, "9600;8;N;2;F;F", "T5010"));
    t.add(family({"OptimaA"}, "TOptima", ClockTransportKind::Text, "4800;8;S;2;F;F", "U49152"));
    t.add(family({"NDK-20", "NDK-60"}, "TNdk20", ClockTransportKind::FK524PXN, "", ""));
    t.add(family({"ZK"}, "TZk", ClockTransportKind::Driver, "", ""));
    return t;
}

// The services pointer is taken before the object moves into the controller, and serves to look at
// what was recorded there.
struct ControllerWorld {
    explicit ControllerWorld(ControllerSettings settings = {}) {
        auto recording = std::make_unique<RecordingServices>();
        services = recording.get();
        controller = std::make_unique<TMultiClockController>(testTable(), std::move(recording),
                                                             std::move(settings));
    }
    TMultiClockDevice* add(std::string model, int32_t number, std::string port, std::string ip = {},
                           std::string serial = {}) {
        ClockDeviceRow row;
        row.DEVICE_MODEL = std::move(model);
        row.CLOCK_NUMBER = number;
        row.COM_PORT = std::move(port);
        row.IP = std::move(ip);
        // Zeros are removed before the row reaches the controller, so "000123" is registered as
        // "123".
        row.SERIAL_NUMBER = withoutLeadingZeros(serial);
        row.STATUS = "A";
        return controller->AddRow(row);
    }
    RecordingServices* services = nullptr;
    std::unique_ptr<TMultiClockController> controller;
};

TEST(MultiClockController, DevicesShareAConnectionOnlyWithTheSamePortKindAddressAndSettings) {
    ControllerWorld world;
    auto* rp1 = world.add("RP4000", 1, "COM1");
    auto* rp2 = world.add("RP4000", 2, "COM1");
    auto* oa = world.add("OA200", 3, "COM1");  // other settings text
    auto* net1 = world.add("ZK", 4, "TCP/IP", "10.0.0.1");
    // Same model, port and address as the row before, and still a connection of its own: sharing
    // is for serial lines.
    auto* net2 = world.add("ZK", 5, "TCP/IP", "10.0.0.1");
    auto* net3 = world.add("OA200", 6, "TCP/IP", "10.0.0.1");
    // An unknown model gives null and leaves neither a device nor a connection behind, as the
    // counts below confirm.
    EXPECT_EQ(world.add("XYZ", 9, "COM1"), nullptr);
    ASSERT_TRUE(rp1 && rp2 && oa && net1 && net2 && net3);
    EXPECT_EQ(rp1->Connection(), rp2->Connection());
    EXPECT_NE(rp1->Connection(), oa->Connection());
    EXPECT_NE(net1->Connection(), net2->Connection());
    // The two RP4000 share one connection, the OA200 on COM1 has the second, and the three network
    // rows bring one each: 5 connections for 6 devices.
    EXPECT_EQ(world.controller->ConnectionCount(), 5u);
    EXPECT_EQ(world.controller->Devices().size(), 6u);

    EXPECT_EQ(rp1->Connection()->PortDescription(), "COM1 (4800;8;N;0;F;F)");
    EXPECT_EQ(net1->Connection()->PortDescription(), "TCP:TCP/IP 10.0.0.1");
    EXPECT_EQ(net3->Connection()->Mode(), ClockConnectionMode::Tcp);
    auto* udp = world.add("OptimaA", 7, "TCP/IP", "10.0.0.7");
    EXPECT_EQ(udp->Connection()->Mode(), ClockConnectionMode::Udp);
    EXPECT_EQ(udp->Connection()->PortDescription(), "UDP:49152 10.0.0.7");
    // Nothing in this test opens the connection, and sending on it answers false instead of
    // throwing.
    EXPECT_FALSE(udp->Connection()->Send("X"));
}

TEST(MultiClockController, LookupsGoByFamilySerialAndNumber) {
    ControllerWorld world;
    world.add("RP4000", 3, "COM1");
    auto* ndk = world.add("NDK-60", 4, "TCP/IP", "10.0.0.4", "000123");
    EXPECT_EQ(ndk->SerialNumber(), "123");
    EXPECT_EQ(world.controller->FindBySerial("TNdk20", "123"), ndk);
    // The lookup compares the text as given and strips no zeros, so callers must pass the serial
    // number in its shortened form.
    EXPECT_EQ(world.controller->FindBySerial("TNdk20", "000123"), nullptr);
    EXPECT_EQ(world.controller->FindBySerial("TZk", "123"), nullptr);
    // Number 3 belongs to an RP4000 of class TRp, so a search within TNdk20 misses it.
    // NumberExists below looks across all families and finds it.
    EXPECT_EQ(world.controller->FindByNumber("TNdk20", 3), nullptr);
    EXPECT_TRUE(world.controller->NumberExists(3));
    EXPECT_FALSE(world.controller->NumberExists(99));
    EXPECT_EQ(world.controller->FindByNumber("TNdk20", 4), ndk);
}

TEST(MultiClockController, VendorControlsComeFromTheFactoryWithTheirPortNumber) {
    ControllerSettings settings;
    std::vector<platform::VendorControlKind> made;
    // The factory notes each kind it is asked for. It holds a reference to made, which is declared
    // before the world and so outlives the controller.
    settings.vendorControls = [&made](platform::VendorControlKind kind) {
        made.push_back(kind);
        return std::make_unique<platform::FakeVendorClockControl>(kind);
    };
    ControllerWorld world(std::move(settings));
    auto* serial = world.add("NDK-20", 1, "COM3");
    auto* network = world.add("NDK-20", 2, "TCP/IP", "10.0.0.2");
    // Two devices but one control: the serial NDK-20 needs it, while the network one talks over
    // TCP without any.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], platform::VendorControlKind::FK524PXN);
    // The cast holds because the factory above makes nothing but fakes. The control's port number
    // is the digit of the name, so COM3 gives 3.
    auto* control =
        static_cast<platform::FakeVendorClockControl*>(serial->Connection()->VendorControl());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->commPort, 3);
    EXPECT_EQ(network->Connection()->VendorControl(), nullptr);
    EXPECT_EQ(network->Connection()->Mode(), ClockConnectionMode::Tcp);
}

// With no factory in the settings the platform supplies the control. It is an object and not null
// even where it cannot work, so callers must ask available() instead of testing the pointer.
TEST(MultiClockController, ThePlatformsVendorControlIsUnavailableOnThisSystem) {
    ControllerWorld world;
    auto* serial = world.add("NDK-20", 1, "COM3");
    auto* control = serial->Connection()->VendorControl();
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->available());
    EXPECT_FALSE(control->open(1, 3));
    // The failed open leaves its reason in the connection, where the caller reads it.
    EXPECT_EQ(serial->Connection()->LastError(), platform::kVendorUnavailable);
}

}  // namespace
}  // namespace server::terminals
