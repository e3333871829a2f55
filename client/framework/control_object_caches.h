#pragma once
// Detail caches: the child datasets of a controller's rows (a person's
// phones and addresses, for example), asked once per row and kept for the
// life of the controller, so that moving back to a row shows its children
// without asking the server again.
//
// A TControlObjectCache asks its info command for one key (the parameter
// named like the key field, CO_MODE 0 in a grid window, 1 in a new-row and
// 2 in a modify window) and keeps the reply's datasets in its cache table:
// one row per key, one blob field per item holding that dataset as a
// dataset image (TDtsStreamConverter, the messages' own format). Unpack
// copies the kept images of a key into the items' target tables.
//
// A TControlObjectCacheItem owns its target table: the rows the user sees
// and edits, and those Save sends as the item's request dataset. The frame
// shows a target through a QTableView named like the item's target (see
// TFrameBuilder::AddDetailGrid) over a TMemTableModel; Unpack binds that
// model to the table. The controller owns its caches and each cache its
// items; a cache cancels its pending requests when it is destroyed, so no
// reply reaches a closed window. Main thread only.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/client_server_message.h"
#include "protocol/mem_table.h"

namespace client {

class TControlObject;
class TMemTableModel;

// Save's refusal while a modify window still waits for the row's children.
inline constexpr char kDetailsNotLoadedText[] =
    "Los datos de detalle aún no se han recibido; intente nuevamente.";

// Flags of a cache item.
namespace cache_item_flags {
inline constexpr uint8_t kNotSaved = 0x02;  // not sent with Save
}  // namespace cache_item_flags

class TControlObjectCacheItem {
  public:
    TControlObjectCacheItem() = default;
    ~TControlObjectCacheItem();
    TControlObjectCacheItem(const TControlObjectCacheItem&) = delete;
    TControlObjectCacheItem& operator=(const TControlObjectCacheItem&) = delete;

    std::string TargetName;  // the frame's detail grid showing Target
    std::string BlobField;   // the cache table's field keeping the image
    int DatasetIndex = 0;    // in the reply and in the save request
    uint8_t Flags = 0;
    bool Kept = false;  // stored, read by nothing
    protocol::MemTable Target;

    // Shows Target in the frame's grid of TargetName, if there is one.
    void Show(const TControlObject& owner);
    // Unbinds the grid before Target changes.
    void Hide();

  private:
    QPointer<TMemTableModel> m_model;
    QMetaObject::Connection m_fitOnFirstRows;
};

class TControlObjectCache {
  public:
    TControlObjectCache(TControlObject& owner, std::string tableName, std::string keyField,
                        std::string infoCommand);
    ~TControlObjectCache();
    TControlObjectCache(const TControlObjectCache&) = delete;
    TControlObjectCache& operator=(const TControlObjectCache&) = delete;

    TControlObject& Owner() const { return m_owner; }
    const std::string& TableName() const { return m_tableName; }
    const std::string& KeyField() const { return m_keyField; }
    const std::string& InfoCommand() const { return m_infoCommand; }
    std::vector<std::unique_ptr<TControlObjectCacheItem>>& Items() { return m_items; }
    const protocol::MemTable& Table() const { return m_table; }
    // The key whose children the targets show ("" before the first Unpack).
    const std::string& ShownKey() const { return m_shownKey; }

    TControlObjectCacheItem& AddItem(std::string targetName, uint8_t flags, std::string blobField,
                                     int datasetIndex, bool kept);

    // Shows the key's children: from the cache table when it has them,
    // else asks the server. An empty key does nothing.
    void LoadFor(const std::string& key);
    // Copies the kept images of the cache row into the targets.
    void Unpack(size_t row);
    // Forgets the key's children (a push changed that row).
    void Forget(const std::string& key);
    // Forgets every key's children: the next LoadFor asks the server.
    void ForgetAll();
    // The cache row of the key, -1 when none.
    int FindRow(const std::string& key) const;

    // Called after every Unpack.
    std::function<void(TControlObjectCache&)> OnUnpacked;

  private:
    void open();
    void loaded(const protocol::TClientServerMessage& request,
                protocol::TClientServerMessage& reply);

    TControlObject& m_owner;
    std::string m_tableName;
    std::string m_keyField;
    std::string m_infoCommand;
    std::vector<std::unique_ptr<TControlObjectCacheItem>> m_items;
    protocol::MemTable m_table;
    std::string m_shownKey;
};

}  // namespace client
