#include "server/core/db/db_error.h"

#include <ibase.h>
#include <iberror.h>

#include <algorithm>
#include <iterator>

namespace server::db {
namespace {

// DDL codes of Firebird 3 that its public header does not name.
constexpr intptr_t kDynSameColumnsConstraint = 336068734;  // same columns in two PK/UNIQUE
constexpr intptr_t kDynDupProcedure = 336068743;
constexpr intptr_t kDynDupException = 336068861;
constexpr intptr_t kDynDupSequence = 336068862;
constexpr intptr_t kDynDupFunction = 336068876;

struct KnownCode {
    intptr_t code;
    DbErrorKind kind;
};

// The known engine codes. A status vector takes the kind of the first entry
// of this table that it contains. A unique violation that comes with
// isc_no_meta_update is a duplicate DDL name: the engine reports several
// (domains, columns, triggers, constraints, packages) as a duplicate key in
// a system table.
constexpr KnownCode kKnownCodes[] = {
    {isc_dyn_dup_table, DbErrorKind::AlreadyExists},
    {kDynDupProcedure, DbErrorKind::AlreadyExists},
    {kDynDupException, DbErrorKind::AlreadyExists},
    {kDynDupSequence, DbErrorKind::AlreadyExists},
    {kDynDupFunction, DbErrorKind::AlreadyExists},
    {kDynSameColumnsConstraint, DbErrorKind::AlreadyExists},
    {isc_dyn_dup_index, DbErrorKind::AlreadyExists},
    {isc_dyn_dup_sql_role, DbErrorKind::AlreadyExists},
    {isc_dyn_domain_name_exists, DbErrorKind::AlreadyExists},
    {isc_dyn_field_name_exists, DbErrorKind::AlreadyExists},
    {isc_dyn_package_body_exists, DbErrorKind::AlreadyExists},
    {isc_map_already_exists, DbErrorKind::AlreadyExists},
    {isc_db_or_file_exists, DbErrorKind::AlreadyExists},
    {isc_primary_key_exists, DbErrorKind::AlreadyExists},
    {isc_unique_key_violation, DbErrorKind::UniqueViolation},
    {isc_no_dup, DbErrorKind::UniqueViolation},
    {isc_foreign_key, DbErrorKind::ForeignKey},
    {isc_foreign_key_target_doesnt_exist, DbErrorKind::ForeignKey},
    {isc_foreign_key_references_present, DbErrorKind::ForeignKey},
    {isc_deadlock, DbErrorKind::LockConflict},
    {isc_lock_conflict, DbErrorKind::LockConflict},
    {isc_update_conflict, DbErrorKind::LockConflict},
    {isc_lock_timeout, DbErrorKind::LockConflict},
    {isc_string_truncation, DbErrorKind::TextTooLong},
    {isc_trunc_limits, DbErrorKind::TextTooLong},
    // The attachment is gone: the network or the server failed (the remote
    // protocol's own codes), the engine ended it (an administrator deleted
    // it from MON$ATTACHMENTS, the database was shut down).
    {isc_network_error, DbErrorKind::ConnectionLost},
    {isc_net_read_err, DbErrorKind::ConnectionLost},
    {isc_net_write_err, DbErrorKind::ConnectionLost},
    {isc_lost_db_connection, DbErrorKind::ConnectionLost},
    {isc_conn_lost, DbErrorKind::ConnectionLost},
    {isc_shutdown, DbErrorKind::ConnectionLost},
    {isc_att_shutdown, DbErrorKind::ConnectionLost},
};

// Codes that mark a failed DDL statement; together with isc_no_dup they
// mean a duplicate object name.
constexpr intptr_t kMetadataUpdateCodes[] = {isc_no_meta_update};

}  // namespace

DbError::DbError(const std::string& message, DbErrorKind kind)
    : std::runtime_error(message), m_kind(kind) {}

DbError::DbError(std::vector<intptr_t> iscCodes, const std::string& engineText)
    : std::runtime_error(engineText),
      m_codes(std::move(iscCodes)),
      m_kind(classifyIscCodes(m_codes)) {}

DbError DbError::textTooLong(const std::string& parameter, unsigned limit) {
    DbError e("Parameter " + (parameter.empty() ? std::string("?") : parameter) +
                  " is longer than its " + std::to_string(limit) + " characters",
              DbErrorKind::TextTooLong);
    e.m_parameter = parameter;
    e.m_limit = limit;
    return e;
}

bool DbError::isUpdateConflict() const {
    return hasCode(isc_update_conflict);
}

bool DbError::mayComeFromOldMetadata() const {
    return m_kind == DbErrorKind::TextTooLong || hasCode(isc_obsolete_metadata) ||
           hasCode(isc_request_outdated) || hasCode(isc_bad_req_handle) ||
           hasCode(isc_dsql_stmt_handle) || hasCode(isc_unprepared_stmt);
}

bool DbError::isSchemaException() const {
    return hasCode(isc_except) || hasCode(isc_except2);
}

bool DbError::isOutOfMemory() const {
    return hasCode(isc_virmemexh);
}

bool DbError::isMomentary() const {
    return hasCode(isc_cancelled) || hasCode(isc_bug_check);
}

bool DbError::hasCode(intptr_t code) const {
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
}

DbErrorKind classifyIscCodes(const std::vector<intptr_t>& codes) {
    bool metadataUpdate = std::any_of(codes.begin(), codes.end(), [](intptr_t c) {
        return std::find(std::begin(kMetadataUpdateCodes), std::end(kMetadataUpdateCodes), c) !=
               std::end(kMetadataUpdateCodes);
    });
    for (const KnownCode& known : kKnownCodes) {
        if (std::find(codes.begin(), codes.end(), known.code) == codes.end()) continue;
        if (metadataUpdate && known.kind == DbErrorKind::UniqueViolation)
            return DbErrorKind::AlreadyExists;
        return known.kind;
    }
    return DbErrorKind::Other;
}

const char* dbErrorKindName(DbErrorKind kind) {
    switch (kind) {
        case DbErrorKind::Other:
            return "other";
        case DbErrorKind::UniqueViolation:
            return "unique violation";
        case DbErrorKind::ForeignKey:
            return "foreign key";
        case DbErrorKind::LockConflict:
            return "lock conflict";
        case DbErrorKind::AlreadyExists:
            return "already exists";
        case DbErrorKind::ConnectionLost:
            return "connection lost";
        case DbErrorKind::PoolTimeout:
            return "pool time-out";
        case DbErrorKind::TextTooLong:
            return "text too long";
    }
    return "other";
}

}  // namespace server::db
