/*
 * Builds one SELECT from the request, runs it on statement 0 and copies the rows found into reply
 * dataset 0. The DATES flag is read once and steers both the SQL text and the binding, so the
 * parameters bound match the ones the text names.
 */
#include "server/staff/observations_report.h"

#include <string>

#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"

namespace server::staff {

namespace reply = server::core::reply;

void TServerObjectEMPLOYEE_OBSERVATIONS_RPT_INFO::Execute() {
    const protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    const bool dates = request.GetAsBoolean("DATES");
    std::string sql =
        "SELECT B.COLOR, A.OBSERVATION DESCRIPTION, A.OBSERVATION_DATE, B.DESCRIPTION KIND_DESC "
        "FROM EMPLOYEE_OBSERVATIONS A LEFT JOIN EMPLOYEE_OBSERVATIONS_KINDS B ON "
        "(A.EMPLOYEE_OBSERVATIONS_KIND_UUID = B.UUID) WHERE (A.STATUS <> 'D') AND "
        "A.EMPLOYEE_UUID = :EMPLOYEE_UUID ";
    if (dates)
        sql += " AND A.OBSERVATION_DATE >= :START_DATE  AND A.OBSERVATION_DATE <= :END_DATE ";
    sql += " ORDER BY A.OBSERVATION_DATE";
    SetSQL(0, sql);
    PrepareStatement(0);
    SetParamString(0, "EMPLOYEE_UUID", true, request.GetAsString("EMPLOYEE_UUID"));
    // START_DATE and END_DATE exist in the SQL under this same condition; binding them without
    // DATES would name parameters the prepared text does not have.
    if (dates) {
        SetParamDateTimeOrNull(0, "START_DATE", request.GetAsDateTime("START_DATE"));
        SetParamDateTimeOrNull(0, "END_DATE", request.GetAsDateTime("END_DATE"));
    }
    server::db::TInterfaseDataset& q = Statement(0);
    q.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, q);
    q.Close();
}

}  // namespace server::staff
