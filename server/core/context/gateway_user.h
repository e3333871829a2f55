#pragma once
// TGatewayUser: the user of a session that logged in through REMOTEDB_LOGIN
// with an account of USUARIOS (the outside tools' accounts, beside the staff
// client's USERS). It carries no permission tree: the rights table lets it
// use the SQL gateway and nothing that needs a right.
// Immutable; any thread.

#include <string>
#include <utility>

#include "server/core/context/user.h"

namespace server::core {

class TGatewayUser final : public TUser {
  public:
    // userUUID: USUARIOS.UUID; loginName: the account code as sent;
    // name: USUARIOS.NOMBRE.
    TGatewayUser(std::string userUUID, std::string loginName, std::string name)
        : TUser(std::move(userUUID), std::move(loginName)), m_name(std::move(name)) {}

    const std::string& Name() const { return m_name; }

  private:
    const std::string m_name;
};

}  // namespace server::core
