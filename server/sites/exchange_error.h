#pragma once
// ExchangeError: a failure of the node exchange whose text is written for
// the user who started it (Spanish, ISO-8859-1): a peer that cannot be
// reached or answers what cannot be read, a malformed batch or cursor. The
// exchange shows this text as it is; any other failure (the library's or
// the system's own, in English) is written to the debug log and shown as a
// Spanish sentence (exchangeFailureText).
// Value type; any thread.

#include <stdexcept>
#include <string>
#include <system_error>

namespace server::sites {

class ExchangeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a user reads of a system error met while speaking to another node
// (ISO-8859-1): a Spanish sentence for the usual network failures (refused,
// reset or closed connection, no route, unknown address, deadline), and
// for any other the error's number.
std::string systemErrorText(const std::error_code& error);

}  // namespace server::sites
