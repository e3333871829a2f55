#pragma once
// The article-group tests' requests and reads: a group save with its
// dimension matrix, the sizes catalogue rows, and a matrix reply as text.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/client_server_message.h"
#include "tests/server/staff/employee_test_support.h"

namespace server::retail::testing {

// The seeded vectorial kind (base table NIBROK_ITEMS, dimension SIZE_UUID
// over ART_SIZES) and the seeded simple kind.
inline constexpr const char* kShirtKind = "*0doE6ibWHW2S0OY2U3NvK";
inline constexpr const char* kSimpleKind = "!Ql2WAnVs9i2RJCKfkSnzN";

// Three sizes whose barcodes are their names.
inline const std::vector<std::string_view> kSizeRows = {
    "INSERT INTO ART_SIZES (UUID, DESCRIPTION, BARCODE, STATUS) VALUES ('SIZE-S', 'S', 'S', 'A')",
    "INSERT INTO ART_SIZES (UUID, DESCRIPTION, BARCODE, STATUS) VALUES ('SIZE-M', 'M', 'M', 'A')",
    "INSERT INTO ART_SIZES (UUID, DESCRIPTION, BARCODE, STATUS) VALUES ('SIZE-L', 'L', 'L', 'A')"};

// One matrix row: the size, whether it is ticked, its reorder point.
struct Tick {
    std::string size;  // "S", "M", "L"
    bool member;
    std::string requestPoint = "0";
};

// An add (empty uuid) or modify of a shirt group; `message` is the request
// to fill (the tests' own RequestID helper made it).
inline void fillGroupRequest(protocol::TClientServerMessage& message, const std::string& uuid,
                             const std::string& description, const std::string& barcode,
                             double cost, double price, const std::vector<Tick>& ticks) {
    message.SetAsString("KIND_UUID", kShirtKind);
    if (!uuid.empty()) message.SetAsString("UUID", uuid);
    message.SetAsString("DESCRIPTION", description);
    message.SetAsString("BARCODE", barcode);
    message.SetAsFloat("COST", cost);
    message.SetAsFloat("PRICE", price);
    std::vector<std::vector<std::string>> rows;
    for (const Tick& t : ticks)
        rows.push_back({"SIZE-" + t.size, t.size, t.requestPoint, "1", t.member ? "T" : "F"});
    server::staff::testing::addStringTable(
        message.Dataset(0), {"COL_UUID", "COL_DESC", "REQUEST_POINT", "TO_REQUEST", "COL_CHECK"},
        rows);
}

// A matrix reply as "description:check" per row, sorted (the matrix has
// no order of its own).
inline std::vector<std::string> matrixText(protocol::MemTable& rows) {
    std::vector<std::string> text;
    for (rows.first(); !rows.eof(); rows.next())
        text.push_back(rows.asString(rows.fieldIndex("COL_DESC")) + ":" +
                       rows.asString(rows.fieldIndex("COL_CHECK")));
    std::sort(text.begin(), text.end());
    return text;
}

}  // namespace server::retail::testing
