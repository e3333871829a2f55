#include "server/core/system/system_backup.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/beneath_file.h"
#include "protocol/ascii.h"
#include "protocol/date_time.h"
#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/database_service.h"
#include "server/core/system/backup_rotation.h"
#include "server/core/system/database_copy.h"
#include "server/core/system/support_upload.h"
#include "server/core/system/update_files.h"
#include "server/core/system/zip_archive.h"

namespace server::core {

namespace {

// The files a backup writes on its way to the archive (copies, test
// restores, the archive before its rotation).
constexpr const char* kWorkFiles[] = {"BASE.FBK", "LOGBASE.FBK", "dbtest.fdb", "ldbtest.fdb",
                                      "backup01.zip"};

// Removes the work files when the backup ends, whichever way it ends: only
// the numbered archives stay in the folder.
class WorkFilesRemoval {
  public:
    explicit WorkFilesRemoval(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    WorkFilesRemoval(const WorkFilesRemoval&) = delete;
    WorkFilesRemoval& operator=(const WorkFilesRemoval&) = delete;
    ~WorkFilesRemoval() {
        for (const char* name : kWorkFiles) platform::removeBeneath(m_folder, name);
    }

  private:
    const std::filesystem::path m_folder;
};

// Report lines that announce a step, and the progress text each sends.
struct ProgressStep {
    std::string_view contains;
    std::string_view text;
};
constexpr ProgressStep kProgressSteps[] = {
    {"WRITING DOMAINS", "Dominios..."},    {"WRITING TABLES", "Estructuras..."},
    {"WRITING FUNCTIONS", "Funciones..."}, {"WRITING ID GENERATORS", "Generadores..."},
    {"WRITING COLLATIONS", "Datos..."},    {"WRITING TRIGGERS", "Disparadores..."},
};

void writeLines(protocol::ByteStream& stream, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        stream.write(line);
        stream.write("\r\n");
    }
}

}  // namespace

void logServiceFailure(const TCompanyStructure& company, const server::db::ServiceReport& report) {
    protocol::WriteDebugLog("Backup de " + company.Key() + ": " + report.error, true);
}

BackupFolderLock::BackupFolderLock(const std::filesystem::path& base,
                                   const std::filesystem::path& relative,
                                   std::chrono::milliseconds wait) {
    std::error_code error;
    m_folder = platform::openBeneath(base, relative, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, error);
    if (!m_folder) return;
    // Each run opens the folder anew: two runs of this process exclude each
    // other as two processes do. flock has no timed wait, and the holder
    // may be another process: the lock is tried again every tenth of a
    // second until the bound.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int result = 0;
        do {
            result = ::flock(m_folder.get(), LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        m_held = result == 0;
        m_busy = !m_held && errno == EWOULDBLOCK;
        if (!m_busy) break;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::milliseconds::zero()) break;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100)));
    }
    if (!m_held) m_folder = platform::UniqueFd();
}

void BackupFolderLock::release() {
    m_folder = platform::UniqueFd();  // the lock goes with the descriptor
    m_held = false;
}

const std::string& backupUnderWayText() {
    static const std::string text = protocol::utf8ToLatin1(
        "Ya se está haciendo un backup de la base de datos de esta empresa. Vuelva a intentarlo "
        "más tarde.");
    return text;
}

void TServerObjectSYSTEM_BACKUP::Execute() {
    Request().SetDefaultDescription("Backup de la base de datos.");
    Reply().Code = reply::kSuccess;
    const bool noLog = Request().GetAsBoolean("NO_LOG");
    TCompanyStructure* company = Company();
    if (!company) RaiseError(reply::kRefused, "No se pudo crear el backup de la base de datos!");
    const SystemObjectSettings& settings = Context().system;
    // The copies are files here; their test restores are made by this
    // process's engine (database_copy.h).
    const server::db::ServiceAccount account{settings.serviceUser, settings.servicePassword, {}};

    if (Context().systemFolder.empty() || !isPlainFileName(company->Key()))
        RaiseError(reply::kRefused, "No se pudo crear la carpeta de Backups!");
    const std::filesystem::path folder = Context().systemFolder / "Backup" / company->Key();
    std::error_code ec;
    // The folders are made beneath the system folder, never through a link;
    // the files the backup writes are removed first (a link planted under
    // one of their names goes itself), so the engine makes them afresh.
    std::filesystem::create_directories(Context().systemFolder, ec);
    if (platform::createFoldersBeneath(Context().systemFolder,
                                       std::filesystem::path("Backup") / company->Key()))
        RaiseError(reply::kRefused, "No se pudo crear la carpeta de Backups!");
    // Another backup of the company writes the same files: this one waits
    // for it, bounded.
    BackupFolderLock lock(Context().systemFolder, std::filesystem::path("Backup") / company->Key(),
                          RequestTimeout());
    if (lock.busy()) RaiseError(reply::kRefused, backupUnderWayText());
    if (!lock.held()) RaiseError(reply::kRefused, "No se pudo crear la carpeta de Backups!");
    platform::UniqueFd archive;
    bool mainRestoreFailed = false;
    bool logRestoreFailed = false;
    {
        for (const char* name : kWorkFiles) platform::removeBeneath(folder, name);
        const WorkFilesRemoval removal(folder);

        auto onLine = [this](const std::string& line) {
            const std::string upper = protocol::upperAscii(line);
            for (const ProgressStep& step : kProgressSteps) {
                if (upper.find(step.contains) != std::string::npos) {
                    SendProgress(step.text, 0);
                    break;
                }
            }
        };
        const std::filesystem::path mainCopy = folder / "BASE.FBK";
        const std::filesystem::path logCopy = folder / "LOGBASE.FBK";
        server::db::ServiceReport report = backupCompanyDatabase(
            *company, CompanyDatabase::Main, settings, folder, "BASE.FBK", {}, onLine);
        writeLines(Reply().Stream(0), report.lines);
        if (!report.ok) {
            logServiceFailure(*company, report);
            RaiseError(reply::kRefused, "No se pudo crear el backup de la base de datos!");
        }
        if (!noLog) {
            report = backupCompanyDatabase(*company, CompanyDatabase::Log, settings, folder,
                                           "LOGBASE.FBK", {}, onLine);
            writeLines(Reply().Stream(1), report.lines);
            if (!report.ok) {
                logServiceFailure(*company, report);
                RaiseError(reply::kRefused, "No se pudo crear el archivo de Backup de LOGs!");
            }
        }

        SendProgress("Verificando...", 0);
        const std::filesystem::path mainTest = folder / "dbtest.fdb";
        const std::filesystem::path logTest = folder / "ldbtest.fdb";
        mainRestoreFailed =
            !server::db::restoreDatabase(account, mainCopy.string(), mainTest.string()).ok;
        if (!noLog)
            logRestoreFailed =
                !server::db::restoreDatabase(account, logCopy.string(), logTest.string()).ok;
        std::filesystem::remove(mainTest, ec);
        std::filesystem::remove(logTest, ec);

        SendProgress("Comprimiendo...", 0);
        std::vector<ZipEntry> entries = {{"BASE.FBK", mainCopy}};
        if (!noLog) entries.push_back({"LOGBASE.FBK", logCopy});
        const std::filesystem::path fresh = folder / "backup01.zip";
        try {
            writeZipArchive(fresh, entries, kZipBestCompression);
            rotateBackupArchives(folder, fresh, settings.backupsKept);
        } catch (const std::exception&) {
            std::filesystem::remove(fresh, ec);
            RaiseError(reply::kRefused, "No se pudo generar el archivo contenedor de backup.");
        }
        // The archive to send is the one made here, whatever the next backup
        // renames or removes while it goes up.
        if (Request().GetAsBoolean("SEND_SUPPORT")) {
            std::error_code error;
            archive = platform::openBeneath(folder, "backup01.vrk", O_RDONLY | O_NOFOLLOW, error);
        }
    }
    lock.release();

    if (Request().GetAsBoolean("SEND_SUPPORT")) SendToSupport(archive);
    Reply().SetAsBoolean("DB_ERROR", mainRestoreFailed);
    if (!noLog) Reply().SetAsBoolean("DBLOG_ERROR", logRestoreFailed);
}

void TServerObjectSYSTEM_BACKUP::SendToSupport(const platform::UniqueFd& archive) {
    static const std::string kNotConnected = protocol::utf8ToLatin1(
        "No se pudo conectar con el servidor de soporte técnico. Vuelva a intentarlo más tarde.");
    static const std::string kNotSent = protocol::utf8ToLatin1(
        "No se pudo enviar el backup al servidor de soporte técnico. Vuelva a intentarlo más "
        "tarde.");
    SendProgress("Enviando...", 0);
    const SystemObjectSettings& settings = Context().system;
    if (!settings.supportUpload) RaiseError(reply::kSupportUnreachable, kNotConnected);
    const SupportServer server{settings.supportHost, settings.supportUser,
                               settings.supportPassword};
    const SupportUploadOutcome outcome =
        uploadToSupport(server, archive.get(), supportArchiveName(protocol::DateTime::now()),
                        [this](uintmax_t sent, uintmax_t total) {
                            SendProgress("Enviando...", 100.0 * static_cast<double>(sent) /
                                                            static_cast<double>(total));
                        });
    if (outcome.result == SupportUploadResult::Sent) return;
    // The host and the library's text, never the account's password.
    protocol::WriteDebugLog("Envio a soporte (" + settings.supportHost + "): " + outcome.detail,
                            true);
    if (outcome.result == SupportUploadResult::NotConnected)
        RaiseError(reply::kSupportUnreachable, kNotConnected);
    RaiseError(reply::kRefused, kNotSent);
}

}  // namespace server::core
