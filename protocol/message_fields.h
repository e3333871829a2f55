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

// Reply codes. A requester sees a code other than kFailed only when a server
// object sets it in its reply without raising. The codes marked "raised"
// are the ones objects pass to RaiseError: the object's reply and the
// exception keep them for the log, while the requester always gets kFailed
// with the text. A raised code may share its number with a wire code of
// another meaning (kVirtualNotReserved and kBadChecksum are both 15).
namespace reply {
inline constexpr int32_t kNone = -1;  // the object set no code
inline constexpr int32_t kPush = 0;   // a message nobody asked for
inline constexpr int32_t kSuccess = 1;
inline constexpr int32_t kNotFound = 2;       // no server object of that name
inline constexpr int32_t kTimedOut = 3;       // the client's own: no reply in time
inline constexpr int32_t kFailed = 4;         // the request raised, or was refused
inline constexpr int32_t kNoConnections = 5;  // transactions not had within TimeOut
inline constexpr int32_t kFileNotFound = 6;
// Raised: a command's own rule refuses the values (a card number 0 or
// already given for the period, a reserved user id, a wrong current
// password, an item that could not be written).
inline constexpr int32_t kRefused = 6;
// A refused login: REMOTEDB_LOGIN answers it; LOGIN raises it for a wrong
// user or password.
inline constexpr int32_t kRefusedLogin = 7;
inline constexpr int32_t kNotLoggedIn = 8;
inline constexpr int32_t kDuplicate = 9;  // raised: a value that must not repeat is taken
// Raised: a row not added (by most tables also for a row not changed).
inline constexpr int32_t kNotWritten = 10;
// Raised: a row not changed, or values refused (where a command tells
// adding and changing apart).
inline constexpr int32_t kNotUpdated = 11;
// A file or directory not deleted (DEL_FILE, DEL_DIR answer it); raised: a
// row not deleted.
inline constexpr int32_t kNotDeleted = 12;
inline constexpr int32_t kNothingFound = 13;  // a search found nothing (answered or raised)
inline constexpr int32_t kBadChecksum = 15;   // EXEUPD_PUT: the file's MD5 does not match
// Raised by LOGIN: a virtual login of an account the company does not
// reserve.
inline constexpr int32_t kVirtualNotReserved = 15;
// Raised by PENDANT_MESSAGES_UPDATE: no pending message with that key.
inline constexpr int32_t kNoPendingMessage = 15;
// Raised by SYSTEM_BACKUP: no session with the support server was made.
inline constexpr int32_t kSupportUnreachable = 15;
// Raised: the row conflicts with another one (a card assignment whose
// period overlaps another assignment of the same number).
inline constexpr int32_t kConflict = 16;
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
