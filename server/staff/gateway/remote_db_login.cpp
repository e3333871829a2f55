#include "server/staff/gateway/remote_db_login.h"

#include <memory>

#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/core/context/client.h"
#include "server/core/context/company_structures.h"
#include "server/core/context/gateway_user.h"
#include "server/core/security/password_hash.h"
#include "server/security/login.h"

namespace server::staff {

using server::accounts::logOutSession;
using server::core::TCompanyStructure;
namespace reply = server::core::reply;
namespace update = server::core::update;

namespace {
constexpr size_t kUserKeyLength = 22;
}  // namespace

TServerObjectREMOTEDB_LOGIN::TServerObjectREMOTEDB_LOGIN(
    std::shared_ptr<server::accounts::LoginThrottle> throttle)
    : m_throttle(std::move(throttle)) {}

bool TServerObjectREMOTEDB_LOGIN::AcquireConnections() {
    if (!Company() && !(Session() && Session()->Company())) {
        TCompanyStructure* first = Context().companies.First();
        if (first) SetCompany(first);
    }
    return TDbBaseServer::AcquireConnections();
}

bool TServerObjectREMOTEDB_LOGIN::FindAccount(const std::string& code, const std::string& password,
                                              std::string& uuid, std::string& name) {
    BindStatement(0);
    SetSQL(0,
           "SELECT NOMBRE, UUID, PASSWORD_HASH, \"PASSWORD\" FROM USUARIOS WHERE UPPER(CODIGO) = "
           ":CODIGO AND HABILITADO = 'T' AND ESTADO = 'A'");
    server::db::TInterfaseDataset& statement = Statement(0);
    statement.SetParamByNameAsString("CODIGO", code);
    statement.Open();
    bool found = false;
    bool checked = false;
    bool inClear = false;
    for (; !statement.Eof() && !found; statement.Next()) {
        const std::string hash = statement.FieldAsString(2);
        const std::string clear = statement.FieldAsString(3);
        checked = true;
        if (password.empty() || (hash.empty() && clear.empty())) {
            // Costs what a check costs, so a refusal tells nothing.
            server::security::verifyPassword(password, server::security::unmatchablePasswordHash());
            continue;
        }
        if (!clear.empty()) {
            // Another program stored (or changed) the password in clear: this
            // server blanks the clear column whenever it stores a hash, so
            // the clear one is the newer.
            server::security::verifyPassword(password, server::security::unmatchablePasswordHash());
            if (!server::security::matchesClearPassword(password, clear)) continue;
            inClear = true;
        } else if (!server::security::verifyPassword(password, hash)) {
            continue;
        }
        name = statement.FieldAsString(0);
        uuid = statement.FieldAsString(1);
        found = true;
    }
    statement.Close();
    if (!checked)
        server::security::verifyPassword(password, server::security::unmatchablePasswordHash());
    if (found && inClear) ReplaceClearPassword(uuid, password);
    return found;
}

void TServerObjectREMOTEDB_LOGIN::ReplaceClearPassword(const std::string& accountUuid,
                                                       const std::string& password) {
    BindStatement(2);
    SetSQL(2, "UPDATE USUARIOS SET PASSWORD_HASH = :HASH, \"PASSWORD\" = '' WHERE UUID = :UUID");
    server::db::TInterfaseDataset& statement = Statement(2);
    statement.SetParamByNameAsString("HASH", server::security::hashPassword(password));
    statement.SetParamByNameAsString("UUID", accountUuid);
    ExecStatement(2);
}

void TServerObjectREMOTEDB_LOGIN::RecordVisit(const std::string& sessionUuid,
                                              const std::string& accountUuid) {
    protocol::TClientServerMessage& request = Request();
    BindStatement(1);
    SetSQL(1,
           "INSERT INTO SESIONES_DE_USUARIOS (UUID, USUARIO_UUID, COMPUTADORA_NOMBRE, "
           "COMPUTADORA_DOMINIO, USUARIO_SISTEMA_OPERATIVO, COMIENZO, ESTADO) VALUES (:UUID, "
           ":USUARIO_UUID, :COMPUTADORA_NOMBRE, :COMPUTADORA_DOMINIO, :USUARIO_SISTEMA_OPERATIVO, "
           "CURRENT_TIMESTAMP, 'A')");
    server::db::TInterfaseDataset& statement = Statement(1);
    statement.SetParamByNameAsString("UUID", sessionUuid);
    statement.SetParamByNameAsString("USUARIO_UUID", accountUuid);
    statement.SetParamByNameAsString("COMPUTADORA_NOMBRE", request.GetAsString("COMPUTERNAME"));
    statement.SetParamByNameAsString("COMPUTADORA_DOMINIO", request.GetAsString("DOMAINNAME"));
    statement.SetParamByNameAsString("USUARIO_SISTEMA_OPERATIVO", request.GetAsString("USERNAME"));
    ExecStatement(1);
}

void TServerObjectREMOTEDB_LOGIN::Execute() {
    protocol::TClientServerMessage& request = Request();
    MarkSecretParameter("PASSWORD");

    if (!Session()) {
        SetUpdateKind(update::kForwardT);
        // A replay: the origin completed the request with the account of a
        // login that succeeded; a refused one carries none.
        const std::string account = request.GetAsString("USERUUID");
        Reply().Code = reply::kRefusedLogin;
        if (account.empty()) return;
        BindStatement(0);
        SetSQL(0, "SELECT UUID FROM USUARIOS WHERE UUID = :UUID");
        Statement(0).SetParamByNameAsString("UUID", account);
        Statement(0).Open();
        const bool exists = !Statement(0).Eof();
        Statement(0).Close();
        if (!exists) return;
        RecordVisit(request.GetAsString("SESSION_UUID"), account);
        Reply().Code = reply::kSuccess;
        return;
    }

    if (request.GetAsString("SESSION_UUID").empty())
        request.SetAsString("SESSION_UUID", Session()->SessionID());
    const std::string code = request.GetAsString("USUARIO");
    // A refusal (throttled or wrong) is rolled back and journals nothing.
    const std::string throttleKey =
        (Company() ? Company()->Key()
                   : (Session()->Company() ? Session()->Company()->Key() : std::string())) +
        "/REMOTEDB/" + protocol::upperLatin1(code);
    const std::string peer = server::core::peerAddressOf(Session()->Connection().peerText());
    if (m_throttle && !m_throttle->allows(throttleKey, peer)) {
        protocol::WriteDebugLog("Ingreso remoto demorado: " + code + " desde " + peer);
        Reply().Code = reply::kRefusedLogin;
        return;
    }
    std::string uuid;
    std::string name;
    if (!FindAccount(code, request.GetAsString("PASSWORD"), uuid, name)) {
        if (m_throttle) m_throttle->recordFailure(throttleKey, peer);
        Reply().Code = reply::kRefusedLogin;
        return;
    }
    if (m_throttle) m_throttle->recordSuccess(throttleKey, peer);
    SetUpdateKind(update::kForwardT);
    const std::string sessionUuid = request.GetAsString("SESSION_UUID");
    RecordVisit(sessionUuid, uuid);
    request.SetAsString("USERUUID", uuid);

    Reply().Code = reply::kSuccess;
    Reply().SetAsString("USERNAME", name);
    Reply().SetAsString("USERUUID", uuid);
    Reply().SetAsString("USERSESSION", sessionUuid);

    server::core::TClient& session = *Session();
    if (session.User()) logOutSession(session);
    if (!session.Company() && Company()) session.SetCompany(Company());
    session.SetUser(
        std::make_shared<server::core::TGatewayUser>(uuid.substr(0, kUserKeyLength), code, name));
}

}  // namespace server::staff
