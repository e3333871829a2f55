#pragma once
// REMOTEDB_LOGIN: an outside tool logs a session in with an account of
// USUARIOS (code USUARIO, password PASSWORD). The account must be enabled
// and active, its code must equal the code sent, both upper-cased (as
// LOGIN compares its user ids), and the password must match its salted
// hash (USUARIOS.PASSWORD_HASH, compared without regard to case). An
// account that another program added or changed with a password in clear
// ("PASSWORD" not empty) is checked against that text (without regard to
// case, in constant time), and at its first successful login the clear text
// is replaced by its hash. An empty password, or an account with neither,
// never matches. A refusal answers
// code 7 and nothing else.
//
// On success the visit is recorded in SESIONES_DE_USUARIOS under
// SESSION_UUID (the session's id when the request names none), the session
// gets a TGatewayUser (a user it held before is logged out first) and, when
// it has no company yet, the company the login ran on, so its named
// transactions (SQL_OPEN ...) work on that company. The reply carries
// USERNAME (NOMBRE), USERUUID and USERSESSION.
//
// Attempts are throttled as LOGIN's are (login_throttle.h), per account
// (the one the database finds for the code, whatever its spelling) and
// address and per account across addresses: one that comes too early is
// refused unchecked with the same code 7.
//
// A success is journaled and forwarded to friends flagged T, completed with
// USERUUID, so a replay (no session) records the visit for the account that
// logged in; a refusal journals nothing. The password never reaches the
// journal (secret_parameters.h).
//
// Runs on the session's company, or on the first company when the session
// has none. One object per request, one thread.

#include <memory>
#include <string>
#include <vector>

#include "server/core/objects/db_base_server.h"
#include "server/security/login_throttle.h"

namespace server::staff {

class TServerObjectREMOTEDB_LOGIN final : public server::core::TDbBaseServer {
  public:
    // Without a throttle, attempts are not throttled.
    explicit TServerObjectREMOTEDB_LOGIN(
        std::shared_ptr<server::accounts::LoginThrottle> throttle = {});
    bool AcquireConnections() override;
    void Execute() override;

  private:
    struct Candidate {
        std::string uuid;
        std::string name;  // NOMBRE
        std::string hash;
        std::string clear;  // "PASSWORD" as another program left it
    };
    // The enabled, active accounts of that code (any case).
    std::vector<Candidate> FindCandidates(const std::string& code);
    // The UUID and NOMBRE of the candidate whose hash (or clear text) the
    // password matches; a clear text that matched is replaced by its hash.
    bool CheckPassword(const std::vector<Candidate>& candidates, const std::string& password,
                       std::string& uuid, std::string& name);
    void RecordVisit(const std::string& sessionUuid, const std::string& accountUuid);
    // Stores the hash of the password in place of the account's clear text.
    void ReplaceClearPassword(const std::string& accountUuid, const std::string& password);

    std::shared_ptr<server::accounts::LoginThrottle> m_throttle;
};

}  // namespace server::staff
