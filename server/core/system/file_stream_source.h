#pragma once
// FileStreamSource: a file opened beneath one of the server's folders (links
// refused, platform/beneath_file.h) as the source of a reply's stream
// (protocol::StreamSource): the connection reads it a piece at a time as the
// peer takes the reply, so a large update file or package never lies whole
// in memory. The descriptor stays open as long as a message or a frame
// refers to the source, so a file renamed over or removed meanwhile keeps
// its bytes for the reply; its size is the size at the opening.
// Owned by std::shared_ptr; readAt from any thread (pread).

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/beneath_file.h"
#include "protocol/client_server_message.h"

namespace server::core {

class FileStreamSource final : public protocol::StreamSource {
  public:
    // The regular file `relative` beneath `folder`, up to maxBytes; none, with
    // the error, when it cannot be opened, is not a regular file or is larger.
    static std::shared_ptr<FileStreamSource> open(const std::filesystem::path& folder,
                                                  const std::filesystem::path& relative,
                                                  uint64_t maxBytes, std::error_code& error);

    uint64_t size() const override { return m_size; }
    size_t readAt(uint64_t offset, uint8_t* dst, size_t n) const override;

  private:
    FileStreamSource(platform::UniqueFd fd, uint64_t size) : m_fd(std::move(fd)), m_size(size) {}

    platform::UniqueFd m_fd;
    uint64_t m_size;
};

}  // namespace server::core
