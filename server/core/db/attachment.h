#pragma once
// Attachment: a move-only holder of one Firebird attachment (connection).
// A database name without host ("/data/BASE.fdb") opens the file through the
// embedded engine in this process; "host:path" (or "host/port:path") goes to
// a Firebird server there. Every attachment uses SQL dialect 3 and the
// connection character set ISO8859_1, so text travels as ISO-8859-1 bytes.
//
// detach() ends the attachment and reports failures; the destructor detaches
// silently (and only releases when detaching fails). An attachment to a
// server is watched: every call on it is bounded (call_bound.h).
// Threads: one thread uses an Attachment holder at a time (the pool hands each
// attachment to one transaction at a time).
// Free of Firebird's headers, so the layers above may create and open
// databases; errors are thrown as DbError (db_error.h).

#include <string>
#include <string_view>

#include "server/core/db/call_bound.h"
#include "server/core/db/db_settings.h"

namespace Firebird {
class IAttachment;
}

namespace server::db {

namespace fb {
class XpbBuilder;
}

// True when the database name names a server ("host:path", "host/port:path",
// "inet://..."); false for a plain file path, opened by the embedded engine.
bool isRemoteDatabase(std::string_view database);

class Attachment {
  public:
    Attachment() = default;
    ~Attachment();
    Attachment(Attachment&& other) noexcept;
    Attachment& operator=(Attachment&& other) noexcept;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // Throws DbError when the database cannot be opened.
    static Attachment open(const ConnectionParams& params);
    // Creates the database (dialect 3, default character set ISO8859_1) and
    // returns the attachment to it. Throws DbError when it exists already or
    // cannot be created.
    static Attachment create(const ConnectionParams& params,
                             const CreateDatabaseOptions& options = {});

    // Opens the database and switches its forced writes on or off (a setting
    // the database keeps; the account must own the database). Throws
    // DbError.
    static Attachment openSettingForcedWrites(const ConnectionParams& params, bool on);

    bool isOpen() const { return m_att != nullptr; }
    // Whether the database writes its pages with forced writes. Throws
    // DbError.
    bool forcedWrites() const;
    Firebird::IAttachment* get() const { return m_att; }
    // The watch of an attachment to a server; none for the embedded engine.
    const CallWatchRef& watch() const { return m_watch; }

    // Ends the attachment. On failure throws and keeps the holder, whose
    // destructor then releases it.
    void detach();

  private:
    // Watches `att` when `database` names a server.
    Attachment(Firebird::IAttachment* att, const std::string& database);
    static Attachment attach(const ConnectionParams& params, fb::XpbBuilder& dpb);
    // Ends the watch once the attachment is detached or released.
    void unwatch();
    Firebird::IAttachment* m_att = nullptr;
    CallWatchRef m_watch;
};

// Creates the database when it does not exist; returns true when it created
// it. For an embedded database the file's existence decides; for a server
// database a failed attach with an I/O error ("cannot open") does. Errors of
// the attempt (wrong password, server down, no rights) are thrown as DbError.
bool createDatabaseIfMissing(const ConnectionParams& params,
                             const CreateDatabaseOptions& options = {});

}  // namespace server::db
