#pragma once
// The address tree's own lookup actions: find, modify or add in the linked
// level, modally with that level's frame, limited to the children of the
// record at hand, and load the chosen row into the lookup's fields.
//
// Main thread only.

#include <string>

#include "client/framework/control_object.h"

namespace client::staff {

struct TOwnLookup {
    const TControlObjectClass* Class = nullptr;  // of the linked level
    const TFrameClass* Frame = nullptr;
    // Find: the linked level's parent column, compared with the key below
    // ("" lists every row).
    std::string ParentColumn;
    // The key of the record at hand: a descriptor's value, or this
    // record's UUID when empty.
    std::string ParentKeyField;
    // Modify: the descriptor holding the linked row's key, and the lookup
    // control locked in that window ("" locks none).
    std::string ModifyKeyField;
    std::string LockedLookup;
    // New: the lookup control preset (and locked) with the parent key; ""
    // presets nothing.
    std::string PresetLookup;
};

// Runs the action for lookup `index` of the controller.
void RunOwnLookup(TControlObject& controller, int index, TFindItemAction kind,
                  const TOwnLookup& own);

}  // namespace client::staff
