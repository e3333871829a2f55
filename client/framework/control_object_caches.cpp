/*
 * Keeps the detail rows of records already visited in memory and shows them in grids beside the
 * current record. A cache row holds a key plus one serialized dataset image per item. LoadFor()
 * either unpacks a stored row at once or queries the server, and the reply is stored first and
 * unpacked from there, so both paths end in Unpack(). Items must be declared before the first
 * load, since the table structure is built from them on opening. The controller's methods load the
 * caches for CurrentUUID, collect edited rows for saving, and drop stored rows when data changes.
 */
#include "client/framework/control_object_caches.h"

#include <QTableView>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/grid_column_layout.h"
#include "client/framework/mem_table_model.h"
#include "client/net/base_client.h"
#include "protocol/ascii.h"
#include "protocol/dataset_image.h"

namespace client {

namespace {

constexpr int kKeySize = 22;

// The value CO_MODE tells the server: which window asks.
int coMode(TControlObjectMode mode) {
    switch (mode) {
        case TControlObjectMode::New:
            return 1;
        case TControlObjectMode::Modify:
            return 2;
        default:
            return 0;
    }
}

// A grid without declared columns shows every field of its table.
std::vector<TGridColumn> columnsOf(const protocol::MemTable& table) {
    std::vector<TGridColumn> columns;
    for (const protocol::FieldDef& def : table.fieldDefs()) {
        TGridColumn column;
        column.Field = def.name;
        column.Caption = QString::fromLatin1(def.name.c_str());
        columns.push_back(std::move(column));
    }
    return columns;
}

// Clears a field's required flag. Definitions change only while a table is
// closed, so the rows move through a copy.
void makeOptional(protocol::MemTable& table, int field) {
    if (!table.field(field).required) return;
    protocol::MemTable copy;
    for (int f = 0; f < table.fieldCount(); ++f) {
        protocol::FieldDef def = table.field(f);
        if (f == field) def.required = false;
        copy.addFieldDef(std::move(def));
    }
    copy.open();
    copy.copyFrom(table, false);
    // Moving the copy back keeps the table object at the same address; only its contents are
    // replaced.
    table = std::move(copy);
}

}  // namespace

// --- TControlObjectCacheItem

TControlObjectCacheItem::~TControlObjectCacheItem() {
    // The grid's model was given a pointer to Target, so it is detached while Target still exists.
    Hide();
}

// Hiding first drops the earlier connection, so repeated calls do not stack up fits. Without a
// table view of that name, or with another kind of model, the rows stay in Target and no grid
// shows them.
void TControlObjectCacheItem::Show(const TControlObject& owner) {
    Hide();
    auto* view = qobject_cast<QTableView*>(owner.ControlByName(TargetName));
    if (!view) return;
    m_model = qobject_cast<TMemTableModel*>(view->model());
    if (!m_model) return;
    // Columns declared on the model beforehand win over those derived from the table.
    if (m_model->Columns().empty()) m_model->SetColumns(columnsOf(Target));
    m_model->SetTable(&Target);
    // Captions and rows readable: fitted now, and again when the first rows
    // arrive in a list that was empty (widths the user set later stay).
    const auto fit = [view] {
        FitGridColumns(*view, std::vector<bool>(view->model()->columnCount(), true));
    };
    fit();
    // With the view as context, Qt drops the connection when the view is destroyed; the stored
    // handle lets Hide() drop it sooner.
    m_fitOnFirstRows = QObject::connect(m_model, &QAbstractItemModel::rowsInserted, view,
                                        [view, fit](const QModelIndex&, int first, int last) {
                                            // The list was empty if the inserted rows are all
                                            // there are: rows 0 to 2 with a count of 3 fit, a
                                            // later row 3 (1 against 4) does not.
                                            if (view->model()->rowCount() == last - first + 1)
                                                fit();
                                        });
}

void TControlObjectCacheItem::Hide() {
    QObject::disconnect(m_fitOnFirstRows);
    if (m_model) m_model->SetTable(nullptr);
    m_model = nullptr;
}

// --- TControlObjectCache

TControlObjectCache::TControlObjectCache(TControlObject& owner, std::string tableName,
                                         std::string keyField, std::string infoCommand)
    : m_owner(owner),
      m_tableName(std::move(tableName)),
      m_keyField(std::move(keyField)),
      m_infoCommand(std::move(infoCommand)) {}

TControlObjectCache::~TControlObjectCache() {
    // The query callbacks capture this cache, so pending ones must not outlive it; the pointer is
    // the one LoadFor() passed with the query.
    if (TBaseClient* client = CurrentClient()) client->CancelQueries(this);
}

// The position in m_items decides the item's blob column, and an item added while the table is
// open gets none. The returned reference survives later additions because the vector holds
// pointers.
TControlObjectCacheItem& TControlObjectCache::AddItem(std::string targetName, uint8_t flags,
                                                      std::string blobField, int datasetIndex,
                                                      bool kept) {
    auto item = std::make_unique<TControlObjectCacheItem>();
    item->TargetName = std::move(targetName);
    item->Flags = flags;
    item->BlobField = std::move(blobField);
    item->DatasetIndex = datasetIndex;
    item->Kept = kept;
    m_items.push_back(std::move(item));
    return *m_items.back();
}

void TControlObjectCache::open() {
    if (m_table.active()) return;
    // The structure follows the items declared by now: the key, then one
    // image per item.
    m_table.clearFieldDefs();
    // The key is column 0 and item i sits in column i + 1, so two items make three columns;
    // loaded() and Unpack() rely on this.
    m_table.addFieldDef({m_keyField, protocol::FieldType::String, kKeySize});
    for (const auto& item : m_items)
        m_table.addFieldDef({item->BlobField, protocol::FieldType::Blob});
    m_table.open();
}

// Reads cells by row number and leaves the cursor alone. A closed table gives -1, like an unknown
// key.
int TControlObjectCache::FindRow(const std::string& key) const {
    if (!m_table.active()) return -1;
    for (size_t r = 0; r < m_table.rowCount(); ++r) {
        if (m_table.cellAsString(r, 0) == key) return static_cast<int>(r);
    }
    return -1;
}

// A stored key is unpacked before this returns; otherwise the targets keep their old rows until
// the reply arrives. An empty key or a missing client changes nothing.
void TControlObjectCache::LoadFor(const std::string& key) {
    if (key.empty()) return;
    open();
    if (const int row = FindRow(key); row >= 0) {
        Unpack(static_cast<size_t>(row));
        return;
    }
    TBaseClient* client = CurrentClient();
    if (!client) return;
    protocol::TClientServerMessage& request = client->RequestMessage();
    request.Clear();
    request.SetAsString(m_keyField, key);
    request.SetAsInteger("CO_MODE", coMode(m_owner.Mode));
    client->QueryServerAsync(
        this, m_infoCommand, kFrameworkTimeout, false,
        [this](TQueryServerQueueItem& item) {
            // The targets keep the rows they showed.
            ShowError(fromWire(item.Reply.GetAsString("ERROR_MSG")), m_owner.Form);
            item.Reply.Clear();
        },
        [this](TQueryServerQueueItem& item) { loaded(item.Request, item.Reply); });
}

void TControlObjectCache::loaded(const protocol::TClientServerMessage& request,
                                 protocol::TClientServerMessage& reply) {
    // The key comes from the request that was sent, because CurrentUUID may have changed since.
    const std::string key = request.GetAsString(m_keyField);
    // The user has moved on: a late reply for another row is dropped.
    if (key != m_owner.CurrentUUID) {
        reply.Clear();
        return;
    }
    open();
    // The same key may have been requested twice before the first reply; the row stored first is
    // then reused and no duplicate is appended.
    int row = FindRow(key);
    if (row < 0) {
        m_table.append();
        m_table.setString(0, key);
        protocol::TDtsStreamConverter converter;
        for (size_t i = 0; i < m_items.size(); ++i) {
            const int index = m_items[i]->DatasetIndex;
            // An index outside the reply, such as 2 when it has two datasets, passes a null
            // dataset, and the item's column is still written.
            const protocol::MemTable* dataset =
                index >= 0 && index < reply.DatasetCount() ? &reply.Dataset(index) : nullptr;
            protocol::ByteStream image;
            converter.SaveToStream(dataset, image, protocol::kMessageDatasetFlags);
            m_table.setString(static_cast<int>(i) + 1, image.view());
        }
        row = static_cast<int>(m_table.recNo());
    }
    // The dataset pointers above point into the reply, so it is cleared only after the images are
    // stored.
    reply.Clear();
    Unpack(static_cast<size_t>(row));
}

void TControlObjectCache::Unpack(size_t row) {
    if (!m_table.active() || row >= m_table.rowCount()) return;
    m_table.moveTo(row);
    // DetailCachesReady() compares this key with CurrentUUID to tell whether the targets belong to
    // the current record.
    m_shownKey = m_table.asString(0);
    protocol::TDtsStreamConverter converter;
    for (size_t i = 0; i < m_items.size(); ++i) {
        TControlObjectCacheItem& item = *m_items[i];
        const std::string_view blob = m_table.text(static_cast<int>(i) + 1);
        protocol::ByteStream image(reinterpret_cast<const uint8_t*>(blob.data()), blob.size());
        // The handler gets a temporary table; returning true means it dealt with the rows, and the
        // item's Target and grid stay as they were.
        if (m_owner.OnDetailUnpack) {
            protocol::MemTable temporary;
            converter.LoadFromStream(image, temporary);
            if (m_owner.OnDetailUnpack(static_cast<int>(i), temporary)) continue;
            // The handler's table has already read the stream, so it is rewound for the second
            // load.
            image.seek(0);
        }
        // The model must not look at Target while it is closed, refilled and perhaps replaced by
        // makeOptional(); Show() attaches it again at the end.
        item.Hide();
        item.Target.close();
        converter.LoadFromStream(image, item.Target);
        if (!item.Target.active()) item.Target.open();
        item.Target.first();
        // New child rows get their key from the server.
        if (const int uuid = item.Target.fieldIndex("UUID"); uuid >= 0)
            makeOptional(item.Target, uuid);
        item.Show(m_owner);
    }
    if (OnUnpacked) OnUnpacked(*this);
}

void TControlObjectCache::Forget(const std::string& key) {
    const int row = FindRow(key);
    if (row < 0) return;
    const size_t position = m_table.recNo();
    m_table.moveTo(static_cast<size_t>(row));
    m_table.deleteRow();
    // Rows after the deleted one move up by one: with the cursor on 5, deleting row 2 puts it on
    // 4, while a cursor on 1 stays.
    m_table.moveTo(position > static_cast<size_t>(row) ? position - 1 : position);
}

// The structure stays open, and the targets keep the rows they show until the next load.
void TControlObjectCache::ForgetAll() {
    if (m_table.active()) m_table.emptyTable();
}

// --- The controller's side

TControlObjectCache& TControlObject::AddDetailCache(const std::string& tableName,
                                                    const std::string& keyField,
                                                    const std::string& infoCommand) {
    DetailCaches.push_back(
        std::make_unique<TControlObjectCache>(*this, tableName, keyField, infoCommand));
    return *DetailCaches.back();
}

// The cache is found by its command, so AddDetailCache() must come first; null means no cache uses
// that command. If two share it, the first gets the item.
TControlObjectCacheItem* TControlObject::AddDetailCacheItem(const std::string& targetName,
                                                            const std::string& infoCommand,
                                                            uint8_t flags,
                                                            const std::string& blobField,
                                                            int datasetIndex, bool kept) {
    for (const auto& cache : DetailCaches) {
        if (cache->InfoCommand() == infoCommand)
            return &cache->AddItem(targetName, flags, blobField, datasetIndex, kept);
    }
    return nullptr;
}

void TControlObject::LoadDetailCaches() {
    for (const auto& cache : DetailCaches) cache->LoadFor(CurrentUUID);
}

// Outside Modify nothing is waited for. In Modify, a cache still showing key A while CurrentUUID
// is B gives false, so A's rows are not taken for B's. Caches whose items are all kNotSaved do not
// count.
bool TControlObject::DetailCachesReady() const {
    if (Mode != TControlObjectMode::Modify) return true;
    for (const auto& cache : DetailCaches) {
        bool sent = false;
        for (const auto& item : cache->Items())
            sent |= !(item->Flags & cache_item_flags::kNotSaved);
        if (sent && cache->ShownKey() != CurrentUUID) return false;
    }
    return true;
}

void TControlObject::CollectDetailCaches(protocol::TClientServerMessage& request) {
    for (const auto& cache : DetailCaches) {
        for (const auto& item : cache->Items()) {
            if (item->Flags & cache_item_flags::kNotSaved) continue;
            // A target that was never unpacked is still closed; opening it lets it go along as a
            // dataset without rows.
            if (!item->Target.active()) item->Target.open();
            request.CopyDataset(item->DatasetIndex, item->Target, true);
        }
    }
}

void TControlObject::DetailCachesPushed(const protocol::MemTable& rows, bool ownSession) {
    // Reloading would replace the child rows being edited.
    if (Mode == TControlObjectMode::Modify) return;
    const int key = rows.fieldIndex("UUID");
    for (const auto& cache : DetailCaches) {
        if (!cache->Table().active()) continue;
        bool current = false;
        for (size_t r = 0; key >= 0 && r < rows.rowCount(); ++r) {
            const std::string uuid = rows.cellAsString(r, key);
            // Forgetting comes before LoadFor(), which would otherwise find the old row and unpack
            // it without asking the server. Without a UUID field nothing is forgotten.
            cache->Forget(uuid);
            current |= uuid == CurrentUUID;
        }
        if (current || ownSession) cache->LoadFor(CurrentUUID);
    }
}

void TControlObject::DetailCachesChangedElsewhere() {
    if (DetailCaches.empty()) return;
    // Stored rows go even during editing, so the next load of any key asks the server; only the
    // reload below is held back to keep the user's edits.
    for (const auto& cache : DetailCaches) cache->ForgetAll();
    const bool editing =
        Mode == TControlObjectMode::New || (Mode == TControlObjectMode::Modify && Modified);
    if (protocol::trimWhitespace(CurrentUUID).empty() || editing) return;
    for (const auto& cache : DetailCaches) cache->LoadFor(CurrentUUID);
}

}  // namespace client
