/*
 * Starts, ends and hands over Firebird transactions. start() turns the options into a transaction
 * parameter block and pairs the new handle with the call watch of its attachment. Later calls on
 * the handle go through that watch, and commit() and rollback() clear the handle only once their
 * call has returned without throwing.
 */
#include "server/core/db/transaction.h"

#include <string>
#include <utility>

#include "server/core/db/attachment.h"
#include "server/core/db/bounded_call.h"

namespace server::db {

Transaction::~Transaction() {
    closeOrRelease(m_tra, m_watch,
                   [](Firebird::ITransaction* tra, auto* status) { tra->rollback(status); });
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_tra(std::exchange(other.m_tra, nullptr)), m_watch(std::move(other.m_watch)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        // old takes over the transaction held so far; its destructor rolls it back at the end of
        // this block, after the members have taken other's.
        Transaction old(std::move(*this));
        m_tra = std::exchange(other.m_tra, nullptr);
        m_watch = std::move(other.m_watch);
    }
    return *this;
}

Transaction Transaction::start(Firebird::IAttachment* attachment,
                               const TransactionOptions& options) {
    if (!attachment) throw DbError("Transaction without an open attachment");
    fb::XpbBuilder tpb(Firebird::IXpbBuilder::TPB);
    tpb.tag(options.readOnly ? isc_tpb_read : isc_tpb_write);
    tpb.tag(isc_tpb_read_committed);
    tpb.tag(isc_tpb_rec_version);
    // 0 fails at once on a lock conflict, 5 waits up to 5 seconds, and a negative value waits with
    // no lock timeout.
    if (options.lockTimeoutSeconds == 0) {
        tpb.tag(isc_tpb_nowait);
    } else {
        tpb.tag(isc_tpb_wait);
        if (options.lockTimeoutSeconds > 0)
            tpb.integer(isc_tpb_lock_timeout, options.lockTimeoutSeconds);
    }
    for (const std::string& table : options.protectedReads) {
        // The protected tag qualifies the table reservation just before it, so the two must stay
        // together in this order.
        tpb.string(isc_tpb_lock_read, table);
        tpb.tag(isc_tpb_protected);
    }
    CallWatchRef watch = watchOf(attachment);
    Firebird::ITransaction* tra = boundedCall(watch, [&](auto* status) {
        return attachment->startTransaction(status, tpb.length(), tpb.buffer());
    });
    return Transaction(tra, std::move(watch));
}

Transaction Transaction::start(const Attachment& attachment, const TransactionOptions& options) {
    return start(attachment.get(), options);
}

void Transaction::commit() {
    if (!m_tra) return;
    boundedCall(m_watch, [&](auto* status) { m_tra->commit(status); });
    m_tra = nullptr;  // released by the successful commit
}

void Transaction::rollback() {
    if (!m_tra) return;
    boundedCall(m_watch, [&](auto* status) { m_tra->rollback(status); });
    m_tra = nullptr;
}

void Transaction::commitRetaining() {
    if (!m_tra) throw DbError("Commit of a transaction that is not active");
    boundedCall(m_watch, [&](auto* status) { m_tra->commitRetaining(status); });
}

}  // namespace server::db
