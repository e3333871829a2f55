#include "server/core/system/database_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/beneath_file.h"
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
