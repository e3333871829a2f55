#pragma once
// TMultiClockDevice_Anviz_Listener: the TCP listener that networked OA200
// terminals connect to (port 5010 unless the settings say otherwise). Each
// connection is asked who it is ("(1,sysinfo)"); the terminal answers with
// its serial number, and the connection is handed to the first registered
// OA200 device with that serial number (leading zeros ignored), which then
// speaks over it.
//
// A connection is closed instead when it does not answer within the
// identification deadline, when its serial number matches no device, or
// when the matching device's row names an IP address and the connection
// comes from another one (a host cannot take over a terminal by knowing
// its serial number). At most `maxPending` connections are identified at a
// time; one more is closed at once.
//
// One listener per port for the whole process, shared by the OA200 devices
// of every company: Acquire makes it on first use and the devices hold it;
// it stops when the last of them is gone. A port that cannot be bound is
// tried again every second.
//
// Threads: one thread of its own accepts and identifies (Asio, handlers on
// that thread only); Add and Remove from any thread.

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/core/db/engine_thread.h"
#include "server/terminals/multi_clock_controller.h"

namespace server::terminals::anviz {

class TMultiClockDevice_Anviz;

class TMultiClockDevice_Anviz_Listener {
  public:
    // The running listener of the settings' port, or a new one.
    static std::shared_ptr<TMultiClockDevice_Anviz_Listener> Acquire(
        const TerminalListenerSettings& settings);

    explicit TMultiClockDevice_Anviz_Listener(TerminalListenerSettings settings);
    // Stops the thread and closes every connection not handed over.
    ~TMultiClockDevice_Anviz_Listener();
    TMultiClockDevice_Anviz_Listener(const TMultiClockDevice_Anviz_Listener&) = delete;
    TMultiClockDevice_Anviz_Listener& operator=(const TMultiClockDevice_Anviz_Listener&) = delete;

    void Add(TMultiClockDevice_Anviz* device);
    void Remove(TMultiClockDevice_Anviz* device);
    // The port listened on; 0 while it is not bound.
    uint16_t Port() const { return m_port.load(); }
    // Connections closed without being handed to a device.
    int Refused() const { return m_refused.load(); }

  private:
    struct Pending;

    bool Bind();
    void RetryBind();
    void Accept();
    void Greet(const std::shared_ptr<Pending>& pending);
    void ReadAnswer(const std::shared_ptr<Pending>& pending);
    void Identified(const std::shared_ptr<Pending>& pending, const std::string& serial);
    void Close(const std::shared_ptr<Pending>& pending, const std::string& reason);

    const TerminalListenerSettings m_settings;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor{m_io};
    asio::steady_timer m_retry{m_io};
    int m_pending = 0;  // the thread's only
    std::atomic<uint16_t> m_port{0};
    std::atomic<int> m_refused{0};

    std::mutex m_devicesMutex;
    std::vector<TMultiClockDevice_Anviz*> m_devices;  // guarded by m_devicesMutex

    server::db::EngineThread m_thread;
};

}  // namespace server::terminals::anviz
