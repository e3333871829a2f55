#pragma once
// The part of a table controller's declaration that follows from its table
// name: the commands TABLE_ADD, _UPDATE, _DELETE and _INFO, the audit table,
// the captions, the security item, the help context and the detail frame.
// Main thread only.

#include <QTime>
#include <functional>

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

// A time field whose column is empty (or midnight) shows 00:00 when a row
// fills the frame, instead of whatever the editor held before (a new
// window's editors start at the current time, and saving would store it).
// ShowEmptyTimes does it for the current row of a record reply
// (AfterRecordLoaded); ShowEmptyTimesAsMidnight for every row the grid
// window shows, then runs `then`, if any.
void ShowEmptyTimes(TControlObject& controller, const protocol::MemTable* row);
// Shows a time in the time editor of that field.
void SetTimeControl(TControlObject& controller, const char* name, const QTime& time);
void ShowEmptyTimesAsMidnight(
    TControlObject& controller,
    std::function<void(TControlObject&, const protocol::MemTable*)> then = {});

}  // namespace client::staff
