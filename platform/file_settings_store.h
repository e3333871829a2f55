#pragma once
// FileSettingsStore: the settings store kept in one text file (the form of
// SettingsTree), by default "Quiltera.settings" in the program's data folder
// (ProgramPaths::settingsFile). A missing file is an empty store; the first
// write creates it (and its folder).
//
// Reads parse the file afresh each time. A write takes an exclusive lock
// (flock on "<file>.lock"), reads the file, applies the change and, when
// something changed, writes a temporary file beside it, flushes it to disk
// (fsync), renames it over the file and flushes the folder; so another
// process's write is never lost, and readers see the old file or the new
// one, never half of one. A failed write removes its temporary file and
// leaves the file as it was.
// Threads: every member may be called from any thread; writes of this
// process are serialised by a mutex as well as by the file lock.

#include <filesystem>
#include <mutex>

#include "platform/settings_store.h"

namespace platform {

class FileSettingsStore final : public SettingsStore {
  public:
    explicit FileSettingsStore(std::filesystem::path file);
    FileSettingsStore(const FileSettingsStore&) = delete;
    FileSettingsStore& operator=(const FileSettingsStore&) = delete;

    const std::filesystem::path& file() const { return m_file; }

  protected:
    SettingsTree snapshot() const override;
    bool modify(const std::function<bool(SettingsTree&)>& change) override;

  private:
    const std::filesystem::path m_file;
    std::mutex m_writeMutex;  // one write of this process at a time
};

// Writes `data` to `file` through a temporary file beside it, fsync and
// rename, then fsyncs the folder. Throws std::system_error; on failure the
// file is as it was and no temporary file is left. Shared with the unit
// file writer.
void writeFileAtomically(const std::filesystem::path& file, std::string_view data,
                         unsigned mode = 0644);

}  // namespace platform
