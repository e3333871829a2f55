/*
 * Builds the retail command unit: each feature area appends its own entries to one shared vector,
 * which is then moved into the unit returned as "retail". A new area joins by adding its call
 * here.
 */
#include "server/retail/retail_commands.h"

#include <utility>
#include <vector>

#include "server/retail/article_groups.h"
#include "server/retail/article_kinds.h"
#include "server/retail/commerce_commands.h"
#include "server/retail/price_adjustments.h"
#include "server/retail/stock_adjustments.h"

namespace server::retail {

using namespace server::core;

CommandUnit retailCommands() {
    std::vector<CommandEntry> commands;
    addArticleKindCommands(commands);
    addArticleGroupCommands(commands);
    addStockAdjustmentCommands(commands);
    addPriceAdjustmentCommands(commands);
    addCommerceCommands(commands);
    return {"retail", std::move(commands)};
}

}  // namespace server::retail
