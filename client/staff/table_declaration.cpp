#include "client/staff/table_declaration.h"

#include <string>

namespace client::staff {

void DeclareTable(TControlObject& c, const TTableDeclaration& t) {
    const std::string table = t.Table;
    c.SecurityKey = t.SecurityKey;
    c.BrowseCaption = QString::fromUtf8(t.BrowseCaption);
    c.ModifyCaption = QString::fromUtf8(t.ModifyCaption);
    c.AddCaption = QString::fromUtf8(t.AddCaption);
    c.InsertCommand = table + "_ADD";
    c.UpdateCommand = table + "_UPDATE";
    c.DeleteCommand = table + "_DELETE";
    c.InfoCommand = table + "_INFO";
    c.HelpContext = t.HelpContext;
    c.FrameClass = t.Frame;
    c.AuditTable = table;
    c.AddKeyField("UUID");
}

}  // namespace client::staff
