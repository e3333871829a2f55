#pragma once
// QUERYS_SERVER: free SQL on the company's database for outside tools.
// QUERY is run in the request's own transaction: a text that holds
// "SELECT " anywhere (upper-cased) is opened as a query and its rows go into
// dataset 0 (nothing is kept); any other is executed, ROWS_AFFECTED answers
// the rows it changed, and UPDATE_KIND 0..4 becomes the request's IsUpdate
// (0 or none: rolled back; 1..4 committed, journaled and forwarded as that
// kind says).
//
// Off unless the server's INI file sets [FileBrowser] FreeSQL
// (server_file_roots.h); the rights table gives it to administrators only.
// One object per request, one thread.

#include "server/core/objects/db_base_server.h"

namespace server::staff {

class TServerObjectQUERYS_SERVER final : public server::core::TDbBaseServer {
  public:
    void Execute() override;
    bool AnswersEngineText() const override { return true; }
};

}  // namespace server::staff
