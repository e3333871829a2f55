#pragma once
// LOGIN, LOGOUT and LOGINSETCOMPRESSION: a session's login into a company,
// its logout, and the compression kind of its replies.
//
// LOGIN checks the user id (any case) and the password against the salted
// hash in USERS.PASSWORD_HASH (constant-time comparison of the upper-cased
// text), attaches the session to the company's shared user (one TUser per
// account, TCompanySecurity::AttachSession), records the computer and the
// session, and answers the session id, the account, a few defaults and the
// PermissionTable. Built-in accounts missing from the chosen company are
// provisioned there on their first login, with their default passwords
// from LoginSettings stored hashed; their rights are read in the login's
// own transaction, so the login that provisions the administrator already
// gets the administrator's rights. A failed login leaves the session with
// no company and no user; a LOGIN on a logged-in session logs it out first.
// The password never reaches a reply, push, journal entry or log line (the
// journal drops the account password parameters, secret_parameters.h).
//
// One object per request, one thread.

#include <map>
#include <memory>
#include <string>

#include "server/core/objects/db_base_server.h"
#include "server/security/login_throttle.h"

namespace server::accounts {

// The built-in accounts' initial passwords by user id; the defaults are the
// user ids, as the product always shipped them.
struct LoginSettings {
    std::map<std::string, std::string> builtInPasswords = {
        {"KOTAR", "KOTAR"}, {"KWRHBLOZE", "KWRHBLOZE"}, {"TRAMVEX", "TRAMVEX"}, {"KUVA", "KUVA"}};
    std::string passwordFor(const std::string& userId) const {
        const auto it = builtInPasswords.find(userId);
        return it == builtInPasswords.end() ? userId : it->second;
    }
    // Failed logins of sessions, shared by every LOGIN and REMOTEDB_LOGIN of
    // the server; none: not throttled.
    std::shared_ptr<LoginThrottle> throttle;
};

class TServerObjectLOGIN final : public server::core::TDbBaseServer {
  public:
    explicit TServerObjectLOGIN(LoginSettings settings = {});
    // A transaction on the chosen company's main database only (none when
    // no company has the key asked for).
    bool AcquireConnections() override;
    void Execute() override;

  private:
    void ExecuteForSession();
    void ExecuteReplay();
    void ProvisionBuiltInAccount(const std::string& userKey, const std::string& personName,
                                 const std::string& userId, bool internal);
    std::string SysconfigValue(const std::string& key, bool& found,
                               const std::string& computerKey = {});
    void ReplyDefaults(server::core::TCompanyStructure& company, const std::string& computerKey);

    LoginSettings m_settings;
};

class TServerObjectLOGOUT final : public server::core::TDbBaseServer {
  public:
    void Execute() override;
};

class TServerObjectLOGINSETCOMPRESSION final : public server::core::TBaseServer {
  public:
    void Execute() override;
};

// Logs a session out of its company (the user is freed with its last
// session); nothing when it is not logged in. Used by LOGOUT and by a LOGIN
// on a logged-in session.
void logOutSession(server::core::TClient& session);

}  // namespace server::accounts
