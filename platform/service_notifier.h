#pragma once
// ServiceNotifier: tells the service manager how the server's start and
// stop go. Under systemd (a unit of Type=notify) the manager passes the
// address of a unix datagram socket in $NOTIFY_SOCKET; each notification is
// one datagram of newline-separated assignments: "READY=1" once the client
// listener is open, "STOPPING=1" when the termination sequence begins,
// "STATUS=<text>" for the line `systemctl status` shows. Run by hand there
// is no socket, and notifications do nothing.
//
// SystemdNotifier implements the datagram protocol itself (no libsystemd):
// a path socket ("/run/systemd/notify") or an abstract one (a name starting
// with '@', which stands for the leading zero byte). RecordingNotifier is
// the fake for tests.
// Threads: every member may be called from any thread.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

class ServiceNotifier {
  public:
    virtual ~ServiceNotifier() = default;
    // Sends the assignments as one datagram. Answers whether a service
    // manager took them (false when there is none or the send failed).
    virtual bool notify(std::string_view assignments) = 0;
    // True when the program runs under a service manager that listens.
    virtual bool active() const = 0;

    bool ready() { return notify("READY=1"); }
    bool stopping() { return notify("STOPPING=1"); }
    // Line breaks in the text become blanks (a break would end the assignment).
    bool status(std::string_view text);
};

class SystemdNotifier final : public ServiceNotifier {
  public:
    // Takes the address from $NOTIFY_SOCKET (nothing happens when it is unset
    // or empty).
    SystemdNotifier();
    // Takes the given address; an empty one means no service manager.
    explicit SystemdNotifier(std::string socketAddress);

    bool notify(std::string_view assignments) override;
    bool active() const override { return !m_address.empty(); }
    // The outcome of the last send: zero, or its error (an address that is neither absolute
    // nor abstract, or too long, gives std::errc::invalid_argument).
    std::error_code lastError() const;

  private:
    const std::string m_address;
    mutable std::mutex m_mutex;
    std::error_code m_lastError;  // guarded by m_mutex
};

class RecordingNotifier final : public ServiceNotifier {
  public:
    // `active` false makes the fake behave as a program run by hand.
    explicit RecordingNotifier(bool active = true) : m_active(active) {}
    bool notify(std::string_view assignments) override;
    bool active() const override { return m_active; }
    std::vector<std::string> messages() const;

  private:
    const bool m_active;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;  // guarded by m_mutex
};

}  // namespace platform
