#pragma once
// The bounds of the SQL gateway's named transactions (client.h), the
// server's settings MaxNamedTransactionsPerSession, MaxNamedTransactions
// and NamedTransactionIdleSeconds. Value types and a pure function.

#include <chrono>
#include <cstddef>

namespace server::core {

// The bounds of the gateway's named transactions, server-wide settings.
// A named transaction holds an attachment of its company's main pool from
// its first statement to its end, so one session must not hold them all:
// the logins and requests of everyone else need that pool too.
struct NamedTransactionLimits {
    // Open at once in one session; one more name is refused.
    size_t perSession = 4;
    // Open at once in all sessions on one company's database; 0: half the
    // company's pool. Never more than the pool less kKeptAttachments.
    size_t perCompany = 0;
    // Without a statement for this long, a transaction is rolled back and
    // its attachment goes back to the pool; 0: never.
    std::chrono::seconds idleDeadline{300};
    // The commit or rollback that ends one (SQL_COMMIT, SQL_ROLLBACK, the
    // session's end, idleness) is cancelled in the engine past this (the
    // server's FreeSqlSeconds: a site's ON TRANSACTION COMMIT or ROLLBACK
    // trigger runs free SQL too); 0: never.
    std::chrono::seconds endDeadline{0};
};

// Attachments of a company's pool that named transactions never take.
inline constexpr size_t kKeptAttachments = 4;

// The most named transactions a company's pool of `poolSize` attachments
// lends under these limits (at least one).
size_t namedTransactionsOfCompany(const NamedTransactionLimits& limits, size_t poolSize);

}  // namespace server::core
