/*
 * Sends service-manager notifications over real Unix datagram sockets and reads them back. A
 * ManagerSocket has to be bound before a notifier sends to its address; each receive() then takes
 * one message, in the order sent. A send returns false both when no address was given and when it
 * failed, and lastError tells the two apart. RecordingNotifier collects the same message texts in
 * memory, without a socket.
 */
#include "platform/service_notifier.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "temp_folder.h"

namespace platform {
namespace {

// A datagram socket standing in for the service manager's notify socket.
class ManagerSocket {
  public:
    // `address` is a path or an '@' abstract name.
    explicit ManagerSocket(const std::string& address) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, address.data(), address.size());
        // Linux marks an abstract name by a leading zero byte; the '@' is only its written form.
        if (address[0] == '@') addr.sun_path[0] = '\0';
        // A path is counted with its closing zero, an abstract name without, because there every
        // counted byte belongs to the name. "/a" adds 3 bytes and "@a" adds 2; one byte more would
        // bind a different abstract address from the one the notifier sends to.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                   address.size() + (address[0] == '@' ? 0 : 1));
        // ASSERT macros cannot be used in a constructor, so the outcome is kept for the test to
        // check through bound().
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
        timeval timeout{2, 0};  // every receive is bounded
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~ManagerSocket() { ::close(m_fd); }
    bool bound() const { return m_bound; }
    // Takes one datagram. A timeout or error gives "<nothing>", so a message that never came fails
    // the comparison instead of hanging the test.
    std::string receive() {
        char buf[4096];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        return n < 0 ? std::string("<nothing>") : std::string(buf, static_cast<size_t>(n));
    }

  private:
    int m_fd = -1;
    bool m_bound = false;
};

TEST(ServiceNotifierTest, SendsToAPathSocket) {
    test::TempFolder dir("service_notifier_test");
    const std::string path = (dir / "notify").string();
    ManagerSocket manager(path);
    ASSERT_TRUE(manager.bound());
    SystemdNotifier notifier(path);
    EXPECT_TRUE(notifier.active());
    EXPECT_TRUE(notifier.status("Iniciando servidor"));
    EXPECT_TRUE(notifier.ready());
    EXPECT_TRUE(notifier.stopping());
    EXPECT_EQ(manager.receive(), "STATUS=Iniciando servidor");
    EXPECT_EQ(manager.receive(), "READY=1");
    EXPECT_EQ(manager.receive(), "STOPPING=1");
    EXPECT_FALSE(notifier.lastError());
}

TEST(ServiceNotifierTest, SendsToAnAbstractSocket) {
    // The process id keeps test runs at the same time from claiming the same abstract name, which
    // no temporary folder separates.
    const std::string name = "@quiltera-notify-test-" + std::to_string(::getpid());
    ManagerSocket manager(name);
    ASSERT_TRUE(manager.bound());
    SystemdNotifier notifier(name);
    // A newline separates the fields of a notification, so the line break and the carriage return
    // each become a blank and the status stays one field.
    EXPECT_TRUE(notifier.status("line one\nline two\r"));
    EXPECT_EQ(manager.receive(), "STATUS=line one line two ");
}

TEST(ServiceNotifierTest, TakesTheAddressFromTheEnvironment) {
    const std::string name = "@quiltera-notify-env-" + std::to_string(::getpid());
    ManagerSocket manager(name);
    ASSERT_TRUE(manager.bound());
    ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
    // The address is read during construction: the variable is gone again before the first send,
    // and the message must still arrive.
    SystemdNotifier fromEnvironment;
    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_TRUE(fromEnvironment.ready());
    EXPECT_EQ(manager.receive(), "READY=1");

    // Having no service manager is a normal state: nothing is sent and no error is recorded.
    SystemdNotifier byHand;  // no NOTIFY_SOCKET: run by hand
    EXPECT_FALSE(byHand.active());
    EXPECT_FALSE(byHand.ready());
    EXPECT_FALSE(byHand.lastError());
}

TEST(ServiceNotifierTest, RefusesAddressesItCannotUse) {
    // sun_path has 108 bytes on Linux. The path takes 1 + 107 = 108 and fills it; the abstract
    // name takes 1 + 108 = 109, one too many even without a closing zero.
    const std::string longPath = "/" + std::string(107, 'a');  // no room for the zero
    const std::string longAbstract = "@" + std::string(108, 'a');
    for (const std::string& address :
         {std::string("relative/notify"), std::string("@"), std::string("/"),
          std::string("vsock:2:1234"), longPath, longAbstract}) {
        SCOPED_TRACE(address);
        SystemdNotifier notifier(address);
        EXPECT_FALSE(notifier.ready());
        EXPECT_EQ(notifier.lastError(), std::errc::invalid_argument);
    }
}

TEST(ServiceNotifierTest, NoListenerIsAFailedSend) {
    test::TempFolder dir("service_notifier_test");
    // The address is well formed but no socket exists there, so the error comes from the send and
    // not from the address check.
    SystemdNotifier notifier((dir / "nobody").string());
    EXPECT_FALSE(notifier.ready());
    EXPECT_TRUE(notifier.lastError());
}

TEST(ServiceNotifierTest, RecordingFake) {
    RecordingNotifier recorder;
    recorder.ready();
    recorder.status("a\nb");
    EXPECT_EQ(recorder.messages(), (std::vector<std::string>{"READY=1", "STATUS=a b"}));
    // Built with false, the fake behaves like a notifier without a socket: sends return false and
    // nothing is recorded.
    RecordingNotifier byHand(false);
    EXPECT_FALSE(byHand.ready());
    EXPECT_TRUE(byHand.messages().empty());
}

}  // namespace
}  // namespace platform
