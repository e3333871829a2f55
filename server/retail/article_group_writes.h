#pragma once
// The writes of article groups (article_groups.h): ITEMS_GROUPS_ADD and
// ITEMS_GROUPS_MODIFY save a group with its members from the dimension
// matrix (request dataset 0: COL_UUID, COL_DESC, REQUEST_POINT, TO_REQUEST,
// COL_CHECK "T" for a member), ITEMS_GROUPS_DELETE marks a group and its
// members deleted.
//
// Members: each ticked value is an article (ART_ITEMS and base-table row)
// described as the group's DESCRIPTION, a blank and the value's
// description, with the group's BARCODE followed by the value's. A modify
// keeps the member of a value (found by group and value, a deleted one
// made live again) and marks the members of unticked values deleted. The
// list of members is written into the request (dataset 1: UUID,
// DESCRIPTION, BARCODE, COL_LINK, REQUEST_POINT, TO_REQUEST; NOT_FIRST
// true) so that the journaled request replays the same rows.
//
// Stamps: a client's request is stamped from its session whatever it
// carries (CHANGE_SESSION, CHANGE_TIMESTAMP, DEFAULT_PRICE_LIST_UUID := the
// user's default price list, and for the add STATUS "A" and a new UUID),
// and its member list is always built here: only a session-less replay
// keeps its stamps, and with NOT_FIRST its dataset 1.
//
// Cost and price: every member gets the request's COST (when the kind's
// base table has one) and, in the default price list, its PRICE; only the
// rows that differ are written, whichever member differs.
//
// A kind without a dimension, a group that does not exist (modify,
// delete), a barcode another live group or article has, all refuse before
// or instead of a write, and roll the whole request back.
// One object, one thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/retail/article_group_query.h"
#include "server/staff/movement_server.h"

namespace server::retail {

class TArticleGroupWriteServer : public server::staff::TDbMovementServer {
  protected:
    // The request's kind (resolveGroupKind) and its dimension; both refuse
    // with code 6 before anything is written.
    const ArticleKindDef& RequestKind();
    // The stamps (see above); `adding` also sets STATUS "A" and a new UUID.
    void StampGroup(bool adding);
    // Refuses with `code` when another live group has the request's BARCODE.
    void CheckGroupBarcode(const ArticleKindDef& kind, int code, bool excludeOwn);
    // Request dataset 1, built from dataset 0 unless a replay carries it.
    protocol::MemTable& MemberList(const ArticleKindDef& kind, bool modify);
    // The group row's own columns from the request, bound on statement 0.
    void BindGroupFields(const ArticleKindDef& kind);
    // Inserts or updates each member's ART_ITEMS row and base-table row.
    void SaveMembers(const ArticleKindDef& kind, protocol::MemTable& members, int code);
    // Cost and price of every member (see above); ITEM_PRICE_UUID := the
    // first member's UUID.
    void PropagateCostAndPrice(const ArticleKindDef& kind, protocol::MemTable& members);
    // The group's row of the group query as push dataset 0; reply UUID;
    // IsUpdate.
    void FinishGroup(const ArticleKindDef& kind);
    // STATUS (with `withStatus`) and the stamps of the request, on statement 0.
    void BindStamps(bool withStatus);
    // Marks the row of `table` deleted with the request's stamps; answers
    // the rows changed.
    int64_t MarkDeleted(const std::string& table, const std::string& uuid);
    // The keys of the request group's members: the active ones, or every
    // one not deleted.
    std::vector<std::string> MemberKeys(const ArticleKindDef& kind, bool activeOnly);

  private:
    bool RowExists(const std::string& sql, const std::string& uuid);
    std::shared_ptr<const ArticleKindRegistry> m_kinds;
};

class TServerObjectITEMS_GROUPS_ADD final : public TArticleGroupWriteServer {
  public:
    void Execute() override;
};

class TServerObjectITEMS_GROUPS_MODIFY final : public TArticleGroupWriteServer {
  public:
    void Execute() override;
};

class TServerObjectITEMS_GROUPS_DELETE final : public TArticleGroupWriteServer {
  public:
    void Execute() override;
};

}  // namespace server::retail
