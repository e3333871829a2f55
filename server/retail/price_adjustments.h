#pragma once
// Price adjustments ("relevamiento de precios"): receipts that set new
// prices of articles in one price list. Each line holds the old price, the
// new one (ADJUST), a discount and a result as the caller worked them out;
// a line whose new price differs is stored and its price written into
// ART_PRICES (inserted, or updated when it differs). The header records the
// price list's discount and its currency's current rate as they stood for
// a client's request (a replay keeps what it carries). The numbering is the
// stock adjustments'. ITEMS_PRICES_ALL_INFO is the sheet a caller starts
// from: every live article of a kind (of one group, optionally) with its
// price in the list, or 0 when it has none.
// Descriptions are constants; one object, one thread.

#include <vector>

#include "server/core/registry/server_object_registry.h"
#include "server/core/tables/table_server.h"
#include "server/retail/adjustment_receipt.h"

namespace server::retail {

extern const server::core::TableDescription kPriceAdjusts;

class TServerObjectITEMS_PRICES_ADD final : public TAdjustmentReceiptServer {
  public:
    void Execute() override;

  private:
    // DISCOUNT, CURRENCY_TYPE_UUID and EXCHANGE of the request's price list
    // (0, empty and 0 for a list or rate that does not exist).
    void ReadPriceListValues();
};

class TServerObjectITEMS_PRICES_DETAIL_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

class TServerObjectITEMS_PRICES_ALL_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

void addPriceAdjustmentCommands(std::vector<server::core::CommandEntry>& commands);

}  // namespace server::retail
