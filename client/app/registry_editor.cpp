/*
 * Shows and edits the session's configuration registry: a tree of nodes on the left, the values of
 * the selected node's key on the right. A value is a text whose first letter may give its type,
 * and the functions at the top convert between that text, a type word and a QVariant for the
 * editor dialog. load builds the tree, and each item points to its RegistryNode; the add, modify
 * and remove methods write to the key of the selected node and then rebuild the list. Apply
 * gathers the change lines of the cached keys and posts them to the server scope by scope.
 */
#include "client/app/registry_editor.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <string_view>

#include "client/framework/client_helpers.h"
#include "client/framework/date_edit.h"
#include "client/net/base_client.h"
#include "client/session/sys_config_cache.h"

namespace client {
namespace {

// Editor pages by type word; a plain text edits on the text page.
const QStringList kTypeWords = {"String", "Integer", "Float", "Boolean", "Date", "DateTime"};
constexpr char kPlainWord[] = "Text";

// Plain text shares page 0 with "String". An unknown word gives -1, which Prepare refuses. The
// order of kTypeWords is therefore also the order of the dialog's pages and of the cases in
// Prepare and Value.
int pageOf(const QString& typeWord) {
    return typeWord == QLatin1String(kPlainWord) ? 0 : kTypeWords.indexOf(typeWord);
}
// Tree items keep the address of their RegistryNode under this role.
constexpr int kNodeRole = Qt::UserRole + 1;

}  // namespace

// Looks at the first letter only: "Sol" counts as typed because of its S, while "abc" and an empty
// text are plain.
bool IsTypedText(const std::string& stored) {
    return !stored.empty() && std::string_view("SIFBDT").find(stored[0]) != std::string_view::npos;
}

// Plain text is reported as "String" too, so the type column alone cannot tell the two apart;
// ModifyValue asks IsTypedText about the stored text instead.
QString StoredTypeWord(const std::string& stored) {
    return IsTypedText(stored) ? fromWire(ValueTypeName(stored)) : QStringLiteral("String");
}

// The reverse of EditorValue: makes the stored text for a value of the given type word. Callers
// take an empty result for a typed word as a failure.
std::string TypedText(const QString& typeWord, const QVariant& value) {
    if (typeWord == QLatin1String(kPlainWord)) {
        // A plain text that would read as typed is stored typed instead.
        const std::string text = toWire(value.toString());
        // "abc" is stored as it is, but "Sol" becomes "SSol", which EditorValue turns back into
        // "Sol". Without the added S the first letter would be lost on reading.
        return IsTypedText(text) ? "S" + text : text;
    }
    // A throwaway key does the formatting, so the text has the very form the key's own Write
    // methods give it. At most one of the conditions below holds.
    TSysConfigKey key("");
    if (typeWord == "String") key.WriteString("v", toWire(value.toString()));
    if (typeWord == "Integer") key.WriteInteger("v", value.toLongLong());
    if (typeWord == "Float") key.WriteFloat("v", value.toDouble());
    if (typeWord == "Boolean") key.WriteBool("v", value.toBool());
    if (typeWord == "Date") key.WriteDate("v", ToWireDateTime(value.toDateTime()));
    if (typeWord == "DateTime") key.WriteDateTime("v", ToWireDateTime(value.toDateTime()));
    return key.Stored("v");
}

// Typed texts go through the parser for their letter; a plain text is returned whole. Both D and T
// come back as date and time values, which is why the dialog's date page also works with a
// QDateTime.
QVariant EditorValue(const std::string& stored) {
    if (!IsTypedText(stored)) return fromWire(stored);
    switch (stored[0]) {
        case 'S':
            return fromWire(stored.substr(1));
        case 'I':
            return QVariant::fromValue<qlonglong>(TSysConfigKey::ParseInteger(stored));
        case 'F':
            return TSysConfigKey::ParseFloat(stored);
        case 'B':
            return TSysConfigKey::IsTrue(stored);
        case 'D':
            return FromWireDateTime(TSysConfigKey::ParseDate(stored));
        case 'T':
            return FromWireDateTime(TSysConfigKey::ParseTimestamp(stored));
        // Not reached: IsTypedText lets through just the six letters handled above.
        default:
            return {};
    }
}

// Builds one editor widget per type on stacked pages. The dialog is not ready for use until
// Prepare has chosen the page.
TFrmModificar::TFrmModificar(QWidget* parent) : QDialog(parent) {
    setWindowTitle("FrmModificar");
    auto* form = new QFormLayout(this);
    m_name = new QLineEdit(this);
    m_name->setObjectName("NOMBRE");
    form->addRow(QStringLiteral("Nombre:"), m_name);
    m_pages = new QStackedWidget(this);
    m_text = new QLineEdit(m_pages);
    m_integer = new QSpinBox(m_pages);
    // A spin box goes from 0 to 99 unless told otherwise and would pull a stored 5000 down to 99.
    m_integer->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    m_float = new QDoubleSpinBox(m_pages);
    m_float->setRange(-1e12, 1e12);
    // The default of two decimals would turn 0.001 into 0.00.
    m_float->setDecimals(6);
    m_bool = new QCheckBox(QStringLiteral("Verdadero"), m_pages);
    m_date = new client::TDateEdit(m_pages);
    m_date->setDisplayFormat("dd/MM/yyyy");
    m_dateTime = new client::TDateTimeEdit(m_pages);
    m_dateTime->setDisplayFormat("dd/MM/yyyy H:mm:ss");
    // The order of this list sets the page numbers: text 0, integer 1, float 2, boolean 3, date 4,
    // date and time 5. It must stay in step with kTypeWords.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_text, m_integer, m_float, m_bool, m_date, m_dateTime}) {
        m_pages->addWidget(w);
    }
    form->addRow(QStringLiteral("Valor:"), m_pages);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// Must succeed before the dialog is run, since Value reads the page for the type kept here. For an
// unknown type word it returns false and leaves the dialog as it was. With lockName the name is
// shown but cannot be edited.
bool TFrmModificar::Prepare(bool lockName, const QString& typeWord, const QVariant& value,
                            const QString& name) {
    const int page = pageOf(typeWord);
    if (page < 0) return false;
    m_type = typeWord;
    m_name->setEnabled(!lockName);
    m_name->setText(name);
    m_pages->setCurrentIndex(page);
    switch (page) {
        case 0:
            m_text->setText(value.toString());
            break;
        case 1:
            m_integer->setValue(value.toInt());
            break;
        case 2:
            m_float->setValue(value.toDouble());
            break;
        case 3:
            m_bool->setChecked(value.toBool());
            break;
        case 4:
            m_date->setDate(value.toDateTime().date());
            break;
        default:
            m_dateTime->setDateTime(value.toDateTime());
            break;
    }
    return true;
}

QString TFrmModificar::Name() const {
    return m_name->text();
}

// Reads the page chosen by the last Prepare; the other pages may hold old or default contents.
QVariant TFrmModificar::Value() const {
    switch (pageOf(m_type)) {
        case 0:
            return m_text->text();
        case 1:
            return m_integer->value();
        case 2:
            return m_float->value();
        case 3:
            return m_bool->isChecked();
        case 4:
            // With a valid date and no time Qt takes midnight, the same form the menu's initial
            // date has.
            return QDateTime(m_date->date(), QTime());
        default:
            return m_dateTime->dateTime();
    }
}

// The signals are connected before load runs, and load comes last because it needs both the tree
// and the list.
TMainFormReg::TMainFormReg(TBaseClient& client, QWidget* parent)
    : QWidget(parent), m_client(client), m_root(std::make_unique<RegistryNode>()) {
    setWindowTitle(QStringLiteral("Registro de Configuraciones"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    layout->addWidget(bar);
    auto* split = new QSplitter(this);
    layout->addWidget(split, 1);
    m_tree = new QTreeWidget(split);
    m_tree->setHeaderHidden(true);
    m_list = new QTableWidget(0, 3, split);
    m_list->setHorizontalHeaderLabels(
        {QStringLiteral("Nombre"), QStringLiteral("DataType"), QStringLiteral("Valor")});
    // Cells cannot be typed into, so a change has to pass through the dialog and ModifyValue,
    // where the type is kept.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->horizontalHeader()->setStretchLastSection(true);
    split->setStretchFactor(1, 2);

    bar->addAction(QStringLiteral("Aplicar Cambios"), this, [this] {
        if (!Apply())
            ShowError(RequestErrorText(m_client.ReplyMessage().Code,
                                       m_client.ReplyMessage().GetAsString("ERROR_MSG")),
                      this);
    });
    bar->addAction(QStringLiteral("Deshacer Cambios"), this, [this] { Undo(); });
    auto* add = new QMenu(QStringLiteral("Agregar"), this);
    const std::pair<const char*, const char*> adds[] = {
        {"Valor Alfanumerico", "String"}, {"Valor Entero", "Integer"},
        {"Valor Real", "Float"},          {"Valor Booleano", "Boolean"},
        {"Valor Fecha", "Date"},          {"Valor Fecha/Hora", "DateTime"}};
    for (auto [caption, word] : adds) {
        // A copy for the handler, which runs long after the loop and its variables are gone.
        const QString type = word;
        add->addAction(QString::fromUtf8(caption), this, [this, type] {
            // The starting value has the kind the page for this type expects; the two date types
            // start at today's midnight and at the present moment.
            QVariant initial;
            if (type == "String") initial = QString();
            if (type == "Integer") initial = 0;
            if (type == "Float") initial = 0.0;
            if (type == "Boolean") initial = false;
            if (type == "Date") initial = QDateTime(QDate::currentDate(), QTime());
            if (type == "DateTime") initial = QDateTime::currentDateTime();
            addByDialog(type, initial);
        });
    }
    auto* addButton = new QToolButton(bar);
    addButton->setText(QStringLiteral("Agregar"));
    addButton->setMenu(add);
    addButton->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(addButton);
    bar->addAction(QStringLiteral("Modificar Registro"), this, [this] { modifyByDialog(); });
    bar->addAction(QStringLiteral("Eliminar Registro"), this,
                   [this] { RemoveValue(m_list->currentRow()); });
    bar->addAction(QStringLiteral("&Salir"), this, [this] { CloseWindow(); })
        ->setObjectName(QStringLiteral("AccionSalir"));
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { CloseWindow(); });
    // Escape works only while the focus is in this widget or its children, so pressing it
    // elsewhere in the main window does not close the editor.
    escape->setContext(Qt::WidgetWithChildrenShortcut);

    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { showSelected(); });
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this] { modifyByDialog(); });
    load();
}

TMainFormReg::~TMainFormReg() = default;

void TMainFormReg::CloseWindow() {
    // Inside the main window the tab is the window: closing only this
    // widget would leave an empty tab behind.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        sub->close();
        return;
    }
    close();
}

// The tree is emptied first because its items hold bare pointers to the nodes under m_root, which
// are about to be loaded and perhaps erased.
void TMainFormReg::load() {
    m_tree->clear();
    m_list->setRowCount(0);
    SysConfigOf(m_client).LoadRegistryTree(*m_root);
    // The system scope is the administrator's only.
    if (!SysConfigOf(m_client).IsAdministrator()) {
        // Done before fillTree, so no tree item is ever made for a node that is erased here. Only
        // direct children of the root are looked at.
        std::erase_if(m_root->Children, [](const auto& c) { return c->Text == "SYSTEM"; });
    }
    auto* top = new QTreeWidgetItem(m_tree, {fromWire(m_root->Text)});
    fillTree(top, *m_root);
    top->setExpanded(true);
}

// Goes down the nodes recursively and mirrors each as an item. The items do not own the nodes:
// m_root must outlive them, and a node must not be freed while its item can still be selected.
void TMainFormReg::fillTree(QTreeWidgetItem* item, RegistryNode& node) {
    item->setData(0, kNodeRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(&node)));
    for (auto& child : node.Children) {
        fillTree(new QTreeWidgetItem(item, {fromWire(child->Text)}), *child);
    }
}

// Follows the captions below the top item, one level per part: {"USERS", "ANA"} finds the child
// "USERS" and then its child "ANA". An empty path gives the top item. Once a part is not found,
// the result stays null for the rest of the path.
QTreeWidgetItem* TMainFormReg::FindItem(const QStringList& path) const {
    QTreeWidgetItem* item = m_tree->topLevelItem(0);
    for (const QString& part : path) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; item && i < item->childCount() && !next; ++i) {
            if (item->child(i)->text(0) == part) next = item->child(i);
        }
        item = next;
    }
    return item;
}

// Null when no item is current, so each caller checks it, along with the Key, which a node that
// only groups others may lack.
RegistryNode* TMainFormReg::selectedNode() const {
    QTreeWidgetItem* item = m_tree->currentItem();
    return item ? reinterpret_cast<RegistryNode*>(item->data(0, kNodeRole).value<quintptr>())
                : nullptr;
}

// Rebuilds the list from the selected node's key, one row per value in the key's order. The row
// named by the argument becomes current; with no name, or one that is not found, it is the first
// row.
void TMainFormReg::showSelected(const QString& current) {
    m_list->setRowCount(0);
    RegistryNode* node = selectedNode();
    if (!node || !node->Key) return;
    for (int i = 0; i < node->Key->Count(); ++i) {
        const std::string& stored = node->Key->RawValue(i);
        const int row = m_list->rowCount();
        m_list->insertRow(row);
        m_list->setItem(row, 0, new QTableWidgetItem(fromWire(node->Key->Names(i))));
        m_list->setItem(row, 1, new QTableWidgetItem(StoredTypeWord(stored)));
        // The value column shows the text without its type letter: "SSol" appears as "Sol". It is
        // for reading only; editing starts again from the stored text.
        m_list->setItem(
            row, 2,
            new QTableWidgetItem(fromWire(IsTypedText(stored) ? stored.substr(1) : stored)));
    }
    if (m_list->rowCount() == 0) return;
    int row = 0;
    if (!current.isEmpty()) {
        // The search covers all columns, and a value or type may read the same as the name sought,
        // hence the test for column 0 below. Without the case flag a fixed-string match would
        // ignore case.
        const QList<QTableWidgetItem*> named =
            m_list->findItems(current, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        for (const QTableWidgetItem* item : named)
            if (item->column() == 0) {
                row = item->row();
                break;
            }
    }
    // Leaves a current row behind, which the modify and remove buttons act on.
    m_list->setCurrentCell(row, 0);
}

// Refuses when no key is selected, the name is empty or the type word yields no text. On success
// the new value becomes the current row.
bool TMainFormReg::AddValue(const QString& typeWord, const QString& name, const QVariant& value) {
    RegistryNode* node = selectedNode();
    const std::string stored = TypedText(typeWord, value);
    if (!node || !node->Key || stored.empty() || name.isEmpty()) return false;
    node->Key->SetStored(toWire(name), stored);
    showSelected(name);
    return true;
}

// The row is a row of the list as last built; the name in its first column leads to the stored
// text. Returns true for an unchanged value as well, without writing.
bool TMainFormReg::ModifyValue(int row, const QVariant& value) {
    RegistryNode* node = selectedNode();
    if (!node || !node->Key || row < 0 || row >= m_list->rowCount()) return false;
    const std::string name = toWire(m_list->item(row, 0)->text());
    const std::string read = node->Key->Stored(name);
    // An unchanged value keeps the text it was read as.
    if (value == EditorValue(read)) return true;
    // A plain text is shown as a String and stays plain when changed.
    const QString type =
        IsTypedText(read) ? m_list->item(row, 1)->text() : QString::fromLatin1(kPlainWord);
    const std::string stored = TypedText(type, value);
    // Clearing a plain text is allowed and stores an empty one; for a typed value an empty result
    // means the conversion gave nothing, and the old value is kept.
    if (stored.empty() && type != QLatin1String(kPlainWord)) return false;
    node->Key->SetStored(name, stored);
    showSelected(fromWire(name));
    return true;
}

// Returns false for a row outside the list, which includes the -1 that stands for no current row.
bool TMainFormReg::RemoveValue(int row) {
    RegistryNode* node = selectedNode();
    if (!node || !node->Key || row < 0 || row >= m_list->rowCount()) return false;
    node->Key->Remove(toWire(m_list->item(row, 0)->text()));
    showSelected();
    return true;
}

void TMainFormReg::addByDialog(const QString& typeWord, const QVariant& initial) {
    RegistryNode* node = selectedNode();
    if (!node || !node->Key) return;
    TFrmModificar editor(this);
    // The result is not checked because the word comes from the add menu, whose six words all have
    // a page.
    editor.Prepare(false, typeWord, initial, QStringLiteral("NUEVO"));
    if (editor.exec() == QDialog::Accepted) AddValue(typeWord, editor.Name(), editor.Value());
}

void TMainFormReg::modifyByDialog() {
    RegistryNode* node = selectedNode();
    const int row = m_list->currentRow();
    if (!node || !node->Key || row < 0) return;
    // The dialog gets the value parsed from the stored text rather than the text in the list, so
    // numbers and dates arrive in their own types.
    const std::string stored = node->Key->Stored(toWire(m_list->item(row, 0)->text()));
    TFrmModificar editor(this);
    if (!editor.Prepare(true, m_list->item(row, 1)->text(), EditorValue(stored),
                        m_list->item(row, 0)->text())) {
        return;
    }
    if (editor.exec() == QDialog::Accepted) ModifyValue(row, editor.Value());
}

// Sends at most three requests, one per scope that has changes. True means that none of them
// failed, which includes having no cache or nothing to send.
bool TMainFormReg::Apply() {
    TSysConfigCache* cache = SysConfigOf(m_client).RegistryCache();
    if (!cache) return true;
    // Per scope: the keys and their change lines, the key path of a line
    // being the one inside its root (with the owner before it for users and
    // computers).
    struct Scope {
        const char* command;
        std::vector<TSysConfigKey*> keys;
        std::vector<std::string> lines;
    };
    Scope scopes[3] = {{"SYSTEM", {}, {}}, {"USERS", {}, {}}, {"COMPUTERS", {}, {}}};
    for (int i = 0; i < cache->KeyCount(); ++i) {
        TSysConfigKey& key = cache->Key(i);
        // A copy, because key.Path is overwritten below and has to be put back.
        const std::string path = key.Path;  // "/S/..." or "/U/OWNER/..." or "/C/OWNER/..."
        if (path.size() < 2) continue;
        const char root = path[1];
        // For "/U/ANA/Forms" this leaves "/ANA/Forms", and the next step drops the slash to give
        // "ANA/Forms". For "/S/Forms" the result is "/Forms", and its slash stays.
        std::string linePath = path.substr(2);
        if (root != 'S') linePath.erase(0, 1);  // "OWNER/..."
        // S goes to SYSTEM and U to USERS; whatever else comes counts as COMPUTERS.
        Scope& scope = scopes[root == 'S' ? 0 : root == 'U' ? 1 : 2];
        const size_t before = scope.lines.size();
        // The short path is in place only while the key writes its change lines; the full one
        // returns straight after, since the key stays in the cache.
        key.Path = linePath;
        key.AppendChanges(scope.lines);
        key.Path = path;
        // Only keys that added lines are remembered, so that a snapshot is taken of just those
        // that were sent.
        if (scope.lines.size() > before) scope.keys.push_back(&key);
    }
    bool ok = true;
    for (Scope& scope : scopes) {
        if (scope.lines.empty()) continue;
        auto& request = m_client.RequestMessage();
        request.Clear();
        std::string text;
        for (const auto& line : scope.lines) text += line + "\r\n";
        request.Stream(0).write(text.data(), text.size());
        // Back to the start, so that the stream is read from its first byte when the request is
        // sent.
        request.Stream(0).seek(0);
        request.Stream(1);
        request.SetAsString("Command", scope.command);
        // A refused scope does not stop the ones after it. Its keys get no new snapshot, while
        // those of an accepted scope do.
        if (!m_client.QueryServerSync("SYSCONFIG_POST", 2)) {
            ok = false;
            continue;
        }
        for (TSysConfigKey* key : scope.keys) key->TakeSnapshot();
    }
    return ok;
}

void TMainFormReg::Undo() {
    load();
}

}  // namespace client
