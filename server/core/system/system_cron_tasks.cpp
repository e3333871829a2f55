/*
 * Turns each scheduled-task request into one SQL statement on SYSTEM_CRON_TASKS. Every Execute
 * first sets the text of statement 0, then binds its parameters from the request, runs it, and
 * only then sets the reply code and update kind. Insert and full update take their values through
 * the same two binding helpers. Once the change is committed, AfterCommit has the listener in the
 * context reload its tasks.
 */
#include "server/core/system/system_cron_tasks.h"

#include <string>
#include <string_view>

#include "protocol/latin1.h"

namespace server::core {

namespace {

// Each name here serves both as the request field that is read and as the SQL parameter that is
// bound. A new column therefore has to be added to the list of its type and to the insert and
// update texts alike.
constexpr std::string_view kTextColumns[] = {
    "UUID", "DESCRIPTION", "RUN_ON_START", "REPETITION_KIND", "REPROGRAM_FROM", "TASK_PRIORITY"};
constexpr std::string_view kDateTimeColumns[] = {"NEXT_RUN", "START_TIME", "END_TIME"};
constexpr std::string_view kIntegerColumns[] = {"YEARS",   "MONTHS",  "DAYS",         "HOURS",
                                                "MINUTES", "SECONDS", "MILLISECONDS", "WEEK_DAYS"};

constexpr std::string_view kAddDescription = "Agregar tarea programada.";

}  // namespace

void TCronTaskTableServer::AfterCommit() {
    // A context without a listener is accepted: the row is still committed and nothing is
    // reloaded.
    if (CronTaskListener* tasks = Context().cronTasks) tasks->RefreshCronTasks();
}

void TCronTaskWriteServer::BindTaskValues() {
    const protocol::TClientServerMessage& request = Request();
    for (std::string_view column : kTextColumns)
        SetParamString(0, column, true, request.GetAsString(column));
    for (std::string_view column : kDateTimeColumns)
        SetParamDateTimeOrNull(0, column, request.GetAsDateTime(column));
    // Integers have no NULL form here: a 0 is stored as 0, while a 0 date-time above becomes NULL.
    for (std::string_view column : kIntegerColumns)
        SetParamInteger(0, column, request.GetAsInteger(column));
}

void TCronTaskWriteServer::BindProgramMessage() {
    protocol::TClientServerMessage& request = Request();
    const int index = request.GetAsInteger("PROGRAM_MESSAGE");
    // The index is checked before Stream is called with it. With two streams in the request, 0 and
    // 1 pass, while -1 and 2 are refused.
    if (index < 0 || index >= request.StreamCount()) {
        RaiseError(reply::kFailed,
                   protocol::utf8ToLatin1("La tarea programada no trae el mensaje que ejecuta."));
    }
    SetParamStream(0, "PROGRAM_MESSAGE", request.Stream(index));
}

void TServerObjectSYSTEM_CRON_ADD::Execute() {
    Request().SetDefaultDescription(kAddDescription);
    SetSQL(0,
           "insert into system_cron_tasks (UUID,DESCRIPTION,NEXT_RUN,RUN_ON_START,REPETITION_KIND,"
           "YEARS,MONTHS,DAYS,HOURS,MINUTES,SECONDS,MILLISECONDS,REPROGRAM_FROM,PROGRAM_MESSAGE,"
           "TASK_PRIORITY,START_TIME,END_TIME,WEEK_DAYS) values (:UUID,:DESCRIPTION,:NEXT_RUN,"
           ":RUN_ON_START,:REPETITION_KIND,:YEARS,:MONTHS,:DAYS,:HOURS,:MINUTES,:SECONDS,"
           ":MILLISECONDS,:REPROGRAM_FROM,:PROGRAM_MESSAGE,:TASK_PRIORITY,:START_TIME,:END_TIME,"
           ":WEEK_DAYS)");
    BindTaskValues();
    BindProgramMessage();
    ExecStatement(0);
    Reply().Code = reply::kSuccess;
    SetUpdateKind(update::kNoJournal);
}

void TServerObjectSYSTEM_CRON_MODIDY::Execute() {
    Request().SetDefaultDescription(kAddDescription);
    const bool changeMessage = Request().GetAsBoolean("CHANGE_PROGRAM_MESSAGE");
    std::string sql =
        "update system_cron_tasks set DESCRIPTION=:DESCRIPTION,NEXT_RUN=:NEXT_RUN,"
        "RUN_ON_START=:RUN_ON_START,REPETITION_KIND=:REPETITION_KIND,YEARS=:YEARS,MONTHS=:MONTHS,"
        "DAYS=:DAYS,HOURS=:HOURS,MINUTES=:MINUTES,SECONDS=:SECONDS,MILLISECONDS=:MILLISECONDS,"
        "REPROGRAM_FROM=:REPROGRAM_FROM,";
    // The column enters the statement only when the flag is set, so without it the stored message
    // stays as it is. The same flag must guard BindProgramMessage below, or text and bound
    // parameters would disagree.
    if (changeMessage) sql += "PROGRAM_MESSAGE=:PROGRAM_MESSAGE,";
    sql +=
        "TASK_PRIORITY=:TASK_PRIORITY,START_TIME=:START_TIME,END_TIME=:END_TIME,"
        "WEEK_DAYS=:WEEK_DAYS where uuid=:uuid";
    SetSQL(0, sql);
    BindTaskValues();
    if (changeMessage) BindProgramMessage();
    ExecStatement(0);
    Reply().Code = reply::kSuccess;
    SetUpdateKind(update::kNoJournal);
}

void TServerObjectSYSTEM_CRON_UPDATE::Execute() {
    Request().SetDefaultDescription("Actualizar fecha de ejecucion a tarea programada.");
    SetSQL(0, "UPDATE SYSTEM_CRON_TASKS SET NEXT_RUN = :NEXT_RUN  WHERE UUID = :UUID");
    // The key arrives as TASK_UUID here and in the delete, not as UUID as in the insert and full
    // update.
    SetParamString(0, "UUID", true, Request().GetAsString("TASK_UUID"));
    SetParamDateTimeOrNull(0, "NEXT_RUN", Request().GetAsDateTime("NEXT_RUN"));
    ExecStatement(0);
    Reply().Code = reply::kSuccess;
    SetUpdateKind(update::kNoJournal);
}

void TServerObjectSYSTEM_CRON_DELETE::Execute() {
    Request().SetDefaultDescription("Borrar tarear programada.");
    SetSQL(0, "DELETE FROM SYSTEM_CRON_TASKS WHERE UUID = :UUID");
    SetParamString(0, "UUID", true, Request().GetAsString("TASK_UUID"));
    ExecStatement(0);
    Reply().Code = reply::kSuccess;
    SetUpdateKind(update::kNoJournal);
}

}  // namespace server::core
