/*
 * Describes four tables to the client's generic control objects: branches, nodes, links between
 * nodes and pending messages. For each one a frame class builds the controls and a control object
 * declares the fields, and the two are tied by equal names, so a rename has to touch both.
 * Branches pass their phone and address rows to the persons code for editing. Nodes and messages
 * add contextual actions that read the owner's current UUID, fill the request message and send it
 * without waiting. The database action first asks for a folder in a dialog, then writes the
 * package from the reply into it.
 */
#include "client/sites/sites_tables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object_caches.h"
#include "client/framework/frame_controls.h"
#include "client/framework/image_icons.h"
#include "client/net/base_client.h"
#include "client/net/nested_loop.h"
#include "client/sites/ras_manager.h"
#include "client/staff/persons_data.h"
#include "client/staff/table_declaration.h"
#include "protocol/ascii.h"

namespace client::sites {

using staff::TControlObjectPERSONS_DATA;

namespace {

// The values index both kGrids and the items of the detail cache, so they must follow the order of
// the AddDetailCacheItem calls in the branches constructor: 0 is PERSON_PHONES, 1 is
// PERSON_ADDRESS.
enum Item { kPhones, kAddresses };
constexpr const char* kGrids[] = {"PERSON_PHONES", "PERSON_ADDRESS"};

// A row of tool buttons (name, text, icon) under the frame's last control.
void addButtons(TFrameBuilder& b, const char* name,
                std::initializer_list<std::tuple<const char*, const char*, const char*>> list) {
    // The holder gets a name of its own so that FrameCreated can show or hide the whole row at
    // once.
    auto* holder = new QWidget(b.Frame());
    holder->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    for (const auto& [button, text, icon] : list) {
        auto* tool = new QToolButton(holder);
        tool->setObjectName(QString::fromLatin1(button));
        // The verb on the button, the whole action in its hint.
        const QString whole = QString::fromUtf8(text);
        // The section up to the first space is kept: "Agregar Teléfono" shows as "Agregar". A text
        // without a space would show whole.
        tool->setText(whole.section(QLatin1Char(' '), 0, 0));
        tool->setToolTip(whole);
        tool->setIcon(ThemeIcon(QString::fromLatin1(icon)));
        tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        row->addWidget(tool);
    }
    row->addStretch(1);
    // The frame must already have a QFormLayout, since the cast result is used directly. The empty
    // label keeps the buttons in the column of the controls.
    qobject_cast<QFormLayout*>(b.Frame()->layout())->addRow(QString(), holder);
}

// The literals are UTF-8, so captions with accents go through here. fromLatin1, used for the plain
// ASCII object names, would turn one accented letter into two characters.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// A page of the link frame: its own caption/control form.
QFormLayout* pageForm(QTabWidget* pages, int index, const char* name) {
    // The page must exist already, as widget() gives null for an index outside the tabs; the
    // callers pass 0 to 3 for the four captions given to AddPages.
    QWidget* page = pages->widget(index);
    page->setObjectName(QString::fromLatin1(name));
    auto* form = new QFormLayout(page);
    // Set explicitly because the default growth policy depends on the platform's style.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

// Creates the control as a child of the page and returns it, so the caller can chain a range, a
// width or a tooltip. parentWidget() is the page because pageForm built the layout on it.
template <class T>
T* pageControl(QFormLayout* form, const char* name, const char* caption) {
    auto* control = new T(form->parentWidget());
    control->setObjectName(QString::fromLatin1(name));
    form->addRow(u(caption), control);
    return control;
}

// Requests of the actions: owned by no window, 2 seconds.
void sendUnowned(const std::string& command, std::function<void(TQueryServerQueueItem&)> ok,
                 std::function<void(TQueryServerQueueItem&)> failed = {}) {
    // The caller fills the request message before coming here. Without a client nothing is sent
    // and neither callback runs.
    TBaseClient* client = CurrentClient();
    if (!client) return;
    // An action that gives no failure callback still reports: the ERROR_MSG of the reply is shown.
    if (!failed) {
        failed = [](TQueryServerQueueItem& item) {
            ShowError(fromWire(item.Reply.GetAsString("ERROR_MSG")));
        };
    }
    // The failure callback goes before the success one, the reverse of this helper's own
    // parameters. With no owning window the reply may come after the list has closed, so callbacks
    // must not capture the action or its owner.
    client->QueryServerAsync(nullptr, command, kFrameworkTimeout, true, std::move(failed),
                             std::move(ok));
}

}  // namespace

// PrepareForm puts this text first in the RAS_CONNECTION list, and the tooltip of that control
// quotes the same words, so both must change together.
QString NetworkConnectionText() {
    return u("Conexión de Red");
}

// --- Branches

const TFrameClass TFrmDetalleBRANCHES{
    "TFrmDetalleBRANCHES", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleBRANCHES");
        b.AddLookup("NAME", u("Nombre:"));
        b.AddEdit("CODE", u("Código:"));
        b.AddEdit("INGRESOS_BRUTOS", u("Ing. Brutos:"));
        // Read-only because the text belongs to the IVA_CONDITION key: the person lookup brings in
        // both together, and typing here would part them.
        QLineEdit* iva = b.AddEdit("IVA_CONDITION_DESC", u("Condición de IVA:"));
        iva->setReadOnly(true);
        b.AddEdit("EMAIL", u("E-mail:"));
        b.AddSpin("BRANCH_NUMBER", u("Número:"))->setRange(0, 999999);
        b.AddEdit("RESPONSIBLE", u("Responsable:"));
        b.AddMemo("OBSERVATION", u("Observaciones:"))->setMaximumHeight(70);
        // This name is used in three places that must agree: the grid, the item of the detail
        // cache and the kGrids entry by which onDetail finds the selected row.
        b.AddDetailGrid("PERSON_PHONES", u("Teléfonos:"),
                        {{"KIND_DESC", u("Tipo")},
                         {"NUMBER", u("Número")},
                         {"INTERNAL", u("Interno")},
                         {"PHONE_TYPE", u("Rol")}});
        // FrameCreated looks the buttons up by these exact names; one it does not find is skipped
        // without a message.
        addButtons(b, "PhoneButtons",
                   {{"TBTADDPHONE", "Agregar Teléfono", "list-add"},
                    {"TBTEDITPHONE", "Editar Teléfono", "document-properties"},
                    {"TBTDELETEPHONE", "Eliminar Teléfono", "list-remove"}});
        b.AddDetailGrid("PERSON_ADDRESS", u("Direcciones:"),
                        {{"KIND_DESC", u("Tipo")},
                         {"ROAD_NAME", u("Calle")},
                         {"ADDRESS_NUMBER", u("Número"), TFieldKind::Integer},
                         {"ADDRESS_DETAIL", u("Detalle")},
                         {"CITY_NAME", u("Ciudad")},
                         {"DISTRICT_NAME", u("Partido")},
                         {"STATE_NAME", u("Provincia")},
                         {"COUNTRY_NAME", u("País")},
                         {"ZIP", u("CP")},
                         {"ADDRESS_TYPE", u("Rol")}});
        addButtons(b, "AddressButtons",
                   {{"TBTADDADDRESS", "Agregar Dirección", "list-add"},
                    {"TBTEDITADDRESS", "Editar Dirección", "document-properties"},
                    {"TBTDELETEADDRESS", "Eliminar Dirección", "list-remove"}});
        return b.Frame();
    }};

// Declares the branch's fields, the person lookup and the two detail lists. The fields read
// through the alias B are among those the lookup copies from a person, while RESPONSIBLE and
// BRANCH_NUMBER, under A, are entered for the branch itself.
TControlObjectBRANCHES::TControlObjectBRANCHES() : TControlObject(kClassName) {
    using namespace field_flags;
    staff::DeclareTable(*this, {"BRANCHES", "SI_BRANCHES", "Sucursales", "Modificar Sucursal",
                                "Agregar Sucursal", 0, &TFrmDetalleBRANCHES});
    ImageIndex = images::kBranches;
    AddField("NAME", "Nombre", {}, 0, "B.NAME", kEditable, 50, TFieldKind::Text);
    AddField("CODE", "Código", {}, 0, "B.CODE", kEditable, 10, TFieldKind::Text);
    AddField("INGRESOS_BRUTOS", "Ing. Brutos", {}, 0, "B.INGRESOS_BRUTOS", kEditable, 50,
             TFieldKind::Text);
    AddKeyField("IVA_CONDITION");
    AddField("IVA_CONDITION_DESC", "Condición de IVA", {}, 0, "K.DESCRIPTION", kDisplay, 50,
             TFieldKind::Text);
    AddMemoField("OBSERVATION", "Observaciones", 0, false);
    AddField("EMAIL", "E-mail", {}, 0, "B.EMAIL", kEditable, 100, TFieldKind::Text);
    AddField("RESPONSIBLE", "Responsable", {}, 0, "A.RESPONSIBLE", kEditable, 50, TFieldKind::Text);
    AddField("BRANCH_NUMBER", "Número", {}, 0, "A.BRANCH_NUMBER", kEditable, 0,
             TFieldKind::Integer);
    // These have no control on the frame. They are declared so that the lookup below has fields to
    // copy the person's identification into.
    for (const char* key : {"IDENTIFICATION_KIND_UUID", "IDENTIFICATION_KIND_DESC",
                            "IDENTIFICATION_KIND_MASK", "IDENTIFICATION_KIND_VALUE"})
        AddKeyField(key);
    Require("NAME");
    // The list is passed twice, as source and as target names, so each value lands in the field of
    // the same name. UUID is among them: a branch filled from a person takes over that person's
    // UUID.
    const std::vector<std::string> copied = {"UUID",
                                             "NAME",
                                             "CODE",
                                             "EMAIL",
                                             "INGRESOS_BRUTOS",
                                             "IVA_CONDITION",
                                             "IVA_CONDITION_DESC",
                                             "IDENTIFICATION_KIND_UUID",
                                             "IDENTIFICATION_KIND_DESC",
                                             "IDENTIFICATION_KIND_MASK",
                                             "IDENTIFICATION_KIND_VALUE"};
    // As the first lookup it has index 0, the one FindItemAction treats apart.
    AddFindItem("PERSONS_INFO", "PERSONS_SEARCH", {}, 0, &staff::TFrmDetallePERSONS,
                &ClassOf<staff::TControlObjectPERSONS>(), copied, copied, "NAME");
    // item() takes the front of DetailCaches, so this cache must stay the first one registered.
    AddDetailCache("DETAIL_CACHE", "PERSON_UUID", "PERSONS_DETAIL_INFO");
    AddDetailCacheItem("PERSON_PHONES", "PERSONS_DETAIL_INFO", 1, "CACHE_PHONE", 0, false);
    AddDetailCacheItem("PERSON_ADDRESS", "PERSONS_DETAIL_INFO", 1, "CACHE_ADDRESS", 1, false);
}

TControlObjectCacheItem& TControlObjectBRANCHES::item(int index) {
    // Nothing is checked here: the index must be kPhones or kAddresses, and the constructor must
    // have registered the cache and both items.
    return *DetailCaches.front()->Items()[index];
}

protocol::MemTable& TControlObjectBRANCHES::Phones() {
    // The rows are opened on each call, so callers need no step of their own before using the
    // table. onDetail takes Target directly and therefore asks active() itself.
    staff::OpenPhoneRows(item(kPhones).Target);
    return item(kPhones).Target;
}

protocol::MemTable& TControlObjectBRANCHES::Addresses() {
    staff::OpenAddressRows(item(kAddresses).Target);
    return item(kAddresses).Target;
}

void TControlObjectBRANCHES::FrameCreated() {
    TControlObject::FrameCreated();
    DetailFrame = Frame;
    // qobject_cast gives null both for a missing control and for one of another type, so a frame
    // without some button still works. With this object as context, Qt drops the connection when
    // the object is destroyed.
    auto bind = [this](const char* name, auto work) {
        if (auto* b = qobject_cast<QToolButton*>(ControlByName(name)))
            connect(b, &QToolButton::clicked, this, work);
    };
    using P = TControlObjectPERSONS_DATA;
    // The lambda captures the object, not the key, so PhoneSecurityKey is read at the click and
    // may be set after the frame was created.
    bind("TBTADDPHONE", [this] { onDetail(kPhones, &P::AddPhoneIfAllowed, PhoneSecurityKey); });
    bind("TBTEDITPHONE", [this] { onDetail(kPhones, &P::EditPhoneIfAllowed, PhoneSecurityKey); });
    bind("TBTDELETEPHONE",
         [this] { onDetail(kPhones, &P::DeletePhoneIfAllowed, PhoneSecurityKey); });
    bind("TBTADDADDRESS",
         [this] { onDetail(kAddresses, &P::AddAddressIfAllowed, AddressSecurityKey); });
    bind("TBTEDITADDRESS",
         [this] { onDetail(kAddresses, &P::EditAddressIfAllowed, AddressSecurityKey); });
    bind("TBTDELETEADDRESS",
         [this] { onDetail(kAddresses, &P::DeleteAddressIfAllowed, AddressSecurityKey); });
    // The buttons change the lists only while the window edits.
    const bool editing = Mode == TControlObjectMode::New || Mode == TControlObjectMode::Modify;
    for (const char* holder : {"PhoneButtons", "AddressButtons"})
        if (QWidget* w = ControlByName(holder)) w->setVisible(editing);
}

void TControlObjectBRANCHES::onDetail(int index,
                                      bool (*work)(const std::string&, protocol::MemTable&),
                                      const std::string& key) {
    // Tested again at each click, because the visibility of the buttons was settled when the frame
    // was created.
    if (Mode != TControlObjectMode::New && Mode != TControlObjectMode::Modify) return;
    TControlObjectCacheItem& it = item(index);
    protocol::MemTable& table = it.Target;
    if (table.active()) {
        auto* view = qobject_cast<QTableView*>(ControlByName(kGrids[index]));
        // The grid row is used as the table position, row 2 moving to record 2, so the grid must
        // list the rows in the table's own order. Without a grid or a current row the position is
        // 0.
        const int row = view && view->currentIndex().isValid() ? view->currentIndex().row() : 0;
        table.moveTo(static_cast<size_t>(std::max(row, 0)));
    }
    // The work gets the security key and the table placed on the chosen row, and answers whether
    // it changed anything.
    const bool changed = work(key, table);
    // The grid is shown again even when nothing changed. Modified is only raised here, so a
    // cancelled edit does not clear the mark left by an earlier one.
    it.Show(*this);
    if (changed) Modified = true;
}

void TControlObjectBRANCHES::FindItemAction(int index, TFindItemAction kind) {
    // Index 0 is the person lookup; other lookups keep the base behaviour.
    if (index != 0) {
        TControlObject::FindItemAction(index, kind);
        return;
    }
    // A branch takes a person's data; persons are not edited from here.
    if (kind != TFindItemAction::Find) return;
    std::string key;
    // The key comes back through the last argument. If it is still empty no person was taken and
    // the branch keeps its values; otherwise LoadFindItem loads that person through the lookup
    // declared in the constructor.
    Find(ClassOf<staff::TControlObjectPERSONS>(), &staff::TFrmDetallePERSONS, {}, &key);
    if (!key.empty()) LoadFindItem(index, key);
}

// --- Nodes

const TFrameClass TFrmDetalleNODES{"TFrmDetalleNODES", [](QWidget* parent) {
                                       TFrameBuilder b(parent, "TFrmDetalleNODES");
                                       b.AddEdit("DESCRIPTION", u("Descripción:"));
                                       b.AddLookup("BRANCH_DESC", u("Sucursal:"));
                                       b.AddCombo("NODE_TYPE", u("Tipo de Nodo:"));
                                       // The field behind this box is declared kDisplayReadOnly;
                                       // the current node is chosen with the TCASetActualNode
                                       // action.
                                       b.AddCheck("IS_NODE");
                                       return b.Frame();
                                   }};

TControlObjectNODES::TControlObjectNODES() : TControlObject(kClassName) {
    using namespace field_flags;
    staff::DeclareTable(*this, {"NODES", "SI_NODES", "Nodos", "Modificar Nodo", "Agregar Nodo", 0,
                                &TFrmDetalleNODES});
    ImageIndex = images::kNodes;
    // The key identifies the branch and BRANCH_DESC is the name shown for it. The lookup below
    // fills the two together, from the branch's UUID and NAME.
    AddKeyField("BRANCH_UUID");
    AddField("BRANCH_DESC", "Sucursal", {}, 0, "B.NAME", kDisplay, 50, TFieldKind::Text);
    AddField("DESCRIPTION", "Descripción", {}, 0, "A.DESCRIPTION", kEditable, 50, TFieldKind::Text);
    // Captions and stored values pair by position: "Sucursal" is 0 and "Central" is 1. Reordering
    // one list alone would change what existing rows mean. The assignment to Flags replaces
    // whatever flags the field had.
    AddListField("NODE_TYPE", "Tipo de Nodo", {}, {u("Sucursal"), u("Central")},
                 {QStringLiteral("0"), QStringLiteral("1")}, TFieldKind::Integer, "A.NODE_TYPE")
        .Flags = kEditable;
    AddField("IS_NODE", "Nodo actual", {}, 0, {}, kDisplayReadOnly, 1, TFieldKind::Boolean);
    Require("DESCRIPTION");
    // The key is required, not the visible name, so a caption is passed for a field that was
    // declared without one.
    Require("BRANCH_UUID", "Sucursal");
    AddFindItem("BRANCHES_INFO", "BRANCHES_SEARCH", {}, 1, &TFrmDetalleBRANCHES,
                &ClassOf<TControlObjectBRANCHES>(), {"UUID", "NAME"},
                {"BRANCH_UUID", "BRANCH_DESC"}, "BRANCH_DESC");
    // Both actions take this object as Owner and ask it for the current UUID when they run, not
    // when they are added.
    Actions.Add<TCASetActualNode>(this);
    Actions.Add<TCACreateDB>(this);
}

// --- Node links

const TFrameClass TFrmDetalleNODES_LINKS{
    "TFrmDetalleNODES_LINKS", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleNODES_LINKS");
        b.AddLookup("SERVER_NODE_DESC", u("Servidor:"))
            ->setToolTip(u("El nodo que atiende la conexión"));
        b.AddLookup("CLIENT_NODE_DESC", u("Cliente:"))
            ->setToolTip(u("El nodo que inicia la conexión"));
        // The page index is the stored mode: 0 "Disco", 1 "FTP", 2 "A pedido", 3 "En línea". The
        // tabs, the pageForm calls below and the values of the MODE list field must keep the same
        // order.
        QTabWidget* pages =
            b.AddPages("MODE", {u("Disco"), u("FTP"), u("A pedido"), u("En línea")});
        pages->setTabIcon(0, ThemeIcon(QStringLiteral("media-floppy")));
        pages->setTabIcon(1, ThemeIcon(QStringLiteral("folder-remote")));
        pages->setTabIcon(2, ThemeIcon(QStringLiteral("network-wired")));
        pages->setTabIcon(3, ThemeIcon(QStringLiteral("network-transmit-receive")));

        QFormLayout* disk = pageForm(pages, 0, "PAGINA_DISCO");
        pageControl<QSpinBox>(disk, "COPIES", "Copias:")->setRange(0, 999);
        // Both drive fields are declared with size 1, so a narrow box is enough.
        pageControl<QLineEdit>(disk, "CLIENT_DISK_DRIVE", "Unidad Disco Cliente:")
            ->setMaximumWidth(60);
        pageControl<QLineEdit>(disk, "SERVER_DISK_DRIVE", "Unidad Disco Servidor:")
            ->setMaximumWidth(60);

        QFormLayout* ftp = pageForm(pages, 1, "PAGINA_FTP");
        pageControl<QLineEdit>(ftp, "FTP_SERVER", "Servidor:");
        pageControl<QLineEdit>(ftp, "FTP_USERNAME", "Usuario:");
        pageControl<QLineEdit>(ftp, "FTP_PASSWORD", "Contraseña:");
        pageControl<QLineEdit>(ftp, "FTP_SERVER_FOLDER", "Carpeta del Servidor:");
        pageControl<QLineEdit>(ftp, "FTP_CLIENT_FOLDER", "Carpeta Local:");

        QFormLayout* onDemand = pageForm(pages, 2, "PAGINA_ONDEMAND");
        // Left empty here: PrepareForm fills it each time from the TRasManager created at the end
        // of this builder.
        pageControl<QComboBox>(onDemand, "RAS_CONNECTION", "Conexión telefónica:")
            ->setToolTip(u("\"Conexión de Red\": el nodo se alcanza por la red, sin marcar"));
        pageControl<QLineEdit>(onDemand, "SERVER_NETWORK_NAME", "Nombre del Servidor:")
            ->setPlaceholderText(u("equipo o equipo:puerto (puerto de nodos, 6501)"));
        pageControl<QLineEdit>(onDemand, "CONNECTION_PASSWORD", "Contraseña:");
        pageControl<QSpinBox>(onDemand, "AUTOCONNECT_MINUTES", "Minutos entre Autoconexiones:")
            ->setRange(0, 100000);

        QFormLayout* online = pageForm(pages, 3, "PAGINA_ONLINE");
        // The OL_ prefix keeps these names apart from the on-demand page, which already has a
        // SERVER_NETWORK_NAME, because controls are found by object name across the whole frame.
        pageControl<QLineEdit>(online, "OL_SERVER_NETWORK_NAME", "Nombre del Servidor:");
        pageControl<QLineEdit>(online, "OL_CONNECTION_PASSWORD", "Contraseña:");
        // Made by hand because pageControl gives its row a caption, and this row has none.
        auto* shared = new QCheckBox(online->parentWidget());
        shared->setObjectName(QStringLiteral("SHARED_DATABASE"));
        online->addRow(QString(), shared);

        // Placed on the frame below the tabs, not on a page, so it stays visible whichever mode is
        // chosen.
        auto* note = new QLabel(
            u("Sólo las conexiones \"A pedido\" intercambian mensajes; los otros modos se "
              "guardan como datos."),
            b.Frame());
        note->setObjectName(QStringLiteral("ModeNote"));
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: palette(mid);"));
        qobject_cast<QFormLayout*>(b.Frame()->layout())->addRow(QString(), note);
        // The machine's dial-up entries, for the RAS list.
        auto* ras = new TRasManager(b.Frame());
        // As a child of the frame the manager is found by PrepareForm through findChild, and Qt
        // deletes it with the frame.
        ras->setObjectName(QStringLiteral("RasManager"));
        return b.Frame();
    }};

TControlObjectNODES_LINKS::TControlObjectNODES_LINKS() : TControlObject(kClassName) {
    using namespace field_flags;
    staff::DeclareTable(*this, {"NODES_LINKS", "SI_NODES_CONN", "Conexión entre Nodos",
                                "Modificar Conexión entre Nodos", "Agregar Conexión entre Nodos", 0,
                                &TFrmDetalleNODES_LINKS});
    ImageIndex = images::kNodeLinks;
    AddKeyField("SERVER_NODE_UUID");
    AddKeyField("CLIENT_NODE_UUID");
    AddListField(
        "MODE", "Modo", {}, {u("Disco"), u("FTP"), u("A pedido"), u("En línea")},
        {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
        TFieldKind::Integer, "A.MODE")
        .Flags = kEditable;
    // The two ends of a link are both nodes, so the description is read through two aliases, B for
    // the server and C for the client.
    AddField("SERVER_NODE_DESC", "Nodo Servidor", {}, 0, "B.DESCRIPTION", kEditable, 50,
             TFieldKind::Text);
    AddField("CLIENT_NODE_DESC", "Nodo Cliente", {}, 0, "C.DESCRIPTION", kEditable, 50,
             TFieldKind::Text);
    // One row for each plain field, so that all share a single AddField call. The aliases follow
    // the pages: D for disk, E for FTP, F for on demand and G for online. Integer fields give size
    // 0.
    struct F {
        const char* name;
        const char* caption;
        int size;
        TFieldKind kind;
        const char* sql;  // the column in the aliases of the server's list
    };
    // The passwords are searched by no one: the list carries only their
    // placeholder and the server's guard refuses their columns.
    const F fields[] = {
        {"CLIENT_DISK_DRIVE", "Unidad Cliente", 1, TFieldKind::Text, "D.CLIENT_DISK_DRIVE"},
        {"SERVER_DISK_DRIVE", "Unidad Servidor", 1, TFieldKind::Text, "D.SERVER_DISK_DRIVE"},
        {"COPIES", "Copias", 0, TFieldKind::Integer, "D.COPIES"},
        {"FTP_SERVER", "Servidor FTP", 100, TFieldKind::Text, "E.FTP_SERVER"},
        {"FTP_USERNAME", "Usuario FTP", 100, TFieldKind::Text, "E.FTP_USERNAME"},
        {"FTP_PASSWORD", "Contraseña FTP", 100, TFieldKind::Password, ""},
        {"FTP_SERVER_FOLDER", "Carpeta Servidor FTP", 100, TFieldKind::Text, "E.FTP_SERVER_FOLDER"},
        {"FTP_CLIENT_FOLDER", "Carpeta Cliente FTP", 100, TFieldKind::Text, "E.FTP_CLIENT_FOLDER"},
        {"RAS_CONNECTION", "Conexión RAS", 100, TFieldKind::Text, "F.RAS_CONNECTION"},
        {"SERVER_NETWORK_NAME", "Nombre del Servidor", 100, TFieldKind::Text,
         "F.SERVER_NETWORK_NAME"},
        {"CONNECTION_PASSWORD", "Contraseña de la Conexión", 100, TFieldKind::Password, ""},
        {"AUTOCONNECT_MINUTES", "Minutos de Autoconexión", 0, TFieldKind::Integer,
         "F.AUTOCONNECT_MINUTES"},
        {"OL_SERVER_NETWORK_NAME", "Nombre del Servidor (en línea)", 100, TFieldKind::Text,
         "G.SERVER_NETWORK_NAME"},
        {"OL_CONNECTION_PASSWORD", "Contraseña (en línea)", 100, TFieldKind::Password, ""},
        {"SHARED_DATABASE", "Base Compartida", 1, TFieldKind::Boolean, "G.SHARED_DATABASE"},
    };
    for (const F& f : fields) {
        TControlObjectField& field =
            AddField(f.name, f.caption, {}, 0, f.sql, kEditable, f.size, f.kind);
        // Added with |= so that kEditable stays: a password can still be typed, but it is left out
        // of searching.
        if (f.kind == TFieldKind::Password) field.Flags |= kNoSearch;
    }
    Require("SERVER_NODE_UUID", "Servidor");
    Require("CLIENT_NODE_UUID", "Cliente");
    // Both lookups run the same node search and differ only in their targets: this one fills the
    // server's key and name, the next one the client's.
    AddFindItem("NODES_INFO", "NODES_SEARCH", {}, 1, &TFrmDetalleNODES,
                &ClassOf<TControlObjectNODES>(), {"UUID", "DESCRIPTION"},
                {"SERVER_NODE_UUID", "SERVER_NODE_DESC"}, "SERVER_NODE_DESC");
    AddFindItem("NODES_INFO", "NODES_SEARCH", {}, 1, &TFrmDetalleNODES,
                &ClassOf<TControlObjectNODES>(), {"UUID", "DESCRIPTION"},
                {"CLIENT_NODE_UUID", "CLIENT_NODE_DESC"}, "CLIENT_NODE_DESC");
}

void TControlObjectNODES_LINKS::PrepareForm() {
    TControlObject::PrepareForm();
    if (auto* box = qobject_cast<QComboBox*>(ControlByName("RAS_CONNECTION"))) {
        // Clearing and refilling a combo box emits change signals, which listeners could take for
        // a choice of the user. The blocker holds them back until the end of this block.
        const QSignalBlocker blocker(box);
        box->clear();
        // The network entry is item 0 and the dial-up entries follow, so entry i of the manager
        // becomes item i + 1: two dial-up entries make three items. Without a frame or a manager
        // the network entry stands alone.
        box->addItem(ThemeIcon(QStringLiteral("network-wired")), NetworkConnectionText());
        if (auto* ras = Frame ? Frame->findChild<TRasManager*>() : nullptr)
            for (int i = 0; i < ras->Count(); ++i)
                box->addItem(ThemeIcon(QStringLiteral("modem")), ras->EntryName(i));
        box->setCurrentIndex(0);
    }
    // A new link opens on page 2, "A pedido", the mode that exchanges messages according to the
    // frame's note. In other modes the page is left as the base set it.
    if (Mode == TControlObjectMode::New)
        if (auto* pages = qobject_cast<QTabWidget*>(ControlByName("MODE")))
            pages->setCurrentIndex(2);
}

// --- Pending messages

const TFrameClass TFrmDetallePENDANT_MESSAGES{
    "TFrmDetallePENDANT_MESSAGES", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetallePENDANT_MESSAGES");
        // Blank while no message is shown (the list may empty).
        b.AddDateTime("DATETIME", u("Fecha/Hora:"))->setSpecialValueText(QStringLiteral(" "));
        b.AddEdit("NODE_DESC", u("Nodo:"));
        b.AddEdit("BRANCH_NAME", u("Sucursal:"));
        b.AddEdit("MESSAGE_DESC", u("Descripción:"));
        b.AddEdit("ERROR_MESSAGE", u("Mensaje de Error:"));
        return b.Frame();
    }};

TControlObjectPENDANT_MESSAGES::TControlObjectPENDANT_MESSAGES() : TControlObject(kClassName) {
    using namespace field_flags;
    // DeclareTable is not used: this list has no add or modify window, so its key, caption,
    // command and frame are set one by one, and UUID is declared below with the other keys.
    SecurityKey = "SI_MSGS_PENDS";
    BrowseCaption = u("Mensajes Pendientes");
    InfoCommand = "PENDANT_MESSAGES_INFO";
    FrameClass = &TFrmDetallePENDANT_MESSAGES;
    ImageIndex = images::kPendingMessages;
    // Starts from all buttons and clears four bits. Rows can be viewed but not changed, and
    // without multiple selection the action below works on one current message.
    ButtonMask = button_mask::kAll & ~(button_mask::kAdd | button_mask::kModify |
                                       button_mask::kDelete | button_mask::kMultiSelect);
    AddKeyField("UUID");
    AddKeyField("BRANCH_UUID");
    AddKeyField("NODE_UUID");
    AddField("DATETIME", "Fecha/Hora", {}, 0, {}, kEditable, 0, TFieldKind::DateTime);
    AddField("MESSAGE_DESC", "Descripción", {}, 0, {}, kEditable, 50, TFieldKind::Text);
    AddField("ERROR_MESSAGE", "Mensaje de Error", {}, 0, {}, kEditable, 50, TFieldKind::Text);
    // Named by the server from the main database after listing the log
    // database's rows: no condition of the list can reach them.
    AddField("BRANCH_NAME", "Sucursal", {}, 0, {}, kDisplay | kNoSearch, 50, TFieldKind::Text);
    AddField("NODE_DESC", "Nodo", {}, 0, {}, kDisplay | kNoSearch, 50, TFieldKind::Text);
    Actions.Add<TCAProcessMessage>(this);
}

// --- Contextual actions

TCAProcessMessage::TCAProcessMessage(TControlObject* owner) : TcustomContextualAction(owner) {
    Caption = u("Procesar mensaje");
    ImageIndex = 16;
    OnExecute = [this](QObject*) { Execute(); };
}

void TCAProcessMessage::Execute() {
    if (!Owner || !CurrentClient()) return;
    // Trimmed so that an identifier made only of blanks counts as no current row, and then nothing
    // is sent.
    const std::string uuid = protocol::trimWhitespace(Owner->GetCurrentUUID());
    if (uuid.empty()) return;
    // The request message is shared between requests, so it is cleared first: a field left by an
    // earlier one would travel with this command. Filling and sending must follow without another
    // request in between.
    RequestMessage().Clear();
    RequestMessage().SetAsString("UUID", uuid);
    sendUnowned(
        "PENDANT_MESSAGES_UPDATE",
        [](TQueryServerQueueItem&) {
            ShowInformation(u("Se ha procesado el mensaje Correctamente!"));
        },
        [](TQueryServerQueueItem& item) {
            // A replay that still fails comes back without a text of its own.
            const QString text = fromWire(item.Reply.GetAsString("ERROR_MSG")).trimmed();
            // The text was trimmed above, so a reply of blanks also gets the fallback sentence.
            ShowError(text.isEmpty() ? u("No se pudo procesar el mensaje; sigue pendiente.")
                                     : text);
        });
}

TCASetActualNode::TCASetActualNode(TControlObject* owner) : TcustomContextualAction(owner) {
    Caption = u("Establecer como nodo actual");
    ImageIndex = 16;
    OnExecute = [this](QObject*) { Execute(); };
}

void TCASetActualNode::Execute() {
    if (!Owner || !CurrentClient()) return;
    const std::string uuid = protocol::trimWhitespace(Owner->GetCurrentUUID());
    if (uuid.empty()) return;
    RequestMessage().Clear();
    RequestMessage().SetAsString("UUID", uuid);
    // No failure callback is given, so sendUnowned's default shows the server's error. On success
    // the text shown is the server's own RESULT_MSG.
    sendUnowned("BRANCHES_SET_NODE", [](TQueryServerQueueItem& item) {
        ShowInformation(fromWire(item.Reply.GetAsString("RESULT_MSG")));
    });
}

TCACreateDB::TCACreateDB(TControlObject* owner) : TcustomContextualAction(owner) {
    Caption = u("Crear base de datos");
    ImageIndex = images::kNodePackage;
    OnExecute = [this](QObject*) { Execute(); };
}

void TCACreateDB::Execute() {
    // The client is not tested yet: RequestPackage does that once the dialog has closed, since the
    // connection may change while it is open.
    if (!Owner) return;
    // Read before the dialog opens, so the package is for the node that was current when the
    // action began, even if the list moves meanwhile.
    const std::string node = protocol::trimWhitespace(Owner->GetCurrentUUID());
    if (node.empty()) {
        ShowError(u("Elija primero el nodo cuya base de datos desea crear."));
        return;
    }
    TFrmCreateBranchDB dialog(Owner->Form);
    {
        // The inner block ends the nested loop before the request is sent. Cancelling or closing
        // the dialog leaves from here and sends nothing.
        NestedLoop loop;
        if (dialog.exec() != QDialog::Accepted) return;
    }
    RequestPackage(node, dialog.Folder());
}

void TCACreateDB::RequestPackage(const std::string& nodeUUID, const QString& folder) {
    if (!CurrentClient()) return;
    RequestMessage().Clear();
    RequestMessage().SetAsString("NODE_UUID", nodeUUID);
    // The folder travels with the request so the reply finds it, whatever
    // happened to the window meanwhile.
    RequestMessage().SetAsString("DEST_DIR", folder.toUtf8().toStdString());
    TBaseClient* client = CurrentClient();
    // Sent directly because sendUnowned fixes the timeout at kFrameworkTimeout, and building a
    // whole database on the server needs the longer 600. The failure callback again comes first.
    client->QueryServerAsync(
        nullptr, "SYSTEM_CREATE_DB", 600, true,
        [](TQueryServerQueueItem& item) {
            ShowError(RequestErrorText(item.Reply.Code, item.Reply.GetAsString("ERROR_MSG")));
        },
        [](TQueryServerQueueItem& item) {
            // Undoes the toUtf8 of the request, so a folder name with accents comes back as it was
            // chosen.
            const QString dir = QString::fromUtf8(item.Request.GetAsString("DEST_DIR").c_str());
            const QString file = QDir(dir).filePath(QStringLiteral("bases.zip"));
            QString error;
            // The dialog checked the folder, but it may have gone while the server worked. The
            // empty test is needed as well, because QDir takes an empty path for the current
            // directory, which exists.
            if (dir.isEmpty() || !QDir(dir).exists()) {
                error = u("La carpeta no existe.");
            } else if (item.Reply.StreamCount() < 1) {
                error = u("El servidor no envió el paquete.");
            } else {
                protocol::ByteStream& stream = item.Reply.Stream(0);
                // QSaveFile writes to a temporary file and puts it in place on commit, so a failed
                // save leaves an earlier bases.zip as it was.
                QSaveFile out(file);
                const auto* bytes = reinterpret_cast<const char*>(stream.data());
                // The tests run in order and stop at the first failure, so commit is reached only
                // when the full size was written. With 1000 bytes to write, a result of 900 counts
                // as an error and the partial file is dropped.
                if (!out.open(QIODevice::WriteOnly) ||
                    out.write(bytes, static_cast<qint64>(stream.size())) !=
                        static_cast<qint64>(stream.size()) ||
                    !out.commit())
                    error = out.errorString();
            }
            // The three failures, a missing folder, a reply without a stream and a failed write,
            // meet here; an empty error means the file was committed.
            if (!error.isEmpty()) {
                ShowError(u("Error al guardar archivos en '") + dir + QStringLiteral("'\n") +
                          error);
                return;
            }
            ShowInformation(u("Base de datos guardada con éxito en '") + dir + QStringLiteral("'"));
        });
}

TFrmCreateBranchDB::TFrmCreateBranchDB(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFrmCreateBranchDB"));
    setWindowTitle(u("Confirmar"));
    // Replaces the default flags, so the title bar offers the title and the close button. Closing
    // the window that way counts as a rejection.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    top->addWidget(picture, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(u("¡Atención!"), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    title->setFont(bold);
    texts->addWidget(title);
    texts->addWidget(new QLabel(
        u("Esta operación debe utilizarse únicamente cuando se está por instalar el nodo;\n"
          "en caso que el nodo ya existiera, se dejarán de transmitir las últimas "
          "actualizaciones."),
        this));
    top->addLayout(texts, 1);
    layout->addLayout(top);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(u("Carpeta de destino:"), this));
    m_folder = new QLineEdit(this);
    m_folder->setObjectName(QStringLiteral("DEST_DIR"));
    m_folder->setPlaceholderText(u("Elija la carpeta donde guardar bases.zip"));
    m_folder->setMinimumWidth(250);
    row->addWidget(m_folder, 1);
    auto* browse =
        new QPushButton(ThemeIcon(QStringLiteral("folder-open")), u("E&xaminar..."), this);
    browse->setObjectName(QStringLiteral("TBTBROWSE"));
    row->addWidget(browse);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(u("&Aceptar"), this);
    m_ok->setObjectName(QStringLiteral("TBTOK"));
    // Enter presses this button, but only while updateOk keeps it enabled.
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(u("&Cancelar"), this);
    cancel->setObjectName(QStringLiteral("TBTCANECL"));
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] {
        // The folder picker runs an event loop of its own inside the dialog's, so it gets a
        // NestedLoop too, lasting until the lambda returns.
        NestedLoop loop;
        // Starts in the folder already typed, or in the home directory if there is none.
        // Cancelling returns an empty string, and the typed folder is then kept.
        const QString chosen = QFileDialog::getExistingDirectory(
            this, u("Carpeta de destino"),
            m_folder->text().isEmpty() ? QDir::homePath() : m_folder->text());
        if (!chosen.isEmpty()) m_folder->setText(chosen);
    });
    // Typing, the picker and SetFolder all change the text, so this one connection covers them.
    connect(m_folder, &QLineEdit::textChanged, this, [this] { updateOk(); });
    // No signal has fired yet; this first call disables the button for the empty field.
    updateOk();
}

QString TFrmCreateBranchDB::Folder() const {
    // Trimmed here so that updateOk checks the same text that is later sent as DEST_DIR, and a
    // path pasted with a blank at the end still works.
    return m_folder->text().trimmed();
}

void TFrmCreateBranchDB::SetFolder(const QString& folder) {
    // setText emits textChanged when the text differs, which brings the button up to date.
    m_folder->setText(folder);
}

void TFrmCreateBranchDB::updateOk() {
    // No folder, no package: never the root of some drive by default.
    const QString folder = Folder();
    // QDir::exists is true for directories alone, so the path of a file keeps the button disabled.
    m_ok->setEnabled(!folder.isEmpty() && QDir(folder).exists());
}

}  // namespace client::sites
