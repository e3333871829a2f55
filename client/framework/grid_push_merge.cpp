#include "client/framework/grid_push_merge.h"

#include "client/framework/mem_table_model.h"
#include "protocol/ascii.h"

namespace client {

namespace {

constexpr char kKeyField[] = "UUID";

// Copies the pushed cell (current row) into the grid's cell (current row).
void copyCell(const protocol::MemTable& from, int source, protocol::MemTable& to, int target) {
    if (from.isNull(source)) {
        to.setNull(target);
        return;
    }
    switch (to.fieldKind(target)) {
        case protocol::CellKind::Integer:
            to.setInteger(target, from.asInteger(source));
            break;
        case protocol::CellKind::Float:
            to.setFloat(target, from.asFloat(source));
            break;
        case protocol::CellKind::Boolean:
            to.setBoolean(target, from.asBoolean(source));
            break;
        case protocol::CellKind::Text:
            to.setString(target, from.asString(source));
            break;
    }
}

}  // namespace

PushAction ClassifyPush(const PushCommands& commands, const std::string& server) {
    if (server.empty()) return PushAction::None;
    const std::string upper = protocol::upperAscii(server);
    if (!commands.Insert.empty() && protocol::upperAscii(commands.Insert) == upper)
        return PushAction::Insert;
    if (!commands.Update.empty() && protocol::upperAscii(commands.Update) == upper)
        return PushAction::Update;
    if (!commands.Delete.empty() && commands.Delete == server) return PushAction::Delete;
    for (const std::string& related : commands.Related) {
        if (related.size() < 2) continue;
        if (protocol::upperAscii(related.substr(0, related.size() - 1)) == upper)
            return related.back() == 'A' ? PushAction::Insert : PushAction::Update;
    }
    return PushAction::None;
}

int MergePushedRows(TMemTableModel& model, protocol::MemTable& pushed, bool insert,
                    const TControlObjectFields& fields) {
    protocol::MemTable* grid = model.Table();
    if (!grid || !grid->active()) return -1;
    const int pushedKey = pushed.fieldIndex(kKeyField);
    // The grid's fields paired with the pushed ones, and which keep their
    // value when the push brings none (memos and pictures).
    std::vector<std::pair<int, int>> pairs;
    std::vector<bool> keepOnNull;
    for (int f = 0; f < grid->fieldCount(); ++f) {
        const int source = pushed.fieldIndex(grid->field(f).name);
        if (source < 0) continue;
        const TControlObjectField* d = fields.FieldByName(grid->field(f).name);
        pairs.emplace_back(f, source);
        keepOnNull.push_back(d && (d->Kind == TFieldKind::Memo || d->Kind == TFieldKind::Picture));
    }
    int last = -1;
    for (pushed.first(); !pushed.eof(); pushed.next()) {
        const std::string key = pushedKey >= 0 && !pushed.isNull(pushedKey)
                                    ? pushed.asString(pushedKey)
                                    : std::string();
        int row = key.empty() ? -1 : model.FindRow(kKeyField, key);
        if (row < 0 && !insert) continue;  // an update of a row this grid does not show
        if (row < 0) row = model.AppendRow();
        if (row < 0) break;
        grid->moveTo(static_cast<size_t>(row));
        for (size_t i = 0; i < pairs.size(); ++i) {
            const auto [target, source] = pairs[i];
            if (keepOnNull[i] && pushed.isNull(source)) continue;
            copyCell(pushed, source, *grid, target);
        }
        model.RowChanged(row);
        last = row;
    }
    pushed.first();
    return last;
}

int RemovePushedRow(TMemTableModel& model, const std::string& uuid) {
    const int row = uuid.empty() ? -1 : model.FindRow(kKeyField, uuid);
    if (row >= 0) model.RemoveRow(row);
    return row;
}

}  // namespace client
