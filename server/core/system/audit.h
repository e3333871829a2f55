#pragma once
// AUDIT: who last changed one row of a table, from the row's CHANGE_SESSION
// and CHANGE_TIMESTAMP and that session's row.
//   request  TABLE_NAME (S), UUID (S)
//   reply    USER_NAME, BRANCH_NAME, COMPUTER_NAME, DATETIME (the change),
//            START_DATETIME, END_DATETIME (the session), all texts; empty
//            when the row or its session is not found
// TABLE_NAME must name a user table of the company's database (checked in
// RDB$RELATIONS, without regard to case as an unquoted name); anything else
// is refused before any SQL is built. The name then enters the statement
// quoted as an identifier; the key is bound.

#include "server/core/objects/db_base_server.h"

namespace server::core {

class TServerObjectAUDIT final : public TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::core
