#include "server/core/system/database_copy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "platform/beneath_file.h"
#include "protocol/debug_log.h"
#include "server/core/context/company_structure.h"

namespace server::core {

namespace {

// Writes the whole piece, resuming after interruptions and short writes.
bool writeAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Whether the host, as the company's INI names it ("host" or "host/port"),
// is a loopback name or address: the database server runs on this machine
// and writes where this process reads.
bool isLoopbackHost(const std::string& host) {
    std::string name = host.substr(0, host.find('/'));
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (name == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// The database server's service writes the copy into folder/name itself,
// with the backup tool's report. Answers none when this process cannot
// read what it wrote there (the server's account may not write into the
// folder, nor this process read its file), having removed the file.
std::optional<server::db::ServiceReport> backupWrittenByTheServer(
    const server::db::ServiceAccount& account, const std::string& database,
    const std::filesystem::path& folder, const std::filesystem::path& name,
    const server::db::BackupOptions& options, const server::db::ServiceLineHandler& onLine) {
    server::db::ServiceReport report =
        server::db::backupDatabase(account, database, (folder / name).string(), options, onLine);
    std::error_code error;
    if (report.ok && platform::openBeneath(folder, name, O_RDONLY | O_NOFOLLOW, error))
        return report;
    protocol::WriteDebugLog("Copia de " + database + " escrita por el servidor en " +
                                (folder / name).string() + " no disponible (" +
                                (report.ok ? error.message() : report.error) +
                                "): se recibe por la conexion del servicio, sin su informe",
                            true);
    platform::removeBeneath(folder, name);
    return std::nullopt;
}

}  // namespace

server::db::ServiceAccount backupAccount(const TCompanyStructure& company, CompanyDatabase which,
                                         const SystemObjectSettings& settings) {
    const bool main = which == CompanyDatabase::Main;
    const std::string& host = main ? company.MainHost() : company.LogHost();
    if (host.empty()) return {settings.serviceUser, settings.servicePassword, {}};
    const server::db::ConnectionParams params =
        (main ? company.MainPool() : company.LogPool()).Params();
    return {params.userName, params.password, host};
}

server::db::ServiceReport backupCompanyDatabase(
    const TCompanyStructure& company, CompanyDatabase which, const SystemObjectSettings& settings,
    const std::filesystem::path& folder, const std::filesystem::path& name,
    const server::db::BackupOptions& options, const server::db::ServiceLineHandler& onLine) {
    const server::db::ServiceAccount account = backupAccount(company, which, settings);
    const std::string& database =
        which == CompanyDatabase::Main ? company.MainDatabase() : company.LogDatabase();
    platform::removeBeneath(folder, name);
    if (account.host.empty())
        return server::db::backupDatabase(account, database, (folder / name).string(), options,
                                          onLine);
    if (isLoopbackHost(account.host)) {
        if (auto report =
                backupWrittenByTheServer(account, database, folder, name, options, onLine))
            return *report;
    }
    server::db::ServiceReport report;
    std::error_code error;
    platform::UniqueFd file =
        platform::openBeneath(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, error, 0600);
    if (!file) {
        report.error = "no se pudo crear " + name.string() + ": " + error.message();
        return report;
    }
    report = server::db::streamBackup(
        account, database,
        [&file](const unsigned char* data, size_t size) {
            return writeAll(file.get(), data, size);
        },
        options);
    if (report.ok && ::fsync(file.get()) != 0) {
        report.ok = false;
        report.error = "no se pudo guardar " + name.string();
    }
    return report;
}

}  // namespace server::core
