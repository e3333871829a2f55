#include "server/staff/gateway/sql_gateway.h"

#include <memory>
#include <string>

#include "protocol/latin1.h"
#include "server/core/base/server_exception.h"
#include "server/core/context/client.h"
#include "server/core/context/company_events.h"
#include "server/core/context/company_structures.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/db/operation_deadline.h"
#include "server/core/objects/catalogue_replies.h"
#include "server/staff/gateway/free_sql_shape.h"
#include "server/staff/gateway/gateway_param.h"

namespace server::staff {

using server::core::TClient;
namespace reply = server::core::reply;

std::string transactionControlText() {
    return protocol::utf8ToLatin1(
        "No se acepta SQL que inicie, confirme o deshaga la transacción; use SQL_COMMIT o "
        "SQL_ROLLBACK.");
}

std::string freeSqlDeadlineText(std::chrono::seconds limit) {
    return protocol::utf8ToLatin1("La sentencia se canceló al pasar " +
                                  std::to_string(limit.count()) +
                                  " segundos, el tiempo máximo de una sentencia de SQL libre "
                                  "(FreeSqlSeconds).");
}

std::string freeSqlStoppedText() {
    return protocol::utf8ToLatin1(
        "La sentencia se canceló porque el servidor se estaba deteniendo.");
}

void underFreeSqlDeadline(server::db::DbTransaction& transaction, std::chrono::seconds limit,
                          const std::function<void()>& work) {
    server::db::OperationDeadline deadline(transaction, limit);
    try {
        work();
    } catch (const std::exception&) {
        if (deadline.stopped())
            throw server::core::EServerProcessException(reply::kFailed, freeSqlStoppedText());
        if (deadline.fired())
            throw server::core::EServerProcessException(reply::kFailed, freeSqlDeadlineText(limit));
        throw;
    }
}

void refuseTransactionControl(server::db::TInterfaseDataset& statement) {
    if (statement.ControlsTransaction())
        throw server::core::EServerProcessException(reply::kFailed, transactionControlText());
}

namespace {

constexpr std::string_view kTransactionName = "TRANSACTION_UUID";

TClient& requireSession(const std::shared_ptr<TClient>& session) {
    if (!session)
        throw server::core::EServerProcessException(reply::kFailed,
                                                    "El gateway SQL necesita una sesion.");
    return *session;
}

// Runs `work` with a statement on the request's named transaction, under
// the transaction's lock.
template <typename Work>
void onNamedTransaction(const std::shared_ptr<TClient>& session,
                        const server::core::ServerContext& context,
                        protocol::TClientServerMessage& request, Work work) {
    const server::core::NamedTransactionLimits& limits = context.namedTransactions;
    TClient& client = requireSession(session);
    // Measured before anything reaches the engine, a transaction included.
    const std::string text = request.GetAsString("SQL");
    refuseOversizedFreeSql(text);
    const std::string name = request.GetAsString(kTransactionName);
    const std::shared_ptr<server::core::TClientTransaction> named =
        client.GetTransaction(name, limits);
    auto use = named->Lock();
    // Ended for idleness between the look-up and the lock.
    if (named->Ended())
        throw server::core::EServerProcessException(reply::kFailed,
                                                    server::core::namedTransactionEndedText(name));
    server::db::TInterfaseDataset statement(named->Transaction());
    statement.SetSQL(text);
    // The tool's own text: not kept prepared for another use.
    statement.ForgetAfterUse();
    underFreeSqlDeadline(named->Transaction(), context.freeSqlDeadline, [&] {
        refuseTransactionControl(statement);
        applyGatewayParams(statement, request);
        work(statement);
    });
}

}  // namespace

namespace {

// Free SQL may change any table of any company (a COMMIT statement commits
// the named transaction there and then): every kept catalogue reply goes,
// after the statement, failed or not, and before the reply.
struct ForgetKeptReplies {
    const server::core::TCompanyStructures& companies;
    ~ForgetKeptReplies() { server::core::forgetCatalogueReplies(companies); }
};

}  // namespace

void TServerObjectSQL_OPEN::Execute() {
    Reply().Code = reply::kSuccess;
    ForgetKeptReplies forget{Context().companies};
    onNamedTransaction(Session(), Context(), Request(),
                       [this](server::db::TInterfaseDataset& statement) {
                           statement.Open();
                           server::db::LoadDatasetFromQuery(Reply(), 0, statement);
                           statement.Close();
                       });
}

void TServerObjectSQL_EXEC::Execute() {
    Reply().Code = reply::kSuccess;
    ForgetKeptReplies forget{Context().companies};
    onNamedTransaction(Session(), Context(), Request(),
                       [this](server::db::TInterfaseDataset& statement) {
                           const int64_t rows = statement.ExecSQL();
                           statement.Close();
                           Reply().SetAsInteger("ROWS_AFFECTED", static_cast<int32_t>(rows));
                       });
}

void TServerObjectSQL_COMMIT::Execute() {
    Reply().Code = reply::kSuccess;
    ForgetKeptReplies forget{Context().companies};
    if (!Session()) return;
    Session()->CommitTransaction(Request().GetAsString(kTransactionName));
    // What the free SQL changed is heard by every process through the
    // database's events a few milliseconds from now; this process does not
    // wait for them: the session's company drops and reloads what it keeps
    // before the reply. Every other company (one may name the same
    // database) does so on its own listener's thread, within its own
    // bounds: the reply waits for nothing of another company's database.
    server::core::TCompanyStructure* own = Session()->Company();
    for (server::core::TCompanyStructure* company : Context().companies.All()) {
        if (!company || !company->Started()) continue;
        if (company == own) {
            company->Events().RaiseAll();
        } else {
            company->Events().RaiseAllOnListener();
        }
    }
}

void TServerObjectSQL_ROLLBACK::Execute() {
    Reply().Code = reply::kSuccess;
    if (Session()) Session()->RollbackTransaction(Request().GetAsString(kTransactionName));
}

}  // namespace server::staff
