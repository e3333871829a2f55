#pragma once
// The punch request a terminal driver sends, for the tests of every
// writer of punches.

#include <string>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "protocol/identifiers.h"

namespace server::staff::testing {

// EMPLOYEE_ACCESSES_ADD as the terminal drivers send it.
inline protocol::TClientServerMessage terminalPunch(int card, protocol::DateTime when,
                                                    int clock = 1,
                                                    std::string uuid = protocol::CreateUUID()) {
    protocol::TClientServerMessage r;
    r.SetAsString("SERVER", "EMPLOYEE_ACCESSES_ADD");
    r.SetAsBoolean("AVOID_DUPLICATES", true);
    r.SetAsString("UUID", uuid);
    r.SetAsDateTime("ACCESS_DATETIME", when);
    r.SetAsInteger("CARD_NUMBER", card);
    r.SetAsString("REAL_ACCESS", "T");
    r.SetAsInteger("CLOCK_NUMBER", clock);
    r.SetAsString("CHANGE_SESSION", "CLOCK_SESSION");
    r.SetAsDateTime("CHANGE_TIMESTAMP", protocol::DateTime::now());
    r.SetAsString("STATUS", "T");
    return r;
}

}  // namespace server::staff::testing
