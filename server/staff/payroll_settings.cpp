/*
 * Reads and writes the SUELDOS_CONFIG table through one statement. The read copies the rows as
 * they come; the write stamps the request, runs one UPDATE and lets its row count decide between
 * success and an error.
 */
#include "server/staff/payroll_settings.h"

#include "protocol/date_time.h"
#include "protocol/latin1.h"
#include "server/core/context/client.h"
#include "server/core/db/load_dataset.h"

namespace server::staff {

namespace field = server::core::field;
namespace reply = server::core::reply;
namespace update = server::core::update;

void TServerObjectSUELDOS_CONFIG_INFO::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    SetSQL(0, "SELECT * FROM SUELDOS_CONFIG");
    server::db::TInterfaseDataset& statement = Statement(0);
    statement.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, statement);
    statement.Close();
}

void TServerObjectSUELDOS_CONFIG_UPDATE::Execute() {
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription(
        protocol::utf8ToLatin1("Modificación de configuración de exportación a Sueldos"));
    Reply().Code = reply::kSuccess;
    // The journal records who changed the setting and when: the requesting
    // session's stamps replace whatever the request carried. A replayed
    // request has no session and keeps the stamps of its origin.
    if (Session()) {
        request.SetAsString(field::kChangeSession, Session()->SessionID());
        request.SetAsDateTime(field::kChangeTimestamp, protocol::DateTime::now());
    }
    BindStatement(0);
    // There is no key in the WHERE: with three active rows, the three get the same BASE and the
    // count is 3.
    SetSQL(0, "UPDATE SUELDOS_CONFIG SET BASE = :BASE WHERE STATUS = 'A'");
    const std::string base = request.GetAsString("BASE");
    if (base.empty())
        SetParamNull(0, "BASE");
    else
        SetParamString(0, "BASE", false, base);
    const int64_t rows = ExecStatement(0);
    UnprepareStatement(0);
    // An UPDATE that matches no row is no database error, so the count is what reveals a table
    // without an active row. Raising here also leaves the update kind below unset.
    if (rows < 1)
        RaiseError(reply::kNotWritten,
                   protocol::utf8ToLatin1("No se ha podido guardar la configuración."));
    SetUpdateKind(update::kForwardM);
}

}  // namespace server::staff
