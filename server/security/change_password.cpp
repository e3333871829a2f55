/*
 * Replaces the password hash of one USERS row, by two paths that end in the same UPDATE. A first
 * run takes the user from the session, checks both passwords and writes the key and the new hash
 * into the request. A replay takes both from the request's fields. Statement 0 serves the SELECT
 * and then the UPDATE.
 */
#include "server/security/change_password.h"

#include <memory>
#include <string>

#include "protocol/latin1.h"
#include "server/core/context/client.h"
#include "server/core/context/company_security.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/security/password_hash.h"

namespace server::accounts {

using namespace server::core;

namespace {

// Both bounds are inclusive and count bytes: 4 and 10 pass, 3 and 11 are refused.
constexpr size_t kMinPasswordLength = 4;
constexpr size_t kMaxPasswordLength = 10;

std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

void TServerObjectChangePassword_UPDATE::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    // Read before the first run fills this same field, so it tells what arrived with the request.
    const bool replay = !request.GetAsString(field::kChangeSession).empty();
    std::string hash;
    if (!replay) {
        // No session and a session without a user both end as null here.
        const auto user = Session() ? Session()->User() : nullptr;
        if (!user)
            RaiseError(reply::kRefused,
                       protocol::utf8ToLatin1("La contraseña ingresada difiere de la actual."));
        request.SetAsString(field::kChangeSession, Session()->SessionID());
        request.SetAsDateTime(field::kChangeTimestamp, protocol::DateTime::now());
        request.SetAsString("USER_UUID", trimRight(user->UserUUID()));
        const auto account = std::dynamic_pointer_cast<TSecurityUser>(user);
        request.SetDefaultDescription(protocol::utf8ToLatin1("Cambio de Contraseña para ") +
                                      (account ? account->PersonName() : user->UserName()));

        server::db::TInterfaseDataset& q = Statement(0);
        SetSQL(0, "SELECT PASSWORD_HASH FROM USERS WHERE UUID = :UUID");
        q.SetParamByNameAsString("UUID", request.GetAsString("USER_UUID"));
        q.Open();
        // A missing row and a NULL hash both become an empty string, refused below.
        const std::string stored = q.Eof() || q.FieldIsNull(0) ? std::string() : q.FieldAsString(0);
        q.Close();
        const std::string oldPassword = request.GetAsString("OLD_PASSWORD");
        // The check runs even without a stored hash, so that refusal costs the same work as a
        // wrong password.
        const bool matches = server::security::verifyPassword(
            oldPassword, stored.empty() ? server::security::unmatchablePasswordHash() : stored);
        if (!matches || stored.empty() || oldPassword.empty()) {
            RaiseError(reply::kRefused,
                       protocol::utf8ToLatin1("La contraseña ingresada difiere de la actual."));
        }
        const std::string newPassword = request.GetAsString("NEW_PASSWORD");
        if (newPassword.size() < kMinPasswordLength || newPassword.size() > kMaxPasswordLength) {
            RaiseError(reply::kRefused, protocol::utf8ToLatin1(
                                            "La Contaseña debe tener de entre 4 a 10 caracteres."));
        }
        // Hashed once and carried in the request: hashing again would draw another salt and give a
        // different value.
        hash = server::security::hashPassword(newPassword);
        request.SetAsString("PASSWORD_HASH", hash);
    } else {
        hash = request.GetAsString("PASSWORD_HASH");
        // Stops before the UPDATE, so an empty value cannot replace a stored hash.
        if (hash.empty()) {
            RaiseError(reply::kRefused, protocol::utf8ToLatin1(
                                            "La Contaseña debe tener de entre 4 a 10 caracteres."));
        }
    }

    // The clear-text column is blanked in the same statement that stores the hash.
    SetSQL(0,
           "UPDATE USERS SET PASSWORD_HASH = :PASSWORD_HASH, USERPASSWORD = '' WHERE UUID = :UUID");
    SetParamString(0, "PASSWORD_HASH", true, hash);
    SetParamString(0, "UUID", true, trimRight(request.GetAsString("USER_UUID")));
    ExecStatement(0);
    SetUpdateKind(update::kForwardM);
}

}  // namespace server::accounts
