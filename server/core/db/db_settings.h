#pragma once
// Settings of the database layer, free of Firebird headers so that the
// layers above can fill them: the database account, connection parameters,
// creation options, transaction options and the pool's size.
// The original installation built in the database account; here it is a
// setting whose default is that same account. Value types.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace server::db {

inline constexpr const char* kDefaultDbUser = "sysdba";
inline constexpr const char* kDefaultDbPassword = "plumbtown";

struct ConnectionParams {
    std::string database;  // file path (embedded engine), or host:path for a server
    std::string userName = kDefaultDbUser;
    std::string password = kDefaultDbPassword;
    // Opens without running the database's own ON CONNECT, ON DISCONNECT and
    // ON TRANSACTION triggers (isc_dpb_no_db_triggers): for the copies the
    // server makes and reads (a node package), which need none of a site's
    // triggers. Only the database's owner or an administrator may ask it.
    bool noDatabaseTriggers = false;
};

struct CreateDatabaseOptions {
    unsigned pageSize = 8192;  // values below 8192 are raised to 8192
    // Forced writes: every page write reaches the disk before it returns,
    // so a commit survives a crash of the machine. Only a database that is
    // built before anyone uses it may start without them
    // (database_build.h).
    bool forcedWrites = true;
};

// Transactions are read committed with record versions (readers never wait
// for writers) and wait for a conflicting writer up to lockTimeoutSeconds,
// then fail with DbErrorKind::LockConflict. A short wait absorbs the overlaps
// between requests of one company; the bound keeps a stuck writer from
// holding a worker forever.
struct TransactionOptions {
    bool readOnly = false;
    // > 0: wait that many seconds for a lock; 0: fail at once; < 0: no limit.
    int lockTimeoutSeconds = 10;
    // Tables reserved for protected read as the transaction starts: it
    // waits (as for any lock) until no other transaction holds writes to
    // them, and until it ends every other transaction may read them but
    // waits at its first write to one, whichever process or attachment it
    // comes from. Such a transaction writes none of them itself.
    std::vector<std::string> protectedReads;
};

// What a pooled transaction is for (db_transaction.h): Write, a transaction
// of its own ended by commit or rollback; SharedRead, the long-lived
// read-only transaction of the attachment, shared by every read lent it.
enum class TransactionKind { Write, SharedRead };

// The request time-out the dispatcher uses when a request gives none.
inline constexpr std::chrono::milliseconds kDefaultTransactionTimeout{5000};

struct ConnectionPoolSettings {
    std::string userName = kDefaultDbUser;
    std::string password = kDefaultDbPassword;
    // Attachments open at most at once; each serves one transaction at a time.
    size_t maxConnections = 8;
    TransactionOptions transactionOptions;
    // Prepared statements kept per attachment (0: none kept).
    size_t statementCacheSize = 64;
    // Age after which the shared read transaction of an attachment is
    // started again when its next read begins.
    std::chrono::seconds readTransactionLifetime{300};
};

}  // namespace server::db
