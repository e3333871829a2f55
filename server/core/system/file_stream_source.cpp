/*
 * Opens a regular file beneath a folder and serves its bytes by offset. open checks the type and
 * size on the descriptor it keeps, and readAt then stays within the size recorded there, even if
 * the file grows later.
 */
#include "server/core/system/file_stream_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace server::core {

std::shared_ptr<FileStreamSource> FileStreamSource::open(const std::filesystem::path& folder,
                                                         const std::filesystem::path& relative,
                                                         uint64_t maxBytes,
                                                         std::error_code& error) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, which the type check
    // below then refuses.
    platform::UniqueFd fd =
        platform::openBeneath(folder, relative, O_RDONLY | O_NOCTTY | O_NONBLOCK, error);
    if (!fd) return nullptr;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = std::error_code(errno, std::generic_category());
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return nullptr;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        error = std::make_error_code(std::errc::file_too_large);
        return nullptr;
    }
    error.clear();
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<FileStreamSource>(
        new FileStreamSource(std::move(fd), static_cast<uint64_t>(st.st_size)));
}

size_t FileStreamSource::readAt(uint64_t offset, uint8_t* dst, size_t n) const {
    if (offset >= m_size) return 0;
    // With size 10, offset 8 and n 5 this leaves 2; the test above keeps the subtraction from
    // wrapping.
    if (n > m_size - offset) n = static_cast<size_t>(m_size - offset);
    size_t done = 0;
    while (done < n) {
        const ssize_t got =
            ::pread(m_fd.get(), dst + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // an error, or the file shrank under us
        done += static_cast<size_t>(got);
    }
    return done;
}

}  // namespace server::core
