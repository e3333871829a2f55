#pragma once
// Stock adjustments: receipts that record a stock count. Each line holds an
// article's stock before (STOCK_OLD) and the counted stock (ADJUST); a line
// whose count differs is stored and becomes a stock movement of the
// difference in the receipt's branch (the session company's branch for a
// client's request). Two receipt tables: any articles (ITEMS_STOCK_*) and
// the members of one article group of the seeded vectorial kind
// (ITEMS_GROUPS_STOCK_*). Receipts are only added.
//
// A line without an article whose count differs fails the receipt: a count
// is never dropped silently. So does such a line in a receipt without
// branch (a company whose server has no node yet), with a text that says
// how to give the company its node. Lines are stored with ITEM_ORDER, their
// position among the stored lines, which the line lists sort by.
// Descriptions are constants; one object, one thread.

#include "server/core/registry/server_object_registry.h"
#include "server/core/tables/table_server.h"
#include "server/retail/adjustment_receipt.h"

namespace server::retail {

extern const server::core::TableDescription kStockAdjusts;
extern const server::core::TableDescription kGroupStockAdjusts;

// The add of either table (`grouped`: the group receipts).
class TStockAdjustAddServer : public TAdjustmentReceiptServer {
  public:
    explicit TStockAdjustAddServer(bool grouped) : m_grouped(grouped) {}
    void Execute() override;

  private:
    bool m_grouped;
};

class TServerObjectITEMS_STOCK_ADD final : public TStockAdjustAddServer {
  public:
    TServerObjectITEMS_STOCK_ADD() : TStockAdjustAddServer(false) {}
};
class TServerObjectITEMS_GROUPS_STOCK_ADD final : public TStockAdjustAddServer {
  public:
    TServerObjectITEMS_GROUPS_STOCK_ADD() : TStockAdjustAddServer(true) {}
};

// The lines of one receipt (RECEIPT_UUID, echoed), in line order.
class TServerObjectITEMS_STOCK_DETAIL_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};
class TServerObjectITEMS_GROUPS_STOCK_DETAIL_INFO final
    : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

// Every live article with its stock in the session company's branch.
class TServerObjectITEMS_STOCK_ALL_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

// The members of one article group (KIND_UUID, GROUP_UUID) with their
// dimension value and their stock in the session company's branch (all
// its allotments), one row per member.
class TServerObjectITEMS_GROUPS_STOCK_ALL_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

void addStockAdjustmentCommands(std::vector<server::core::CommandEntry>& commands);

}  // namespace server::retail
