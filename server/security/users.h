#pragma once
// The login accounts of a company: USERS_INFO, USERS_ADD, USERS_UPDATE,
// USERS_DELETE, USERS_SEARCH and USERS_GROUP_LINKS. An account is a USERS
// row over a PERSONS row with the same UUID (the person's CODE is the user
// id), with its group links (USER_GROUPS_LINKS, CHILD_KIND "U") and the
// person's phones and addresses.
//
// Passwords: the server keeps only the salted hash (PASSWORD_HASH) that
// LOGIN checks; USERPASSWORD stays empty. The users view lists the
// 20-asterisk placeholder in USERPASSWORD, so no reply or push carries a
// password or a hash, and USERS_UPDATE takes the placeholder as "keep the
// stored password". The clear password of a request never reaches the
// journal (secret_parameters.h); the request carries the new hash as
// PASSWORD_HASH instead, which a replay on a friend company stores. A
// client's request cannot bring its own PASSWORD_HASH: only a replay (a
// request that carries CHANGE_SESSION, which the server strips from every
// client request) is taken at its word.
//
// A change of the groups of an account takes effect in the rights of the
// logged-in users as soon as it is committed (rights_refresh.h).
// One object per request, one thread.

#include <string>
#include <string_view>

#include "server/core/base/secret_parameters.h"
#include "server/core/tables/table_server.h"
#include "server/security/rights_refresh.h"
#include "server/staff/movement_server.h"

namespace server::accounts {

// What the users view lists, and what USERS_UPDATE reads as "unchanged".
using server::core::kPasswordPlaceholder;

// The users view (built-in service accounts are not listed), its search
// columns and USERS_DELETE.
extern const server::core::TableDescription kUsers;

// The steps USERS_ADD and USERS_UPDATE share.
class TUserSaveServer : public TRightsRefreshing<server::staff::TDbPersonServer> {
  protected:
    void SaveAccount(bool adding);

  private:
    // The hash to store, or empty to keep the stored one (an update with the
    // placeholder). Refuses a missing password.
    std::string PasswordHashToStore(bool adding, bool replay);
    void SaveGroupLinks(const std::string& uuid);
    void PushAccount(const std::string& uuid);
};

class TServerObjectUSERS_ADD final : public TUserSaveServer {
  public:
    void Execute() override { SaveAccount(true); }
};

class TServerObjectUSERS_UPDATE final : public TUserSaveServer {
  public:
    void Execute() override { SaveAccount(false); }
};

class TServerObjectUSERS_GROUP_LINKS final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::accounts
