// The user-group window against a real Server: a group put in another
// group through the window and saved; the two-step cycle refused in the
// window ("Este grupo esta como perteneciente."), a longer cycle refused by
// the server with its text while the window keeps the edits; a user added
// as a member and a user twice refused; a group's save reloads the lists of
// the groups it names in an open window; a link removed by another session
// (a group's or a user's save) leaves no stale list, shown again or after F5.

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/field_descriptor.h"
#include "client/framework/mem_table_model.h"
#include "client/security/users.h"
#include "protocol/ascii.h"
#include "tests/client/support/client_test_accounts.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::security;
using namespace client::testing;

namespace {

std::vector<std::string> column(const protocol::MemTable& t, const char* name) {
    std::vector<std::string> list;
    for (size_t r = 0; r < t.rowCount(); ++r) list.push_back(CellText(t, r, name));
    std::sort(list.begin(), list.end());
    return list;
}

}  // namespace

class UserGroupsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    std::unique_ptr<TBaseClient> m_admin;
    std::vector<QString> m_messages;

    std::string addGroup(const char* description) { return AddUserGroup(*m_admin, description); }
    TControlObjectUSER_GROUPS* edit(const std::string& key) {
        std::string out;
        auto* c = qobject_cast<TControlObjectUSER_GROUPS*>(TControlObject::Edit(
            ClassOf<TControlObjectUSER_GROUPS>(), &TFrmDetalleUSER_GROUPS, key, &out, false));
        if (!c || !WaitFor([&] { return c->DetailCachesReady() && !m_admin->IsBusy(); }))
            return nullptr;
        return c;
    }
    bool picked(TControlObjectUSER_GROUPS* c, std::function<void()> add) {
        QSignalSpy applied(c, SIGNAL(lookupApplied(int)));
        const size_t before = m_messages.size();
        add();
        WaitFor([&] { return applied.count() > 0 || m_messages.size() > before; });
        return applied.count() > 0;
    }
    static void close(QPointer<QWidget> window) {
        if (window) qobject_cast<TBaseForm*>(window.data())->CloseWindow();
        QCoreApplication::processEvents();
    }

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        SetConfirmationSink([](const QString&) { return true; });
        QVERIFY(StartAdminWorld(m_world, m_admin));
    }
    void cleanupTestCase() { StopAdminWorld(m_world, m_admin); }
    void init() { m_messages.clear(); }

    void groupsOfGroupsAndCycles() {
        const std::string a = addGroup("GRUPO A");
        const std::string b = addGroup("GRUPO B");
        const std::string top = addGroup("GRUPO C");
        QVERIFY(!a.empty() && !b.empty() && !top.empty());
        const std::string user = AddUser(*m_admin, "Socio del Grupo", "SOCIO", "clave1");
        QVERIFY(!user.empty());

        // A in B, and a user in A.
        TControlObjectUSER_GROUPS* c = edit(a);
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        QVERIFY(picked(c, [&] { c->AddParentGroup(b); }));
        QVERIFY(picked(c, [&] { c->AddMemberUser(user); }));
        QVERIFY(!picked(c, [&] { c->AddMemberUser(user); }));
        QCOMPARE(m_messages.back(), QStringLiteral("El Usuario ya pertenece a eses grupo."));
        QCOMPARE(CellText(c->Members(), 0, "DESCRIPTION"), std::string("Socio del Grupo"));
        QVERIFY(SaveWindowShot(c->Form, "group-window"));
        QVERIFY(SaveWindow(c));
        close(window);

        // B lists A as a member; A as B's parent is refused here; B in C.
        c = edit(b);
        QVERIFY(c);
        window = c->Form;
        QCOMPARE(column(c->Members(), "CHILD_UUID"), std::vector<std::string>{a});
        QVERIFY(!picked(c, [&] { c->AddParentGroup(a); }));
        QCOMPARE(m_messages.back(), QStringLiteral("Este grupo esta como perteneciente."));
        QVERIFY(picked(c, [&] { c->AddParentGroup(top); }));
        QVERIFY(SaveWindow(c));
        close(window);

        // C in A closes a cycle of three: the server refuses with its text
        // and the window keeps the edit.
        c = edit(top);
        QVERIFY(c);
        window = c->Form;
        QVERIFY(picked(c, [&] { c->AddParentGroup(a); }));
        QVERIFY(!SaveWindow(c));
        QVERIFY2(m_messages.back().contains(QStringLiteral(
                     "Un Grupo de Usuarios no puede pertenecer a si mismo, ni a traves de otros "
                     "grupos.")),
                 qPrintable(m_messages.back()));
        QVERIFY(window);
        QCOMPARE(column(c->Parents(), "PARENT_UUID"), std::vector<std::string>{a});
        // Dropped again, the save goes through.
        QVERIFY(c->Parents().rowCount() == 1);
        c->Parents().first();
        c->Parents().deleteRow();
        QVERIFY(SaveWindow(c));
        close(window);
    }

    // Group A saved by another session with B and C as its parents:
    // the groups' window keeps no stale list. B, shown at that moment, lists
    // A at once; C, visited before, lists A when shown again.
    void aSavedGroupReloadsTheGroupsItNames() {
        const std::string a = addGroup("GRUPO D");
        const std::string b = addGroup("GRUPO E");
        const std::string c2 = addGroup("GRUPO F");
        QVERIFY(!a.empty() && !b.empty() && !c2.empty());
        auto* grid = qobject_cast<TControlObjectUSER_GROUPS*>(TControlObject::Browse(
            ClassOf<TControlObjectUSER_GROUPS>(), &TFrmDetalleUSER_GROUPS, -1, true));
        QVERIFY(grid);
        QPointer<QWidget> window = grid->Form;
        QVERIFY(WaitFor([&] { return grid->GridDataSet && grid->GridDataSet->rowCount() >= 3; }));
        auto show = [&](const std::string& key) {
            const int uuid = grid->GridDataSet->fieldIndex("UUID");
            for (size_t r = 0; r < grid->GridDataSet->rowCount(); ++r) {
                if (protocol::trimWhitespace(grid->GridDataSet->cellAsString(r, uuid)) != key)
                    continue;
                grid->SelectRow(static_cast<int>(r));
                return WaitFor([&] {
                    return protocol::trimWhitespace(grid->CurrentUUID) == key &&
                           grid->DetailCachesReady() && !m_admin->IsBusy();
                });
            }
            return false;
        };
        QVERIFY(show(c2));
        QVERIFY(grid->Members().isEmpty());
        QVERIFY(show(b));
        QVERIFY(grid->Members().isEmpty());

        // Saved by another session: this window's grid stays on B.
        auto other = LoggedInClient(*m_world, kAdminUser, kAdminPassword);
        QVERIFY(other);
        auto& r = other->RequestMessage();
        r.Clear();
        r.SetAsString("UUID", a);
        r.SetAsString("DESCRIPTION", "GRUPO D");
        protocol::MemTable& parents = r.Dataset(0);
        for (const char* name : {"UUID", "CHILD_UUID", "PARENT_UUID"})
            parents.addFieldDef({name, protocol::FieldType::String, 22});
        parents.addFieldDef({"CHILD_KIND", protocol::FieldType::String, 1});
        parents.open();
        for (const std::string& parent : {b, c2}) {
            parents.append();
            parents.setString(1, a);
            parents.setString(2, parent);
            parents.setString(3, "G");
        }
        QVERIFY2(other->QueryServerSync("USER_GROUPS_UPDATE", 10),
                 other->ReplyMessage().GetAsString("ERROR_MSG").c_str());

        QVERIFY(WaitFor(
            [&] { return column(grid->Members(), "CHILD_UUID") == std::vector<std::string>{a}; }));
        QVERIFY(show(c2));
        QCOMPARE(column(grid->Members(), "CHILD_UUID"), std::vector<std::string>{a});
        QVERIFY(show(a));
        std::vector<std::string> both{b, c2};
        std::sort(both.begin(), both.end());
        QCOMPARE(column(grid->Parents(), "PARENT_UUID"), both);
        close(window);
    }

    // Another session removes a member from GRUPO DOS: a group that leaves
    // it (the group's save) or a user (the user's save). The push names the
    // links as they are after the save, so GRUPO DOS is never named in it;
    // its list here must still drop the member, whether DOS is shown at
    // that moment or shown again later, and F5 must not bring it back.
    void aLinkRemovedElsewhereLeavesNoStaleList_data() {
        QTest::addColumn<bool>("userMember");
        QTest::newRow("a group leaves") << false;
        QTest::newRow("a user leaves") << true;
    }
    void aLinkRemovedElsewhereLeavesNoStaleList() {
        QFETCH(bool, userMember);
        const QByteArray tag = QTest::currentDataTag();
        const std::string uno = addGroup(("GRUPO UNO " + tag).constData());
        const std::string dos = addGroup(("GRUPO DOS " + tag).constData());
        QVERIFY(!uno.empty() && !dos.empty());
        const std::string login = userMember ? "SALIENTE" : "";
        const std::string member = protocol::trimWhitespace(
            userMember ? AddUser(*m_admin, "Usuario Saliente", login, "clave1") : uno);
        QVERIFY(!member.empty());

        // The other session: a client of its own, logged in apart.
        auto other = LoggedInClient(*m_world, kAdminUser, kAdminPassword);
        QVERIFY(other);
        auto linkToDos = [&](bool linked) {
            auto& r = other->RequestMessage();
            r.Clear();
            r.SetAsString("UUID", member);
            if (userMember) {
                r.SetAsString("NAME", "Usuario Saliente");
                r.SetAsString("USERID", login);
                r.SetAsString("PASSWORD", kSecretPlaceholder);
                r.SetAsString("ENABLED", "T");
            } else {
                r.SetAsString("DESCRIPTION", ("GRUPO UNO " + tag).constData());
            }
            protocol::MemTable& parents = r.Dataset(0);
            for (const char* name : {"UUID", "CHILD_UUID", "PARENT_UUID"})
                parents.addFieldDef({name, protocol::FieldType::String, 22});
            parents.addFieldDef({"CHILD_KIND", protocol::FieldType::String, 1});
            parents.open();
            if (linked) {
                parents.append();
                parents.setString(1, member);
                parents.setString(2, dos);
                parents.setString(3, userMember ? "U" : "G");
            }
            const char* command = userMember ? "USERS_UPDATE" : "USER_GROUPS_UPDATE";
            return other->QueryServerSync(command, 10);
        };
        QVERIFY(linkToDos(true));

        auto* grid = qobject_cast<TControlObjectUSER_GROUPS*>(TControlObject::Browse(
            ClassOf<TControlObjectUSER_GROUPS>(), &TFrmDetalleUSER_GROUPS, -1, true));
        QVERIFY(grid);
        QPointer<QWidget> window = grid->Form;
        auto show = [&](const std::string& key) {
            if (!WaitFor([&] { return grid->Model && grid->Model->FindRow("UUID", key) >= 0; }))
                return false;
            grid->SelectRow(grid->Model->FindRow("UUID", key));
            return WaitFor([&] {
                return protocol::trimWhitespace(grid->CurrentUUID) == key &&
                       grid->DetailCachesReady() && !m_admin->IsBusy();
            });
        };
        const std::vector<std::string> listed{member};
        const std::vector<std::string> none;
        auto membersOfDos = [&] { return column(grid->Members(), "CHILD_UUID"); };

        // DOS shown when the link goes: its list follows the push.
        QVERIFY(show(uno));
        QVERIFY(show(dos));
        QCOMPARE(membersOfDos(), listed);
        QVERIFY(linkToDos(false));
        QVERIFY2(WaitFor([&] { return membersOfDos() == none; }, 5000),
                 "the shown group still lists the member");
        // F5 reads the list again, the row's children included.
        QSignalSpy listed5(grid, SIGNAL(listApplied()));
        QTest::keyClick(grid->Form, Qt::Key_F5);
        QVERIFY(WaitFor([&] { return listed5.count() > 0 && !m_admin->IsBusy(); }));
        QVERIFY(show(dos));
        QCOMPARE(membersOfDos(), none);

        // Linked again and its list kept as read, then removed while another
        // row is shown: DOS shown again lists what the server holds.
        QVERIFY(linkToDos(true));
        QVERIFY(WaitFor([&] { return membersOfDos() == listed; }, 5000));
        QVERIFY(show(uno));
        QVERIFY(show(dos));
        QCOMPARE(membersOfDos(), listed);
        QVERIFY(show(uno));
        QVERIFY(linkToDos(false));
        QVERIFY(show(dos));
        QVERIFY2(WaitFor([&] { return membersOfDos() == none; }, 5000),
                 "the group shown again still lists the member");
        close(window);
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    UserGroupsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "user_groups_test.moc"
