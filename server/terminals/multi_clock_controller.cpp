// The terminal controller of a company: devices loaded, start and stop.

#include "server/terminals/multi_clock_controller.h"

#include <array>

#include "protocol/debug_log.h"
#include "server/core/db/interfase_dataset.h"

namespace server::terminals {

bool isKnownDeviceModel(std::string_view model) {
    static constexpr std::array<std::string_view, 16> kModels = {
        "RP4000", "OA200", "OptimaP", "OptimaA", "ZK",    "NDK-20", "NDK-60", "NDK-53",
        "NDK-18", "A300",  "EP300",   "TC550",   "WISON", "UT52",   "UT610",  "UT1800"};
    for (std::string_view known : kModels) {
        if (known == model) return true;
    }
    return false;
}

TMultiClockController::~TMultiClockController() {
    Stop();
}

int TMultiClockController::LoadDevices(server::db::DbTransaction& transaction) {
    server::db::TInterfaseDataset q(
        transaction,
        "SELECT D.*, M.MASK EXPORT_MASK FROM CLOCK_DEVICES D LEFT JOIN "
        "EMPLOYEE_ACCESSES_MASK_TYPES M ON (D.EXPORT_MASK_UUID=M.UUID) WHERE D.STATUS='A' "
        "ORDER BY D.CLOCK_NUMBER");
    std::vector<ClockDevice> devices;
    for (q.Open(); !q.Eof(); q.Next()) {
        ClockDevice device;
        device.Model = q.FieldByNameAsString("DEVICE_MODEL");
        while (!device.Model.empty() && device.Model.back() == ' ') device.Model.pop_back();
        if (!isKnownDeviceModel(device.Model)) continue;
        device.ClockNumber = q.FieldByNameAsInteger("CLOCK_NUMBER");
        device.UUID = q.FieldByNameAsString("UUID");
        devices.push_back(std::move(device));
    }
    q.Close();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices = std::move(devices);
    return static_cast<int>(m_devices.size());
}

void TMultiClockController::Start() {
    if (m_running.exchange(true)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const ClockDevice& device : m_devices) {
        protocol::WriteDebugLog("Reloj " + std::to_string(device.ClockNumber) + " (" +
                                device.Model + ") sin controlador en esta version");
    }
}

void TMultiClockController::Stop() {
    m_running.store(false);
}

std::vector<ClockDevice> TMultiClockController::Devices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices;
}

}  // namespace server::terminals
