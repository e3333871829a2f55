/*
 * Keeps the terminal families in a vector and finds one by a linear scan, on a served model text
 * or on the driver class. Both lookups answer a pointer into that vector, so a later add() may
 * leave it dangling.
 */
#include "server/terminals/clock_model_table.h"

namespace server::terminals {

ClockModelTable::ClockModelTable(std::vector<ClockFamily> families)
    : m_families(std::move(families)) {}

void ClockModelTable::add(ClockFamily family) {
    m_families.push_back(std::move(family));
}

const ClockFamily* ClockModelTable::find(std::string_view model) const {
    for (const ClockFamily& family : m_families) {
        for (const std::string& text : family.models) {
            // When two families list the same text, the one added first wins.
            if (text == model) return &family;
        }
    }
    return nullptr;
}

const ClockFamily* ClockModelTable::findByClass(std::string_view driverClass) const {
    for (const ClockFamily& family : m_families) {
        if (family.driverClass == driverClass) return &family;
    }
    return nullptr;
}

}  // namespace server::terminals
