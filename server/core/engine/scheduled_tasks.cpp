// Scheduled tasks: loading, steps and rescheduling.

#include "server/core/engine/scheduled_tasks.h"

#include <algorithm>

#include "protocol/debug_log.h"
#include "server/core/base/reply_texts.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/engine/process_manager.h"

namespace server::core {

using protocol::DateTime;

int64_t cronStepMilliseconds(const CronStep& given) {
    auto positive = [](int32_t v) { return static_cast<int64_t>(std::max(v, 0)); };
    int64_t years = positive(given.Years), months = positive(given.Months),
            days = positive(given.Days), hours = positive(given.Hours),
            minutes = positive(given.Minutes), seconds = positive(given.Seconds),
            ms = positive(given.Milliseconds);
    if (years + months + days + hours + minutes + seconds + ms == 0) hours = 1;
    minutes += seconds / 60;
    seconds %= 60;
    hours += minutes / 60;
    minutes %= 60;
    days += hours / 24;
    hours %= 24;
    int64_t year = 1900 + years + months / 12;
    int month = 1 + static_cast<int>(months % 12);
    int64_t day = 1 + days;
    auto monthLength = [](int64_t y, int m) {
        int64_t first = protocol::daysFromCivil(static_cast<int>(y), m, 1);
        int64_t next = m == 12 ? protocol::daysFromCivil(static_cast<int>(y + 1), 1, 1)
                               : protocol::daysFromCivil(static_cast<int>(y), m + 1, 1);
        return next - first;
    };
    while (day > monthLength(year, month)) {
        day -= monthLength(year, month);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    int64_t dateDays =
        protocol::daysFromCivil(static_cast<int>(year), month, static_cast<int>(day)) -
        protocol::daysFromCivil(1900, 1, 1);
    return dateDays * DateTime::kMsPerDay + ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
}

DateTime nextRunAfter(const TScheduledTask& task, DateTime firedAt, DateTime now) {
    const int64_t step = cronStepMilliseconds(task.Step);
    if (!task.FromProgrammedTime) return DateTime::fromMilliseconds(firedAt.milliseconds() + step);
    // The first step boundary later than now, phase kept. A boundary equal
    // to now would be due again at once, and with a clock that has not moved
    // the task would fire without end.
    int64_t next = task.NextRun.milliseconds();
    if (now.milliseconds() >= next) next += ((now.milliseconds() - next) / step + 1) * step;
    return DateTime::fromMilliseconds(next);
}

namespace {

char firstLetter(const std::string& text) {
    return text.empty() ? ' ' : text[0];
}

}  // namespace

std::vector<std::unique_ptr<TCronTask>> readScheduledTasks(server::db::DbTransaction& transaction,
                                                           TCompanyStructure& company,
                                                           DateTime now) {
    server::db::TInterfaseDataset q(
        transaction,
        "SELECT UUID, DESCRIPTION, NEXT_RUN, RUN_ON_START, REPETITION_KIND, REPROGRAM_FROM, "
        "TASK_PRIORITY, YEARS, MONTHS, DAYS, HOURS, MINUTES, SECONDS, MILLISECONDS, "
        "PROGRAM_MESSAGE FROM SYSTEM_CRON_TASKS ORDER BY NEXT_RUN");
    std::vector<std::unique_ptr<TCronTask>> tasks;
    for (q.Open(); !q.Eof(); q.Next()) {
        auto task = std::make_unique<TScheduledTask>();
        task->UUID = q.FieldAsString(0);
        task->Description = q.FieldAsString(1);
        task->NextRun = q.FieldAsDateTime(2);
        const char runOnStart = firstLetter(q.FieldAsString(3));
        const char repetition = firstLetter(q.FieldAsString(4));
        task->RepetitionKind = repetition == 'S' || repetition == 'P' ? repetition : 'N';
        task->FromProgrammedTime = firstLetter(q.FieldAsString(5)) == 'P';
        task->Queued = firstLetter(q.FieldAsString(6)) != 'N';
        task->Step = {q.FieldAsInteger(7),  q.FieldAsInteger(8),  q.FieldAsInteger(9),
                      q.FieldAsInteger(10), q.FieldAsInteger(11), q.FieldAsInteger(12),
                      q.FieldAsInteger(13)};
        task->FireOnLoad = runOnStart == 'A' || (runOnStart == 'S' && !(now < task->NextRun));
        task->Company = &company;
        protocol::ByteStream image;
        q.ReadBlobToStream(14, image);
        image.seek(0);
        try {
            task->Request.Deserialize(image);
        } catch (const std::exception& e) {
            protocol::WriteDebugLog("Tarea " + task->UUID + " ilegible: " + e.what());
            continue;
        }
        tasks.push_back(std::move(task));
    }
    q.Close();
    return tasks;
}

CronAfterFire ScheduledTaskPolicy::afterFire(TCronTask& cronTask, DateTime firedAt,
                                             TProcessManager& engine) {
    auto* task = dynamic_cast<TScheduledTask*>(&cronTask);
    if (!task) return CronAfterFire::Remove;
    auto run = [&](protocol::TClientServerMessage& request) {
        try {
            if (task->Company) engine.ExecuteDetached(request, *task->Company);
        } catch (const std::exception& e) {
            protocol::WriteDebugLog("Tarea " + task->UUID + ": " + e.what());
        }
    };
    if (task->RepetitionKind == 'S') return CronAfterFire::Remove;
    if (task->RepetitionKind == 'P') {
        task->NextRun = nextRunAfter(*task, firedAt, engine.Now());
        protocol::TClientServerMessage update;
        update.SetAsString(field::kServer, "SYSTEM_CRON_UPDATE");
        update.SetAsString("TASK_UUID", task->UUID);
        update.SetAsDateTime("NEXT_RUN", task->NextRun);
        run(update);
        return CronAfterFire::Keep;
    }
    protocol::TClientServerMessage remove;
    remove.SetAsString(field::kServer, "SYSTEM_CRON_DELETE");
    remove.SetAsString("TASK_UUID", task->UUID);
    run(remove);
    return CronAfterFire::Remove;
}

}  // namespace server::core
