// The permission editor against a real Server: a group created after the
// editor loaded given a right, a person added twice warned about (also when
// picked with the keys in the list, whatever the length of the key), one
// value stored per person, item and access, values
// propagated down and removed from one item or from the whole subtree,
// a user's access overruled above shown disabled as "Denegado", and only
// the changed values sent. Then the rights' whole road: a right denied to a
// group in the editor reaches a member logged in from another process at
// once (its open window's add button disabled) and the server refuses it;
// a window the member opens after the push shows it disabled too. A group's
// value is never locked, since the server applies it per member: it names
// the members an item above keeps it from, and matches what the server
// grants each member's login; "Aplicar" keeps the open items. An item's
// list keeps one order, by name, through saves and moves between items. A
// hint rested on goes to the status bar's hint panel, the other panels stay.

#include "client/security/permission_editor.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>
#include <cstdio>
#include <memory>

#include "client/app/main_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/grid_form.h"
#include "client/framework/window_host.h"
#include "client/security/users.h"
#include "client/session/sys_config.h"
#include "protocol/ascii.h"
#include "protocol/identifiers.h"
#include "tests/client/support/client_test_accounts.h"
#include "tests/client/support/typing_steps.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::security;
using namespace client::testing;

namespace {

constexpr char kMemberEnv[] = "QUILTERA_PERMISSION_MEMBER";
constexpr char kMemberLogin[] = "CAJERO";
constexpr char kMemberPassword[] = "CAJA2025";
constexpr char kUsersItem[] = "SI_USERS";

// The stored value of the person's basic access on the item ("" when the
// person has no entry there), read through a fresh model.
std::string storedValue(TBaseClient& admin, const std::string& person, const std::string& item,
                        const char* basic) {
    admin.RequestMessage().Clear();
    if (!admin.QueryServerSync("SECURITY_INFO", 10)) return "?";
    TSSecurityNodes model;
    model.LoadFromMessage(admin.ReplyMessage());
    TSSecurityNode* node = model.FindNode(item);
    TSSecurityPerson* who = model.FindPerson(person);
    TSSecurityUser* entry = node && who ? node->FindUserOf(who) : nullptr;
    TSSecurityAccess* access = entry ? entry->FindAccess(basic) : nullptr;
    return access ? protocol::trimWhitespace(access->ValueText()) : std::string();
}

// The member's side, run in a child process: logs in, opens the users'
// grid window and reports its add button, then waits for the rights push.
int runMember(const QByteArray& ports) {
    const QList<QByteArray> parts = ports.split(',');
    if (parts.size() != 3) return 2;
    TBaseClient::Options options;
    options.useSavedAddress = false;
    options.discovery.target = "127.0.0.1";
    options.discovery.port = parts[1].toUShort();
    options.discovery.replyPort = parts[2].toUShort();
    auto member = std::make_unique<TBaseClient>();
    if (!member->CreateConnection(parts[0].toUShort(), "127.0.0.1", options)) return 3;
    if (!LoginSync(*member, kMemberLogin, kMemberPassword)) return 4;
    TSysConfig& config = SysConfigOf(*member);
    config.PersonID = protocol::trimWhitespace(member->ReplyMessage().GetAsString("PersonID"));
    config.SetPermissions(DetachDataset(member->ReplyMessage(), 0));
    SetCurrentClient(member.get());
    SetMessageSink([](const QString&, const QString&) {});
    TControlObject* grid =
        TControlObject::Browse(ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS, -1, true);
    if (!grid || !WaitFor([&] { return grid->GridDataSet != nullptr; })) return 5;
    QPointer<QAction> add = grid->Form->findChild<QAction*>(QStringLiteral("TBTADD"));
    if (!add) return 6;
    std::printf("READY %d\n", add->isEnabled() ? 1 : 0);
    std::fflush(stdout);
    const bool disabled = WaitFor([&] { return add && !add->isEnabled(); }, 30000);
    std::printf("%s\n", disabled ? "DISABLED" : "STILL-ENABLED");
    // A window opened after the push takes the rights as they are now.
    QPointer<QWidget> first = grid->Form;
    grid->Form->close();
    WaitFor([&] { return first.isNull(); }, 5000);
    TControlObject* again =
        TControlObject::Browse(ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS, -1, true);
    QAction* addAgain =
        again ? again->Form->findChild<QAction*>(QStringLiteral("TBTADD")) : nullptr;
    std::printf("REOPENED %d\n", addAgain && addAgain->isEnabled() ? 1 : 0);
    // The server refuses it too, whatever the window shows.
    member->RequestMessage().Clear();
    member->RequestMessage().SetAsString("NAME", "NO DEBE GUARDARSE");
    member->RequestMessage().SetAsString("USERID", "NODEBE");
    member->RequestMessage().SetAsString("PASSWORD", "NODEBE1");
    const bool stored = member->QueryServerSync("USERS_ADD", 10);
    std::printf("%s %d\n", stored ? "STORED" : "REFUSED", member->ReplyMessage().Code);
    std::fflush(stdout);
    SetCurrentClient(nullptr);
    return 0;
}

}  // namespace

class PermissionEditorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    std::unique_ptr<TBaseClient> m_admin;
    std::vector<std::pair<QString, QString>> m_messages;
    std::vector<QString> m_questions;
    bool m_answer = true;

    std::string addGroup(const char* description) {
        m_admin->RequestMessage().Clear();
        m_admin->RequestMessage().SetAsString("DESCRIPTION", description);
        if (!m_admin->QueryServerSync("USER_GROUPS_ADD", 10)) return {};
        return protocol::trimWhitespace(m_admin->ReplyMessage().GetAsString("UUID"));
    }
    TControlObjectSECURITY* open() {
        auto* c = qobject_cast<TControlObjectSECURITY*>(
            TControlObject::OpenForm(ClassOf<TControlObjectSECURITY>(), nullptr, 77, true, false));
        if (!c) return nullptr;
        QSignalSpy loaded(c, SIGNAL(listApplied()));
        if (!WaitFor([&] { return loaded.count() > 0; })) return nullptr;
        return c;
    }
    static TFrmSECURITY* form(TControlObjectSECURITY* c) {
        return qobject_cast<TFrmSECURITY*>(c->Form);
    }
    bool apply(TControlObjectSECURITY* c, const char* button = "TBTApply") {
        QSignalSpy saved(c, SIGNAL(saved()));
        QSignalSpy failed(c, SIGNAL(requestFailed(int)));
        form(c)->findChild<QAction*>(QString::fromLatin1(button))->trigger();
        WaitFor([&] { return saved.count() + failed.count() > 0; });
        return saved.count() == 1;
    }
    // The position of the basic access among the item kind's definitions.
    static int frameOf(TSSecurityUser* entry, const char* basic) {
        for (int i = 0; i < entry->AccessCount(); ++i)
            if (entry->Accesses(i)->BasicKindUUID == basic) return i;
        return -1;
    }
    // A root item with children whose kind has an ACCESS definition of the
    // basic access, on it and on each of its children (on a lower item a
    // person without entries above is overruled).
    static TSSecurityNode* parentItem(TSSecurityNodes& model, const char* basic) {
        std::function<TSSecurityNode*(TSSecurityNode*)> walk = [&](TSSecurityNode* n) {
            auto has = [&](TSSecurityNode* x) {
                if (!x->Kind) return false;
                for (int i = 0; i < x->Kind->AccessDefCount(); ++i)
                    if (x->Kind->AccessDefs(i)->BasicKindUUID == basic) return true;
                return false;
            };
            if (n->ChildCount() > 0 && has(n)) {
                bool all = true;
                for (int i = 0; i < n->ChildCount(); ++i) all = all && has(n->Children(i));
                if (all) return n;
            }
            return static_cast<TSSecurityNode*>(nullptr);
        };
        for (int i = 0; i < model.NodeCount(); ++i)
            if (TSSecurityNode* found = walk(model.Nodes(i))) return found;
        return nullptr;
    }

    // The values the server holds for the person on the item for that
    // access definition, in the order it lists them.
    std::vector<std::string> storedRows(const std::string& person, const std::string& item,
                                        const std::string& detail) {
        m_admin->RequestMessage().Clear();
        if (!m_admin->QueryServerSync("SECURITY_INFO", 10)) return {"?"};
        protocol::TClientServerMessage& reply = m_admin->ReplyMessage();
        if (reply.DatasetCount() < 4) return {"?"};
        protocol::MemTable& rights = reply.Dataset(3);
        std::vector<std::string> values;
        for (rights.first(); !rights.eof(); rights.next()) {
            if (protocol::SameKey(rights.asString(1), item) &&
                protocol::SameKey(rights.asString(2), person) &&
                protocol::SameKey(rights.asString(3), detail))
                values.push_back(protocol::trimWhitespace(rights.asString(4)));
        }
        return values;
    }
    // The editor's "Agregar Grupo" (Alt+G) or "Agregar Usuario" (Alt+U)
    // pressed; in the list that opens, `search` typed into "Buscar:",
    // Enter, and Enter on the one row left. True when that row was chosen.
    static bool pickWithKeys(TFrmSECURITY* window, bool group, const QString& search) {
        // The button's key clicks it a moment later (as a mouse would): the
        // list comes up then, and the pick is over once it went.
        auto chosen = std::make_shared<bool>(false);
        auto done = std::make_shared<bool>(false);
        WhenModalShows([chosen, done, search](QWidget* modal) {
            *done = true;
            auto* list = qobject_cast<TFrmGrilla*>(modal);
            TControlObject* select = list ? list->ControlObject() : nullptr;
            if (!select ||
                !WaitFor([&] { return select->Model && focusIn(list->FindKey()); }, 10000)) {
                modal->close();
                return;
            }
            client_test::typeHere(search);
            client_test::keyHere(Qt::Key_Return);
            WaitFor([&] { return select->Model->rowCount() == 1 && focusIn(list->MainGrid()); },
                    10000);
            *chosen = select->Model->rowCount() == 1;
            client_test::keyHere(Qt::Key_Return);
            if (list->isVisible()) {
                *chosen = false;
                list->CloseWindow();
            }
        });
        QTest::keyClick(window, group ? Qt::Key_G : Qt::Key_U, Qt::AltModifier);
        WaitFor([&] { return *done && !QApplication::activeModalWidget(); }, 15000);
        QTest::qWait(50);
        return *chosen;
    }
    static bool focusIn(QWidget* w) { return client_test::focusIn(w); }
    // The rows of the editor's list that show the person.
    static int rowsOf(TFrmSECURITY* window, const std::string& person) {
        int rows = 0;
        for (int i = 0; i < window->Users()->topLevelItemCount(); ++i) {
            auto* entry = static_cast<TSSecurityUser*>(
                window->Users()->topLevelItem(i)->data(0, Qt::UserRole + 2).value<void*>());
            rows += entry && entry->Person && protocol::SameKey(entry->Person->UUID, person);
        }
        return rows;
    }

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString& caption, const QString& text) {
            m_messages.emplace_back(caption, text);
        });
        SetConfirmationSink([this](const QString& text) {
            m_questions.push_back(text);
            return m_answer;
        });
        QVERIFY(StartAdminWorld(m_world, m_admin));
    }
    void cleanupTestCase() {
        SetConfirmationSink(nullptr);
        StopAdminWorld(m_world, m_admin);
    }
    void init() {
        m_messages.clear();
        m_questions.clear();
    }

    void editsAGroupCreatedAfterTheLoad() {
        TControlObjectSECURITY* c = open();
        QVERIFY(c);
        QPointer<TFrmSECURITY> window = form(c);
        TSSecurityNode* item = parentItem(c->Model(), kSkNewItem);
        QVERIFY(item);
        const std::string itemKey = item->UUID;
        const std::string childKey = item->Children(0)->UUID;
        QVERIFY(window->Tareas()->topLevelItemCount() > 0);
        QVERIFY(c->FocusItem(itemKey));
        QCOMPARE(c->FocusedItem(), item);

        // Created after the editor loaded: its name comes from the server.
        const std::string group = addGroup("SUPERVISORES DE CAJA");
        QVERIFY(!group.empty());
        QVERIFY(!c->Model().FindPerson(group));
        c->AddPerson(group, true);
        TSSecurityUser* entry = c->FocusedEntry();
        QVERIFY(entry);
        QCOMPARE(entry->Person->Name, std::string("SUPERVISORES DE CAJA"));
        QCOMPARE(window->Users()->currentItem()->text(0), QStringLiteral("G"));
        QCOMPARE(window->Users()->currentItem()->text(1), QStringLiteral("SUPERVISORES DE CAJA"));
        QCOMPARE(static_cast<int>(c->AccessFrames().size()), item->Kind->AccessDefCount());

        // Added again: focused, with the warning.
        c->AddPerson(group, true);
        QCOMPARE(m_messages.size(), size_t(1));
        QCOMPARE(m_messages[0].first, QStringLiteral("Advertencia"));
        QCOMPARE(m_messages[0].second,
                 QStringLiteral("El usuario seleccionado ya estaba dentro del nodo."));
        QCOMPARE(window->Users()->topLevelItemCount(), item->UserCount());

        // "Denegado" on the add right, propagated down, applied.
        const int add = frameOf(entry, kSkNewItem);
        QVERIFY(add >= 0);
        auto* access = qobject_cast<TFrmAccessKindAccess*>(c->AccessFrames()[add]);
        QVERIFY(access);
        access->Permisos()->button(1)->click();
        QCOMPARE(entry->Accesses(add)->ValueText(), std::string("D"));
        window->resize(1100, 640);
        QVERIFY(SaveWindowShot(window, "permission-editor"));
        c->PropagateClick();
        QCOMPARE(m_questions.size(), size_t(1));
        QVERIFY(apply(c));
        QCOMPARE(m_messages.back().second,
                 QStringLiteral("Se ha guardado la configuración de seguridad correctamente."));
        QCOMPARE(storedValue(*m_admin, group, itemKey, kSkNewItem), std::string("D"));
        QCOMPARE(storedValue(*m_admin, group, childKey, kSkNewItem), std::string("D"));
        // The reload keeps the item the user worked on.
        QVERIFY(WaitFor([&] { return c->FocusedItem() && c->FocusedItem()->UUID == itemKey; }));

        // On the child the group's stored value shows as it is, editable:
        // the group has no member an item above keeps it from.
        QVERIFY(c->FocusItem(childKey));
        QVERIFY(c->FocusedEntry());
        QCOMPARE(c->FocusedEntry()->Person->UUID, group);  // the same group stays focused
        auto* childAccess = qobject_cast<TFrmAccessKindAccess*>(
            c->AccessFrames()[frameOf(c->FocusedEntry(), kSkNewItem)]);
        QVERIFY(childAccess->isEnabled());
        QCOMPARE(childAccess->Permisos()->checkedId(), 1);
        QCOMPARE(childAccess->toolTip(), QString());

        // Removed from the parent only ("NO"): the child keeps its entry.
        QVERIFY(c->FocusItem(itemKey));
        m_answer = false;
        c->RemoveClick();
        m_answer = true;
        QVERIFY(apply(c));
        QCOMPARE(storedValue(*m_admin, group, itemKey, kSkNewItem), std::string());
        QCOMPARE(storedValue(*m_admin, group, childKey, kSkNewItem), std::string("D"));

        // Added back and removed with "SI": gone from the whole subtree.
        QVERIFY(WaitFor([&] { return c->FocusedItem() && c->FocusedItem()->UUID == itemKey; }));
        c->AddPerson(group, true);
        QVERIFY(apply(c));
        QVERIFY(WaitFor([&] { return c->FocusedItem() && c->FocusedItem()->UUID == itemKey; }));
        // The item was focused before the save too: the group is listed once
        // the reload that follows it has filled the list.
        QVERIFY(WaitFor([&] {
            for (int i = 0; i < window->Users()->topLevelItemCount(); ++i) {
                if (window->Users()->topLevelItem(i)->text(1) ==
                    QStringLiteral("SUPERVISORES DE CAJA")) {
                    window->Users()->setCurrentItem(window->Users()->topLevelItem(i));
                    return true;
                }
            }
            return false;
        }));
        c->RemoveClick();
        QVERIFY(apply(c, "TBTOK"));
        QCOMPARE(storedValue(*m_admin, group, itemKey, kSkNewItem), std::string());
        QCOMPARE(storedValue(*m_admin, group, childKey, kSkNewItem), std::string());
        // "Aceptar" closed the window once the save succeeded.
        QVERIFY(WaitFor([&] { return window.isNull(); }));
    }

    // The editor shows what the server enforces: a group's choice below an
    // item that does not grant the right to its member names the member and
    // that item, also while the item above holds it as "Heredado", and stays
    // the group's own; once the item above grants it, nobody is named and
    // the member holds the right. "Aplicar" keeps the open items; the kinds
    // show their descriptions.
    void aChoiceOverruledAboveNamesTheItemAndMatchesTheServer() {
        TControlObjectSECURITY* c = open();
        QVERIFY(c);
        QPointer<TFrmSECURITY> window = form(c);
        TSSecurityNode* item = parentItem(c->Model(), kSkNewItem);
        QVERIFY(item);
        const std::string itemKey = item->UUID;
        const std::string childKey = item->Children(0)->UUID;
        const QString itemName = fromWire(protocol::trimWhitespace(item->Description));
        const QString kindName = fromWire(protocol::trimWhitespace(item->Kind->Description));
        const std::string group = addGroup("GRUPO DE ALTAS");
        QVERIFY(!group.empty());
        QVERIFY(!AddUser(*m_admin, "MIEMBRO DE ALTAS", "ALTAS1", "ALTAS2025", group).empty());

        auto addFrame = [&] {
            return qobject_cast<TFrmAccessKindAccess*>(
                c->AccessFrames()[frameOf(c->FocusedEntry(), kSkNewItem)]);
        };
        auto focusGroup = [&] {
            for (int i = 0; i < window->Users()->topLevelItemCount(); ++i)
                if (window->Users()->topLevelItem(i)->text(1) == QStringLiteral("GRUPO DE ALTAS"))
                    window->Users()->setCurrentItem(window->Users()->topLevelItem(i));
            return c->FocusedEntry() && c->FocusedEntry()->Person->UUID == group;
        };
        auto overruled = [&] {
            TFrmAccessKindAccess* f = addFrame();
            return f && f->isEnabled() &&
                   f->toolTip().contains(QStringLiteral("MIEMBRO DE ALTAS")) &&
                   f->toolTip().contains(itemName);
        };
        auto rowOf = [&](const std::string& key) -> QTreeWidgetItem* {
            for (QTreeWidgetItemIterator it(window->Tareas()); *it; ++it) {
                auto* node =
                    static_cast<TSSecurityNode*>((*it)->data(0, Qt::UserRole + 1).value<void*>());
                if (node && node->UUID == key) return *it;
            }
            return nullptr;
        };
        auto applyAndReload = [&] {
            QSignalSpy loaded(c, SIGNAL(listApplied()));
            return apply(c) && WaitFor([&] { return loaded.count() > 0; });
        };
        auto memberMayAdd = [&] {
            auto member = LoggedInClient(*m_world, "ALTAS1", "ALTAS2025");
            return member && SysConfigOf(*member).HasAccess(childKey, kSkNewItem);
        };

        // Added on the child with nothing above: editable at once (the
        // member joined after the load; the reload below knows it).
        QVERIFY(c->FocusItem(childKey));
        c->AddPerson(group, true);
        QVERIFY(addFrame()->isEnabled());
        // On the item above as a fresh entry ("Heredado"): still overruled.
        QVERIFY(c->FocusItem(itemKey));
        c->AddPerson(group, true);
        QTreeWidgetItem* itemRow = rowOf(itemKey);
        QVERIFY(itemRow);
        QCOMPARE(itemRow->text(0), kindName);
        QVERIFY(kindName != fromWire(protocol::trimWhitespace(item->Kind->UUID)));
        itemRow->setExpanded(true);
        QVERIFY(applyAndReload());
        QVERIFY(rowOf(itemKey) && rowOf(itemKey)->isExpanded());
        QVERIFY(c->FocusedItem() && c->FocusedItem()->UUID == itemKey);
        QVERIFY(c->FocusItem(childKey));
        QVERIFY(focusGroup());
        QVERIFY2(overruled(), qPrintable(addFrame()->toolTip()));
        QVERIFY(window);
        window->resize(1100, 640);
        QVERIFY(SaveWindowShot(window, "permission-editor-overruled"));

        // Granted above: the choice below is free; granted there too, the
        // member holds the right.
        QVERIFY(c->FocusItem(itemKey));
        QVERIFY(focusGroup());
        addFrame()->Permisos()->button(0)->click();
        QVERIFY(applyAndReload());
        QVERIFY(c->FocusItem(childKey));
        QVERIFY(focusGroup());
        QVERIFY(addFrame()->isEnabled());
        QCOMPARE(addFrame()->toolTip(), QString());
        addFrame()->Permisos()->button(0)->click();
        QVERIFY(applyAndReload());
        QVERIFY(memberMayAdd());

        // "Heredado" above again: the choice below is overruled, and the
        // server no longer grants it.
        QVERIFY(c->FocusItem(itemKey));
        QVERIFY(focusGroup());
        addFrame()->Permisos()->button(2)->click();
        QVERIFY(applyAndReload());
        QVERIFY(c->FocusItem(childKey));
        QVERIFY(focusGroup());
        QVERIFY(overruled());
        QCOMPARE(addFrame()->Permisos()->checkedId(), 0);
        QCOMPARE(storedValue(*m_admin, group, childKey, kSkNewItem), std::string("G"));
        QVERIFY(!memberMayAdd());
        window->CloseWindow();
        QCoreApplication::processEvents();
    }

    // The server grants a group's value per member, each member's own
    // entries above counting: a member granted above by himself gets the
    // right through the group's value on the item below, a member granted
    // nothing above does not. The editor's picture of the group's entry
    // says the same: the value as stored and editable, the hint naming only
    // the member it does not reach; each member's login agrees, and taking
    // the value back ("Heredado", clicked) takes the right away. A user's
    // own entry there is the user's alone: locked as "Denegado", the item
    // named. "Heredado" says where an inherited value comes from.
    void aGroupValueHoldsForTheMembersTheServerGrants() {
        m_admin->RequestMessage().Clear();
        QVERIFY(m_admin->QueryServerSync("SECURITY_INFO", 10));
        TSSecurityNodes vocabulary;
        vocabulary.LoadFromMessage(m_admin->ReplyMessage());
        TSSecurityNode* probe = parentItem(vocabulary, kSkNewItem);
        QVERIFY(probe);
        const std::string itemKey = probe->UUID;
        const std::string childKey = probe->Children(0)->UUID;
        const QString itemName = fromWire(protocol::trimWhitespace(probe->Description));

        const std::string group = addGroup("GRUPO DE MIEMBROS");
        QVERIFY(!group.empty());
        auto addMember = [&](const char* name, const char* login) {
            return protocol::trimWhitespace(AddUser(*m_admin, name, login, "MIEMBRO2025", group));
        };
        const std::string granted = addMember("MIEMBRO CON PERMISO ARRIBA", "CONARRIBA");
        const std::string bare = addMember("MIEMBRO SIN PERMISO ARRIBA", "SINARRIBA");
        QVERIFY(!granted.empty() && !bare.empty());
        // The first member's own grant on the item above (and above it).
        QVERIFY(SetRights(*m_admin, granted, itemKey, {{kSkNewItem, kAccessGranted}}));
        auto mayAdd = [&](const char* login) {
            auto member = LoggedInClient(*m_world, login, "MIEMBRO2025");
            return member && SysConfigOf(*member).HasAccess(childKey, kSkNewItem);
        };

        TControlObjectSECURITY* c = open();
        QVERIFY(c);
        QPointer<TFrmSECURITY> window = form(c);
        window->resize(1100, 640);
        window->show();
        auto addFrame = [&] {
            return qobject_cast<TFrmAccessKindAccess*>(
                c->AccessFrames()[frameOf(c->FocusedEntry(), kSkNewItem)]);
        };
        auto applyAndReload = [&] {
            QSignalSpy loaded(c, SIGNAL(listApplied()));
            return apply(c) && WaitFor([&] { return loaded.count() > 0; });
        };
        auto focus = [&](const std::string& person) {
            for (int i = 0; i < window->Users()->topLevelItemCount(); ++i) {
                auto* entry = static_cast<TSSecurityUser*>(
                    window->Users()->topLevelItem(i)->data(0, Qt::UserRole + 2).value<void*>());
                if (entry && entry->Person && entry->Person->UUID == person)
                    window->Users()->setCurrentItem(window->Users()->topLevelItem(i));
            }
            return c->FocusedEntry() && c->FocusedEntry()->Person->UUID == person;
        };
        auto clickChoice = [&](int id) {
            QAbstractButton* b = addFrame()->Permisos()->button(id);
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
            return addFrame()->Permisos()->checkedId() == id;
        };

        // The group granted on the item below, nothing above: the value is
        // the group's to set.
        QVERIFY(c->FocusItem(childKey));
        c->AddPerson(group, true);
        QVERIFY(addFrame()->isEnabled());
        QVERIFY(clickChoice(0));
        QVERIFY(applyAndReload());
        QVERIFY(c->FocusItem(childKey));
        QVERIFY(focus(group));
        TFrmAccessKindAccess* shown = addFrame();
        QVERIFY(shown->isEnabled());
        QCOMPARE(shown->Permisos()->checkedId(), 0);
        QVERIFY2(shown->toolTip().contains(QStringLiteral("MIEMBRO SIN PERMISO ARRIBA")) &&
                     shown->toolTip().contains(itemName),
                 qPrintable(shown->toolTip()));
        QVERIFY2(!shown->toolTip().contains(QStringLiteral("MIEMBRO CON PERMISO ARRIBA")),
                 qPrintable(shown->toolTip()));
        QVERIFY(shown->Permisos()->button(2)->toolTip().contains(QStringLiteral("grupos")));
        QVERIFY(mayAdd("CONARRIBA"));
        QVERIFY(!mayAdd("SINARRIBA"));

        // The member without grants above, given his own entry below: his
        // alone, overruled by the item above.
        c->AddPerson(bare, false);
        QVERIFY(!addFrame()->isEnabled());
        QCOMPARE(addFrame()->Permisos()->checkedId(), 1);
        QVERIFY(addFrame()->toolTip().contains(itemName));

        // The group's value taken back: the member granted above loses the
        // right the group gave him.
        QVERIFY(focus(group));
        QVERIFY(clickChoice(2));
        QVERIFY(applyAndReload());
        QCOMPARE(storedValue(*m_admin, group, childKey, kSkNewItem), std::string("I"));
        QVERIFY(!mayAdd("CONARRIBA"));
        // The group's entry removed there altogether ("SI"), as it came.
        QVERIFY(c->FocusItem(childKey));
        QVERIFY(focus(group));
        c->RemoveClick();
        QVERIFY(applyAndReload());
        QCOMPARE(storedValue(*m_admin, group, childKey, kSkNewItem), std::string());
        window->CloseWindow();
        QCoreApplication::processEvents();
    }

    // An item's users and groups are listed in one order, by name, however
    // their entries came (added in this session, loaded again after a save):
    // two groups added in the other order, applied, another item applied,
    // and back: the same list, and a click on a row picks the group it shows.
    void anItemsListKeepsOneOrder() {
        const std::string zeta = addGroup("ZETA DEL ORDEN");
        const std::string alfa = addGroup("ALFA DEL ORDEN");
        QVERIFY(!zeta.empty() && !alfa.empty());
        TControlObjectSECURITY* c = open();
        QVERIFY(c);
        QPointer<TFrmSECURITY> window = form(c);
        TSSecurityNode* item = parentItem(c->Model(), kSkNewItem);
        QVERIFY(item);
        const std::string itemKey = item->UUID;
        const std::string childKey = item->Children(0)->UUID;
        QTreeWidget* users = window->Users();
        const auto listed = [users] {
            QStringList names;
            for (int i = 0; i < users->topLevelItemCount(); ++i)
                names << users->topLevelItem(i)->text(1);
            return names;
        };
        const auto applied = [&] {
            QSignalSpy loaded(c, SIGNAL(listApplied()));
            return apply(c) && WaitFor([&] { return loaded.count() > 0; });
        };
        QVERIFY(c->FocusItem(itemKey));
        c->AddPerson(zeta, true);
        c->AddPerson(alfa, true);
        const QStringList added = listed();
        QVERIFY2(added.indexOf(QStringLiteral("ALFA DEL ORDEN")) <
                     added.indexOf(QStringLiteral("ZETA DEL ORDEN")),
                 qPrintable(added.join(QStringLiteral(", "))));
        QCOMPARE(c->FocusedEntry()->Person->UUID, alfa);  // the one just added
        QVERIFY(applied());
        QVERIFY(c->FocusItem(childKey));
        c->AddPerson(zeta, true);
        QVERIFY(applied());
        QVERIFY(c->FocusItem(itemKey));
        QCOMPARE(listed(), added);
        for (const auto& [name, key] :
             {std::pair{"ZETA DEL ORDEN", zeta}, {"ALFA DEL ORDEN", alfa}}) {
            QTreeWidgetItem* row = users->topLevelItem(listed().indexOf(QString::fromLatin1(name)));
            QTest::mouseClick(users->viewport(), Qt::LeftButton, {},
                              users->visualItemRect(row).center());
            QVERIFY(c->FocusedEntry());
            QCOMPARE(c->FocusedEntry()->Person->UUID, key);
        }
        window->CloseWindow();
        QCoreApplication::processEvents();
    }

    void nothingChangedSendsNothing() {
        TControlObjectSECURITY* c = open();
        QVERIFY(c);
        QPointer<TFrmSECURITY> window = form(c);
        protocol::TClientServerMessage request;
        c->Model().SaveToMessage(request);
        QVERIFY(request.DatasetCount() == 0 || request.Dataset(0).isEmpty());
        window->CloseWindow();
        QCoreApplication::processEvents();
    }

    void aDeniedRightReachesAMemberAtOnce() {
        // A group allowed to list and add users, and a member of it.
        const std::string group = addGroup("ALTAS DE USUARIOS");
        QVERIFY(!group.empty());
        QVERIFY(SetRights(*m_admin, group, kUsersItem,
                          {{kSkBrowse, kAccessGranted}, {kSkNewItem, kAccessGranted}}));
        QVERIFY(
            !AddUser(*m_admin, "CAJERO DE PRUEBA", kMemberLogin, kMemberPassword, group).empty());

        QProcess member;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kMemberEnv), QStringLiteral("%1,%2,%3")
                                                        .arg(m_world->port)
                                                        .arg(m_world->discoveryPort)
                                                        .arg(m_world->discoveryReplyPort));
        member.setProcessEnvironment(env);
        member.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(member.waitForStarted(10000));
        QString out;
        auto readUntil = [&](const QString& text) {
            return WaitFor(
                       [&] {
                           out += QString::fromLatin1(member.readAllStandardOutput());
                           return out.contains(text) || member.state() == QProcess::NotRunning;
                       },
                       60000) &&
                   out.contains(text);
        };
        QVERIFY2(readUntil(QStringLiteral("READY")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("READY 1")), qPrintable(out));

        // Denied in the editor and saved.
        TControlObjectSECURITY* c = open();
        QVERIFY(c);
        QPointer<TFrmSECURITY> window = form(c);
        QVERIFY(c->FocusItem(kUsersItem));
        QVERIFY(WaitFor([&] { return c->FocusedEntry() != nullptr; }, 1000));
        for (int i = 0; i < window->Users()->topLevelItemCount(); ++i)
            if (window->Users()->topLevelItem(i)->text(1) == QStringLiteral("ALTAS DE USUARIOS"))
                window->Users()->setCurrentItem(window->Users()->topLevelItem(i));
        TSSecurityUser* entry = c->FocusedEntry();
        QCOMPARE(entry->Person->UUID, group);
        auto* access =
            qobject_cast<TFrmAccessKindAccess*>(c->AccessFrames()[frameOf(entry, kSkNewItem)]);
        QVERIFY(access && access->isEnabled());
        access->Permisos()->button(1)->click();
        QVERIFY(apply(c));

        QVERIFY2(readUntil(QStringLiteral("STORED")) || out.contains(QStringLiteral("REFUSED")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("DISABLED")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("REOPENED 0")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("REFUSED")), qPrintable(out));
        QVERIFY(member.state() == QProcess::NotRunning || member.waitForFinished(20000));
        QCOMPARE(member.exitCode(), 0);
        window->CloseWindow();
        QCoreApplication::processEvents();
    }

    // The editor in the main window: resting the mouse on a right whose
    // hint has several lines (a group's value that does not reach a
    // member) shows the hint on one line in the status bar, and neither
    // the bar nor the editor moves.
    void aHintRestedOnMovesNothing() {
        m_admin->RequestMessage().Clear();
        QVERIFY(m_admin->QueryServerSync("SECURITY_INFO", 10));
        TSSecurityNodes vocabulary;
        vocabulary.LoadFromMessage(m_admin->ReplyMessage());
        TSSecurityNode* probe = parentItem(vocabulary, kSkNewItem);
        QVERIFY(probe);
        const std::string childKey = probe->Children(0)->UUID;
        const std::string group = addGroup("GRUPO DEL CARTEL");
        QVERIFY(!group.empty());
        const std::string member = protocol::trimWhitespace(
            AddUser(*m_admin, "MIEMBRO DEL CARTEL", "CARTEL", "CARTEL2025", group));
        QVERIFY(!member.empty());

        SysConfigOf(*m_admin).PersonID = kAdministratorPersonId;
        TMainForm main(*m_admin);
        const THostedWindows hosted(&main);
        main.resize(1366, 768);
        QVERIFY(ShowActive(&main));
        TControlObjectSECURITY* c = open();
        QVERIFY(c);
        QPointer<TFrmSECURITY> window = form(c);
        QVERIFY(window->SubWindow());
        auto addFrame = [&] {
            return qobject_cast<TFrmAccessKindAccess*>(
                c->AccessFrames()[frameOf(c->FocusedEntry(), kSkNewItem)]);
        };
        // The group granted on the item below, nothing above.
        QVERIFY(c->FocusItem(childKey));
        c->AddPerson(group, true);
        QAbstractButton* allow = addFrame()->Permisos()->button(0);
        QTest::mouseClick(allow, Qt::LeftButton, {}, QPoint(6, allow->height() / 2));
        QSignalSpy loaded(c, SIGNAL(listApplied()));
        QVERIFY(apply(c) && WaitFor([&] { return loaded.count() > 0; }));
        QVERIFY(c->FocusItem(childKey));
        bool focused = false;
        for (int i = 0; i < window->Users()->topLevelItemCount(); ++i) {
            auto* entry = static_cast<TSSecurityUser*>(
                window->Users()->topLevelItem(i)->data(0, Qt::UserRole + 2).value<void*>());
            if (entry && entry->Person && entry->Person->UUID == group) {
                window->Users()->setCurrentItem(window->Users()->topLevelItem(i));
                focused = true;
            }
        }
        QVERIFY(focused);
        TFrmAccessKindAccess* frame = addFrame();
        QVERIFY(frame);
        QVERIFY2(frame->toolTip().contains(QLatin1Char('\n')), qPrintable(frame->toolTip()));
        QTest::qWait(100);
        const int barHeight = main.statusBar()->height();
        const QRect mainFrame = main.geometry();
        const QPoint at = frame->mapTo(&main, QPoint(0, 0));
        // Over the frame, then over each of its choices, then away.
        QTest::mouseMove(window, QPoint(2, 2));
        QTest::mouseMove(frame, QPoint(frame->width() - 4, 4));
        QVERIFY(WaitFor([&] { return !main.StatusText(2).isEmpty(); }, 5000));
        QVERIFY2(!main.StatusText(2).contains(QLatin1Char('\n')), qPrintable(main.StatusText(2)));
        QVERIFY(main.StatusText(2).contains(QStringLiteral("MIEMBRO DEL CARTEL")));
        for (int id = 0; id < 3; ++id) {
            QAbstractButton* b = frame->Permisos()->button(id);
            QTest::mouseMove(b, QPoint(6, b->height() / 2));
            QTest::qWait(50);
            QCOMPARE(main.statusBar()->height(), barHeight);
            QCOMPARE(frame->mapTo(&main, QPoint(0, 0)), at);
        }
        QTest::mouseMove(frame, QPoint(frame->width() - 4, 4));
        QTest::qWait(100);
        QCOMPARE(main.statusBar()->height(), barHeight);
        QCOMPARE(main.geometry(), mainFrame);
        QCOMPARE(frame->mapTo(&main, QPoint(0, 0)), at);
        SaveWindowShot(&main, "permission_hint");

        // Resting on a button of the editor's bar (an action with a status
        // text): its text goes to the hint panel, and the company, user and
        // version panels stay in sight.
        QToolButton* applyButton = nullptr;
        for (QToolButton* b : window->findChildren<QToolButton*>())
            if (b->defaultAction() &&
                b->defaultAction()->objectName() == QStringLiteral("TBTApply"))
                applyButton = b;
        QVERIFY(applyButton && !applyButton->statusTip().isEmpty());
        main.ShowSession();  // the company, user and version panels filled
        QTest::mouseMove(applyButton, applyButton->rect().center());
        QVERIFY(WaitFor([&] { return main.StatusText(2) == applyButton->statusTip(); }, 5000));
        int panels = 0;
        for (QLabel* panel : main.statusBar()->findChildren<QLabel*>()) {
            if (panel->text().isEmpty() || panel->text() == main.StatusText(2)) continue;
            ++panels;
            QVERIFY2(panel->isVisible(), qPrintable(panel->text()));
        }
        QVERIFY(panels >= 2);  // the user and the versions (and the company, when named)
        QVERIFY(main.statusBar()->currentMessage().isEmpty());
        SaveWindowShot(&main, "permission_bar_hint");
        window->CloseWindow();
        QCoreApplication::processEvents();
    }

    // "Permisos", item "SISTEMA": a group or user picked with the keys
    // (Alt+G or Alt+U, its name typed into "Buscar:", Enter, Enter). One
    // not listed there yet is added and applied first. Picked again, it is
    // already listed: "Advertencia", its row focused and still one row.
    // "Denegado" set on "ALTA" and applied: the server holds one value for
    // the person, the item and the access, "D" (then the value it had is
    // put back). The built-in keys are shorter than their column and come
    // back from the list blank-padded; a created group's key fills it.
    void aPersonPickedAgainIsListedOnce_data() {
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("key");  // empty: a group created here
        QTest::newRow("ADMINISTRADORES")
            << true << QStringLiteral("ADMIN") << QStringLiteral("GRP_ADMINS");
        QTest::newRow("Administrador")
            << false << QStringLiteral("Administrador") << QStringLiteral("USR_ADMIN");
        QTest::newRow("a group whose key fills its column")
            << true << QStringLiteral("CLAVE COMPLETA") << QString();
    }
    void aPersonPickedAgainIsListedOnce() {
        QFETCH(bool, group);
        QFETCH(QString, search);
        QFETCH(QString, key);
        std::string person = key.toStdString();
        if (person.empty()) person = addGroup("CLAVE COMPLETA");
        QCOMPARE(person.empty() ? 0 : 1, 1);
        TControlObjectSECURITY* c = open();
        QVERIFY(c);
        QPointer<TFrmSECURITY> window = form(c);
        window->resize(1100, 640);
        QVERIFY(ShowActive(window));
        QVERIFY(c->FocusItem("SI_SYSTEM"));
        QTreeWidget* users = window->Users();

        if (rowsOf(window, person) == 0) {
            QVERIFY(pickWithKeys(window, group, search));
            QCOMPARE(rowsOf(window, person), 1);
            QVERIFY(m_messages.empty());
            QSignalSpy loaded(c, SIGNAL(listApplied()));
            QVERIFY(apply(c) && WaitFor([&] { return loaded.count() > 0; }));
            QVERIFY(
                WaitFor([&] { return c->FocusedItem() && c->FocusedItem()->UUID == "SI_SYSTEM"; }));
            m_messages.clear();
            QVERIFY(ShowActive(window));
        }
        QCOMPARE(rowsOf(window, person), 1);
        users->setCurrentItem(users->topLevelItem(0));
        QVERIFY(pickWithKeys(window, group, search));
        QCOMPARE(m_messages.size(), size_t(1));
        QCOMPARE(m_messages[0].first, QStringLiteral("Advertencia"));
        QCOMPARE(m_messages[0].second,
                 QStringLiteral("El usuario seleccionado ya estaba dentro del nodo."));
        QCOMPARE(rowsOf(window, person), 1);
        TSSecurityUser* entry = c->FocusedEntry();
        QVERIFY(entry && entry->Person);
        QVERIFY(protocol::SameKey(entry->Person->UUID, person));
        SaveWindowShot(window, "permission_picked_again");

        // "Denegado" on "ALTA", applied: one value stored.
        const int add = frameOf(entry, kSkNewItem);
        QVERIFY(add >= 0);
        const std::string detail = entry->Accesses(add)->KindDetailUUID;
        auto* access = qobject_cast<TFrmAccessKindAccess*>(c->AccessFrames()[add]);
        QVERIFY(access && access->isEnabled());
        const int before = access->Permisos()->checkedId();
        QAbstractButton* denied = access->Permisos()->button(1);
        QTest::mouseClick(denied, Qt::LeftButton, {}, QPoint(6, denied->height() / 2));
        QSignalSpy loaded(c, SIGNAL(listApplied()));
        QVERIFY(apply(c) && WaitFor([&] { return loaded.count() > 0; }));
        QCOMPARE(storedRows(person, "SI_SYSTEM", detail), std::vector<std::string>{"D"});

        // The value it had, back.
        QVERIFY(
            WaitFor([&] { return c->FocusedEntry() && c->FocusedItem()->UUID == "SI_SYSTEM"; }));
        bool focused = false;
        for (int i = 0; i < users->topLevelItemCount(); ++i) {
            auto* shown = static_cast<TSSecurityUser*>(
                users->topLevelItem(i)->data(0, Qt::UserRole + 2).value<void*>());
            if (shown && shown->Person && protocol::SameKey(shown->Person->UUID, person)) {
                users->setCurrentItem(users->topLevelItem(i));
                focused = true;
            }
        }
        QVERIFY(focused);
        auto* again = qobject_cast<TFrmAccessKindAccess*>(c->AccessFrames()[add]);
        again->Permisos()->button(before < 0 ? 2 : before)->click();
        QVERIFY(apply(c));
        window->CloseWindow();
        QCoreApplication::processEvents();
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    const QByteArray memberPorts = qgetenv(kMemberEnv);
    if (!memberPorts.isEmpty()) return runMember(memberPorts);
    PermissionEditorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "permission_editor_test.moc"
