// User groups: members and parent groups of one group, kept per group in
// the detail cache (GROUPS_GROUP_LINKS) and sent with the group's save.

#include <QTableView>
#include <QToolButton>
#include <set>

#include "client/framework/client_helpers.h"
#include "client/framework/control_object_caches.h"
#include "client/framework/frame_controls.h"
#include "client/net/base_client.h"
#include "client/security/users.h"
#include "client/staff/table_declaration.h"
#include "protocol/ascii.h"

namespace client::security {

namespace {

enum Item { kParents, kMembers };

std::string cell(const protocol::MemTable& t, size_t row, const char* name) {
    const int f = t.fieldIndex(name);
    return f < 0 ? std::string() : protocol::trimWhitespace(t.cellAsString(row, f));
}

bool holds(const protocol::MemTable& t, const char* field, const std::string& key) {
    for (size_t r = 0; r < t.rowCount(); ++r)
        if (cell(t, r, field) == key) return true;
    return false;
}

void openLinks(protocol::MemTable& t) {
    if (t.active()) return;
    t.clearFieldDefs();
    for (const char* name : {"UUID", "CHILD_UUID", "PARENT_UUID"})
        t.addFieldDef({name, protocol::FieldType::String, 22});
    t.addFieldDef({"CHILD_KIND", protocol::FieldType::String, 1});
    t.addFieldDef({"DESCRIPTION", protocol::FieldType::String, 50});
    t.open();
}

}  // namespace

const TFrameClass TFrmDetalleUSER_GROUPS{
    "TFrmDetalleUSER_GROUPS", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleUSER_GROUPS");
        b.AddEdit("DESCRIPTION", "Descripcion:");
        b.AddDetailGrid("USUARIOS", QStringLiteral("Pertenecen a este Grupo:"),
                        {{"CHILD_KIND", QStringLiteral("Tipo")},
                         {"DESCRIPTION", QStringLiteral("Usuarios del Grupo")}});
        AddFrameButtons(b, "MemberButtons",
                        {{"TBTADDUSER", "Agregar Usuario"},
                         {"TBTADDCHILDGROUP", "Agregar Grupo"},
                         {"TBTREMOVEUSER", "Quitar Usuario/Grupo"}});
        b.AddDetailGrid("GRUPOS", QStringLiteral("El Grupo forma parte de los siguientes grupos:"),
                        {{"DESCRIPTION", QStringLiteral("Nombre del Grupo")}});
        AddFrameButtons(b, "ParentButtons",
                        {{"TBTADDGROUP", "Agregar Grupo"}, {"TBTREMOVEGROUP", "Quitar Grupo"}});
        return b.Frame();
    }};

TControlObjectUSER_GROUPS::TControlObjectUSER_GROUPS() : TControlObject(kClassName) {
    staff::DeclareTable(
        *this, {"USER_GROUPS", "SI_USERGROUPS", "Grupos de usuarios", "Modificar grupo de usuarios",
                "Agregar grupo de usuarios", 0, &TFrmDetalleUSER_GROUPS});
    ImageIndex = 55;
    AddField("DESCRIPTION", "Descripción", {}, 0, {}, field_flags::kEditable, 50, TFieldKind::Text);
    AddDetailCache("LINKDATA", "USER_GROUP_UUID", "GROUPS_GROUP_LINKS");
    AddDetailCacheItem("GRUPOS", "GROUPS_GROUP_LINKS", 1, "LINKSPARENT", 0, false);
    AddDetailCacheItem("USUARIOS", "GROUPS_GROUP_LINKS", 1, "LINKSCHILD", 1, false);
}

TControlObjectCacheItem& TControlObjectUSER_GROUPS::item(int index) {
    return *DetailCaches.front()->Items()[index];
}

protocol::MemTable& TControlObjectUSER_GROUPS::Members() {
    openLinks(item(kMembers).Target);
    return item(kMembers).Target;
}

protocol::MemTable& TControlObjectUSER_GROUPS::Parents() {
    openLinks(item(kParents).Target);
    return item(kParents).Target;
}

void TControlObjectUSER_GROUPS::FrameCreated() {
    TControlObject::FrameCreated();
    auto bind = [this](const char* name, auto work) {
        if (auto* b = qobject_cast<QToolButton*>(ControlByName(name)))
            connect(b, &QToolButton::clicked, this, work);
    };
    bind("TBTADDGROUP", [this] { AddParentGroupClick(); });
    bind("TBTREMOVEGROUP", [this] { RemoveParentsClick(); });
    bind("TBTADDCHILDGROUP", [this] { AddChildGroupClick(); });
    bind("TBTADDUSER", [this] { AddMemberUserClick(); });
    bind("TBTREMOVEUSER", [this] { RemoveMembersClick(); });
}

void TControlObjectUSER_GROUPS::AddChildGroupClick() {
    std::string key;
    Find(ClassOf<TControlObjectUSER_GROUPS>(), &TFrmDetalleUSER_GROUPS,
         "UUID <> '" + CurrentUUID + "'", &key);
    if (!protocol::trimWhitespace(key).empty()) AddChildGroup(protocol::trimWhitespace(key));
}

void TControlObjectUSER_GROUPS::AddParentGroupClick() {
    std::string key;
    Find(ClassOf<TControlObjectUSER_GROUPS>(), &TFrmDetalleUSER_GROUPS,
         "UUID <> '" + CurrentUUID + "'", &key);
    if (!protocol::trimWhitespace(key).empty()) AddParentGroup(protocol::trimWhitespace(key));
}

void TControlObjectUSER_GROUPS::AddMemberUserClick() {
    std::string key;
    Find(ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS, {}, &key);
    if (!protocol::trimWhitespace(key).empty()) AddMemberUser(protocol::trimWhitespace(key));
}

void TControlObjectUSER_GROUPS::AddChildGroup(const std::string& key) {
    if (holds(Parents(), "PARENT_UUID", key)) {
        ShowError(QStringLiteral("Este grupo esta como propietario."));
        return;
    }
    pick("USER_GROUPS_INFO", key, false, "G");
}

void TControlObjectUSER_GROUPS::AddParentGroup(const std::string& key) {
    if (holds(Members(), "CHILD_UUID", key)) {
        ShowError(QStringLiteral("Este grupo esta como perteneciente."));
        return;
    }
    pick("USER_GROUPS_INFO", key, true, "G");
}

void TControlObjectUSER_GROUPS::AddMemberUser(const std::string& key) {
    pick("USERS_INFO", key, false, "U");
}

void TControlObjectUSER_GROUPS::pick(const char* command, const std::string& key, bool parent,
                                     const char* kind) {
    RequestMessage().Clear();
    RequestMessage().SetAsString("SQL_UUID", key);
    Send(
        command,
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            ShowError(fromWire(reply.GetAsString("ERROR_MSG")));
            emit requestFailed(reply.Code);
        },
        [this, key, parent, kind](protocol::TClientServerMessage&,
                                  protocol::TClientServerMessage& reply) {
            if (reply.DatasetCount() < 1 || reply.Dataset(0).isEmpty()) return;
            const protocol::MemTable& row = reply.Dataset(0);
            const std::string description =
                cell(row, 0, std::string_view(kind) == "U" ? "NAME" : "DESCRIPTION");
            if (parent) {
                if (holds(Parents(), "PARENT_UUID", key)) {
                    ShowError(QStringLiteral("El Grupo ya pertenece a eses grupo."));
                    return;
                }
                appendLink(Parents(), CurrentUUID, "G", key, description);
                item(kParents).Show(*this);
            } else {
                if (holds(Members(), "CHILD_UUID", key)) {
                    ShowError(std::string_view(kind) == "U"
                                  ? QStringLiteral("El Usuario ya pertenece a eses grupo.")
                                  : QStringLiteral("El Grupo ya pertenece a eses grupo."));
                    return;
                }
                appendLink(Members(), key, kind, CurrentUUID, description);
                item(kMembers).Show(*this);
            }
            Modified = true;
            emit lookupApplied(-1);
        });
}

void TControlObjectUSER_GROUPS::appendLink(protocol::MemTable& list, const std::string& child,
                                           const char* kind, const std::string& parent,
                                           const std::string& description) {
    list.append();
    list.setString(list.fieldIndex("CHILD_UUID"), child);
    list.setString(list.fieldIndex("CHILD_KIND"), kind);
    list.setString(list.fieldIndex("PARENT_UUID"), parent);
    list.setString(list.fieldIndex("DESCRIPTION"), description);
}

void TControlObjectUSER_GROUPS::RemoveMembersClick() {
    protocol::MemTable& members = Members();
    if (members.isEmpty()) return;
    const std::vector<int> rows = SelectedGridRows(*this, "USUARIOS");
    if (rows.empty()) return;
    const char* question = rows.size() > 1 ? "Desea quitar la selecion?"
                           : cell(members, rows.front(), "CHILD_KIND") == "U"
                               ? "Desea quitar al Usuario?"
                               : "Desea quitar al Grupo?";
    if (!AskConfirmation(QString::fromUtf8(question), true)) return;
    for (int r : rows) {
        members.moveTo(static_cast<size_t>(r));
        members.deleteRow();
    }
    item(kMembers).Show(*this);
    Modified = true;
}

void TControlObjectUSER_GROUPS::RemoveParentsClick() {
    protocol::MemTable& parents = Parents();
    if (parents.isEmpty()) return;
    const std::vector<int> rows = SelectedGridRows(*this, "GRUPOS");
    if (rows.empty()) return;
    const char* question =
        rows.size() > 1 ? "Desea quitar la selecion de Grupos?" : "Desea quitar al Grupo?";
    if (!AskConfirmation(QString::fromUtf8(question), true)) return;
    for (int r : rows) {
        parents.moveTo(static_cast<size_t>(r));
        parents.deleteRow();
    }
    item(kParents).Show(*this);
    Modified = true;
}

// A group saved here or elsewhere: its push names (streams 0 and 1) the
// groups whose lists it changed (its members and the groups it belongs to)
// and carries its own row (dataset 0). Their kept lists are dropped, and the
// group shown, when named, is read again at once (unless its window holds
// changes of its own).
void TControlObjectUSER_GROUPS::groupSaved(protocol::TClientServerMessage& message) {
    std::set<std::string> named;
    for (int index : {0, 1}) {
        if (index >= message.StreamCount()) continue;
        const QString lines = QString::fromLatin1(message.Stream(index).view().data(),
                                                  qsizetype(message.Stream(index).view().size()));
        for (const QString& line : lines.split(QLatin1Char('\n'))) {
            const std::string key = protocol::trimWhitespace(line.toLatin1().toStdString());
            if (!key.empty() && key != "NULL") named.insert(key);
        }
    }
    if (message.DatasetCount() > 0 && message.Dataset(0).rowCount() > 0)
        named.insert(cell(message.Dataset(0), 0, "UUID"));
    if (DetailCaches.empty()) return;
    for (const std::string& key : named) DetailCaches.front()->Forget(key);
    const std::string current = protocol::trimWhitespace(CurrentUUID);
    const bool editing =
        (Mode == TControlObjectMode::New || Mode == TControlObjectMode::Modify) && Modified;
    if (!current.empty() && named.count(current) && !editing)
        DetailCaches.front()->LoadFor(CurrentUUID);
}

// A user saved elsewhere: its pushed group links (dataset 1) say whether it
// belongs to the group shown; the shown member list follows without a
// reload, and the kept links of the other groups it names are dropped.
void TControlObjectUSER_GROUPS::ServerNotification(protocol::TClientServerMessage& message) {
    const std::string server = message.GetAsString("Server");
    if (server == "USER_GROUPS_ADD" || server == "USER_GROUPS_UPDATE") groupSaved(message);
    if ((server == "USERS_ADD" || server == "USERS_UPDATE") && message.DatasetCount() > 1 &&
        Mode != TControlObjectMode::New && Mode != TControlObjectMode::Modify &&
        !CurrentUUID.empty()) {
        const protocol::MemTable& user = message.Dataset(0);
        const protocol::MemTable& links = message.Dataset(1);
        const std::string userKey = user.rowCount() > 0 ? cell(user, 0, "UUID") : std::string();
        const std::string current = protocol::trimWhitespace(CurrentUUID);
        bool named = false;
        std::string name;
        for (size_t r = 0; r < links.rowCount(); ++r) {
            const std::string group = cell(links, r, "PARENT_UUID");
            if (group == current) {
                named = true;
                name = cell(links, r, "NAME");
            } else {
                DetailCaches.front()->Forget(group);
            }
        }
        if (!userKey.empty() && item(kMembers).Target.active()) {
            protocol::MemTable& members = Members();
            const bool listed = holds(members, "CHILD_UUID", userKey);
            if (named != listed) DetailCaches.front()->Forget(current);
            if (named && !listed) {
                appendLink(members, userKey, "U", current, name);
            } else if (!named && listed) {
                for (size_t r = members.rowCount(); r-- > 0;) {
                    if (cell(members, r, "CHILD_UUID") != userKey) continue;
                    members.moveTo(r);
                    members.deleteRow();
                }
            }
            item(kMembers).Show(*this);
        }
    }
    TControlObject::ServerNotification(message);
}

}  // namespace client::security
