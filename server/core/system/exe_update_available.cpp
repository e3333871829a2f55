/*
 * Answers a request for the catalogued update files with one query whose WHERE clause is built
 * from the request, then copies the rows into dataset 0 of the reply.
 */
#include "server/core/system/exe_update_available.h"

#include <string>

#include "protocol/ascii.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"

namespace server::core {

void TServerObjectEXEUPD_AVAILABLE::Execute() {
    const std::string name = Request().GetAsString("FILENAME");
    std::string sql =
        "SELECT UUID, FILENAME, FILESIZE, FILEVERSION, FILEMD5, LINKEDTO, ULTIMO_CAMBIO_FECHA "
        "FROM EXE_VERSIONS WHERE ESTADO='A'";
    if (!name.empty())
        sql += " AND UPPER(LINKEDTO) = :NAME";
    else if (!Request().GetAsBoolean("ALL_FILES"))
        sql += " AND COALESCE(ONLY_SID,'F')='F'";
    SetSQL(0, sql);
    // Bound only when the text above contains :NAME; upper-cased here since the query compares
    // UPPER(LINKEDTO).
    if (!name.empty()) SetParamString(0, "NAME", false, protocol::upperAscii(name));
    Statement(0).Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, Statement(0));
    Reply().Code = reply::kSuccess;
}

}  // namespace server::core
