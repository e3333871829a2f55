// The threads that read requests out of frames.

#include "server/app/net/frame_workers.h"

#include <algorithm>
#include <exception>
#include <string>

#include "protocol/debug_log.h"

namespace server::net {

FrameWorkers::FrameWorkers(int threads) {
    try {
        for (int i = 0; i < std::max(1, threads); ++i) m_threads.emplace_back([this] { run(); });
    } catch (...) {
        stop();
        throw;
    }
}

FrameWorkers::~FrameWorkers() {
    stop();
}

bool FrameWorkers::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) return false;
        m_tasks.push_back(std::move(task));
    }
    m_arrived.notify_one();
    return true;
}

void FrameWorkers::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_tasks);
    }
    m_arrived.notify_all();
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
    m_threads.clear();
    // What the dropped tasks hold goes here, outside the lock.
}

void FrameWorkers::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_arrived.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_stopping) return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            protocol::WriteDebugLog(std::string("Lectura de trama con error: ") + e.what());
        } catch (...) {
            protocol::WriteDebugLog("Lectura de trama con error desconocido");
        }
        task = nullptr;  // what it held goes before the next wait
        lock.lock();
    }
}

}  // namespace server::net
