/*
 * Sends one file to an FTP server with a libcurl easy handle and sorts the result into sent, not
 * connected or transfer failed. The path overload opens the file and passes the descriptor to the
 * other, which checks the host, the name and the file before it makes a session. During
 * curl_easy_perform the library calls readChunk for the bytes and reportProgress for the count,
 * both working on one Transfer local to that call.
 */
#include "server/core/system/support_upload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>

namespace server::core {

namespace {

// An FTP session may wait this long for the host, for each reply of the
// server, and for a stalled transfer to move again.
constexpr long kConnectSeconds = 30;
constexpr long kReplySeconds = 60;
constexpr long kStallSeconds = 60;

// curl_global_init has to run before sessions are made and is not thread-safe in all builds of
// libcurl, so concurrent first uploads wait here for a single call.
void initializeLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A host as the settings may give it: a name or address, optionally with a
// port; nothing that could change the address's meaning (user part, path,
// query, blanks).
bool plainHost(std::string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':' ||
                        c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

// The name is pasted into the FTP address, so '/', '%', '?' and '#' are refused; the leading-dot
// rule also shuts out "." and "..".
bool plainName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The failures that mean no FTP session was made.
bool connectionFailure(CURLcode code, CURL* curl) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_LOGIN_DENIED:
            return true;
        // A timeout can fall on either side: a connect time still at 0 means the connection was
        // never made, any other value makes it a transfer failure.
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connected = 0;
            curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
            return connected == 0;
        }
        default:
            return false;
    }
}

// State shared by the two callbacks; it owns neither the file nor the function. lastPercent starts
// at -1 so that 0 percent is reported too.
struct Transfer {
    std::FILE* file = nullptr;
    uintmax_t total = 0;
    int lastPercent = -1;
    const std::function<void(uintmax_t, uintmax_t)>* progress = nullptr;
};

size_t readChunk(char* buffer, size_t size, size_t count, void* data) {
    auto* transfer = static_cast<Transfer*>(data);
    const size_t n = std::fread(buffer, size, count, transfer->file);
    // fread returns 0 both at the end and on an error; a plain 0 would tell libcurl that the file
    // is complete, so an error aborts the transfer.
    if (n == 0 && std::ferror(transfer->file)) return CURL_READFUNC_ABORT;
    return n;
}

int reportProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto* transfer = static_cast<Transfer*>(data);
    // An empty file has no percentage, and the test also avoids a division by zero.
    if (!*transfer->progress || transfer->total == 0 || sent <= 0) return 0;
    const auto done = static_cast<uintmax_t>(sent);
    // Rounded down: of 2000 bytes, 1000 and 1019 sent both give 50, so the second makes no call.
    const int percent = static_cast<int>(done * 100 / transfer->total);
    if (percent != transfer->lastPercent) {
        transfer->lastPercent = percent;
        (*transfer->progress)(done, transfer->total);
    }
    return 0;
}

struct CurlCloser {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string supportArchiveName(protocol::DateTime now) {
    return "Control_de_Quiltera_" + protocol::formatDateTime("yyyymmddhhnn", now) + ".zip";
}

SupportUploadOutcome uploadToSupport(
    const SupportServer& server, const std::filesystem::path& file, std::string_view remoteName,
    const std::function<void(uintmax_t sent, uintmax_t total)>& progress) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A failed open passes -1 on, which the other overload reports as an archive that cannot be
    // read, once host and name have passed.
    const SupportUploadOutcome outcome = uploadToSupport(server, fd, remoteName, progress);
    if (fd >= 0) ::close(fd);
    return outcome;
}

SupportUploadOutcome uploadToSupport(
    const SupportServer& server, int fd, std::string_view remoteName,
    const std::function<void(uintmax_t sent, uintmax_t total)>& progress) {
    SupportUploadOutcome outcome;
    if (!plainHost(server.host)) {
        outcome.detail = "the support host is not a host name";
        return outcome;
    }
    if (!plainName(remoteName)) {
        outcome.result = SupportUploadResult::TransferFailed;
        outcome.detail = "the file name is not a plain name";
        return outcome;
    }
    // A descriptor of our own, read from the start, closed with `input`.
    struct stat status {};
    const bool readable = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                          ::lseek(fd, 0, SEEK_SET) == 0;
    // The duplicate shares its file offset with fd, so the rewind above holds for it and the
    // upload moves the caller's position as well.
    const int own = readable ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    std::unique_ptr<std::FILE, FileCloser> input(own >= 0 ? ::fdopen(own, "rb") : nullptr);
    // A failed fdopen leaves the descriptor open; after a successful one the FILE closes it.
    if (own >= 0 && !input) ::close(own);
    const auto size = static_cast<uintmax_t>(readable ? status.st_size : 0);
    if (!input) {
        outcome.result = SupportUploadResult::TransferFailed;
        outcome.detail = "the archive cannot be read";
        return outcome;
    }

    initializeLibrary();
    std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
    if (!curl) {
        outcome.detail = "no FTP session could be made";
        return outcome;
    }
    Transfer transfer{input.get(), size, -1, &progress};
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string url = "ftp://" + server.host + "/" + std::string(remoteName);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, server.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, server.password.c_str());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(c, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Keeps libcurl from using signals for its timeouts: they are process-wide, and uploads may
    // run on several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kReplySeconds);
    // The two options work as a pair: under 1 byte per second for 60 seconds ends the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(c);
    curl_off_t sent = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &sent);
    // The byte count is checked as well, so a file that yields fewer bytes than fstat gave does
    // not count as sent.
    if (code == CURLE_OK && static_cast<uintmax_t>(sent) == size) {
        outcome.result = SupportUploadResult::Sent;
        return outcome;
    }
    outcome.result = code != CURLE_OK && connectionFailure(code, c)
                         ? SupportUploadResult::NotConnected
                         : SupportUploadResult::TransferFailed;
    outcome.detail = errorText[0] ? errorText : curl_easy_strerror(code);
    return outcome;
}

}  // namespace server::core
