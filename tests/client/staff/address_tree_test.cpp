// The address tree's own lookups, offscreen against a real Server: a child
// level is found among the children of the record at hand, a child created
// from there has its parent preset and locked, a record without a key
// creates nothing, and a new person address starts with the login's
// defaults.

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "client/app/main_form.h"
#include "client/framework/am_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/frame_controls.h"
#include "client/framework/grid_form.h"
#include "client/framework/mem_table_model.h"
#include "client/session/sys_config.h"
#include "client/staff/address_catalogues.h"
#include "tests/client/support/client_test_world.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::staff;
using namespace client::testing;

namespace {

// Gives null when the named control is not a QLineEdit. The callers use the result unchecked, so
// pass only names of line edits.
QLineEdit* edit(TControlObject* c, const char* name) {
    return qobject_cast<QLineEdit*>(c->ControlByName(name));
}

}  // namespace

// One long scenario on one server: it builds a small address tree through server commands, then
// drives the lookups of a district window and compares both the text shown and the key held. Later
// steps lean on earlier ones, since the keys returned by the first commands are what the windows
// are checked against.
class AddressTreeTest : public QObject {
    Q_OBJECT

    std::vector<QString> m_messages;

    // Sends one command and waits for its reply, returning the new record's UUID, or an empty
    // string when the query fails. The client's request message is reused between calls, so it is
    // cleared first; otherwise values of the previous command would go out again.
    std::string add(TBaseClient& c, const std::string& command,
                    const std::vector<std::pair<std::string, std::string>>& values) {
        auto& r = c.RequestMessage();
        r.Clear();
        for (const auto& [name, value] : values) r.SetAsString(name, value);
        if (!c.QueryServerSync(command, 10)) return {};
        return c.ReplyMessage().GetAsString("UUID");
    }

  private slots:
    void initTestCase() {
        // Messages are collected instead of shown, so the test can later assert that nothing was
        // reported.
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
    }

    void childLevelsFollowTheRecordAtHand() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto c = world.connect();
        QVERIFY(c);
        SetCurrentClient(c.get());
        QVERIFY(LoginSync(*c, kAdminUser, kAdminPassword));
        SysConfigOf(*c).PersonID = kAdministratorPersonId;
        TMainForm main(*c);
        SetWindowHost(&main);

        const std::string country = add(*c, "ADDRESS_COUNTRY_ADD", {{"NAME", "Argentina"}});
        const std::string state = add(
            *c, "ADDRESS_STATE_ADD", {{"NAME", "Buenos Aires"}, {"ADDRESS_COUNTRY_UUID", country}});
        const std::string north =
            add(*c, "ADDRESS_DISTRICT_ADD", {{"NAME", "Norte"}, {"ADDRESS_STATE_UUID", state}});
        const std::string south =
            add(*c, "ADDRESS_DISTRICT_ADD", {{"NAME", "Sur"}, {"ADDRESS_STATE_UUID", state}});
        const std::string tigre =
            add(*c, "ADDRESS_CITY_ADD", {{"NAME", "Tigre"}, {"ADDRESS_DISTRICT_UUID", north}});
        // A second city under the sibling district. Without it, a list that ignored the district
        // would also offer one row, and the count below would prove nothing.
        QVERIFY(
            !add(*c, "ADDRESS_CITY_ADD", {{"NAME", "Quilmes"}, {"ADDRESS_DISTRICT_UUID", south}})
                 .empty());
        QVERIFY(!tigre.empty());

        // The district "Norte" in its modify window.
        TControlObject* district = TControlObject::Edit(ClassOf<TControlObjectADDRESS_DISTRICT>(),
                                                        nullptr, north, nullptr, false);
        QVERIFY(district);
        // The record's values arrive after the window opens, so the name is awaited before the
        // other fields are read.
        QVERIFY(WaitFor([&] { return edit(district, "NAME")->text() == "Norte"; }));
        QCOMPARE(edit(district, "ADDRESS_STATE_NAME")->text(), QStringLiteral("Buenos Aires"));

        // Finding its default city offers only its own cities.
        const int kCity = 1;
        // Stays -1 if the watcher's steps never reach the count, which then fails the comparison
        // with 1.
        int offered = -1;
        {
            // The watcher must exist before the action runs: its count is checked as soon as
            // FindItemAction returns, with no wait between.
            ModalWatcher pick([&](TBaseForm& form) {
                TControlObject* select = form.ControlObject();
                QVERIFY(WaitFor([&] { return select->GridDataSet != nullptr; }));
                offered = select->Model->rowCount();
                QCOMPARE(select->Mode, TControlObjectMode::Select);
                // Row 0 is Tigre, the one city of Norte; the result is set before closing so that
                // the choice is taken over.
                select->SelectRow(0);
                select->CloseResult = 1;
                form.CloseWindow();
            });
            // The spy is connected before the action, so a signal emitted during the call is
            // counted too.
            QSignalSpy loaded(district, &TControlObject::lookupApplied);
            district->FindItemAction(kCity, TFindItemAction::Find);
            QCOMPARE(pick.seen, 1);
            QVERIFY(WaitFor([&] { return loaded.count() == 1; }));
        }
        QCOMPARE(offered, 1);
        QCOMPARE(edit(district, "DEFAULT_CITY_NAME")->text(), QStringLiteral("Tigre"));
        QCOMPARE(district->FieldByName("DEFAULT_CITY_UUID")->GetValue().toString(),
                 QString::fromStdString(tigre));

        // A city created from there has its district set and locked.
        {
            ModalWatcher create([&](TBaseForm& form) {
                TControlObject* city = form.ControlObject();
                QCOMPARE(city->Mode, TControlObjectMode::New);
                QLineEdit* parent = edit(city, "ADDRESS_DISTRICT_NAME");
                QVERIFY(!parent->isEnabled());
                // The parent's name is awaited, whereas its locked state is expected at once.
                QVERIFY(WaitFor([&] { return parent->text() == "Norte"; }));
                QCOMPARE(city->FieldByName("ADDRESS_DISTRICT_UUID")->GetValue().toString(),
                         QString::fromStdString(north));
                edit(city, "NAME")->setText("San Fernando");
                city->Save();
            });
            QSignalSpy loaded(district, &TControlObject::lookupApplied);
            district->FindItemAction(kCity, TFindItemAction::New);
            QCOMPARE(create.seen, 1);
            QVERIFY(WaitFor([&] { return loaded.count() == 1; }));
        }
        // The city just created replaces Tigre as the district's default, without being picked
        // from a list.
        QCOMPARE(edit(district, "DEFAULT_CITY_NAME")->text(), QStringLiteral("San Fernando"));
        QVERIFY(m_messages.empty());

        // A district not saved yet has no key: creating its city opens nothing.
        TControlObject* fresh =
            TControlObject::New(ClassOf<TControlObjectADDRESS_DISTRICT>(), nullptr, false, nullptr);
        QVERIFY(fresh);
        {
            // Closes a window should one open after all, so a failure shows as a count of 1 rather
            // than a test left waiting.
            ModalWatcher none([](TBaseForm& form) { form.CloseWindow(); });
            fresh->FindItemAction(kCity, TFindItemAction::New);
            QCOMPARE(none.seen, 0);
        }

        // A new person address starts with the login's defaults.
        SysConfigOf(*c).AddDefaultValue("COUNTRY", country, "Argentina");
        SysConfigOf(*c).AddDefaultValue("STATE", state, "Buenos Aires");
        SysConfigOf(*c).AddDefaultValue("DISTRICT", north, "Norte");
        SysConfigOf(*c).AddDefaultValue("CITY", tigre, "Tigre");
        TControlObject* address =
            TControlObject::New(ClassOf<TControlObjectPERSON_ADDRESS>(), nullptr, false, nullptr);
        QVERIFY(address);
        struct Expected {
            const char* control;
            const char* key;
            QString text;
            std::string uuid;
        };
        // Each level is checked twice: for the country, the control shows "Argentina" while the
        // key field holds the UUID the server gave.
        for (const Expected& e :
             {Expected{"ADDRESS_COUNTRY_NAME", "ADDRESS_COUNTRY_UUID", "Argentina", country},
              Expected{"ADDRESS_STATE_NAME", "ADDRESS_STATE_UUID", "Buenos Aires", state},
              Expected{"ADDRESS_DISTRICT_NAME", "ADDRESS_DISTRICT_UUID", "Norte", north},
              Expected{"ADDRESS_CITY_NAME", "ADDRESS_CITY_UUID", "Tigre", tigre}}) {
            QCOMPARE(edit(address, e.control)->text(), e.text);
            QCOMPARE(address->FieldByName(e.key)->GetValue().toString(),
                     QString::fromStdString(e.uuid));
        }
        // The windows are closed while the host and client are still set. Both pointers are then
        // cleared, because the main form and the client are locals that end with this function.
        main.CloseChildren();
        QCoreApplication::processEvents();
        SetWindowHost(nullptr);
        SetCurrentClient(nullptr);
    }
};

// The temporary settings come before the application and the test object, so neither runs ahead of
// them. The exit code is that of qExec, zero when every test passed.
int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    AddressTreeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "address_tree_test.moc"
