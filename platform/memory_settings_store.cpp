/*
 * Keeps a settings tree behind one mutex and follows a file store's sequence of read, change and
 * write, with an error that can be set for either end.
 */
#include "platform/memory_settings_store.h"

namespace platform {

void MemorySettingsStore::failReads(std::error_code code) {
    std::lock_guard lock(m_mutex);
    m_readError = code;
}

void MemorySettingsStore::failWrites(std::error_code code) {
    std::lock_guard lock(m_mutex);
    m_writeError = code;
}

SettingsTree MemorySettingsStore::contents() const {
    std::lock_guard lock(m_mutex);
    return m_tree;
}

int MemorySettingsStore::writeCount() const {
    std::lock_guard lock(m_mutex);
    return m_writeCount;
}

SettingsTree MemorySettingsStore::snapshot() const {
    std::lock_guard lock(m_mutex);
    if (m_readError) throw std::system_error(m_readError, "settings read");
    return m_tree;
}

// The mutex is held while the callback runs, so the callback must not call back into this store.
bool MemorySettingsStore::modify(const std::function<bool(SettingsTree&)>& change) {
    std::lock_guard lock(m_mutex);
    if (m_readError) throw std::system_error(m_readError, "settings read");
    // Edited as a copy, so a callback that throws or a scripted write error leaves the stored tree
    // untouched.
    SettingsTree copy = m_tree;
    if (!change(copy)) return false;
    // Tested only once a change is to be stored: a callback that answers false returns normally
    // even with a write error set.
    if (m_writeError) throw std::system_error(m_writeError, "settings write");
    m_tree = std::move(copy);
    ++m_writeCount;
    return true;
}

}  // namespace platform
