#pragma once
// TMainFormReg ("Registro de Configuraciones"): the administrator's editor
// of the server's configuration store. The tree shows CONFIG with SYSTEM,
// USERS and COMPUTERS and every stored key under them (SYSCONFIG_ALL); the
// list shows the selected key's values with their type words. Values are
// added, changed and removed in the tree's keys; "Aplicar Cambios" posts
// exactly those edits, one SYSCONFIG_POST per scope (SYSTEM, USERS with the
// owner before the key, COMPUTERS likewise); "Deshacer Cambios" reloads.
// TFrmModificar is the typed value editor.
//
// Main thread only. The window is an MDI child of the main window.

#include <QDialog>
#include <QVariant>
#include <QWidget>
#include <memory>

class QCheckBox;
class QDateEdit;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace client {

class TBaseClient;
struct RegistryNode;

class TFrmModificar final : public QDialog {
    Q_OBJECT

  public:
    explicit TFrmModificar(QWidget* parent = nullptr);
    // Fills the editor for the type word and value; false for a type it
    // cannot edit. Show it with exec().
    bool Prepare(bool lockName, const QString& typeWord, const QVariant& value,
                 const QString& name);
    QString Name() const;
    QVariant Value() const;

  private:
    QString m_type;
    QLineEdit* m_name;
    QStackedWidget* m_pages;
    QLineEdit* m_text;
    QSpinBox* m_integer;
    QDoubleSpinBox* m_float;
    QCheckBox* m_bool;
    QDateEdit* m_date;
    QDateTimeEdit* m_dateTime;
};

class TMainFormReg final : public QWidget {
    Q_OBJECT

  public:
    explicit TMainFormReg(TBaseClient& client, QWidget* parent = nullptr);
    ~TMainFormReg() override;
    TMainFormReg(const TMainFormReg&) = delete;
    TMainFormReg& operator=(const TMainFormReg&) = delete;

    QTreeWidget* Arbol() const { return m_tree; }
    QTableWidget* Lista() const { return m_list; }
    // The tree item of a path of node texts from CONFIG's children down.
    QTreeWidgetItem* FindItem(const QStringList& path) const;

    // Edits of the selected node's key (false without a key or for an
    // unknown type); the list follows.
    bool AddValue(const QString& typeWord, const QString& name, const QVariant& value);
    bool ModifyValue(int row, const QVariant& value);
    bool RemoveValue(int row);
    // Posts the edits per scope; true when every post succeeded.
    bool Apply();
    void Undo();
    // "&Salir" and Escape: closes the window (its tab in the main window).
    void CloseWindow();

  private:
    void load();
    void fillTree(QTreeWidgetItem* item, RegistryNode& node);
    // Lists the selected node's values; the row named `current` (the value
    // just added or changed) is the current one, else the first.
    void showSelected(const QString& current = {});
    RegistryNode* selectedNode() const;
    void addByDialog(const QString& typeWord, const QVariant& initial);
    void modifyByDialog();

    TBaseClient& m_client;
    std::unique_ptr<RegistryNode> m_root;
    QTreeWidget* m_tree;
    QTableWidget* m_list;
};

// A stored value is a typed text (a type letter, then the text) or a plain
// text without one, shown as a "String" and kept plain (the type word "Text"
// of TypedText).
bool IsTypedText(const std::string& stored);
// The type word of a stored value: ValueTypeName's, "String" for a plain text.
QString StoredTypeWord(const std::string& stored);
// The stored text of a value of that type word ("" for another word; for
// "Text" the text itself, typed as a String when it starts with a type
// letter, so that it reads back as written).
std::string TypedText(const QString& typeWord, const QVariant& value);
// The value of a stored text for the editor.
QVariant EditorValue(const std::string& stored);

}  // namespace client
