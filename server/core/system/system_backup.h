#pragma once
// SYSTEM_BACKUP: backs up the session company's main database (and, unless
// NO_LOG, its log database) through the database services, test-restores
// each copy, and keeps the copies as a ZIP archive in the company's own
// backup folder (system folder + "Backup/" + company key), numbered
// backup01.vrk (newest) .. backupNN.vrk (the setting backupsKept).
//   request  NO_LOG (B), SEND_SUPPORT (B)
//   reply    stream 0 the main backup's report lines, stream 1 (unless
//            NO_LOG) the log backup's; DB_ERROR, DBLOG_ERROR (B, the latter
//            unless NO_LOG): the test restore failed
// A backup succeeds when the service ends without error (its status, not
// its last line). A company on a Firebird server is copied by that
// server's service manager, the copy streamed back here (database_copy.h);
// its report streams are then empty. The archive is written whole before the oldest one is
// rotated out. A failed test restore does not fail the request. The copies
// and test restores made on the way are removed when the request ends,
// whether it succeeded or failed: the folder keeps the archives only.
// SEND_SUPPORT then uploads the new archive to the support server of the
// settings (supportHost, supportUser, supportPassword) by FTP as
// Control_de_Quiltera_<yyyymmddhhnn>.zip, with progress "Enviando..." and
// the percentage sent; no session (or the upload switched off in the
// settings) fails with the "cannot connect" text (code 15), a failed
// transfer with its own text (code 6); the archive stays made either way.
// One backup or node package of a company at a time (BackupFolderLock),
// up to its archive made; the upload runs after, so the next backup of the
// company may start meanwhile, and other companies' never wait for it. A
// backup asked while another of the company is under way waits for it up
// to the request's TimeOut (5 s when none), then is answered with
// backupUnderWayText().
// Progress (code 999) follows the tool's steps.

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/beneath_file.h"
#include "server/core/db/database_service.h"
#include "server/core/objects/db_base_server.h"

namespace server::core {

// Keeps the backups and node packages of one company apart: their work
// files have fixed names in the company's backup folder. A lock on that
// folder itself (flock), so it holds between the threads of this process
// and any other process serving the company from the same data folder.
// Held by SYSTEM_BACKUP until its archive is made, by SYSTEM_CREATE_DB
// until its package is made. Any thread.
class BackupFolderLock {
  public:
    // Locks base/relative (an existing folder beneath base, reached without
    // following a link), waiting up to `wait` while another run holds it.
    BackupFolderLock(const std::filesystem::path& base, const std::filesystem::path& relative,
                     std::chrono::milliseconds wait = std::chrono::milliseconds::zero());
    // Whether the folder is held here; when not, busy() tells whether
    // another backup holds it (else the folder could not be opened).
    bool held() const { return m_held; }
    bool busy() const { return m_busy; }
    // Lets the folder go before the object ends.
    void release();

  private:
    platform::UniqueFd m_folder;
    bool m_held = false;
    bool m_busy = false;
};

// The answer to a backup or node package asked while another of the
// company is under way (ISO-8859-1).
const std::string& backupUnderWayText();

// Writes the engine's text of a failed backup or restore to the debug log
// (the reply carries the fixed texts only).
void logServiceFailure(const TCompanyStructure& company, const server::db::ServiceReport& report);

class TServerObjectSYSTEM_BACKUP final : public TDbReadOnlyBaseServer {
  public:
    void Execute() override;

  private:
    // Uploads the archive (open for reading; none: it could not be
    // opened); raises when it did not arrive.
    void SendToSupport(const platform::UniqueFd& archive);
};

}  // namespace server::core
