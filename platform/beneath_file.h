#pragma once
// Files opened beneath one of the server's folders, with symbolic links
// refused. Every file the server reads or writes under a folder of its own
// (update folder, export folder, backups, the file browser's roots) goes
// through these functions, so a link planted in the folder (dangling, or
// pointing at /etc/...) never leads a read or a write out of it.
//
// The path is taken relative to the folder: absolute paths and ".." are
// refused (EACCES). The folder itself is opened as given (the server's own
// configuration names it, and it may be a link); from there on no component
// may be a symbolic link (ELOOP) nor leave the folder (EXDEV).
//
// Resolution: openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS |
// RESOLVE_NO_MAGICLINKS) where the kernel has it; where it has not (ENOSYS),
// one openat(O_NOFOLLOW) per component, each folder opened as O_PATH |
// O_DIRECTORY, so a link at any step fails the same way.
//
// Errors come back as std::error_code (errno values); nothing throws.
// Pure functions over the file system; any thread.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// A descriptor closed with the object.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

  private:
    int m_fd = -1;
};

// How openBeneath resolves the path.
enum class BeneathResolver {
    Automatic,   // openat2, or the components when the kernel lacks it
    Components,  // openat(O_NOFOLLOW) per component (what the fallback does)
};

// Opens `relative` beneath `folder` with open(2) flags (O_CLOEXEC is always
// added; O_CREAT uses `mode`). An empty relative path opens the folder.
UniqueFd openBeneath(const std::filesystem::path& folder, const std::filesystem::path& relative,
                     int flags, std::error_code& error, mode_t mode = 0644,
                     BeneathResolver resolver = BeneathResolver::Automatic);

// Whether the running kernel offers openat2 (asked once).
bool kernelHasOpenat2();

// The whole content of a regular file beneath the folder; EFBIG when it is
// larger than maxBytes, EISDIR/EINVAL when it is not a regular file.
std::error_code readFileBeneath(const std::filesystem::path& folder,
                                const std::filesystem::path& relative, size_t maxBytes,
                                std::string& content);

enum class WriteMode { Replace, Append };

// Writes (creates, truncates or appends to) a file beneath the folder.
std::error_code writeFileBeneath(const std::filesystem::path& folder,
                                 const std::filesystem::path& relative, std::string_view content,
                                 WriteMode mode = WriteMode::Replace);

// Writes the whole buffer to an open descriptor.
std::error_code writeAll(int fd, std::string_view content);

// Makes the folders of `relative` beneath the folder (each one a real
// folder, never a link); the folder itself must exist.
std::error_code createFoldersBeneath(const std::filesystem::path& folder,
                                     const std::filesystem::path& relative);

// Removes the entry (a file, a link itself, or an empty folder when
// `folderToo`) beneath the folder; the links on the way are refused.
std::error_code removeBeneath(const std::filesystem::path& folder,
                              const std::filesystem::path& relative, bool folderToo = false);

// Renames one entry beneath the folder to another there (replacing it).
std::error_code renameBeneath(const std::filesystem::path& folder,
                              const std::filesystem::path& from, const std::filesystem::path& to);

// Whether `relative` names a regular file beneath the folder, reached
// without links.
bool isRegularFileBeneath(const std::filesystem::path& folder,
                          const std::filesystem::path& relative);

}  // namespace platform
