#pragma once
// TMultiClockController: one company's set of attendance terminals. The
// company start makes it and loads the active devices of CLOCK_DEVICES
// (LoadDevices); the program starts every company's controller after all
// companies are open and stops them first at shut-down.
//
// This build knows the device models by name but has no drivers yet: a row
// of a known model is kept as a device without polling, a row of any other
// model is skipped, as it will be when the drivers come.
//
// Threads: LoadDevices, Start and Stop from the start-up thread; the
// counts from any thread.

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace server::db {
class DbTransaction;
}

namespace server::terminals {

// DEVICE_MODEL values of the supported terminal families.
bool isKnownDeviceModel(std::string_view model);

struct ClockDevice {
    int32_t ClockNumber = 0;
    std::string Model;
    std::string UUID;
};

class TMultiClockController {
  public:
    TMultiClockController() = default;
    ~TMultiClockController();
    TMultiClockController(const TMultiClockController&) = delete;
    TMultiClockController& operator=(const TMultiClockController&) = delete;

    // Reads the active devices ordered by clock number. Throws server::db
    // errors. Answers the number of devices kept.
    int LoadDevices(server::db::DbTransaction& transaction);
    // Starts polling (nothing to poll without drivers).
    void Start();
    // Stops and waits for every polling connection. Idempotent.
    void Stop();
    bool Running() const { return m_running.load(); }
    std::vector<ClockDevice> Devices() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<ClockDevice> m_devices;  // guarded by m_mutex
    std::atomic<bool> m_running{false};
};

}  // namespace server::terminals
