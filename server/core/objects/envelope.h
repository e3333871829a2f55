#pragma once
// The request envelope and the reply codes: the parameter names every
// request, reply and push may carry, the update kinds, the system's reply
// codes and the texts of the replies the dispatcher and the listeners build.
// One header for the writers and the readers of these fields.
// Parameter names compare without regard to case on the wire.
// Pure declarations and functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace server::core {

namespace field {
inline constexpr std::string_view kServer = "Server";             // command name
inline constexpr std::string_view kRequestID = "RequestID";       // echoed in every reply
inline constexpr std::string_view kTimeOut = "TimeOut";           // seconds for the transactions
inline constexpr std::string_view kIsUpdate = "IsUpdate";         // update kind, set by the object
inline constexpr std::string_view kSessionID = "SessionID";       // stamped by the server
inline constexpr std::string_view kNodeUUID = "NodeUUID";         // stamped by the server
inline constexpr std::string_view kBranchUUID = "BranchUUID";     // stamped by the server
inline constexpr std::string_view kMessageDesc = "MESSAGE_DESC";  // journaled; names errors
inline constexpr std::string_view kErrorMsg = "ERROR_MSG";
inline constexpr std::string_view kStatusText = "StatusText";
inline constexpr std::string_view kStatusPercent = "StatusPercent";
inline constexpr std::string_view kStopRequestID = "StopRequestID";
// Row stamps a server object completes in the request of a write; a request
// that already carries them is a replay and keeps them.
inline constexpr std::string_view kChangeSession = "CHANGE_SESSION";
inline constexpr std::string_view kChangeTimestamp = "CHANGE_TIMESTAMP";
}  // namespace field

// Reply codes (TClientServerMessage::Code).
namespace reply {
inline constexpr int32_t kNone = -1;  // the object set no code
inline constexpr int32_t kPush = 0;   // a message nobody asked for
inline constexpr int32_t kSuccess = 1;
inline constexpr int32_t kNotFound = 2;       // no server object of that name
inline constexpr int32_t kFailed = 4;         // the request raised
inline constexpr int32_t kNoConnections = 5;  // transactions not had within TimeOut
inline constexpr int32_t kFileNotFound = 6;
inline constexpr int32_t kRefusedLogin = 7;
inline constexpr int32_t kNotLoggedIn = 8;
inline constexpr int32_t kNotDeleted = 12;
inline constexpr int32_t kNothingFound = 13;
inline constexpr int32_t kBadChecksum = 15;
inline constexpr int32_t kProgress = 999;
}  // namespace reply

// Update kinds (IsUpdate), decided by the server object during Execute.
namespace update {
inline constexpr int kRead = 0;         // rolled back, not journaled, not pushed
inline constexpr int kForwardM = 1;     // journaled, forwarded to friends flagged M
inline constexpr int kForwardT = 2;     // journaled, forwarded to friends flagged T
inline constexpr int kJournalOnly = 3;  // journaled, not forwarded
inline constexpr int kNoJournal = 4;    // committed and pushed only
}  // namespace update

// Seconds a request may wait for its transactions when TimeOut is missing,
// zero or negative.
inline constexpr int kDefaultTimeOutSeconds = 5;

// CR, the line break of the error texts (no blank after it).
inline constexpr char kCR = '\r';

// "Server " + name + " not found." (the name as sent).
std::string NotFoundText(std::string_view command);
// "Error en " + description + ":" + CR + text when the description is not
// empty, else "Server " + command + " Error:" + CR + text.
std::string FailureText(std::string_view description, std::string_view command,
                        std::string_view text);
// "Server " + command + " error. Can get database connections."
std::string NoConnectionsText(std::string_view command);
// "Server " + command + " error. User is not logged in." / "... Node ..."
std::string UserNotLoggedInText(std::string_view command);
std::string NodeNotLoggedInText(std::string_view command);

}  // namespace server::core
