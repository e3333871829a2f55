/*
 * Builds the user record's detail frame and runs the three lists under it: groups, phones and
 * addresses. Each list is a table in the detail cache; a button changes that table, shows it in
 * its grid again and sets Modified when something really changed. Groups are picked in a search
 * and fetched from the server before they are linked, while phones and addresses are handed to the
 * staff module's dialogs. The two grid and button helpers near the top also serve the user groups
 * window.
 */
#include "client/security/users.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QTableView>
#include <QToolButton>
#include <algorithm>

#include "client/framework/client_helpers.h"
#include "client/framework/control_object_caches.h"
#include "client/framework/frame_controls.h"
#include "client/framework/mem_table_model.h"
#include "client/net/base_client.h"
#include "client/staff/persons_data.h"
#include "client/staff/table_declaration.h"
#include "protocol/ascii.h"
#include "protocol/identifiers.h"

namespace client::security {

using staff::TControlObjectPERSONS_DATA;

namespace {

// One index serves two orders: that of the cache items added in the constructor and that of kGrids
// below. A new list has to take the same place in all three, or onDetail would pair one list's
// table with another list's grid.
enum Item { kGroups, kPhones, kAddresses };
constexpr const char* kGrids[] = {"GRUPOS", "PERSON_PHONES", "PERSON_ADDRESS"};

}  // namespace

// Appends one row of text buttons to the frame. The frame's layout must be a QFormLayout. Each
// pair gives the object name, by which FrameCreated finds the button, and the UTF-8 text used as
// both caption and tooltip. The holder belongs to the frame and the buttons to the holder, so they
// go with the frame.
void AddFrameButtons(TFrameBuilder& b, const char* name,
                     std::initializer_list<std::pair<const char*, const char*>> list) {
    auto* holder = new QWidget(b.Frame());
    holder->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    for (const auto& [button, hint] : list) {
        auto* tool = new QToolButton(holder);
        tool->setObjectName(QString::fromLatin1(button));
        tool->setText(QString::fromUtf8(hint));
        tool->setToolTip(QString::fromUtf8(hint));
        row->addWidget(tool);
    }
    // The stretch takes the spare width and keeps the buttons together at the left. The empty
    // label then lines the row up with the edit fields.
    row->addStretch(1);
    qobject_cast<QFormLayout*>(b.Frame()->layout())->addRow(QString(), holder);
}

// Returns the chosen row numbers of a grid, highest first, or none when the grid is missing or has
// neither a selection nor a current cell. Callers use the numbers directly as rows of the table
// behind the grid.
std::vector<int> SelectedGridRows(const TControlObject& c, const char* grid) {
    auto* view = qobject_cast<QTableView*>(c.ControlByName(grid));
    std::vector<int> rows;
    if (view && view->selectionModel())
        for (const QModelIndex& i : view->selectionModel()->selectedRows()) rows.push_back(i.row());
    // Qt's selectedRows() lists only rows selected across all their columns. When there are none,
    // the row of the current cell counts as the choice, so clicking into one cell is enough.
    if (rows.empty() && view && view->currentIndex().isValid())
        rows.push_back(view->currentIndex().row());
    // Sorting through reverse iterators gives descending order: 1, 4, 2 becomes 4, 2, 1. The
    // callers' delete loops rely on it, since removing a row moves only the rows after it.
    std::sort(rows.rbegin(), rows.rend());
    return rows;
}

// The grid names must equal the cache item names in the constructor and the entries of kGrids, and
// the button names those bound in FrameCreated.
const TFrameClass TFrmDetalleUSERS{
    "TFrmDetalleUSERS", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleUSERS");
        b.AddEdit("USERID", "Codigo:");
        b.AddLookup("NAME", "Nombre:");
        b.AddEdit("EMAIL", "E-Mail:");
        b.AddEdit("PASSWORD", QString::fromUtf8("Contraseña:"))->setEchoMode(QLineEdit::Password);
        b.AddCheck("ENABLED")->setText(
            QStringLiteral("El usuario se encuentra habilitado para utilizar el sistema"));
        b.AddDetailGrid("GRUPOS", QStringLiteral("Grupos a los que pertenece el usuario:"),
                        {{"DESCRIPTION", QStringLiteral("Nombre del Grupo")}});
        AddFrameButtons(b, "GroupButtons",
                        {{"TBTADDGROUP", "Agregar Grupo"}, {"TBTREMOVEGROUP", "Quitar Grupo"}});
        b.AddDetailGrid("PERSON_PHONES", QStringLiteral("Telefonos:"),
                        {{"KIND_DESC", QStringLiteral("Tipo")},
                         {"NUMBER", QStringLiteral("Numero")},
                         {"INTERNAL", QStringLiteral("Interno")},
                         {"PHONE_TYPE", QStringLiteral("Rol")}});
        AddFrameButtons(b, "PhoneButtons",
                        {{"TBTADDPHONE", "Agregar"},
                         {"TBTEDITPHONE", "Modificar"},
                         {"TBTDELETEPHONE", "Eliminar"}});
        b.AddDetailGrid("PERSON_ADDRESS", QStringLiteral("Direcciones:"),
                        {{"KIND_DESC", QStringLiteral("Tipo")},
                         {"ROAD_NAME", QStringLiteral("Calle")},
                         {"ADDRESS_NUMBER", QStringLiteral("Numero"), TFieldKind::Integer},
                         {"ADDRESS_DETAIL", QStringLiteral("Detalle")},
                         {"CITY_NAME", QStringLiteral("Ciudad")},
                         {"DISTRICT_NAME", QStringLiteral("Partido")},
                         {"STATE_NAME", QStringLiteral("Provincia")},
                         {"COUNTRY_NAME", QStringLiteral("Pais")},
                         {"ZIP", QStringLiteral("CP")},
                         {"ADDRESS_TYPE", QStringLiteral("Rol")}});
        AddFrameButtons(b, "AddressButtons",
                        {{"TBTADDADDRESS", "Agregar"},
                         {"TBTEDITADDRESS", "Modificar"},
                         {"TBTDELETEADDRESS", "Eliminar"}});
        return b.Frame();
    }};

TControlObjectUsuario::TControlObjectUsuario() : TControlObject(kClassName) {
    using field_flags::kEditable;
    staff::DeclareTable(*this, {"USERS", "SI_USERS", "Usuarios", "Modificar usuario",
                                "Agregar usuario", 0, &TFrmDetalleUSERS});
    ImageIndex = 64;
    AddField("NAME", "Nombre", {}, 0, "A.NAME", kEditable, 50, TFieldKind::Text);
    AddField("USERID", "LOGIN", {}, 0, "B.USERID", kEditable, 10, TFieldKind::Text);
    AddField("EMAIL", "E-MAIL", {}, 0, "A.EMAIL", kEditable, 100, TFieldKind::Text);
    AddField("PASSWORD", "PASSWORD", {}, 0, {}, 0x28, 20, TFieldKind::Password);
    AddField("ENABLED", "HABILITADO", {}, 0, "B.ENABLED", kEditable, 0, TFieldKind::Boolean);
    // The person lookup, which FindItemAction handles as index 0. Another lookup placed before it
    // would shift that index.
    AddFindItem("PERSONS_INFO", "PERSONS_SEARCH", {}, 0, nullptr, nullptr,
                {"UUID", "NAME", "EMAIL"}, {"UUID", "NAME", "EMAIL"}, "NAME");
    AddDetailCache("DETAIL_CACHE", "PERSON_UUID", "USERS_GROUP_LINKS");
    // The order of these three calls is the order of the Item enum, which item() relies on.
    AddDetailCacheItem("GRUPOS", "USERS_GROUP_LINKS", 1, "LINKS", 0, false);
    AddDetailCacheItem("PERSON_PHONES", "USERS_GROUP_LINKS", 1, "CACHE_PHONE", 1, false);
    AddDetailCacheItem("PERSON_ADDRESS", "USERS_GROUP_LINKS", 1, "CACHE_ADDRESS", 2, false);
    // A group's save adds users to it and takes others out.
    ChildListWriters = {"USER_GROUPS_ADD", "USER_GROUPS_UPDATE", "USER_GROUPS_DELETE"};
}

TControlObjectCacheItem& TControlObjectUsuario::item(int index) {
    return *DetailCaches.front()->Items()[index];
}

// Returns the cache's own table, so changes to it are changes to the user's list. The columns are
// declared only while it is closed; a list that is already open keeps its own, and these can
// differ, which is why groupPicked looks its columns up by name.
protocol::MemTable& TControlObjectUsuario::Groups() {
    protocol::MemTable& t = item(kGroups).Target;
    if (!t.active()) {
        t.clearFieldDefs();
        for (const char* name : {"UUID", "CHILD_UUID", "PARENT_UUID"})
            t.addFieldDef({name, protocol::FieldType::String, 22});
        t.addFieldDef({"CHILD_KIND", protocol::FieldType::String, 1});
        t.addFieldDef({"DESCRIPTION", protocol::FieldType::String, 50});
        t.open();
    }
    return t;
}

protocol::MemTable& TControlObjectUsuario::Phones() {
    staff::OpenPhoneRows(item(kPhones).Target);
    return item(kPhones).Target;
}

protocol::MemTable& TControlObjectUsuario::Addresses() {
    staff::OpenAddressRows(item(kAddresses).Target);
    return item(kAddresses).Target;
}

void TControlObjectUsuario::FrameCreated() {
    TControlObject::FrameCreated();
    // Binds a click only if the frame has a tool button of that name; the connection ends with
    // this object.
    auto bind = [this](const char* name, auto work) {
        if (auto* b = qobject_cast<QToolButton*>(ControlByName(name)))
            connect(b, &QToolButton::clicked, this, work);
    };
    bind("TBTADDGROUP", [this] { AddGroupClick(); });
    bind("TBTREMOVEGROUP", [this] { RemoveGroupClick(); });
    using P = TControlObjectPERSONS_DATA;
    // The six phone and address buttons share onDetail and differ only in the list, the staff
    // function and the security key passed with it.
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
}

// Runs one of the staff module's add, edit or delete functions on a list. The parameter is a plain
// function pointer, so only static members fit; such a function knows nothing of this object and
// works from the key and the table alone.
void TControlObjectUsuario::onDetail(int index,
                                     bool (*work)(const std::string&, protocol::MemTable&),
                                     const std::string& key) {
    TControlObjectCacheItem& it = item(index);
    protocol::MemTable& table = it.Target;
    // The function gets no row number, so the table's own position has to carry the grid's current
    // row to it. With the cursor on the third line of the grid, the table is moved to row 2;
    // without a current cell, to row 0. A table not yet open has no position to set and is passed
    // on as it is.
    if (table.active()) {
        auto* view = qobject_cast<QTableView*>(ControlByName(kGrids[index]));
        const int row = view && view->currentIndex().isValid() ? view->currentIndex().row() : 0;
        table.moveTo(static_cast<size_t>(std::max(row, 0)));
    }
    // Only a change of the list is an edit (not a dialog or question
    // cancelled).
    const bool changed = work(key, table);
    it.Show(*this);
    if (changed) Modified = true;
}

void TControlObjectUsuario::AfterDefaults() {
    SetControlValue("ENABLED", QStringLiteral("T"));
}

// Replaces the standard behaviour for the person lookup only; other indexes go to the base class.
void TControlObjectUsuario::FindItemAction(int index, TFindItemAction kind) {
    if (index != 0) {
        TControlObject::FindItemAction(index, kind);
        return;
    }
    // Persons are neither created nor changed from here: only picked.
    if (kind != TFindItemAction::Find) return;
    std::string key;
    Find(ClassOf<staff::TControlObjectPERSONS>(), &staff::TFrmDetallePERSONS, {}, &key);
    // An empty key means nobody was chosen, and the lookup keeps the person it had.
    if (key.empty()) return;
    // The chosen person's key goes to the lookup; the kind argument is not it.
    FindItems(index)->Key = key;
    LoadFindItem(index, {});
}

// The picked key is sent as it came. The key stored in the link is taken from the server's reply
// instead, in groupPicked.
void TControlObjectUsuario::AddGroupClick() {
    std::string key;
    Find(ClassOf<TControlObjectUSER_GROUPS>(), &TFrmDetalleUSER_GROUPS, {}, &key);
    if (!key.empty()) AddGroup(key);
}

// Asks the server for the group's record; the link is made only in groupPicked, when the reply
// arrives. On an error the server's text is shown and the list stays unchanged.
void TControlObjectUsuario::AddGroup(const std::string& groupKey) {
    RequestMessage().Clear();
    RequestMessage().SetAsString("SQL_UUID", groupKey);
    Send(
        "USER_GROUPS_INFO",
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            ShowError(fromWire(reply.GetAsString("ERROR_MSG")));
            emit requestFailed(reply.Code);
        },
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            groupPicked(reply);
        });
}

void TControlObjectUsuario::groupPicked(protocol::TClientServerMessage& reply) {
    // Without a row there is no key or name to link, so the reply is dropped without a message.
    if (reply.DatasetCount() < 1 || reply.Dataset(0).isEmpty()) return;
    protocol::MemTable& group = reply.Dataset(0);
    // asString() reads the table's current row, so the position has to be set before the key and
    // the name are read.
    group.first();
    const std::string key = protocol::KeyOf(group.asString(group.fieldIndex("UUID")));
    const int descriptionField = group.fieldIndex("DESCRIPTION");
    const std::string description =
        descriptionField < 0 ? std::string()
                             : protocol::trimWhitespace(group.asString(descriptionField));
    protocol::MemTable& links = Groups();
    const int parent = links.fieldIndex("PARENT_UUID");
    for (size_t r = 0; r < links.rowCount(); ++r) {
        // Compares every existing link's group with the new one before anything is appended, so a
        // refusal leaves no half-filled row and does not touch Modified.
        if (protocol::SameKey(links.cellAsString(r, parent), key)) {
            ShowError(QStringLiteral("El Usuario ya pertenece a eses grupo."));
            return;
        }
    }
    // A new user's list is built here (the member's column CHILD_UUID); a
    // stored user's list is the server's (PERSON_UUID). The server links the
    // groups to the user it saves, so the member's key only documents it.
    int member = links.fieldIndex("CHILD_UUID");
    if (member < 0) member = links.fieldIndex("PERSON_UUID");
    links.append();
    if (member >= 0) links.setString(member, CurrentUUID);
    // The kind and the name are filled only where the list has such a column. PARENT_UUID has no
    // such test: both the list built here and the server's must have it, as it is what identifies
    // the group.
    if (const int kind = links.fieldIndex("CHILD_KIND"); kind >= 0) links.setString(kind, "U");
    links.setString(parent, key);
    if (const int name = links.fieldIndex("DESCRIPTION"); name >= 0)
        links.setString(name, description);
    item(kGroups).Show(*this);
    Modified = true;
    emit lookupApplied(-1);
}

// Removes the chosen links from the user's list, not the groups themselves. An empty list, no
// chosen row or a refused question ends it with nothing changed.
void TControlObjectUsuario::RemoveGroupClick() {
    protocol::MemTable& links = Groups();
    if (links.isEmpty()) return;
    const std::vector<int> rows = SelectedGridRows(*this, "GRUPOS");
    if (rows.empty()) return;
    const char* question = rows.size() == 1 ? "Desea quitar el Usuario del Grupo?"
                                            : "Desea quitar la selecion de Grupos?";
    if (!AskConfirmation(QString::fromUtf8(question), true)) return;
    // Highest row first, as SelectedGridRows delivers them, so the remaining numbers stay valid
    // while rows disappear.
    for (int r : rows) {
        links.moveTo(static_cast<size_t>(r));
        links.deleteRow();
    }
    item(kGroups).Show(*this);
    Modified = true;
}

}  // namespace client::security
