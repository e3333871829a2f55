#pragma once
// ChangePassword_UPDATE: the logged-in user changes the own password. The
// user is the session's (no key travels in the request); the current
// password is checked against the stored salted hash with the same
// constant-time comparison as LOGIN (any case), the new one must have 4 to
// 10 characters and is stored as a new salted hash. Neither password
// reaches the journal, a forwarded copy, a reply or a log line: the request
// carries the new hash as PASSWORD_HASH instead, which the replay of the
// request on a friend company (a request that carries CHANGE_SESSION and
// USER_UUID) stores without any password check.
// One object per request, one thread.

#include "server/core/objects/db_base_server.h"

namespace server::accounts {

class TServerObjectChangePassword_UPDATE final : public server::core::TDbBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::accounts
