#pragma once
// TAdjustmentReceiptServer: the steps the adds of stock and price
// adjustment receipts share. A receipt is a header row and its lines
// (request dataset 0); it draws its number from the adjustment receipts'
// counter (kind kAdjustmentReceiptKind, one counter for stock and price
// adjustments) and its movements through the movement base.
//
// A client's request is completed before anything is written (UUID, STATUS,
// stamps, the number, each stored line's UUID), so the journaled request
// replays the same rows; a replay (CHANGE_SESSION present) keeps its own.
// One object, one thread.

#include <string>
#include <string_view>

#include "protocol/mem_table.h"
#include "server/core/tables/table_server.h"
#include "server/staff/movement_server.h"

namespace server::retail {

inline constexpr std::string_view kAdjustmentReceiptKind = "RK_STA";

// Reads of the current row of a request dataset; a column the client left
// out reads as empty or 0 (row_fields.h for texts).
double rowFloat(const protocol::MemTable& rows, std::string_view column);

class TAdjustmentReceiptServer : public server::staff::TDbMovementServer {
  protected:
    // For a client's request: CHANGE_SESSION, CHANGE_TIMESTAMP, a new UUID,
    // STATUS "A" and, with `withSessionBranch`, BRANCH_UUID := the branch of the
    // session's company. Answers whether the request was a client's.
    bool StampReceipt(bool withSessionBranch);
    // The receipt context of the movement base (MOVEMENTS_DATE := the
    // stamp, RECEIPT_UUID := UUID, the adjustment kind) and, for
    // RECEIPT_NUMBER 0, the next number (the counter advanced), written
    // into the request.
    void OpenReceipt();
    // Binds on statement `i` the header columns every adjustment has:
    // UUID, RECEIPT_NUMBER, RECEIPT_DATETIME (the date alone), BRANCH_UUID
    // (trimmed), COMMENTS (the request stream COMMENTS names), STATUS and
    // the stamps.
    void BindReceiptHeader(int i);
    // Request dataset 0, or none.
    protocol::MemTable* Lines();
    // The current line's UUID; a blank one gets a new key, written into
    // the line so the journal carries it.
    std::string LineUUID(protocol::MemTable& lines);
    // Reply UUID, the receipt's row of `list` as push dataset 0, IsUpdate 1.
    void FinishReceipt(const server::core::TableDescription& list);
};

}  // namespace server::retail
