#include "server/staff/gateway/querys_server.h"

#include "server/core/base/server_exception.h"
#include "server/core/db/load_dataset.h"
#include "server/staff/gateway/free_sql_shape.h"
#include "server/staff/gateway/server_file_roots.h"
#include "server/staff/gateway/sql_gateway.h"

namespace server::staff {

namespace reply = server::core::reply;

void TServerObjectQUERYS_SERVER::Execute() {
    if (!readServerFileSettings(Context().iniFile).freeSqlEnabled)
        throw server::core::EServerProcessException(
            reply::kFailed, "La consulta libre de SQL no esta habilitada en el servidor.");
    protocol::TClientServerMessage& request = Request();
    const std::string query = request.GetAsString("QUERY");
    refuseOversizedFreeSql(query);
    BindStatement(0);
    Reply().Code = reply::kSuccess;
    SetSQL(0, query);
    server::db::TInterfaseDataset& statement = Statement(0);
    // The caller's own text: not kept prepared for another use.
    statement.ForgetAfterUse();
    bool isQuery = false;
    int64_t rows = 0;
    underFreeSqlDeadline(*statement.Transaction(), Context().freeSqlDeadline, [&] {
        refuseTransactionControl(statement);
        // A query by what the engine prepared, not by its words: INSERT ...
        // SELECT changes rows, and a SELECT may be written without a blank.
        isQuery = statement.IsQuery();
        if (isQuery) {
            statement.Open();
            server::db::LoadDatasetFromQuery(Reply(), 0, statement);
            statement.Close();
            return;
        }
        rows = ExecStatement(0);
    });
    if (isQuery) return;
    Reply().SetAsInteger("ROWS_AFFECTED", static_cast<int32_t>(rows));
    if (request.HasParam("UPDATE_KIND")) {
        const int kind = request.GetAsInteger("UPDATE_KIND");
        if (kind >= 0 && kind <= 4) SetUpdateKind(kind);
    }
}

}  // namespace server::staff
