/*
 * Loads the security items into a list of rows in memory, shows them as a tree with an editor for
 * the focused row, and sends the edited list back in one request. PrepareForm asks for the data,
 * and onItemsLoaded fills m_rows and picks the first row. The tree is only a view rebuilt from
 * m_rows: its nodes carry the row's key, and m_current is the index of the focused row, shared by
 * the button handlers. Adding, modifying, deleting and renumbering change memory alone until Save;
 * onItemsSaved then makes the sent state the new baseline.
 */
#include "client/security/security_items.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <map>

#include "client/framework/client_helpers.h"
#include "client/framework/text_limit.h"
#include "client/net/base_client.h"
#include "protocol/ascii.h"

namespace client::security {

namespace {

// Each tree node stores its row's UUID under this role, so a node is turned back into a row
// through indexOf rather than by its position in the tree.
constexpr int kKeyRole = Qt::UserRole + 1;
const char kDuplicateText[] = "YA EXISTE";

// A column that is absent or null reads as an empty string. Trimming matters because keys are
// later compared exactly, so padding on a key would separate a child from its parent.
std::string cell(const protocol::MemTable& rows, const char* column) {
    const int f = rows.fieldIndex(column);
    return f < 0 || rows.isNull(f) ? std::string() : protocol::trimWhitespace(rows.asString(f));
}

// The object name is what FrameCreated looks the button up by. Auto-default is off so that Enter
// in a dialog does not press the button.
QPushButton* button(QWidget* parent, QLayout* layout, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    layout->addWidget(b);
    return b;
}

}  // namespace

// The index returned is also the position in the type combo, which is filled from the same array.
// An unknown kind gives no value instead of a default, so readEditor can preserve it.
std::optional<int> KindIndexOf(const std::string& kindUUID) {
    for (int i = 0; i < static_cast<int>(std::size(kItemKinds)); ++i)
        if (kindUUID == kItemKinds[i]) return i;
    return std::nullopt;
}

TFrmSECURITY_ITEMS::TFrmSECURITY_ITEMS(QWidget* parent) : TBaseForm(parent) {
    setObjectName(QStringLiteral("TFrmSECURITY_ITEMS"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(QStringLiteral("Menu"), this);
    bar->setObjectName(QStringLiteral("Menu"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (auto [name, caption] : {std::pair{"TBTOK", "Aceptar"}, {"TBTCLOSE", "Cerrar"}}) {
        auto* action = new QAction(QString::fromUtf8(caption), bar);
        action->setObjectName(QString::fromLatin1(name));
        bar->addAction(action);
    }
    layout->addWidget(bar);

    auto* body = new QHBoxLayout;
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("lTareas"));
    m_tree->setHeaderLabels({QStringLiteral("TAREAS")});
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    body->addWidget(m_tree, 1);

    auto* editor = new QVBoxLayout;
    auto* form = new QFormLayout;
    m_uuid = new QLineEdit(this);
    m_uuid->setObjectName(QStringLiteral("ITEM_UUID"));
    // The limits of 22 for keys and 50 for the description equal the column sizes Save declares;
    // change them together.
    HoldTextLimit(*m_uuid, 22);
    m_id = new QSpinBox(this);
    m_id->setObjectName(QStringLiteral("ID"));
    m_id->setRange(0, 999999);
    m_description = new QLineEdit(this);
    m_description->setObjectName(QStringLiteral("ITEM_DESCRIPTION"));
    HoldTextLimit(*m_description, 50);
    m_parent = new QLineEdit(this);
    m_parent->setObjectName(QStringLiteral("ITEM_PARENT"));
    HoldTextLimit(*m_parent, 22);
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("ITEM_TYPE"));
    // Items must stay in kItemKinds order, because ShowItem and readEditor use the combo index
    // directly as the array index.
    for (const char* kind : kItemKinds) m_type->addItem(QString::fromLatin1(kind));
    form->addRow(QStringLiteral("UUID:"), m_uuid);
    form->addRow(QStringLiteral("ID:"), m_id);
    form->addRow(QStringLiteral("Descripcion:"), m_description);
    form->addRow(QStringLiteral("Padre:"), m_parent);
    form->addRow(QStringLiteral("Tipo:"), m_type);
    auto* systems = new QGridLayout;
    for (int i = 0; i < 8; ++i) {
        m_systems[i] = new QCheckBox(QString(QLatin1Char(kSystemLetters[i])), this);
        m_systems[i]->setObjectName(QStringLiteral("SYSTEM_") + QLatin1Char(kSystemLetters[i]));
        // Four boxes to a row: box 5 lands in row 1, column 1.
        systems->addWidget(m_systems[i], i / 4, i % 4);
    }
    form->addRow(QStringLiteral("Sistemas:"), systems);
    editor->addLayout(form);
    auto* buttons = new QGridLayout;
    auto* row = new QHBoxLayout;
    button(this, row, "BTADD", "Agregar");
    button(this, row, "BTMODIFY", "Modificar");
    button(this, row, "BTDELETE", "Eliminar");
    buttons->addLayout(row, 0, 0);
    auto* second = new QHBoxLayout;
    button(this, second, "Button1", "Organizar indices");
    buttons->addLayout(second, 1, 0);
    editor->addLayout(buttons);
    editor->addStretch(1);
    body->addLayout(editor);
    layout->addLayout(body, 1);
    resize(760, 520);
}

const TFormClass TFrmSECURITY_ITEMSClass{"TFrmSECURITY_ITEMS", [](QWidget* parent) -> TBaseForm* {
                                             return new TFrmSECURITY_ITEMS(parent);
                                         }};

TControlObjectSECURITY_ITEMS::TControlObjectSECURITY_ITEMS() : TControlObject(kClassName) {
    BrowseCaption = QStringLiteral("Items de seguridad");
    InsertCommand = "SECURITY_ITEMS_ADD";
    DeleteCommand = "SECURITY_ITEMS_DELETE";
    // Save sends this one command for added, modified and deleted rows alike.
    UpdateCommand = "SECURITY_ITEMS_UPDATE";
    InfoCommand = "SECURITY_INFO";
    FormClass = &TFrmSECURITY_ITEMSClass;
}

// Gives null when there is no form or it is of another class, so callers test the result before
// using it.
TFrmSECURITY_ITEMS* TControlObjectSECURITY_ITEMS::form() const {
    return qobject_cast<TFrmSECURITY_ITEMS*>(Form);
}

void TControlObjectSECURITY_ITEMS::FrameCreated() {
    TControlObject::FrameCreated();
    TFrmSECURITY_ITEMS* f = form();
    if (!f) return;
    connect(f->Tree(), &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The signal also fires while rebuildTree clears and refills the tree, and with a null
        // item when nothing is current. Reacting then would move m_current and overwrite the
        // editor fields.
        if (m_filling || !item) return;
        m_current = indexOf(item->data(0, kKeyRole).toString().toStdString());
        ShowItem();
    });
    const std::pair<const char*, void (TControlObjectSECURITY_ITEMS::*)()> buttons[] = {
        {"BTADD", &TControlObjectSECURITY_ITEMS::AddItem},
        {"BTMODIFY", &TControlObjectSECURITY_ITEMS::ModifyItem},
        {"BTDELETE", &TControlObjectSECURITY_ITEMS::DeleteItem},
        {"Button1", &TControlObjectSECURITY_ITEMS::RenumberItems}};
    for (const auto& [name, work] : buttons) {
        if (auto* b = f->findChild<QPushButton*>(QString::fromLatin1(name)))
            connect(b, &QPushButton::clicked, this, [this, work = work] { (this->*work)(); });
    }
}

void TControlObjectSECURITY_ITEMS::PrepareForm() {
    TControlObject::PrepareForm();
    RequestMessage().Clear();
    RequestMessage().SetAsBoolean("NO_FILTER", true);
    // The first handler takes a failed reply, the second a successful one; the rows are replaced
    // only on success.
    Send(
        InfoCommand,
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            ShowError(fromWire(reply.GetAsString("ERROR_MSG")));
            emit requestFailed(reply.Code);
        },
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            onItemsLoaded(reply);
        });
}

void TControlObjectSECURITY_ITEMS::onItemsLoaded(protocol::TClientServerMessage& reply) {
    m_rows.clear();
    // The items come in the second dataset. A reply with fewer datasets leaves an empty list
    // rather than failing.
    if (reply.DatasetCount() > 1) {
        protocol::MemTable& items = reply.Dataset(1);
        const int id = items.fieldIndex("ID");
        for (items.first(); !items.eof(); items.next()) {
            TSecurityItemRow row;
            row.UUID = cell(items, "UUID");
            row.Description = cell(items, "DESCRIPTION");
            row.DependsOn = cell(items, "DEPENDS_ON_ITEM_UUID");
            row.KindUUID = cell(items, "KIND_UUID");
            row.OnSystem = cell(items, "ON_SYSTEM");
            row.ID = id < 0 || items.isNull(id) ? 0 : static_cast<int>(items.asInteger(id));
            // Keeps the key as the server knows it. The user may rename the row, and Save sends
            // both keys so that the old one can still be matched.
            row.OldUUID = row.UUID;
            row.KindID = KindIndexOf(row.KindUUID);
            m_rows.push_back(std::move(row));
        }
    }
    // An index of -1 means no row is focused; ShowItem and the handlers that need a row return
    // early on it.
    m_current = m_rows.empty() ? -1 : 0;
    rebuildTree();
    ShowItem();
    emit listApplied();
}

// A linear search giving the first match or -1. Rows marked deleted are found too, so their keys
// count as taken until a save removes them.
int TControlObjectSECURITY_ITEMS::indexOf(const std::string& uuid) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].UUID == uuid) return static_cast<int>(i);
    return -1;
}

bool TControlObjectSECURITY_ITEMS::Focus(const std::string& uuid) {
    const int index = indexOf(uuid);
    if (index < 0) return false;
    m_current = index;
    rebuildTree();
    ShowItem();
    return true;
}

// The tree of the rows (children in row order; a row whose parent is no
// row is a root), focused on the current row; deleted rows struck out.
void TControlObjectSECURITY_ITEMS::rebuildTree() {
    TFrmSECURITY_ITEMS* f = form();
    if (!f) return;
    // Clearing the tree and setting the current item both emit currentItemChanged; the flag keeps
    // that handler quiet until the tree matches m_rows again.
    m_filling = true;
    QTreeWidget* tree = f->Tree();
    tree->clear();
    std::map<std::string, QTreeWidgetItem*> nodes;
    // Nodes are all created before any is attached, since a child row may come before its parent
    // in the list.
    for (const TSecurityItemRow& row : m_rows) {
        auto* node = new QTreeWidgetItem({fromWire(row.Description)});
        node->setData(0, kKeyRole, QString::fromStdString(row.UUID));
        if (row.Deleted) {
            QFont font = node->font(0);
            font.setStrikeOut(true);
            node->setFont(0, font);
        }
        nodes[row.UUID] = node;
    }
    for (const TSecurityItemRow& row : m_rows) {
        // A row that names itself as parent is put at the top level, because a node cannot be its
        // own child.
        QTreeWidgetItem* node = nodes[row.UUID];
        auto parent = nodes.find(row.DependsOn);
        if (parent != nodes.end() && parent->second != node)
            parent->second->addChild(node);
        else
            tree->addTopLevelItem(node);
    }
    tree->expandAll();
    if (m_current >= 0) tree->setCurrentItem(nodes[m_rows[m_current].UUID]);
    m_filling = false;
}

void TControlObjectSECURITY_ITEMS::ShowItem() {
    TFrmSECURITY_ITEMS* f = form();
    if (!f || m_current < 0) return;
    const TSecurityItemRow& row = m_rows[m_current];
    f->ItemUUID()->setText(fromWire(row.UUID));
    f->ItemDescription()->setText(fromWire(row.Description));
    f->ItemID()->setValue(row.ID);
    f->ItemParent()->setText(fromWire(row.DependsOn));
    // A row of unknown kind shows the first combo entry. The index shown is remembered so that
    // readEditor can tell an untouched combo from a new choice.
    m_shownKindIndex = row.KindID.value_or(0);
    f->ItemType()->setCurrentIndex(m_shownKindIndex);
    for (int i = 0; i < 8; ++i)
        f->SystemBox(i)->setChecked(row.OnSystem.find(kSystemLetters[i]) != std::string::npos);
}

// Expects an existing form, which AddItem and ModifyItem check first. One text over its limit is
// enough to stop either of them before a row changes.
bool TControlObjectSECURITY_ITEMS::editorFits() const {
    TFrmSECURITY_ITEMS* f = form();
    for (QLineEdit* edit : {f->ItemUUID(), f->ItemDescription(), f->ItemParent()})
        if (!TextFitsLimit(*edit)) return false;
    return true;
}

// Copies the editor into the row; self is the index of the row being modified, or -1 for a new
// one. The key check comes before any write, so a refusal leaves the row as it was. Modifying row
// 3 with its key unchanged finds index 3 and passes; typing the key of row 5 finds 5 and returns
// false.
bool TControlObjectSECURITY_ITEMS::readEditor(TSecurityItemRow& row, int self) const {
    TFrmSECURITY_ITEMS* f = form();
    const std::string key = protocol::trimWhitespace(toWire(f->ItemUUID()->text()));
    const int other = indexOf(key);
    if (other >= 0 && other != self) return false;
    row.UUID = key;
    row.Description = protocol::trimWhitespace(toWire(f->ItemDescription()->text()));
    row.DependsOn = protocol::trimWhitespace(toWire(f->ItemParent()->text()));
    row.ID = f->ItemID()->value();
    const int kind = f->ItemType()->currentIndex();
    // A stored kind the combo does not offer stays unless another is picked.
    const bool keepKind = self >= 0 && !row.KindID && kind == m_shownKindIndex;
    // A new row passes self as -1 and so takes the combo's kind. For a stored unknown kind shown
    // as index 0, finding 0 again leaves KindUUID as loaded.
    if (!keepKind) {
        row.KindID = kind >= 0 ? std::optional<int>(kind) : std::nullopt;
        row.KindUUID = kind >= 0 ? kItemKinds[kind] : "";
    }
    // Rebuilt from the boxes, so the letters come out in kSystemLetters order whatever order was
    // stored.
    row.OnSystem.clear();
    for (int i = 0; i < 8; ++i)
        if (f->SystemBox(i)->isChecked()) row.OnSystem += kSystemLetters[i];
    return true;
}

// The new row goes at the end of the list and gets focus. readEditor does not set OldUUID, so a
// new row carries no earlier key to the server.
void TControlObjectSECURITY_ITEMS::AddItem() {
    if (!form() || !editorFits()) return;
    TSecurityItemRow row;
    if (!readEditor(row, -1)) {
        ShowError(QString::fromLatin1(kDuplicateText));
        return;
    }
    m_rows.push_back(std::move(row));
    m_current = static_cast<int>(m_rows.size()) - 1;
    rebuildTree();
}

void TControlObjectSECURITY_ITEMS::ModifyItem() {
    if (!form() || m_current < 0 || !editorFits()) return;
    // Starts from a copy of the row so that what the editor does not show, such as OldUUID and the
    // deleted mark, is carried over.
    TSecurityItemRow changed = m_rows[m_current];
    const std::string oldKey = changed.UUID;
    if (!readEditor(changed, m_current)) {
        ShowError(QString::fromLatin1(kDuplicateText));
        return;
    }
    m_rows[m_current] = changed;
    // Children follow a parent whose key changed.
    if (changed.UUID != oldKey) {
        // If key A becomes B, rows depending on A are switched to B; otherwise rebuildTree would
        // find no parent for them and show them as roots.
        for (TSecurityItemRow& row : m_rows)
            if (row.DependsOn == oldKey) row.DependsOn = changed.UUID;
    }
    rebuildTree();
}

// Only marks the row, which stays in the tree struck out. Save leaves it out of the list it sends,
// and onItemsSaved drops it from memory.
void TControlObjectSECURITY_ITEMS::DeleteItem() {
    if (m_current < 0) return;
    m_rows[m_current].Deleted = true;
    rebuildTree();
}

// Numbers the rows from 1 in the order the tree shows them, each parent before its children. Root
// A with children B and C, followed by root D, gives 1, 2, 3 and 4.
void TControlObjectSECURITY_ITEMS::RenumberItems() {
    TFrmSECURITY_ITEMS* f = form();
    if (!f) return;
    int number = 0;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* node) {
        const int index = indexOf(node->data(0, kKeyRole).toString().toStdString());
        if (index >= 0) m_rows[index].ID = ++number;
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    for (int i = 0; i < f->Tree()->topLevelItemCount(); ++i) walk(f->Tree()->topLevelItem(i));
    // Refreshes the ID box; with the old number still in it, the next ModifyItem would write that
    // number back.
    ShowItem();
}

void TControlObjectSECURITY_ITEMS::Save() {
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    protocol::MemTable& items = request.Dataset(0);
    const std::pair<const char*, int> text[] = {{"UUID", 22},        {"DEPENDS_ON_ITEM_UUID", 22},
                                                {"DESCRIPTION", 50}, {"KIND_DESC", 50},
                                                {"KIND_UUID", 22},   {"OLD_UUID", 22},
                                                {"ON_SYSTEM", 50}};
    // The order of these definitions fixes the column positions used below: the seven texts are 0
    // to 6, KIND_ID is 7 and ID is 8.
    for (const auto& [name, size] : text)
        items.addFieldDef({name, protocol::FieldType::String, size});
    items.addFieldDef({"KIND_ID", protocol::FieldType::Integer, 0});
    items.addFieldDef({"ID", protocol::FieldType::Integer, 0});
    items.open();
    for (const TSecurityItemRow& row : m_rows) {
        if (row.Deleted) continue;
        items.append();
        items.setString(0, row.UUID);
        items.setString(1, row.DependsOn);
        items.setString(2, row.Description);
        items.setString(4, row.KindUUID);
        items.setString(5, row.OldUUID);
        items.setString(6, row.OnSystem);
        // A kind outside kItemKinds has no index, so KIND_ID is left unset and KIND_UUID alone
        // identifies it.
        if (row.KindID) items.setInteger(7, *row.KindID);
        items.setInteger(8, row.ID);
    }
    // On failure m_rows keeps its edits, deleted marks and old keys, so the same save can be tried
    // again.
    Send(
        UpdateCommand,
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            ShowError(fromWire(reply.GetAsString("ERROR_MSG")));
            emit requestFailed(reply.Code);
        },
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage&) {
            onItemsSaved();
        });
}

void TControlObjectSECURITY_ITEMS::onItemsSaved() {
    // The key is taken before the erase because indexes shift: with A deleted at 0 and B current
    // at 1, B is at 0 afterwards.
    const std::string current = m_current >= 0 ? m_rows[m_current].UUID : std::string();
    std::erase_if(m_rows, [](const TSecurityItemRow& row) { return row.Deleted; });
    // The server now knows the rows by their new keys, so the next Save must send these as the old
    // ones.
    for (TSecurityItemRow& row : m_rows) row.OldUUID = row.UUID;
    m_current = indexOf(current);
    // The focused row may itself have been deleted; focus then falls to the first row, or stays at
    // -1 when none is left.
    if (m_current < 0 && !m_rows.empty()) m_current = 0;
    rebuildTree();
    ShowItem();
    ShowInformation(QStringLiteral("La información se ha guardado correctamente!"));
    emit saved();
}

}  // namespace client::security
