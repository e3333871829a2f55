#pragma once
// MULTI_CLOCK_POST_EVENT: a punch sent by a client, from a terminal
// (REAL_RECORD "T", its ACCESS_DATETIME) or entered by hand (its
// ACCESS_DATETIME_DATE plus ACCESS_DATETIME_TIME), with the card in
// RECORD_NUMBER. It is stored through the company's punch command
// (EMPLOYEE_ACCESSES_ADD), run in this request's thread: one road for every
// new punch, so the same rule keeps one punch per card and instant (a punch
// found stored answers code 1 and stores nothing, whatever
// AVOID_DUPLICATES says), and that command journals the row and pushes it
// (dataset 0, the stored punch) to the company's clients.
//
// The change session is the requesting session's, never the request's.
// One object per request, in a request thread.

#include "server/core/objects/base_server.h"

namespace server::terminals {

class TServerObjectMULTI_CLOCK_POST_EVENT final : public server::core::TBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::terminals
