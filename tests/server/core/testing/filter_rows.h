#pragma once
// Test support: the client's filter dataset (FIELD, KIND, EXPRESSION, VALUE)
// as a list of rows, written into a request's dataset.

#include <string>
#include <vector>

#include "protocol/mem_table.h"

namespace server::core::testing {

struct FilterRow {
    std::string field;
    int kind;
    int expression;
    std::string value;
};

inline void fillFilterDataset(protocol::MemTable& t, const std::vector<FilterRow>& rows) {
    t.addFieldDef({"FIELD", protocol::FieldType::String, 160});
    t.addFieldDef({"KIND", protocol::FieldType::Integer});
    t.addFieldDef({"EXPRESSION", protocol::FieldType::Integer});
    t.addFieldDef({"VALUE", protocol::FieldType::String, 160});
    t.open();
    for (const FilterRow& r : rows) {
        t.append();
        t.setString(0, r.field);
        t.setInteger(1, r.kind);
        t.setInteger(2, r.expression);
        t.setString(3, r.value);
    }
    t.first();
}

}  // namespace server::core::testing
