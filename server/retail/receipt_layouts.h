#pragma once
// The print layouts of the commercial receipts: per receipt kind a set of
// items (SYSTEM_RECEIPTS_DESIGN: a key, at most 50 characters, unique within
// the kind, and its properties, at most 100 characters, opaque to the
// server), loaded with the VAT rates and currencies a layout editor offers,
// saved and exported; and the printed mark of a receipt. The print data a
// layout is filled with is receipt_print_data.h.
//
// Keys and properties are stored trimmed and cut to their columns; an item
// is looked up by the same trimmed and cut key it is stored under, so saving
// a long key again changes its row instead of adding another.
// One object per request, one thread.

#include <string>

#include "server/core/objects/db_base_server.h"
#include "server/staff/movement_server.h"

namespace server::retail {

// Request RECEIPT_KIND_UUID; reply dataset 0 the kind's items (UUID,
// ITEM_KEY, ITEM_PROPERTIES), 1 the live VAT rates (UUID, PERCENT) by
// percentage, 2 the live currencies (UUID, DESCRIPTION) other than the
// user's default one. A blank kind fails (code 6).
class TServerObjectSYSTEM_RECEIPT_DESIGN_LOAD final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

// Answers success and nothing else.
class TServerObjectSYSTEM_RECEIPT_DESIGN_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

// The writers of a kind's items: request RECEIPT_KIND_UUID, dataset 1 the
// items to delete (UUID), dataset 0 the items to store (ITEM_KEY,
// ITEM_PROPERTIES, UUID; an inserted row's UUID is written back into it).
class TReceiptLayoutWriter : public server::core::TDbBaseServer {
  protected:
    // Deletes, then stores, on statement 0; a row not written raises.
    void SaveItems();
};

class TServerObjectSYSTEM_RECEIPT_DESIGN_SAVE final : public TReceiptLayoutWriter {
  public:
    void Execute() override;
};

// As SAVE, answering in dataset 0 the kind's items as they were before.
class TServerObjectSYSTEM_RECEIPT_DESIGN_EXPORT final : public TReceiptLayoutWriter {
  public:
    void Execute() override;
};

// Request RECEIPT_KIND_UUID, RECEIPT_UUID: sets PRINTED "T" and the change
// stamps of the receipt in its kind's table; the push carries RECEIPT_UUID.
class TServerObjectSYSTEM_RECEIPT_DESIGN_MARK_AS_PRINTED final
    : public server::staff::TDbMovementServer {
  public:
    void Execute() override;
};

}  // namespace server::retail
