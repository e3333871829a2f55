#pragma once
// The person commands: the person list and search, a person's phones and
// addresses, its delivery address as one line, and a new person key.
// Persons are written by the commands that save employees, users and
// branches (person savers, movement_server.h). All five are reads.
// One object per request, one thread.

#include <string>

#include "server/core/tables/table_server.h"

namespace server::staff {

extern const server::core::TableDescription kPersons;

class TServerObjectPERSONS_SEARCH final : public server::core::TDbFindServer {
  public:
    void Execute() override;
};

// The commands that list a person's live phones and addresses (reply
// datasets 0 and 1, the lists the person savers take back).
class TPersonDetailServer : public server::core::TDbReadOnlyBaseServer {
  protected:
    // Loads the phones into reply dataset 0 and the addresses, with the
    // names of their kind, road, city, district, state and country, into
    // dataset 1; uses statement 0.
    void LoadPersonContacts(const std::string& person);
};

class TServerObjectPERSONS_DETAIL_INFO final : public TPersonDetailServer {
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
