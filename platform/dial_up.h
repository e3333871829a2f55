#pragma once
// Dial-up networking (the machine's phonebook of dial-up entries, dialling
// and hanging up) as one small interface. Windows keeps it in the RAS
// library; this system runs on Linux, where no phonebook exists:
// createDialUp answers an implementation whose phonebook is empty and whose
// every call fails with kDialUpUnavailable, so the windows offer the
// network path only. FakeDialUp (fake_dial_up.h) stands in for a phonebook
// in tests.
//
// Threads: the calls may come from any thread, one at a time per object;
// the notifier of a dial runs on a thread of the implementation's own and
// must only hand its values on (post them).

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The answer of every call when the machine has no dial-up library.
inline constexpr int kDialUpUnavailable = -1;
// The states a dial reports (the library's codes).
inline constexpr int kDialStateConnected = 8192;
inline constexpr int kDialStateDisconnected = 8193;

// One phonebook entry and, while it is connected, its addresses.
struct DialUpEntry {
    std::string name;
    std::string phoneNumber;
    std::string areaCode;
    int countryCode = 0;
    std::string deviceType;
    std::string deviceName;
};

struct DialUpConnection {
    std::string name;  // the entry's
    std::string clientIp = "0.0.0.0";
    std::string serverIp = "0.0.0.0";
};

// The progress of a dial: message, state and error (0: none).
using DialNotifier = std::function<void(int message, int state, int error)>;

class DialUp {
  public:
    virtual ~DialUp() = default;

    // Whether the machine has a dial-up library at all.
    virtual bool available() const = 0;
    // The phonebook in its own order; 0, or the error code.
    virtual int enumerateEntries(std::vector<DialUpEntry>& entries) = 0;
    // The connected entries; 0, or the error code.
    virtual int activeConnections(std::vector<DialUpConnection>& connections) = 0;
    // Starts dialling the entry; the notifier follows it to the end. 0, or
    // the error code (the notifier is then never called).
    virtual int dial(const std::string& entry, DialNotifier notifier) = 0;
    // Hangs up the entry's connection; 0, or the error code.
    virtual int hangUp(const std::string& entry) = 0;
    // The text of an error code (UTF-8).
    virtual std::string errorText(int code) const = 0;
};

// The machine's dial-up library (Linux: none; see the header).
std::unique_ptr<DialUp> createDialUp();

}  // namespace platform
