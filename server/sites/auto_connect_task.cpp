/*
 * Turns an on-demand link request into a repeating scheduled task and maintains that task's
 * database row. qualifiesForAutoConnect decides from the link's fields, makeAutoConnectTask builds
 * the object in memory, and insertAutoConnectRow writes that object to SYSTEM_CRON_TASKS. The
 * link's UUID is the key of both, so deleteAutoConnectRow needs nothing else to find the row. The
 * functions hold no state between calls.
 */
#include "server/sites/auto_connect_task.h"

#include "protocol/ascii.h"
#include "protocol/byte_stream.h"
#include "protocol/date_time.h"
#include "protocol/latin1.h"
#include "server/core/db/interfase_dataset.h"

namespace server::sites {

bool qualifiesForAutoConnect(const protocol::TClientServerMessage& link,
                             const std::string& companyNode) {
    // Both sides of the comparison are trimmed, so padding can't make equal nodes differ; the
    // empty test keeps a blank client from matching a blank company node.
    const std::string client = protocol::trimWhitespace(link.GetAsString("CLIENT_NODE_UUID"));
    return link.GetAsInteger("MODE") == kModeOnDemand && !client.empty() &&
           client == protocol::trimWhitespace(companyNode) &&
           link.GetAsInteger("AUTOCONNECT_MINUTES") > 0;
}

std::unique_ptr<server::core::TScheduledTask> makeAutoConnectTask(
    const protocol::TClientServerMessage& link, server::core::TCompanyStructure* company) {
    auto task = std::make_unique<server::core::TScheduledTask>();
    task->UUID = link.GetAsString("UUID");
    task->Description = protocol::utf8ToLatin1("Conexión automática");
    task->NextRun = protocol::DateTime::now();
    task->FireOnLoad = true;
    task->Queued = true;
    task->RepetitionKind = 'P';
    task->FromProgrammedTime = true;
    // The period: AUTOCONNECT_MINUTES 15 gives a step of 15 minutes. The value is not checked
    // here, so zero or less must be ruled out beforehand with qualifiesForAutoConnect.
    task->Step.Minutes = link.GetAsInteger("AUTOCONNECT_MINUTES");
    task->Company = company;
    // A reference into the task, so the fields set below are the ones insertAutoConnectRow later
    // serializes.
    protocol::TClientServerMessage& request = task->Request;
    request.SetAsString("Server", "REMOTE_CONECTION_DO_CONNECT_ONDEMAND");
    request.SetAsString("REMOTE_NODE_URL", link.GetAsString("SERVER_NETWORK_NAME"));
    request.SetAsInteger("REMOTE_NODE_TYPE", 1);
    request.SetAsInteger("LOCAL_NODE_TYPE", 1);
    request.SetAsString("REMOTE_NODE_UUID", link.GetAsString("SERVER_NODE_UUID"));
    return task;
}

void deleteAutoConnectRow(server::db::TInterfaseDataset& statement, const std::string& uuid) {
    statement.SetSQL("DELETE FROM SYSTEM_CRON_TASKS WHERE UUID = :UUID");
    statement.SetParamByNameAsString("UUID", uuid);
    statement.ExecSQL();
}

// UUID, description, next run, minutes and request come from the task. The other columns are
// literals, so another RepetitionKind or a step in hours set in makeAutoConnectTask would not
// reach the row.
void insertAutoConnectRow(server::db::TInterfaseDataset& statement,
                          const server::core::TScheduledTask& task) {
    statement.SetSQL(
        "insert into system_cron_tasks (UUID,DESCRIPTION,NEXT_RUN,RUN_ON_START,REPETITION_KIND,"
        "YEARS,MONTHS,DAYS,HOURS,MINUTES,SECONDS,MILLISECONDS,REPROGRAM_FROM,PROGRAM_MESSAGE,"
        "TASK_PRIORITY) values (:UUID,:DESCRIPTION,:NEXT_RUN,:RUN_ON_START,:REPETITION_KIND,"
        ":YEARS,:MONTHS,:DAYS,:HOURS,:MINUTES,:SECONDS,:MILLISECONDS,:REPROGRAM_FROM,"
        ":PROGRAM_MESSAGE,:TASK_PRIORITY)");
    statement.SetParamByNameAsString("UUID", task.UUID);
    statement.SetParamByNameAsString("DESCRIPTION", task.Description);
    statement.SetParamByNameAsDateTime("NEXT_RUN", task.NextRun);
    statement.SetParamByNameAsString("RUN_ON_START", "A");
    statement.SetParamByNameAsString("REPETITION_KIND", "P");
    statement.SetParamByNameAsInteger("YEARS", 0);
    statement.SetParamByNameAsInteger("MONTHS", 0);
    statement.SetParamByNameAsInteger("DAYS", 0);
    statement.SetParamByNameAsInteger("HOURS", 0);
    statement.SetParamByNameAsInteger("MINUTES", task.Step.Minutes);
    statement.SetParamByNameAsInteger("SECONDS", 0);
    statement.SetParamByNameAsInteger("MILLISECONDS", 0);
    statement.SetParamByNameAsString("REPROGRAM_FROM", "P");
    protocol::ByteStream image;
    task.Request.Serialize(image, protocol::ckDeflate);
    statement.SetParamByNameFromStream("PROGRAM_MESSAGE", image);
    statement.SetParamByNameAsString("TASK_PRIORITY", "Q");
    statement.ExecSQL();
}

}  // namespace server::sites
