// The terminal windows against a real Server and a simulated ZK terminal
// (reached through a relay on the family's own port): the configuration
// window stores each family's page (and keeps what it has no page for),
// the clock panel reads and sets the terminal's clock, a download shows its
// progress and stores each punch once, "Detener" and closing stop it, a
// punch file of a USB stick is loaded (and a bad one refused whole), and
// the monitor shows a punch the terminal delivered as a new row and on its
// tile, with the employee's photo. The rules of the monitor's tiles and
// the punch-file names are checked as tables.

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <map>
#include <set>

#include "client/framework/client_helpers.h"
#include "client/framework/frame_kind_controls.h"
#include "client/terminals/clock_config.h"
#include "client/terminals/monitor.h"
#include "client/terminals/processes.h"
#include "client/terminals/terminal_models.h"
#include "client/terminals/terminal_wire.h"
#include "client/terminals/terminals_menu.h"
#include "server/terminals/zk/zk_packet.h"
#include "tests/client/reports/report_test_support.h"
#include "tests/client/support/client_test_session.h"
#include "tests/client/support/window_steps.h"
#include "tests/client/terminals/terminal_relay.h"
#include "tests/sim/zk/zk_simulator.h"

using namespace client;
using namespace client::terminals;
using namespace client::testing;

namespace {

// Runs the terminal windows of the client against one server process, one simulated terminal and
// one relay, which initTestCase builds and the test slots share. Qt Test calls the slots in the
// order they are declared, and later ones build on what earlier ones stored:
// addWindowStoresTheChosenFamily creates the terminals, serverStartsWithTheTerminals restarts the
// server so that it loads them, and the download and monitor tests then use them by description. A
// test drives a window through its controls and reads the result back with a direct query on the
// same connection. Message texts go to a list that is emptied before each test, so a test can
// compare exactly what was said.
constexpr int kCard = 4242;
constexpr char kEmployee[] = "PEREZ JUAN";
// The description under which later tests find the simulated terminal's row; the monitor query
// also gives it in the first column of its latest punches. A test that renames the row has to put
// this name back.
constexpr char kZkName[] = "Reloj Entrada";

// A stored terminal row, by its column names.
using Row = std::map<std::string, std::string>;

// Asks the server for its terminals and copies every cell as text into maps of its own, so the
// rows stay usable after the connection's reply is replaced by that of the next query. Callers can
// therefore keep a row from before a save and compare it with one read after it.
std::vector<Row> terminalRows(TBaseClient& c) {
    auto& r = c.RequestMessage();
    // The connection has one request message that the tests keep filling again. Clearing it first
    // keeps parameters of an earlier query, such as a CLOCK_UUID, from going out with this one.
    r.Clear();
    std::vector<Row> rows;
    // A failed query looks the same as a server without terminals: an empty list. Callers notice
    // it because the row they look for is missing.
    if (!c.QueryServerSync("MULTI_CLOCK_INFO", 10)) return rows;
    protocol::MemTable& t = c.ReplyMessage().Dataset(0);
    for (t.first(); !t.eof(); t.next()) {
        Row row;
        for (int f = 0; f < t.fieldCount(); ++f) row[t.field(f).name] = t.asString(f);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Queries the server again on every call, so it sees the state after the latest save. The first
// row with that description wins. Without one the result is an empty map, on which at() throws
// std::out_of_range; the tests that expect a refusal check empty() instead.
Row rowNamed(TBaseClient& c, const std::string& description) {
    for (Row& row : terminalRows(c)) {
        if (row["DESCRIPTION"] == description) return row;
    }
    return {};
}

// Makes the employee's photo in memory. Its 40 by 60 size matters: the monitor test tells this
// photo from the default picture by that size, since JPEG is lossy and exact pixels would be a
// poor thing to compare.
QByteArray photoJpeg() {
    QImage face(40, 60, QImage::Format_RGB32);
    face.fill(QColor(0x20, 0x60, 0xc0));
    QPainter p(&face);
    p.setBrush(QColor(0xf0, 0xc0, 0x90));
    p.drawEllipse(QRect(8, 6, 24, 28));
    // The painter has to let go of the image before it is encoded and before the image goes out of
    // scope.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    face.save(&buffer, "JPG");
    return bytes;
}

// The local time so many seconds back, in the form the simulator takes for a punch. Date and time
// come from one QDateTime, so a step back over midnight changes both together: civilNow(70) at
// 00:00:30 gives 23:59:20 of the day before.
protocol::CivilDateTime civilNow(int secondsAgo = 0) {
    const QDateTime at = QDateTime::currentDateTime().addSecs(-secondsAgo);
    return {at.date().year(),
            at.date().month(),
            at.date().day(),
            at.time().hour(),
            at.time().minute(),
            at.time().second(),
            0};
}

// With QUILTERA_SHOTS set to a folder (a run under Xvfb with a window
// manager), a picture of the screen as the user sees it.
void shot(const char* name) {
    const QString folder = qEnvironmentVariable("QUILTERA_SHOTS");
    if (folder.isEmpty()) return;
    // Runs the event loop for 700 ms so that pending layout and painting reach the screen before
    // the picture is taken. Without the variable the function has already returned, so normal runs
    // don't pay for this wait.
    QTest::qWait(700);
    // Blocks until the external command ends, so the window can't change meanwhile. Its result is
    // not looked at: a machine without the command loses the picture but the test goes on.
    QProcess::execute(
        QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"),
         folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")});
}

// Finds an action by its visible text anywhere below the window, for actions the tests know by
// caption and not by object name. The text must match exactly, so a changed caption gives null
// here, and several callers trigger the result straight away.
QAction* actionWithText(QWidget* window, const QString& text) {
    for (QAction* a : window->findChildren<QAction*>()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

}  // namespace

// Holds what the tests share. The session uses the world's server, and the relay forwards to the
// simulator's port, so the parts are built and taken down in a fixed order by initTestCase and
// cleanupTestCase. Adding, moving or removing a slot can change the rows, clock numbers and
// punches that the slots after it count on.
class TerminalWindowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    // Replaced as a whole by newSession, and null while the server is being restarted. Pointers
    // and references taken from the old session, windows included, are not valid afterwards.
    std::unique_ptr<Session> m_session;
    std::unique_ptr<sim::ZkSimulator> m_zk;
    std::unique_ptr<TerminalRelay> m_relay;
    // The texts the message sink received, in order and without their titles. save() takes its
    // expected hint out again, so an empty list after a save means nothing unexpected was said.
    std::vector<QString> m_messages;
    QTemporaryDir m_files;

    // The reference belongs to the current session. Ask for it again after restartServer, which
    // destroys the session it came from.
    TBaseClient& connection() { return *m_session->connection; }

    // Logs in with a fresh client on the running server. A QVERIFY that fails in a helper like
    // this one records the failure but returns from the helper alone; the calling test goes on, so
    // a caller that depends on the session has to check it itself.
    void newSession() {
        m_session = std::make_unique<Session>(*m_world);
        QVERIFY(m_session->loggedIn);
        // Needed for each new session, because the tests open their windows through actions looked
        // up on that session's main window.
        InstallTerminalActions(*m_session->main);
        if (qEnvironmentVariableIsSet("QUILTERA_SHOTS")) m_session->main->showMaximized();
    }

    // The grid window of the terminals, its list loaded.
    TControlObjectMULTI_CLOCK_CONFIG* openGrid() {
        // Goes the way a user does, through the menu entry, and then takes the newest child window
        // as the one it opened. Any step that doesn't work out gives null, so tests check the
        // result once instead of checking each step.
        QAction* entry = m_session->main->Action(QStringLiteral("MnuClockConfigClick"));
        if (!entry || !entry->isEnabled()) return nullptr;
        entry->trigger();
        QMdiSubWindow* sub = NewestChild(*m_session->main);
        auto* form = sub ? qobject_cast<TBaseForm*>(sub->widget()) : nullptr;
        auto* grid =
            form ? dynamic_cast<TControlObjectMULTI_CLOCK_CONFIG*>(form->ControlObject()) : nullptr;
        // The window exists before its list has arrived. Both conditions are needed: selectRow
        // dereferences GridDataSet, and an idle connection means that no request of this window is
        // still on its way when the test starts its own.
        if (!grid || !WaitFor([&] { return m_session->idle() && grid->GridDataSet; }))
            return nullptr;
        return grid;
    }
    // Walks the grid's dataset until the description matches and selects the grid row with the
    // same index. It also returns false when the row was found but the grid did not make it
    // current, so true means that actions on the window now apply to that terminal.
    bool selectRow(TControlObjectMULTI_CLOCK_CONFIG* grid, const std::string& description) {
        protocol::MemTable& t = *grid->GridDataSet;
        const int f = t.fieldIndex("DESCRIPTION");
        for (size_t i = 0; i < t.rowCount(); ++i) {
            // asString reads the dataset's current row, so the cursor has to be moved before each
            // comparison.
            t.moveTo(i);
            if (t.asString(f) == description) {
                grid->SelectRow(int(i));
                return grid->CurrentRow() == int(i);
            }
        }
        return false;
    }
    // Saves the terminal window; true when it saved and said that the
    // server polls with the new data once it restarts (that message is
    // taken from the messages seen).
    bool save(TFrmAMBase* window) {
        // Connected before "Ok" is triggered, so that no signal can be missed, however quickly the
        // save ends.
        QSignalSpy saved(window->ControlObject(), &TControlObject::saved);
        // An index and not an iterator: the sink appends to the vector while the event loop runs,
        // and growth would leave an iterator dangling. The search below starts here, so a hint
        // left by an earlier save can't be taken for this one's.
        const size_t before = m_messages.size();
        window->findChild<QAction*>(QStringLiteral("TBTOK"))->trigger();
        // The saved signal alone is not enough: requests that follow the save, such as a list
        // being read again, must also have ended before the test sends queries on the same
        // connection.
        if (!WaitFor([&] { return saved.count() == 1 && m_session->idle(); })) return false;
        const auto hint = std::find(m_messages.begin() + before, m_messages.end(),
                                    QString::fromUtf8(kPollingRestartText));
        if (hint == m_messages.end()) return false;
        m_messages.erase(hint);
        return true;
    }
    // Starts the server again on the same data folder and ports, so the rows stored so far are
    // what it loads. The client goes first, then the old process, then the new one is started and
    // awaited, and last a new session logs in.
    void restartServer() {
        m_session.reset();
        // This must come before the assignment below. make_unique starts the new process before
        // the old ServerProcess object is destroyed, so without it two servers would want the same
        // ports and data at once.
        QVERIFY(m_world->server->terminate(std::chrono::seconds(30)).has_value());
        m_world->server = std::make_unique<ServerProcess>(std::vector<std::string>{
            "-DATA=" + m_world->data.path().string(), "-PORT=" + std::to_string(m_world->port),
            "-LISTEN=127.0.0.1", "-HEADLESS",
            "-DISCOVERYPORT=" + std::to_string(m_world->discoveryPort),
            "-DISCOVERYREPLYPORT=" + std::to_string(m_world->discoveryReplyPort)});
        // A throwaway connection that waits up to 120 seconds for the new process to accept
        // clients. The login in newSession then doesn't run into a server that is still starting.
        FrameClient probe;
        QVERIFY(probe.connect(m_world->port, std::chrono::seconds(120)));
        newSession();
    }

  private slots:
    // The sink is set first, so that a message raised during the setup is recorded and does not
    // open a box that waits for a click. The simulator comes before the relay, which needs its
    // port number, and the session comes after the server it logs in to.
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        m_zk = std::make_unique<sim::ZkSimulator>();
        m_relay = std::make_unique<TerminalRelay>(server::terminals::zk::kZkPort, m_zk->port());
        QVERIFY(m_relay->ok());
        m_world = std::make_unique<ServerWorld>();
        QVERIFY(m_world->ready);
        newSession();
        // The punches of the download and monitor tests carry this card. The employee must exist
        // before they arrive, because the monitor test expects the name and the photo that belong
        // to the card.
        QVERIFY(!AddEmployee(connection(), kEmployee, kCard, photoJpeg()).empty());
    }
    // Takes the users down before what they use: the client before the server, the server before
    // the relay it connects to, and the relay before the simulator it forwards to.
    void cleanupTestCase() {
        m_session.reset();
        m_world.reset();
        m_relay.reset();
        m_zk.reset();
    }
    // Runs before each test and before each data row of a test, so counts and comparisons of
    // messages start from zero. What the setup said is dropped here as well.
    void init() { m_messages.clear(); }
    // Runs after a failed test too, which is why windows are closed here: a test that returned
    // early would otherwise leave one open, and NewestChild or OpenDownloadProgress could find it
    // in the next test. The session can be null after a restart that failed.
    void cleanup() {
        if (m_session) m_session->main->CloseChildren();
        QCoreApplication::processEvents();
    }

    // --- Rules as tables

    void tileLayoutFollowsTheScreen() {
        struct Case {
            int tiles, width, height, columns, rows, gridHeight;
        };
        // Seven tiles on 1024x768 go in 4 columns, so they need 2 rows, and at 110 pixels a row
        // the grid is 220 high. Nine tiles on 800x600 need 3 rows but the height stays at 220, and
        // 200 tiles need 40 rows with the height held at 330; the rest then has to be scrolled. No
        // tiles at all still gives one column and one row.
        const Case cases[] = {{7, 1024, 768, 4, 2, 220}, {12, 1280, 1024, 4, 3, 330},
                              {9, 800, 600, 3, 3, 220},  {3, 800, 600, 3, 1, 110},
                              {1, 1366, 768, 1, 1, 110}, {200, 1366, 768, 5, 40, 330},
                              {0, 1366, 768, 1, 1, 110}};
        for (const Case& c : cases) {
            const TTileLayout l = TileLayout(c.tiles, c.width, c.height);
            // The three values are checked together and printed with the input, since a bare
            // failure inside the loop would not say which case it was.
            QVERIFY2(l.Columns == c.columns && l.Rows == c.rows && l.GridHeight == c.gridHeight,
                     qPrintable(QStringLiteral("%1 tiles on %2x%3: %4x%5, %6")
                                    .arg(c.tiles)
                                    .arg(c.width)
                                    .arg(c.height)
                                    .arg(l.Columns)
                                    .arg(l.Rows)
                                    .arg(l.GridHeight)));
        }
    }

    void tileStatusAndTexts() {
        // The functions take the current time as an argument, so a fixed moment makes the limits
        // below exact and independent of when the test runs.
        const QDateTime now(QDate(2026, 3, 4), QTime(10, 0));
        TEquipo tile;
        QCOMPARE(TileStatus(tile, now), TTileStatus::Gray);
        // The two sides of the limit for a tile with its default interval: an event 299 seconds
        // old is still green, one of 300 seconds is yellow. A tile without an event is gray.
        tile.LastEvent = now.addSecs(-299);
        QCOMPARE(TileStatus(tile, now), TTileStatus::Green);
        tile.LastEvent = now.addSecs(-300);
        QCOMPARE(TileStatus(tile, now), TTileStatus::Yellow);
        // The limit depends on the terminal's download interval: with 120 set, the same event of
        // 300 seconds ago counts as recent again.
        tile.DownloadInterval = 120;
        QCOMPARE(TileStatus(tile, now), TTileStatus::Green);

        // No time gives no text, a time of the given day shows alone, and one of another day has
        // its date after it. The date is passed in too, so the result doesn't change at midnight.
        QCOMPARE(UsersTimeText(QDateTime(), now.date()), QString());
        QCOMPARE(UsersTimeText(QDateTime(now.date(), QTime(7, 5, 9)), now.date()),
                 QStringLiteral("07:05:09"));
        QCOMPARE(UsersTimeText(QDateTime(QDate(2026, 3, 3), QTime(7, 5, 9)), now.date()),
                 QStringLiteral("07:05:09 03/03/2026"));
        QCOMPARE(CardText(0), QString());
        QCOMPARE(CardText(815), QStringLiteral("815"));
        // An identifier is never grouped like an amount.
        QCOMPARE(CardText(1001), QStringLiteral("1001"));
        QCOMPARE(CardText(12345), QStringLiteral("12345"));
        QCOMPARE(CardText(1234567), QStringLiteral("1234567"));

        // The drawing: gray border, the status's fill, the photo in the
        // right half of a wide tile and under the title of a narrow one.
        tile.LastEvent = now.addSecs(-10);
        tile.ModelId = 10;
        tile.Photo = QImage(40, 60, QImage::Format_RGB32);
        // A plain blue differs from each of the status colours, so reading one pixel is enough to
        // tell the photo from the fill around it.
        tile.Photo.fill(Qt::blue);
        const QImage wide = DrawTile(tile, QSize(300, 110), now);
        QCOMPARE(wide.pixelColor(0, 0), QColor(0x80, 0x80, 0x80));
        QCOMPARE(wide.pixelColor(4, 105), QColor(0, 0x80, 0));
        // The tile is 300 wide, so x = 225 lies in the middle of its right half. In the 240 wide
        // tile below, (180, 46) must be photo while (225, 100) must already be the status fill,
        // which shows that the photo ends before the corner.
        QCOMPARE(wide.pixelColor(225, 55), QColor(Qt::blue));
        const QImage narrow = DrawTile(tile, QSize(240, 110), now);
        QCOMPARE(narrow.pixelColor(180, 46), QColor(Qt::blue));
        QCOMPARE(narrow.pixelColor(225, 100), QColor(0, 0x80, 0));
        // The photo is still set, but without an event the fill turns to the gray of the border:
        // the status follows the event and not the photo.
        tile.LastEvent = QDateTime();
        QCOMPARE(DrawTile(tile, QSize(150, 110), now).pixelColor(4, 105), QColor(0x80, 0x80, 0x80));
    }

    void punchFileNamesAndModels() {
        // The name has twelve digits, and the first eight read as the clock number: 00000005 gives
        // 5, and 00000123 in the next case gives 123. Folders are cut off with either kind of
        // slash. A letter among the digits or a name that is too short gives no number, not zero.
        QCOMPARE(AnvizClockNumber(QStringLiteral("C:\\USB\\000000050001.KQ")),
                 std::optional<int>(5));
        QCOMPARE(AnvizClockNumber(QStringLiteral("/media/usb/000001230001.KQ")),
                 std::optional<int>(123));
        QCOMPARE(AnvizClockNumber(QStringLiteral("/usb/0000000X0001.KQ")), std::nullopt);
        QCOMPARE(AnvizClockNumber(QStringLiteral("0001.KQ")), std::nullopt);
        const std::pair<int, const char*> commands[] = {
            {1, "LOAD_NDK_FILE"},   {3, "LOAD_NDK_FILE"},    {7, "LOAD_ANVIZ_FILE"},
            {16, "LOAD_UT52_FILE"}, {18, "LOAD_UT610_FILE"}, {20, "LOAD_UT1800_FILE"}};
        for (const auto& [model, command] : commands)
            QCOMPARE(PenDriveLoadOf(model)->Command, std::string(command));
        // Models 1 and 3 go to the same server command, so this value is what tells their files
        // apart. A wrong one would not show in the command check above.
        QCOMPARE(PenDriveLoadOf(1)->Formato, 2);
        QCOMPARE(PenDriveLoadOf(3)->Formato, 1);
        // Models without a file load must come back as nothing, which is what callers test for
        // before they use the entry.
        QVERIFY(!PenDriveLoadOf(11));
        QVERIFY(!PenDriveLoadOf(0));
        // Every model a page offers has a picture; 0 and 12 have none.
        for (int id = 1; id <= 20; ++id) QCOMPARE(ModelPicture(id).isNull(), id == 12);
        QVERIFY(ModelPicture(0).isNull());
        QVERIFY(ModelPicture(48, 48).width() <= 48);
    }

    // --- The configuration window

    // Each family page through the add window: what the page stands for is
    // what is stored (a serial typed with spaces stored trimmed).
    void addWindowStoresTheChosenFamily() {
        struct Case {
            const char* description;
            const char* page;  // nullptr: the page the window opens on
            int choice;        // -1: none picked
            int clock;
            const char* serial;
            const char* address;
            const char* family;
            int modelId;
            const char* comPort;
        };
        // The table below keeps a pointer into this string, so it has to live as long as the table
        // does.
        const std::string relay = m_relay->address();
        // One row for each family page: what is picked in the window on the left, what must be
        // stored on the right. "Reloj EP300" picks choice 1 on the pgAnvizA page and must be
        // stored as family A300 with model 7. The clock numbers differ because the server refuses
        // a number that is already taken. Later tests use these descriptions, numbers and serials
        // again.
        const Case cases[] = {
            {kZkName, "pgBioZK", -1, 7, " ZK-1 ", relay.c_str(), "ZK", 10, "TCP/IP"},
            {"Reloj UT52", nullptr, -1, 3, "UT-3", "10.0.0.3", "UT52", 13, "TCP/IP"},
            {"Reloj EP300", "pgAnvizA", 1, 5, "A-5", "10.0.0.5", "A300", 7, "TCP/IP"},
            {"Reloj UT610", "pgUT610", -1, 8, "U-8", "10.0.0.8", "UT610", 17, "TCP/IP"},
            {"Reloj UT6800", "pgUT1800", 1, 9, "U-9", "", "UT1800", 20, ""},
            {"Reloj OA200", "pgBioOA200", -1, 11, "O-11", "", "OA200", 9, "TCP/IP"},
        };
        TControlObjectMULTI_CLOCK_CONFIG* grid = openGrid();
        QVERIFY(grid);
        for (const Case& c : cases) {
            grid->Form->findChild<QAction*>(QStringLiteral("TBTADD"))->trigger();
            TFrmAMBase* add = m_session->editWindow();
            QVERIFY(add);
            // The add window has a control object of the same class as the grid, but it is a
            // separate one; the frame must be taken from this window and not from the grid's.
            auto* config = dynamic_cast<TControlObjectMULTI_CLOCK_CONFIG*>(add->ControlObject());
            TFrmMULTI_CLOCK_CONFIG* frame = config->ClockFrame();
            QVERIFY(frame);
            // A new row starts as a UT52 with the usual intervals.
            QCOMPARE(frame->ActivePage()->Page, "pgUT52");
            QCOMPARE(frame->CurrentModelId(), 13);
            // QTime(0, 1) is one minute and QTime(0, 30) half an hour: the intervals are hours and
            // minutes, not minutes and seconds.
            QCOMPARE(frame->findChild<QTimeEdit*>("DOWNLOAD_EVENTS_INTERVAL")->time(), QTime(0, 1));
            QCOMPARE(frame->findChild<QTimeEdit*>("VERIFY_TIME_INTERVAL")->time(), QTime(0, 30));
            // A terminal that isn't stored yet has no clock to read or set, so the panel is shown
            // when a row is modified but not here.
            QVERIFY(frame->ClockPanel()->isHidden());
            if (QLatin1String(c.description) == QLatin1String("Reloj EP300")) {
                frame->SelectPage("pgAnvizA");
                shot("config_add_anviz");
            }
            frame->findChild<QLineEdit*>("DESCRIPTION")->setText(QString::fromUtf8(c.description));
            frame->findChild<QSpinBox*>("CLOCK_NUMBER")->setValue(c.clock);
            // No polling: the tests download by hand.
            frame->findChild<QTimeEdit*>("DOWNLOAD_EVENTS_INTERVAL")->setTime(QTime(0, 0));
            if (c.page) frame->SelectPage(c.page);
            // The page's entry holds the names of its own choice, serial and address controls,
            // which lets the same lines fill any of the families. It has to be read after
            // SelectPage, or the values would go into the controls of the page that was active
            // before. A page without an address control has an empty name there and is skipped.
            const TFamilyPage* page = frame->ActivePage();
            QVERIFY(page);
            if (c.choice >= 0) frame->Choice(page->Choice)->setCurrentIndex(c.choice);
            frame->Edit(page->Serial)->setText(QString::fromLatin1(c.serial));
            if (page->Address[0] != '\0')
                frame->Edit(page->Address)->setText(QString::fromLatin1(c.address));
            QVERIFY(save(add));
            // Read from the server and not from the grid, so this checks what was stored and not
            // what the window shows.
            const Row row = rowNamed(connection(), c.description);
            QCOMPARE(row.at("DEVICE_MODEL"), std::string(c.family));
            QCOMPARE(row.at("DEVICE_MODEL_ID"), std::to_string(c.modelId));
            // The serial typed as " ZK-1 " must be stored as "ZK-1". The monitor tests later name
            // the terminal by exactly that serial in their download requests.
            QCOMPARE(row.at("SERIAL_NUMBER"),
                     QString::fromLatin1(c.serial).trimmed().toStdString());
            QCOMPARE(row.at("IP"), std::string(c.address));
            QCOMPARE(row.at("COM_PORT"), std::string(c.comPort));
            QCOMPARE(row.at("CLOCK_NUMBER"), std::to_string(c.clock));
        }
        // The export mask chosen for a terminal is stored with it.
        const std::string mask =
            m_session->add("EMPLOYEE_ACCESSES_MASK_TYPES_ADD",
                           {{"DESCRIPTION", "CON RELOJ"}, {"MASK", "YYYYMMDD;CC"}});
        QVERIFY(!mask.empty());
        grid->Form->findChild<QAction*>(QStringLiteral("TBTADD"))->trigger();
        TFrmAMBase* add = m_session->editWindow();
        auto* config = dynamic_cast<TControlObjectMULTI_CLOCK_CONFIG*>(add->ControlObject());
        config->ControlByName("DESCRIPTION")->setProperty("text", QStringLiteral("Reloj Exporta"));
        config->ClockFrame()->findChild<QSpinBox*>("CLOCK_NUMBER")->setValue(12);
        // The spy is connected first because choosing the mask starts a lookup whose answer comes
        // later. Saving before it is applied could miss the mask, so the test waits for the
        // signal.
        QSignalSpy looked(config, &TControlObject::lookupApplied);
        config->ChooseExportMask(mask);
        QVERIFY(WaitFor([&] { return looked.count() == 1; }));
        QCOMPARE(qobject_cast<QLineEdit*>(config->ControlByName("EXPORT_MASK_DESC"))->text(),
                 QStringLiteral("CON RELOJ"));
        qobject_cast<QCheckBox*>(config->ControlByName("AUTOEXPORT"))->setChecked(true);
        qobject_cast<QLineEdit*>(config->ControlByName("EXPORT_FILENAME"))
            ->setText(QStringLiteral("RELOJ12.TXT"));
        QVERIFY(save(add));
        const Row exporting = rowNamed(connection(), "Reloj Exporta");
        // The window shows the mask's description, but the row stores its identifier.
        QCOMPARE(exporting.at("EXPORT_MASK_UUID"), mask);
        QCOMPARE(exporting.at("AUTOEXPORT"), std::string("T"));
        QCOMPARE(exporting.at("EXPORT_FILENAME"), std::string("RELOJ12.TXT"));
        // Each save has already taken its own hint out of the list, so anything left is
        // unexpected. The condition in the message argument keeps m_messages[0] from being read on
        // an empty list, since that argument may be evaluated even when the check passes.
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages[0]));
    }

    // A modify window keeps the reader names, the row's clock events and,
    // for a model without a page, every value of its family.
    void modifyKeepsWhatTheWindowDoesNotShow() {
        // Added with a direct request because no page of the window offers this model. It also
        // carries two reader names that no control shows, so if the window dropped what it doesn't
        // know, they would be lost on saving.
        const std::string rp = m_session->add("MULTI_CLOCK_ADD", {{"DESCRIPTION", "Reloj RP4000"},
                                                                  {"CLOCK_NUMBER", "21"},
                                                                  {"DEVICE_MODEL", "RP4000"},
                                                                  {"DEVICE_MODEL_ID", "11"},
                                                                  {"COM_PORT", "/dev/ttyS1"},
                                                                  {"IP", ""},
                                                                  {"SERIAL_NUMBER", "RP-21"},
                                                                  {"NAME_INTERNAL", "PUERTA A"},
                                                                  {"NAME_EXTERNAL", "PUERTA B"},
                                                                  {"VERIFY_TIME_ACTION", "0"},
                                                                  {"AUTOEXPORT", "F"}});
        QVERIFY(!rp.empty());
        const std::string zk = rowNamed(connection(), kZkName).at("UUID");
        {
            auto& r = connection().RequestMessage();
            r.Clear();
            QVERIFY(connection().QueryServerSync("MULTI_CLOCK_INFO", 10));
        }
        const std::string ep300 = rowNamed(connection(), "Reloj EP300").at("UUID");
        // Three kinds of row: a model without a page, one with a page, and one whose page has a
        // choice of models. Each is renamed and saved, compared with what it was, and then given
        // its old name back.
        for (const std::string& uuid : {rp, zk, ep300}) {
            // Looked up by identifier, since the description is what changes during this pass. The
            // copy is taken before the window opens and is what the saved row is compared with.
            const Row before = [&] {
                for (Row& row : terminalRows(connection()))
                    if (row["UUID"] == uuid) return row;
                return Row{};
            }();
            QVERIFY(!before.empty());
            TControlObject::Edit(ClassOf<TControlObjectMULTI_CLOCK_CONFIG>(),
                                 &TFrmMULTI_CLOCK_CONFIG_CLASS, uuid, nullptr, false);
            TFrmAMBase* edit = m_session->editWindow();
            QVERIFY(edit);
            // The window fills its controls from the server's answers, so they are not read or
            // changed until the connection is idle. Earlier, the checks would see the values of an
            // empty window.
            QVERIFY(WaitFor([&] { return m_session->idle(); }));
            auto* config = dynamic_cast<TControlObjectMULTI_CLOCK_CONFIG*>(edit->ControlObject());
            QVERIFY(!config->ClockFrame()->ClockPanel()->isHidden());
            if (uuid == ep300) {
                // The family's page with its model chosen (and still open to change).
                QCOMPARE(config->ClockFrame()->ActivePage()->Page, "pgAnvizA");
                QComboBox* choice = config->ClockFrame()->Choice("DEVICES_A300");
                QCOMPARE(choice->currentText(), QStringLiteral("EP300"));
                QVERIFY(choice->isEnabled());
            } else if (uuid == rp) {
                // No page for its model: the pages cannot turn it into another.
                QVERIFY(!config->ClockFrame()->Families()->isEnabled());
            }
            // A new description only.
            config->ClockFrame()
                ->findChild<QLineEdit*>("DESCRIPTION")
                ->setText(QString::fromStdString(before.at("DESCRIPTION") + " B"));
            QVERIFY(save(edit));
            // Stays empty when the row is not found, and at() then throws, so a lost row can't
            // pass as an unchanged one.
            Row after;
            for (Row& row : terminalRows(connection()))
                if (row["UUID"] == uuid) after = row;
            // The name of the column is the failure text, which tells at once which value the
            // window changed.
            for (const char* column :
                 {"DEVICE_MODEL", "DEVICE_MODEL_ID", "SERIAL_NUMBER", "IP", "COM_PORT",
                  "NAME_INTERNAL", "NAME_EXTERNAL", "CLOCK_NUMBER", "DOWNLOAD_EVENTS_INTERVAL"})
                QVERIFY2(after.at(column) == before.at(column), column);
            QCOMPARE(after.at("DESCRIPTION"), before.at("DESCRIPTION") + " B");
            // Back to its name for the tests that follow.
            m_session->main->CloseChildren();
            TControlObject::Edit(ClassOf<TControlObjectMULTI_CLOCK_CONFIG>(),
                                 &TFrmMULTI_CLOCK_CONFIG_CLASS, uuid, nullptr, false);
            edit = m_session->editWindow();
            QVERIFY(WaitFor([&] { return m_session->idle(); }));
            edit->ControlObject()
                ->ControlByName("DESCRIPTION")
                ->setProperty("text", QString::fromStdString(before.at("DESCRIPTION")));
            QVERIFY(save(edit));
            m_session->main->CloseChildren();
        }
        // The reader names of a row that had them survive a save as well.
        QCOMPARE(rowNamed(connection(), "Reloj RP4000").at("NAME_INTERNAL"),
                 std::string("PUERTA A"));
    }

    // The terminal's timed events (no control shows them) are sent back with
    // every save, so the server rewrites them as they were.
    void modifyKeepsTheTerminalsEvents() {
        auto& r = connection().RequestMessage();
        r.Clear();
        r.SetAsString("DESCRIPTION", "Reloj Timbre");
        r.SetAsInteger("CLOCK_NUMBER", 30);
        r.SetAsString("DEVICE_MODEL", "UT52");
        r.SetAsInteger("DEVICE_MODEL_ID", 14);
        r.SetAsString("COM_PORT", "TCP/IP");
        r.SetAsString("SERIAL_NUMBER", "");
        r.SetAsInteger("VERIFY_TIME_ACTION", 1);
        // The terminal's events travel with it as the first dataset of the request. The fields are
        // defined before open(), and their order gives the indexes that the loop below uses to
        // fill them.
        protocol::MemTable& events = r.Dataset(0);
        events.addFieldDef({"UUID", protocol::FieldType::String, 22});
        events.addFieldDef({"DEVICE_NUMBER", protocol::FieldType::Integer});
        events.addFieldDef({"DESCRIPTION", protocol::FieldType::String, 50});
        events.addFieldDef({"DAYS", protocol::FieldType::String, 7});
        events.addFieldDef({"POSITION", protocol::FieldType::Integer});
        events.open();
        // Gives event 1 "TIMBRE ENTRADA" at position 0 and event 2 "TIMBRE SALIDA" at position 1.
        // Different names let the comparison below notice when one of them is missing.
        for (int i = 0; i < 2; ++i) {
            events.append();
            events.setString(0, "");
            events.setInteger(1, 1 + i);
            events.setString(2, i == 0 ? "TIMBRE ENTRADA" : "TIMBRE SALIDA");
            events.setString(3, "0111110");
            events.setInteger(4, i);
        }
        QVERIFY(connection().QueryServerSync("MULTI_CLOCK_ADD", 10));
        const std::string uuid = rowNamed(connection(), "Reloj Timbre").at("UUID");
        // Reads back the names of the events stored for this terminal. They are compared as a set,
        // so the order in which the server lists them doesn't matter. A failed query gives an
        // empty set, which differs from the expected two names.
        const auto eventNames = [&] {
            auto& q = connection().RequestMessage();
            q.Clear();
            q.SetAsString("CLOCK_UUID", uuid);
            std::set<std::string> names;
            if (!connection().QueryServerSync("MULTI_CLOCK_EVENTS", 10)) return names;
            protocol::MemTable& t = connection().ReplyMessage().Dataset(0);
            const int f = t.fieldIndex("DESCRIPTION");
            for (t.first(); !t.eof(); t.next()) names.insert(t.asString(f));
            return names;
        };
        const std::set<std::string> before{"TIMBRE ENTRADA", "TIMBRE SALIDA"};
        // Checked before the window is opened, so that a failure after the save points to the
        // window and not to the request that created the terminal.
        QCOMPARE(eventNames(), before);
        TControlObject::Edit(ClassOf<TControlObjectMULTI_CLOCK_CONFIG>(),
                             &TFrmMULTI_CLOCK_CONFIG_CLASS, uuid, nullptr, false);
        TFrmAMBase* edit = m_session->editWindow();
        QVERIFY(edit);
        QVERIFY(WaitFor([&] { return m_session->idle(); }));
        auto* config = dynamic_cast<TControlObjectMULTI_CLOCK_CONFIG*>(edit->ControlObject());
        // No serial number: the clock is not asked for.
        QCOMPARE(config->ClockFrame()->ClockOffset(), qint64(0));
        // The row was stored with model 14, and a new row of this page starts with 13. Seeing the
        // name of 14 here shows that the choice came from the row and not from the default.
        QCOMPARE(config->ClockFrame()->Choice("DEVICES_UT52")->currentText(),
                 QStringLiteral("UT60"));
        // A change that has nothing to do with the events. The save must store the new number and
        // leave both events as they were.
        config->ClockFrame()->findChild<QSpinBox*>("CLOCK_NUMBER")->setValue(31);
        QVERIFY(save(edit));
        QCOMPARE(eventNames(), before);
        QCOMPARE(rowNamed(connection(), "Reloj Timbre").at("CLOCK_NUMBER"), std::string("31"));
        QVERIFY(m_messages.empty());
    }

    // --- Against the simulated terminal (the server loads terminals when it starts)

    void serverStartsWithTheTerminals() {
        restartServer();
        // Checked again here because a QVERIFY that fails inside restartServer returns from that
        // helper alone and can leave the session null.
        QVERIFY(m_session && m_session->loggedIn);
    }

    void clockPanelReadsAndSetsTheTerminalsClock() {
        const std::string zk = rowNamed(connection(), kZkName).at("UUID");
        TControlObject::Edit(ClassOf<TControlObjectMULTI_CLOCK_CONFIG>(),
                             &TFrmMULTI_CLOCK_CONFIG_CLASS, zk, nullptr, false);
        TFrmAMBase* edit = m_session->editWindow();
        QVERIFY(edit);
        auto* config = dynamic_cast<TControlObjectMULTI_CLOCK_CONFIG*>(edit->ControlObject());
        // Connected right after the window opens and before the event loop runs again, so the
        // answer to the clock request made on opening is still to come.
        QSignalSpy read(config, &TControlObjectMULTI_CLOCK_CONFIG::clockRead);
        // Opening reads the clock once.
        QVERIFY(WaitFor([&] { return read.count() == 1; }));
        TFrmMULTI_CLOCK_CONFIG* frame = config->ClockFrame();
        const protocol::CivilDateTime before = m_zk->clock();
        // The date alone is compared: the clock runs on between the window's reading and this one,
        // so the seconds may differ.
        QCOMPARE(frame->findChild<QDateEdit*>("CLOCK_DATE")->date(),
                 QDate(before.year, before.month, before.day));
        frame->findChild<QTabWidget*>("PAGINAS")->setCurrentIndex(0);
        shot("config_modify_device");
        frame->findChild<QTabWidget*>("PAGINAS")->setCurrentIndex(1);
        shot("config_modify_clock");
        // "Establecer Fecha/Hora de esta PC", then read again.
        QSignalSpy ended(frame, &TFrmMULTI_CLOCK_CONFIG::requestEnded);
        // One click makes two requests, first setting the clock and then reading it again, and
        // each ends with a signal that carries the command and whether it succeeded. The spy goes
        // on counting, so the failed read further down is number three.
        frame->findChild<QPushButton*>("TBTSETDATEPC")->click();
        QVERIFY(WaitFor([&] { return ended.count() == 2; }));
        QCOMPARE(ended.at(0).at(0).toString(), QStringLiteral("MULTI_CLOCK_SET_DATE"));
        QVERIFY(ended.at(0).at(1).toBool());
        QCOMPARE(ended.at(1).at(0).toString(), QStringLiteral("MULTI_CLOCK_GET_DATE"));
        // Exactly one message: setting the clock is confirmed, and the reading that follows adds
        // nothing.
        QCOMPARE(m_messages, std::vector<QString>{QString::fromUtf8(kClockSetText)});
        const protocol::CivilDateTime set = m_zk->clock();
        const QDateTime simClock(QDate(set.year, set.month, set.day),
                                 QTime(set.hour, set.minute, set.second));
        // Up to five seconds may pass between setting the clock and comparing it. The offset on
        // the next line is in milliseconds, so 5000 there is the same limit.
        QVERIFY(std::llabs(simClock.secsTo(QDateTime::currentDateTime())) < 5);
        QVERIFY(std::llabs(frame->ClockOffset()) < 5000);
        QCOMPARE(frame->findChild<QDateEdit*>("CLOCK_DATE")->date(), QDate::currentDate());
        // A terminal the server does not know: the error box, nothing else.
        m_messages.clear();
        // The serial is changed in the field and not saved. The request still fails for the
        // unknown serial, so the clock buttons work with what the page shows and not with the
        // stored row.
        frame->Edit("ZK_SERIAL")->setText(QStringLiteral("NO-EXISTE"));
        frame->findChild<QPushButton*>("TBTGETDATE")->click();
        QVERIFY(WaitFor([&] { return ended.count() == 3; }));
        QVERIFY(!ended.at(2).at(1).toBool());
        QCOMPARE(m_messages.size(), size_t(1));
        QVERIFY(
            m_messages[0].contains(QStringLiteral("El dispositivo parece no estar conectado.")));
        // The names' upload tells its real outcome (the UT52's vendor
        // control is not available here: the server's failure text).
        m_session->main->CloseChildren();
        QCoreApplication::processEvents();
        m_messages.clear();
        TControlObject::Edit(ClassOf<TControlObjectMULTI_CLOCK_CONFIG>(),
                             &TFrmMULTI_CLOCK_CONFIG_CLASS,
                             rowNamed(connection(), "Reloj UT52").at("UUID"), nullptr, false);
        TFrmAMBase* ut = m_session->editWindow();
        // Opening this row asks for its clock too, and there is no simulator behind it, so the
        // request gets up to 40 seconds to end.
        QVERIFY(WaitFor([&] { return m_session->idle(); }, 40000));
        auto* utFrame =
            dynamic_cast<TControlObjectMULTI_CLOCK_CONFIG*>(ut->ControlObject())->ClockFrame();
        QCOMPARE(utFrame->ActivePage()->Page, "pgUT52");
        QSignalSpy utEnded(utFrame, &TFrmMULTI_CLOCK_CONFIG::requestEnded);
        // Drops what the failed clock reading on opening may have said, so that the comparison
        // below sees the message of the upload alone.
        m_messages.clear();
        utFrame->findChild<QPushButton*>("TBTSETUSERS_UT52")->click();
        QVERIFY(WaitFor([&] { return utEnded.count() == 1; }, 40000));
        QCOMPARE(m_messages, std::vector<QString>{QString::fromUtf8(kSetUsersFailedText)});
        m_session->main->CloseChildren();
        QCoreApplication::processEvents();
    }

    // Runs the same download twice for two punches made 300 and 240 seconds ago. The first run has
    // to store both and the second must not add them again; the count at the end comes from the
    // server and not from a window.
    void downloadShowsProgressAndStoresEachPunchOnce() {
        m_zk->faults().delayMs = 0;
        m_zk->addPunch(std::to_string(kCard), civilNow(300));
        m_zk->addPunch(std::to_string(kCard), civilNow(240));
        TControlObjectMULTI_CLOCK_CONFIG* grid = openGrid();
        QVERIFY(grid);
        QVERIFY(selectRow(grid, kZkName));
        // The grid's frame shows the row's family and does not let it change.
        QCOMPARE(grid->ClockFrame()->ActivePage()->Page, "pgBioZK");
        QVERIFY(!grid->ClockFrame()->Families()->isEnabled());
        QCOMPARE(grid->ClockFrame()->Edit("IP_ZK")->text(),
                 QString::fromStdString(m_relay->address()));
        shot("config_grid");
        // The second pass works on what the first one left in the terminal. It must also end as a
        // success at 100 percent: having nothing new to fetch is not an error.
        for (int run = 0; run < 2; ++run) {
            QAction* download = actionWithText(grid->Form, QStringLiteral("Descargar Eventos"));
            QVERIFY(download);
            download->trigger();
            TControlObjectDownloadProgress* progress = OpenDownloadProgress();
            QVERIFY(progress);
            QCOMPARE(progress->Form->windowTitle(), QStringLiteral("Descarga Varnolet"));
            // The download has already been started, but its end is reported through the event
            // loop, which doesn't run until the wait below. Connecting here is therefore early
            // enough.
            QSignalSpy ended(progress, &TControlObjectDownloadProgress::downloadEnded);
            QVERIFY(WaitFor([&] { return ended.count() == 1; }));
            QVERIFY(ended.first().first().toBool());
            QCOMPARE(progress->StatusLabel()->text(), QString::fromUtf8(kDownloadDoneText));
            QCOMPARE(progress->Form->findChild<QProgressBar*>("MnuStatusPercent")->value(), 100);
            QVERIFY(progress->Form->findChild<QAction*>("MnuStatusPercentItem")->isVisible());
            QVERIFY(!progress->Form->findChild<QAction*>("ContainItem")->isVisible());
            progress->Form->findChild<QAction*>("TBTCLOSE")->trigger();
            // The window must really be gone before the next pass, or OpenDownloadProgress could
            // return the old one, whose download has already ended.
            QVERIFY(WaitFor([&] { return OpenDownloadProgress() == nullptr; }));
        }
        // After a successful download the terminal's own log is empty, so the punches now exist on
        // the server alone. That is why the next check, that each was stored, matters.
        QCOMPARE(m_zk->logSize(), size_t(0));
        // Stored once: the monitor's latest punches of the terminal.
        auto& r = connection().RequestMessage();
        r.Clear();
        QVERIFY(connection().QueryServerSync("MULTI_CLOCK_MONITOR_START", 10));
        // The second dataset of this answer has the latest punches, with the terminal's
        // description in the first column.
        protocol::MemTable& latest = connection().ReplyMessage().Dataset(1);
        int atTerminal = 0;
        for (latest.first(); !latest.eof(); latest.next())
            if (latest.asString(0) == kZkName) ++atTerminal;
        // Two punches were added and two downloads made: a count of 4 would mean that they were
        // stored twice, and a count below 2 that some were lost. The number holds while no earlier
        // test punches at this terminal.
        QCOMPARE(atTerminal, 2);
        QVERIFY(m_messages.empty());
    }

    void stopAndCloseCancelTheDownload() {
        // A low inline limit, 40 punches and 400 ms for each answer make the download slow enough
        // to be still running when "Detener" is pressed. With a quick terminal it could end first
        // and there would be nothing to stop.
        m_zk->setInlineLimit(2);
        m_zk->addPunches(40, 9000);
        m_zk->faults().delayMs = 400;
        TControlObjectMULTI_CLOCK_CONFIG* grid = openGrid();
        QVERIFY(grid);
        QVERIFY(selectRow(grid, kZkName));
        actionWithText(grid->Form, QStringLiteral("Descargar Eventos"))->trigger();
        TControlObjectDownloadProgress* progress = OpenDownloadProgress();
        QVERIFY(progress);
        QVERIFY(WaitFor([&] {
            return progress->StatusLabel()->text() == QStringLiteral("Descarga autorizada...");
        }));
        QVERIFY(progress->Form->findChild<QToolBar*>("Status")->isVisible());
        shot("download_progress");
        QVERIFY(progress->Running());
        progress->Form->findChild<QAction*>("mnuStop")->trigger();
        // Checked without waiting: the window counts as stopped as soon as the action is
        // triggered, not when the server has answered.
        QVERIFY(!progress->Running());
        QCOMPARE(progress->StatusLabel()->text(), QString::fromUtf8(kDownloadStoppedText));
        // The server's late reply and progress lines change nothing.
        QTest::qWait(1500);
        QCOMPARE(progress->StatusLabel()->text(), QString::fromUtf8(kDownloadStoppedText));
        progress->Form->findChild<QAction*>("TBTCLOSE")->trigger();
        QVERIFY(WaitFor([&] { return OpenDownloadProgress() == nullptr; }));

        // Closing the window while the download runs cancels it.
        QVERIFY(WaitFor([&] { return m_session->idle(); }, 60000));
        m_zk->addPunches(20, 9500);
        actionWithText(grid->Form, QStringLiteral("Descargar Eventos"))->trigger();
        progress = OpenDownloadProgress();
        QVERIFY(progress);
        // Closing deletes the window, and a QPointer then reads null where a plain pointer would
        // dangle. The progress object must not be used after this either.
        QPointer<QWidget> window = progress->Form;
        QVERIFY(progress->Running());
        window->close();
        QVERIFY(WaitFor([&] { return window.isNull(); }));
        QVERIFY(WaitFor([&] { return m_session->idle(); }));
        // Time for a late answer to arrive. If one still reached the closed window's code, a
        // message could appear, and the next check would see it.
        QTest::qWait(800);
        QVERIFY(m_messages.empty());
        // The simulator is shared by the tests that follow, which expect quick answers.
        m_zk->faults().delayMs = 0;
    }

    void setClockActionAnswers() {
        TControlObjectMULTI_CLOCK_CONFIG* grid = openGrid();
        QVERIFY(grid);
        QVERIFY(selectRow(grid, kZkName));
        // The download cancelled by the test before may still keep the server busy, so the
        // terminal gets up to a minute to become free before its clock is set.
        QVERIFY(WaitFor([&] { return m_session->idle(); }, 60000));
        actionWithText(grid->Form, QStringLiteral("Establecer Fecha/Hora"))->trigger();
        QVERIFY(WaitFor([&] { return !m_messages.empty(); }));
        QCOMPARE(m_messages.front(), QString::fromUtf8(kClockSetText));
        // A row the server has no running terminal for answers the error.
        m_messages.clear();
        // This terminal is stored and the server has loaded its row, but nothing answers for it.
        // The download must end as a failure that the progress window explains in red, and not
        // stay running.
        QVERIFY(selectRow(grid, "Reloj UT610"));
        actionWithText(grid->Form, QStringLiteral("Descargar Eventos"))->trigger();
        TControlObjectDownloadProgress* progress = OpenDownloadProgress();
        QSignalSpy ended(progress, &TControlObjectDownloadProgress::downloadEnded);
        QVERIFY(WaitFor([&] { return ended.count() == 1; }));
        QVERIFY(!ended.first().first().toBool());
        QVERIFY(!progress->StatusLabel()->text().isEmpty());
        QVERIFY(progress->StatusLabel()->styleSheet().contains(QStringLiteral("#ff0000")));
        progress->Form->close();
    }

    // --- USB-stick files

    void penDriveLoadsAFileOfOneFamily() {
        // Set before the window is opened, since the window takes the model from here. Model 13 is
        // the UT52, as the rows stored by the add test show. The value outlives the window, so the
        // end of the test sets another one.
        SetPenDriveModel(13);
        m_session->main->Action(QStringLiteral("mnuCargarDePenDriveClick"))->trigger();
        auto* form = qobject_cast<TBaseForm*>(NewestChild(*m_session->main)->widget());
        auto* load = dynamic_cast<TControlObjectCARGA_PEN_DRIVE*>(form->ControlObject());
        QVERIFY(load);
        // The combo shows the model the load is for.
        QCOMPARE(load->Devices()->currentText(), QStringLiteral("UT52"));
        QVERIFY(!load->DevicePicture()->pixmap().isNull());
        shot("pen_drive");
        // Cancelling the dialog sends nothing.
        SetPunchFileChooser([](QWidget*, const QString&, const QString&) { return QString(); });
        load->Load();
        QVERIFY(!load->Running());
        SetPunchFileChooser({});

        const QDate day = QDate::currentDate().addDays(-3);
        const QString good = m_files.filePath(QStringLiteral("ut52.txt"));
        {
            // The file lives in its own block so that it is closed, and its contents are on disk,
            // before the load opens it.
            QFile f(good);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A heading line, then tab-separated fields with the clock number second, the card
            // third and the date and time last. Each arg() call replaces its marker in both lines,
            // so the two punches share card 4242 and the day and differ in their time.
            f.write(QStringLiteral("No\tMaq\tTarj\tx\ty\tz\tFecha\r\n"
                                   "1\t3\t%1\t-\t-\t-\t%2 08:05:00\r\n"
                                   "2\t3\t%1\t-\t-\t-\t%2 17:30:00\r\n")
                        .arg(kCard)
                        .arg(day.toString(QStringLiteral("yyyy/MM/dd")))
                        .toLatin1());
        }
        QSignalSpy ended(load, &TControlObjectPROCESSES::processEnded);
        QVERIFY(load->LoadFile(good));
        // Checked while the load is still running: the disabled button keeps a second load from
        // being started over the first. It must be enabled again once the load has ended.
        QVERIFY(!load->LoadButton()->isEnabled());
        QVERIFY(WaitFor([&] { return ended.count() == 1; }));
        QVERIFY(ended.first().first().toBool());
        QCOMPARE(m_messages, std::vector<QString>{QString::fromUtf8(kPenDriveDoneText)});
        QVERIFY(load->LoadButton()->isEnabled());

        // A line that does not read: reported and left out, the good line
        // stored, and the message says the load was partial.
        m_messages.clear();
        const QString bad = m_files.filePath(QStringLiteral("bad.txt"));
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The first punch is good and has a time of its own, 09:00, so it adds one to those of
            // the first file. The second has "abc" where the card number belongs.
            f.write(QStringLiteral("h\r\n1\t3\t%1\t-\t-\t-\t%2 09:00:00\r\n1\t3\tabc\t-\t-\t-\t%2 "
                                   "10:00:00\r\n")
                        .arg(kCard)
                        .arg(day.toString(QStringLiteral("yyyy/MM/dd")))
                        .toLatin1());
        }
        QVERIFY(load->LoadFile(bad));
        QVERIFY(WaitFor([&] { return ended.count() == 2; }));
        // A load that left lines out still counts as successful; the message with the number of
        // skipped lines, here 1, is what tells it apart from a complete one.
        QVERIFY(ended.last().first().toBool());
        QCOMPARE(m_messages, std::vector<QString>{QString::fromUtf8(kPenDriveSkippedText).arg(1)});
        // Stored: the three good punches (the monitor's latest at clock 3).
        auto& r = connection().RequestMessage();
        r.Clear();
        QVERIFY(connection().QueryServerSync("MULTI_CLOCK_MONITOR_START", 10));
        protocol::MemTable& latest = connection().ReplyMessage().Dataset(1);
        int atClock3 = 0;
        for (latest.first(); !latest.eof(); latest.next())
            if (latest.asString(0) == "Reloj UT52") ++atClock3;
        // Two punches from the first file and one from the second. The unreadable line must not be
        // stored under some other card, which would make it 4.
        QCOMPARE(atClock3, 3);

        // An Anviz file whose name carries no clock number: refused here.
        m_messages.clear();
        // The open window follows the changed model at once. The file was not even created: its
        // name has a letter where the clock number belongs, so it is refused with one message
        // before a load starts.
        SetPenDriveModel(7);
        QVERIFY(!load->LoadFile(m_files.filePath(QStringLiteral("00000X050001.KQ"))));
        QCOMPARE(m_messages.size(), size_t(1));
        SetPenDriveModel(1);
    }

    // --- The monitor

    void monitorShowsADeliveredPunch() {
        m_session->main->Action(QStringLiteral("mnuMonitoreoDispositivosClick"))->trigger();
        auto* monitor =
            qobject_cast<TfrmMonitoreoDispositivos*>(NewestChild(*m_session->main)->widget());
        QVERIFY(monitor);
        // Tiles appear before the first load has ended, so both are awaited. Otherwise the checks
        // below could see a list that is still filling.
        QVERIFY(WaitFor([&] { return monitor->Tiles().Count() > 0 && !monitor->Running(); }));
        const TEquipo* tile = nullptr;
        for (int i = 0; i < monitor->Tiles().Count(); ++i)
            if (monitor->Tiles().Item(i)->Description == QLatin1String(kZkName))
                tile = monitor->Tiles().Item(i);
        // The pointer is kept for the rest of the test, and the punch that arrives later is read
        // through it: the monitor updates its tile in place and does not make a new one.
        QVERIFY(tile);
        QCOMPARE(tile->ModelId, 10);
        // The latest punches, each once; none dated 30/12/1899.
        QTreeWidget* events = monitor->Events();
        QVERIFY(events->topLevelItemCount() > 0 && events->topLevelItemCount() <= kMaxEventRows);
        // The data under Qt::UserRole in the first column identifies the punch of a row. If two
        // rows showed the same punch, the set would be smaller than the list.
        QSet<QString> keys;
        for (int i = 0; i < events->topLevelItemCount(); ++i) {
            QVERIFY(!events->topLevelItem(i)->text(1).startsWith(QStringLiteral("30/12/1899")));
            keys.insert(events->topLevelItem(i)->data(0, Qt::UserRole).toString());
        }
        QCOMPARE(keys.size(), events->topLevelItemCount());
        QCOMPARE(events->headerItem()->text(2), QStringLiteral("Enrolamiento"));

        // The terminal delivers a punch: pushed, fetched, shown.
        QSignalSpy applied(monitor, &TfrmMonitoreoDispositivos::eventApplied);
        // A punch of more than a minute ago: the tile shows its minute as
        // the grid does, not the minute its push arrived.
        m_zk->addPunch(std::to_string(kCard), civilNow(70));
        auto& r = connection().RequestMessage();
        r.Clear();
        // Model, number and serial name the terminal that the add test stored: clock 7 with the
        // serial already trimmed. The query makes the server fetch the punch now, so the test
        // doesn't depend on polling, which was turned off.
        r.SetAsString("MODEL", "ZK");
        r.SetAsInteger("ID", 7);
        r.SetAsString("SERIAL_NUMBER", "ZK-1");
        QVERIFY2(
            connection().QueryServerSync("MULTI_CLOCK_DOWNLOAD_NOW", 30),
            qPrintable(RequestErrorText(connection().ReplyMessage().Code,
                                        connection().ReplyMessage().GetAsString("ERROR_MSG"))));
        QElapsedTimer shown;
        // Started after the download has answered, so the limit of one second covers the way from
        // the server's push to the screen and not the time the terminal needs. The wait itself
        // allows five seconds, so that a slow run can report how long it took.
        shown.start();
        QVERIFY(WaitFor([&] { return applied.count() >= 1; }, 5000));
        QVERIFY2(shown.elapsed() < 1000, qPrintable(QString::number(shown.elapsed())));
        // The newest punch goes to the top of the list, above the ones that were loaded on
        // opening.
        QTreeWidgetItem* top = events->topLevelItem(0);
        QCOMPARE(top->text(0), QString::fromLatin1(kZkName));
        QCOMPARE(top->text(2), QStringLiteral("4242"));  // kCard, never grouped
        QCOMPARE(top->text(3), QString::fromLatin1(kEmployee));
        QCOMPARE(tile->Employee, QString::fromLatin1(kEmployee));
        QCOMPARE(tile->Photo.size(), QSize(40, 60));  // the employee's, not the default
        QCOMPARE(TileEventText(*tile), top->text(1));
        shot("monitor");
        // The punch is about 70 seconds old, which is below the 300 seconds at which a tile with
        // the default interval turns yellow.
        QCOMPARE(TileStatus(*tile, QDateTime::currentDateTime()), TTileStatus::Green);
        int rows = 0;
        for (int i = 0; i < monitor->Users()->topLevelItemCount(); ++i)
            if (monitor->Users()->topLevelItem(i)->text(0) == QLatin1String(kEmployee)) ++rows;
        // The employee has several punches by now but gets one row in this list: a new punch
        // updates the row and does not add another.
        QCOMPARE(rows, 1);

        // A punch that is not a terminal's changes nothing; a selected card
        // is copied without grouping.
        protocol::TClientServerMessage hand;
        // A push built by hand with the number of the simulated terminal, so the number can't be
        // why it is ignored: what sets it apart is REAL_ACCESS "F". Calling PunchPushed directly
        // makes the check on the next line immediate, because a push that counts would have
        // started a request.
        hand.SetAsString("Server", "EMPLOYEE_ACCESSES_ADD");
        hand.SetAsString("UUID", "X");
        hand.SetAsInteger("CLOCK_NUMBER", 7);
        hand.SetAsString("REAL_ACCESS", "F");
        monitor->PunchPushed(hand);
        QVERIFY(!monitor->Running());
        events->setCurrentItem(top);
        monitor->CopyCardNumber();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::number(kCard));

        // Closed: its requests cancelled, no push reaches it.
        QPointer<TfrmMonitoreoDispositivos> gone(monitor);
        m_session->main->CloseChildren();
        QVERIFY(WaitFor([&] {
            // Objects marked with deleteLater() are not removed by a plain processEvents() called
            // from here, so their deletion is asked for in each round of the wait.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return gone.isNull();
        }));
        m_zk->addPunch(std::to_string(kCard), civilNow(1));
        r.Clear();
        r.SetAsString("MODEL", "ZK");
        r.SetAsInteger("ID", 7);
        r.SetAsString("SERIAL_NUMBER", "ZK-1");
        QVERIFY(connection().QueryServerSync("MULTI_CLOCK_DOWNLOAD_NOW", 30));
        // Gives the push time to arrive with the monitor gone. An idle connection afterwards shows
        // that nobody reacted to it with a new request.
        QTest::qWait(300);
        QVERIFY(m_session->idle());
        QVERIFY(m_messages.empty());
    }

    // An employee whose latest punch is five days old: "BUSCAPERSONAS"
    // shows its time with its date, and the column shows it whole.
    void monitorShowsAnOldPunchWithItsDateWhole() {
        constexpr int kOldCard = 4343;
        constexpr char kOldEmployee[] = "GOMEZ ANA MARIA";
        QVERIFY(!AddEmployee(connection(), kOldEmployee, kOldCard).empty());
        const QDate day = QDate::currentDate().addDays(-5);
        // A fixed time, 17:00:00, makes the expected text exact. Five days back is enough for the
        // date to be part of it.
        m_zk->addPunch(std::to_string(kOldCard), {day.year(), day.month(), day.day(), 17, 0, 0, 0});
        auto& r = connection().RequestMessage();
        r.Clear();
        r.SetAsString("MODEL", "ZK");
        r.SetAsInteger("ID", 7);
        r.SetAsString("SERIAL_NUMBER", "ZK-1");
        // Downloaded before the monitor is opened, so the row has to come from the list loaded on
        // opening and not from a push.
        QVERIFY(connection().QueryServerSync("MULTI_CLOCK_DOWNLOAD_NOW", 30));

        // The column check below compares real widths, and those need a window that has been shown
        // and laid out.
        m_session->main->show();
        m_session->main->Action(QStringLiteral("mnuMonitoreoDispositivosClick"))->trigger();
        auto* monitor =
            qobject_cast<TfrmMonitoreoDispositivos*>(NewestChild(*m_session->main)->widget());
        QVERIFY(monitor);
        QTreeWidget* users = monitor->Users();
        QTreeWidgetItem* row = nullptr;
        // The search runs inside the wait because the list fills when the server's answer arrives.
        // The loop ends at the first match, and the row is kept for the checks below.
        QVERIFY(WaitFor([&] {
            for (int i = 0; i < users->topLevelItemCount() && !row; ++i)
                if (users->topLevelItem(i)->text(0) == QLatin1String(kOldEmployee))
                    row = users->topLevelItem(i);
            return row != nullptr;
        }));
        QCOMPARE(row->text(1),
                 QStringLiteral("17:00:00 ") + day.toString(QStringLiteral("dd/MM/yyyy")));
        QCOMPARE(row->text(2), QString::fromLatin1(kZkName));
        QCoreApplication::processEvents();
        const QModelIndex cell = users->model()->index(users->indexOfTopLevelItem(row), 1);
        // The size hint is what the cell needs to show its text whole. If it were wider than the
        // column, the date at the end would be cut off. Both numbers are printed, as they depend
        // on the fonts of the machine.
        QVERIFY2(users->sizeHintForIndex(cell).width() <= users->header()->sectionSize(1),
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(users->sizeHintForIndex(cell).width())
                                .arg(users->header()->sectionSize(1))));
        shot("monitor_old_punch");
    }

    // A serial longer than its family's field (16 for the UT52 page),
    // typed or pasted through the field's menu, stays whole; "Ok" refuses
    // it by name and stores nothing until it fits.
    void aLongSerialIsRefusedAtOkNotCut_data() {
        // Gives the test below two runs, one for each way of entering the text. Paste goes through
        // the field's menu, and a limit that holds back typed keys doesn't have to act on it in
        // the same way, so both are tried.
        QTest::addColumn<bool>("pasted");
        QTest::newRow("typed") << false;
        QTest::newRow("menu Pegar") << true;
    }
    void aLongSerialIsRefusedAtOkNotCut() {
        QFETCH(bool, pasted);
        // Clicks, keys and focus need a window that is really on screen, hence the wait for it to
        // be exposed.
        m_session->main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_session->main.get()));
        TControlObjectMULTI_CLOCK_CONFIG* grid = openGrid();
        QVERIFY(grid);
        grid->Form->findChild<QAction*>(QStringLiteral("TBTADD"))->trigger();
        TFrmAMBase* add = m_session->editWindow();
        QVERIFY(add);
        auto* config = dynamic_cast<TControlObjectMULTI_CLOCK_CONFIG*>(add->ControlObject());
        TFrmMULTI_CLOCK_CONFIG* frame = config->ClockFrame();
        QCOMPARE(frame->ActivePage()->Page, "pgUT52");
        // Both runs end by storing a terminal in the same database, so each has a description and
        // a clock number of its own. With a shared number the second save would be refused for
        // another reason than the one tested.
        const std::string description = pasted ? "Reloj serie pegada" : "Reloj serie escrita";
        frame->findChild<QLineEdit*>("DESCRIPTION")->setText(QString::fromLatin1(description));
        frame->findChild<QSpinBox*>("CLOCK_NUMBER")->setValue(pasted ? 41 : 40);
        frame->findChild<QTimeEdit*>("DOWNLOAD_EVENTS_INTERVAL")->setTime(QTime(0, 0));
        QLineEdit* serial = frame->Edit("UT52_SERIAL");
        // This text has exactly 16 characters, the most the field may store; one more makes the 17
        // that must be refused. Trying both sides of the limit shows that 16 itself is accepted.
        const QString text = QStringLiteral("SERIE-LARGA-0017");
        const QString typed = text + QStringLiteral("X");
        QVERIFY(EnterText(serial, typed, pasted));
        // The field keeps all 17 characters. Had it cut the text, the user would save a wrong
        // serial without noticing.
        QCOMPARE(serial->text(), typed);
        QSignalSpy failed(config, &TControlObject::requestFailed);
        add->findChild<QAction*>(QStringLiteral("TBTOK"))->trigger();
        // Checked without waiting: the window finds the text too long by itself and refuses before
        // an answer from the server could arrive.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(m_messages, std::vector<QString>{QString::fromUtf8(
                                 "El campo SERIE admite hasta 16 caracteres: el texto escrito "
                                 "es más largo.")});
        // The focus goes to the field at fault, so the user can correct it right away.
        QCOMPARE(frame->focusWidget(), serial);
        QVERIFY(WaitFor([&] { return m_session->idle(); }));
        QVERIFY(rowNamed(connection(), description).empty());
        m_messages.clear();
        // End puts the cursor behind the last character, wherever the refusal left it, so
        // Backspace takes away the "X" and leaves the 16 characters that fit.
        QTest::keyClick(serial, Qt::Key_End);
        QTest::keyClick(serial, Qt::Key_Backspace);
        QVERIFY(save(add));
        QCOMPARE(rowNamed(connection(), description).at("SERIAL_NUMBER"), text.toStdString());
        m_session->main->hide();
    }

    // Punches reach their terminal by its number: a new terminal starts at
    // the next free number, and a number another terminal has is refused by
    // the server with that terminal's name, nothing stored.
    void aNewTerminalTakesTheNextFreeNumber() {
        m_session->main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_session->main.get()));
        // Worked out from the stored rows, so the test doesn't depend on how many terminals the
        // earlier tests added or on which numbers they used.
        int highest = 0;
        for (Row& row : terminalRows(connection()))
            highest = std::max(highest, std::stoi(row.at("CLOCK_NUMBER")));
        QVERIFY(highest >= 1);  // the company's first terminal at least
        TControlObjectMULTI_CLOCK_CONFIG* grid = openGrid();
        QVERIFY(grid);
        const auto number = [](TFrmAMBase* add) {
            return add->findChild<QSpinBox*>(QStringLiteral("CLOCK_NUMBER"));
        };
        // The lambda below takes this by reference, so raising it later changes what the second
        // window is expected to propose.
        int proposed = highest + 1;
        // Opens an add window, checks the number it proposes and types a description and a serial.
        // The number is awaited because it may arrive after the window shows. Null means that the
        // window, the number or its unmodified state was not as expected.
        const auto addWindow = [&](const QString& description) -> TFrmAMBase* {
            grid->Form->findChild<QAction*>(QStringLiteral("TBTADD"))->trigger();
            TFrmAMBase* add = m_session->editWindow();
            if (!add) return nullptr;
            // The proposed number is no change of the user's.
            if (!WaitFor([&] { return number(add)->value() == proposed; }) ||
                add->ControlObject()->Modified)
                return nullptr;
            auto* frame =
                dynamic_cast<TControlObjectMULTI_CLOCK_CONFIG*>(add->ControlObject())->ClockFrame();
            TypeInto(frame, "DESCRIPTION", description);
            QTest::mouseClick(frame->Edit("UT52_SERIAL"), Qt::LeftButton);
            QTest::keyClicks(frame->Edit("UT52_SERIAL"), QStringLiteral("NUEVO-1"));
            return add;
        };

        TFrmAMBase* add = addWindow(QStringLiteral("Reloj Siguiente"));
        QVERIFY(add);
        QVERIFY(save(add));
        // The proposed number is stored although the user never touched it: not counting as a
        // change must not keep it out of the save.
        QCOMPARE(rowNamed(connection(), "Reloj Siguiente").at("CLOCK_NUMBER"),
                 std::to_string(highest + 1));

        // The first terminal has taken highest + 1, so the next window must propose one more. With
        // a highest number of 41, the first gets 42 and this one is offered 43.
        proposed = highest + 2;
        add = addWindow(QStringLiteral("Reloj Repetido"));
        QVERIFY(add);
        QSpinBox* spin = number(add);
        QTest::mouseClick(spin, Qt::LeftButton);
        // Selects the proposed number so that the typed digits replace it. Without this they would
        // be put in beside the digits already there.
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, QString::number(highest + 1));
        QCOMPARE(spin->value(), highest + 1);
        QSignalSpy failed(add->ControlObject(), &TControlObject::requestFailed);
        add->findChild<QAction*>(QStringLiteral("TBTOK"))->trigger();
        // Here the refusal comes from the server, so it has to be awaited, unlike a serial that is
        // too long, which the window refuses on the spot.
        QVERIFY(WaitFor([&] { return failed.count() == 1 && m_session->idle(); }));
        QCOMPARE(m_messages.size(), size_t(1));
        QVERIFY2(m_messages[0].contains(
                     QStringLiteral("Ya existe un dispositivo con ese numero de reloj: "
                                    "Reloj Siguiente.")),
                 qPrintable(m_messages[0]));
        // The refusal must leave nothing behind: a row stored with the same number would make
        // punches ambiguous between the two terminals.
        QVERIFY(rowNamed(connection(), "Reloj Repetido").empty());
        m_session->main->hide();
    }
};

int main(int argc, char** argv) {
    // Called before the application and the windows exist, so that whatever reads or writes
    // settings later uses the temporary ones and not those of the person who runs the test.
    UseTemporarySettings();
    QApplication app(argc, argv);
    TerminalWindowsTest test;
    // The result is the exit code: zero when the tests passed, which is what a test runner looks
    // at.
    return QTest::qExec(&test, argc, argv);
}

#include "terminals_test.moc"
