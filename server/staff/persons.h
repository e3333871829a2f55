#pragma once
// The person commands: the person list and search, a person's phones and
// addresses, its delivery address as one line, and a new person key.
// Persons are written by the commands that save employees, users and
// branches (person savers, movement_server.h). All five are reads.
// One object per request, one thread.

#include "server/core/tables/table_server.h"

namespace server::staff {

extern const server::core::TableDescription kPersons;

class TServerObjectPERSONS_SEARCH final : public server::core::TDbFindServer {
  public:
    void Execute() override;
};

class TServerObjectPERSONS_DETAIL_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

class TServerObjectPERSONS_GET_ADDRESS final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

class TServerObjectPERSONS_DATA_ADD final : public server::core::TDbBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::staff
