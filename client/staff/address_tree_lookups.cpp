/*
 * Opens a window on a linked level of the address tree, to pick, modify or add a row there, and
 * puts the chosen row's key into the calling controller's lookup. The caller describes the link in
 * a TOwnLookup; the parent key comes from one of its fields or from its own UUID. The lookup's
 * before and after hooks run around the window, and nothing is loaded when no row was chosen.
 */
#include "client/staff/address_tree_lookups.h"

#include "client/framework/client_helpers.h"
#include "client/framework/find_where.h"

namespace client::staff {

namespace {

constexpr size_t kKeyLength = 22;

std::string valueOf(const TControlObject& c, const std::string& field) {
    // A field the controller does not declare reads as an empty string.
    const TControlObjectField* descriptor = c.FieldByName(field);
    return descriptor ? toWire(descriptor->GetValue().toString().trimmed()) : std::string();
}

}  // namespace

void RunOwnLookup(TControlObject& c, int index, TFindItemAction kind, const TOwnLookup& own) {
    TControlObjectFindItem* item = c.FindItems(index);
    if (!item || !own.Class) return;
    if (item->OnBeforeAction) item->OnBeforeAction(*item);
    // Cleared first, so a cancelled window leaves no key from an earlier choice.
    item->Key.clear();
    const std::string parentKey =
        own.ParentKeyField.empty() ? c.CurrentUUID : valueOf(c, own.ParentKeyField);
    std::string chosen;
    switch (kind) {
        case TFindItemAction::Find: {
            const std::string where = own.ParentColumn.empty() ? std::string()
                                                               : own.ParentColumn + " = " +
                                                                     SqlQuoted(fromWire(parentKey));
            TControlObject::Find(*own.Class, own.Frame, where, &chosen);
            break;
        }
        case TFindItemAction::Modify:
            TControlObject::Edit(*own.Class, own.Frame, valueOf(c, own.ModifyKeyField), &chosen,
                                 true, own.LockedLookup);
            break;
        case TFindItemAction::New:
            if (own.PresetLookup.empty()) {
                TControlObject::New(*own.Class, own.Frame, true, &chosen);
            } else {
                // An empty parent key (a record not saved yet) opens nothing.
                TControlObject::New(*own.Class, own.Frame, true, &chosen, fromWire(parentKey),
                                    own.PresetLookup);
            }
            break;
    }
    if (!chosen.empty()) {
        // The key is set before LoadFindItem, which fills the lookup's fields from it.
        item->Key = chosen.substr(0, kKeyLength);
        c.LoadFindItem(index, {});
    }
    if (item->OnAfterAction) item->OnAfterAction(*item);
}

}  // namespace client::staff
