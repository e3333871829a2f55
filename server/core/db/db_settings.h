#pragma once
// Settings of the database layer, free of Firebird headers so that the
// layers above can fill them: the database account, connection parameters,
// creation options, transaction options and the pool's size.
// The original installation built in the database account; here it is a
// setting whose default is that same account. Value types.

#include <chrono>
#include <cstddef>
#include <string>

namespace server::db {

inline constexpr const char* kDefaultDbUser = "sysdba";
inline constexpr const char* kDefaultDbPassword = "plumbtown";

struct ConnectionParams {
    std::string database;  // file path (embedded engine), or host:path for a server
    std::string userName = kDefaultDbUser;
    std::string password = kDefaultDbPassword;
};

struct CreateDatabaseOptions {
    unsigned pageSize = 8192;  // values below 8192 are raised to 8192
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
};

// The request time-out the dispatcher uses when a request gives none.
inline constexpr std::chrono::milliseconds kDefaultTransactionTimeout{5000};

struct ConnectionPoolSettings {
    std::string userName = kDefaultDbUser;
    std::string password = kDefaultDbPassword;
    // Attachments open at most at once; each serves one transaction at a time.
    size_t maxConnections = 8;
    TransactionOptions transactionOptions;
};

}  // namespace server::db
