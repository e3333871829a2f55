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
// An owner (USER_UUID) holds one value per item and access definition: an
// "I" whose triple is stored already changes that row instead; the
// table's unique key makes a request that adds the same triple at the same
// time as another wait for it and change its row (refused with code 9,
// rolled back as a whole, when it cannot).
// Only after the commit are the company's rights reloaded and pushed to
// every logged-in user (SECURITY_UPDATE_CLIENT, rights_refresh.h), so a
// request that fails pushes nothing; SECURITY_APPLYCHANGES, when it
// commits, does the same.
// One object per request, one thread.

#include <string>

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

  private:
    // An "I" row of the delta: inserted, or the triple's stored row changed.
    void insertOrChange(protocol::MemTable& delta);
    // The key of the row stored for the delta row's owner, item and access
    // definition ("" when none).
    std::string storedRowOf(protocol::MemTable& delta);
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
