// The multi-site windows against a real Server: a branch with a phone and
// an address entered through the dialogs, saved and read back; a node on
// that branch (its type as the combo's index) and a link between two nodes
// that opens on the on-demand page with "Conexión de Red" first and keeps
// its password as the placeholder; the node package saved only into a
// chosen folder; and the backup window from start to "Backup completo!"
// with the archive on the server's disk, and its failure path.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "client/app/window_units.h"
#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/frame_kind_controls.h"
#include "client/framework/mem_table_model.h"
#include "client/sites/backup_form.h"
#include "client/sites/sites_tables.h"
#include "protocol/ascii.h"
#include "tests/client/support/client_test_accounts.h"
#include "tests/client/support/client_test_session.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::sites;
using namespace client::testing;

namespace {

// The name must be the object name of a QLineEdit somewhere below `form`: findChild gives null for
// a missing name or another widget type, and the result is used at once. Spin boxes and combos are
// therefore set on their own, as BRANCH_NUMBER is. setText also skips the textEdited signal, so
// the checks on real typing and pasting send key and mouse events instead.
void setText(QWidget* form, const char* name, const QString& text) {
    form->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
}

// Values are compared as trimmed text, numbers included, so a branch number of 7 is expected as
// "7". The bytes are those of the table, not UTF-8, which is why expected accents are written as
// single-byte escapes such as \xe9.
std::string cell(const protocol::MemTable& t, size_t row, const char* name) {
    return protocol::trimWhitespace(t.cellAsString(row, t.fieldIndex(name)));
}

}  // namespace

// The slots share one server and its data, and Qt Test runs them in the order they are declared.
// That order matters: the search slot counts on the link and nodes left by the node slot, and the
// package slot needs at least one node to exist. Moving or running a slot alone can change what it
// finds.
class SitesWindowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    // Declared after m_world, so if both are still set when the test object goes, the client is
    // destroyed before the server it talks to.
    std::unique_ptr<TBaseClient> m_admin;
    // Filled by the message sink with the text of each message, without its title. It is emptied
    // before each slot and again wherever a check must see only what the next step says.
    std::vector<QString> m_messages;

    // Presses the window's "Ok" and waits for either outcome. Both spies exist before the trigger,
    // so a signal sent during the trigger itself is counted too. False means a failed request or a
    // wait that ran out with neither signal; callers that need the reason look in m_messages.
    bool save(TControlObject* c) {
        QSignalSpy saved(c, SIGNAL(saved()));
        QSignalSpy failed(c, SIGNAL(requestFailed(int)));
        c->Form->findChild<QAction*>(QStringLiteral("TBTOK"))->trigger();
        WaitFor([&] { return saved.count() + failed.count() > 0; });
        return saved.count() > 0;
    }
    // Picks the row of that key in lookup `index`.
    bool pick(TControlObject* c, int index, const std::string& key) {
        // The spy is made before the load so that an answer arriving at once is not missed.
        // Callers go on only after lookupApplied, since the descriptive fields of the form are
        // filled from that row.
        QSignalSpy applied(c, SIGNAL(lookupApplied(int)));
        c->FindItems(index)->Key = key;
        c->LoadFindItem(index, {});
        return WaitFor([&] { return applied.count() > 0; });
    }
    // With no key the command lists everything; with one, SQL_UUID narrows it to that record. A
    // failed query and a reply without datasets both give an empty table, so callers check the row
    // count or the key they looked for before trusting a cell.
    protocol::MemTable list(const std::string& command, const std::string& key = {}) {
        // The request message belongs to the client and is reused by each call. Without clearing
        // it, a parameter of an earlier command, such as SQL_UUID, would travel with this one.
        m_admin->RequestMessage().Clear();
        if (!key.empty()) m_admin->RequestMessage().SetAsString("SQL_UUID", key);
        if (!m_admin->QueryServerSync(command, 10)) return {};
        return m_admin->ReplyMessage().DatasetCount() ? m_admin->ReplyMessage().Dataset(0)
                                                      : protocol::MemTable();
    }
    // Adds a branch by command, without a window, for tests that only need one to exist. Returns
    // the key the server gave it, or an empty string when the query fails.
    std::string newBranch(const char* name) {
        m_admin->RequestMessage().Clear();
        m_admin->RequestMessage().SetAsString("NAME", name);
        if (!m_admin->QueryServerSync("BRANCHES_ADD", 10)) return {};
        return m_admin->ReplyMessage().GetAsString("UUID");
    }
    // Adds a node to an existing branch by command. Its type is 0, unlike the node entered through
    // the window, which takes index 1, "Central". An empty result means the query failed.
    std::string newNode(const std::string& branch, const char* description) {
        m_admin->RequestMessage().Clear();
        m_admin->RequestMessage().SetAsString("BRANCH_UUID", branch);
        m_admin->RequestMessage().SetAsString("DESCRIPTION", description);
        m_admin->RequestMessage().SetAsInteger("NODE_TYPE", 0);
        if (!m_admin->QueryServerSync("NODES_ADD", 10)) return {};
        return m_admin->ReplyMessage().GetAsString("UUID");
    }

  private slots:
    void initTestCase() {
        // Both sinks are set before the world starts, so messages of the start-up are collected as
        // well. This one captures `this`, so the test object has to outlive any message; main
        // keeps it alive until qExec returns.
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        // Each confirmation is answered yes, so no question stops a test that has nobody to press
        // a button.
        SetConfirmationSink([](const QString&) { return true; });
        QVERIFY(StartAdminWorld(m_world, m_admin));
    }
    void cleanupTestCase() { StopAdminWorld(m_world, m_admin); }
    void init() {
        m_messages.clear();
        SetCurrentClient(m_admin.get());  // a session of its own may have replaced it
    }

    // Runs in a session with its own main window, inside an inner block so that the session ends
    // before the slot does. The shared admin client is put back as the current one by init() of
    // the next slot.
    void theMenuEntriesOpenTheirWindows() {
        {
            Session session(*m_world);
            QVERIFY(session.loggedIn);
            InstallWindowUnits(*session.main);
            session.main->show();
            // Each pair is the handler name that finds the action and the beginning of the window
            // title it must give. Only the beginning is compared, so a title may carry more text
            // after the caption.
            const std::pair<const char*, const char*> entries[] = {
                {"MnuBranchesClick", "Sucursales"},
                {"MnuNodesClick", "Nodos"},
                {"MnuNodeConnectClick", "Conexión entre Nodos"},
                {"MnuPendantMessagesClick", "Mensajes Pendientes"},
                {"MnuProcessedMessagesClick", "Mensajes procesados"}};
            for (const auto& [handler, caption] : entries) {
                QAction* action = session.main->Action(handler);
                QVERIFY2(action && action->isEnabled(), handler);
                QVERIFY(!action->icon().isNull());
                action->trigger();
                // Read straight after the trigger with no wait: the entry has to open and activate
                // its window before trigger() returns.
                QMdiSubWindow* active = session.main->MdiArea()->activeSubWindow();
                QVERIFY2(active, handler);
                QVERIFY2(active->windowTitle().startsWith(QString::fromUtf8(caption)),
                         qPrintable(active->windowTitle()));
            }
            // No startable link here: the message, no window.
            const int open = session.main->MdiArea()->subWindowList().size();
            // Emptied here so that the count of one below covers this entry alone and not anything
            // said while the five windows opened.
            m_messages.clear();
            session.main->Action("MnuRemoteConnectionsClick")->trigger();
            QCOMPARE(m_messages.size(), size_t(1));
            QCOMPARE(
                m_messages.front(),
                QStringLiteral(
                    "No hay conexiones remotas configuradas para ser comenzadas desde este nodo."));
            QCOMPARE(session.main->MdiArea()->subWindowList().size(), open);
            // The backup window is modal; Esc closes it.
            bool seen = false;
            // Armed before the trigger, because a modal window keeps trigger() from returning
            // until it is closed. That also makes it sound to capture the local `seen` by
            // reference. If no modal window appears, `seen` stays false and the check below fails.
            WhenModalShows([&seen](QWidget* w) {
                seen = w->objectName() == QStringLiteral("TFrmBackup");
                QTest::keyClick(w, Qt::Key_Escape);
            });
            session.main->Action("MnuBackupClick")->trigger();
            QVERIFY(seen);
        }
    }

    // With no pending message the detail shows no date (nor the last one
    // shown before the list emptied).
    void pendingMessagesShowNoDateWithoutAMessage() {
        TControlObject* c = TControlObject::Browse(ClassOf<TControlObjectPENDANT_MESSAGES>(),
                                                   &TFrmDetallePENDANT_MESSAGES, -1, true);
        QVERIFY(c);
        // GridDataSet is null until the list has arrived. Waiting for it tells an empty list from
        // one not yet answered, as both would show zero rows.
        QVERIFY(WaitFor([&] { return c->GridDataSet != nullptr; }));
        QCOMPARE(c->Model->rowCount(), 0);
        auto* date = qobject_cast<QDateTimeEdit*>(c->ControlByName("DATETIME"));
        QVERIFY(date);
        // A null row stands for "no message selected" and is passed directly, so the check does
        // not depend on when the window itself refills the detail.
        c->FillFrameFromRow(nullptr);
        QCOMPARE(date->text().trimmed(), QString());
        c->Form->close();
        QCoreApplication::processEvents();
    }

    // Phone and address are entered in dialogs that add rows to the window's own tables; they
    // reach the server only with the save of the branch. The data is then checked twice, by plain
    // commands and by opening the modify window.
    void aBranchWithAPhoneAndAnAddressIsSavedAndReadBack() {
        auto* c = qobject_cast<TControlObjectBRANCHES*>(TControlObject::New(
            ClassOf<TControlObjectBRANCHES>(), &TFrmDetalleBRANCHES, false, nullptr));
        QVERIFY(c);
        setText(c->Frame, "NAME", QStringLiteral("Sucursal Córdoba"));
        setText(c->Frame, "CODE", QStringLiteral("CBA"));
        setText(c->Frame, "RESPONSIBLE", QStringLiteral("Ana Pérez"));
        setText(c->Frame, "EMAIL", QStringLiteral("cba@example.com"));
        c->Frame->findChild<QSpinBox*>(QStringLiteral("BRANCH_NUMBER"))->setValue(7);

        // The handler has to be in place before the button is clicked: the dialog runs inside
        // click(), which returns only once the handler has filled the fields and pressed "Ok".
        WhenModalShows([](QWidget* d) {
            QCOMPARE(d->objectName(), QStringLiteral("TFrmADD_PHONE"));
            setText(d, "NUMBER", QStringLiteral("0351-4444444"));
            setText(d, "INTERNAL", QStringLiteral("21"));
            d->findChild<QAction*>(QStringLiteral("TBTOK"))->trigger();
        });
        qobject_cast<QToolButton*>(c->ControlByName("TBTADDPHONE"))->click();
        // Checked right after the click, with no request made by the test in between: at this
        // point the phone is only a row held by the window.
        QCOMPARE(c->Phones().rowCount(), size_t(1));
        WhenModalShows([](QWidget* d) {
            QCOMPARE(d->objectName(), QStringLiteral("TFrmADD_ADDRESS"));
            setText(d, "ROAD_NAME", QStringLiteral("AV. COLON"));
            setText(d, "ZIP", QStringLiteral("5000"));
            d->findChild<QAction*>(QStringLiteral("TBTOK"))->trigger();
        });
        qobject_cast<QToolButton*>(c->ControlByName("TBTADDADDRESS"))->click();
        QCOMPARE(c->Addresses().rowCount(), size_t(1));
        SaveWindowShot(c->Form, "branch_window");
        QVERIFY2(save(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));

        // Read back: the branch row and the person's phone and address.
        const protocol::MemTable rows = list("BRANCHES_INFO");
        // save() does not hand back the new key, so the branch is found in the full list by the
        // code typed above.
        std::string key;
        for (size_t r = 0; r < rows.rowCount(); ++r)
            if (cell(rows, r, "CODE") == "CBA") key = cell(rows, r, "UUID");
        QVERIFY(!key.empty());
        const protocol::MemTable one = list("BRANCHES_INFO", key);
        // The accent typed as Unicode comes back as the single byte 0xE9, so this also checks the
        // conversion of the text on its way to the server and back.
        QCOMPARE(cell(one, 0, "RESPONSIBLE"), std::string("Ana P\xe9rez"));
        QCOMPARE(cell(one, 0, "BRANCH_NUMBER"), std::string("7"));
        // The branch's key is used as the person's key: phones and addresses hang from the person
        // with the same UUID. The reply brings phones in dataset 0 and addresses in dataset 1,
        // hence the check for at least two before either is read.
        m_admin->RequestMessage().Clear();
        m_admin->RequestMessage().SetAsString("PERSON_UUID", key);
        QVERIFY(m_admin->QueryServerSync("PERSONS_DETAIL_INFO", 10));
        auto& detail = m_admin->ReplyMessage();
        QVERIFY(detail.DatasetCount() >= 2);
        QCOMPARE(detail.Dataset(0).rowCount(), size_t(1));
        QCOMPARE(cell(detail.Dataset(0), 0, "NUMBER"), std::string("0351-4444444"));
        QCOMPARE(cell(detail.Dataset(1), 0, "ROAD_NAME"), std::string("AV. COLON"));

        // The modify window loads the children into its grids.
        auto* edit = qobject_cast<TControlObjectBRANCHES*>(TControlObject::Edit(
            ClassOf<TControlObjectBRANCHES>(), &TFrmDetalleBRANCHES, key, nullptr, false));
        QVERIFY(edit);
        // Edit returns before the children have arrived. Once the details are ready and the phone
        // is there, the addresses are compared without a wait of their own.
        QVERIFY(
            WaitFor([&] { return edit->DetailCachesReady() && edit->Phones().rowCount() == 1; }));
        QCOMPARE(edit->Addresses().rowCount(), size_t(1));
        edit->Form->close();
    }

    // Builds the data step by step: a branch, a node on it through the window, a second node by
    // command, then a link between the two. Each step needs the keys of the one before, and the
    // final nodes and link stay on the server for the slots that follow.
    void aNodeOnABranchKeepsItsTypeAndTheLinkOpensOnDemand() {
        const std::string branch = newBranch("Casa Central");
        QVERIFY(!branch.empty());
        auto* node =
            TControlObject::New(ClassOf<TControlObjectNODES>(), &TFrmDetalleNODES, false, nullptr);
        QVERIFY(node);
        auto* type = qobject_cast<QComboBox*>(node->ControlByName("NODE_TYPE"));
        QCOMPARE(type->count(), 2);
        QCOMPARE(type->itemText(1), QStringLiteral("Central"));
        setText(node->Frame, "DESCRIPTION", QStringLiteral("Nodo Central"));
        // Lookup 0 of the node window is the branch. The description compared next is filled by
        // the lookup and not typed, so it shows that the right row was applied.
        QVERIFY(pick(node, 0, branch));
        QCOMPARE(node->Frame->findChild<QLineEdit*>("BRANCH_DESC")->text(),
                 QStringLiteral("Casa Central"));
        // The index itself is what gets stored: choosing entry 1, "Central", must read back as
        // NODE_TYPE "1" below.
        type->setCurrentIndex(1);
        QVERIFY2(save(node), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        const protocol::MemTable nodes = list("NODES_INFO");
        std::string central;
        for (size_t r = 0; r < nodes.rowCount(); ++r) {
            if (cell(nodes, r, "DESCRIPTION") != "Nodo Central") continue;
            central = cell(nodes, r, "UUID");
            QCOMPARE(cell(nodes, r, "NODE_TYPE"), std::string("1"));
            QCOMPARE(cell(nodes, r, "BRANCH_UUID"), branch);
        }
        QVERIFY(!central.empty());
        const std::string other = newNode(branch, "Nodo Norte");
        QVERIFY(!other.empty());

        // A new link: the on-demand page, the network entry first (no
        // dial-up phonebook on this machine), saved as mode 2.
        auto* link = TControlObject::New(ClassOf<TControlObjectNODES_LINKS>(),
                                         &TFrmDetalleNODES_LINKS, false, nullptr);
        QVERIFY(link);
        auto* pages = qobject_cast<QTabWidget*>(link->ControlByName("MODE"));
        // The page's index is the saved mode, so page 2 here has to come back as MODE "2" from the
        // list after saving.
        QCOMPARE(pages->currentIndex(), 2);
        auto* ras = qobject_cast<QComboBox*>(link->ControlByName("RAS_CONNECTION"));
        QCOMPARE(ras->count(), 1);
        QCOMPARE(ras->itemText(0), QStringLiteral("Conexión de Red"));
        QVERIFY(pick(link, 0, central));
        QVERIFY(pick(link, 1, other));
        setText(link->Frame, "SERVER_NETWORK_NAME", QStringLiteral("central.example:6501"));
        setText(link->Frame, "CONNECTION_PASSWORD", QStringLiteral("secreto-del-enlace"));
        link->Frame->findChild<QSpinBox*>(QStringLiteral("AUTOCONNECT_MINUTES"))->setValue(0);
        SaveWindowShot(link->Form, "node_link_window");
        QVERIFY2(save(link), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        const protocol::MemTable links = list("NODES_LINKS_INFO");
        QCOMPARE(links.rowCount(), size_t(1));
        QCOMPARE(cell(links, 0, "MODE"), std::string("2"));
        QCOMPARE(cell(links, 0, "RAS_CONNECTION"), std::string("Conexi\xf3n de Red"));
        // The password was typed as a real text, yet the list gives back the placeholder: the
        // stored secret does not travel to the client, only the sign that there is one.
        QCOMPARE(cell(links, 0, "CONNECTION_PASSWORD"), std::string(kSecretPlaceholder));
        // Passwords never given hold nothing, and nothing is shown for them.
        QCOMPARE(cell(links, 0, "FTP_PASSWORD"), std::string());
        QCOMPARE(cell(links, 0, "OL_CONNECTION_PASSWORD"), std::string());
        const std::string linkKey = cell(links, 0, "UUID");
        {
            auto* grid = TControlObject::Browse(ClassOf<TControlObjectNODES_LINKS>(),
                                                &TFrmDetalleNODES_LINKS, -1, true);
            QVERIFY(grid);
            QVERIFY(
                WaitFor([&] { return grid->GridDataSet && grid->GridDataSet->rowCount() == 1; }));
            // Reads the text through the grid's model, not the dataset, so the checks cover what a
            // person sees in the row.
            const auto shown = [&](const char* field) { return ShownCell(*grid->Model, 0, field); };
            QCOMPARE(shown("CONNECTION_PASSWORD"), QString::fromLatin1(kSecretPlaceholder));
            QCOMPARE(shown("FTP_PASSWORD"), QString());
            QCOMPARE(shown("OL_CONNECTION_PASSWORD"), QString());
            grid->Form->close();
            QCoreApplication::processEvents();
        }

        // The modify window shows the placeholder, never the secret, and
        // saving it unchanged is accepted.
        auto* edit = TControlObject::Edit(ClassOf<TControlObjectNODES_LINKS>(),
                                          &TFrmDetalleNODES_LINKS, linkKey, nullptr, false);
        QVERIFY(edit);
        // The server name serves as the sign that the record has been loaded. Without this wait
        // the checks for empty passwords below would pass on a form not filled yet.
        QVERIFY(WaitFor([&] {
            return edit->Frame->findChild<QLineEdit*>("SERVER_NETWORK_NAME")->text() ==
                   QStringLiteral("central.example:6501");
        }));
        QCOMPARE(edit->Frame->findChild<QLineEdit*>("CONNECTION_PASSWORD")->text(),
                 QString::fromLatin1(kSecretPlaceholder));
        QCOMPARE(qobject_cast<QTabWidget*>(edit->ControlByName("MODE"))->currentIndex(), 2);
        QCOMPARE(edit->Frame->findChild<QLineEdit*>("FTP_PASSWORD")->text(), QString());
        QCOMPARE(edit->Frame->findChild<QLineEdit*>("OL_CONNECTION_PASSWORD")->text(), QString());
        QVERIFY(save(edit));  // the modify window closes itself once saved

        // Modified again as a person does: a secret pasted by the field's
        // menu "Pegar" replaces the placeholder whole (not appended to its
        // twenty characters); an address of 300 characters pasted whole is
        // refused at "Ok" naming the field and its size, never saved cut.
        edit = TControlObject::Edit(ClassOf<TControlObjectNODES_LINKS>(), &TFrmDetalleNODES_LINKS,
                                    linkKey, nullptr, false);
        QVERIFY(edit);
        // The window is shown this time because the steps that follow use the mouse, the keyboard
        // and the field's menu instead of setting the texts directly.
        edit->Form->show();
        auto* address = edit->Frame->findChild<QLineEdit*>("SERVER_NETWORK_NAME");
        auto* secret = edit->Frame->findChild<QLineEdit*>("CONNECTION_PASSWORD");
        QVERIFY(WaitFor([&] { return address->text() == QStringLiteral("central.example:6501"); }));
        QVERIFY(PasteThroughMenu(secret, QStringLiteral("clave-pegada")));
        QCOMPARE(secret->text(), QStringLiteral("clave-pegada"));
        // 283 letters plus the 17 characters of ".ejemplo.com:9301" make 300, three times the 100
        // the field admits.
        const QString longAddress =
            QString(QLatin1Char('n')).repeated(283) + QStringLiteral(".ejemplo.com:9301");
        // The click and Ctrl+A select the old address so that the paste replaces it. The password
        // field above needed no such selection.
        QTest::mouseClick(address, Qt::LeftButton);
        QTest::keyClick(address, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(PasteThroughMenu(address, longAddress));
        // The field must hold all 300 characters. Had it cut the text on pasting, the save would
        // succeed with a shortened address and the refusal below could not be seen.
        QCOMPARE(address->text(), longAddress);
        m_messages.clear();
        QVERIFY(!save(edit));
        QCOMPARE(m_messages.back(),
                 QString::fromUtf8("El campo Nombre del Servidor admite hasta 100 caracteres: el "
                                   "texto escrito es más largo."));
        QCOMPARE(cell(list("NODES_LINKS_INFO"), 0, "SERVER_NETWORK_NAME"),
                 std::string("central.example:6501"));
        // The refused window stays open with its text, so the address is corrected in place and
        // saved again. The new value, norte.ejemplo.com:9301, is also what the search slot looks
        // for later.
        QTest::keyClick(address, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(address, QStringLiteral("norte.ejemplo.com:9301"));
        QVERIFY(save(edit));
        QCOMPARE(cell(list("NODES_LINKS_INFO"), 0, "SERVER_NETWORK_NAME"),
                 std::string("norte.ejemplo.com:9301"));

        // "Establecer como nodo actual" on the central node: the server's
        // text; a second time, its refusal.
        auto* list =
            TControlObject::Browse(ClassOf<TControlObjectNODES>(), &TFrmDetalleNODES, -1, true);
        // From here to the end of the slot `list` is this window and hides the helper of the same
        // name; a further query by command would need another name for the variable.
        QVERIFY(list);
        QVERIFY(WaitFor([&] { return list->GridDataSet && list->GridDataSet->rowCount() == 2; }));
        // Every shown column as wide as its texts.
        QCoreApplication::processEvents();
        for (int column = 0; column < list->Model->columnCount(); ++column) {
            if (list->GridView->isColumnHidden(column)) continue;
            // The width asked for is capped at 600: a column whose texts need 200 must be at least
            // 200 wide, while one that needs 900 passes with 600. The cast is there because
            // QTableView declares sizeHintForColumn protected and its base has it public; the call
            // is virtual, so the table's own version still runs.
            QVERIFY2(
                list->GridView->columnWidth(column) >=
                    std::min(
                        600,
                        static_cast<QAbstractItemView*>(list->GridView)->sizeHintForColumn(column)),
                qPrintable(
                    list->Model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()));
        }
        const int description = list->GridDataSet->fieldIndex("DESCRIPTION");
        for (size_t r = 0; r < 2; ++r)
            if (protocol::trimWhitespace(list->GridDataSet->cellAsString(r, description)) ==
                "Nodo Central")
                list->SelectRow(static_cast<int>(r));
        // Confirms that the row chosen by description is the central node, since the actions below
        // work on the current row. The rows are searched by text because their order is not
        // assumed.
        QCOMPARE(list->GetCurrentUUID(), central);
        QCOMPARE(list->Actions.Count(), 2);
        QCOMPARE(list->Actions.Items(0)->Caption, QStringLiteral("Establecer como nodo actual"));
        QCOMPARE(list->Actions.Items(1)->Caption, QStringLiteral("Crear base de datos"));
        SaveWindowShot(list->Form, "nodes_window");
        m_messages.clear();
        // Called directly, with no sender, in place of a click on the action. The answer comes
        // later through the message sink, hence the wait.
        list->Actions.Items(0)->OnExecute(nullptr);
        QVERIFY(WaitFor([&] { return !m_messages.empty(); }));
        QVERIFY2(m_messages.back().contains(QStringLiteral("se ha establecido como actual")),
                 qPrintable(m_messages.back()));
        // Without this the next wait would end at once on the first answer, and the refusal would
        // never be looked at.
        m_messages.clear();
        list->Actions.Items(0)->OnExecute(nullptr);
        QVERIFY(WaitFor([&] { return !m_messages.empty(); }));
        QVERIFY2(
            m_messages.back().contains(QStringLiteral("Esta nodo ya esta establecido como local.")),
            qPrintable(m_messages.back()));
        list->Form->close();
    }

    // "** TODAS **" searches only what the server's list can filter: the
    // links' detail columns are found, their passwords never offered, and
    // the pending messages' names (filled from another database) are left
    // out; every search answers rows, never an unknown column.
    void searchingEveryColumnAsksOnlyWhatTheServerFilters() {
        // One search to try: the window to browse, the text typed and the rows expected, with
        // captions that must or must not be in the column combo. Empty lists check nothing, as in
        // the second and third cases, which repeat the window of the first.
        struct Case {
            const char* caption;
            const TControlObjectClass* cls;
            const TFrameClass* frame;
            const char* typed;
            int rows;  // -1: any count, no error
            QStringList offered;
            QStringList notOffered;
        };
        // The counts rest on the link left by the node slot, the only one: it joins "Nodo Norte"
        // and its server is norte.ejemplo.com:9301. So "Norte" and "ejemplo.com" give one row each
        // and "Sur" gives none.
        const Case cases[] = {
            {"links, a node",
             &ClassOf<TControlObjectNODES_LINKS>(),
             &TFrmDetalleNODES_LINKS,
             "Norte",
             1,
             {QStringLiteral("Nodo Cliente"), QStringLiteral("Unidad Cliente"),
              QStringLiteral("Nombre del Servidor")},
             {QStringLiteral("Contraseña FTP"), QStringLiteral("Contraseña de la Conexión"),
              QStringLiteral("Contraseña (en línea)"), QStringLiteral("Base Compartida")}},
            {"links, the on-demand server",
             &ClassOf<TControlObjectNODES_LINKS>(),
             &TFrmDetalleNODES_LINKS,
             "ejemplo.com",
             1,
             {},
             {}},
            {"links, nothing",
             &ClassOf<TControlObjectNODES_LINKS>(),
             &TFrmDetalleNODES_LINKS,
             "Sur",
             0,
             {},
             {}},
            {"pending messages",
             &ClassOf<TControlObjectPENDANT_MESSAGES>(),
             &TFrmDetallePENDANT_MESSAGES,
             "Sur",
             0,
             {QStringLiteral("Descripción"), QStringLiteral("Mensaje de Error")},
             {QStringLiteral("Sucursal"), QStringLiteral("Nodo")}},
        };
        for (const Case& k : cases) {
            m_messages.clear();
            TControlObject* c = TControlObject::Browse(*k.cls, k.frame, -1, true);
            QVERIFY2(c, k.caption);
            QVERIFY(WaitFor([&] { return c->GridDataSet != nullptr; }));
            auto* column = qobject_cast<QComboBox*>(c->ControlByName("FIND_COLUMN"));
            auto* key = qobject_cast<QComboBox*>(c->ControlByName("FIND_KEY"));
            QVERIFY2(column && key, k.caption);
            QStringList offered;
            for (int i = 0; i < column->count(); ++i) offered << column->itemText(i);
            // The entry for all columns has to be first and, as checked further down, already
            // selected, so typing a text without choosing a column searches them all.
            QCOMPARE(offered.front(), QStringLiteral("** TODAS **"));
            for (const QString& caption : k.offered)
                QVERIFY2(offered.contains(caption), qPrintable(k.caption + (": " + caption)));
            for (const QString& caption : k.notOffered)
                QVERIFY2(!offered.contains(caption), qPrintable(k.caption + (": " + caption)));
            QCOMPARE(column->currentIndex(), 0);

            // Made after the first list is in, so that these spies are for the answer to the
            // search and not for the load that opened the window.
            QSignalSpy applied(c, SIGNAL(listApplied()));
            QSignalSpy failed(c, SIGNAL(requestFailed(int)));
            QLineEdit* typed = key->lineEdit();
            // The text goes into the combo's line edit as real key presses and Return starts the
            // search, the same path a person takes.
            QTest::mouseClick(typed, Qt::LeftButton);
            QTest::keyClicks(typed, QString::fromUtf8(k.typed));
            QTest::keyClick(typed, Qt::Key_Return);
            QVERIFY2(WaitFor([&] { return applied.count() + failed.count() > 0; }), k.caption);
            // Checked before the row count because an error can also leave zero rows: for the
            // cases that expect none, this is what tells a search that found nothing from one the
            // server refused.
            QVERIFY2(
                failed.isEmpty() && m_messages.empty(),
                qPrintable(m_messages.empty() ? QString::fromUtf8(k.caption) : m_messages.back()));
            QVERIFY2(c->Model->rowCount() == k.rows,
                     qPrintable(QString::fromUtf8(k.caption) + " typed=" + typed->text() +
                                " col=" + column->currentText()));
            c->Form->close();
            QCoreApplication::processEvents();
        }
    }

    void theNodePackageGoesOnlyIntoAChosenFolder() {
        // The dialog is never shown as a modal window here; SetFolder is called directly and only
        // the state of "Ok" is watched. A path that does not exist leaves it disabled just like no
        // path at all.
        TFrmCreateBranchDB dialog;
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("TBTOK"));
        QVERIFY(!ok->isEnabled());  // no folder: nothing to accept
        dialog.SetFolder(QStringLiteral("/no/such/folder"));
        QVERIFY(!ok->isEnabled());
        // The folder is deleted with everything in it when this object goes out of scope, so it
        // has to live until the package has been written and measured.
        QTemporaryDir folder;
        dialog.SetFolder(folder.path());
        QVERIFY(ok->isEnabled());
        SaveWindowShot(&dialog, "create_node_db_dialog");

        const protocol::MemTable nodes = list("NODES_INFO");
        QVERIFY(nodes.rowCount() > 0);
        const std::string node = cell(nodes, 0, "UUID");
        // Returns without a result; the end is known only from the message that follows. The wait
        // allows two minutes (120000 ms) for the server to build and send the package.
        TCACreateDB::RequestPackage(node, folder.path());
        const QString file = folder.filePath(QStringLiteral("bases.zip"));
        QVERIFY(WaitFor([&] { return !m_messages.empty(); }, 120000));
        QVERIFY2(m_messages.back().startsWith(QStringLiteral("Base de datos guardada")),
                 qPrintable(m_messages.back()));
        // QFileInfo gives size 0 for a file that is not there, so this one check covers both a
        // missing archive and an almost empty one.
        QVERIFY(QFileInfo(file).size() > 1000);
    }

    // Uses one window for two runs, a good one and a failing one, which also shows that it can be
    // started again. The `finished` spy is kept for both, so entry 0 belongs to the first run and
    // entry 1 to the second.
    void aBackupRunsFromTheWindowToItsEnd() {
        TFrmBackup window;
        QVERIFY(!window.SendSupport()->isChecked());
        QVERIFY(window.NoLog()->isChecked());
        QCOMPARE(window.Status()->text(), QStringLiteral("Esperando"));
        QSignalSpy finished(&window, SIGNAL(finished(bool)));
        std::vector<QString> seen;
        window.show();
        window.Start();
        // Checked straight after Start, before any event is processed by the test: the controls
        // must be locked at once, so a second press cannot start another backup over the first.
        QVERIFY(!window.StartButton()->isEnabled());
        QVERIFY(!window.NoLog()->isEnabled());
        QVERIFY(WaitFor(
            [&] {
                const QString text = window.Status()->text();
                // The status is sampled each time the wait asks its condition, and a text is added
                // only when it differs from the last one. "Esperando" seen five times in a row is
                // one entry.
                if (seen.empty() || seen.back() != text) seen.push_back(text);
                return finished.count() > 0;
            },
            180000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(window.Status()->text(), QStringLiteral("Backup completo!"));
        QVERIFY(window.StartButton()->isEnabled());
        // The server's steps were shown on the way.
        QVERIFY2(
            std::find(seen.begin(), seen.end(), QStringLiteral("Comprimiendo...")) != seen.end(),
            qPrintable(QStringList(seen.begin(), seen.end()).join(" | ")));
        SaveWindowShot(&window, "backup_window");
        // The archive's folder is not assumed: the server's whole data directory is searched for
        // the file name, and hasNext() must be true before next() may be read.
        QDirIterator it(QString::fromStdString(m_world->data.path().string()),
                        {QStringLiteral("backup01.vrk")}, QDir::Files,
                        QDirIterator::Subdirectories);
        QVERIFY(it.hasNext());
        QVERIFY(QFileInfo(it.next()).size() > 1000);

        // With the support copy and no support server: the server's text,
        // in red, and the window usable again.
        window.SendSupport()->setChecked(true);
        m_messages.clear();
        window.Start();
        // More than one is needed because the first run's signal is still counted; waiting for a
        // count above zero would return before the second run had ended.
        QVERIFY(WaitFor([&] { return finished.count() > 1; }, 180000));
        QCOMPARE(finished.at(1).at(0).toBool(), false);
        QCOMPARE(window.Status()->text(), QStringLiteral("Error al intentar Backup!"));
        QVERIFY(!m_messages.empty());
        QVERIFY2(m_messages.back().contains(QStringLiteral("soporte")),
                 qPrintable(m_messages.back()));
        QVERIFY(window.SendSupport()->isEnabled());
        SaveWindowShot(&window, "backup_window_failed");
    }
};

// The temporary settings are put in place before the application and any window exist, so nothing
// created later reads or writes the user's own. The test object is declared after the application
// and so is destroyed before it.
int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    SitesWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "sites_windows_test.moc"
