/*
 * Completes, numbers and binds the header of an adjustment receipt on behalf of the commands
 * derived from this class. StampReceipt comes first, since OpenReceipt builds the movement context
 * from the UUID and timestamp in the request; BindReceiptHeader then reads both that context and
 * the request. LineUUID settles a line's key, and FinishReceipt closes the command with its
 * answer.
 */
#include "server/retail/adjustment_receipt.h"

#include "protocol/ascii.h"
#include "server/retail/session_branch.h"
#include "server/staff/row_fields.h"

namespace server::retail {

using namespace server::core;

double rowFloat(const protocol::MemTable& rows, std::string_view column) {
    const int index = rows.fieldIndex(column);
    if (index < 0 || rows.isNull(index)) return 0;
    return rows.asFloat(index);
}

// The CHANGE_SESSION test has to precede StampWhenMissing: once the stamps are filled in, a
// client's request would look like a replay and get no UUID of its own.
bool TAdjustmentReceiptServer::StampReceipt(bool withSessionBranch) {
    protocol::TClientServerMessage& request = Request();
    if (!request.GetAsString(field::kChangeSession).empty()) return false;
    StampWhenMissing();
    request.SetAsString("UUID", NewUUID());
    request.SetAsString("STATUS", "A");
    if (withSessionBranch) {
        request.SetAsString("BRANCH_UUID", sessionBranch(Session(), Company()));
    }
    return true;
}

void TAdjustmentReceiptServer::OpenReceipt() {
    protocol::TClientServerMessage& request = Request();
    SetMovementsDate(request.GetAsDateTime(field::kChangeTimestamp));
    SetReceiptUUID(request.GetAsString("UUID"));
    SetReceiptKind(kAdjustmentReceiptKind);
    // A nonzero number, as a replay carries, is kept and the counter is not touched.
    if (GetReceiptNumber() == 0) SetReceiptNumber(static_cast<double>(NextReceiptNumber(true)));
}

void TAdjustmentReceiptServer::BindReceiptHeader(int i) {
    protocol::TClientServerMessage& request = Request();
    SetParamString(i, "UUID", true, GetReceiptUUID());
    SetParamFloat(i, "RECEIPT_NUMBER", GetReceiptNumber());
    const protocol::DateTime day = request.GetAsDateTime("RECEIPT_DATETIME");
    SetParamDateTimeOrNull(i, "RECEIPT_DATETIME", day.isZero() ? day : day.date());
    SetParamString(i, "BRANCH_UUID", true,
                   protocol::trimWhitespace(request.GetAsString("BRANCH_UUID")));
    const int stream = request.GetAsInteger("COMMENTS");
    // COMMENTS holds the index of a request stream, not the text. The empty test stands beside the
    // range test so that an absent field binds null and is not taken for an index.
    if (!request.GetAsString("COMMENTS").empty() && stream >= 0 && stream < request.StreamCount())
        SetParamStream(i, "COMMENTS", request.Stream(stream));
    else
        SetParamNull(i, "COMMENTS");
    SetParamString(i, "STATUS", true, request.GetAsString("STATUS"));
    SetParamString(i, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(i, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
}

protocol::MemTable* TAdjustmentReceiptServer::Lines() {
    protocol::TClientServerMessage& request = Request();
    return request.DatasetCount() > 0 ? &request.Dataset(0) : nullptr;
}

std::string TAdjustmentReceiptServer::LineUUID(protocol::MemTable& lines) {
    std::string uuid = protocol::trimWhitespace(server::staff::rowText(lines, "UUID"));
    if (uuid.empty()) {
        uuid = NewUUID();
        server::staff::setRowText(lines, "UUID", uuid);
    }
    return uuid;
}

void TAdjustmentReceiptServer::FinishReceipt(const TableDescription& list) {
    const std::string uuid = GetReceiptUUID();
    // The read uses statement 0, so the command's own writes there must be executed by now.
    readRowThroughView(list, Statement(0), uuid, Push());
    Reply().SetAsString("UUID", uuid);
    SetUpdateKind(update::kForwardM);
}

}  // namespace server::retail
