// Files opened beneath a folder, links refused.

#include "platform/beneath_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

// Descriptor 0 is a valid one, so only negative values count as empty; a moved-from or released
// object holds -1 and closes nothing.
UniqueFd::~UniqueFd() {
    if (m_fd >= 0) ::close(m_fd);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // On a self-move the body would close the descriptor and then take its number back, leaving
    // the object owning a closed descriptor.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

namespace {

// Reads errno as it stands, so call it straight after the failed call, before another one can
// overwrite it.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// The components of a relative path, checked: no root, no "..", "." and
// empty parts dropped. False when the path must be refused.
bool componentsOf(const fs::path& relative, std::vector<std::string>& parts) {
    if (relative.has_root_path()) return false;
    for (const fs::path& part : relative) {
        const std::string text = part.string();
        // "a/./b/" iterates as "a", ".", "b" and an empty last part, and gives {"a", "b"}.
        if (text.empty() || text == ".") continue;
        // Refused even where the path would stay inside, as in "a/../b". The parts gathered so far
        // stay in the vector, so callers must not use it after false.
        if (text == "..") return false;
        parts.push_back(text);
    }
    return true;
}

// An empty list gives an empty path, which openBeneath takes as the folder itself.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += '/';
        text += part;
    }
    return text;
}

int retryingOpenat(int dirfd, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(dirfd, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Shared by all threads without a lock: two first callers may both probe, which does no harm as
// they ask the same kernel.
std::atomic<int> g_openat2{-1};  // -1 unknown, 0 missing, 1 present

// openat2 beneath dirfd; ENOSYS when the kernel lacks it.
int openat2Beneath(int dirfd, const std::string& path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    // O_TMPFILE includes O_DIRECTORY: test it whole.
    const bool creates = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    // Unlike openat, openat2 answers EINVAL for a nonzero mode when nothing can be created, so
    // openBeneath's default 0644 must not reach it on a plain read.
    how.mode = creates ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

// Walks the path one folder at a time: for {"a", "b", "c"} it opens a from rootfd, b from a, and
// then c from b with the caller's flags. Failure is -1 with errno set, as with openat2Beneath, so
// openBeneath treats both alike.
int openByComponents(int rootfd, const std::vector<std::string>& parts, int flags, mode_t mode) {
    if (parts.empty()) return retryingOpenat(rootfd, ".", flags, mode);
    UniqueFd current;
    int at = rootfd;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        // O_NOFOLLOW with O_PATH opens a link itself; O_DIRECTORY then
        // refuses it (ENOTDIR), so it is reported as the link it is.
        UniqueFd next(
            retryingOpenat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
        if (!next) {
            // The fstatat below may overwrite errno, so the reason of the failed open is kept
            // first. A plain file in the way still reports ENOTDIR.
            const int saved = errno;
            struct stat st {};
            if (saved == ENOTDIR &&
                ::fstatat(at, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                errno = ELOOP;
            else
                errno = saved;
            return -1;
        }
        // The move closes the folder of the previous step, which is no longer needed once the next
        // one is open. The new number must be read after it, or the walk would go on from a closed
        // descriptor.
        current = std::move(next);
        at = current.get();
    }
    return retryingOpenat(at, parts.back().c_str(), flags | O_NOFOLLOW, mode);
}

// The folder's descriptor and the checked parts; false (and error) when the
// path is refused or the folder cannot be opened.
bool prepare(const fs::path& folder, const fs::path& relative, UniqueFd& root,
             std::vector<std::string>& parts, std::error_code& error) {
    // The path is checked before the file system is touched, so a refused one gives EACCES whether
    // or not the folder exists.
    if (!componentsOf(relative, parts)) {
        error = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    // O_PATH gives a starting point for lookups without needing read permission on the folder.
    // There is no O_NOFOLLOW here because the folder itself may be a link.
    root = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) {
        error = lastError();
        return false;
    }
    return true;
}

// The parent folder of the last part, opened beneath (O_PATH), and the
// last part's name.
bool openParent(const fs::path& folder, const fs::path& relative, UniqueFd& parent,
                std::string& name, std::error_code& error) {
    std::vector<std::string> parts;
    UniqueFd root;
    if (!prepare(folder, relative, root, parts, error)) return false;
    // An empty path means the folder itself, which has no parent beneath it; refusing it keeps
    // removeBeneath and renameBeneath from acting on the folder.
    if (parts.empty()) {
        error = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    name = parts.back();
    parts.pop_back();
    // "a/b/c" gives the name "c" and the parent a/b, while a bare "c" gives the folder itself as
    // parent. The last part is not opened or checked here, so it may be missing or be a link.
    parent = openBeneath(folder, joined(parts), O_PATH | O_DIRECTORY, error);
    return parent.valid();
}

}  // namespace

bool kernelHasOpenat2() {
    int known = g_openat2.load();
    if (known < 0) {
        // Opening the current directory is only a probe. ENOSYS alone means the call is missing;
        // failing for another reason still shows that the kernel knows it.
        const int fd = openat2Beneath(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        known = (fd < 0 && errno == ENOSYS) ? 0 : 1;
        if (fd >= 0) ::close(fd);
        g_openat2.store(known);
    }
    return known == 1;
}

UniqueFd openBeneath(const fs::path& folder, const fs::path& relative, int flags,
                     std::error_code& error, mode_t mode, BeneathResolver resolver) {
    // Callers reuse one error object over several calls, so an earlier failure must not survive a
    // success.
    error.clear();
    std::vector<std::string> parts;
    UniqueFd root;
    if (!prepare(folder, relative, root, parts, error)) return {};
    flags |= O_CLOEXEC;
    int fd = -1;
    if (resolver == BeneathResolver::Automatic && kernelHasOpenat2()) {
        fd = openat2Beneath(root.get(), parts.empty() ? std::string(".") : joined(parts), flags,
                            mode);
        if (fd < 0 && errno == ENOSYS) {
            // The call can still be answered with ENOSYS after the probe found it; the new answer
            // is stored so that later opens go straight to the components.
            g_openat2.store(0);
            fd = openByComponents(root.get(), parts, flags, mode);
        }
    } else {
        fd = openByComponents(root.get(), parts, flags, mode);
    }
    if (fd < 0) {
        // The error is taken while root is still open, before its destructor calls close.
        error = lastError();
        return {};
    }
    return UniqueFd(fd);
}

std::error_code readFileBeneath(const fs::path& folder, const fs::path& relative, size_t maxBytes,
                                std::string& content) {
    std::error_code error;
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one. The type is checked on the open
    // descriptor, so the entry cannot be swapped between check and read.
    UniqueFd fd = openBeneath(folder, relative, O_RDONLY | O_NOCTTY | O_NONBLOCK, error);
    if (!fd) return error;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return lastError();
    if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    // Refuses an oversized file before anything is read; a file of exactly maxBytes passes. Up to
    // this point content is left as the caller gave it.
    if (static_cast<uintmax_t>(st.st_size) > maxBytes)
        return std::make_error_code(std::errc::file_too_large);
    content.clear();
    content.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (got == 0) break;
        // The file may grow after fstat, so the limit is checked again before each append. On this
        // error, or a failed read, content holds the part read so far.
        if (content.size() + static_cast<size_t>(got) > maxBytes)
            return std::make_error_code(std::errc::file_too_large);
        content.append(buffer, static_cast<size_t>(got));
    }
    return {};
}

std::error_code writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t put = ::write(fd, content.data(), content.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        // A write may take only part of the buffer: if 3 of 5 bytes go out, the next round offers
        // the remaining 2.
        content.remove_prefix(static_cast<size_t>(put));
    }
    return {};
}

std::error_code writeFileBeneath(const fs::path& folder, const fs::path& relative,
                                 std::string_view content, WriteMode mode) {
    std::error_code error;
    // O_TRUNC empties the file at the open, so in Replace mode the old content is gone before the
    // first write, and a later failure leaves a partial file.
    const int flags =
        O_WRONLY | O_CREAT | O_NOCTTY | (mode == WriteMode::Append ? O_APPEND : O_TRUNC);
    UniqueFd fd = openBeneath(folder, relative, flags, error);
    if (!fd) return error;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return lastError();
    if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    if (auto written = writeAll(fd.get(), content)) return written;
    // Closed by hand because close can report a delayed write error, which the destructor would
    // drop. release() gives up ownership first, so the descriptor is not closed twice.
    if (::close(fd.release()) != 0) return lastError();
    return {};
}

std::error_code createFoldersBeneath(const fs::path& folder, const fs::path& relative) {
    std::vector<std::string> parts;
    UniqueFd root;
    std::error_code error;
    if (!prepare(folder, relative, root, parts, error)) return error;
    std::vector<std::string> done;
    for (const std::string& part : parts) {
        // Each round starts again from the folder, so the part made or found in the previous round
        // is itself checked for links. For "a/b" the parents opened are the folder and then a.
        UniqueFd parent = openBeneath(folder, joined(done), O_PATH | O_DIRECTORY, error);
        if (!parent) return error;
        // EEXIST is accepted whatever the entry is; the next open, or the last one after the loop,
        // decides whether it is a real folder.
        if (::mkdirat(parent.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return lastError();
        done.push_back(part);
    }
    // Each step a real folder: a link (or a file) in the way fails here.
    UniqueFd last = openBeneath(folder, joined(done), O_PATH | O_DIRECTORY, error);
    // openBeneath has cleared or set the error, so it already tells how the last check went.
    return error;
}

std::error_code removeBeneath(const fs::path& folder, const fs::path& relative, bool folderToo) {
    UniqueFd parent;
    std::string name;
    std::error_code error;
    if (!openParent(folder, relative, parent, name, error)) return error;
    struct stat st {};
    // The entry itself is examined, not what it points to: a link to a folder counts as no folder,
    // and unlinkat then removes the link and leaves its target alone.
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    const bool isFolder = S_ISDIR(st.st_mode);
    if (isFolder && !folderToo) return std::make_error_code(std::errc::is_a_directory);
    // With AT_REMOVEDIR a folder that still has entries is refused, so nothing is removed
    // recursively.
    if (::unlinkat(parent.get(), name.c_str(), isFolder ? AT_REMOVEDIR : 0) != 0)
        return lastError();
    return {};
}

std::error_code renameBeneath(const fs::path& folder, const fs::path& from, const fs::path& to) {
    UniqueFd fromParent;
    UniqueFd toParent;
    std::string fromName;
    std::string toName;
    std::error_code error;
    if (!openParent(folder, from, fromParent, fromName, error)) return error;
    if (!openParent(folder, to, toParent, toName, error)) return error;
    // Both names are resolved from the opened parents, so a change in the path above them cannot
    // redirect the rename. A link as the last part is renamed itself, not followed.
    if (::renameat(fromParent.get(), fromName.c_str(), toParent.get(), toName.c_str()) != 0)
        return lastError();
    return {};
}

bool isRegularFileBeneath(const fs::path& folder, const fs::path& relative) {
    std::error_code error;
    // O_PATH asks for no read permission on the file and does not wait on a FIFO. Any failure to
    // open, a missing file included, answers false.
    UniqueFd fd = openBeneath(folder, relative, O_PATH, error);
    if (!fd) return false;
    struct stat st {};
    // O_PATH with the last component a link is refused above (no links on
    // the way, the last one included).
    return ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
