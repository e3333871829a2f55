#pragma once
// The upload of a backup archive to the support server over FTP (libcurl).
// The file goes up as one binary transfer (passive mode) under the name
// given, into the account's home folder. The account's password is handed
// to the library alone: it is never part of the address, of a text this
// unit returns, or of a log line.
//
// Outcome: Sent; NotConnected when no FTP session was made (the host does
// not resolve or answer, the server does not greet as FTP, the account is
// refused); TransferFailed when the session was made but the file did not
// arrive whole. The progress callback gets the bytes sent so far, at most
// once per percent of the file's size.
//
// Any thread; each call is independent (one FTP session per call).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "protocol/date_time.h"

namespace server::core {

struct SupportServer {
    std::string host;  // "name", "name:port", "[v6]:port"; port 21 by default
    std::string user;
    std::string password;
};

enum class SupportUploadResult { Sent, NotConnected, TransferFailed };

struct SupportUploadOutcome {
    SupportUploadResult result = SupportUploadResult::NotConnected;
    std::string detail;  // the library's text of a failure (no password in it)
};

// "Control_de_Quiltera_" + yyyymmddhhnn of `now` + ".zip".
std::string supportArchiveName(protocol::DateTime now);

SupportUploadOutcome uploadToSupport(
    const SupportServer& server, const std::filesystem::path& file, std::string_view remoteName,
    const std::function<void(uintmax_t sent, uintmax_t total)>& progress = {});
// The same for a file already open for reading (`fd`, read from its start,
// not closed): what it names may be renamed or removed meanwhile.
SupportUploadOutcome uploadToSupport(
    const SupportServer& server, int fd, std::string_view remoteName,
    const std::function<void(uintmax_t sent, uintmax_t total)>& progress = {});

}  // namespace server::core
