#pragma once
// MD5 (RFC 1321) of a block of bytes as 32 upper-case hexadecimal digits,
// the form the client updates are catalogued and checked with. OpenSSL's
// digest; any thread.

#include <string>
#include <string_view>

#include "protocol/client_server_message.h"

namespace server::core {

std::string md5Hex(std::string_view bytes);

// The MD5 of a stream source's bytes, read a piece at a time. Throws
// std::runtime_error when the source cannot be read whole.
std::string md5Hex(const protocol::StreamSource& source);

}  // namespace server::core
