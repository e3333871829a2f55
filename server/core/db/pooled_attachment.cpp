#include "server/core/db/pooled_attachment.h"

#include <utility>

#include "server/core/db/statement_cache.h"

namespace server::db::detail {
namespace {

// Read only, read committed with record versions: it never waits and, being
// read only, the engine treats it as committed from its start, so it holds
// back neither garbage collection nor other transactions however long it
// runs.
TransactionOptions readOptions() {
    TransactionOptions options;
    options.readOnly = true;
    options.lockTimeoutSeconds = 0;
    return options;
}

}  // namespace

PooledAttachment::PooledAttachment(Attachment opened, size_t statementCacheSize)
    : attachment(std::make_shared<Attachment>(std::move(opened))),
      statements(std::make_shared<StatementCache>(statementCacheSize, attachment)) {}

PooledAttachment::~PooledAttachment() {
    statements->close();
    endRead();
}

void PooledAttachment::beginRead(std::chrono::seconds lifetime) {
    const auto now = std::chrono::steady_clock::now();
    if (reader.isActive()) {
        if (now - readerStarted < lifetime) return;
        try {
            reader.commit();
        } catch (const DbError&) {
            reader = Transaction();  // released by the holder's destructor
            throw;                   // the engine's error: it tells a lost attachment
        }
    }
    reader = Transaction::start(*attachment, readOptions());
    readerStarted = now;
}

Firebird::ITransaction* PooledAttachment::readHandle() {
    if (!reader.isActive()) {
        reader = Transaction::start(*attachment, readOptions());
        readerStarted = std::chrono::steady_clock::now();
    }
    return reader.get();
}

bool PooledAttachment::endRead() noexcept {
    if (!reader.isActive()) return true;
    try {
        reader.commit();
        return true;
    } catch (const std::exception&) {
        reader = Transaction();  // released by the holder's destructor
        return false;
    }
}

}  // namespace server::db::detail
