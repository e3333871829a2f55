#pragma once
// The kinds of the commercial receipts (codes such as "RK_FA") and the table
// that holds each kind's receipts. Receipt layouts are stored per kind; the
// print data and the printed mark read the kind's table. The table names
// come from this list only, never from a request.
// Pure functions over constants; any thread.

#include <string_view>

namespace server::retail {

// The receipt table of the kind (compared as given, without blanks around
// it), or the empty text for a kind that has none (such as "RK_TK").
std::string_view receiptTableOf(std::string_view kind);

// Sales receipts: invoices, credit and debit notes, advances and requests,
// of letters A and B.
bool isSalesReceiptKind(std::string_view kind);

}  // namespace server::retail
