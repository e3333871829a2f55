#pragma once
// The permission editor's commands: SECURITY_INFO (the whole vocabulary:
// access definitions by item kind, items, accounts, stored values and the
// memberships in active groups: parent, member, member kind),
// SECURITY_UPDATE (the delta of access values the editor changed),
// SECURITY_APPLYCHANGES (values set by key triple) and SECURITY_GET_USER
// (an account's name).
//
// SECURITY_UPDATE reads its delta, dataset 0, by field position: UUID,
// SECURITY_ITEM_UUID, SECURITY_KIND_UUID, USER_KIND, USER_UUID,
// ACCESS_LEVEL, ACTION ("I" insert, a new UUID when empty, written back
// into the dataset so the journal replays the same row; "U" update of
// ACCESS_LEVEL; "D" delete; other actions skipped). Every value is bound.
// Only after the commit are the company's rights reloaded and pushed to
// every logged-in user (SECURITY_UPDATE_CLIENT, rights_refresh.h), so a
// request that fails pushes nothing; SECURITY_APPLYCHANGES, when it
// commits, does the same.
// One object per request, one thread.

#include "server/core/objects/db_base_server.h"
#include "server/security/rights_refresh.h"

namespace server::accounts {

class TServerObjectSECURITY_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

class TServerObjectSECURITY_UPDATE final : public TRightsRefreshing<server::core::TDbBaseServer> {
  public:
    void Execute() override;
};

class TServerObjectSECURITY_APPLYCHANGES final
    : public TRightsRefreshing<server::core::TDbBaseServer> {
  public:
    void Execute() override;
};

class TServerObjectSECURITY_GET_USER final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::accounts
