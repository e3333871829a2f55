#include "server/core/system/system_create_db.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/beneath_file.h"
#include "protocol/date_time.h"
#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "protocol/protocol_limits.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/attachment.h"
#include "server/core/db/database_service.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/engine_thread.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/journal/message_log.h"
#include "server/core/system/database_copy.h"
#include "server/core/system/file_stream_source.h"
#include "server/core/system/system_backup.h"
#include "server/core/system/update_files.h"
#include "server/core/system/zip_archive.h"

namespace server::core {

namespace {

constexpr std::string_view kPositionStatement =
    "UPDATE OR INSERT INTO SYSCONFIG (ROOT, OWNER, \"KEY\", \"VALUE\") VALUES ('S', 'SYSTEM', "
    ":KEY, :POSITION) MATCHING (ROOT, OWNER, \"KEY\")";

// The work folder beneath the system folder, made afresh (never through a
// link: a link in its place is removed itself, and the folders on the way
// are made beneath the system folder); removed when the run ends, whatever
// the way. ok() is false when it could not be made.
class WorkFolder {
  public:
    WorkFolder(const std::filesystem::path& base, const std::filesystem::path& relative)
        : m_path(base / relative) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
        std::filesystem::create_directories(base, ec);
        m_ok = !platform::createFoldersBeneath(base, relative);
    }
    bool ok() const { return m_ok; }
    ~WorkFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
    bool m_ok = false;
};

// How long the hold waits for the company's writes under way (each one a
// request's commit).
constexpr int kHoldWaitSeconds = 30;
// How often the hold looks for the copy's snapshot.
constexpr auto kSnapshotPoll = std::chrono::milliseconds(10);

// A snapshot of the main database, other than ours, started after the hold
// began (the backup tool's: the company's own transactions are read
// committed).
constexpr std::string_view kCopySnapshotStarted =
    "SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
    "MON$ISOLATION_MODE IN (0, 1) AND MON$TRANSACTION_ID > :HOLD";

// The company's journaled writes held still. A change commits its journal
// row into JOURNAL_OUTBOX together with its data and copies it into
// MESSAGE_LOG after (journal_outbox.h); while both tables are reserved for
// protected read, neither commits, whichever process writes the company
// (this one, or another writing the same databases on a Firebird server):
// the journal read through log() and every snapshot started meanwhile see
// one moment of the company. Writers go on reading and writing other
// tables; a writer of a journal row waits for the hold's end (within its
// lock time-out) and then goes on.
//
// The hold lasts only until the main database's copy has taken its
// snapshot: endOnceCopyStarts() watches, from a thread of its own, for the
// backup tool's snapshot transaction (the database's monitoring tables) and
// ends the hold as soon as it shows; end() (or destruction) ends it at the
// latest, when the copy is done.
class JournalHold {
  public:
    explicit JournalHold(const TCompanyStructure& company)
        : m_main(openWithoutTriggers(company.MainPool().Params())),
          m_log(openWithoutTriggers(company.LogPool().Params())),
          m_mainHold(m_main, holding("JOURNAL_OUTBOX")),
          m_logHold(m_log, holding("MESSAGE_LOG")) {
        server::db::TInterfaseDataset q(m_mainHold, "SELECT CURRENT_TRANSACTION FROM RDB$DATABASE");
        q.Open();
        m_holdTransaction = q.FieldAsInt64(0);
        q.Close();
        m_logHold.start();
    }
    ~JournalHold() { end(); }
    JournalHold(const JournalHold&) = delete;
    JournalHold& operator=(const JournalHold&) = delete;

    server::db::DbTransaction& log() { return m_logHold; }

    void endOnceCopyStarts() {
        // It attaches and starts transactions: a thread of the engine's
        // stack (a site's deep ON TRANSACTION START trigger runs there when
        // the account may not skip it).
        m_watcher = server::db::EngineThread([this] {
            try {
                while (!m_stop.load()) {
                    if (copyStarted()) {
                        release();
                        return;
                    }
                    std::this_thread::sleep_for(kSnapshotPoll);
                }
            } catch (const std::exception& e) {
                // Held until end().
                protocol::WriteDebugLog(std::string("Copia de nodo: ") + e.what());
            }
        });
    }
    void end() {
        m_stop = true;
        if (m_watcher.joinable()) m_watcher.join();
        release();
    }

  private:
    // The hold needs none of the site's database triggers: opened without
    // them where the account may ask it (the owner, an administrator), with
    // them otherwise.
    static server::db::Attachment openWithoutTriggers(server::db::ConnectionParams params) {
        params.noDatabaseTriggers = true;
        try {
            return server::db::Attachment::open(params);
        } catch (const std::exception&) {
            params.noDatabaseTriggers = false;
            return server::db::Attachment::open(params);
        }
    }
    static server::db::TransactionOptions holding(const char* table) {
        server::db::TransactionOptions options;
        options.lockTimeoutSeconds = kHoldWaitSeconds;
        options.protectedReads = {table};
        return options;
    }
    bool copyStarted() {
        server::db::TransactionOptions reading;
        reading.readOnly = true;
        server::db::DbTransaction probe(m_main, reading);
        server::db::TInterfaseDataset q(probe, kCopySnapshotStarted);
        q.SetParamByNameAsInt64("HOLD", m_holdTransaction);
        q.Open();
        const bool started = q.FieldAsInt64(0) > 0;
        q.Close();
        probe.commit();
        return started;
    }
    // Ends both transactions (nothing was written); a failed end leaves
    // them to the attachments' end.
    void release() {
        std::lock_guard lock(m_releasing);
        for (server::db::DbTransaction* hold : {&m_mainHold, &m_logHold}) {
            try {
                hold->rollback();
            } catch (const std::exception& e) {
                protocol::WriteDebugLog(std::string("Copia de nodo: ") + e.what());
            }
        }
    }
    server::db::Attachment m_main, m_log;
    server::db::DbTransaction m_mainHold, m_logHold;
    int64_t m_holdTransaction = 0;
    std::mutex m_releasing;
    std::atomic<bool> m_stop{false};
    server::db::EngineThread m_watcher;
};

}  // namespace

TServerObjectSYSTEM_CREATE_DB::HeldJournal TServerObjectSYSTEM_CREATE_DB::ReadHeldJournal(
    server::db::DbTransaction& transaction) {
    HeldJournal held;
    {
        server::db::TInterfaseDataset q(transaction,
                                        "SELECT FIRST 1 PROCESS_DATETIME,ID FROM MESSAGE_LOG ORDER "
                                        "BY PROCESS_DATETIME DESC, ID DESC");
        q.Open();
        protocol::DateTime newest;
        if (!q.Eof()) {
            newest = q.FieldAsDateTime(0);
            held.position =
                journal::formatReplicationPosition(newest, static_cast<int32_t>(q.FieldAsInt64(1)));
        }
        q.Close();
        if (!held.position.empty()) {
            // The rows an exchange from the position reads again (its
            // overlap), exactly as they are while the copy's snapshot
            // starts: a row of the overlap may have committed after a
            // later-stamped one, and the new node must know every row whose
            // change its copy holds and no row whose change it lacks.
            q.SetSQL(
                "SELECT UUID, SESSION_ID, BRANCH_UUID, DATETIME, NODE_UUID, UPDATE_KIND, MSG, ID, "
                "MESSAGE_DESC, PROCESS_DATETIME FROM MESSAGE_LOG WHERE PROCESS_DATETIME >= :SINCE "
                "AND PROCESS_DATETIME <= :NEWEST");
            held.since = protocol::DateTime::fromMilliseconds(newest.milliseconds() -
                                                              journal::kReplicationOverlapMs);
            q.SetParamByNameAsDateTime("SINCE", held.since);
            q.SetParamByNameAsDateTime("NEWEST", newest);
            q.Open();
            for (; !q.Eof(); q.Next()) {
                HeldRow row;
                row.entry.UUID = q.FieldAsString(0);
                row.entry.SessionID = q.FieldIsNull(1) ? std::string() : q.FieldAsString(1);
                row.entry.BranchUUID = q.FieldIsNull(2) ? std::string() : q.FieldAsString(2);
                row.entry.Time = q.FieldAsDateTime(3);
                row.entry.NodeUUID = q.FieldIsNull(4) ? std::string() : q.FieldAsString(4);
                row.updateKind = static_cast<int>(q.FieldAsInt64(5));
                if (!q.FieldIsNull(6)) q.ReadBlobToStream(6, row.message);
                row.entry.ID = static_cast<int32_t>(q.FieldAsInt64(7));
                row.description = q.FieldIsNull(8) ? std::string() : q.FieldAsString(8);
                row.processTime = q.FieldAsDateTime(9);
                held.rows.push_back(std::move(row));
            }
            q.Close();
        }
    }
    return held;
}

void TServerObjectSYSTEM_CREATE_DB::KeepHeldJournal(server::db::TInterfaseDataset& q,
                                                    const HeldJournal& held) {
    // The copy of the log was made after the main database's: the rows of
    // the overlap and later may name changes the main copy lacks, so they
    // give way to the rows read while the main copy's snapshot started. A
    // change the copy holds whose row is not among them is in the copy's
    // outbox, which the new node's start moves into its journal.
    if (held.position.empty()) {
        q.SetSQL("DELETE FROM MESSAGE_LOG");
    } else {
        q.SetSQL("DELETE FROM MESSAGE_LOG WHERE PROCESS_DATETIME >= :SINCE");
        q.SetParamByNameAsDateTime("SINCE", held.since);
    }
    q.ExecSQL();
    q.Close();
    for (const HeldRow& row : held.rows) {
        journal::insertReplayedEntry(q, row.entry, row.updateKind, row.message, row.description,
                                     row.processTime);
    }
    // This site's pending messages and its exchanges are its own: the new
    // node receives a pending change once it applies here.
    for (const char* table : {"FAILED_MESSAGES", "NODE_EXCHANGE_LOG"}) {
        q.SetSQL(std::string("DELETE FROM ") + table);
        q.ExecSQL();
        q.Close();
    }
}

void TServerObjectSYSTEM_CREATE_DB::Execute() {
    Request().SetDefaultDescription(protocol::utf8ToLatin1("Creación de base de datos de nodo."));
    Reply().Code = reply::kSuccess;
    const std::string node = Request().GetAsString("NODE_UUID");
    TCompanyStructure* company = Company();
    if (node.empty() || !company) RaiseError(reply::kRefused, "Falta el nodo a crear.");
    if (Context().systemFolder.empty() || !isPlainFileName(company->Key()))
        RaiseError(reply::kRefused, "No se pudo crear la carpeta de Backups!");
    // The company's backups and packages share its backup folder: one at a
    // time, the others waiting for it up to their TimeOut.
    const std::filesystem::path companyFolder = std::filesystem::path("Backup") / company->Key();
    std::error_code folderError;
    std::filesystem::create_directories(Context().systemFolder, folderError);
    if (platform::createFoldersBeneath(Context().systemFolder, companyFolder))
        RaiseError(reply::kRefused, "No se pudo crear la carpeta de Backups!");
    const BackupFolderLock lock(Context().systemFolder, companyFolder, RequestTimeout());
    if (lock.busy()) RaiseError(reply::kRefused, backupUnderWayText());
    if (!lock.held()) RaiseError(reply::kRefused, "No se pudo crear la carpeta de Backups!");
    const std::filesystem::path workRelative = companyFolder / "newdb";
    WorkFolder work(Context().systemFolder, workRelative);
    if (!work.ok()) RaiseError(reply::kRefused, "No se pudo crear la carpeta de Backups!");
    const SystemObjectSettings& settings = Context().system;
    // The copies and their restores are files here, the restores made by
    // this process's engine (database_copy.h).
    const server::db::ServiceAccount account{settings.serviceUser, settings.servicePassword, {}};

    // How far the copy holds this node's journal, read while the company's
    // journaled writes are held and until the main database's copy has
    // taken its snapshot: the copy's data, its outbox and the journal read
    // here are one moment, however busy the company is.
    HeldJournal held;
    std::optional<JournalHold> hold;
    if (Context().logDatabaseEnabled && !company->LogDatabase().empty()) {
        try {
            hold.emplace(*company);
            held = ReadHeldJournal(hold->log());
        } catch (const std::exception& e) {
            protocol::WriteDebugLog("Compania " + company->Key() +
                                    ": no se pudo detener el registro de cambios: " + e.what());
            RaiseError(reply::kRefused, "No se pudo crear el backup de la base de datos!");
        }
    }

    const auto mainCopy = work.path() / "base.fbk";
    const auto logCopy = work.path() / "Logbase.fbk";
    if (hold) hold->endOnceCopyStarts();
    server::db::ServiceReport report =
        backupCompanyDatabase(*company, CompanyDatabase::Main, settings, work.path(), "base.fbk");
    hold.reset();
    if (!report.ok) {
        logServiceFailure(*company, report);
        RaiseError(reply::kRefused, "No se pudo crear el backup de la base de datos!");
    }
    report =
        backupCompanyDatabase(*company, CompanyDatabase::Log, settings, work.path(), "Logbase.fbk");
    if (!report.ok) {
        logServiceFailure(*company, report);
        RaiseError(reply::kRefused, "No se pudo crear el archivo de Backup de LOGs!");
    }
    const auto mainDatabase = work.path() / "base.fdb";
    const auto logDatabase = work.path() / "Log_base.fdb";
    const bool mainFailed =
        !server::db::restoreDatabase(account, mainCopy.string(), mainDatabase.string()).ok;
    const bool logFailed =
        !server::db::restoreDatabase(account, logCopy.string(), logDatabase.string()).ok;

    // How far each side holds the other's journal, where the node exchange
    // reads it.
    const std::string position = held.position;
    if (!mainFailed) {
        server::db::ConnectionParams params{mainDatabase.string(), settings.serviceUser,
                                            settings.servicePassword, true};
        server::db::Attachment attachment = server::db::Attachment::open(params);
        {
            server::db::DbTransaction transaction(attachment);
            server::db::TInterfaseDataset q(transaction);
            journal::writeReplicationPosition(q, journal::nodePeerLabel(company->NodeUUID()),
                                              position);
            transaction.commit();
        }
        attachment.detach();
    }
    if (!logFailed) {
        server::db::ConnectionParams params{logDatabase.string(), settings.serviceUser,
                                            settings.servicePassword, true};
        server::db::Attachment attachment = server::db::Attachment::open(params);
        {
            server::db::DbTransaction transaction(attachment);
            server::db::TInterfaseDataset q(transaction);
            KeepHeldJournal(q, held);
            transaction.commit();
        }
        attachment.detach();
    }
    SetSQL(0, kPositionStatement);
    SetParamString(0, "KEY", false, journal::replicationKey(journal::nodePeerLabel(node)));
    SetParamString(0, "POSITION", false, position);
    ExecStatement(0);

    SendProgress("Comprimiendo...", 0);
    const auto package = work.path() / "bases.zip";
    try {
        writeZipArchive(package, {{"base.fdb", mainDatabase}, {"Log_base.fdb", logDatabase}},
                        kZipNormalCompression);
    } catch (const std::exception&) {
        RaiseError(reply::kRefused, "No se pudo generar el archivo contenedor de backup.");
    }
    // The package is read as the peer takes the reply; the open descriptor
    // keeps it after the work folder is removed.
    std::error_code error;
    auto source = FileStreamSource::open(Context().systemFolder, workRelative / "bases.zip",
                                         protocol::ProtocolLimits::kDefaultMaxFrameBytes, error);
    if (!source) RaiseError(reply::kRefused, "No se pudo generar el archivo contenedor de backup.");
    Reply().SetStreamSource(0, std::move(source));
    Reply().SetAsBoolean("DB_ERROR", mainFailed);
    Reply().SetAsBoolean("DBLOG_ERROR", logFailed);
    SetUpdateKind(update::kNoJournal);
}

}  // namespace server::core
