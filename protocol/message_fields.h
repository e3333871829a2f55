#pragma once
// The vocabulary of the message envelope, shared by the server and the
// client: the parameter names every request, reply and push may carry, the
// reply codes (TClientServerMessage::Code) and the update kinds (IsUpdate).
// One header for every writer and reader of these fields; nothing else
// defines them. Parameter names compare without regard to case on the wire.
// Pure declarations; any thread.

#include <cstdint>
#include <string_view>

namespace protocol {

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

// Reply codes.
namespace reply {
inline constexpr int32_t kNone = -1;  // the object set no code
inline constexpr int32_t kPush = 0;   // a message nobody asked for
inline constexpr int32_t kSuccess = 1;
inline constexpr int32_t kNotFound = 2;        // no server object of that name
inline constexpr int32_t kTimedOut = 3;        // the client's own: no reply in time
inline constexpr int32_t kFailed = 4;          // the request raised
inline constexpr int32_t kNoConnections = 5;   // transactions not had within TimeOut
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

}  // namespace protocol
