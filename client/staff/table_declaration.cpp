/*
 * Fills a table controller from a short declaration and keeps its time editors in step with empty
 * columns. DeclareTable runs once per controller; the time helpers run later, when a row reaches
 * the frame.
 */
#include "client/staff/table_declaration.h"

#include <QSignalBlocker>
#include <QTime>
#include <QTimeEdit>
#include <string>

namespace client::staff {

void DeclareTable(TControlObject& c, const TTableDeclaration& t) {
    const std::string table = t.Table;
    c.SecurityKey = t.SecurityKey;
    c.BrowseCaption = QString::fromUtf8(t.BrowseCaption);
    c.ModifyCaption = QString::fromUtf8(t.ModifyCaption);
    c.AddCaption = QString::fromUtf8(t.AddCaption);
    // With Table "SECTOR" the four commands become SECTOR_ADD, SECTOR_UPDATE, SECTOR_DELETE and
    // SECTOR_INFO.
    c.InsertCommand = table + "_ADD";
    c.UpdateCommand = table + "_UPDATE";
    c.DeleteCommand = table + "_DELETE";
    c.InfoCommand = table + "_INFO";
    c.HelpContext = t.HelpContext;
    c.FrameClass = t.Frame;
    c.AuditTable = table;
    c.AddKeyField("UUID");
}

void ShowEmptyTimes(TControlObject& c, const protocol::MemTable* row) {
    if (!row || !row->active() || row->eof()) return;
    for (const auto& field : c.Fields) {
        if (field->Kind != TFieldKind::Time) continue;
        const int f = row->fieldIndex(field->Name);
        if (f < 0) continue;
        // A null column and a stored midnight both give 0 and are shown as 00:00; other times are
        // left to the normal fill.
        const int64_t ms =
            row->isNull(f) ? 0 : protocol::DateTime::fromDays(row->asFloat(f)).timeOfDayMs();
        if (ms == 0) SetTimeControl(c, field->Name.c_str(), QTime(0, 0));
    }
}

void SetTimeControl(TControlObject& c, const char* name, const QTime& time) {
    if (auto* edit = qobject_cast<QTimeEdit*>(c.ControlByName(name))) {
        // Signals are blocked so that filling the editor does not count as an edit.
        const QSignalBlocker quiet(edit);
        edit->setTime(time);
    }
}

void ShowEmptyTimesAsMidnight(
    TControlObject& c, std::function<void(TControlObject&, const protocol::MemTable*)> then) {
    // This replaces an OnFrameFilled set earlier; pass such a handler as `then`.
    c.OnFrameFilled = [then](TControlObject& self, const protocol::MemTable* row) {
        ShowEmptyTimes(self, row);
        if (then) then(self, row);
    };
}

}  // namespace client::staff
