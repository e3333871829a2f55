// Scheduled tasks: loading, steps and rescheduling.

#include "server/core/engine/scheduled_tasks.h"

#include <algorithm>

#include "protocol/debug_log.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/db_error.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/engine/process_manager.h"

namespace server::core {

using protocol::DateTime;

// Turns rows of SYSTEM_CRON_TASKS into tasks in memory and settles in the table who runs each
// firing. A row read by taskOfRow gives its schedule and request; claim reads that row again
// before a firing, then moves NEXT_RUN, deletes the row or marks the task as run, and commits
// before answering Fire. afterFire only says whether the task stays in memory. The step is
// computed here by carrying small units into days and letting the calendar from 1900 size months
// and years: 14 months reach 1 March 1901, 424 days.
int64_t cronStepMilliseconds(const CronStep& given) {
    auto positive = [](int32_t v) { return static_cast<int64_t>(std::max(v, 0)); };
    int64_t years = positive(given.Years), months = positive(given.Months),
            days = positive(given.Days), hours = positive(given.Hours),
            minutes = positive(given.Minutes), seconds = positive(given.Seconds),
            ms = positive(given.Milliseconds);
    // Only when no field is positive, so the result is at least 1 ms; nextRunAfter divides by it.
    if (years + months + days + hours + minutes + seconds + ms == 0) hours = 1;
    // Smallest unit first, so each carry reaches the next: 3700 seconds become 61 minutes 40
    // seconds, then 1 hour 1 minute 40 seconds.
    minutes += seconds / 60;
    seconds %= 60;
    hours += minutes / 60;
    minutes %= 60;
    days += hours / 24;
    hours %= 24;
    int64_t year = 1900 + years + months / 12;
    int month = 1 + static_cast<int>(months % 12);
    int64_t day = 1 + days;
    // The distance between two firsts of month, so leap years come from daysFromCivil; December is
    // measured against January of the next year.
    auto monthLength = [](int64_t y, int m) {
        int64_t first = protocol::daysFromCivil(static_cast<int>(y), m, 1);
        int64_t next = m == 12 ? protocol::daysFromCivil(static_cast<int>(y + 1), 1, 1)
                               : protocol::daysFromCivil(static_cast<int>(y), m + 1, 1);
        return next - first;
    };
    // Days past the end of the month roll into the following ones, because daysFromCivil is given
    // a real calendar date. With 40 days, day 41 of January becomes 10 February, still 40 days
    // after the start.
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
    // Counted from the firing itself, so a late firing shifts all later ones.
    if (!task.FromProgrammedTime) return DateTime::fromMilliseconds(firedAt.milliseconds() + step);
    // The first step boundary later than now, phase kept. A boundary equal
    // to now would be due again at once, and with a clock that has not moved
    // the task would fire without end.
    int64_t next = task.NextRun.milliseconds();
    // With NEXT_RUN 10:00, a step of one hour and now 12:30, two whole steps have passed and three
    // are added: 13:00. At exactly 12:00 the result is also 13:00. A time still ahead is left as
    // it is.
    if (now.milliseconds() >= next) next += ((now.milliseconds() - next) / step + 1) * step;
    return DateTime::fromMilliseconds(next);
}

namespace {

// taskOfRow reads these columns by position, so a change of order must be made in both. The
// trailing space lets callers append their WHERE or ORDER BY.
constexpr std::string_view kTaskColumns =
    "SELECT UUID, DESCRIPTION, NEXT_RUN, RUN_ON_START, REPETITION_KIND, REPROGRAM_FROM, "
    "TASK_PRIORITY, YEARS, MONTHS, DAYS, HOURS, MINUTES, SECONDS, MILLISECONDS, "
    "PROGRAM_MESSAGE FROM SYSTEM_CRON_TASKS ";

// A firing may be claimed while the row is still due (a NULL NEXT_RUN is
// due at once, as the loader reads it).
constexpr std::string_view kStillDue = " AND (NEXT_RUN IS NULL OR NEXT_RUN <= :NOW)";

// The blank for an empty text matches none of the letters compared, so each column falls to its
// default.
char firstLetter(const std::string& text) {
    return text.empty() ? ' ' : text[0];
}

// The task of the current row of a kTaskColumns query; none when its
// request cannot be read.
std::unique_ptr<TScheduledTask> taskOfRow(server::db::TInterfaseDataset& q,
                                          TCompanyStructure& company, DateTime now) {
    auto task = std::make_unique<TScheduledTask>();
    task->UUID = q.FieldAsString(0);
    task->Description = q.FieldAsString(1);
    task->NextRun = q.FieldAsDateTime(2);
    const char runOnStart = firstLetter(q.FieldAsString(3));
    const char repetition = firstLetter(q.FieldAsString(4));
    // An unknown letter becomes 'N', a one-off, whose row claim deletes.
    task->RepetitionKind = repetition == 'S' || repetition == 'P' ? repetition : 'N';
    task->RunOnStart = runOnStart == 'A' || runOnStart == 'S' ? runOnStart : 'N';
    task->FromProgrammedTime = firstLetter(q.FieldAsString(5)) == 'P';
    task->Queued = firstLetter(q.FieldAsString(6)) != 'N';
    task->Step = {q.FieldAsInteger(7),  q.FieldAsInteger(8),  q.FieldAsInteger(9),
                  q.FieldAsInteger(10), q.FieldAsInteger(11), q.FieldAsInteger(12),
                  q.FieldAsInteger(13)};
    // A NEXT_RUN equal to now counts as due.
    task->FireOnLoad = runOnStart == 'A' || (runOnStart == 'S' && !(now < task->NextRun));
    task->Company = &company;
    protocol::ByteStream image;
    q.ReadBlobToStream(14, image);
    image.seek(0);
    try {
        task->Request.Deserialize(image);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog("Tarea " + task->UUID + " ilegible: " + e.what());
        // The loader passes over such a row and claim answers Drop; the row itself stays in the
        // table.
        return nullptr;
    }
    return task;
}

// Takes the stored row's values into the task held in memory.
void takeStoredValues(TScheduledTask& task, TScheduledTask& stored) {
    // UUID and Company are left alone, as they are what the row was looked up by; FireOnLoad is
    // left too, so a claim does not alter it.
    task.Description = std::move(stored.Description);
    task.NextRun = stored.NextRun;
    task.RepetitionKind = stored.RepetitionKind;
    task.RunOnStart = stored.RunOnStart;
    task.FromProgrammedTime = stored.FromProgrammedTime;
    task.Queued = stored.Queued;
    task.Step = stored.Step;
    task.Request.Assign(stored.Request, false);
}

}  // namespace

// Only reads: committing or releasing the transaction is left to the caller.
std::vector<std::unique_ptr<TCronTask>> readScheduledTasks(server::db::DbTransaction& transaction,
                                                           TCompanyStructure& company,
                                                           DateTime now) {
    server::db::TInterfaseDataset q(transaction, std::string(kTaskColumns) + "ORDER BY NEXT_RUN");
    std::vector<std::unique_ptr<TCronTask>> tasks;
    for (q.Open(); !q.Eof(); q.Next()) {
        if (auto task = taskOfRow(q, company, now)) tasks.push_back(std::move(task));
    }
    q.Close();
    return tasks;
}

bool ScheduledTaskPolicy::RanThisRun(const std::string& uuid) const {
    std::lock_guard<std::mutex> lock(m_ranMutex);
    return m_ranThisRun.count(uuid) > 0;
}

bool ScheduledTaskPolicy::MarkRanThisRun(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(m_ranMutex);
    // Test and record happen under one lock, so of two simultaneous callers just one gets true.
    return m_ranThisRun.insert(uuid).second;
}

CronClaim ScheduledTaskPolicy::claim(TCronTask& cronTask, DateTime now, CronOccasion occasion,
                                     TProcessManager&) {
    auto* task = dynamic_cast<TScheduledTask*>(&cronTask);
    // Without a company there is no table to claim in, so the task fires unclaimed.
    if (!task || !task->Company) return CronClaim::Fire;
    // Spares a transaction for a task already run; the mark further down decides again, since
    // another claim may come in between.
    if (task->RepetitionKind == 'S' && RanThisRun(task->UUID)) return CronClaim::Drop;
    TCompanyStructure::Pool& pool = task->Company->MainPool();
    auto transaction = pool.GetTransaction();
    // Stands when the write touches no row or meets a lock conflict.
    CronClaim outcome = CronClaim::Skip;
    try {
        server::db::TInterfaseDataset q(*transaction,
                                        std::string(kTaskColumns) + "WHERE UUID = :UUID");
        q.SetParamByNameAsString("UUID", task->UUID);
        q.Open();
        std::unique_ptr<TScheduledTask> stored =
            q.Eof() ? nullptr : taskOfRow(q, *task->Company, now);
        q.Close();
        if (!stored) {
            pool.ReleaseTransaction(std::move(transaction));
            return CronClaim::Drop;
        }
        takeStoredValues(*task, *stored);
        // RUN_ON_START "A" fires at every start whatever its time; any other
        // firing needs the stored time to have come.
        const bool everyStart = occasion == CronOccasion::Start && task->RunOnStart == 'A';
        if (!everyStart && now < task->NextRun) {
            pool.ReleaseTransaction(std::move(transaction));
            return CronClaim::Skip;
        }
        // An every-start firing may come before NEXT_RUN, so it must not demand a due row. NOW is
        // bound below only when this condition names it.
        const std::string condition = everyStart ? std::string() : std::string(kStillDue);
        // Stays 1 for an 'S' task, which writes nothing to the table.
        int64_t claimed = 1;
        // Kept apart from the task until the commit, so a lost claim does not advance the time in
        // memory.
        DateTime next = task->NextRun;
        if (task->RepetitionKind == 'P') {
            next = nextRunAfter(*task, now, now);
            q.SetSQL("UPDATE SYSTEM_CRON_TASKS SET NEXT_RUN = :NEXT WHERE UUID = :UUID" +
                     condition);
            q.SetParamByNameAsDateTime("NEXT", next);
        } else if (task->RepetitionKind != 'S') {
            q.SetSQL("DELETE FROM SYSTEM_CRON_TASKS WHERE UUID = :UUID" + condition);
        }
        if (task->RepetitionKind != 'S') {
            q.SetParamByNameAsString("UUID", task->UUID);
            if (!everyStart) q.SetParamByNameAsDateTime("NOW", now);
            // Zero rows means the row was no longer due or no longer there: another transaction
            // took this firing.
            claimed = q.ExecSQL();
        }
        // A "S" task's claim is its mark: of two claims at once (the
        // scheduler's and the start's), one fires it.
        if (claimed > 0 && task->RepetitionKind == 'S' && !MarkRanThisRun(task->UUID)) {
            pool.ReleaseTransaction(std::move(transaction));
            return CronClaim::Drop;
        }
        if (claimed > 0) {
            // The commit precedes Fire, so the request cannot run on a claim that was not stored.
            transaction->commit();
            task->NextRun = next;
            outcome = CronClaim::Fire;
        }
    } catch (const server::db::DbError& e) {
        // Another process holds the row: it is claiming this firing.
        if (e.kind() != server::db::DbErrorKind::LockConflict) throw;
    }
    pool.ReleaseTransaction(std::move(transaction));
    return outcome;
}

CronAfterFire ScheduledTaskPolicy::afterFire(TCronTask& cronTask, DateTime, TProcessManager&) {
    auto* task = dynamic_cast<TScheduledTask*>(&cronTask);
    // A task of another class has no repetition to follow, so it is removed after firing.
    if (!task) return CronAfterFire::Remove;
    // The claim stored what became of the task.
    if (task->RepetitionKind == 'P') return CronAfterFire::Keep;
    // Usually marked by claim already, and then this changes nothing; a task without a company
    // fires unclaimed and gets its mark here.
    if (task->RepetitionKind == 'S') MarkRanThisRun(task->UUID);
    return CronAfterFire::Remove;
}

std::optional<std::vector<std::unique_ptr<TCronTask>>> ScheduledTaskPolicy::storedTasks(
    DateTime now) {
    // The store's start reads the tasks as it ends (its database is not
    // ready before).
    if (!m_store || !m_store->Started()) return std::nullopt;
    auto transaction = m_store->MainPool().GetTransaction();
    auto tasks = readScheduledTasks(*transaction, *m_store, now);
    m_store->MainPool().ReleaseTransaction(std::move(transaction));
    // Rows of 'S' tasks outlive their firing, so without this filter each reading would bring back
    // those already run.
    std::erase_if(tasks, [this](const auto& task) {
        auto* scheduled = dynamic_cast<TScheduledTask*>(task.get());
        return scheduled && scheduled->RepetitionKind == 'S' && RanThisRun(task->UUID);
    });
    return tasks;
}

}  // namespace server::core
