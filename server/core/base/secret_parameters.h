#pragma once
// Secret request parameters: values that no journal entry, forwarded copy,
// reply, push or log line may carry in clear. The journal and the friend
// forwarding store the request without them (a replay never needs a clear
// password: a replayed LOGIN checks no credentials, and the user objects
// journal the password's hash under a name of their own).
// The account passwords are secret for every command; a server object adds
// names of its own with TBaseServer::MarkSecretParameter.
// Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "protocol/client_server_message.h"

namespace server::core {

// What a list shows in place of a password column, and what a write reads
// as "unchanged" (20 asterisks).
inline constexpr std::string_view kPasswordPlaceholder = "********************";

// PASSWORD, USERPASSWORD, OLD_PASSWORD, NEW_PASSWORD (without regard to case).
bool isAccountPasswordParameter(std::string_view name);

// Columns that hold a password or its hash (an account's USERPASSWORD and
// PASSWORD_HASH, a node link's FTP_PASSWORD and CONNECTION_PASSWORD, without
// regard to case): a list command's condition never names them, so no
// filter can probe their contents.
bool isSecretColumn(std::string_view name);

// Removes the account passwords and the extra names (without regard to
// case) from the message's parameters.
void removeSecretParameters(protocol::TClientServerMessage& message,
                            const std::vector<std::string>& extraNames = {});

}  // namespace server::core
