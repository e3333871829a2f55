#pragma once
// SYSCONFIG_POST: applies a client's changes to one scope of the
// configuration store and stores the last values typed in saved filters.
//   request  Command (the scope, as SYSCONFIG_LOAD; any other is refused);
//            stream 0 change lines (protocol/config_change_line.h); stream 1
//            filter-value lines "UUID:..;ORDER:..;FLD:..;VAL:..;"
//   reply    code 1; update kind 4 (committed, neither journaled nor
//            forwarded)
// Under CURRENT_USER an ADD of a present key and a MOD of a missing one both
// store the value; elsewhere ADD inserts and MOD updates. A line with an
// unknown operation, or a USERS/COMPUTERS line without an owner, refuses
// the whole request (nothing is applied). Every value is bound. A change of
// the company name row (kCompanyNameConfigKey) is listed by the next
// SYSTEM_INFO once committed.

#include "server/core/objects/db_base_server.h"

namespace server::core {

class TServerObjectSYSCONFIG_POST final : public TDbBaseServer {
  public:
    void Execute() override;

  private:
    void ApplyChangeLines(char root, const std::string& sessionOwner, bool ownerInKey, bool upsert);
    void ApplyFilterValueLines();
};

}  // namespace server::core
