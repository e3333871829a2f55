#pragma once
// MD5 (RFC 1321) of a block of bytes as 32 upper-case hexadecimal digits,
// the form the client updates are catalogued and checked with. OpenSSL's
// digest; any thread.

#include <string>
#include <string_view>

namespace server::core {

std::string md5Hex(std::string_view bytes);

}  // namespace server::core
