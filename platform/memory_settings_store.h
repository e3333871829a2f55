#pragma once
// MemorySettingsStore: the settings store held in memory, for tests. It can
// be told to fail reads or writes, as a damaged or read-only file would,
// to test what the program does then.
// Threads: every member may be called from any thread (one mutex).

#include <mutex>
#include <system_error>

#include "platform/settings_store.h"

namespace platform {

class MemorySettingsStore final : public SettingsStore {
  public:
    MemorySettingsStore() = default;
    explicit MemorySettingsStore(SettingsTree contents) : m_tree(std::move(contents)) {}

    // A non-zero code makes every later read (or write) throw
    // std::system_error with it; a write that fails changes nothing.
    void failReads(std::error_code code);
    void failWrites(std::error_code code);
    // The contents as they are, and the number of writes that changed them.
    SettingsTree contents() const;
    int writeCount() const;

  protected:
    SettingsTree snapshot() const override;
    bool modify(const std::function<bool(SettingsTree&)>& change) override;

  private:
    mutable std::mutex m_mutex;
    SettingsTree m_tree;           // guarded by m_mutex
    std::error_code m_readError;   // guarded by m_mutex
    std::error_code m_writeError;  // guarded by m_mutex
    int m_writeCount = 0;          // guarded by m_mutex
};

}  // namespace platform
