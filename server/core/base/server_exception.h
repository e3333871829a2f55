#pragma once
// The exception family of the server objects. Inside a request everything
// that fails raises; only the dispatcher catches, rolls the request back and
// answers: every exception ends as a code-4 reply whose ERROR_MSG carries
// the exception's text behind the dispatcher's prefix (see reply_texts.h). The
// reply code an exception carries is what the object recorded in its own
// reply (RaiseError); it is kept for log lines and does not reach the
// requester. Exceptions outside this family (database errors, protocol
// errors, std::exception) are answered the same way; anything else is an
// internal error, answered with code 4 and written to the log.
// Value types; thread-safe.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "server/core/base/reply_texts.h"

namespace server::core {

class EServerException : public std::runtime_error {
  public:
    EServerException(int32_t replyCode, const std::string& message)
        : std::runtime_error(message), m_replyCode(replyCode) {}
    int32_t ReplyCode() const { return m_replyCode; }

  private:
    int32_t m_replyCode;
};

// Raised by TBaseServer::RaiseError with its Spanish text.
class EServerProcessException : public EServerException {
  public:
    using EServerException::EServerException;
};

}  // namespace server::core
