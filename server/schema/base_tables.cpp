/*
 * Merges the three table groups into one list of pointers, sorted by name with the configuration
 * table last, and finds tables in it by exact name. The list is built once, on first use.
 */
#include "server/schema/base_tables.h"

#include <algorithm>

namespace server::schema {

const std::vector<const TableDef*>& baseTables() {
    static const std::vector<const TableDef*> kTables = [] {
        std::vector<const TableDef*> tables;
        for (const auto* group :
             {&personAndSiteTables(), &staffTables(), &securityAndConfigTables()}) {
            for (const TableDef& table : *group) tables.push_back(&table);
        }
        std::sort(tables.begin(), tables.end(), [](const TableDef* a, const TableDef* b) {
            // Exactly one of the two being the configuration table decides the order; otherwise
            // names do, which keeps the comparison consistent even for an element against itself.
            const bool aLast = a->name == kConfigTable;
            const bool bLast = b->name == kConfigTable;
            if (aLast != bLast) return bLast;
            return a->name < b->name;
        });
        return tables;
    }();
    return kTables;
}

const TableDef* findBaseTable(std::string_view name) {
    for (const TableDef* table : baseTables()) {
        if (table->name == name) return table;
    }
    return nullptr;
}

}  // namespace server::schema
