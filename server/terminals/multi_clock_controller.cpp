// The terminal controller of a company: devices loaded, connections made,
// polling started and stopped.

#include "server/terminals/multi_clock_controller.h"

#include <exception>

#include "protocol/debug_log.h"
#include "server/core/db/interfase_dataset.h"

namespace server::terminals {

// Builds a company's terminal devices from database rows, groups them onto transport connections
// and switches the connections' polling threads on and off. Each row goes from LoadDevices through
// AddRow, where its family creates the driver, to AddDevice, which picks or makes the connection
// and takes ownership of the device. The lookups then search that same device list. One mutex
// guards the connections and another the devices, and no method here takes both at once.
TMultiClockController::TMultiClockController(ClockModelTable families,
                                             std::unique_ptr<TerminalServices> services,
                                             ControllerSettings settings)
    : m_families(std::move(families)),
      m_services(std::move(services)),
      m_settings(std::move(settings)) {}

// Stop waits for the polling threads before anything is freed. The explicit clear matters because
// members are destroyed in reverse order of declaration: without it the devices would go first,
// while connections still held raw pointers to them.
TMultiClockController::~TMultiClockController() {
    Stop();
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_connections.clear();
}

// A row that AddRow turns down is skipped and not counted, so five rows with one unknown model
// answer 4. The LEFT JOIN keeps terminals whose EXPORT_MASK_UUID matches no mask.
int TMultiClockController::LoadDevices(server::db::DbTransaction& transaction) {
    server::db::TInterfaseDataset q(
        transaction,
        "SELECT D.*, M.MASK EXPORT_MASK FROM CLOCK_DEVICES D LEFT JOIN "
        "EMPLOYEE_ACCESSES_MASK_TYPES M ON (D.EXPORT_MASK_UUID=M.UUID) WHERE D.STATUS='A' "
        "ORDER BY D.CLOCK_NUMBER");
    int count = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        if (AddRow(readClockDeviceRow(q))) ++count;
    }
    q.Close();
    return count;
}

TMultiClockDevice* TMultiClockController::AddRow(const ClockDeviceRow& row) {
    const ClockFamily* family = m_families.find(row.DEVICE_MODEL);
    if (!family || !family->create) return nullptr;
    std::unique_ptr<TMultiClockDevice> device = family->create(row.CLOCK_NUMBER);
    if (!device) return nullptr;
    device->SetFamily(family->driverClass);
    device->ApplyRow(row);
    device->SetController(this);  // Configure may read the controller's settings
    device->Configure(row);
    TMultiClockDevice* kept = device.get();
    const bool tcp = row.COM_PORT == kTcpIpPort;
    AddDevice(
        {row.COM_PORT, family->kind, tcp ? family->tcpSettings : family->serialSettings, row.IP},
        std::move(device));
    return kept;
}

void TMultiClockController::AddDevice(const ConnectionTarget& target,
                                      std::unique_ptr<TMultiClockDevice> device) {
    TMultiClockConnection* connection = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_connectionsMutex);
        try {
            if (target.COM_PORT != kTcpIpPort) {
                for (const auto& c : m_connections) {
                    const ConnectionTarget& s = c->Target();
                    if (s.COM_PORT == target.COM_PORT && s.kind == target.kind &&
                        s.IP == target.IP && s.settings == target.settings) {
                        connection = c.get();
                        break;
                    }
                }
            }
            if (!connection) {
                m_connections.push_back(std::make_unique<TMultiClockConnection>(*this, target));
                connection = m_connections.back().get();
                // Start sets m_running before it takes the lock, so a connection added at the same
                // moment is either in the list Start walks or sees the flag here.
                if (m_running.load()) connection->Start();
            }
        } catch (const std::exception& e) {
            protocol::WriteDebugLog("Reloj " + std::to_string(device->ClockNumber()) +
                                    ": no se pudo crear la conexion: " + e.what());
            // Also clears a pointer set before Start threw, so the device is not attached to a
            // connection whose thread did not start.
            connection = nullptr;
        }
    }
    device->SetController(this);
    // The raw pointer stays good after the move into m_devices, since the unique_ptr moves but the
    // device on the heap does not.
    if (connection) connection->AttachDevice(device.get());
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    m_devices.push_back(std::move(device));
}

void TMultiClockController::Start() {
    if (m_running.exchange(true)) return;
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    for (const auto& c : m_connections) c->Start();
}

void TMultiClockController::Stop() {
    m_running.store(false);
    std::vector<TMultiClockConnection*> connections;
    {
        // Pointers are gathered first and the lock released, because each connection's Stop waits
        // for its thread; holding the lock meanwhile would block ConnectionCount, ConnectionAt and
        // AddDevice.
        std::lock_guard<std::mutex> lock(m_connectionsMutex);
        for (const auto& c : m_connections) connections.push_back(c.get());
    }
    // Every connection is asked first, so they wind down together.
    for (TMultiClockConnection* c : connections) c->Stop();
}

TMultiClockDevice* TMultiClockController::FindBySerial(std::string_view family,
                                                       std::string_view serial) const {
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    for (const auto& d : m_devices) {
        if (d->IsFamily(family) && d->SerialNumber() == serial) return d.get();
    }
    return nullptr;
}

TMultiClockDevice* TMultiClockController::FindByNumber(std::string_view family,
                                                       int32_t clockNumber) const {
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    for (const auto& d : m_devices) {
        if (d->IsFamily(family) && d->ClockNumber() == clockNumber) return d.get();
    }
    return nullptr;
}

// Looks across all families, unlike FindByNumber, so a number held by a terminal of another family
// also answers true.
bool TMultiClockController::NumberExists(int32_t clockNumber) const {
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    for (const auto& d : m_devices) {
        if (d->ClockNumber() == clockNumber) return true;
    }
    return false;
}

TMultiClockDevice* TMultiClockController::FindByUUID(std::string_view uuid) const {
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    for (const auto& d : m_devices) {
        if (d->UUID() == uuid) return d.get();
    }
    return nullptr;
}

// Returns with the mutex held, so the caller must reach UnlockDevices on every path, exceptions
// included. The mutex is not re-entrant: calling a lookup, Devices or AddDevice from the same
// thread in between would deadlock.
const std::vector<std::unique_ptr<TMultiClockDevice>>& TMultiClockController::LockDevices() {
    m_devicesMutex.lock();
    return m_devices;
}

void TMultiClockController::UnlockDevices() {
    m_devicesMutex.unlock();
}

std::vector<TMultiClockDevice*> TMultiClockController::Devices() const {
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    std::vector<TMultiClockDevice*> out;
    for (const auto& d : m_devices) out.push_back(d.get());
    return out;
}

size_t TMultiClockController::ConnectionCount() const {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    return m_connections.size();
}

TMultiClockConnection* TMultiClockController::ConnectionAt(size_t index) const {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    return index < m_connections.size() ? m_connections[index].get() : nullptr;
}

}  // namespace server::terminals
