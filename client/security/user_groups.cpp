// User groups: members and parent groups of one group, kept per group in
// the detail cache (GROUPS_GROUP_LINKS) and sent with the group's save.

#include <QTableView>
#include <QToolButton>

#include "client/framework/client_helpers.h"
#include "client/framework/control_object_caches.h"
#include "client/framework/frame_controls.h"
#include "client/net/base_client.h"
#include "client/security/users.h"
#include "client/staff/table_declaration.h"
#include "protocol/ascii.h"
#include "protocol/identifiers.h"

namespace client::security {

namespace {

// Indexes into the detail cache's items, in the order the constructor adds them: GRUPOS first,
// USUARIOS second. Changing one order without the other would swap the two lists.
enum Item { kParents, kMembers };

// A column the table lacks reads as an empty string, so callers need no check of their own. The
// row must exist, so they test for an empty table first.
std::string cell(const protocol::MemTable& t, size_t row, const char* name) {
    const int f = t.fieldIndex(name);
    return f < 0 ? std::string() : protocol::trimWhitespace(t.cellAsString(row, f));
}

// Looks through the whole list, comparing with SameKey rather than by plain text. An empty list
// holds nothing.
bool holds(const protocol::MemTable& t, const char* field, const std::string& key) {
    for (size_t r = 0; r < t.rowCount(); ++r)
        if (protocol::SameKey(cell(t, r, field), key)) return true;
    return false;
}

// Declares the link columns only for a list that is not open yet. An open one keeps its rows and
// the columns it came with, so this can run before each access.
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

// The grid names match the names the constructor gives its cache items and those passed to
// SelectedGridRows; the button names match the ones FrameCreated binds. Rename them together, for
// a button that is not found stays without an action and nothing reports it.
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
    // A save of a group or a user changes the link lists of other groups:
    // those it joined and those it left, while the push names only the links
    // as they are after the save.
    ChildListWriters = {"USER_GROUPS_ADD", "USER_GROUPS_UPDATE", "USER_GROUPS_DELETE",
                        "USERS_ADD",       "USERS_UPDATE",       "USERS_DELETE"};
}

// Uses the first detail cache, so the constructor must have added LINKDATA before anything calls
// this.
TControlObjectCacheItem& TControlObjectUSER_GROUPS::item(int index) {
    return *DetailCaches.front()->Items()[index];
}

// Hands out the cache's own table, opened if need be, not a copy: what the callers append or
// delete here changes the list itself. Parents() does the same for the other list.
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
    // Skips a name that has no tool button in the frame. With this object as the connection's
    // context, the clicks stop reaching it once it is destroyed.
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
    // The filter keeps the group itself out of the choice, so it cannot be picked as its own
    // member. An empty key after the search adds nothing.
    Find(ClassOf<TControlObjectUSER_GROUPS>(), &TFrmDetalleUSER_GROUPS,
         "UUID <> '" + CurrentUUID + "'", &key);
    if (!protocol::KeyOf(key).empty()) AddChildGroup(protocol::KeyOf(key));
}

void TControlObjectUSER_GROUPS::AddParentGroupClick() {
    std::string key;
    Find(ClassOf<TControlObjectUSER_GROUPS>(), &TFrmDetalleUSER_GROUPS,
         "UUID <> '" + CurrentUUID + "'", &key);
    if (!protocol::KeyOf(key).empty()) AddParentGroup(protocol::KeyOf(key));
}

// Users need no filter against the current record, since a user's key is never this group's.
void TControlObjectUSER_GROUPS::AddMemberUserClick() {
    std::string key;
    Find(ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS, {}, &key);
    if (!protocol::KeyOf(key).empty()) AddMemberUser(protocol::KeyOf(key));
}

// A group already listed as a parent is refused as a member, and AddParentGroup makes the mirrored
// test. Together they keep one group from standing in both lists, which would make it contain and
// belong to this group at once. The test comes before the request, so a refusal costs no call to
// the server.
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

// Goes straight to the request: the parents list takes only groups, so there is no opposite list
// to check for a user.
void TControlObjectUSER_GROUPS::AddMemberUser(const std::string& key) {
    pick("USERS_INFO", key, false, "U");
}

// Fetches the picked record by key and links it once the reply is there. The parent flag chooses
// the list and the direction of the link; kind is "U" for a user or "G" for a group and also
// chooses the description column and the wording of the refusal. A failed request shows the
// server's text and leaves both lists as they were.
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
            // A reply without a row adds no link and shows no message; the reads below need row 0
            // to exist.
            if (reply.DatasetCount() < 1 || reply.Dataset(0).isEmpty()) return;
            const protocol::MemTable& row = reply.Dataset(0);
            // Users carry their display text in NAME, groups in DESCRIPTION. Either way it lands
            // in the link's DESCRIPTION, which the grids show.
            const std::string description =
                cell(row, 0, std::string_view(kind) == "U" ? "NAME" : "DESCRIPTION");
            if (parent) {
                // Duplicates are tested here, against the list as it stands when the reply is
                // handled, not when the button was clicked.
                if (holds(Parents(), "PARENT_UUID", key)) {
                    ShowError(QStringLiteral("El Grupo ya pertenece a eses grupo."));
                    return;
                }
                // The two directions swap the key columns. With current group A and picked group
                // B, a parent link is child A, parent B; a member link is child B, parent A. The
                // description is B's in both, as each grid names the other side of the link.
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
            // Reached only after a link was appended; a refused duplicate returns earlier and does
            // not mark the record as changed.
            Modified = true;
            emit lookupApplied(-1);
        });
}

// Expects a list with these four columns, as openLinks declares them. The link's own UUID is not
// filled in here.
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
    // Several rows get one general question. For a single row, CHILD_KIND decides whether it
    // speaks of a user or a group.
    const char* question = rows.size() > 1 ? "Desea quitar la selecion?"
                           : cell(members, rows.front(), "CHILD_KIND") == "U"
                               ? "Desea quitar al Usuario?"
                               : "Desea quitar al Grupo?";
    if (!AskConfirmation(QString::fromUtf8(question), true)) return;
    // The rows come highest first, so a deletion never shifts one still to be deleted. With rows 4
    // and 1 chosen, deleting 4 leaves row 1 in place; the other way round, the old row 4 would
    // have become row 3.
    for (int r : rows) {
        members.moveTo(static_cast<size_t>(r));
        members.deleteRow();
    }
    // The grid is refreshed once, after the whole loop, because the row numbers were taken from it
    // before the first deletion.
    item(kMembers).Show(*this);
    Modified = true;
}

// Works like RemoveMembersClick on the other list. Parents are groups only, so the question
// depends on the number of rows alone. Leaving at any of the early returns changes neither the
// list nor Modified.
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

}  // namespace client::security
