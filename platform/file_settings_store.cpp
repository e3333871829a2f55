/*
 * Loads a settings tree from a text file and saves changes by replacing the file whole. A change
 * passes through modify(), which takes the process mutex, then the lock file, and only then parses
 * the current contents, lets the callback edit the tree and hands the serialized text to
 * writeFileAtomically(). Snapshots take neither lock. System call failures that matter to the
 * result surface as std::system_error.
 */
#include "platform/file_settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace platform {
namespace {

[[noreturn]] void throwErrno(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

// Closes a descriptor on every way out.
class FdHolder {
  public:
    // Accepts the negative result of a failed open; the caller tests get(), and the destructor
    // then has nothing to close.
    explicit FdHolder(int fd) : m_fd(fd) {}
    ~FdHolder() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FdHolder(const FdHolder&) = delete;
    FdHolder& operator=(const FdHolder&) = delete;
    int get() const { return m_fd; }
    // Closes now and reports close's result.
    int close() {
        const int rc = ::close(m_fd);
        // Forgotten even when close fails, so the destructor cannot close the same number again
        // after another thread has been given it.
        m_fd = -1;
        return rc;
    }

  private:
    int m_fd;
};

// The whole file, or nullopt when it does not exist.
std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
    FdHolder fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Only a missing file counts as empty. Any other failure throws, or modify() would take an
        // unreadable file for an empty store and write over it.
        if (errno == ENOENT) return std::nullopt;
        throwErrno(errno, "cannot open " + file.string());
    }
    std::string data;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "cannot read " + file.string());
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

SettingsTree readTree(const std::filesystem::path& file) {
    const auto data = readWholeFile(file);
    return data ? SettingsTree::parse(*data, file.string()) : SettingsTree{};
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    const auto parent = file.parent_path();
    // A bare name such as "a.settings" has an empty parent, which can be neither opened nor
    // created, so the current folder stands in.
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& file, std::string_view data, unsigned mode) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = file;
    // The process id separates processes and the counter separates calls within one, as in
    // "a.settings.tmp812_0". O_EXCL refuses a name that already exists.
    temp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    FdHolder fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) throwErrno(errno, "cannot create " + temp.string());
    // Holds the first failure. Later steps are skipped once it is set, so all failures share the
    // one cleanup below.
    int err = 0;
    size_t done = 0;
    // A write may take fewer bytes than asked: if 4096 of 10000 go out, the next round starts at
    // offset 4096. An interrupted write is simply tried again.
    while (err == 0 && done < data.size()) {
        const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
        if (n < 0 && errno != EINTR) err = errno;
        if (n > 0) done += static_cast<size_t>(n);
    }
    if (err == 0 && ::fchmod(fd.get(), mode) != 0) err = errno;  // whatever the umask
    // Must come before the rename, or a crash could leave the final name on contents that never
    // reached the disk.
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (fd.close() != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        throwErrno(err, "cannot save " + file.string());
    }
    // The rename is durable once the folder's entry is on disk; a folder that
    // cannot be opened for that does not undo the write.
    FdHolder dir(::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

FileSettingsStore::FileSettingsStore(std::filesystem::path file) : m_file(std::move(file)) {}

SettingsTree FileSettingsStore::snapshot() const {
    return readTree(m_file);
}

bool FileSettingsStore::modify(const std::function<bool(SettingsTree&)>& change) {
    std::lock_guard guard(m_writeMutex);
    std::error_code ec;
    std::filesystem::create_directories(folderOf(m_file), ec);
    if (ec) throw std::system_error(ec, "cannot create the folder of " + m_file.string());

    std::filesystem::path lockPath = m_file;
    // The lock needs a file of its own: each save replaces the settings file, so a lock on that
    // would stay with the old file while another writer locked the new one.
    lockPath += ".lock";
    FdHolder lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) throwErrno(errno, "cannot open " + lockPath.string());
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) throwErrno(errno, "cannot lock " + lockPath.string());
    }
    // The lock ends when the descriptor closes.
    SettingsTree tree = readTree(m_file);
    // The tree was read under the lock, so the change builds on the latest save. When the callback
    // answers false, nothing is written.
    if (!change(tree)) return false;
    writeFileAtomically(m_file, tree.serialize());
    return true;
}

}  // namespace platform
