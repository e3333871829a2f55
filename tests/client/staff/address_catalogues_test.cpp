// The address catalogues on the control-object framework, offscreen against
// a real Server: browse, add, change, search and delete through the
// windows, a new window started with given values, refused rights, a failed
// deletion, a lookup typed by hand (a text that names two rows said so at
// F10), and the owner of a phone or an address chosen in the persons'
// window.

#include "client/staff/address_catalogues.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "client/app/main_form.h"
#include "client/framework/am_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object_params.h"
#include "client/framework/frame_controls.h"
#include "client/framework/grid_form.h"
#include "client/framework/mem_table_model.h"
#include "client/framework/text_limit.h"
#include "client/session/sys_config.h"
#include "tests/client/support/client_test_session.h"
#include "tests/client/support/typing_steps.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::staff;
using namespace client::testing;

namespace {

// Literals in this source are UTF-8 while the tables hold Latin-1 bytes, so an expected value has
// to be converted before a byte comparison. "ñ" is two bytes in the literal and one byte (0xF1) in
// the result; without this, FindRow would miss names with accents.
std::string latin1(const char* utf8) {
    return QString::fromUtf8(utf8).toLatin1().toStdString();
}

// Finds the action by object name anywhere below the window. The enabled check matters because
// trigger() on a disabled action does nothing, and the test would then wait for an effect that
// never comes. Handlers connected directly have run by the time this returns, which several tests
// rely on.
void press(QWidget* window, const char* action) {
    auto* a = window->findChild<QAction*>(QString::fromLatin1(action));
    QVERIFY(a);
    QVERIFY(a->isEnabled());
    a->trigger();
}

// The template argument picks the controller class and the parameter picks its frame. Nothing ties
// the two together at compile time, so a caller must pass the frame that belongs to the same
// table.
template <class T>
TControlObject* browse(const TFrameClass& frame) {
    return TControlObject::Browse(ClassOf<T>(), &frame, -1, false);
}

// The add window of a grid window, pressed open once the grid's list is in
// and waited for until its own requests are answered; nullptr without one.
TFrmAMBase* addWindowOf(const Session& s, TControlObject* grid) {
    // The null check comes first because a refused Browse gives nullptr, which the lambda would
    // otherwise dereference. Waiting for the data set as well as for idle means that a row count
    // the caller takes afterwards is that of the loaded list.
    if (!grid || !WaitFor([&] { return grid->GridDataSet != nullptr && s.idle(); })) return nullptr;
    auto* add = grid->Form->findChild<QAction*>(QStringLiteral("TBTADD"));
    if (!add || !add->isEnabled()) return nullptr;
    add->trigger();
    TFrmAMBase* window = s.editWindow();
    // The window may still be loading its own data after it appears, so it is handed out only once
    // no request is open. A timeout gives nullptr, just like a missing window.
    return window && WaitFor([&] { return s.idle(); }) ? window : nullptr;
}

// Closes the window and waits until it is gone.
bool closed(TBaseForm* window) {
    // QPointer turns null when the widget is really destroyed, which is a stricter sign than the
    // window being hidden.
    QPointer<QWidget> alive(window);
    window->CloseWindow();
    return WaitFor([&] {
        // Objects released with deleteLater() wait for the event loop level they were posted from.
        // The test function never returns to that level while it waits, so the deferred deletions
        // are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return alive.isNull();
    });
}

// Runs a list refresh of the grid and waits for it.
bool refreshed(TControlObject* grid) {
    // The spy is made before Refresh() so the signal cannot be missed, and it starts at zero, so
    // earlier lists do not count.
    QSignalSpy lists(grid, &TControlObject::listApplied);
    grid->Refresh();
    return WaitFor([&] { return lists.count() == 1; });
}

}  // namespace

// Each test builds its own ServerWorld and Session and drives the windows through their named
// actions. The object itself shares only the two vectors below between tests: the sinks fill them
// in place of boxes on the screen, and init() empties them.
class AddressCataloguesTest : public QObject {
    Q_OBJECT

    std::vector<QString> m_messages;
    // Kept apart from the messages so a test can check that a question was asked exactly once, or,
    // as the rights test does, that none was asked at all.
    std::vector<QString> m_questions;

  private slots:
    // Qt Test runs this once, before the first test. Both sinks capture this, so the test object
    // must outlive every window that could still report something; main() keeps it until qExec has
    // returned.
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        SetConfirmationSink([this](const QString& text) {
            m_questions.push_back(text);
            // Every confirmation is answered with yes, so a pressed delete always goes on to the
            // request without waiting for anybody.
            return true;
        });
    }
    // Runs before each test function, so the checks on size() and back() speak only of the test at
    // hand. Tests that go through several cases clear the messages themselves between them.
    void init() {
        m_messages.clear();
        m_questions.clear();
    }

    // Follows one country from creation to deletion through the same actions a user has. The steps
    // build on each other: the key read after the add is what the change, the searches and the
    // deletion are checked against.
    void browseAddChangeSearchAndDeleteThroughTheWindows() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);

        TControlObject* grid = browse<TControlObjectADDRESS_COUNTRY>(TFrmDetalleADDRESS_COUNTRY);
        QVERIFY(grid);
        // GridDataSet stays null until the first list has arrived. Column, caption and row checks
        // would otherwise run against an unfilled model.
        QVERIFY(WaitFor([&] { return grid->GridDataSet != nullptr; }));
        QCOMPARE(grid->Form->windowTitle(), QStringLiteral("Paises"));
        QCOMPARE(grid->SettingsKey, std::string("/ADDRESS_COUNTRY"));
        // The grid shows the shown descriptors; the keys stay hidden.
        QCOMPARE(grid->Model->columnCount(), 4);
        QCOMPARE(grid->Model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Nombre"));
        // The menu entry again brings the same window forward.
        QCOMPARE(browse<TControlObjectADDRESS_COUNTRY>(TFrmDetalleADDRESS_COUNTRY), grid);
        // The world may start with countries of its own, so later counts are relative to this one:
        // one more after the add, and the same again after the deletion.
        const int before = grid->Model->rowCount();

        // Add through the edit window: a quote and accented letters.
        const QString name = QString::fromUtf8("Perú d'Ñandú");
        press(grid->Form, "TBTADD");
        TFrmAMBase* add = s.editWindow();
        QVERIFY(add);
        QCOMPARE(add->windowTitle(), QString::fromUtf8("Agregar país"));
        QVERIFY(add->findChild<QAction*>("TBTCONTINUOUS")->isVisible());
        auto* nameEdit = qobject_cast<QLineEdit*>(add->ControlObject()->ControlByName("NAME"));
        QVERIFY(nameEdit && nameEdit->isEnabled() && !nameEdit->isReadOnly());
        nameEdit->setText(name);
        {
            // Created before the press so the answer cannot slip by unseen. The signal tells that
            // the server accepted the record; that the window closes is checked separately.
            QSignalSpy saved(add->ControlObject(), &TControlObject::saved);
            press(add, "TBTOK");
            QVERIFY(WaitFor([&] { return saved.count() == 1; }));
        }
        QVERIFY(WaitFor([&] { return !s.editWindow(); }));  // the window closed itself
        QVERIFY(refreshed(grid));
        QCOMPARE(grid->Model->rowCount(), before + 1);
        // The name goes in as Latin-1 bytes, the same form latin1() gives, because FindRow
        // compares with what the table stores. A negative result means no such row.
        const int row = grid->Model->FindRow("NAME", name.toLatin1().toStdString());
        QVERIFY(row >= 0);

        // The current row follows the grid; change it through the edit window.
        grid->SelectRow(row);
        // Copied out of the controller on purpose: CurrentUUID follows the current row, while this
        // value has to stay fixed through the refreshes and searches below.
        const std::string uuid = grid->CurrentUUID;
        QCOMPARE(uuid.size(), size_t(22));
        press(grid->Form, "TBTMODIFY");
        TFrmAMBase* modify = s.editWindow();
        QVERIFY(modify);
        QCOMPARE(modify->windowTitle(), QString::fromUtf8("Modificar país"));
        QVERIFY(!modify->findChild<QAction*>("TBTCONTINUOUS")->isVisible());
        auto* modifyName = qobject_cast<QLineEdit*>(modify->ControlObject()->ControlByName("NAME"));
        // The edit window opens before its record has arrived. Typing ahead of that would not
        // extend the stored name, so the test waits until the field shows it.
        QVERIFY(WaitFor([&] { return modifyName->text() == name; }));
        // Filling the fields from the server must not count as a change by the user; only the key
        // strokes that follow may set the flag.
        QVERIFY(!modify->ControlObject()->Modified);
        // Real key events are used here instead of setText() so the edit passes through the field
        // as a user's would. The cursor stands at the end after loading, so the name becomes "Perú
        // d'Ñandú Sur".
        QTest::keyClicks(modifyName, QString::fromUtf8(" Sur"));
        QVERIFY(modify->ControlObject()->Modified);
        {
            QSignalSpy saved(modify->ControlObject(), &TControlObject::saved);
            press(modify, "TBTOK");
            QVERIFY(WaitFor([&] { return saved.count() == 1; }));
        }
        QVERIFY(WaitFor([&] { return !s.editWindow(); }));
        QVERIFY(refreshed(grid));
        const std::string changed = latin1("Perú d'Ñandú Sur");
        // Looking up the old key and the new name must lead to the same row, which shows that the
        // record was altered in place and not stored a second time.
        QCOMPARE(grid->Model->FindRow("UUID", uuid), grid->Model->FindRow("NAME", changed));
        QCOMPARE(grid->CurrentUUID, uuid);  // the refresh kept the row
        QVERIFY(m_messages.empty());

        // Search: lower case, a quote and an accented letter reach the right row.
        auto* findKey = qobject_cast<TFrmGrilla*>(grid->Form)->FindKey();
        // A text to look for and the number of rows that must remain once the filtered list has
        // come back.
        struct Search {
            const char* text;
            int rows;
        };
        // The stored name is "Perú d'Ñandú Sur". "d'ñandú s" matches from its middle in lower case
        // and across the quote, "ÑANDÚ" matches in upper case, and the last text has a quote
        // between spaces and must give an empty list without an error.
        for (const Search& search :
             {Search{"d'ñandú s", 1}, Search{"ÑANDÚ", 1}, Search{"no existe ' ninguno", 0}}) {
            // A fresh spy for each search, so a count of 1 always means the list of this search
            // and not of the one before.
            QSignalSpy lists(grid, &TControlObject::listApplied);
            findKey->setEditText(QString::fromUtf8(search.text));
            press(grid->Form, "TBTFIND");
            QVERIFY2(WaitFor([&] { return lists.count() == 1; }), search.text);
            QCOMPARE(grid->Model->rowCount(), search.rows);
            if (search.rows == 1) QCOMPARE(grid->CurrentUUID, uuid);
        }
        QVERIFY(m_messages.empty());

        // Delete it: asked, sent, and gone once the server answered.
        findKey->setEditText({});
        QVERIFY(refreshed(grid));
        grid->SelectRow(grid->Model->FindRow("UUID", uuid));
        press(grid->Form, "TBTDELETE");
        QCOMPARE(m_questions.size(), size_t(1));
        QCOMPARE(m_questions.back(),
                 QString::fromUtf8("¿Está seguro que desea eliminar el registro seleccionado?"));
        // The test has no signal to wait for after a deletion, so an idle session serves as the
        // sign that the server has answered. Any error would have reached m_messages by then.
        QVERIFY(WaitFor([&] { return s.idle(); }));
        QVERIFY(m_messages.empty());
        QVERIFY(refreshed(grid));
        QCOMPARE(grid->Model->FindRow("UUID", uuid), -1);
        QCOMPARE(grid->Model->rowCount(), before);

        // A window closed while its list is on the way: the request is
        // cancelled with its controller and the late reply reaches nobody.
        TControlObject* states = browse<TControlObjectADDRESS_STATE>(TFrmDetalleADDRESS_STATE);
        QVERIFY(states);
        // Built while the controller is alive and used again after it is gone, as the key under
        // which the queue files that controller's requests.
        const QueryOwner owner(states);
        // No event loop has run since browse() returned, so the list request must still be in the
        // queue. This proves that the window is closed while there is something to cancel.
        QCOMPARE(s.connection->Queue().IdsOf(owner).size(), size_t(1));
        QPointer<TControlObject> alive(states);
        states->Form->CloseWindow();
        QVERIFY(WaitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return alive.isNull();
        }));
        QVERIFY(s.connection->Queue().IdsOf(owner).empty());
        // Lets a late reply come in before the message check; looking at once would prove nothing.
        QVERIFY(WaitFor([&] { return s.idle(); }));
        QVERIFY(m_messages.empty());
    }

    // The first field reported is the one that counts in each case. An empty window of each table
    // is saved, and the message must carry the caption the user sees, not the column name.
    void aSaveWithoutWhatTheListShowsNamesTheFieldAndSendsNothing() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        const struct {
            const TControlObjectClass* table;
            const TFrameClass* frame;
            const char* field;
        } cases[] = {
            {&ClassOf<TControlObjectPHONE_KINDS>(), &TFrmDetallePHONE_KINDS, "Descripción"},
            {&ClassOf<TControlObjectADDRESS_COUNTRY>(), &TFrmDetalleADDRESS_COUNTRY, "Nombre"},
            {&ClassOf<TControlObjectPERSON_ADDRESS>(), &TFrmDetallePERSON_ADDRESS, "Propietario"},
        };
        for (const auto& c : cases) {
            // The previous case left its own message behind, and the check below wants exactly
            // one.
            m_messages.clear();
            TControlObject* grid = TControlObject::Browse(*c.table, c.frame, -1, false);
            TFrmAMBase* add = addWindowOf(s, grid);
            QVERIFY(add);
            const int before = grid->Model->rowCount();
            QSignalSpy saved(add->ControlObject(), &TControlObject::saved);
            press(add, "TBTOK");
            // If nothing is sent the session is idle right away; if a request did go out, this
            // waits for its outcome, so the zero count below is meaningful either way.
            QVERIFY(WaitFor([&] { return s.idle(); }));
            QCOMPARE(saved.count(), 0);
            QVERIFY2(m_messages.size() == 1, c.field);
            QCOMPARE(m_messages.back(), QString::fromUtf8("Falta completar el campo \"%1\".")
                                            .arg(QString::fromUtf8(c.field)));
            QCOMPARE(s.editWindow(), add);  // the window stays for the user to fill it
            // Closed before the next round so that editWindow() there finds the window of its own
            // case.
            QVERIFY(closed(add));
            QVERIFY(refreshed(grid));
            QCOMPARE(grid->Model->rowCount(), before);
        }
    }

    // Two grids are open, so there is a wrong one to fall back to: the phone kinds come first and
    // the countries are the opener. When the add window closes after a save, the area must return
    // to the countries.
    void aClosingWindowGivesTheFocusBackToItsOpener() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        s.main->show();
        TControlObject* kinds = browse<TControlObjectPHONE_KINDS>(TFrmDetallePHONE_KINDS);
        QVERIFY(kinds);
        TControlObject* countries =
            browse<TControlObjectADDRESS_COUNTRY>(TFrmDetalleADDRESS_COUNTRY);
        QVERIFY(countries);
        QVERIFY(WaitFor([&] { return countries->GridDataSet != nullptr && s.idle(); }));
        QMdiArea* area = s.main->MdiArea();
        area->setActiveSubWindow(qobject_cast<TBaseForm*>(countries->Form)->SubWindow());
        // Gives the widget inside the active tab, or nullptr when no tab is active, which can
        // happen for a moment while a window is being closed.
        const auto active = [&]() -> QWidget* {
            return area->activeSubWindow() ? area->activeSubWindow()->widget() : nullptr;
        };
        QCOMPARE(active(), static_cast<QWidget*>(countries->Form));

        press(countries->Form, "TBTADD");
        TFrmAMBase* add = s.editWindow();
        QVERIFY(add);
        // The add window must have taken the focus first. Otherwise the check for its return could
        // succeed without the focus ever having moved.
        QVERIFY(WaitFor([&] { return active() == add; }));
        qobject_cast<QLineEdit*>(add->ControlObject()->ControlByName("NAME"))
            ->setText(QStringLiteral("Uruguay"));
        press(add, "TBTOK");
        // The result is kept in a variable so that a failure can report which window was active
        // instead.
        const bool back = WaitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !s.editWindow() && active() == countries->Form;
        });
        QVERIFY2(back, qPrintable(active() ? active()->windowTitle() : QStringLiteral("none")));
        QVERIFY(m_messages.empty());
    }

    void aFailedDeletionIsNotShownAsDone() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        // Session::add goes past the windows and gives back the new record's key, or an empty
        // string when it failed. The real row is the counterpart to the ghost in the second half.
        const std::string real = s.add("ADDRESS_COUNTRY_ADD", {{"NAME", "Real"}});
        QVERIFY(!real.empty());
        TControlObject* grid = browse<TControlObjectADDRESS_COUNTRY>(TFrmDetalleADDRESS_COUNTRY);
        QVERIFY(WaitFor([&] { return grid->GridDataSet != nullptr; }));

        // A row the server does not have.
        auto ghost = [&] {
            // Writes straight into the grid's own table, so the row exists on the client only.
            // RowChanged tells the model about it. The key has 22 characters like a real one, so
            // it is refused for not existing and not for its form.
            const int row = grid->Model->AppendRow();
            protocol::MemTable& t = *grid->GridDataSet;
            t.setString(t.fieldIndex("UUID"), "GHOSTGHOSTGHOSTGHOST00");
            t.setString(t.fieldIndex("NAME"), "Fantasma");
            grid->Model->RowChanged(row);
            return row;
        };
        const int row = ghost();
        grid->SelectRow(row);
        QCOMPARE(grid->CurrentUUID, std::string("GHOSTGHOSTGHOSTGHOST00"));
        press(grid->Form, "TBTDELETE");
        QVERIFY(WaitFor([&] { return !m_messages.empty(); }));
        // Only the start and the end of the text are fixed; the part between them comes from the
        // failure and is left open.
        QVERIFY2(m_messages.back().startsWith('(') &&
                     m_messages.back().endsWith("No se ha podido eliminar el Pais."),
                 qPrintable(m_messages.back()));
        // The grid must keep showing the row because the deletion did not happen, and the
        // controller must be back in its browsing state, ready for the next action.
        QVERIFY(grid->Model->FindRow("UUID", "GHOSTGHOSTGHOSTGHOST00") >= 0);
        QCOMPARE(grid->Mode, TControlObjectMode::Browse);

        // Several rows: the real one goes, the ghost is counted as failed.
        m_messages.clear();
        press(grid->Form, "TBTMULTISELECT");
        QVERIFY(grid->MultiSelect);
        // A change works on one record, so its action is off as long as several rows can be
        // selected.
        QVERIFY(!grid->Form->findChild<QAction*>("TBTMODIFY")->isEnabled());
        auto* view = grid->GridView;
        view->selectAll();
        // Taken before the press, since rows start to leave the model as soon as their deletion is
        // done. The question must name the number that was selected, not the number that is left.
        const int selected = grid->Model->rowCount();
        QCOMPARE(grid->SelectedRows().size(), size_t(selected));
        press(grid->Form, "TBTDELETE");
        // (the pushed deletion of the real row may already have left the grid)
        QCOMPARE(m_questions.back(),
                 QString::fromUtf8("¿Está seguro que desea eliminar los %1 registros "
                                   "seleccionados?")
                     .arg(selected));
        // No wait stands between the press and this check, so the whole batch has to be finished
        // when the trigger returns. The failures are summed up in one message: every selected row
        // but the ghost goes, which makes 1.
        QCOMPARE(m_messages.size(), size_t(1));
        QCOMPARE(m_messages.back(), QStringLiteral("No se han podido eliminar 1 registros."));
        QVERIFY(refreshed(grid));
        QCOMPARE(grid->Model->FindRow("UUID", real), -1);
    }

    void pendingParametersStartTheNextNewWindowOnly() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        // One slot outside any window: it is filled first and used up by the next New(). Its
        // callback refers to locals of this test, so it must not stay filled beyond it.
        TControlObjectParams& pending = TControlObjectParams::Pending();
        pending.Add("NAME", QStringLiteral("Uruguay"), true);
        // Written in lower case while the control is found as "NAME" below. The check on the
        // handed widget therefore also shows that case does not matter here.
        pending.ComponentName = "name";
        QWidget* handed = nullptr;
        pending.OnApplied = [&](TControlObject&, QWidget* component) { handed = component; };

        const TControlObjectClass& countries = ClassOf<TControlObjectADDRESS_COUNTRY>();
        TControlObject* add =
            TControlObject::New(countries, &TFrmDetalleADDRESS_COUNTRY, false, nullptr);
        QVERIFY(add);
        auto* nameEdit = qobject_cast<QLineEdit*>(add->ControlByName("NAME"));
        QCOMPARE(nameEdit->text(), QStringLiteral("Uruguay"));
        QVERIFY(!nameEdit->isEnabled());  // given read-only
        QCOMPARE(handed, static_cast<QWidget*>(nameEdit));
        // Opening the window must have emptied the slot, and a value given from outside does not
        // count as the user's change.
        QVERIFY(pending.Empty());
        QVERIFY(!add->Modified);
        {
            QSignalSpy saved(add, &TControlObject::saved);
            press(add->Form, "TBTOK");
            QVERIFY(WaitFor([&] { return saved.count() == 1; }));
        }
        QVERIFY(WaitFor([&] { return !s.editWindow(); }));
        TControlObject* grid = browse<TControlObjectADDRESS_COUNTRY>(TFrmDetalleADDRESS_COUNTRY);
        QVERIFY(WaitFor([&] { return grid->GridDataSet != nullptr; }));
        QVERIFY(grid->Model->FindRow("NAME", "Uruguay") >= 0);  // the value was sent

        // The slot was emptied: the next window starts blank and editable.
        TControlObject* next =
            TControlObject::New(countries, &TFrmDetalleADDRESS_COUNTRY, false, nullptr);
        auto* nextName = qobject_cast<QLineEdit*>(next->ControlByName("NAME"));
        QVERIFY(nextName->text().isEmpty() && nextName->isEnabled());
        QVERIFY(m_messages.empty());
    }

    // Covers both ways out of an add window, saving and cancelling, one after the other from the
    // same opener. Each round starts with the countries as the current tab, as the wait at the end
    // of the round before made sure.
    void aClosingWindowHandsTheFocusBackToItsOpener() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        s.main->show();
        QApplication::setActiveWindow(s.main.get());
        TControlObject* kinds = browse<TControlObjectPHONE_KINDS>(TFrmDetallePHONE_KINDS);
        TControlObject* countries =
            browse<TControlObjectADDRESS_COUNTRY>(TFrmDetalleADDRESS_COUNTRY);
        QVERIFY(kinds && countries);
        QMdiSubWindow* countriesTab = countries->Form->SubWindow();
        QVERIFY(WaitFor([&] { return s.main->MdiArea()->currentSubWindow() == countriesTab; }));
        // Saved with "Ok", then cancelled: each time the countries come back,
        // not the first tab the area would pick.
        for (const char* name : {"Chile", ""}) {
            TControlObject* add = TControlObject::New(ClassOf<TControlObjectADDRESS_COUNTRY>(),
                                                      &TFrmDetalleADDRESS_COUNTRY, false, nullptr);
            QVERIFY(add);
            QVERIFY(WaitFor([&] { return s.main->MdiArea()->currentSubWindow() != countriesTab; }));
            // "Chile" is entered and saved, while the empty string stands for a window closed
            // without saving.
            if (*name) {
                qobject_cast<QLineEdit*>(add->ControlByName("NAME"))
                    ->setText(QString::fromLatin1(name));
                press(add->Form, "TBTOK");
            } else {
                qobject_cast<TBaseForm*>(add->Form)->CloseWindow();
            }
            QVERIFY2(WaitFor([&] { return !s.editWindow(); }),
                     qPrintable(m_messages.empty() ? QString() : m_messages.back()));
            // The closed tab goes as the program's event loop frees it.
            QVERIFY(WaitFor(
                [&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return s.main->MdiArea()->currentSubWindow() == countriesTab;
                },
                2000));
        }
    }

    void rightsAreCheckedBeforeAnyRequest() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        // A user who may only browse countries.
        auto rights = std::make_unique<protocol::MemTable>();
        rights->addFieldDef({"TASK_UUID", protocol::FieldType::String, 40});
        rights->addFieldDef({"PERMISSIONS", protocol::FieldType::String, 200});
        rights->open();
        rights->append();
        rights->setString(0, "SI_COUNTRIES");
        rights->setString(1, "SK_BROWSE");
        SysConfigOf(*s.connection).PersonID = "SOMEONE";
        // The table is handed over with its ownership, so rights must not be used after this line.
        SysConfigOf(*s.connection).SetPermissions(std::move(rights));

        const QString refused = QString::fromUtf8(kNoRightsText);
        // The refusal gives nullptr and a message at once, without any wait, which fits a check
        // made on the client.
        QVERIFY(!browse<TControlObjectADDRESS_STATE>(TFrmDetalleADDRESS_STATE));
        QCOMPARE(m_messages.back(), refused);
        TControlObject* grid = browse<TControlObjectADDRESS_COUNTRY>(TFrmDetalleADDRESS_COUNTRY);
        QVERIFY(grid);
        QVERIFY(WaitFor([&] { return grid->GridDataSet != nullptr; }));
        // The audit button needs the audit right too.
        QVERIFY(!grid->Form->findChild<QAction*>("TBTAUDIT")->isVisible());
        // The window opens with the buttons its rights allow; the class
        // operations still check the right themselves.
        QVERIFY(!grid->Form->findChild<QAction*>("TBTADD")->isEnabled());
        QVERIFY(!grid->Form->findChild<QAction*>("TBTDELETE")->isEnabled());
        m_messages.clear();
        // Remembers the number of the last request. If it is the same after the refused New(),
        // nothing was put in the queue.
        const int queued = s.connection->Queue().LastRequestID();
        QVERIFY(!TControlObject::New(ClassOf<TControlObjectADDRESS_COUNTRY>(), nullptr, false,
                                     nullptr));
        QCOMPARE(m_messages, std::vector<QString>{refused});
        QVERIFY(!s.editWindow());
        QVERIFY(m_questions.empty());
        QCOMPARE(s.connection->Queue().LastRequestID(), queued);  // nothing was sent
        m_messages.clear();
        QVERIFY(!TControlObject::Edit(ClassOf<TControlObjectADDRESS_COUNTRY>(), nullptr,
                                      "ANYANYANYANYANYANYANY0", nullptr, false));
    }

    // A street name longer than its column, typed where a street is named
    // (the streets' own "Nombre", an address's "Calle" lookup) and committed
    // as a person does: one box at a time, the last one naming the field and
    // its size, and nothing stored.
    void aStreetNameLongerThanItsColumnRaisesOneBoxAtATime() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        s.main->resize(1100, 700);
        s.main->show();
        QApplication::setActiveWindow(s.main.get());
        QVERIFY(QTest::qWaitForWindowActive(s.main.get()));
        // 8 characters for "Avenida " and 50 more make 58, against the 50 the message below names
        // as the limit.
        const QString name = QStringLiteral("Avenida ") + QString(50, QLatin1Char('x'));
        // The order gives the numbers in the failure label, from 0 for F10 to 3 for OkButton;
        // "NAME commit 1" is the street name left with Tab.
        enum class Commit { F10, TabThenF10, EnterThenF10, OkButton };
        const auto* roads = &ClassOf<TControlObjectADDRESS_ROAD>();
        const auto* addresses = &ClassOf<TControlObjectPERSON_ADDRESS>();
        const struct {
            const TControlObjectClass* table;
            const TFrameClass* frame;
            const char* field;
            const char* caption;
            Commit commit;
        } cases[] = {
            {roads, &TFrmDetalleADDRESS_ROAD, "NAME", "Nombre", Commit::F10},
            {roads, &TFrmDetalleADDRESS_ROAD, "NAME", "Nombre", Commit::TabThenF10},
            {roads, &TFrmDetalleADDRESS_ROAD, "NAME", "Nombre", Commit::EnterThenF10},
            {roads, &TFrmDetalleADDRESS_ROAD, "NAME", "Nombre", Commit::OkButton},
            {addresses, &TFrmDetallePERSON_ADDRESS, "ADDRESS_ROAD_NAME", "Calle", Commit::F10},
            {addresses, &TFrmDetallePERSON_ADDRESS, "ADDRESS_ROAD_NAME", "Calle",
             Commit::TabThenF10},
            {addresses, &TFrmDetallePERSON_ADDRESS, "ADDRESS_ROAD_NAME", "Calle", Commit::OkButton},
        };
        for (const auto& c : cases) {
            const QByteArray label =
                QByteArray(c.field) + " commit " + QByteArray::number(static_cast<int>(c.commit));
            TControlObject* grid = TControlObject::Browse(*c.table, c.frame, -1, false);
            TFrmAMBase* add = addWindowOf(s, grid);
            QVERIFY2(add, label);
            const int before = grid->Model->rowCount();
            TControlObject* editor = add->ControlObject();
            auto* edit = qobject_cast<QLineEdit*>(editor->ControlByName(c.field));
            QVERIFY2(edit, label);
            QSignalSpy saved(editor, &TControlObject::saved);
            {
                // The usual sink only stores texts and could not tell whether two boxes stood open
                // together. Inside this block the boxes come up for real, and both their texts and
                // the greatest number open at once are checked.
                RealMessageBoxes boxes(
                    [this](const QString&, const QString& text) { m_messages.push_back(text); });
                QTest::mouseClick(edit, Qt::LeftButton);
                QTest::keyClicks(edit, name);
                QCOMPARE(edit->text(), name);  // held whole, never cut
                switch (c.commit) {
                    // Nothing to do yet: the F10 that every case but OkButton needs is sent after
                    // the switch.
                    case Commit::F10:
                        break;
                    case Commit::TabThenF10:
                        QTest::keyClick(edit, Qt::Key_Tab);
                        break;
                    case Commit::EnterThenF10:
                        QTest::keyClick(edit, Qt::Key_Return);
                        break;
                    case Commit::OkButton:
                        QVERIFY(client_test::clickActionButton(
                            add->findChild<QAction*>(QStringLiteral("TBTOK"))));
                        break;
                }
                // Leaving a lookup field can send a request, so its answer is awaited before the
                // next key goes out.
                QVERIFY(WaitFor([&] { return s.idle(); }));
                if (c.commit != Commit::OkButton) {
                    // Tab or Enter may have moved the focus, so F10 goes to whichever widget has
                    // it now, as it would from a keyboard. That widget must still be inside the
                    // add window.
                    QWidget* focus = QApplication::focusWidget();
                    QVERIFY2(focus && add->isAncestorOf(focus), label);
                    QTest::keyClick(focus, Qt::Key_F10);
                }
                // Long enough for a second box (a lookup's answer on the way)
                // to come up over the first.
                QTest::qWait(1000);
                QVERIFY(WaitFor([&] { return s.idle(); }));
                // The list has to match exactly, so a second box with the same or another text
                // fails the case even if it came after the first was gone.
                QVERIFY2(boxes.texts ==
                             QStringList{TooLongTextMessage(QString::fromUtf8(c.caption), 50)},
                         qPrintable(label + ": " + boxes.texts.join(QStringLiteral(" | "))));
                QCOMPARE(boxes.most, 1);
            }
            QCOMPARE(saved.count(), 0);
            QCOMPARE(edit->text(), name);
            // Only tables that refer to a street have this field. For the streets' own window the
            // lookup gives nullptr and the check is skipped.
            if (const TControlObjectField* road = editor->FieldByName("ADDRESS_ROAD_UUID"))
                QVERIFY2(road->GetValue().toString().isEmpty(), label);  // no street chosen
            QCOMPARE(s.editWindow(), add);  // left open for the user to shorten it
            QVERIFY(closed(add));
            QVERIFY(refreshed(grid));
            QCOMPARE(grid->Model->rowCount(), before);
            // Browse() brings an open window forward again, so the grid is closed here to give the
            // next case of the same table a new one.
            grid->Form->CloseWindow();
        }
        QVERIFY(m_messages.empty());
    }

    void aLookupTypedByHandFillsTheLinkedFields() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        const std::string chile = s.add("ADDRESS_COUNTRY_ADD", {{"NAME", "Chile"}});
        QVERIFY(!chile.empty());
        TControlObject* grid = browse<TControlObjectADDRESS_STATE>(TFrmDetalleADDRESS_STATE);
        QVERIFY(WaitFor([&] { return grid->GridDataSet != nullptr; }));
        press(grid->Form, "TBTADD");
        TFrmAMBase* add = s.editWindow();
        QVERIFY(add);
        TControlObject* state = add->ControlObject();
        qobject_cast<QLineEdit*>(state->ControlByName("NAME"))->setText("Santiago");
        auto* country = qobject_cast<TButtonEdit*>(state->ControlByName("ADDRESS_COUNTRY_NAME"));
        QVERIFY(country && country->ButtonVisible());

        // A text that finds nothing: linked fields emptied, the server's text shown.
        country->setText("Atlantida");
        // Does what leaving the field after typing would do, without needing the focus or an
        // active window.
        state->LookupTyped("ADDRESS_COUNTRY_NAME");
        QVERIFY(WaitFor([&] { return !m_messages.empty(); }));
        QVERIFY(m_messages.back().endsWith(QStringLiteral("No se ha encontrado.")));
        // A failed lookup must not leave an earlier key behind the new text, or the record would
        // be saved with a country the user does not see.
        QCOMPARE(state->FieldByName("ADDRESS_COUNTRY_UUID")->GetValue().toString(), QString());
        QVERIFY(country->styleSheet().contains("red"));

        // Created after the failed lookup, so it counts only the one that follows.
        QSignalSpy found(state, &TControlObject::lookupApplied);
        // At this point "chi" fits Chile alone, so the lookup fills in the key and completes the
        // text to "Chile".
        country->setText("chi");
        state->LookupTyped("ADDRESS_COUNTRY_NAME");
        QVERIFY(WaitFor([&] { return found.count() == 1; }));
        QCOMPARE(state->FieldByName("ADDRESS_COUNTRY_UUID")->GetValue().toString(),
                 QString::fromStdString(chile));
        QCOMPARE(country->text(), QStringLiteral("Chile"));
        // Typing what the lookup already shows sends nothing.
        const int queued = s.connection->Queue().LastRequestID();
        // Differs from the shown name only in case, so it counts as the same choice. The request
        // number is compared directly after the call, before any answer could matter.
        country->setText("CHILE");
        state->LookupTyped("ADDRESS_COUNTRY_NAME");
        QCOMPARE(s.connection->Queue().LastRequestID(), queued);

        QSignalSpy saved(state, &TControlObject::saved);
        press(add, "TBTOK");
        QVERIFY(WaitFor([&] { return saved.count() == 1; }));
        QVERIFY(refreshed(grid));
        const int row = grid->Model->FindRow("NAME", "Santiago");
        QVERIFY(row >= 0);
        // The window showed only the name. Reading the key column of the stored row proves that
        // the linked field was saved along with it.
        const int f = grid->GridDataSet->fieldIndex("ADDRESS_COUNTRY_UUID");
        QCOMPARE(grid->GridDataSet->cellAsString(row, f), chile);

        // A text that names two countries, typed and F10 pressed in it (the
        // lookup has no list of its own to offer): the message names both,
        // nothing is saved and no country is kept. The whole name saves.
        QVERIFY(!s.add("ADDRESS_COUNTRY_ADD", {{"NAME", "Chipre"}}).empty());
        QVERIFY(ShowActive(s.main.get()));
        TFrmAMBase* next = addWindowOf(s, grid);
        QVERIFY(next);
        TControlObject* valdivia = next->ControlObject();
        TypeInto(next, "NAME", QStringLiteral("Valdivia"));
        auto* typed = qobject_cast<QLineEdit*>(valdivia->ControlByName("ADDRESS_COUNTRY_NAME"));
        QSignalSpy valdiviaSaved(valdivia, &TControlObject::saved);
        m_messages.clear();
        QTest::mouseClick(typed, Qt::LeftButton);
        QTest::keyClicks(typed, QStringLiteral("chi"));
        QTest::keyClick(typed, Qt::Key_F10);
        // Waits for the message and for an idle session, so a save that wrongly followed the
        // lookup would have shown up before the count is checked.
        QVERIFY(WaitFor([&] { return !m_messages.empty() && s.idle(); }, 10000));
        QCOMPARE(m_messages.size(), size_t(1));
        for (const char* part :
             {"Error en Busqueda:\r\"chi\" corresponde a 2 registros: ", "Chile", "Chipre"})
            QVERIFY2(m_messages.front().contains(QString::fromLatin1(part)),
                     qPrintable(m_messages.front()));
        QCOMPARE(valdiviaSaved.count(), 0);
        QCOMPARE(valdivia->FieldByName("ADDRESS_COUNTRY_UUID")->GetValue().toString(), QString());
        QVERIFY(typed->styleSheet().contains("red"));
        // Selects the whole text so that typing replaces it; otherwise the field would hold
        // "chiChile".
        QTest::keyClick(typed, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(typed, QStringLiteral("Chile"));
        // This one key has to do both steps in order: look the country up first, then save the
        // record with the key that came back.
        QTest::keyClick(typed, Qt::Key_F10);
        QVERIFY(WaitFor([&] { return valdiviaSaved.count() == 1; }));
        QVERIFY(refreshed(grid));
        const int stored = grid->Model->FindRow("NAME", "Valdivia");
        QVERIFY(stored >= 0);
        QCOMPARE(grid->GridDataSet->cellAsString(stored, f), chile);

        // Pictures of the catalogue and its edit window, when asked for.
        const QString shots = qEnvironmentVariable("QUILTERA_SHOT_DIR");
        // Without the variable the test ends here, so everything below serves the pictures alone
        // and adds nothing to an ordinary run.
        if (shots.isEmpty()) return;
        s.add("ADDRESS_STATE_ADD", {{"NAME", "Valparaiso"}, {"ADDRESS_COUNTRY_UUID", chile}});
        QVERIFY(refreshed(grid));
        grid->SelectRow(grid->Model->FindRow("NAME", "Santiago"));
        s.main->resize(1100, 700);
        s.main->show();
        QVERIFY(s.main->grab().save(QDir(shots).filePath("catalogue.png")));
        press(grid->Form, "TBTMODIFY");
        TFrmAMBase* modify = s.editWindow();
        QVERIFY(modify);
        // A name that is filled in while nothing counts as modified means the record has loaded; a
        // picture taken sooner could show empty fields.
        QVERIFY(WaitFor([&] {
            return !modify->ControlObject()->Modified &&
                   !qobject_cast<QLineEdit*>(modify->ControlObject()->ControlByName("NAME"))
                        ->text()
                        .isEmpty();
        }));
        QVERIFY(s.main->grab().save(QDir(shots).filePath("catalogue-edit.png")));
    }

    // "Propietario" of a phone and of an address is a person chosen in the
    // persons' window: a typed name that matches two persons offers both
    // there, and F4 and the field's button open it; the one chosen fills
    // the owner's key and name.
    void theOwnerIsChosenInThePersonsWindow() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        // Creates a person and returns the key without surrounding blanks. ownerKey below trims
        // its side too, so padding cannot make two equal keys differ.
        auto person = [&](const char* name, const char* login) {
            return protocol::trimWhitespace(s.add(
                "USERS_ADD",
                {{"NAME", name}, {"USERID", login}, {"PASSWORD", "clave1"}, {"ENABLED", "T"}}));
        };
        const std::string ana = person("GOMEZ ANA", "GOMEZA");
        const std::string luis = person("GOMEZ LUIS", "GOMEZL");
        QVERIFY(!ana.empty() && !luis.empty());
        s.main->resize(1100, 700);
        QVERIFY(ShowActive(s.main.get()));

        // The template argument differs for each window, so the calls are wrapped in functions of
        // one type. Each window opens only when its round begins.
        const std::vector<std::function<TControlObject*()>> windows{
            [] { return browse<TControlObjectPERSON_PHONE>(TFrmDetallePERSON_PHONE); },
            [] { return browse<TControlObjectPERSON_ADDRESS>(TFrmDetallePERSON_ADDRESS); }};
        for (const auto& openWindow : windows) {
            TControlObject* grid = openWindow();
            QVERIFY(grid);
            QVERIFY(WaitFor([&] { return grid->GridDataSet != nullptr; }));
            press(grid->Form, "TBTADD");
            TFrmAMBase* add = s.editWindow();
            QVERIFY(add);
            TControlObject* c = add->ControlObject();
            auto* owner = qobject_cast<TButtonEdit*>(c->ControlByName("PERSON_NAME"));
            QVERIFY(owner);
            QVERIFY(owner->toolTip().contains(QStringLiteral("< F4 - BUSCAR >")));
            auto ownerKey = [&] {
                return protocol::trimWhitespace(
                    c->FieldByName("PERSON_UUID")->GetValue().toString().toStdString());
            };

            // "GOMEZ" typed, then Tab: both offered, one chosen.
            int offered = 0;
            {
                // Has to exist before the key is pressed: a modal window runs its own event loop,
                // so the test code after the key does not get control until the window is closed.
                // PickRow makes the choice from inside that loop.
                ModalWatcher pick(PickRow("NAME", "GOMEZ LUIS", &offered));
                QTest::mouseClick(owner, Qt::LeftButton);
                QTest::keyClicks(owner, QStringLiteral("GOMEZ"));
                QTest::keyClick(owner, Qt::Key_Tab);
                // Tab first sends the typed text to the server, and the persons' window opens only
                // when two matches come back. So the test waits for the key here before it looks
                // at how many windows were seen.
                QVERIFY(WaitFor([&] { return ownerKey() == luis; }, 10000));
                QCOMPARE(pick.seen, 1);
            }
            QCOMPARE(offered, 2);
            QCOMPARE(owner->text(), QStringLiteral("GOMEZ LUIS"));

            // F4 in the field.
            {
                ModalWatcher pick(PickRow("NAME", "GOMEZ ANA"));
                QTest::mouseClick(owner, Qt::LeftButton);
                QTest::keyClick(owner, Qt::Key_F4);
                // Checked without a wait, unlike after Tab: F4 opens the window directly, and it
                // has already been closed again when keyClick returns. Only the owner's key may
                // take a little longer.
                QCOMPARE(pick.seen, 1);
                QVERIFY(WaitFor([&] { return ownerKey() == ana; }, 10000));
            }
            QCOMPARE(owner->text(), QStringLiteral("GOMEZ ANA"));

            // The field's button.
            QToolButton* button = nullptr;
            // The field can hold more than one tool button, so the right one is recognised by the
            // name of its default action and not by its position.
            for (auto* b : owner->findChildren<QToolButton*>())
                if (b->defaultAction() && b->defaultAction()->objectName() == "FindButton")
                    button = b;
            QVERIFY(button);
            {
                ModalWatcher pick(PickRow("NAME", "GOMEZ LUIS"));
                QTest::mouseClick(button, Qt::LeftButton);
                QCOMPARE(pick.seen, 1);
                QVERIFY(WaitFor([&] { return ownerKey() == luis; }, 10000));
            }
            QCOMPARE(owner->text(), QStringLiteral("GOMEZ LUIS"));
            // The window is left without saving; it must be gone before the next round, where
            // editWindow() has to find the new one.
            add->CloseWindow();
            QVERIFY(WaitFor([&] { return !s.editWindow(); }));
        }
        // back() on an empty vector is undefined, so the text is read only if there is one.
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.back()));
    }
};

// Written out instead of using the QTEST_MAIN macro so that the settings are redirected before the
// application object exists. The test object is declared after the application and is therefore
// destroyed before it.
int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    AddressCataloguesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "address_catalogues_test.moc"
