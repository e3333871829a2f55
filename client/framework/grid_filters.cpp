// TControlObject: the saved filters of the grid window — choosing, applying
// and clearing one, the filter dataset of the list requests, pushed rows
// re-checked by the server under an applied filter, and the filter
// settings kept with the layout. The bar's widgets are built here too.

#include "client/framework/grid_filters.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/filter_panel.h"
#include "client/framework/grid_column_layout.h"
#include "client/framework/grid_push_merge.h"
#include "client/framework/image_icons.h"
#include "client/framework/mem_table_model.h"
#include "client/net/base_client.h"
#include "client/session/control_object_filters.h"
#include "client/session/sys_config_cache.h"

namespace client {

// Builds the bar's three parts: the filter list, the space for the editors, and the apply button.
// The object names set here are what controlsOf and the TControlObject methods search for, so
// renaming one silently disconnects that part.
void BuildFilterBar(QWidget* filterPanel) {
    auto* layout = new QHBoxLayout(filterPanel);
    layout->setContentsMargins(2, 0, 2, 0);

    auto* select = new QWidget(filterPanel);
    select->setObjectName(QStringLiteral("FilterSelect"));
    auto* selectLayout = new QHBoxLayout(select);
    selectLayout->setContentsMargins(0, 0, 0, 0);
    selectLayout->addWidget(new QLabel(QStringLiteral("Filtro:"), select), 0, Qt::AlignTop);
    auto* box = new QComboBox(select);
    box->setObjectName(QStringLiteral("FilFilter"));
    box->setMinimumWidth(180);
    selectLayout->addWidget(box, 0, Qt::AlignTop);
    layout->addWidget(select, 0, Qt::AlignTop);

    auto* rows = new QWidget(filterPanel);
    rows->setObjectName(QStringLiteral("FilPanel"));
    rows->setMinimumWidth(180);
    // Hidden until BuildPanel reports that the chosen filter has something to show.
    rows->hide();
    layout->addWidget(rows, 1);

    auto* apply = new QWidget(filterPanel);
    apply->setObjectName(QStringLiteral("FilterApply"));
    auto* applyLayout = new QVBoxLayout(apply);
    applyLayout->setContentsMargins(0, 0, 0, 0);
    auto* status = new QToolButton(apply);
    status->setObjectName(QStringLiteral("FilStatus"));
    status->setCheckable(true);
    // Stays disabled while no saved filter is chosen; BuildFilters and FilterChosen enable it.
    status->setEnabled(false);
    status->setText(QStringLiteral("Aplicar"));
    status->setToolTip(QStringLiteral("Aplicar/Quitar Filtro"));
    SetImageIndex(status, kFilterImageOff);
    applyLayout->addWidget(status, 0, Qt::AlignTop);
    layout->addWidget(apply, 0, Qt::AlignTop);
    filterPanel->setFixedHeight(25);
}

int ImageIndexOf(const QObject* object) {
    // A null object and one that never had an image both give -1.
    const QVariant v = object ? object->property(kImageIndexProperty) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

void SetImageIndex(QObject* object, int image) {
    if (!object) return;
    // The number is kept as a property because an icon cannot be asked which image it came from;
    // FilterChosen reads it back through ImageIndexOf.
    object->setProperty(kImageIndexProperty, image);
    ApplyImageIcon(object, image);
}

namespace {

// The bar's widgets as found by name. A form may lack some of them, so each pointer can be null
// and is tested before use.
struct FilterControls {
    QComboBox* box = nullptr;
    QAbstractButton* status = nullptr;
    QWidget* rows = nullptr;
    QWidget* bar = nullptr;
    QAction* show = nullptr;  // TBTFILTERS
};

FilterControls controlsOf(const TControlObject& c) {
    FilterControls f;
    f.box = qobject_cast<QComboBox*>(c.ControlByName("FilFilter"));
    f.status = qobject_cast<QAbstractButton*>(c.ControlByName("FilStatus"));
    f.rows = c.ControlByName("FilPanel");
    f.bar = c.ControlByName("FilterPanel");
    if (c.Form) f.show = c.Form->findChild<QAction*>(QStringLiteral("TBTFILTERS"));
    return f;
}

// TBTFILTERS shows whether FilStatus is down.
void showStatusOnBar(const FilterControls& f) {
    if (f.show)
        SetImageIndex(f.show,
                      f.status && f.status->isChecked() ? kFilterImageOn : kFilterImageIdle);
}

// The key of a grid row ("" for none).
std::string keyOfRow(const protocol::MemTable& table, int row) {
    // A table without a UUID field gives "" for every row, as does a row number out of range.
    const int key = table.fieldIndex("UUID");
    if (key < 0 || row < 0 || row >= static_cast<int>(table.rowCount())) return {};
    return table.cellAsString(static_cast<size_t>(row), key);
}

// The UUIDs of a table's rows, in order.
std::vector<std::string> keysOf(const protocol::MemTable& table) {
    std::vector<std::string> keys;
    for (size_t r = 0; r < table.rowCount(); ++r) keys.push_back(keyOfRow(table, int(r)));
    return keys;
}

}  // namespace

// Fills the filter list, restores the filter settings kept with the layout and connects the
// widgets. It may run again to rebuild the list. It sets the applied flag and the look of the
// button but sends no request itself.
void TControlObject::BuildFilters() {
    const FilterControls f = controlsOf(*this);
    if (!f.box || !Settings) return;
    TControlObjectFilters& filters = Settings->Filters();
    {
        // On a rebuild the box is already connected. Unblocked, clear() would run FilterChosen
        // with -1, which drops the panel and, under an applied filter, sends a request for the
        // unfiltered list.
        const QSignalBlocker block(f.box);
        f.box->clear();
        for (int i = 0; i < filters.Count(); ++i) f.box->addItem(fromWire(filters.Filter(i).Name));
    }
    for (const auto& field : Fields) filters.AddField(field->Name, field->SqlExpression);
    // An edited value no longer matches the rows shown, so the button comes up with the idle
    // image. Filters().Filtered stays true, since the grid still holds the old result until the
    // button is pressed again.
    filters.OnEditorChange = [this] {
        const FilterControls now = controlsOf(*this);
        if (now.status) {
            now.status->setChecked(false);
            SetImageIndex(now.status, kFilterImageIdle);
        }
        showStatusOnBar(now);
    };
    filters.Panel = f.rows;

    // Reads go to the selected key, so this must precede the three settings read below. It is the
    // same key the column layout uses.
    Settings->SelectKey(GridLayoutKey(SettingsKey));
    const bool visible = Settings->ReadBool("FiltersVisible");
    if (f.show) f.show->setChecked(visible);
    if (f.bar) f.bar->setVisible(visible);
    int chosen = static_cast<int>(Settings->ReadInteger("LastFilter"));
    // Entry 0 stands for no filter. A stored index that no longer fits, such as 5 in a list of 3,
    // falls back to it.
    if (chosen < 0 || chosen >= filters.Count()) chosen = 0;
    {
        const QSignalBlocker block(f.box);
        f.box->setCurrentIndex(chosen);
    }
    // A stored applied flag without a saved filter to apply means nothing.
    const bool applied = chosen > 0 && Settings->ReadBool("Filtered");
    filters.Filtered = applied;
    if (f.status) f.status->setChecked(applied);
    if (chosen > 0) {
        if (f.rows) f.rows->setVisible(BuildPanel(filters, chosen));
        if (f.status) {
            f.status->setEnabled(true);
            SetImageIndex(f.status, applied ? kFilterImageOn : kFilterImageOff);
        }
    } else {
        ClearPanel(filters);
        if (f.rows) f.rows->hide();
        if (f.status) {
            f.status->setEnabled(false);
            SetImageIndex(f.status, kFilterImageOff);
        }
    }
    showStatusOnBar(f);

    // Everything above may be repeated, the connections may not: connected twice, one click on the
    // button would send two requests.
    if (m_filtersBound) return;
    m_filtersBound = true;
    connect(f.box, &QComboBox::currentIndexChanged, this, [this](int i) { FilterChosen(i); });
    if (f.status) {
        // Bound to clicked and not toggled, because setChecked emits only toggled. The many
        // setChecked calls in this class can therefore move the button without applying or
        // clearing a filter.
        connect(f.status, &QAbstractButton::clicked, this,
                [this](bool down) { FilterStatusClicked(down); });
    }
    if (f.show) {
        connect(f.show, &QAction::toggled, this, [this](bool on) {
            if (QWidget* bar = controlsOf(*this).bar) bar->setVisible(on);
        });
    }
}

// Choosing a saved filter only prepares its editors and enables the button; the rows are requested
// when the button is pressed. Choosing entry 0 also removes a filter that is in force.
void TControlObject::FilterChosen(int index) {
    const FilterControls f = controlsOf(*this);
    if (!Settings) return;
    TControlObjectFilters& filters = Settings->Filters();
    if (index > 0 && index < filters.Count()) {
        const bool rows = BuildPanel(filters, index);
        if (f.rows) f.rows->setVisible(rows);
        if (f.status) {
            f.status->setEnabled(true);
            f.status->setChecked(false);
            // If filter A is applied and B is chosen, the image goes from on to idle: the grid
            // still shows A's rows while B waits to be applied.
            SetImageIndex(f.status, ImageIndexOf(f.status) == kFilterImageOn ? kFilterImageIdle
                                                                             : kFilterImageOff);
        }
    } else {
        if (f.status) {
            f.status->setChecked(false);
            f.status->setEnabled(false);
            SetImageIndex(f.status, kFilterImageOff);
        }
        if (f.rows) f.rows->hide();
        ClearPanel(filters);
        // Without this test, going back to entry 0 would reload the list even though no filter had
        // been applied.
        if (filters.Filtered) ClearFilter();
    }
    showStatusOnBar(f);
}

// Pressing the button applies the chosen filter with the values now in its editors. Releasing it
// clears the filter, but only if one is in force, so a release without one sends nothing.
void TControlObject::FilterStatusClicked(bool down) {
    const FilterControls f = controlsOf(*this);
    if (down) {
        SetImageIndex(f.status, kFilterImageOn);
        ApplyFilter(SelectedFilterIndex());
    } else if (IsFiltered()) {
        SetImageIndex(f.status, kFilterImageOff);
        ClearFilter();
    }
    showStatusOnBar(f);
}

void TControlObject::ApplyFilter(int index) {
    if (!Settings || index <= 0 || index >= Settings->Filters().Count()) return;
    // Set before the request goes out, so IsFiltered is already true while the reply is pending.
    Settings->Filters().Filtered = true;
    // Drops this object's earlier queries, whose late replies could otherwise load over the
    // filtered rows.
    if (TBaseClient* client = CurrentClient()) client->CancelQueries(this);
    protocol::TClientServerMessage& request = RequestMessage();
    // The request message is reused between calls, so leftovers of the previous one must go before
    // it is filled.
    request.Clear();
    AddFilterDataset(request, index, true);
    // The window's own restriction travels beside the filter dataset, so the filter does not
    // replace it.
    if (!BaseWhere.empty()) request.SetAsString("WHERE", BaseWhere);
    Send(
        InfoCommand, [this](auto&, auto& reply) { searchFailed(reply); },
        [this](auto&, auto& reply) { searchLoaded(reply, {}); });
}

void TControlObject::ClearFilter() {
    // Lowered before the request, so IsFiltered already answers false when the reply is handled.
    if (Settings) Settings->Filters().Filtered = false;
    if (TBaseClient* client = CurrentClient()) client->CancelQueries(this);
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    // A select window keeps its own restriction: only the filter goes.
    if (Mode == TControlObjectMode::Select && !BaseWhere.empty())
        request.SetAsString("WHERE", "(" + BaseWhere + ")");
    Send(
        InfoCommand, [this](auto&, auto& reply) { searchFailed(reply); },
        [this](auto&, auto& reply) { searchLoaded(reply, {}); });
}

int TControlObject::SelectedFilterIndex() const {
    const auto* box = qobject_cast<QComboBox*>(ControlByName("FilFilter"));
    return box ? box->currentIndex() : -1;
}

// True only with a saved filter chosen and the button down. This differs from IsFiltered, which
// stays true after an edit has brought the button up.
bool TControlObject::FilterButtonPressed() const {
    const auto* status = qobject_cast<QAbstractButton*>(ControlByName("FilStatus"));
    return SelectedFilterIndex() > 0 && status && status->isChecked();
}

bool TControlObject::IsFiltered() const {
    return Settings && Settings->Filters().Filtered;
}

void TControlObject::AddFilterDataset(protocol::TClientServerMessage& request, int index,
                                      bool readEditors) {
    // With entry 0, or an index out of range, the request is left as it was and LastFilterIndex
    // keeps its value.
    if (!Settings || index <= 0 || index >= Settings->Filters().Count()) return;
    TControlObjectFilter& filter = Settings->Filters().Filter(index);
    // Must come before FillDataset, or the request would carry the values from before the user's
    // latest edits.
    if (readEditors) ReadEditors(filter);
    filter.FillDataset(request.Dataset(0));
    LastFilterIndex = index;
}

// Asks the server which of the pushed rows pass the chosen filter. Dataset 0 carries the filter,
// dataset 1 the pushed rows, and CheckFilter marks the request. The rows that come back are
// merged, and the pushed ones missing from the reply are removed from the list.
void TControlObject::RequeryPushedRows(const protocol::MemTable& pushed, bool ownPush) {
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    AddFilterDataset(request, SelectedFilterIndex(), true);
    request.CopyDataset(1, pushed, true);
    request.SetAsBoolean("CheckFilter", true);
    if (TBaseClient* client = CurrentClient())
        request.SetAsString("SessionID", SysConfigOf(*client).SessionID);
    Send(
        InfoCommand,
        [this](auto&, auto& reply) {
            // Copied first, because the reply is cleared before the signal is emitted.
            const int code = reply.Code;
            ShowError(fromWire(reply.GetAsString("ERROR_MSG")), Form);
            reply.Clear();
            emit requestFailed(code);
        },
        [this, ownPush, keys = keysOf(pushed)](auto&, auto& reply) {
            const bool rows = reply.DatasetCount() > 0 && !reply.Dataset(0).isEmpty();
            if (rows) MergeRows(reply.Dataset(0), true, ownPush);
            // With A, B and C pushed and A and C returned, A and C have just been merged and B is
            // dropped here. An empty reply drops all three.
            dropFilteredOut(keys, rows ? keysOf(reply.Dataset(0)) : std::vector<std::string>());
            reply.Clear();
        });
}

void TControlObject::dropFilteredOut(const std::vector<std::string>& pushed,
                                     const std::vector<std::string>& passing) {
    // Returns before BeginGridUpdate, so begin and end stay paired.
    if (!GridDataSet || !Model) return;
    // A changed row that no longer passes the filter leaves the list
    // rather than staying with its old values.
    BeginGridUpdate();
    // Key and row key are noted before anything is removed, because removals shift the row
    // numbers.
    const std::string focused = keyOfRow(*GridDataSet, CurrentRow());
    const std::string focusedRow = rowKeyOf(CurrentRow());
    bool removed = false;
    for (const std::string& key : pushed) {
        if (std::find(passing.begin(), passing.end(), key) != passing.end()) continue;
        // The call has to stand left of the ||. With removed first, the test would stop there
        // after one removal and the remaining rows would stay in the grid.
        removed = RemovePushedRow(*Model, key) >= 0 || removed;
    }
    // When the focused row was itself dropped, a negative search result becomes row 0. A grid left
    // empty selects nothing.
    if (removed && !GridDataSet->isEmpty())
        SelectRow(std::max(0, FindKeyedRow(*Model, focused, RowKeyField, focusedRow)));
    EndGridUpdate();
}

// Puts pushed rows into the grid's model, widens columns for them and then settles the focus.
// RequeryPushedRows hands it only rows that passed the filter.
void TControlObject::MergeRows(protocol::MemTable& rows, bool insert, bool ownPush) {
    if (!GridDataSet || !Model) return;
    BeginGridUpdate();
    // Taken before the merge, which may insert rows and change the row numbers.
    const std::string focused = keyOfRow(*GridDataSet, CurrentRow());
    const std::string focusedRow = rowKeyOf(CurrentRow());
    const std::vector<std::string> keys = keysOf(rows);
    const int last = MergePushedRows(*Model, rows, insert, Fields, RowKeyField);
    // A pushed row longer than those shown widens the columns the user has
    // not sized.
    if (GridView && Proxy) {
        QList<QModelIndex> merged;
        for (const std::string& key : keys) {
            const int row = key.empty() ? -1 : Model->FindRow("UUID", key);
            // The model finds source rows while Widen needs indexes of the view's model, hence the
            // mapping. A row the proxy does not show maps to an invalid index, which Widen skips.
            if (row >= 0) merged << Proxy->mapFromSource(Model->index(row, 0));
        }
        m_columnFit.Widen(*GridView, merged);
    }
    // An own change leaves the grid on the row it changed: the focused row
    // when its key is among those merged (a key with several rows, an
    // employee with two cards, keeps the row the user worked on), else the
    // last row merged (a row just added). Another user's change leaves the
    // grid where the user was.
    const bool focusedChanged =
        !focused.empty() && std::find(keys.begin(), keys.end(), focused) != keys.end();
    // With a negative last there is no merged row to go to, and the earlier focus is restored
    // instead.
    if (ownPush && last >= 0 && !focusedChanged)
        SelectRow(last);
    else if (!focused.empty())
        SelectRow(FindKeyedRow(*Model, focused, RowKeyField, focusedRow));
    EndGridUpdate();
    focusAddedRow();
}

// Writes the settings that BuildFilters reads, under the same names and key. Only the cache
// changes here.
void TControlObject::SaveFilterLayout() {
    const FilterControls f = controlsOf(*this);
    if (!f.box || !Settings) return;
    Settings->SelectKey(GridLayoutKey(SettingsKey));
    Settings->WriteBool("FiltersVisible", f.show && f.show->isChecked());
    // An empty box gives -1, which BuildFilters turns into entry 0 when it reads it back.
    Settings->WriteInteger("LastFilter", f.box->currentIndex());
    Settings->WriteBool("Filtered", Settings->Filters().Filtered);
}

}  // namespace client
