#pragma once
// The start-up wait for the services the server depends on (a database
// server on the same machine, a network mount ...). The settings key
// "\Software\Varnolet\Quiltera\Dependencies" lists them as its value NAMES
// (systemd unit names; "firebird3.0" means "firebird3.0.service"). The
// server waits until all of them are active at once, looking every second
// for up to 10 minutes, and when they are not it ends before it loads any
// company.
//
// UnitStateChecker answers whether one unit is active: SystemctlUnitChecker
// runs `systemctl is-active --quiet -- <unit>` (no shell), FakeUnitChecker
// is the fake for tests.
// Threads: WaitForDependencies blocks its caller (the start-up thread) for
// up to the timeout; options.pause lets the caller end the wait early. A
// checker is used by one thread at a time, except FakeUnitChecker, whose
// members may be called from any thread.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class SettingsStore;

class UnitStateChecker {
  public:
    virtual ~UnitStateChecker() = default;
    // True when the unit is active now. A unit that cannot be asked about
    // (no service manager, an invalid name) counts as not active.
    virtual bool isActive(const std::string& unit) = 0;
};

class SystemctlUnitChecker final : public UnitStateChecker {
  public:
    // `program` is run as the systemctl command (tests give a script); each
    // question waits at most `timeout` for it.
    explicit SystemctlUnitChecker(std::string program = "systemctl",
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool isActive(const std::string& unit) override;

  private:
    const std::string m_program;
    const std::chrono::milliseconds m_timeout;
};

// Units become active after a given number of questions about them.
class FakeUnitChecker final : public UnitStateChecker {
  public:
    static constexpr int kNever = -1;
    // `checksBeforeActive` 0: active at once; n: active from the (n+1)th
    // question on; kNever: never. Units not set are never active.
    void setUnit(const std::string& unit, int checksBeforeActive);
    bool isActive(const std::string& unit) override;
    int checks(const std::string& unit) const;

  private:
    struct Unit {
        int before = kNever;
        int checks = 0;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Unit> m_units;  // guarded by m_mutex
};

struct DependencyWaitOptions {
    std::chrono::milliseconds timeout = std::chrono::minutes(10);
    std::chrono::milliseconds pollInterval = std::chrono::seconds(1);
    // Waits the given time between two passes and answers true to go on,
    // false to give the wait up (the program is being stopped). Empty: sleeps.
    std::function<bool(std::chrono::milliseconds)> pause;
    // The clock of the deadline. Empty: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> now;
};

struct DependencyWaitResult {
    bool met = false;        // every unit was active in one pass
    bool abandoned = false;  // options.pause gave the wait up
    // The units found not active in the last pass (empty when met).
    std::vector<std::string> inactiveUnits;
};

// Asks about every unit, in order, once per pass, until one pass finds all
// of them active (met) or the timeout has passed since the call. An empty
// list is met at once, without a question.
DependencyWaitResult waitForDependencies(const std::vector<std::string>& units,
                                         UnitStateChecker& checker,
                                         const DependencyWaitOptions& options = {});

// The value names of the Dependencies key, in order; empty when the key does
// not exist. Throws what the store's reads throw.
std::vector<std::string> readDependencyUnits(const SettingsStore& settings);

}  // namespace platform
