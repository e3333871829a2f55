/*
 * Prepares a statement and reads its metadata once, so that later executions need not ask the
 * engine again. prepare() fills the object in order: the engine's statement, its type, the
 * declared parameters, then the result columns and the row message's length. The three queries at
 * the end classify the statement by the type kept there.
 */
#include "server/core/db/prepared_statement.h"

namespace server::db {

std::unique_ptr<PreparedStatement> PreparedStatement::prepare(Firebird::IAttachment* attachment,
                                                              Firebird::ITransaction* transaction,
                                                              std::string_view sql) {
    // Owned from the start, so a throw from any step below frees what was already prepared.
    auto p = std::make_unique<PreparedStatement>();
    p->sql.assign(sql);
    p->attachment = attachment;
    p->statement = Statement::prepare(attachment, transaction, sql);
    p->type = p->statement.type();
    p->hasCursor =
        p->type == isc_info_sql_stmt_select || p->type == isc_info_sql_stmt_select_for_upd;

    fb::Status& st = fb::threadStatus();
    p->inMeta = p->statement.inputMetadata();
    const unsigned inCount = p->inMeta->getCount(st.get());
    st.check();
    p->paramSlots.assign(inCount, ParamSlot{});
    for (unsigned i = 0; i < inCount; ++i) {
        ParamSlot& slot = p->paramSlots[i];
        // The lowest bit of a Firebird type code only says that the value may be NULL; cleared,
        // 449 and 448 both give 448, so types compare by kind alone.
        slot.sqlType = p->inMeta->getType(st.get(), i) & ~1u;
        // The getters report failure through the status, not their result, so it is checked before
        // the next call reuses it.
        st.check();
        slot.subType = p->inMeta->getSubType(st.get(), i);
        st.check();
        slot.scale = p->inMeta->getScale(st.get(), i);
        st.check();
        slot.length = p->inMeta->getLength(st.get(), i);
        st.check();
        slot.charset = p->inMeta->getCharSet(st.get(), i);
        st.check();
    }

    p->outMeta = p->statement.outputMetadata();
    p->columns = describeColumns(p->outMeta.get());
    p->outLength = p->outMeta->getMessageLength(st.get());
    st.check();
    return p;
}

bool PreparedStatement::isDdl() const {
    return type == isc_info_sql_stmt_ddl;
}

bool PreparedStatement::controlsTransaction() const {
    return type == isc_info_sql_stmt_start_trans || type == isc_info_sql_stmt_commit ||
           type == isc_info_sql_stmt_rollback;
}

// A list of what may be kept: a statement type not named here is prepared anew for each use.
bool PreparedStatement::reusable() const {
    switch (type) {
        case isc_info_sql_stmt_select:
        case isc_info_sql_stmt_select_for_upd:
        case isc_info_sql_stmt_insert:
        case isc_info_sql_stmt_update:
        case isc_info_sql_stmt_delete:
        case isc_info_sql_stmt_exec_procedure:
            return true;
        default:  // DDL, SET GENERATOR, transaction control, savepoints
            return false;
    }
}

}  // namespace server::db
