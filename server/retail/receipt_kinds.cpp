/*
 * Maps a receipt kind to its table by a scan of one constant list; the sales test is derived from
 * the table's name, so a new entry needs no second list.
 */
#include "server/retail/receipt_kinds.h"

#include "protocol/ascii.h"

namespace server::retail {

namespace {

struct KindTable {
    std::string_view kind;
    std::string_view table;
};

constexpr KindTable kKindTables[] = {
    {"RK_FA", "RECEIPT_SALES_TICKETS"},   {"RK_FB", "RECEIPT_SALES_TICKETS"},
    {"RK_NA", "RECEIPT_SALES_CREDITS"},   {"RK_NB", "RECEIPT_SALES_CREDITS"},
    {"RK_DA", "RECEIPT_SALES_DEBITS"},    {"RK_DB", "RECEIPT_SALES_DEBITS"},
    {"RK_ADA", "RECEIPT_SALES_ADVANCE"},  {"RK_ADB", "RECEIPT_SALES_ADVANCE"},
    {"RK_RQA", "RECEIPT_SALES_REQUESTS"}, {"RK_RQB", "RECEIPT_SALES_REQUESTS"},
    {"RK_REM", "RECEIPT_REMITS"},         {"RK_REC", "RECEIPT_RECEIPTS"},
};

}  // namespace

// The result views constant storage, so it outlives the call and the trimmed copy.
std::string_view receiptTableOf(std::string_view kind) {
    const std::string trimmed = protocol::trimWhitespace(kind);
    for (const KindTable& k : kKindTables) {
        if (k.kind == trimmed) return k.table;
    }
    return {};
}

// An unknown kind gives an empty name, which lacks the prefix and so answers false.
bool isSalesReceiptKind(std::string_view kind) {
    const std::string_view table = receiptTableOf(kind);
    return table.starts_with("RECEIPT_SALES_");
}

}  // namespace server::retail
