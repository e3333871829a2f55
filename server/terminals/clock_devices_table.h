#pragma once
// The terminal configuration commands: CLOCK_DEVICES as a table object
// (MULTI_CLOCK_INFO, _ADD, _UPDATE, _DELETE) with the terminal's CLOCK_EVENTS
// rows rewritten from request dataset 0 on every save, and MULTI_CLOCK_EVENTS
// listing them. They never touch the running controller: a terminal added or
// changed here is polled with its new settings after the next start.
// A description is unique among the terminals not deleted (an empty one
// too); an export file name that would leave the export folder is refused.
// One object per request, one thread.

#include "server/core/tables/table_server.h"

namespace server::terminals {

extern const server::core::TableDescription kClockDevices;

class TServerObjectMULTI_CLOCK_INFO final : public server::core::TTableInfoServer {
  public:
    TServerObjectMULTI_CLOCK_INFO() : TTableInfoServer(kClockDevices) {}
    void Execute() override;
};

class TServerObjectMULTI_CLOCK_ADD final : public server::core::TTableAddServer {
  public:
    TServerObjectMULTI_CLOCK_ADD() : TTableAddServer(kClockDevices) {}
};

class TServerObjectMULTI_CLOCK_UPDATE final : public server::core::TTableUpdateServer {
  public:
    TServerObjectMULTI_CLOCK_UPDATE() : TTableUpdateServer(kClockDevices) {}
    // A replayed update (no client session) changes nothing.
    void Execute() override;
};

class TServerObjectMULTI_CLOCK_DELETE final : public server::core::TTableDeleteServer {
  public:
    TServerObjectMULTI_CLOCK_DELETE() : TTableDeleteServer(kClockDevices) {}
};

class TServerObjectMULTI_CLOCK_EVENTS final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::terminals
