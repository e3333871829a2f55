// Opening table windows against a real Server: a table's own window
// (mode 6) only with the table right, reused unless a new one is asked for;
// and fields with a security key of their own when a grid, new-row or
// modify window opens: hidden behind a disabled placeholder without
// SK_BROWSE, disabled without the window's edit right.

#include <QDateEdit>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include "client/app/main_form.h"
#include "client/framework/am_form.h"
#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/frame_controls.h"
#include "client/framework/mem_table_model.h"
#include "client/session/sys_config.h"
#include "tests/client/support/client_test_world.h"

using namespace client;
using namespace client::testing;

namespace {

// The keys under which grant() hands out rights. The first covers the whole table, the other two a
// single field each, so a test can open the table and still withhold one field.
constexpr char kTableItem[] = "SI_ADDRESSES_TYPES";
constexpr char kHiddenItem[] = "SI_TEST_HIDDEN_FIELD";
constexpr char kReadItem[] = "SI_TEST_READ_FIELD";

// Builds the same four editors for the table's own window and for the detail frame. The tests find
// the editors by these names with findChild. A parent that arrives without a layout, such as the
// plain widget from createFrame, gets one here, because the next line adds to the parent's layout.
void buildControls(QWidget* parent) {
    TFrameBuilder b(parent, "Controls");
    b.AddEdit("DESCRIPTION", "Descripción");
    b.AddEdit("CODE", "Código");
    b.AddEdit("OTHER", "Otro");
    b.AddDate("VALIDITY_END_DATE", "Vence");
    if (!parent->layout()) new QVBoxLayout(parent);
    parent->layout()->addWidget(b.Frame());
}

// Puts the controls straight into the form instead of into a detail frame, which is why the
// control object's Frame stays null in this mode.
TBaseForm* createOwnWindow(QWidget* parent) {
    auto* form = new TBaseForm(parent);
    buildControls(form);
    return form;
}
// The modal test reads this class name back from the window's formClass property to be sure that
// the right window was running.
const TFormClass kOwnWindow{"TFrmOwnWindow", &createOwnWindow};

QWidget* createFrame(QWidget* parent) {
    auto* frame = new QWidget(parent);
    frame->setObjectName(QStringLiteral("TFrmDetalleADDRESS_KINDS"));
    buildControls(frame);
    return frame;
}
const TFrameClass kFrame{"TFrmDetalleADDRESS_KINDS", &createFrame};

// The address kinds with two guarded fields: DESCRIPTION under kHiddenItem,
// CODE under kReadItem; OTHER has no key of its own.
class TGuardedKinds final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectADDRESS_KINDS";
    TGuardedKinds() : TControlObject(kClassName) {
        SecurityKey = kTableItem;
        InsertCommand = "ADDRESS_KINDS_ADD";
        UpdateCommand = "ADDRESS_KINDS_UPDATE";
        DeleteCommand = "ADDRESS_KINDS_DELETE";
        InfoCommand = "ADDRESS_KINDS_INFO";
        BrowseCaption = QStringLiteral("Tipos propios");
        FrameClass = &kFrame;
        // Used when OpenForm gets nullptr as its form class; the modal call in
        // ownWindowNeedsTheTableRight passes the same class explicitly.
        FormClass = &kOwnWindow;
        AddKeyField("UUID");
        // A key on the field is checked apart from the table's: holding SK_BROWSE on kTableItem
        // does not show this field.
        AddTextField("DESCRIPTION", "Descripción").SecurityKey = kHiddenItem;
        AddField("CODE", "Código", {}, 0, {}, field_flags::kDisplay, 20, TFieldKind::Text)
            .SecurityKey = kReadItem;
        AddField("OTHER", "Otro", {}, 0, {}, field_flags::kDisplay, 20, TFieldKind::Text);
        AddField("VALIDITY_END_DATE", "Vence", {}, 0, {}, field_flags::kDisplay, 0,
                 TFieldKind::Date);
    }
};

// Builds a rights table with one row per item and its rights joined by semicolons, for example
// "SK_BROWSE;SK_EDITITEM". The cells are set by position, so TASK_UUID must stay the first field
// and PERMISSIONS the second.
std::unique_ptr<protocol::MemTable> permissions(
    const std::vector<std::pair<std::string, std::string>>& rows) {
    auto t = std::make_unique<protocol::MemTable>();
    t->addFieldDef({"TASK_UUID", protocol::FieldType::String, 40});
    t->addFieldDef({"PERMISSIONS", protocol::FieldType::String, 200});
    t->open();
    for (const auto& [item, rights] : rows) {
        t->append();
        t->setString(0, item);
        t->setString(1, rights);
    }
    return t;
}

}  // namespace

class ControlObjectOpenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    // Members are destroyed in reverse order, so the main form goes before the connection it
    // refers to, and the connection before its server. Keep this order.
    std::unique_ptr<TBaseClient> m_connection;
    std::unique_ptr<TMainForm> m_main;
    std::vector<QString> m_messages;

    // The session's rights as this test sets them (a user who is no
    // administrator, so every check reads the table).
    void grant(const std::vector<std::pair<std::string, std::string>>& rows) {
        SysConfigOf(*m_connection).PersonID = "SOMEONE";
        // Replaces the whole table, so rights from an earlier call do not linger and an item left
        // out of rows has none.
        SysConfigOf(*m_connection).SetPermissions(permissions(rows));
    }
    // Counts windows inside the main form's MDI area; a modal window does not show up here.
    QList<QMdiSubWindow*> children() const { return m_main->MdiArea()->subWindowList(); }

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        m_world = std::make_unique<ServerWorld>();
        QVERIFY(m_world->ready);
        m_connection = m_world->connect();
        QVERIFY(m_connection);
        SetCurrentClient(m_connection.get());
        QVERIFY(LoginSync(*m_connection, kAdminUser, kAdminPassword));
        m_main = std::make_unique<TMainForm>(*m_connection);
        SetWindowHost(m_main.get());
    }
    // Takes things down in the reverse order of their creation: the host pointer is cleared before
    // the form dies, and the current client before the connection does. Resetting an empty pointer
    // does nothing, so this also works when initTestCase stopped halfway.
    void cleanupTestCase() {
        SetWindowHost(nullptr);
        m_main.reset();
        SetCurrentClient(nullptr);
        m_connection.reset();
        m_world.reset();
    }
    void init() { m_messages.clear(); }
    // Closes what a test left open, since the window counts in ownWindowNeedsTheTableRight start
    // from zero.
    void cleanup() {
        m_main->CloseChildren();
        QCoreApplication::processEvents();
    }

    void ownWindowNeedsTheTableRight() {
        const auto& cls = ClassOf<TGuardedKinds>();
        grant({});
        // Without any right the call returns null, opens nothing and leaves exactly one message,
        // which the count at the end of this test still expects.
        QVERIFY(!TControlObject::OpenForm(cls, nullptr, -1, false, false));
        QCOMPARE(m_messages, std::vector<QString>{QString::fromUtf8(kNoRightsText)});
        QCOMPARE(children().size(), 0);

        grant({{kTableItem, "SK_BROWSE"}});
        // The 7 is the image index, checked below. The last two flags ask for a new window and for
        // a modal one.
        TControlObject* own = TControlObject::OpenForm(cls, nullptr, 7, false, false);
        QVERIFY(own);
        QCOMPARE(own->Mode, TControlObjectMode::OwnWindow);
        QCOMPARE(own->ImageIndex, 7);
        QCOMPARE(children().size(), 1);
        QCOMPARE(children().first()->widget(), static_cast<QWidget*>(own->Form));
        QCOMPARE(children().first()->windowTitle(), QStringLiteral("Tipos propios"));
        // The window's own controls stand in for a frame: cleared and editable.
        QVERIFY(!own->Frame);
        auto* ends = own->Form->findChild<QDateEdit*>("VALIDITY_END_DATE");
        // A cleared end date shows 2100-12-31, not today's date.
        QCOMPARE(ends->date(), QDate(2100, 12, 31));
        QVERIFY(!ends->isReadOnly());
        QVERIFY(!own->Form->findChild<QLineEdit*>("OTHER")->isReadOnly());

        // The open window is brought back; a new one only when asked for.
        QVERIFY(!TControlObject::OpenForm(cls, nullptr, -1, false, false));
        QCOMPARE(children().size(), 1);
        QVERIFY(TControlObject::OpenForm(cls, nullptr, -1, true, false));
        QCOMPARE(children().size(), 2);

        // Modal: runs, and returns nothing once closed (the closer polls,
        // since the settings' load runs an event loop before the window shows).
        bool shown = false;
        // Limits the wait: 500 ticks of 20 ms are about 10 seconds. After that the timer stops
        // with shown still false, and the test fails on that check if OpenForm returns.
        int ticks = 0;
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal && ++ticks < 500) return;
            closer.stop();
            if (!modal) return;
            // Read before close(), while the window is certain to exist.
            shown = modal->property("formClass").toString() == "TFrmOwnWindow";
            modal->close();
        });
        // Must start before OpenForm, which does not return until the modal window is closed.
        closer.start();
        // Null is the result here even on success, so only shown proves that the window ran.
        QVERIFY(!TControlObject::OpenForm(cls, &kOwnWindow, -1, true, true));
        QVERIFY(shown);
        QCOMPARE(children().size(), 2);
        QCOMPARE(m_messages.size(), size_t(1));
    }

    // Mode 1 opens a new-row window, mode 2 a modify window. Each mode runs once with only the
    // other mode's right on CODE and once with its own: SK_NEWITEM alone leaves CODE disabled when
    // modifying but enabled in a new row.
    void guardedFieldsWhenWindowsOpen_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("readRights");  // of CODE
        QTest::addColumn<bool>("codeEnabled");
        QTest::newRow("modify, no edit right") << 2 << "SK_BROWSE;SK_NEWITEM" << false;
        QTest::newRow("modify, edit right") << 2 << "SK_BROWSE;SK_EDITITEM" << true;
        QTest::newRow("new, no new-row right") << 1 << "SK_BROWSE;SK_EDITITEM" << false;
        QTest::newRow("new, new-row right") << 1 << "SK_BROWSE;SK_NEWITEM" << true;
    }
    void guardedFieldsWhenWindowsOpen() {
        QFETCH(int, mode);
        QFETCH(QString, readRights);
        QFETCH(bool, codeEnabled);
        const auto& cls = ClassOf<TGuardedKinds>();
        // A row to modify, added as the administrator.
        SysConfigOf(*m_connection).PersonID = kAdministratorPersonId;
        auto& r = m_connection->RequestMessage();
        r.Clear();
        r.SetAsString("DESCRIPTION", "Guardada");
        QVERIFY(m_connection->QueryServerSync("ADDRESS_KINDS_ADD", 10));
        const std::string uuid = m_connection->ReplyMessage().GetAsString("UUID");

        // Called after the insert, because grant() also switches the session to a person who is no
        // administrator. The table gets every right used here, so differences come from the fields
        // alone; kHiddenItem has no row and therefore no rights.
        grant({{kTableItem, "SK_BROWSE;SK_NEWITEM;SK_EDITITEM"},
               {kReadItem, readRights.toStdString()}});
        TControlObject* c = mode == 1 ? TControlObject::New(cls, nullptr, false, nullptr)
                                      : TControlObject::Edit(cls, nullptr, uuid, nullptr, false);
        QVERIFY(c);
        // Only a modify window has a record to wait for; the checks below should see the state
        // after it was applied.
        if (mode == 2) {
            QSignalSpy loaded(c, &TControlObject::recordApplied);
            QVERIFY(WaitFor([&] { return loaded.count() > 0; }));
        }
        auto* description = c->Frame->findChild<QLineEdit*>("DESCRIPTION");
        TControlObjectField* field = c->FieldByName("DESCRIPTION");
        // No SK_BROWSE on the field: hidden, a disabled empty editor in its place.
        QVERIFY(description->isHidden());
        auto* placeholder = qobject_cast<QLineEdit*>(field->Placeholder);
        QVERIFY(placeholder);
        QCOMPARE(placeholder->parentWidget(), description->parentWidget());
        QVERIFY(!placeholder->isEnabled() && !placeholder->isHidden());
        QVERIFY(placeholder->text().isEmpty());
        QVERIFY(placeholder->objectName().isEmpty());
        QCOMPARE(c->Frame->findChild<QLineEdit*>("CODE")->isEnabled(), codeEnabled);
        QVERIFY(c->Frame->findChild<QLineEdit*>("OTHER")->isEnabled());
        // A withheld field is handled silently, unlike a refused table window, which reports a
        // message.
        QVERIFY(m_messages.empty());
    }

    void gridWindowHidesFieldsWithoutBrowse() {
        grant({{kTableItem, "SK_BROWSE"}, {kReadItem, "SK_BROWSE"}});
        TControlObject* grid = TControlObject::Browse(ClassOf<TGuardedKinds>(), nullptr, -1, true);
        QVERIFY(grid);
        QVERIFY(WaitFor([&] { return grid->GridDataSet != nullptr; }));
        auto* description = grid->Frame->findChild<QLineEdit*>("DESCRIPTION");
        QVERIFY(description->isHidden());
        QVERIFY(grid->FieldByName("DESCRIPTION")->Placeholder);
        QVERIFY(!grid->FieldByName("DESCRIPTION")->Placeholder->isEnabled());
        QVERIFY(!grid->Frame->findChild<QLineEdit*>("CODE")->isHidden());
        // The field must be missing from the grid's columns as well, or its values would still be
        // readable there.
        for (const auto& column : grid->Model->Columns()) QVERIFY(column.Field != "DESCRIPTION");
    }
};

int main(int argc, char** argv) {
    // Comes first, so that settings used from here on are the temporary ones.
    UseTemporarySettings();
    QApplication app(argc, argv);
    ControlObjectOpenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "control_object_open_test.moc"
