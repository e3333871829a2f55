#pragma once
// Article labels: layouts (ART_LABELS: size and margins) with positioned
// text elements (ART_LABELS_DETAIL). An element's DESCRIPTION is printed
// as it stands, or names what the server fills in per article:
//   "Var:" + the caption of a field of the article's kind;
//   "Precio:" + a payment condition: the article's price in the
//            condition's price list, with the condition's recharge and the
//            list's discount;
//   "Cuota:" + a payment condition: one instalment of that price (no
//            recharge).
// ITEMS_LABELS_PRINT answers the layout (dataset 0) and one row of values
// per requested article (dataset 1: UUID, then per element in order
// <column>_1.., PRECIO_0.., CUOTA_0.., TXT_0..); amounts are written with
// the currency's picture (number_picture.h). Drawing is the caller's.
//
// Layouts are added and changed, never deleted. A client's add or change
// is stamped from its session before anything is written, and each new
// element's UUID is written into the request, so the journaled request
// replays the same rows. One object, one thread.

#include <vector>

#include "server/core/registry/server_object_registry.h"
#include "server/core/search/dynamic_search.h"
#include "server/core/tables/table_server.h"
#include "server/retail/dynamic_items.h"

namespace server::retail {

// The layout list (ITEMS_LABELS_INFO, filtered) and the row pushed by a
// write.
extern const server::core::TableDescription kLabels;

// The elements of one layout (LABEL_UUID, echoed).
class TServerObjectITEMS_LABELS_DETAIL_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

// The base of the add and the update.
class TLabelWriteServer : public server::staff::TDbMovementServer {
  protected:
    // Binds the element of the current row of `rows` on statement 0 with
    // the insert or the update of an element.
    void BindElement(protocol::MemTable& rows, const std::string& label);
    // The current row's UUID; a blank one gets a new key, written into
    // the row.
    std::string ElementUUID(protocol::MemTable& rows);
    // Binds the layout's own columns and stamps from the request.
    void BindLayout();
    // Push dataset 0, reply UUID, IsUpdate.
    void FinishWrite(const std::string& uuid);
};

class TServerObjectITEMS_LABELS_ADD final : public TLabelWriteServer {
  public:
    void Execute() override;
};
class TServerObjectITEMS_LABELS_UPDATE final : public TLabelWriteServer {
  public:
    void Execute() override;
};

// Layouts whose description begins with FIND_TEXT (case-insensitive).
class TServerObjectITEMS_LABELS_SEARCH final : public server::core::TServerObjectDYNAMIC_SEARCH {
  public:
    TServerObjectITEMS_LABELS_SEARCH();
};

// The placeholders a designer may place for the kind KIND_UUID.
class TServerObjectITEMS_LABELS_DESCRIPTIONS final : public TServerObjectDYNAMIC_SERVER {
  public:
    bool ReadsOnly() const override { return true; }
    void Execute() override;
};

class TServerObjectITEMS_LABELS_PRINT final : public TServerObjectDYNAMIC_ITEMS {
  public:
    bool ReadsOnly() const override { return true; }
    void Execute() override;

  private:
    // The amount of the condition for the article: the price with the
    // recharge and discount, or (`instalment`) one instalment of it,
    // written with the currency's picture (a missing price counts 0); ""
    // for a condition that does not exist. A condition without instalments
    // fails the request.
    std::string ConditionAmount(const std::string& condition, const std::string& item,
                                bool instalment);
};

void addLabelCommands(std::vector<server::core::CommandEntry>& commands);

}  // namespace server::retail
