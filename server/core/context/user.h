#pragma once
// TUser: a logged-in account as the sessions see it. A session is logged in
// exactly while it holds a user. The security-account unit (users, groups
// and the permission tree) extends this class; the request road only needs
// to know whether a session has one and, for log lines, its name.
// Shared by every session of the same account (std::shared_ptr), so a
// logout of one session never frees what another session still uses.
// Threads: immutable after construction; any thread may read it.

#include <string>
#include <utility>

namespace server::core {

class TUser {
  public:
    TUser(std::string userUUID, std::string userName)
        : m_userUUID(std::move(userUUID)), m_userName(std::move(userName)) {}
    virtual ~TUser() = default;
    TUser(const TUser&) = delete;
    TUser& operator=(const TUser&) = delete;

    // USERS.UUID of the account.
    const std::string& UserUUID() const { return m_userUUID; }
    // USERS.USERID as typed at login (upper-cased by LOGIN).
    const std::string& UserName() const { return m_userName; }

  private:
    const std::string m_userUUID;
    const std::string m_userName;
};

}  // namespace server::core
