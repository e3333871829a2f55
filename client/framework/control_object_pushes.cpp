// TControlObject: what follows other users' changes and changed rights, and
// the grid layout kept per user.

#include <QTableView>
#include <algorithm>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/control_object_caches.h"
#include "client/framework/control_object_rights.h"
#include "client/framework/grid_column_layout.h"
#include "client/framework/grid_push_merge.h"
#include "client/framework/grid_window_settings.h"
#include "client/framework/mem_table_model.h"
#include "client/net/base_client.h"
#include "client/session/sys_config_cache.h"
#include "protocol/ascii.h"

namespace client {

namespace {

constexpr char kDeletedWhileEditingText[] =
    "El dato actual que se esta modificando ha sido eliminado.";

// The key of a grid row ("" for none).
std::string rowUUID(const TControlObject& co, int row) {
    protocol::MemTable* table = co.GridDataSet.get();
    if (!table || row < 0 || row >= static_cast<int>(table->rowCount())) return {};
    const int key = table->fieldIndex("UUID");
    if (key < 0) return {};
    table->moveTo(static_cast<size_t>(row));
    return table->isNull(key) ? std::string() : table->asString(key);
}

bool ownSession(const protocol::TClientServerMessage& message) {
    TBaseClient* client = CurrentClient();
    const std::string session = message.GetAsString("SessionID");
    return client && !session.empty() && session == SysConfigOf(*client).SessionID;
}

}  // namespace

void TControlObject::ServerNotification(protocol::TClientServerMessage& message) {
    Processors.Process(message);
    const std::string server = message.GetAsString("Server");
    const bool childListsChanged =
        std::any_of(ChildListWriters.begin(), ChildListWriters.end(), [&](const std::string& w) {
            return protocol::upperAscii(w) == protocol::upperAscii(server);
        });
    if (childListsChanged) DetailCachesChangedElsewhere();
    const PushAction action =
        ClassifyPush({InsertCommand, UpdateCommand, DeleteCommand, RelatedCommands}, server);
    if (action == PushAction::None) return;
    // Kept children of an updated row are stale.
    const bool updated =
        action == PushAction::Update ||
        (action == PushAction::Insert &&
         protocol::upperAscii(server) != protocol::upperAscii(InsertCommand));  // a related one
    if (updated && !childListsChanged && message.DatasetCount() > 0) {
        DetailCachesPushed(message.Dataset(0), ownSession(message));
    }

    if (action == PushAction::Delete) {
        const std::string uuid = message.GetAsString("UUID");
        if (GridDataSet && Model) {
            BeginGridUpdate();
            const std::string focused = rowUUID(*this, CurrentRow());
            RemovePushedRow(*Model, uuid);
            if (!GridDataSet->isEmpty() && focused != uuid)
                SelectRow(std::max(0, Model->FindRow("UUID", focused)));
            EndGridUpdate();
        }
        const TControlObjectField* key = FieldByName("UUID");
        if ((Mode == TControlObjectMode::New || Mode == TControlObjectMode::Modify) && key &&
            !uuid.empty() && key->GetValue().toString().toStdString() == uuid) {
            ReleaseWindow(*this, QString::fromUtf8(kDeletedWhileEditingText));
        }
        return;
    }

    if (!GridDataSet || !Model || message.DatasetCount() < 1 || message.Dataset(0).isEmpty())
        return;
    // Under an applied saved filter the server tells which pushed rows pass it.
    if (IsFiltered() && SelectedFilterIndex() > 0) {
        RequeryPushedRows(message.Dataset(0), ownSession(message));
        return;
    }
    MergeRows(message.Dataset(0), action == PushAction::Insert, ownSession(message));
}

void TControlObject::SecurityChanged() {
    const char* needed = nullptr;
    switch (Mode) {
        case TControlObjectMode::New:
            needed = kSkNewItem;
            break;
        case TControlObjectMode::Modify:
            needed = kSkEditItem;
            break;
        case TControlObjectMode::Select:
            needed = kSkFind;
            break;
        case TControlObjectMode::Browse:
        case TControlObjectMode::NoOk:
        case TControlObjectMode::OwnWindow:
            needed = kSkBrowse;
            break;
        default:
            return;
    }
    if (!HasRight(needed)) {
        ReleaseWindow(*this, QString::fromUtf8(kNoRightsText));
        return;
    }
    ApplyFieldRights(*this);
    ApplyButtonRights(*this);
}

void TControlObject::ShowProgress(const std::string&, double) {}

void TControlObject::SaveLayout() {
    if (GridView && Settings) {
        std::vector<std::string> names;
        if (Model)
            for (const TGridColumn& c : Model->Columns()) names.push_back(c.Field);
        // A width the grid chose for its rows is not the user's.
        SaveGridColumns(*GridView, names, *Settings, SettingsKey, m_columnFit.Columns());
        SaveGridWindowSettings(*this);
        SaveFilterLayout();
    }
    DoSaveLayout();
    if (Settings) Settings->Post();
}

std::string TControlObject::ColumnLayoutText(int column) const {
    return GridView ? client::ColumnLayoutText(ColumnLayoutOf(*GridView, column)) : std::string();
}

}  // namespace client
