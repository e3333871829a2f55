#include "server/security/login.h"

#include <charconv>
#include <vector>

#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/core/context/client.h"
#include "server/core/context/company_security.h"
#include "server/core/context/company_structure.h"
#include "server/core/context/company_structures.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/security/password_hash.h"

namespace server::accounts {
namespace {

using server::core::TClient;
using server::core::TCompanyStructure;

namespace field = server::core::field;
namespace reply = server::core::reply;
namespace update = server::core::update;

struct BuiltIn {
    const char* userId;
    const char* userKey;
    const char* personName;
    bool internal;
};
constexpr BuiltIn kAdministrator{"KOTAR", "USR_ADMIN", "Administrador", false};
constexpr BuiltIn kVirtualAccounts[] = {
    {"KWRHBLOZE", "USR_VARNOLETUPD", "VARNOLET UPDATE", true},
    {"TRAMVEX", "USR_CLOCKCFG", "CLOCK CONFIG", true},
    {"KUVA", "USR_DEMO", "Usuario Demostracion", true},
};

// One text for every refused login (wrong password, unknown user, throttled).
std::string refusedLoginText() {
    return protocol::utf8ToLatin1("Usuario o Contraseña invalida.");
}

std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool readInteger(const std::string& text, int32_t& out) {
    const std::string t = trimRight(text);
    if (t.empty()) return false;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && ptr == t.data() + t.size();
}

}  // namespace

void logOutSession(TClient& session) {
    TCompanyStructure* company = session.Company();
    if (company) company->Security().DetachSession(session);
    session.SetUser(nullptr);
}

// --- LOGIN

TServerObjectLOGIN::TServerObjectLOGIN(LoginSettings settings) : m_settings(std::move(settings)) {}

bool TServerObjectLOGIN::AcquireConnections() {
    // The chosen company is the object's from the start, so the journal entry
    // goes to its log database and the login's push to its sessions only,
    // also for a session that was logged in elsewhere before. The login
    // works in that company's database only: another company's database
    // (one that does not answer, or is not started) holds it up in nothing.
    // A replay (no session) runs on the company it was given.
    if (HasRequest() && Session()) {
        const std::string key = Request().GetAsString("COMPANY_UUID");
        TCompanyStructure* chosen =
            key.empty() ? Context().companies.First() : Context().companies.FindByKey(key);
        // No such company: refused by Execute, no database touched.
        if (!chosen) return true;
        SetCompany(chosen);
        AddConnection(*chosen);
    }
    return TDbBaseServer::AcquireConnections();
}

void TServerObjectLOGIN::Execute() {
    if (Session())
        ExecuteForSession();
    else
        ExecuteReplay();
}

void TServerObjectLOGIN::ProvisionBuiltInAccount(const std::string& userKey,
                                                 const std::string& personName,
                                                 const std::string& userId, bool internal) {
    server::db::TInterfaseDataset& q = Statement(0);
    const protocol::DateTime now = protocol::DateTime::now();
    SetSQL(0, "SELECT COUNT(*) FROM PERSONS WHERE UUID = :UUID");
    q.SetParamByNameAsString("UUID", userKey);
    q.Open();
    const bool hasPerson = q.FieldAsInteger(0) > 0;
    q.Close();
    if (!hasPerson) {
        SetSQL(0,
               "INSERT INTO PERSONS (UUID, NAME, CODE, CHANGE_TIMESTAMP) VALUES (:UUID, :NAME, "
               ":CODE, :CHANGE_TIMESTAMP)");
        q.SetParamByNameAsString("UUID", userKey);
        q.SetParamByNameAsString("NAME", personName);
        q.SetParamByNameIsNull("CODE", true);
        q.SetParamByNameAsDateTime("CHANGE_TIMESTAMP", now);
        q.ExecSQL();
    }
    SetSQL(0, "SELECT COUNT(*) FROM USERS WHERE UUID = :UUID");
    q.SetParamByNameAsString("UUID", userKey);
    q.Open();
    const bool hasUser = q.FieldAsInteger(0) > 0;
    q.Close();
    if (hasUser) return;
    // The clear column keeps no password: only its hash is stored.
    SetSQL(0,
           "INSERT INTO USERS (UUID, USERID, USERPASSWORD, ENABLED, ADD_DATE, LAST_ACCESS, "
           "INTERNAL, BRANCH, CHANGE_SESSION, CHANGE_TIMESTAMP, STATUS, PASSWORD_HASH) VALUES "
           "(:UUID, :USERID, '', 'T', :ADD_DATE, :LAST_ACCESS, :INTERNAL, NULL, NULL, "
           ":CHANGE_TIMESTAMP, 'A', :PASSWORD_HASH)");
    q.SetParamByNameAsString("UUID", userKey);
    q.SetParamByNameAsString("USERID", userId);
    q.SetParamByNameAsDateTime("ADD_DATE", now);
    q.SetParamByNameAsDateTime("LAST_ACCESS", now);
    q.SetParamByNameAsString("INTERNAL", internal ? "T" : "F");
    q.SetParamByNameAsDateTime("CHANGE_TIMESTAMP", now);
    q.SetParamByNameAsString("PASSWORD_HASH",
                             server::security::hashPassword(m_settings.passwordFor(userId)));
    q.ExecSQL();
    if (userKey == kAdministrator.userKey) {
        SetSQL(0,
               "INSERT INTO USER_GROUPS_LINKS (UUID,PARENT_UUID,CHILD_KIND,CHILD_UUID) VALUES "
               "('ADMIN_LINK','GRP_ADMINS','U','USR_ADMIN')");
        q.ExecSQL();
    }
}

void TServerObjectLOGIN::ExecuteForSession() {
    protocol::TClientServerMessage& request = Request();
    const std::shared_ptr<TClient>& session = Session();
    // A second LOGIN starts from a logged-out session with no company.
    logOutSession(*session);
    session->SetCompany(nullptr);

    const std::string companyKey = request.GetAsString("COMPANY_UUID");
    TCompanyStructure* company = companyKey.empty() ? Context().companies.First()
                                                    : Context().companies.FindByKey(companyKey);
    if (!company || !FindConnection(company->Key()))
        RaiseError(reply::kFailed, "La empresa solicitada no existe.");

    const std::string userName = request.GetAsString("UserName");
    const bool askedVirtual = request.GetAsBoolean("IS_VIRTUAL");
    const bool isVirtual = askedVirtual && company->IsReservedAccount(userName);
    if (askedVirtual && !isVirtual)
        RaiseError(reply::kVirtualNotReserved, "El Usuario virtual solicitado no esta registrado!");
    request.SetDefaultDescription((isVirtual ? "Inicio de Sesion " : "Inicio de Sesion Usuario ") +
                                  QuoteOrNull(userName));
    std::string password = request.GetAsString("Password");

    // Built-in accounts live in the company being logged into.
    BindStatement(0, company->Key());
    // A virtual account proves its secret like any other: the password sent
    // against the account's stored hash (initially its Password_<USER ID>
    // setting, by default the user id).
    if (isVirtual) {
        for (const BuiltIn& b : kVirtualAccounts)
            if (userName == b.userId)
                ProvisionBuiltInAccount(b.userKey, b.personName, b.userId, b.internal);
    } else if (userName == kAdministrator.userId) {
        ProvisionBuiltInAccount(kAdministrator.userKey, kAdministrator.personName,
                                kAdministrator.userId, kAdministrator.internal);
    }
    Reply().Code = reply::kSuccess;

    // Credentials: the user id compared upper-cased in SQL, the password
    // against each candidate's salted hash.
    struct Candidate {
        std::string userKey;
        std::string personName;
        std::string hash;
    };
    std::vector<Candidate> candidates;
    if (!userName.empty()) {
        server::db::TInterfaseDataset& q = Statement(0);
        SetSQL(0, std::string("SELECT U.UUID, P.NAME, U.PASSWORD_HASH FROM USERS U INNER JOIN "
                              "PERSONS P ON (U.UUID = P.UUID) WHERE UPPER(U.USERID) = :USERID "
                              "AND U.ENABLED = 'T' AND U.STATUS = 'A'") +
                      (isVirtual ? "" : " AND U.INTERNAL = 'F'"));
        q.SetParamByNameAsString("USERID", protocol::upperLatin1(userName));
        q.Open();
        for (; !q.Eof() && candidates.size() < 1000; q.Next())
            candidates.push_back({q.FieldAsString(0), q.FieldAsString(1), q.FieldAsString(2)});
        q.Close();
    }
    // Failed logins are throttled per company, account and peer address,
    // and the checks per account are capped across addresses without
    // refusing an address within its own free failures (login_throttle.h):
    // an attempt that comes too early is refused unchecked. The account is
    // the one the database found, so every spelling of its id counts alike.
    std::vector<std::string> foundKeys;
    for (const Candidate& c : candidates) foundKeys.push_back(c.userKey);
    const std::string throttleUser =
        company->Key() + "/" + throttleAccountKey(std::move(foundKeys), userName);
    const std::string address = session->Connection().peerAddress();
    const std::string peer = server::core::peerHostKey(address);
    LoginThrottle* throttle = m_settings.throttle.get();
    if (throttle && !throttle->allows(throttleUser, peer)) {
        protocol::WriteDebugLog("Inicio de sesion demorado: " + userName + " desde " + address);
        RaiseError(reply::kRefusedLogin, refusedLoginText());
    }
    server::core::LoginAccount account;
    bool matched = false;
    int checked = 0;
    if (!password.empty()) {
        for (const Candidate& c : candidates) {
            ++checked;
            if (server::security::verifyPassword(password, c.hash)) {
                account.UserKey = c.userKey;
                account.PersonName = c.personName;
                matched = true;
                break;
            }
        }
    }
    // An unknown user id, or an empty password, costs the same hash check
    // as a wrong password of a known account, so the time of a refusal
    // tells nothing about which user ids exist.
    if (checked == 0)
        (void)server::security::verifyPassword(password,
                                               server::security::unmatchablePasswordHash());
    if (!matched) {
        if (throttle) throttle->recordFailure(throttleUser, peer);
        protocol::WriteDebugLog("Inicio de sesion fallido: " + userName + " desde " + address);
        RaiseError(reply::kRefusedLogin, refusedLoginText());
    }
    if (throttle) throttle->recordSuccess(throttleUser, peer);
    account.UserName = userName;

    // Computer and session rows.
    const std::string computerName = session->ComputerName();
    request.SetAsString("CompDNS", computerName);
    server::db::TInterfaseDataset& q = Statement(0);
    SetSQL(0, computerName.empty() ? "SELECT UUID FROM COMPUTERS WHERE DESCRIPTION IS NULL"
                                   : "SELECT UUID FROM COMPUTERS WHERE DESCRIPTION = :DESCRIPTION");
    if (!computerName.empty()) q.SetParamByNameAsString("DESCRIPTION", computerName);
    q.Open();
    std::string computerKey = q.Eof() ? std::string() : q.FieldAsString(0);
    q.Close();
    if (computerKey.empty()) {
        computerKey = NewUUID();
        SetSQL(0, "INSERT INTO COMPUTERS (UUID, DESCRIPTION) VALUES (:UUID, :DESCRIPTION)");
        q.SetParamByNameAsString("UUID", computerKey);
        SetParamString(0, "DESCRIPTION", true, computerName);
        q.ExecSQL();
    }
    request.SetAsString("ComputerID", computerKey);

    const protocol::DateTime start = protocol::DateTime::now();
    // Credentials passed: the session gets its new id now.
    const std::string sessionId = session->RenewSessionID();
    request.SetAsString(field::kSessionID, sessionId);
    request.SetAsString("PersonID", account.UserKey);
    request.SetAsDateTime("SessionStart", start);
    request.SetAsString("BranchID", company->BranchUUID());
    SetSQL(0,
           "INSERT INTO SESSIONS (UUID,USER_UUID,BRANCH_ID,COMPUTER_UUID,SESSION_START) VALUES "
           "(:UUID,:USER_UUID,:BRANCH_ID,:COMPUTER_UUID,:SESSION_START)");
    q.SetParamByNameAsString("UUID", sessionId);
    q.SetParamByNameAsString("USER_UUID", trimRight(account.UserKey));
    SetParamString(0, "BRANCH_ID", true, company->BranchUUID());
    q.SetParamByNameAsString("COMPUTER_UUID", computerKey);
    q.SetParamByNameAsDateTime("SESSION_START", start);
    q.ExecSQL();

    ReplyDefaults(*company, computerKey);

    // Attach last: whatever failed above left the session logged out.
    company->EnsureRightsCurrent();
    server::core::TCompanySecurity& security = company->Security();
    auto lock = security.Lock();
    std::shared_ptr<server::core::TSecurityUser> user;
    try {
        user = security.AttachSession(session, account, TransactionOf(company));
        session->SetCompany(company);
        session->SetComputerKey(computerKey);
        security.ExportRights(*user, Reply().Dataset(0));
        user->SentRights = server::core::rightsFingerprint(Reply().Dataset(0));
    } catch (...) {
        logOutSession(*session);
        session->SetCompany(nullptr);
        throw;
    }
    Reply().SetAsString("BranchID", company->BranchUUID());
    Reply().SetAsString("PersonID", account.UserKey);
    Reply().SetAsString("UserName", user->UserName());
    Reply().SetAsString("Name", user->PersonName());
    Reply().SetAsString("Computer", computerName);
    Reply().SetAsString(field::kSessionID, sessionId);
    SetUpdateKind(update::kForwardM);
}

std::string TServerObjectLOGIN::SysconfigValue(const std::string& key, bool& found,
                                               const std::string& computerKey) {
    server::db::TInterfaseDataset& q = Statement(0);
    SetSQL(0, computerKey.empty()
                  ? "SELECT \"VALUE\" FROM SYSCONFIG WHERE \"KEY\" = :CONFIG_KEY"
                  : "SELECT \"VALUE\" FROM SYSCONFIG WHERE \"KEY\" = :CONFIG_KEY AND ROOT = 'C' "
                    "AND OWNER = CAST(:OWNER AS VARCHAR(64))");
    q.SetParamByNameAsString("CONFIG_KEY", key);
    if (!computerKey.empty()) q.SetParamByNameAsString("OWNER", computerKey);
    q.Open();
    found = !q.Eof();
    std::string value = found ? q.FieldAsString(0) : std::string();
    q.Close();
    return value;
}

void TServerObjectLOGIN::ReplyDefaults(TCompanyStructure& company, const std::string& computerKey) {
    protocol::TClientServerMessage& reply = Reply();
    bool found = false;
    reply.SetAsString("DEFAULT_CURRENCY_UUID",
                      SysconfigValue("/DEFAULT_VALUES/DEFAULT_CURRENCY_TYPE", found));
    int32_t number = 0;
    const std::string port = SysconfigValue("/SYSTEM_VALUES/FISCPRNTR_PORT", found);
    reply.SetAsInteger("FISCPRTN_PORT", found && readInteger(port, number) ? number : -1);
    reply.SetAsString("FISCPRTN_BAUD", SysconfigValue("/SYSTEM_VALUES/FISCPRNTR_BAUD", found));
    const std::string pos = SysconfigValue("/SYSTEM_VALUES/FISCPRNTR_POS", found, computerKey);
    number = 0;
    reply.SetAsInteger("FISCPRTN_POS", found && readInteger(pos, number) ? number : 0);
    // No default country is configured: the chain starts and ends empty.
    reply.SetAsString("DEFAULT_COUNTRY_UUID", "");
    reply.SetAsString("DEFAULT_COUNTRY_DESC", "");
    reply.SetAsBoolean("CN_NOFISCAL",
                       trimRight(SysconfigValue("/DEFAULT_VALUES/CN_NOFISCAL", found)) == "T");
    reply.SetAsString("CURRENT_BRANCH_UUID", company.BranchUUID());
    server::db::TInterfaseDataset& q = Statement(0);
    SetSQL(0, "SELECT NAME FROM PERSONS WHERE UUID = :UUID");
    q.SetParamByNameAsString("UUID", company.BranchUUID());
    q.Open();
    reply.SetAsString("CURRENT_BRANCH_NAME", q.Eof() ? std::string() : q.FieldAsString(0));
    q.Close();
}

// The replay of a journaled login on a friend company: the computer and the
// session rows only, no credentials, no user.
void TServerObjectLOGIN::ExecuteReplay() {
    protocol::TClientServerMessage& request = Request();
    BindStatement(0);
    server::db::TInterfaseDataset& q = Statement(0);
    SetSQL(0, "SELECT COUNT(*) FROM COMPUTERS WHERE UUID = :UUID");
    q.SetParamByNameAsString("UUID", request.GetAsString("ComputerID"));
    q.Open();
    const bool hasComputer = q.FieldAsInteger(0) > 0;
    q.Close();
    if (!hasComputer) {
        SetSQL(0, "INSERT INTO COMPUTERS (UUID, DESCRIPTION) VALUES (:UUID, :DESCRIPTION)");
        SetParamString(0, "UUID", true, request.GetAsString("ComputerID"));
        SetParamString(0, "DESCRIPTION", true, request.GetAsString("CompDNS"));
        try {
            q.ExecSQL();
        } catch (const std::exception&) {
            // As before: a computer row that cannot be written is not fatal.
        }
    }
    SetSQL(0, "SELECT COUNT(*) FROM SESSIONS WHERE UUID = :UUID");
    q.SetParamByNameAsString("UUID", request.GetAsString(field::kSessionID));
    q.Open();
    const bool hasSession = q.FieldAsInteger(0) > 0;
    q.Close();
    if (!hasSession) {
        SetSQL(0,
               "INSERT INTO SESSIONS (UUID,USER_UUID,BRANCH_ID,COMPUTER_UUID,SESSION_START) "
               "VALUES (:UUID,:USER_UUID,:BRANCH_ID,:COMPUTER_UUID,:SESSION_START)");
        SetParamString(0, "UUID", true, request.GetAsString(field::kSessionID));
        SetParamString(0, "USER_UUID", true, request.GetAsString("PersonID"));
        SetParamString(0, "BRANCH_ID", true, request.GetAsString("BranchID"));
        SetParamString(0, "COMPUTER_UUID", true, request.GetAsString("ComputerID"));
        SetParamDateTimeOrNull(0, "SESSION_START", request.GetAsDateTime("SessionStart"));
        try {
            q.ExecSQL();
        } catch (const std::exception&) {
        }
    }
    Reply().Code = reply::kSuccess;
    SetUpdateKind(update::kForwardM);
}

// --- LOGOUT

void TServerObjectLOGOUT::Execute() {
    protocol::TClientServerMessage& request = Request();
    const std::shared_ptr<TClient>& session = Session();
    if (session && request.GetAsString("USER_NAME").empty()) {
        const auto user = session->User();
        request.SetAsString("USER_NAME", user ? user->UserName() : std::string());
    }
    request.SetDefaultDescription("Cierre de Sesion " +
                                  QuoteOrNull(request.GetAsString("USER_NAME")));
    Reply().Code = reply::kSuccess;
    if (session) {
        // A closed connection's logout ends the session when it closed,
        // however long the logout waited for a worker of its company.
        request.SetAsDateTime("SessionEnd",
                              session->ClosedAt().value_or(protocol::DateTime::now()));
        request.SetAsString(field::kSessionID, session->SessionID());
        logOutSession(*session);
    }
    SetUpdateKind(update::kForwardM);
}

// --- LOGINSETCOMPRESSION

void TServerObjectLOGINSETCOMPRESSION::Execute() {
    const int32_t level = Request().GetAsInteger("Level");
    if (level < 0 || level > 3)
        RaiseError(reply::kFailed, "Nivel de compresion invalido: " + std::to_string(level));
    Reply().Code = reply::kSuccess;
    if (Session()) Session()->SetCompressionKind(level);
}

}  // namespace server::accounts
