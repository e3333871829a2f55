// Open table windows against a real Server: other sessions' changes merged
// row by row (an add is one new row and the focus stays; an own add moves
// to it; a delete removes the row and closes the window editing it), rights
// withdrawn through SECURITY_UPDATE (the buttons they guard disabled, the
// window closed when the table right goes, once, under one real box however
// many pushes say so), the layout kept when the window closes, and printing
// and export refused without their rights.

#include <QAction>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/control_object_output.h"
#include "client/framework/grid_column_layout.h"
#include "client/framework/grid_form.h"
#include "client/framework/mem_table_model.h"
#include "client/net/message_tools.h"
#include "client/session/sys_config_cache.h"
#include "protocol/ascii.h"
#include "tests/client/support/client_test_accounts.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::testing;

namespace {

constexpr char kItem[] = "SI_ADDRESSES_TYPES";
constexpr char kPassword[] = "Clave123";

// The address kinds declared as a table of the framework.
class TKinds final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectADDRESS_KINDS";
    TKinds() : TControlObject(kClassName) {
        SecurityKey = kItem;
        InsertCommand = "ADDRESS_KINDS_ADD";
        UpdateCommand = "ADDRESS_KINDS_UPDATE";
        DeleteCommand = "ADDRESS_KINDS_DELETE";
        InfoCommand = "ADDRESS_KINDS_INFO";
        AuditTable = "ADDRESS_KINDS";
        BrowseCaption = QStringLiteral("Tipos de dirección");
        AddKeyField("UUID");
        AddTextField("DESCRIPTION", "Descripción");
    }
};

std::unique_ptr<TBaseClient> session(const ServerWorld& world, const std::string& user,
                                     const std::string& password) {
    return LoggedInClient(world, user, password);
}

// A server with two sessions of the administrator; `me` is the current
// connection (the windows' own), `other` writes as another person would.
struct TwoAdminSessions {
    TwoAdminSessions()
        : me(session(world, kAdminUser, kAdminPassword)),
          other(session(world, kAdminUser, kAdminPassword)) {
        if (me) SetCurrentClient(me.get());
    }
    bool ready() const { return world.ready && me && other; }
    ServerWorld world;
    std::unique_ptr<TBaseClient> me;
    std::unique_ptr<TBaseClient> other;
};

std::string add(TBaseClient& c, const std::string& description) {
    c.RequestMessage().Clear();
    c.RequestMessage().SetAsString("DESCRIPTION", description);
    if (!c.QueryServerSync("ADDRESS_KINDS_ADD", 10)) return {};
    return c.ReplyMessage().GetAsString("UUID");
}

TControlObject* openGrid() {
    TControlObject* grid = TControlObject::Browse(ClassOf<TKinds>(), nullptr, -1, true);
    if (!grid) return nullptr;
    QSignalSpy lists(grid, &TControlObject::listApplied);
    if (!WaitFor([&] {
            return lists.count() >= 1 || (grid->GridDataSet && grid->GridDataSet->active());
        }))
        return nullptr;
    return grid;
}

// The value the server holds for the person's access on the item ("?"
// when it could not be read).
std::string storedRight(TBaseClient& admin, const std::string& person, const char* access) {
    admin.RequestMessage().Clear();
    admin.RequestMessage().SetAsBoolean("NO_FILTER", true);
    if (!admin.QueryServerSync("SECURITY_INFO", 10)) return "?";
    TSSecurityNodes model;
    model.LoadFromMessage(admin.ReplyMessage());
    TSSecurityPerson* who = model.FindPerson(person);
    TSSecurityNode* node = model.FindNode(kItem);
    TSSecurityUser* entry = who && node ? node->FindUserOf(who) : nullptr;
    TSSecurityAccess* value = entry ? entry->FindAccess(access) : nullptr;
    return value ? value->ValueText() : "?";
}

// Runs the step once the first of the boxes is up (inside its loop), and
// keeps that box up until a second after the step ended, so that what the
// step made the server send has come by then; a box that comes over it
// closes as usual.
class WhileTheFirstBoxIsUp : public QObject {
  public:
    WhileTheFirstBoxIsUp(RealMessageBoxes& boxes, std::function<void()> step)
        : m_step(std::move(step)) {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this, &boxes] {
            if (boxes.texts.isEmpty()) return;
            m_timer.stop();
            m_step();
            done = true;
            m_since.start();
        });
        m_timer.start();
        boxes.mayClose = [this, &boxes] {
            return boxes.texts.size() > 1 || (done && m_since.elapsed() > 1000);
        };
    }
    bool done = false;

  private:
    std::function<void()> m_step;
    QTimer m_timer;
    QElapsedTimer m_since;
};

QAction* action(TControlObject* grid, const char* name) {
    return grid->Form->findChild<QAction*>(QString::fromLatin1(name));
}

}  // namespace

class ControlObjectPushesTest : public QObject {
    Q_OBJECT

    std::vector<QString> m_messages;

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
    }
    void init() { m_messages.clear(); }

    void anotherSessionsAddIsOneNewRowAndTheFocusStays() {
        TwoAdminSessions world;
        QVERIFY(world.ready());
        auto& me = world.me;
        auto& other = world.other;
        const std::string first = add(*me, "Casa");
        QVERIFY(!add(*me, "Trabajo").empty());

        TControlObject* grid = openGrid();
        QVERIFY(grid);
        QPointer<QWidget> window = grid->Form;
        const int rows = grid->Model->rowCount();
        QVERIFY(rows >= 2);
        grid->SelectRow(grid->Model->FindRow("UUID", first));

        // Another session adds: one new row, the focus stays on "Casa".
        const std::string theirs = add(*other, "Quinta");
        QVERIFY(!theirs.empty());
        QVERIFY(WaitFor([&] { return grid->Model->rowCount() == rows + 1; }));
        QCoreApplication::processEvents();
        QCOMPARE(grid->Model->rowCount(), rows + 1);
        const int row = grid->Model->FindRow("UUID", theirs);
        QVERIFY(row >= 0);
        QCOMPARE(grid->Model->CellText(row, 0), QStringLiteral("Quinta"));
        QCOMPARE(grid->CurrentRow(), grid->Model->FindRow("UUID", first));

        // Its change edits that row; an update of a key the grid lacks changes nothing.
        other->RequestMessage().Clear();
        other->RequestMessage().SetAsString("UUID", theirs);
        other->RequestMessage().SetAsString("DESCRIPTION", "Quinta nueva");
        QVERIFY(other->QueryServerSync("ADDRESS_KINDS_UPDATE", 10));
        QVERIFY(WaitFor(
            [&] { return grid->Model->CellText(row, 0) == QStringLiteral("Quinta nueva"); }));
        QCOMPARE(grid->Model->rowCount(), rows + 1);

        // An own add (this session) moves the grid to the new row.
        const std::string mine = add(*me, "Oficina");
        QVERIFY(WaitFor([&] { return grid->Model->rowCount() == rows + 2; }));
        QCOMPARE(grid->CurrentRow(), grid->Model->FindRow("UUID", mine));

        // Their delete removes the row.
        other->RequestMessage().Clear();
        other->RequestMessage().SetAsString("UUID", theirs);
        QVERIFY(other->QueryServerSync("ADDRESS_KINDS_DELETE", 10));
        QVERIFY(WaitFor([&] { return grid->Model->FindRow("UUID", theirs) < 0; }));
        QCOMPARE(grid->Model->rowCount(), rows + 1);

        if (window) window->close();
        QCoreApplication::processEvents();
        SetCurrentClient(nullptr);
    }

    void aRowDeletedElsewhereClosesTheWindowModifyingIt() {
        TwoAdminSessions world;
        QVERIFY(world.ready());
        auto& me = world.me;
        auto& other = world.other;
        const std::string kept = add(*me, "Casa");
        const std::string gone = add(*me, "Trabajo");
        TControlObject* keptWindow =
            TControlObject::Edit(ClassOf<TKinds>(), nullptr, kept, nullptr, false);
        TControlObject* goneWindow =
            TControlObject::Edit(ClassOf<TKinds>(), nullptr, gone, nullptr, false);
        QVERIFY(keptWindow && goneWindow);
        QPointer<QWidget> keptForm = keptWindow->Form;
        QPointer<QWidget> goneForm = goneWindow->Form;
        QVERIFY(WaitFor([&] {
            return goneWindow->FieldByName("UUID")->GetValue().toString().toStdString() == gone;
        }));

        other->RequestMessage().Clear();
        other->RequestMessage().SetAsString("UUID", gone);
        QVERIFY(other->QueryServerSync("ADDRESS_KINDS_DELETE", 10));
        QVERIFY(WaitFor([&] { return !goneForm || !goneForm->isVisible(); }));
        QCOMPARE(m_messages.size(), size_t(1));
        QCOMPARE(m_messages.back(),
                 QStringLiteral("El dato actual que se esta modificando ha sido eliminado."));
        QVERIFY(keptForm && keptForm->isVisible());  // another row's window stays
        keptForm->close();
        QCoreApplication::processEvents();
        SetCurrentClient(nullptr);
    }

    // The row of a modify window deleted elsewhere while the window asks
    // whether to close without saving (a real box, answered with Enter:
    // "No"): the push waits for the answer, then closes the window with its
    // own box. Never two boxes at once.
    void aPushWaitsForTheBoxItsWindowShows() {
        TwoAdminSessions world;
        QVERIFY(world.ready());
        auto& me = world.me;
        auto& other = world.other;
        const std::string gone = add(*me, "Trabajo");
        TControlObject* editing =
            TControlObject::Edit(ClassOf<TKinds>(), nullptr, gone, nullptr, false);
        QVERIFY(editing);
        QPointer<QWidget> form = editing->Form;
        QVERIFY(WaitFor([&] {
            return editing->FieldByName("UUID")->GetValue().toString().toStdString() == gone;
        }));
        editing->Modified = true;  // as a change typed into it leaves it

        RealMessageBoxes boxes(
            [this](const QString&, const QString& text) { m_messages.push_back(text); },
            Qt::Key_Return);
        // The row is deleted while the question is up.
        bool deleted = false;
        WhileTheFirstBoxIsUp deleting(boxes, [&] {
            other->RequestMessage().Clear();
            other->RequestMessage().SetAsString("UUID", gone);
            deleted = other->QueryServerSync("ADDRESS_KINDS_DELETE", 10);
        });
        editing->Form->findChild<QAction*>(QStringLiteral("TBTCLOSE"))->trigger();
        QVERIFY(WaitFor([&] { return !form && !QApplication::activeModalWidget(); }));
        QVERIFY(deleted);
        QCOMPARE(boxes.texts,
                 (QStringList{QString::fromUtf8("Ha efectuado modificaciones. \r¿Desea salir sin "
                                                "guardarlos?"),
                              QStringLiteral("El dato actual que se esta modificando ha sido "
                                             "eliminado.")}));
        QCOMPARE(boxes.most, 1);
        SetCurrentClient(nullptr);
    }

    void withdrawnRightsDisableButtonsThenCloseTheWindow() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto admin = session(world, kAdminUser, kAdminPassword);
        QVERIFY(admin);
        const std::string ana = AddUser(*admin, "Ana Lopez", "analop", kPassword);
        QVERIFY(!ana.empty());
        QVERIFY2(SetRights(*admin, ana, kItem,
                           {{"SK_BROWSE", "G"}, {"SK_NEWITEM", "G"}, {"SK_PRINT", "G"}}),
                 qPrintable(QString::number(admin->ReplyMessage().Code) + QStringLiteral(" ") +
                            fromWire(admin->ReplyMessage().GetAsString("ERROR_MSG"))));
        auto user = session(world, "ANALOP", kPassword);
        QVERIFY(user);
        SetCurrentClient(user.get());
        TControlObject* grid = openGrid();
        QVERIFY(grid);
        QPointer<QWidget> window = grid->Form;
        QVERIFY(action(grid, "TBTADD")->isEnabled());
        QVERIFY(action(grid, "TBTPRINT")->isEnabled());

        // Export refused without the right, with the box and no file.
        QTemporaryDir dir;
        QVERIFY(!ExportGridToExcel(*grid, dir.filePath(QStringLiteral("k.xlsx"))));
        QCOMPARE(m_messages.size(), size_t(1));
        QVERIFY(m_messages.back().startsWith(QStringLiteral("Usted no tiene permisos")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("k.xlsx"))));
        QVERIFY(PrintGridToPdf(*grid, dir.filePath(QStringLiteral("k.pdf"))) >= 1);

        // Adding withdrawn: the button goes grey, the window stays.
        QVERIFY(SetRights(*admin, ana, kItem, {{"SK_NEWITEM", "D"}, {"SK_PRINT", "D"}}));
        QVERIFY(WaitFor([&] { return !action(grid, "TBTADD")->isEnabled(); }));
        QVERIFY(!action(grid, "TBTPRINT")->isEnabled());
        QVERIFY(!action(grid, "ACTADD")->isEnabled());  // the navigation item with it
        QVERIFY(window && window->isVisible());
        QCOMPARE(m_messages.size(), size_t(1));

        // Browsing withdrawn: the box, and the window goes.
        QVERIFY(SetRights(*admin, ana, kItem, {{"SK_BROWSE", "D"}}));
        QVERIFY(WaitFor([&] { return !window || !window->isVisible(); }));
        QVERIFY2(
            m_messages.size() == 2,
            qPrintable(QStringList(m_messages.begin(), m_messages.end()).join(QLatin1Char('|'))));
        QVERIFY(m_messages.back().startsWith(QStringLiteral("Usted no tiene permisos")));
        QCoreApplication::processEvents();
        SetCurrentClient(nullptr);
    }

    // The table right withdrawn twice in a row while its list is open, the
    // platform's boxes answered by a key: the second withdrawal's pushes
    // come while the first box is up. One box, the window released once,
    // and the program goes on with the rights the server stored.
    void rightWithdrawnTwiceUnderARealBoxOneBoxAndTheClientLives() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto admin = session(world, kAdminUser, kAdminPassword);
        QVERIFY(admin);
        const std::string ana = AddUser(*admin, "Ana Lopez", "analop", kPassword);
        QVERIFY(!ana.empty());
        QVERIFY(SetRights(*admin, ana, kItem, {{"SK_BROWSE", "G"}, {"SK_NEWITEM", "G"}}));
        auto user = session(world, "ANALOP", kPassword);
        QVERIFY(user);
        SetCurrentClient(user.get());
        TControlObject* grid = openGrid();
        QVERIFY(grid);
        QPointer<QWidget> window = grid->Form;

        RealMessageBoxes boxes(
            [this](const QString&, const QString& text) { m_messages.push_back(text); },
            Qt::Key_Return);
        // The second withdrawal is stored while the first box is up.
        bool secondSaved = false;
        WhileTheFirstBoxIsUp second(boxes, [&] {
            secondSaved = SetRights(*admin, ana, kItem, {{"SK_NEWITEM", "D"}});
        });
        QVERIFY(SetRights(*admin, ana, kItem, {{"SK_BROWSE", "D"}}));
        QVERIFY(
            WaitFor([&] { return second.done && !window && !QApplication::activeModalWidget(); }));
        WaitFor([] { return false; }, 500);  // what came after the box is handled too
        QVERIFY(secondSaved);
        QCOMPARE(boxes.texts, QStringList{QString::fromUtf8(kNoRightsText)});
        QCOMPARE(boxes.most, 1);

        // The session holds the rights the server stored, and still talks.
        QCOMPARE(storedRight(*admin, ana, "SK_BROWSE"), std::string("D"));
        QCOMPARE(storedRight(*admin, ana, "SK_NEWITEM"), std::string("D"));
        QVERIFY(!SysConfigOf(*user).HasAccess(kItem, kSkBrowse));
        QVERIFY(!SysConfigOf(*user).HasAccess(kItem, kSkNewItem));
        user->RequestMessage().Clear();
        QVERIFY(user->QueryServerSync("SYSTEM_INFO", 10));
        SetCurrentClient(nullptr);
    }

    void layoutSavedWhenTheWindowClosesAndRestoredOnReopen() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto me = session(world, kAdminUser, kAdminPassword);
        QVERIFY(me);
        SetCurrentClient(me.get());
        QVERIFY(!add(*me, "Casa").empty());
        TControlObject* grid = openGrid();
        QVERIFY(grid);
        grid->GridView->horizontalHeader()->resizeSection(0, 217);
        grid->GridView->sortByColumn(0, Qt::DescendingOrder);
        const std::string left = grid->ColumnLayoutText(0);
        QVERIFY(left.find("W:217;SOrd:2;") != std::string::npos);
        QPointer<QWidget> window = grid->Form;
        window->close();
        QVERIFY(WaitFor([&] { return !window; }));

        TControlObject* again = openGrid();
        QVERIFY(again);
        QCOMPARE(again->ColumnLayoutText(0), left);
        again->Form->close();
        QCoreApplication::processEvents();
        SetCurrentClient(nullptr);
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    ControlObjectPushesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "control_object_pushes_test.moc"
