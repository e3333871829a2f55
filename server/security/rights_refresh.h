#pragma once
// What follows the commit of a change to the permission data (access
// values, security items, user groups, memberships): the company's security
// caches are read again on a transaction of their own and every logged-in
// user of the company gets its new rights as the push
// SECURITY_UPDATE_CLIENT (TCompanySecurity::ReloadAndSendRights).
//
// It runs from the object's Notify, which both roads that commit a write
// (the dispatcher and the journal replay) call only after the commit: a
// request that fails changes nothing in memory and pushes no rights. A
// failure here is written to the log and does not fail the request, whose
// change stays committed; the next refresh or login reads it.
// Threads: the request's.

#include "protocol/client_server_message.h"

namespace server::core {
class TCompanyStructure;
}

namespace server::accounts {

// Reloads the company's security caches and sends every logged-in user its
// rights. Nothing for no company. Never throws.
void reloadCompanyRights(server::core::TCompanyStructure* company);

// A command whose committed change reloads the rights (see above).
template <class Base>
class TRightsRefreshing : public Base {
  public:
    using Base::Base;
    int Notify(protocol::TClientServerMessage& message) override {
        const int reached = Base::Notify(message);
        reloadCompanyRights(this->Company());
        return reached;
    }
};

}  // namespace server::accounts
