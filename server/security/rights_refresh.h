#pragma once
// What follows the commit of a change to the permission data (access
// values, security items, user groups, memberships): the company's security
// caches are read again on a transaction of their own and every logged-in
// user of the company gets its new rights as the push
// SECURITY_UPDATE_CLIENT (TCompanySecurity::ReloadAndSendRights), once: a
// user already pushed these very rights since the command began (by the
// reload for the change heard from the database, which may come first) is
// not pushed them again.
//
// It runs from the object's Notify, which both roads that commit a write
// (the dispatcher and the journal replay) call only after the commit: a
// request that fails changes nothing in memory and pushes no rights. A
// failure here is written to the log and does not fail the request, whose
// change stays committed; the next refresh or login reads it.
// Threads: the request's.

#include <cstdint>
#include <optional>

#include "protocol/client_server_message.h"
#include "server/core/context/company_security.h"
#include "server/core/context/company_structure.h"

namespace server::accounts {

// Reloads the company's security caches and sends the logged-in users that
// `send` chooses their rights. Nothing for no company. Never throws.
void reloadCompanyRights(server::core::TCompanyStructure* company, server::core::RightsSend send);

// A command whose committed change reloads the rights (see above).
template <class Base>
class TRightsRefreshing : public Base {
  public:
    using Base::Base;
    // The round of the rights reloads when the command begins (its
    // connections are taken before it runs and commits).
    bool AcquireConnections() override {
        if (server::core::TCompanyStructure* company = this->Company())
            m_roundAtStart = company->Security().Round();
        return Base::AcquireConnections();
    }
    int Notify(protocol::TClientServerMessage& message) override {
        const int reached = Base::Notify(message);
        reloadCompanyRights(this->Company(),
                            m_roundAtStart
                                ? server::core::RightsSend::AllButPushedAfter(*m_roundAtStart)
                                : server::core::RightsSend::All());
        return reached;
    }

  private:
    std::optional<uint64_t> m_roundAtStart;
};

}  // namespace server::accounts
