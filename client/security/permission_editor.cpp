/*
 * Edits who may do what on a tree of security items: a tree of items, a list of users and groups
 * for the focused item, and a stack of value editors for the focused entry. The controller loads
 * the model from one server reply and keeps raw model pointers in the rows, so focusing an item
 * lists its entries and focusing an entry fills the editors. Edits go straight into the model,
 * which is sent whole when the user applies. A single m_updating flag silences the widgets'
 * signals while code fills them, and a save that keeps the window open reloads the model.
 */
#include "client/security/permission_editor.h"

#include <QAction>
#include <QButtonGroup>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <charconv>
#include <functional>
#include <set>

#include "client/framework/client_helpers.h"
#include "client/framework/date_edit.h"
#include "client/framework/image_icons.h"
#include "client/framework/window_host.h"
#include "client/net/base_client.h"
#include "client/security/users.h"
#include "client/session/sys_config.h"
#include "protocol/ascii.h"
#include "protocol/identifiers.h"

namespace client::security {

namespace {

// Item rows carry their TSSecurityNode under the first role, entry rows their TSSecurityUser under
// the second. They hold bare pointers into the model, so the rows must be cleared when the model
// is loaded again.
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr int kEntryRole = Qt::UserRole + 2;
constexpr int kFrameHeight = 100;

const char kAlreadyListed[] = "El usuario seleccionado ya estaba dentro del nodo.";
const char kSavedText[] = "Se ha guardado la configuración de seguridad correctamente.";
// The three answers explained in this text are branches in RemoveClick(): yes passes true to
// MarkRemoved(), no passes false, cancel returns before the model is touched. Text and code have
// to change together.
const char kRemoveQuestion[] =
    "¿Desea eliminar el usuario/grupo de este nodos y de todos los nodos inferiores?\r"
    "SI=Elimina el usuario/grupo de este nodo y de todos los nodos inferiores\r"
    "NO=Elimina el usuario/grupo SOLO del nodo activo (dejandolo en los inferiores)\r"
    "CANCELAR=No elimina el usuario/grupo de ningun nodo.";
const char kPropagateQuestion[] =
    "¿Está seguro de querer propagar los permisos asignados al usuario/grupo en este nodo a los "
    "nodos que dependen de él?";

// The pointer travels as void*, so nothing checks the type: T must be the type stored under that
// role. A null row, or a row with no data under the role, gives null.
template <class T>
T* nodeOf(const QTreeWidgetItem* row, int role) {
    return row ? static_cast<T*>(row->data(0, role).value<void*>()) : nullptr;
}

// Text counts as a number only when the parser consumes it to the end. " 12.5 " gives 12.5 after
// trimming, while "12,5" stops at the comma and gives 0, because from_chars reads a decimal point
// whatever the locale. Any other kind of value gives 0 too.
double numberOf(const SecurityValue& value) {
    if (const double* d = std::get_if<double>(&value)) return *d;
    if (const std::string* s = std::get_if<std::string>(&value)) {
        const std::string text = protocol::trimWhitespace(*s);
        double parsed = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (error == std::errc() && end == text.data() + text.size()) return parsed;
    }
    return 0;
}

// An invalid QDate reports text that cannot be parsed or a value that is neither a date nor text;
// the date editor's ShowValue() turns that into today.
QDate dateOf(const SecurityValue& value) {
    protocol::DateTime date;
    if (const protocol::DateTime* d = std::get_if<protocol::DateTime>(&value)) {
        date = *d;
    } else if (const std::string* s = std::get_if<std::string>(&value)) {
        if (!protocol::parseDateTimeText(protocol::trimWhitespace(*s), date)) return {};
    } else {
        return {};
    }
    return FromWireDate(date);
}

}  // namespace

// --- Access editors

TFrmAccessKindBase::TFrmAccessKindBase(int tag, const QString& caption, QWidget* parent)
    : QWidget(parent), m_tag(tag) {
    // The label is created here but not placed: each derived editor adds it to its own layout,
    // above or beside its input.
    m_label = new QLabel(caption, this);
    m_label->setObjectName(QStringLiteral("LBLTIPOACCESO"));
    QFont bold = m_label->font();
    bold.setBold(true);
    m_label->setFont(bold);
}

TFrmAccessKindAccess::TFrmAccessKindAccess(int tag, const QString& description, QWidget* parent)
    : TFrmAccessKindBase(tag, description, parent) {
    setObjectName(QStringLiteral("TFrmAccessKindAccess"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    auto* buttons = new QHBoxLayout;
    m_group = new QButtonGroup(this);
    m_group->setObjectName(QStringLiteral("RGPPERMISOS"));
    int index = 0;
    for (const char* caption : {"&Permitido", "&Denegado", "&Heredado"}) {
        auto* b = new QRadioButton(QString::fromUtf8(caption), this);
        // The button ids 0, 1 and 2 follow the order of the captions. ShowValue() picks a button
        // by these numbers and Value() uses them to index its letters, so the three orders must
        // stay the same.
        m_group->addButton(b, index++);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_group->button(0)->setChecked(true);
    m_group->button(2)->setToolTip(
        QStringLiteral("Heredado: el permiso se toma de los grupos a los que pertenece la cuenta. "
                       "Bajo un nodo que lo otorga, \"Heredado\" no lo otorga por sí mismo."));
    // idClicked reports the user's clicks and not setChecked(), so showing a value does not come
    // back as an edit.
    connect(m_group, &QButtonGroup::idClicked, this, [this] { emit valueChanged(Tag()); });
}

// Shows the stored letter, with anything other than granted or denied shown as inherited. For a
// user held back by an item above, the editor shows denied and is disabled, but the value in the
// model stays as it was, so the display and the stored letter may differ. An access without an
// owner or person is treated like a user's.
void TFrmAccessKindAccess::ShowValue(const TSSecurityAccess& value) {
    const std::string letter = value.ValueText();
    int item = letter == kAccessGranted ? 0 : letter == kAccessDenied ? 1 : 2;
    const bool group = value.Owner && value.Owner->Person && value.Owner->Person->IsGroup;
    const TSSecurityNode* above = group ? nullptr : value.OverrulingNode();
    // Set on each call, because the same editor is reused for other entries of the same kind and
    // would otherwise stay disabled after an overruled user.
    setEnabled(!above);
    if (above) {
        // What the server will enforce for this user: the item above does
        // not grant it.
        item = 1;
        setToolTip(QStringLiteral("Denegado: el nodo superior \"%1\" no otorga este permiso. "
                                  "Otórguelo allí primero.")
                       .arg(fromWire(protocol::trimWhitespace(above->Description))));
    } else if (group) {
        // The server applies a group's value per member: it stays as stored
        // and editable, and the hint names the members an item above keeps
        // it from.
        QStringList unreached;
        for (const auto& [member, node] : value.OverruledMembers()) {
            unreached << QStringLiteral("%1 (el nodo superior \"%2\" no le otorga este permiso)")
                             .arg(fromWire(protocol::trimWhitespace(member->Name)),
                                  fromWire(protocol::trimWhitespace(node->Description)));
        }
        setToolTip(unreached.isEmpty() ? QString()
                                       : QStringLiteral("Este valor no alcanza a:\n") +
                                             unreached.join(QLatin1Char('\n')));
    } else {
        setToolTip({});
    }
    m_group->button(item)->setChecked(true);
}

SecurityValue TFrmAccessKindAccess::Value() const {
    static const char* const kLetters[] = {kAccessGranted, kAccessDenied, kAccessInherited};
    const int item = m_group->checkedId();
    // With no button checked the id is -1, and the empty value tells frameValueChanged() to leave
    // the model alone.
    if (item < 0 || item > 2) return std::monostate{};
    return std::string(kLetters[item]);
}

TFrmAccessKindNumber::TFrmAccessKindNumber(int tag, bool percent, QWidget* parent)
    : TFrmAccessKindBase(tag, QStringLiteral("Porcentaje:"), parent) {
    setObjectName(percent ? QStringLiteral("TFrmAccessKindPercent")
                          : QStringLiteral("TFrmAccessKindAmount"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_label);
    m_edit = new QDoubleSpinBox(this);
    m_edit->setObjectName(QStringLiteral("PERCENT"));
    m_edit->setDecimals(2);
    // The spin box clamps what it is given: a percentage of 250000 would be shown as 100000. It
    // also rounds to the two decimals set above.
    m_edit->setRange(percent ? -100000.0 : -1e12, percent ? 100000.0 : 1e12);
    m_edit->setGroupSeparatorShown(true);
    m_edit->setLocale(QLocale(QLocale::Spanish, QLocale::Spain));
    // Without keyboard tracking the value is reported once the typing is finished, not at each
    // keystroke, so half-typed numbers do not reach the model.
    m_edit->setKeyboardTracking(false);
    m_edit->setMinimumWidth(160);
    if (percent) {
        m_edit->setPrefix(QStringLiteral("% "));
    } else if (TBaseClient* client = CurrentClient()) {
        // A mask such as "$ ,0.00" gives its leading symbol.
        const QString mask = QString::fromLatin1(SysConfigOf(*client).CurrencyMask.c_str());
        // In "$ ,0.00" the comma is at index 2, so the prefix is "$ ". A mask that starts with the
        // comma (0) or has none (-1) sets no prefix.
        const qsizetype comma = mask.indexOf(QLatin1Char(','));
        if (comma > 0) m_edit->setPrefix(mask.left(comma));
    }
    layout->addWidget(m_edit);
    layout->addStretch(1);
    m_label->setBuddy(m_edit);
    connect(m_edit, &QDoubleSpinBox::valueChanged, this, [this] { emit valueChanged(Tag()); });
}

// setValue() emits valueChanged when the number differs from the one shown, unlike the radio
// buttons. Callers must hold m_updating, as showAccessFrames() does, or the displayed number would
// be written to the model as if the user had typed it.
void TFrmAccessKindNumber::ShowValue(const TSSecurityAccess& value) {
    m_edit->setValue(numberOf(value.Value));
}

SecurityValue TFrmAccessKindNumber::Value() const {
    return m_edit->value();
}

TFrmAccessKindDate::TFrmAccessKindDate(int tag, QWidget* parent)
    : TFrmAccessKindBase(tag, QStringLiteral("Fecha:"), parent) {
    setObjectName(QStringLiteral("TFrmAccessKindDate"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_label);
    m_edit = new TDateEdit(this);
    m_edit->setObjectName(QStringLiteral("DATEV"));
    m_edit->setCalendarPopup(true);
    m_edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    m_edit->setDate(QDate::currentDate());
    layout->addWidget(m_edit);
    layout->addStretch(1);
    m_label->setBuddy(m_edit);
    connect(m_edit, &QDateEdit::dateChanged, this, [this] { emit valueChanged(Tag()); });
}

void TFrmAccessKindDate::ShowValue(const TSSecurityAccess& value) {
    const QDate date = dateOf(value.Value);
    // Today is a display default for an empty or unreadable date. The model keeps its stored value
    // until the user picks another date, since the change signal raised here is ignored under
    // m_updating.
    m_edit->setDate(date.isValid() ? date : QDate::currentDate());
}

SecurityValue TFrmAccessKindDate::Value() const {
    const QDate d = m_edit->date();
    return protocol::DateTime::fromDate(d.year(), d.month(), d.day());
}

TFrmAccessKindOther::TFrmAccessKindOther(int tag, const QString& description, QWidget* parent)
    : TFrmAccessKindBase(tag, description, parent) {
    setObjectName(QStringLiteral("TFrmAccessKindOther"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_label);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("VALUE"));
    m_edit->setReadOnly(true);
    m_edit->setToolTip(QStringLiteral("Tipo de acceso sin editor: se conserva el valor guardado"));
    layout->addWidget(m_edit, 1);
}

void TFrmAccessKindOther::ShowValue(const TSSecurityAccess& value) {
    // The value is kept in its original form beside the text, because the text in the read-only
    // field is only its display form.
    m_value = value.Value;
    m_edit->setText(fromWire(value.ValueText()));
}

// --- The window

TFrmSECURITY::TFrmSECURITY(QWidget* parent) : TBaseForm(parent) {
    setObjectName(QStringLiteral("TFrmSECURITY"));
    setWindowTitle(QStringLiteral("Seguridad"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(QStringLiteral("Menu"), this);
    bar->setObjectName(QStringLiteral("Menu"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    struct BarItem {
        const char* name;
        const char* caption;
        const char* icon;
        QKeySequence key;
    };
    // The names are the keys FrameCreated() looks up to connect the actions; the order is the
    // order on the bar. The shortcut is also written into the tooltip, so a changed key needs no
    // second edit.
    const BarItem items[] = {
        {"TBTCLOSE", "Cerrar", "window-close", QKeySequence(Qt::Key_Escape)},
        {"TBTOK", "Aceptar", "emblem-default", QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"TBTApply", "Aplicar", "document-save", QKeySequence::Save},
        {"TBTPropagar", "Propagar permisos", "go-down", QKeySequence(Qt::CTRL | Qt::Key_P)}};
    for (const BarItem& item : items) {
        auto* action = new QAction(ThemeIcon(QString::fromLatin1(item.icon)),
                                   QString::fromUtf8(item.caption), bar);
        action->setObjectName(QString::fromLatin1(item.name));
        action->setShortcut(item.key);
        action->setToolTip(QStringLiteral("%1 (%2)").arg(
            action->text(), item.key.toString(QKeySequence::NativeText)));
        action->setStatusTip(action->text());
        bar->addAction(action);
    }
    layout->addWidget(bar);

    auto* split = new QSplitter(Qt::Horizontal, this);
    m_tareas = new QTreeWidget(split);
    m_tareas->setObjectName(QStringLiteral("lTareas"));
    m_tareas->setHeaderLabels({QStringLiteral("Tipo"), QStringLiteral("Nodos")});
    m_tareas->setColumnCount(2);
    m_tareas->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tareas->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* right = new QSplitter(Qt::Vertical, split);
    auto* panel2 = new QWidget(right);
    panel2->setObjectName(QStringLiteral("Panel2"));
    auto* usersLayout = new QVBoxLayout(panel2);
    usersLayout->setContentsMargins(0, 0, 0, 0);
    m_users = new QTreeWidget(panel2);
    m_users->setObjectName(QStringLiteral("Users"));
    m_users->setHeaderLabels({QStringLiteral("Tipo"), QStringLiteral("Usuarios/Grupos")});
    m_users->setRootIsDecorated(false);
    m_users->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_users->setEditTriggers(QAbstractItemView::NoEditTriggers);
    usersLayout->addWidget(m_users, 1);
    auto* panel4 = new QHBoxLayout;
    // FrameCreated() finds these buttons by name, in the same way as the bar's actions.
    for (auto [name, caption, icon] : {std::tuple{"TBTUSUARIOS", "Agregar &Usuario", "contact-new"},
                                       {"TBTGRUPOS", "Agregar &Grupo", "system-users"},
                                       {"TBTQUITAR", "&Quitar", "list-remove"}}) {
        auto* b = new QPushButton(ThemeIcon(QString::fromLatin1(icon)), QString::fromUtf8(caption),
                                  panel2);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        // Room for the icon and the text in any style's font.
        b->setMinimumWidth(b->sizeHint().width() + 24);
        panel4->addWidget(b);
    }
    panel4->addStretch(1);
    usersLayout->addLayout(panel4);

    auto* panel1 = new QWidget(right);
    panel1->setObjectName(QStringLiteral("Panel1"));
    auto* accessLayout = new QVBoxLayout(panel1);
    accessLayout->setContentsMargins(0, 0, 0, 0);
    accessLayout->addWidget(new QLabel(QStringLiteral("Permisos:"), panel1));
    auto* scroll = new QScrollArea(panel1);
    scroll->setWidgetResizable(true);
    m_accesses = new QWidget(scroll);
    m_accesses->setObjectName(QStringLiteral("ACCESSES"));
    m_accessesLayout = new QVBoxLayout(m_accesses);
    // This stretch stays the last item of the layout and pushes the editors to the top. Editors
    // are inserted at their own index, ahead of it.
    m_accessesLayout->addStretch(1);
    scroll->setWidget(m_accesses);
    accessLayout->addWidget(scroll, 1);
    // The access kinds take most of the height: the entries' list needs a
    // few rows, the kinds stack one under another.
    right->setStretchFactor(0, 1);
    right->setStretchFactor(1, 3);
    right->setSizes({150, 450});

    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
    resize(1000, 640);
}

// Pairs the class name with a factory; the controller points FormClass at it instead of creating
// the window itself.
const TFormClass TFrmSECURITYClass{
    "TFrmSECURITY", [](QWidget* parent) -> TBaseForm* { return new TFrmSECURITY(parent); }};

// --- The controller

TControlObjectSECURITY::TControlObjectSECURITY() : TControlObject(kClassName) {
    SecurityKey = "SI_SECURITY_ACCESSES";
    BrowseCaption = QStringLiteral("Seguridad");
    InsertCommand = "SECURITY_ADD";
    UpdateCommand = "SECURITY_UPDATE";
    DeleteCommand = "SECURITY_DELETE";
    InfoCommand = "SECURITY_INFO";
    FormClass = &TFrmSECURITYClass;
    ImageIndex = 77;
}

TControlObjectSECURITY::~TControlObjectSECURITY() {
    // Drops the pointers without deleting the widgets: the editors are children of the window's
    // ACCESSES widget, and Qt destroys them with their parent.
    m_frames.clear();
}

// Gives null both when there is no window and when the window is of another class, so the callers
// test one result for both.
TFrmSECURITY* TControlObjectSECURITY::form() const {
    return qobject_cast<TFrmSECURITY*>(Form);
}

TSSecurityNode* TControlObjectSECURITY::FocusedItem() const {
    TFrmSECURITY* f = form();
    return f ? nodeOf<TSSecurityNode>(f->Tareas()->currentItem(), kNodeRole) : nullptr;
}

TSSecurityUser* TControlObjectSECURITY::FocusedEntry() const {
    TFrmSECURITY* f = form();
    return f ? nodeOf<TSSecurityUser>(f->Users()->currentItem(), kEntryRole) : nullptr;
}

// Connects the window to the controller by object name; a control that is not found is skipped.
// Current-item changes in the two trees drive the lists and editors, whether the user or
// setCurrentItem() causes them, which is why the slots check m_updating.
void TControlObjectSECURITY::FrameCreated() {
    TControlObject::FrameCreated();
    TFrmSECURITY* f = form();
    if (!f) return;
    f->setWindowIcon(ImageIcon(ImageIndex));
    connect(f->Tareas(), &QTreeWidget::currentItemChanged, this, [this] { itemSelected(); });
    connect(f->Users(), &QTreeWidget::currentItemChanged, this, [this] { entrySelected(); });
    const std::pair<const char*, void (TControlObjectSECURITY::*)()> buttons[] = {
        {"TBTUSUARIOS", &TControlObjectSECURITY::AddUserClick},
        {"TBTGRUPOS", &TControlObjectSECURITY::AddGroupClick},
        {"TBTQUITAR", &TControlObjectSECURITY::RemoveClick}};
    for (const auto& [name, work] : buttons) {
        // The member pointer is copied into the lambda, since the table is a local that is gone
        // when the button is clicked.
        if (auto* b = f->findChild<QPushButton*>(QString::fromLatin1(name)))
            connect(b, &QPushButton::clicked, this, [this, work = work] { (this->*work)(); });
    }
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"TBTApply", [this] { ApplyChanges(); }},
        {"TBTOK", [this] { Save(); }},
        {"TBTPropagar", [this] { PropagateClick(); }},
        {"TBTCLOSE", [f] { f->CloseWindow(); }}};
    for (const auto& [name, work] : actions) {
        if (auto* a = f->findChild<QAction*>(QString::fromLatin1(name)))
            connect(a, &QAction::triggered, this, work);
    }
}

// Asks the server for the whole model. The tree is filled when the reply arrives in
// securityLoaded(), so an error leaves it as it was.
void TControlObjectSECURITY::PrepareForm() {
    TControlObject::PrepareForm();
    RequestMessage().Clear();
    Send(
        InfoCommand, [this](auto&, auto& reply) { showReplyError(reply); },
        [this](auto&, auto& reply) { securityLoaded(reply); });
}

void TControlObjectSECURITY::showReplyError(protocol::TClientServerMessage& reply) {
    ShowError(fromWire(reply.GetAsString("ERROR_MSG")));
    emit requestFailed(reply.Code);
}

// Replaces the model and rebuilds the tree from it. The order matters: what the user had open is
// noted as keys first, then the editors go, then the model is loaded, and then the old rows are
// cleared. Keys are used because pointers noted before the load would not identify anything in the
// rebuilt model.
void TControlObjectSECURITY::securityLoaded(protocol::TClientServerMessage& reply) {
    // A reload after a save keeps the tree as the user left it: the open
    // items, the focused item and the focused user or group (by key, as the
    // model is rebuilt).
    std::set<std::string> expanded;
    std::string focusedItem;
    std::string focusedPerson;
    if (TFrmSECURITY* f = form()) {
        for (QTreeWidgetItemIterator it(f->Tareas()); *it; ++it) {
            if (!(*it)->isExpanded()) continue;
            if (TSSecurityNode* node = nodeOf<TSSecurityNode>(*it, kNodeRole))
                expanded.insert(node->UUID);
        }
        if (TSSecurityNode* node = FocusedItem()) focusedItem = node->UUID;
        if (TSSecurityUser* entry = FocusedEntry(); entry && entry->Person)
            focusedPerson = entry->Person->UUID;
    }
    // Passing null also resets m_shownKind, so the next entry builds its editors from the new
    // model's kinds and not from a comparison with an old pointer.
    showAccessFrames(nullptr);
    m_model.LoadFromMessage(reply);
    TFrmSECURITY* f = form();
    if (!f) return;
    // The old rows still carry pointers from before the load. With the flag set, the current-item
    // changes raised by clear() do not reach itemSelected(), which would follow them. It has to be
    // set after showAccessFrames(), which ends by lowering it.
    m_updating = true;
    f->Users()->clear();
    QTreeWidget* tree = f->Tareas();
    tree->setUpdatesEnabled(false);
    tree->clear();
    // Adds a node and then its children, depth first, so the rows keep the model's order. It is a
    // std::function because the lambda has to call itself by name.
    std::function<void(TSSecurityNode*, QTreeWidgetItem*)> add = [&](TSSecurityNode* node,
                                                                     QTreeWidgetItem* parent) {
        // The kind as its description names it ("MODULO"), its key when it
        // has none.
        QString kind = QStringLiteral("?");
        if (node->Kind) {
            const std::string description = protocol::trimWhitespace(node->Kind->Description);
            kind = fromWire(description.empty() ? protocol::trimWhitespace(node->Kind->UUID)
                                                : description);
        }
        auto* row = new QTreeWidgetItem({kind, fromWire(node->Description)});
        row->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(node)));
        row->setToolTip(
            0, fromWire(protocol::trimWhitespace(node->Kind ? node->Kind->UUID : std::string())));
        if (parent)
            parent->addChild(row);
        else
            tree->addTopLevelItem(row);
        for (int i = 0; i < node->ChildCount(); ++i) add(node->Children(i), row);
        // The row must already be in the tree for the expansion to take effect, so this comes
        // after it is attached and its children are added.
        if (expanded.count(node->UUID)) row->setExpanded(true);
    };
    for (int i = 0; i < m_model.NodeCount(); ++i) add(m_model.Nodes(i), nullptr);
    // With no current row, the setCurrentItem() in FocusItem() is a real change and raises the
    // signal that lists the users, even when the item is the first one.
    tree->setCurrentItem(nullptr);
    tree->setUpdatesEnabled(true);
    m_updating = false;
    // The flag is down by now, so FocusItem() runs itemSelected() before it returns, and the
    // users' list is already filled when the loop below searches it. If the item no longer exists,
    // nothing is focused.
    if (!focusedItem.empty() && FocusItem(focusedItem)) {
        // The focused item's users are listed again: focus the same person.
        QTreeWidget* users = f->Users();
        for (int i = 0; i < users->topLevelItemCount(); ++i) {
            TSSecurityUser* entry = nodeOf<TSSecurityUser>(users->topLevelItem(i), kEntryRole);
            if (entry && entry->Person && protocol::SameKey(entry->Person->UUID, focusedPerson)) {
                users->setCurrentItem(users->topLevelItem(i));
                break;
            }
        }
    }
    emit listApplied();
}

// Makes the first row with this key current and scrolls to it. The change of row runs
// itemSelected(), so the users and editors follow without a further call. False means no window or
// no such key.
bool TControlObjectSECURITY::FocusItem(const std::string& uuid) {
    TFrmSECURITY* f = form();
    if (!f) return false;
    for (QTreeWidgetItemIterator it(f->Tareas()); *it; ++it) {
        TSSecurityNode* node = nodeOf<TSSecurityNode>(*it, kNodeRole);
        if (node && protocol::SameKey(node->UUID, uuid)) {
            f->Tareas()->setCurrentItem(*it);
            f->Tareas()->scrollToItem(*it);
            return true;
        }
    }
    return false;
}

// Needs an existing window: listEntries() calls it, and its own callers have tested form() before.
// An entry without a person is listed as "U" with an empty name.
QTreeWidgetItem* TControlObjectSECURITY::addEntryRow(TSSecurityUser* entry) {
    const bool group = entry->Person && entry->Person->IsGroup;
    auto* row = new QTreeWidgetItem({group ? QStringLiteral("G") : QStringLiteral("U"),
                                     entry->Person ? fromWire(entry->Person->Name) : QString()});
    row->setIcon(
        1, ThemeIcon(group ? QStringLiteral("system-users") : QStringLiteral("avatar-default")));
    row->setData(0, kEntryRole, QVariant::fromValue(static_cast<void*>(entry)));
    form()->Users()->addTopLevelItem(row);
    return row;
}

void TControlObjectSECURITY::itemSelected() {
    if (m_updating) return;
    TFrmSECURITY* f = form();
    TSSecurityNode* node = FocusedItem();
    if (!f || !node) {
        showAccessFrames(nullptr);
        return;
    }
    // Read before listEntries() clears the rows. Passing the person on keeps the same user or
    // group focused while the user walks from item to item, which makes their permissions easy to
    // compare.
    TSSecurityUser* previous = FocusedEntry();
    listEntries(*node, previous ? previous->Person : nullptr);
    showAccessFrames(FocusedEntry());
}

// Refills the list and returns the focused row, or null when it is empty. Entries marked as
// removed stay in the model but get no row. With A, B (removed) and C, asking for C focuses C,
// while asking for B falls back to A, the first row. The signals are silenced throughout, so
// callers must show the editors themselves.
QTreeWidgetItem* TControlObjectSECURITY::listEntries(const TSSecurityNode& node,
                                                     const TSSecurityPerson* person) {
    QTreeWidget* users = form()->Users();
    m_updating = true;
    users->setUpdatesEnabled(false);
    users->clear();
    QTreeWidgetItem* focus = nullptr;
    for (int i = 0; i < node.UserCount(); ++i) {
        TSSecurityUser* entry = node.Users(i);
        if (entry->Removed) continue;
        QTreeWidgetItem* row = addEntryRow(entry);
        if (person && entry->Person == person) focus = row;
    }
    if (!focus && users->topLevelItemCount() > 0) focus = users->topLevelItem(0);
    users->setCurrentItem(focus);
    users->setUpdatesEnabled(true);
    m_updating = false;
    return focus;
}

void TControlObjectSECURITY::entrySelected() {
    if (m_updating) return;
    showAccessFrames(FocusedEntry());
}

// Shows the values of one entry, or no editors for null. Editors are rebuilt when the node kind
// changes and reused otherwise, so moving between two users of one item just loads new values.
// Painting is off for the whole window meanwhile, to avoid showing the half-built stack.
void TControlObjectSECURITY::showAccessFrames(TSSecurityUser* entry) {
    TFrmSECURITY* f = form();
    if (!f) return;
    QWidget* window = HostWidget() ? HostWidget() : static_cast<QWidget*>(f);
    window->setUpdatesEnabled(false);
    // Number and date editors report the values that ShowValue() sets; without the flag those
    // reports would run frameValueChanged() and write back to the entry during loading.
    m_updating = true;
    TSSecurityNodeKind* kind = entry && entry->Node ? entry->Node->Kind : nullptr;
    if (!entry || kind != m_shownKind) {
        m_shownKind = kind;
        for (TFrmAccessKindBase* frame : m_frames) delete frame;
        m_frames.clear();
        // The index i is at once the editor's tag, its place in the layout and in m_frames, and
        // the index of the matching access in an entry. A null kind ends the loop at once and
        // leaves the stack empty.
        for (int i = 0; kind && i < kind->AccessDefCount(); ++i) {
            const TSSecurityAccess* def = kind->AccessDefs(i);
            const QString description = fromWire(protocol::trimWhitespace(def->Description));
            TFrmAccessKindBase* frame = nullptr;
            switch (def->AccessType) {
                case SecurityAccessType::Access:
                    frame = new TFrmAccessKindAccess(i, description, f->Accesses());
                    break;
                case SecurityAccessType::Amount:
                    frame = new TFrmAccessKindNumber(i, false, f->Accesses());
                    break;
                case SecurityAccessType::Percent:
                    frame = new TFrmAccessKindNumber(i, true, f->Accesses());
                    break;
                case SecurityAccessType::Date:
                    frame = new TFrmAccessKindDate(i, f->Accesses());
                    break;
                case SecurityAccessType::Other:
                    frame = new TFrmAccessKindOther(i, description, f->Accesses());
                    break;
            }
            frame->setMaximumHeight(kFrameHeight);
            // Before the layout's closing stretch: the frames stack in order.
            f->AccessesLayout()->insertWidget(i, frame);
            connect(frame, &TFrmAccessKindBase::valueChanged, this,
                    [this](int tag) { frameValueChanged(tag); });
            m_frames.push_back(frame);
        }
    }
    if (entry) {
        // Both counts bound the loop, so an entry with fewer accesses than its kind defines is not
        // read past its end.
        for (int i = 0; i < static_cast<int>(m_frames.size()) && i < entry->AccessCount(); ++i)
            m_frames[i]->ShowValue(*entry->Accesses(i));
    }
    m_updating = false;
    window->setUpdatesEnabled(true);
}

// Writes an edit into the focused entry at once, in memory; nothing goes to the server until
// ApplyChanges(). The index is the editor's tag and is checked against both the entry and the
// editors, since the two come from different lists.
void TControlObjectSECURITY::frameValueChanged(int index) {
    if (m_updating) return;
    TSSecurityUser* entry = FocusedEntry();
    if (!entry || index < 0 || index >= entry->AccessCount() ||
        index >= static_cast<int>(m_frames.size()))
        return;
    SecurityValue value = m_frames[index]->Value();
    // An empty value from the three radio buttons means that none is checked, so the stored letter
    // is kept instead of being overwritten with nothing.
    if (std::holds_alternative<std::monostate>(value) &&
        entry->Accesses(index)->AccessType == SecurityAccessType::Access)
        return;
    entry->Accesses(index)->Value = std::move(value);
}

// The person is added to the focused item, so without one the search is not even opened. A key
// still empty after Find() means there is nobody to add.
void TControlObjectSECURITY::AddUserClick() {
    if (!FocusedItem()) return;
    std::string key;
    Find(ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS, {}, &key);
    if (!key.empty()) AddPerson(key, false);
}

void TControlObjectSECURITY::AddGroupClick() {
    if (!FocusedItem()) return;
    std::string key;
    Find(ClassOf<TControlObjectUSER_GROUPS>(), &TFrmDetalleUSER_GROUPS, {}, &key);
    if (!key.empty()) AddPerson(key, true);
}

// Looks in the model first and asks the server just for a key it does not know. Null means that no
// client was there, the query failed (its error has been shown), or the reply held no usable row.
TSSecurityPerson* TControlObjectSECURITY::personOf(const std::string& uuid, bool group) {
    if (TSSecurityPerson* known = m_model.FindPerson(uuid)) return known;
    // Created after the editor loaded: its name comes from the server.
    TBaseClient* client = CurrentClient();
    if (!client) return nullptr;
    protocol::TClientServerMessage& request = client->RequestMessage();
    request.Clear();
    request.SetAsString("SQL_UUID", uuid);
    // This call waits for the answer, unlike Send(), because AddPerson() needs the name before it
    // can list the entry.
    if (!client->QueryServerSync(group ? "USER_GROUPS_INFO" : "USERS_INFO", kFrameworkTimeout)) {
        ShowError(fromWire(client->ReplyMessage().GetAsString("ERROR_MSG")));
        return nullptr;
    }
    protocol::TClientServerMessage& reply = client->ReplyMessage();
    if (reply.DatasetCount() == 0) return nullptr;
    protocol::MemTable& rows = reply.Dataset(0);
    // Groups carry their name in DESCRIPTION and users in NAME. A column that is missing gives a
    // negative index, which is refused below.
    const int name = rows.fieldIndex(group ? "DESCRIPTION" : "NAME");
    rows.first();
    if (rows.eof() || name < 0) return nullptr;
    // The person joins the model after the row has been checked, so a failed lookup leaves no
    // nameless person behind.
    TSSecurityPerson* person = m_model.AddPerson();
    person->UUID = protocol::KeyOf(uuid);
    person->IsGroup = group;
    person->Name = protocol::trimWhitespace(rows.asString(name));
    return person;
}

// Handles three cases: a person already listed is focused and a notice is shown, one removed
// earlier in this session gets the old entry back, and an unknown one gets a new entry built from
// the item's access definitions.
void TControlObjectSECURITY::AddPerson(const std::string& personUUID, bool group) {
    TSSecurityNode* node = FocusedItem();
    TFrmSECURITY* f = form();
    if (!node || !f) return;
    TSSecurityPerson* person = personOf(personUUID, group);
    if (!person) return;
    TSSecurityUser* entry = node->FindUserOf(person);
    if (entry && !entry->Removed) {
        for (int i = 0; i < f->Users()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = f->Users()->topLevelItem(i);
            if (nodeOf<TSSecurityUser>(row, kEntryRole) == entry) f->Users()->setCurrentItem(row);
        }
        // Called even though setCurrentItem() may have done it: when the row was current already,
        // no signal was raised.
        showAccessFrames(entry);
        ShowCaptionedInformation(QStringLiteral("Advertencia"), QString::fromUtf8(kAlreadyListed),
                                 f);
        return;
    }
    // Clearing the flag reuses the entry that is still in the model, so one person does not end up
    // with two entries on the same item.
    if (entry)
        entry->Removed = false;
    else
        entry = node->AddUserWithDefinitions(person);
    // In its place in the list, which keeps the model's one order.
    listEntries(*node, person);
    showAccessFrames(entry);
}

void TControlObjectSECURITY::RemoveClick() {
    TFrmSECURITY* f = form();
    TSSecurityUser* entry = FocusedEntry();
    if (!f || !FocusedItem() || !entry) return;
    const TAnswer answer = AskYesNoCancel(QString::fromUtf8(kRemoveQuestion), f);
    if (answer == TAnswer::Cancel) return;
    // The entry is marked and stays in the model; the row is what gets deleted below. AddPerson()
    // can therefore find the entry again and restore it.
    entry->MarkRemoved(answer == TAnswer::Yes);
    QTreeWidget* users = f->Users();
    const int position = users->indexOfTopLevelItem(users->currentItem());
    m_updating = true;
    delete users->takeTopLevelItem(position);
    const int count = users->topLevelItemCount();
    // Focus goes to the row that moved up into the gap, or to the last one. Of A, B, C, removing B
    // (position 1) leaves two rows and focuses C, now at 1; removing C (position 2) focuses B at
    // 1. An empty list has no current row.
    users->setCurrentItem(
        count == 0 ? nullptr : users->topLevelItem(position < count ? position : count - 1));
    m_updating = false;
    if (count > 0) showAccessFrames(FocusedEntry());
}

// Works on the focused entry after a confirmation. This method sends nothing itself; the server
// hears from the editor through ApplyChanges().
void TControlObjectSECURITY::PropagateClick() {
    TSSecurityUser* entry = FocusedEntry();
    if (!FocusedItem() || !entry) return;
    if (AskConfirmation(QString::fromUtf8(kPropagateQuestion), false, form()))
        entry->PropagateDown();
}

// Sends the model as SaveToMessage() writes it and returns before the answer is there. The window
// stays usable, and the outcome arrives in one of the two handlers.
void TControlObjectSECURITY::ApplyChanges() {
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    m_model.SaveToMessage(request);
    Send(
        UpdateCommand,
        [this](auto&, auto& reply) {
            // After a refused "Aceptar" the window stays open. Without this reset, a later
            // "Aplicar" that succeeds would close it.
            m_closeAfterSave = false;
            showReplyError(reply);
        },
        [this](auto&, auto&) { changesSaved(); });
}

void TControlObjectSECURITY::Save() {
    // Set before the request goes out, because changesSaved() reads it when the reply arrives to
    // choose between closing and reloading.
    m_closeAfterSave = true;
    ApplyChanges();
}

void TControlObjectSECURITY::changesSaved() {
    // The flag is copied and lowered first, so it holds for one save and the steps below work from
    // the copy.
    const bool closing = m_closeAfterSave;
    m_closeAfterSave = false;
    if (!closing) {
        // Staying open: the stored rows and keys come from the server again
        // (the reload keeps the open items and the focused item and person).
        RequestMessage().Clear();
        Send(
            InfoCommand, [this](auto&, auto& reply) { showReplyError(reply); },
            [this](auto&, auto& reply) { securityLoaded(reply); });
    }
    ShowInformation(QString::fromUtf8(kSavedText), form());
    emit saved();
    // The window is looked up again here, after the notice and the saved() signal, instead of
    // being taken from a pointer fetched before them.
    if (closing)
        if (TFrmSECURITY* f = form()) f->CloseWindow();
}

}  // namespace client::security
