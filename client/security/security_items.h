#pragma once
// The security-item catalogue: the tree of security items (key,
// description, parent, kind, number and the systems each belongs to)
// edited as an in-memory copy of the whole item table and sent back whole
// in one request. The rights given on the items are edited in the
// permission editor.
//
// Kinds: the combo offers five kinds by index; an item of another kind
// keeps its stored kind unless the user picks one. Deleting a row marks it
// (struck out, no longer sent); it leaves the tree only once the server has
// accepted the next save, and the server keeps the stored item.
//
// Main thread only.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "client/framework/base_form.h"
#include "client/framework/control_object.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace client::security {

// The kind keys by the kind combo's index.
inline constexpr const char* kItemKinds[] = {"SK_MODULE", "SK_FIELD", "SK_REPORT", "SK_ACTION",
                                             "SK_PROCESS"};
// The system letters in their fixed order.
inline constexpr char kSystemLetters[] = "FMPCQDIW";

// One row of the item table.
struct TSecurityItemRow {
    std::string UUID;
    std::string DependsOn;
    std::string Description;
    std::string KindUUID;
    std::optional<int> KindID;  // none: a kind the combo does not offer
    std::string OldUUID;        // the stored key; empty for a new row
    std::string OnSystem;
    int ID = 0;
    bool Deleted = false;  // waits for the next save to leave the tree
};

// The combo index of a kind key, none for any other key.
std::optional<int> KindIndexOf(const std::string& kindUUID);

class TFrmSECURITY_ITEMS final : public TBaseForm {
    Q_OBJECT

  public:
    explicit TFrmSECURITY_ITEMS(QWidget* parent = nullptr);

    QTreeWidget* Tree() const { return m_tree; }
    QLineEdit* ItemUUID() const { return m_uuid; }
    QSpinBox* ItemID() const { return m_id; }
    QLineEdit* ItemDescription() const { return m_description; }
    QLineEdit* ItemParent() const { return m_parent; }
    QComboBox* ItemType() const { return m_type; }
    QCheckBox* SystemBox(int index) const { return m_systems[index]; }

  private:
    QTreeWidget* m_tree;
    QLineEdit* m_uuid;
    QSpinBox* m_id;
    QLineEdit* m_description;
    QLineEdit* m_parent;
    QComboBox* m_type;
    QCheckBox* m_systems[8];
};

extern const TFormClass TFrmSECURITY_ITEMSClass;

class TControlObjectSECURITY_ITEMS final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectSECURITY_ITEMS";
    TControlObjectSECURITY_ITEMS();

    void Save() override;
    void FrameCreated() override;
    void PrepareForm() override;

    const std::vector<TSecurityItemRow>& Rows() const { return m_rows; }
    // The current row's index, -1 when none.
    int Current() const { return m_current; }
    // Makes the row of that key current (and the tree's focused node).
    bool Focus(const std::string& uuid);

    void ShowItem();
    void AddItem();
    void ModifyItem();
    void DeleteItem();
    void RenumberItems();

  private:
    // Emit listApplied and saved (control_object.h).
    void onItemsLoaded(protocol::TClientServerMessage& reply);
    void onItemsSaved();
    // True when the editor's texts fit their columns; otherwise the first
    // too long is refused by name and focused.
    bool editorFits() const;
    // The editor's values into the row (kind kept when the combo was left
    // on an unoffered kind); false when the key is another row's.
    bool readEditor(TSecurityItemRow& row, int self) const;
    int indexOf(const std::string& uuid) const;
    void rebuildTree();
    TFrmSECURITY_ITEMS* form() const;

    std::vector<TSecurityItemRow> m_rows;
    int m_current = -1;
    int m_shownKindIndex = -1;  // the combo index ShowItem set
    bool m_filling = false;
};

}  // namespace client::security
