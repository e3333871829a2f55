#pragma once
// The table objects of the scheduled tasks (SYSTEM_CRON_TASKS). Each writes
// with update kind 4 (committed, neither journaled nor forwarded); the
// scheduled-task engine itself sends SYSTEM_CRON_UPDATE after a periodic
// task ran and SYSTEM_CRON_DELETE after a one-off task ran.
//  SYSTEM_CRON_ADD     a task row: texts UUID, DESCRIPTION, RUN_ON_START,
//                      REPETITION_KIND, REPROGRAM_FROM, TASK_PRIORITY (blank:
//                      NULL); date-times NEXT_RUN, START_TIME, END_TIME (0:
//                      NULL); integers YEARS .. MILLISECONDS, WEEK_DAYS;
//                      PROGRAM_MESSAGE (I): the number of the request stream
//                      that holds the serialised request the task runs
//  SYSTEM_CRON_MODIDY  the same values for the row UUID; the stored request
//                      changes only with CHANGE_PROGRAM_MESSAGE (B) true
//  SYSTEM_CRON_UPDATE  NEXT_RUN (T, 0: NULL) of the row TASK_UUID
//  SYSTEM_CRON_DELETE  deletes the row TASK_UUID
// A PROGRAM_MESSAGE that names no stream of the request is refused.
// After the commit the engine reads the tasks again (the change takes
// effect in this process at once; other processes read the table at their
// next refresh).

#include "server/core/objects/db_base_server.h"

namespace server::core {

// What the four share: the engine reads the table again after the commit.
// Not registered.
class TCronTaskTableServer : public TDbBaseServer {
  protected:
    void AfterCommit() override;
};

// What ADD and MODIDY share: binding the row's values. Not registered.
class TCronTaskWriteServer : public TCronTaskTableServer {
  protected:
    // Binds every column of statement 0 but PROGRAM_MESSAGE.
    void BindTaskValues();
    // Binds PROGRAM_MESSAGE of statement 0 from the stream the request
    // names; raises when it names none.
    void BindProgramMessage();
};

class TServerObjectSYSTEM_CRON_ADD final : public TCronTaskWriteServer {
  public:
    void Execute() override;
};

class TServerObjectSYSTEM_CRON_MODIDY final : public TCronTaskWriteServer {
  public:
    void Execute() override;
};

class TServerObjectSYSTEM_CRON_UPDATE final : public TCronTaskTableServer {
  public:
    void Execute() override;
};

class TServerObjectSYSTEM_CRON_DELETE final : public TCronTaskTableServer {
  public:
    void Execute() override;
};

}  // namespace server::core
