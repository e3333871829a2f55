#pragma once
// The texts of the replies the dispatcher and the listeners build, and the
// short names the server uses for the protocol's envelope vocabulary
// (field::, reply::, update::, see protocol/message_fields.h).
// Pure functions; any thread.

#include <string>
#include <string_view>

#include "protocol/message_fields.h"

namespace server::core {

namespace field = protocol::field;
namespace reply = protocol::reply;
namespace update = protocol::update;
using protocol::kDefaultTimeOutSeconds;

// CR, the line break of the error texts (no blank after it).
inline constexpr char kCR = '\r';

// "Server " + name + " not found." (the name as sent).
std::string notFoundText(std::string_view command);
// "Error en " + description + ":" + CR + text when the description is not
// empty, else "Server " + command + " Error:" + CR + text.
std::string failureText(std::string_view description, std::string_view command,
                        std::string_view text);
// The answer to a change whose commit's outcome is unknown (the connection
// was lost while it committed): description + ":" + CR + text, else
// "Server " + command + ":" + CR + text; never "Error en", since the change
// may be stored.
std::string outcomeUnknownText(std::string_view description, std::string_view command,
                               std::string_view text);
// "Server " + command + " error. Can get database connections."
std::string noConnectionsText(std::string_view command);
// "Server " + command + " error. Server is busy." (the engine's queue is full)
std::string busyText(std::string_view command);
// "Server " + command + " error. User is not logged in." / "... Node ..."
std::string userNotLoggedInText(std::string_view command);
std::string nodeNotLoggedInText(std::string_view command);

}  // namespace server::core
