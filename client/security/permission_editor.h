#pragma once
// The permission editor: the tree of security items on the left; for the
// focused item the users and groups that hold an entry on it; for the
// focused entry one editor per access definition of the item's kind
// (allowed / denied / inherited, an amount, a date, a percentage). Edits
// change the in-memory model only; "Aplicar" sends what changed since the
// load (SECURITY_UPDATE) and reloads, "Aceptar" does the same and closes
// once the save succeeded, "Cerrar" drops unsaved edits.
//
// The server pushes the new permission tables to every logged-in client
// after a save; the editor never touches this client's own table.
//
// Choices where the rules leave a gap:
// - A user or group created after the editor loaded is added to the model
//   with its name read from the server, so it can be given rights without
//   reloading (which would drop the unsaved edits).
// - An access definition of a type the editor has no control for shows its
//   stored value read-only; the value is kept and sent back unchanged.
// - An item whose kind is missing from the model shows "?" as its kind and
//   no access editors.
//
// Main thread only.

#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "client/framework/base_form.h"
#include "client/framework/control_object.h"
#include "client/session/security_nodes.h"

class QButtonGroup;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace client::security {

// One access definition's editor; Tag is the definition's position in its
// kind. valueChanged(Tag) follows every change made by the user or by code.
class TFrmAccessKindBase : public QWidget {
    Q_OBJECT

  public:
    TFrmAccessKindBase(int tag, const QString& caption, QWidget* parent);
    int Tag() const { return m_tag; }
    QLabel* Label() const { return m_label; }
    // Shows the value (as the definition's type reads it).
    virtual void ShowValue(const TSSecurityAccess& value) = 0;
    // The shown value as the model stores it; unassigned when the editor
    // holds none (an ACCESS group with no button checked).
    virtual SecurityValue Value() const = 0;

  signals:
    void valueChanged(int tag);

  protected:
    QLabel* m_label;

  private:
    int m_tag;
};

class TFrmAccessKindAccess final : public TFrmAccessKindBase {
    Q_OBJECT

  public:
    TFrmAccessKindAccess(int tag, const QString& description, QWidget* parent);
    void ShowValue(const TSSecurityAccess& value) override;
    SecurityValue Value() const override;
    // RGPPERMISOS: 0 "Permitido", 1 "Denegado", 2 "Heredado".
    QButtonGroup* Permisos() const { return m_group; }

  private:
    QButtonGroup* m_group;
};

// AMOUNT (the session's currency mask) and PERCENT ("% ,0.00").
class TFrmAccessKindNumber final : public TFrmAccessKindBase {
    Q_OBJECT

  public:
    TFrmAccessKindNumber(int tag, bool percent, QWidget* parent);
    void ShowValue(const TSSecurityAccess& value) override;
    SecurityValue Value() const override;
    QDoubleSpinBox* Edit() const { return m_edit; }

  private:
    QDoubleSpinBox* m_edit;
};

class TFrmAccessKindDate final : public TFrmAccessKindBase {
    Q_OBJECT

  public:
    TFrmAccessKindDate(int tag, QWidget* parent);
    void ShowValue(const TSSecurityAccess& value) override;
    SecurityValue Value() const override;
    QDateEdit* Edit() const { return m_edit; }

  private:
    QDateEdit* m_edit;
};

// A type without an editor of its own: the stored text, read-only.
class TFrmAccessKindOther final : public TFrmAccessKindBase {
    Q_OBJECT

  public:
    TFrmAccessKindOther(int tag, const QString& description, QWidget* parent);
    void ShowValue(const TSSecurityAccess& value) override;
    SecurityValue Value() const override { return m_value; }

  private:
    QLineEdit* m_edit;
    SecurityValue m_value;
};

class TFrmSECURITY final : public TBaseForm {
    Q_OBJECT

  public:
    explicit TFrmSECURITY(QWidget* parent = nullptr);

    QTreeWidget* Tareas() const { return m_tareas; }
    QTreeWidget* Users() const { return m_users; }
    QWidget* Accesses() const { return m_accesses; }
    QVBoxLayout* AccessesLayout() const { return m_accessesLayout; }

  private:
    QTreeWidget* m_tareas;
    QTreeWidget* m_users;
    QWidget* m_accesses;
    QVBoxLayout* m_accessesLayout;
};

extern const TFormClass TFrmSECURITYClass;

class TControlObjectSECURITY final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectSECURITY";
    TControlObjectSECURITY();
    ~TControlObjectSECURITY() override;

    void Save() override;
    void FrameCreated() override;
    void PrepareForm() override;

    TSSecurityNodes& Model() { return m_model; }
    // The access editors now shown, by definition position.
    const std::vector<TFrmAccessKindBase*>& AccessFrames() const { return m_frames; }
    TSSecurityNodeKind* ShownKind() const { return m_shownKind; }
    // The focused item and entry (nullptr when none).
    TSSecurityNode* FocusedItem() const;
    TSSecurityUser* FocusedEntry() const;
    // Focuses the item row of that key; false when no row has it.
    bool FocusItem(const std::string& uuid);

    // The buttons' work. AddPerson gives the focused item an entry of the
    // person whose key the lookup returned (group: a user group).
    void AddUserClick();
    void AddGroupClick();
    void AddPerson(const std::string& personUUID, bool group);
    void RemoveClick();
    void PropagateClick();
    void ApplyChanges();

  private:
    TFrmSECURITY* form() const;
    void securityLoaded(protocol::TClientServerMessage& reply);
    void changesSaved();
    void showReplyError(protocol::TClientServerMessage& reply);
    void itemSelected();
    void entrySelected();
    void showAccessFrames(TSSecurityUser* entry);
    void frameValueChanged(int index);
    QTreeWidgetItem* addEntryRow(TSSecurityUser* entry);
    // Lists the node's entries that are not removed, in the model's order,
    // and focuses the entry of `person` (the first row without it); returns
    // the focused row.
    QTreeWidgetItem* listEntries(const TSSecurityNode& node, const TSSecurityPerson* person);
    // The person of that key, read from the server when the model lacks it.
    TSSecurityPerson* personOf(const std::string& uuid, bool group);

    TSSecurityNodes m_model;
    std::vector<TFrmAccessKindBase*> m_frames;  // owned by the window
    TSSecurityNodeKind* m_shownKind = nullptr;
    bool m_updating = false;
    bool m_closeAfterSave = false;
};

}  // namespace client::security
