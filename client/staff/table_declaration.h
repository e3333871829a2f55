#pragma once
// The part of a table controller's declaration that follows from its table
// name: the commands TABLE_ADD, _UPDATE, _DELETE and _INFO, the audit table,
// the captions, the security item, the help context and the detail frame.
// Main thread only.

#include "client/framework/control_object.h"

namespace client::staff {

struct TTableDeclaration {
    const char* Table;
    const char* SecurityKey;
    const char* BrowseCaption;  // UTF-8
    const char* ModifyCaption;
    const char* AddCaption;
    int HelpContext;
    const TFrameClass* Frame;
};

void DeclareTable(TControlObject& controller, const TTableDeclaration& table);

}  // namespace client::staff
