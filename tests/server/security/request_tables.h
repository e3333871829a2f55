#pragma once
// The request datasets of the account commands as the client builds them
// (the delta of access values, link and item rows), and a look into a
// PermissionTable. Shared by the in-process and the TCP tests.

#include <string>
#include <utility>
#include <vector>

#include "protocol/mem_table.h"

namespace server::accounts::testing {

// The delta of SECURITY_UPDATE: seven text fields read by position.
inline void defineDelta(protocol::MemTable& delta) {
    delta.clearFieldDefs();
    for (auto [name, size] :
         {std::pair{"UUID", 22}, std::pair{"SECURITY_ITEM_UUID", 22},
          std::pair{"SECURITY_KIND_UUID", 22}, std::pair{"USER_KIND", 1},
          std::pair{"USER_UUID", 22}, std::pair{"ACCESS_LEVEL", 50}, std::pair{"ACTION", 1}}) {
        delta.addFieldDef({name, protocol::FieldType::String, size});
    }
    delta.open();
}

inline void addDeltaRow(protocol::MemTable& delta, const std::vector<std::string>& values) {
    delta.append();
    for (size_t i = 0; i < values.size(); ++i) delta.setString(static_cast<int>(i), values[i]);
}

// A text dataset with the given fields and rows (link rows, item rows).
inline void fillTable(protocol::MemTable& table, const std::vector<std::string>& fields,
                      const std::vector<std::vector<std::string>>& rows) {
    table.clearFieldDefs();
    for (const std::string& name : fields)
        table.addFieldDef({name, protocol::FieldType::String, 50});
    table.open();
    for (const auto& row : rows) addDeltaRow(table, row);
    table.first();
}

// The PERMISSIONS of an item in a PermissionTable; empty when it has no row.
inline std::string permissionsOf(protocol::MemTable& table, const std::string& item) {
    for (table.first(); !table.eof(); table.next()) {
        if (table.asString(0) == item) return table.asString(1);
    }
    return {};
}

}  // namespace server::accounts::testing
