// The remote connection with another node, against two real Servers on
// loopback joined by an on-demand link: the client of node B opens the
// connection window from the menu entry (one startable link), starts the
// exchange over the network, its relay carries B's server to A's node
// port, and the result shows what was received and sent and applied or
// refused; "&Detalle" opens the processed-messages report listing them. A
// change that could not apply waits among B's pending messages and is
// replayed from their window once it can. The relay takes only the
// client's own server and closes with the reply; a dialled entry is hung up
// after the exchange; an entry that left the phonebook gives a message; a
// peer that does not answer ends with an error result, never a success. A
// secret typed into the link's row at both sites is the one they prove.

#include "client/sites/remote_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <fstream>
#include <functional>
#include <thread>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/mem_table_model.h"
#include "client/framework/window_openers.h"
#include "client/reports/processed_messages_report.h"
#include "client/sites/node_relay.h"
#include "client/sites/ras_manager.h"
#include "client/sites/sites_tables.h"
#include "platform/fake_dial_up.h"
#include "protocol/ascii.h"
#include "tests/client/support/client_test_accounts.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/window_steps.h"
#include "tests/server/core/testing/core_test_support.h"
#include "upgraded_database.h"

using namespace client;
using namespace client::sites;
using namespace client::testing;

namespace {

// Both databases start with this secret on the link, so exchanges pass until a test types another
// one.
constexpr const char* kSecret = "Secreto del enlace";

// One node's server: its own databases, its own node, the link to A.
struct NodeServer {
    // Declared first because the paths below are built from it. Members are destroyed in reverse
    // order, so the server process object goes before the directory holding its databases.
    TempDir dir;
    // A default that may be replaced until start() puts it on the server's command line.
    uint16_t port = FreePort();
    std::unique_ptr<ServerProcess> server;
    std::string base = (dir.path() / "BASE.fdb").string();
    std::string log = (dir.path() / "LOG_BASE.fdb").string();

    // Only prepares the databases and the INI file; start() launches the process. The address
    // becomes the link's SERVER_NETWORK_NAME, and `node` decides which end of the link this server
    // is.
    NodeServer(const std::string& node, const std::string& linkAddress,
               const std::vector<std::string>& extra = {}) {
        test_support::CopyUpgradedDatabase(base);
        server::core::testing::createLogDatabase(log);
        // Both servers get the same branches, nodes and link, so each knows the other end. Parents
        // come before the rows that name them: persons, branches, nodes, the link, then its rows
        // per mode.
        std::vector<std::string> statements = {
            "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('BR-A', 'Casa Central', 'A')",
            "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('BR-B', 'Sucursal Norte', 'B')",
            "INSERT INTO BRANCHES (UUID, BRANCH_NUMBER, STATUS) VALUES ('BR-A', 1, 'A')",
            "INSERT INTO BRANCHES (UUID, BRANCH_NUMBER, STATUS) VALUES ('BR-B', 2, 'A')",
            "INSERT INTO NODES (UUID, BRANCH_UUID, DESCRIPTION, NODE_TYPE, STATUS) VALUES "
            "('NODE-A', 'BR-A', 'Nodo Central', 1, 'A')",
            "INSERT INTO NODES (UUID, BRANCH_UUID, DESCRIPTION, NODE_TYPE, STATUS) VALUES "
            "('NODE-B', 'BR-B', 'Nodo Norte', 0, 'A')",
            "INSERT INTO NODES_LINKS (UUID, SERVER_NODE_UUID, CLIENT_NODE_UUID, MODE, STATUS) "
            "VALUES ('LINK-AB', 'NODE-A', 'NODE-B', 2, 'A')",
            "INSERT INTO NODES_LINKS_ONDEMAND (UUID, NODES_LINKS_UUID, SERVER_NETWORK_NAME, "
            "CONNECTION_PASSWORD, AUTOCONNECT_MINUTES) VALUES ('OD-AB', 'LINK-AB', '" +
                linkAddress + "', '" + kSecret + "', 0)",
            // The other modes' rows, as the link window writes them.
            "INSERT INTO NODES_LINKS_DISK (UUID, NODES_LINKS_UUID) VALUES ('DK-AB', 'LINK-AB')",
            "INSERT INTO NODES_LINKS_FTP (UUID, NODES_LINKS_UUID) VALUES ('FT-AB', 'LINK-AB')",
            "INSERT INTO NODES_LINKS_ONLINE (UUID, NODES_LINKS_UUID) VALUES ('OL-AB', 'LINK-AB')"};
        // Run last, so they may refer to the branches and nodes above.
        statements.insert(statements.end(), extra.begin(), extra.end());
        // The views point into `statements`, so they are made only after the last insert; a vector
        // that grows moves its strings and would leave them dangling.
        std::vector<std::string_view> views(statements.begin(), statements.end());
        server::core::testing::execAll(base, views);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before start() runs.
        std::ofstream(dir.path() / "Server.INI")
            << "ENALBE_LOG=T\r\n[Companies]\r\nA=EMP1\r\n[EMP1]\r\nName=Empresa\r\nbase=" << base
            << "\r\nlog=" << log << "\r\nNODE_UUID=" << node << "\r\n";
    }
    bool start() {
        server = std::make_unique<ServerProcess>(std::vector<std::string>{
            "-DATA=" + dir.path().string(), "-PORT=" + std::to_string(port), "-LISTEN=127.0.0.1",
            "-HEADLESS", "-NODISCOVERY"});
        FrameClient probe;
        // The process needs time to open its port. True means that it took a connection within 120
        // seconds; the probe itself sends no command.
        return probe.connect(port, std::chrono::seconds(120));
    }
    // Gives a connected administrator client, or null when the connection or the login fails. It
    // also fills the session's person, ID and permissions from the login reply, which the windows'
    // permission checks need.
    std::unique_ptr<TBaseClient> login() const {
        auto c = std::make_unique<TBaseClient>();
        TBaseClient::Options o;
        // Keeps an address saved earlier from being used in place of this server's port.
        o.useSavedAddress = false;
        o.discovery.target = "127.0.0.1";
        if (!c->CreateConnection(port, "127.0.0.1", o)) return nullptr;
        if (!LoginSync(*c, kAdminUser, kAdminPassword)) return nullptr;
        auto& reply = c->ReplyMessage();
        TSysConfig& s = SysConfigOf(*c);
        s.PersonID = protocol::trimWhitespace(reply.GetAsString("PersonID"));
        s.SessionID = reply.GetAsString("SessionID");
        // The permissions are dataset 0 of the login reply, so they are taken out before another
        // request replaces that reply.
        s.SetPermissions(DetachDataset(reply, 0));
        return c;
    }
};

QString labelText(QWidget* w, const char* name) {
    auto* l = w->findChild<QLabel*>(QString::fromLatin1(name));
    // A missing label reads as empty text, which toInt() in exchange() turns into 0.
    return l ? l->text() : QString();
}

std::string add(TBaseClient& c, const std::string& command,
                const std::vector<std::pair<std::string, std::string>>& values) {
    auto& r = c.RequestMessage();
    // The client has one request message that is used again and again; without the clear, fields
    // of an earlier command would be sent along.
    r.Clear();
    for (const auto& [name, value] : values) r.SetAsString(name, value);
    if (!c.QueryServerSync(command, 10))
        return "error: " + c.ReplyMessage().GetAsString("ERROR_MSG");
    return c.ReplyMessage().GetAsString("UUID");
}

// A dial-up layer over one shared fake (a manager owns its layer).
class SharedDialUp final : public platform::DialUp {
  public:
    // Shares the fake, so the test can still script it and read its counters after a manager has
    // destroyed its own layer.
    explicit SharedDialUp(std::shared_ptr<platform::FakeDialUp> fake) : m_fake(std::move(fake)) {}
    bool available() const override { return true; }
    int enumerateEntries(std::vector<platform::DialUpEntry>& e) override {
        return m_fake->enumerateEntries(e);
    }
    int activeConnections(std::vector<platform::DialUpConnection>& c) override {
        return m_fake->activeConnections(c);
    }
    int dial(const std::string& entry, platform::DialNotifier n) override {
        return m_fake->dial(entry, std::move(n));
    }
    int hangUp(const std::string& entry) override { return m_fake->hangUp(entry); }
    std::string errorText(int code) const override { return m_fake->errorText(code); }

  private:
    std::shared_ptr<platform::FakeDialUp> m_fake;
};

// A blocking loopback socket connected to the port (-1 on failure), with
// a five-second receive deadline.
int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go into the structure in network byte order.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With the deadline a recv on a connection that stays open ends with -1 instead of blocking
    // the test for good. It also keeps a timeout apart from an orderly close, which gives 0.
    timeval deadline{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof(deadline));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the socket and closes it.
    return fd;
}

// Echoes what its one connection sends until it closes.
struct EchoNode {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    uint16_t port = 0;
    std::thread thread;
    // The port is left at zero, so bind picks a free one and getsockname reads it back. The socket
    // is already listening when the thread starts, so a client may connect as soon as the
    // constructor returns.
    EchoNode() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener, 4);
        socklen_t length = sizeof(address);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread = std::thread([this] {
            // Takes a single connection. The wait ends with a negative result when the destructor
            // shuts the listener down first.
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            // Ends the thread after ten seconds without data, so the join in the destructor cannot
            // wait for ever on a peer that keeps its connection open.
            timeval deadline{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof(deadline));
            char buffer[256];
            ssize_t n = 0;
            while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) ::send(fd, buffer, n, 0);
            ::close(fd);
        });
    }
    // The shutdown comes first because on Linux it wakes a thread still blocked in accept; closing
    // alone need not do so, and the join would then hang.
    ~EchoNode() {
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        thread.join();
    }
};

}  // namespace

// The slots run in the order they are declared and share two servers, so the order matters. The
// first exchange leaves the pending message that the next test replays, the secret is changed only
// after the exchanges that use the old one, and A is stopped near the end, after which only B is
// used.
class RemoteConnectionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<NodeServer> m_a;
    std::unique_ptr<NodeServer> m_b;
    // Declared after the servers, so the clients are destroyed before them even if cleanupTestCase
    // does not get that far.
    std::unique_ptr<TBaseClient> m_clientA;
    std::unique_ptr<TBaseClient> m_clientB;
    // Texts caught by the message sink. init() empties the list before each test, so checks on its
    // size or first entry concern that test alone.
    std::vector<QString> m_messages;

    // Opens the window from the menu entry (B has one startable link).
    TControlObjectConexionRemota* openFromMenu() {
        // Handles events left by windows closed earlier. A form may outlive its closing, which is
        // why the search below also asks for isVisible().
        QCoreApplication::processEvents();
        TControlObjectCONEXION_REMOTA::StartRemoteConnection();
        TControlObjectConexionRemota* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* form = qobject_cast<TBaseForm*>(w);
            if (form && form->objectName() == "TFrmConexionRemota" && form->isVisible())
                found = qobject_cast<TControlObjectConexionRemota*>(form->ControlObject());
        }
        // Null when no such window is showing, for instance because the menu entry answered with a
        // message; callers check it before use.
        return found;
    }
    // Starts the exchange and answers the result dialog with `button`;
    // the counters it showed.
    std::vector<int> exchange(TControlObjectConexionRemota* c, const char* button,
                              bool* failed = nullptr, QString* errorText = nullptr) {
        // The handler is registered before the action is triggered, because the dialog is modal
        // and has to be read and answered while it is open.
        std::vector<int> shown;
        bool done = false;
        WhenModalShows(
            [&](QWidget* d) {
                for (int i = 1; i <= 6; ++i)
                    shown.push_back(
                        labelText(d, qPrintable(QStringLiteral("RES%1").arg(i))).toInt());
                // The ErrorText label exists only in a failed result, so its presence is the sign
                // of failure. The counters are read either way, and a missing one counts as 0.
                if (failed) *failed = d->findChild<QLabel*>(QStringLiteral("ErrorText")) != nullptr;
                if (errorText) *errorText = labelText(d, "ErrorText");
                // Static, so the numbering goes on across calls and tests and no shot overwrites
                // an earlier one.
                static int shots = 0;
                const std::string name =
                    (failed && *failed ? "remote_connection_error_" : "remote_connection_result_") +
                    std::to_string(++shots);
                SaveWindowShot(d, name.c_str());
                // Read and photographed first, since this click ends the dialog.
                d->findChild<QPushButton*>(QString::fromLatin1(button))->click();
                done = true;
            },
            60);
        c->Form->findChild<QAction*>(QStringLiteral("mnuConectar"))->trigger();
        // The result may come long after the trigger returns. If the wait runs out, `shown` is
        // still empty, which the callers' check for six counters catches.
        WaitFor([&] { return done; }, 240000);
        return shown;
    }

  private slots:
    void initTestCase() {
        // Collects the messages instead of showing them, so no message box stops the run.
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        // Answers each confirmation with yes.
        SetConfirmationSink([](const QString&) { return true; });
        reports::RegisterProcessedMessagesOpener();
        const uint16_t portA = FreePort();
        const std::string nodePortA = "127.0.0.1:" + std::to_string(portA + 1);
        // Node X exists at A only: a change of it cannot apply at B.
        m_a = std::make_unique<NodeServer>(
            "NODE-A", nodePortA,
            std::vector<std::string>{"INSERT INTO NODES (UUID, BRANCH_UUID, DESCRIPTION, "
                                     "NODE_TYPE, STATUS) VALUES ('NODE-X', 'BR-A', 'Solo en A', "
                                     "0, 'A')"});
        // Replaces the port picked by the member's initialiser. It has to happen before start(),
        // or the server would not listen where the link rows point.
        m_a->port = portA;
        // A disk link too: shown, never started from here.
        m_b = std::make_unique<NodeServer>(
            "NODE-B", nodePortA,
            std::vector<std::string>{"INSERT INTO NODES_LINKS (UUID, SERVER_NODE_UUID, "
                                     "CLIENT_NODE_UUID, MODE, STATUS) VALUES ('LINK-DISK', "
                                     "'NODE-A', 'NODE-B', 0, 'A')"});
        QVERIFY(m_a->start());
        QVERIFY(m_b->start());
        m_clientA = m_a->login();
        QVERIFY(m_clientA);
        m_clientB = m_b->login();
        QVERIFY(m_clientB);
        // The windows opened by the tests work for node B; a test that switches to another client
        // switches back.
        SetCurrentClient(m_clientB.get());
    }
    void cleanupTestCase() {
        // Without the factory, no later window gets a layer over a fake.
        SetDialUpFactory(nullptr);
        // The windows are closed and their events handled while the clients still exist.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TBaseForm*>(w)) w->close();
        QCoreApplication::processEvents();
        // Cleared before the clients are destroyed, so the current client never points to a freed
        // object.
        SetCurrentClient(nullptr);
        m_clientA.reset();
        m_clientB.reset();
        m_b.reset();
        m_a.reset();
    }
    void init() { m_messages.clear(); }

    void theRelayTakesOnlyItsServerAndForwards() {
        // An echo "node" on loopback, one connection.
        EchoNode node;
        TNodeRelay relay;
        std::string error;
        QVERIFY(relay.Open("127.0.0.1", 0, "127.0.0.2", "127.0.0.1", node.port, &error));
        // Another address than the allowed one: closed unread.
        const int stranger = connectTo(relay.Port());
        QVERIFY(stranger >= 0);
        // The connect above succeeds even for a refused peer, since the system completes it before
        // the relay looks at the address. The counter shows the refusal.
        QVERIFY(WaitFor([&] { return relay.Refused() == 1; }, 5000));
        char byte = 0;
        QCOMPARE(::recv(stranger, &byte, 1, 0), ssize_t(0));  // closed by the relay
        ::close(stranger);
        relay.Close();
        // A closed relay reports port 0, and the same object can be opened again, as below.
        QCOMPARE(relay.Port(), uint16_t(0));

        // Now the caller's own address is admitted. The echo node takes one connection only, so
        // the echo can work only if the refused one never reached it.
        QVERIFY(relay.Open("127.0.0.1", 0, "127.0.0.1", "127.0.0.1", node.port, &error));
        const int own = connectTo(relay.Port());
        QVERIFY(own >= 0);
        QCOMPARE(::send(own, "hola nodo", 9, 0), ssize_t(9));
        char echoed[16] = {};
        size_t got = 0;
        // TCP may deliver the nine bytes in pieces, so the loop collects them. A close or the
        // deadline ends it early, and the compare below then fails on the shorter text.
        while (got < 9) {
            const ssize_t n = ::recv(own, echoed + got, sizeof(echoed) - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        QCOMPARE(std::string(echoed, got), std::string("hola nodo"));
        QCOMPARE(relay.Forwarded(), 1);
        const uint16_t used = relay.Port();
        // A port in use: refused with a text, nothing listening.
        TNodeRelay second;
        // The first relay still holds this port, so the second cannot listen on it.
        QVERIFY(!second.Open("127.0.0.1", used, "127.0.0.1", "127.0.0.1", node.port, &error));
        QVERIFY(!error.empty());
        relay.Close();  // cuts the forwarded connection too
        // Zero is the end of the stream; had the connection stayed open, the deadline would have
        // given -1.
        QCOMPARE(::recv(own, &byte, 1, 0), ssize_t(0));
        ::close(own);

        std::string host;
        uint16_t port = 0;
        // A port in the text wins over the default of 6501.
        QVERIFY(SplitHostPort("central:7001", 6501, host, port));
        QCOMPARE(host, std::string("central"));
        QCOMPARE(port, uint16_t(7001));
        // Blanks around the address do no harm, and without a port the default applies.
        QVERIFY(SplitHostPort(" 10.0.0.1 ", 6501, host, port));
        QCOMPARE(port, uint16_t(6501));
        // Refused are an empty text, a colon without a port, port 0, 70000, which is above the
        // limit of 65535, and a port that is not a number.
        for (const char* bad : {"", "central:", "central:0", "central:70000", "central:x"})
            QVERIFY2(!SplitHostPort(bad, 6501, host, port), bad);
    }

    void anExchangeThroughTheRelayShowsItsCountersAndTheReport() {
        // A change at each end: a phone kind at A (and a change of node X,
        // which B lacks), a phone kind at B.
        QVERIFY(!add(*m_clientA, "PHONE_KINDS_ADD", {{"DESCRIPTION", "Satelital"}}).empty());
        auto& r = m_clientA->RequestMessage();
        r.Clear();
        r.SetAsString("UUID", "NODE-X");
        r.SetAsString("BRANCH_UUID", "BR-A");
        r.SetAsString("DESCRIPTION", "Solo en A, cambiado");
        r.SetAsInteger("NODE_TYPE", 0);
        // This update travels to B together with the new phone kind. B has no NODE-X, so it
        // becomes the one refused message below and waits there for the next test.
        QVERIFY(m_clientA->QueryServerSync("NODES_UPDATE", 10));
        QVERIFY(!add(*m_clientB, "PHONE_KINDS_ADD", {{"DESCRIPTION", "Radio"}}).empty());

        TControlObjectConexionRemota* c = openFromMenu();
        QVERIFY(c);
        c->RelayListenPort = 0;  // a free port on this shared machine
        // Made before any wait, so the signal cannot slip by while events are being handled.
        QSignalSpy loaded(c, SIGNAL(connectionLoaded()));
        // On failure the collected messages are printed, since the reason is often in one of them.
        QVERIFY2(WaitFor([&] { return loaded.count() > 0; }),
                 qPrintable(QStringList(m_messages.begin(), m_messages.end()).join(" | ")));
        QCOMPARE(labelText(c->Form, "pnlCaption"),
                 QStringLiteral("Conexión A pedido a Casa Central"));
        auto* combo = c->Form->findChild<QComboBox*>(QStringLiteral("Conexion"));
        QCOMPARE(combo->currentText(), QStringLiteral("Conexión de Red"));
        SaveWindowShot(c->Form, "remote_connection_window");

        QSignalSpy finished(c, SIGNAL(exchangeFinished(bool)));
        // Starts as true, so the later check passes only if the dialog was seen and had no error
        // text.
        bool failed = true;
        const std::vector<int> shown = exchange(c, "TBTDETAIL", &failed);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(!failed);
        QCOMPARE(shown.size(), size_t(6));
        qInfo() << "shown" << shown;
        // Received: the phone kind applied, the node change refused.
        QCOMPARE(shown[0], shown[1] + shown[2]);
        QVERIFY(shown[1] >= 1);
        // The refused one is the change of NODE-X.
        QCOMPARE(shown[2], 1);
        QCOMPARE(shown[3], shown[4] + shown[5]);
        QVERIFY(shown[4] >= 1);
        QCOMPARE(shown[5], 0);
        // The relay carried it and is closed; the window is idle again.
        QVERIFY(c->Relay.Forwarded() >= 1);
        QVERIFY(!c->Relay.IsOpen());
        QVERIFY(c->Form->findChild<QAction*>(QStringLiteral("mnuConectar"))->isEnabled());
        QVERIFY(c->Form->findChild<QToolBar*>(QStringLiteral("Status"))->isHidden());

        // "&Detalle": the report from the exchange's start lists them.
        reports::TControlObjectPROCESSED_MESSAGES* report = nullptr;
        // The report opens and loads on its own time, so the search through the windows is
        // repeated until its rows are there.
        QVERIFY(WaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* form = qobject_cast<TBaseForm*>(w);
                if (form && form->objectName() == "TFrmPROCESSED_MESSAGES")
                    report = qobject_cast<reports::TControlObjectPROCESSED_MESSAGES*>(
                        form->ControlObject());
            }
            return report && report->GridDataSet && report->GridDataSet->rowCount() >= 2;
        }));
        const size_t rows = report->GridDataSet->rowCount();
        // One row per message in either direction: with two received and one sent, the report has
        // three.
        QCOMPARE(rows, size_t(shown[0] + shown[3]));
        int refused = 0;
        const int status = report->GridDataSet->fieldIndex("PROCESS_STATUS");
        for (size_t row = 0; row < rows; ++row)
            refused += report->GridDataSet->cellAsString(row, status) == "F";
        QCOMPARE(refused, 1);
        // They open by time of processing, ascending, as the report orders
        // them; the "Procesado" ticks print as words.
        QHeaderView* header = report->GridView->horizontalHeader();
        // The header only knows a column's position; the model's column list turns it into the
        // field name.
        QCOMPARE(report->Model->Columns()[size_t(header->sortIndicatorSection())].Field,
                 std::string("PROCESS_DATETIME"));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        double previous = -1e9;
        for (int row = 0; row < report->Proxy->rowCount(); ++row) {
            // Read through the proxy, which holds the order on screen, and by the sort role, which
            // gives a number where the display text would not compare as a time.
            const double at = report->Proxy->index(row, header->sortIndicatorSection())
                                  .data(TMemTableModel::kSortRole)
                                  .toDouble();
            // Equal times are allowed, as two messages may be processed at the same moment.
            QVERIFY2(at >= previous, qPrintable(QString::number(row)));
            previous = at;
        }
        QTemporaryDir paper;
        const QString pdf = paper.filePath(QStringLiteral("processed.pdf"));
        QVERIFY(report->PrintToPdf(pdf) >= 1);
        QProcess extract;
        // The dash sends the extracted text to standard output, where it is read back.
        extract.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY2(extract.waitForStarted(5000), "pdftotext (poppler-utils) is missing");
        QVERIFY(extract.waitForFinished(20000));
        const QString printed = QString::fromUtf8(extract.readAllStandardOutput());
        // The word boundaries keep "Nodo" and similar words from counting as the "No" of the
        // refused message.
        QVERIFY2(printed.count(QRegularExpression(QStringLiteral("\\bNo\\b"))) >= 1,
                 qPrintable(printed));
        // All rows but the refused one print "Sí": with three rows at least two are expected.
        QVERIFY2(printed.count(QStringLiteral("Sí")) >= int(rows) - 1, qPrintable(printed));
        report->Form->resize(1000, 400);
        SaveWindowShot(report->Form, "processed_messages_report");
        report->Form->close();

        // Nothing new: a second exchange moves nothing.
        const std::vector<int> again = exchange(c, "TBTOK");
        // Six zeros. The refused change is not sent again either; it stays with B until it is
        // replayed.
        QCOMPARE(again, std::vector<int>(6, 0));
        c->Form->close();
    }

    // Needs the message the previous test left at B, so it cannot run alone.
    void aPendingMessageIsReplayedFromItsWindow() {
        auto* list = TControlObject::Browse(ClassOf<TControlObjectPENDANT_MESSAGES>(),
                                            &TFrmDetallePENDANT_MESSAGES, -1, true);
        QVERIFY(list);
        QVERIFY(WaitFor([&] { return list->GridDataSet && list->GridDataSet->rowCount() == 1; }));
        // The window's one action is the replay, reached below as Items(0) and applied to the
        // selected row.
        QCOMPARE(list->Actions.Count(), 1);
        list->SelectRow(0);
        SaveWindowShot(list->Form, "pending_messages_window");
        // Node X is still missing here: the replay fails and the row stays.
        list->Actions.Items(0)->OnExecute(nullptr);
        QVERIFY(WaitFor([&] { return !m_messages.empty(); }));
        QCOMPARE(m_messages.back(),
                 QStringLiteral("No se pudo procesar el mensaje; sigue pendiente."));
        // The node arrives; the replay applies.
        QCOMPARE(add(*m_clientB, "NODES_ADD",
                     {{"UUID", "NODE-X"}, {"BRANCH_UUID", "BR-A"}, {"DESCRIPTION", "Llega X"}}),
                 std::string("NODE-X"));
        // Without the clear the wait below would end at once on the message of the failed replay.
        m_messages.clear();
        list->Actions.Items(0)->OnExecute(nullptr);
        QVERIFY(WaitFor([&] { return !m_messages.empty(); }));
        QCOMPARE(m_messages.back(), QStringLiteral("Se ha procesado el mensaje Correctamente!"));
        m_clientB->RequestMessage().Clear();
        // Asks the server itself and not the window, so the pending row is known to be gone from
        // B.
        QVERIFY(m_clientB->QueryServerSync("PENDANT_MESSAGES_INFO", 10));
        QCOMPARE(m_clientB->ReplyMessage().Dataset(0).rowCount(), size_t(0));
        m_clientB->RequestMessage().Clear();
        m_clientB->RequestMessage().SetAsString("SQL_UUID", "NODE-X");
        QVERIFY(m_clientB->QueryServerSync("NODES_INFO", 10));
        // The text from A's update and not "Llega X": the replay changed the row and did not
        // merely drop the message.
        QCOMPARE(protocol::trimWhitespace(m_clientB->ReplyMessage().Dataset(0).cellAsString(
                     0, m_clientB->ReplyMessage().Dataset(0).fieldIndex("DESCRIPTION"))),
                 std::string("Solo en A, cambiado"));
        list->Form->close();
    }

    void aDialledEntryIsHungUpAndAVanishedOneGivesAMessage() {
        auto fake = std::make_shared<platform::FakeDialUp>();
        fake->addEntry("Modem Central");
        // Set before the window opens, so its list can hold the entry. Each call makes a new
        // layer, but all of them lead to the one fake and its counters.
        SetDialUpFactory([fake] { return std::make_unique<SharedDialUp>(fake); });
        // Gives A one new message, so the exchange over the modem has exactly one to apply.
        QVERIFY(!add(*m_clientA, "PHONE_KINDS_ADD", {{"DESCRIPTION", "Por modem"}}).empty());

        TControlObjectConexionRemota* c = openFromMenu();
        QVERIFY(c);
        c->RelayListenPort = 0;
        QSignalSpy loaded(c, SIGNAL(connectionLoaded()));
        QVERIFY2(WaitFor([&] { return loaded.count() > 0; }),
                 qPrintable(QStringList(m_messages.begin(), m_messages.end()).join(" | ")));
        auto* combo = c->Form->findChild<QComboBox*>(QStringLiteral("Conexion"));
        // The network connection at index 0 and the phonebook entry at index 1.
        QCOMPARE(combo->count(), 2);
        combo->setCurrentIndex(1);
        QSignalSpy idle(c, SIGNAL(idle()));
        const std::vector<int> shown = exchange(c, "TBTOK");
        QCOMPARE(shown.size(), size_t(6));
        QCOMPARE(shown[1], 1);
        QCOMPARE(fake->dials(), 1);
        // Hung up after the reply; the window resets once the line is down.
        QCOMPARE(fake->hangUps(), 1);
        // The line goes down after the result was shown, so the reset is waited for and not
        // assumed.
        QVERIFY(WaitFor([&] { return idle.count() > 0; }, 10000));
        QVERIFY(combo->isEnabled());

        // An entry dialled outside the program: used, never hung up.
        fake->setConnected("Modem Central", true);
        // The entry is selected again before each attempt.
        combo->setCurrentIndex(1);
        exchange(c, "TBTOK");
        // Both counters stay at 1: the open line was used without a dial and left open, because
        // the program hangs up only what it dialled.
        QCOMPARE(fake->dials(), 1);
        QCOMPARE(fake->hangUps(), 1);
        fake->setConnected("Modem Central", false);

        // A dial that fails: its text for a while, then the window resets.
        fake->setDialError("Modem Central", 678);
        combo->setCurrentIndex(1);
        // Earlier exchanges have already raised this signal, so only a count above this one
        // belongs to the failed dial.
        const int idleBefore = idle.count();
        // Called directly and not through exchange(), which would wait for a result dialog that a
        // failed dial does not show.
        c->Connect();
        auto* statusText = c->Form->findChild<QLabel*>(QStringLiteral("mnuStatusText"));
        QVERIFY(
            WaitFor([&] { return statusText->text().contains(QStringLiteral("(678)")); }, 5000));
        QCOMPARE(statusText->text(),
                 QStringLiteral("No se pudo completar la conexión. Código de Error: El equipo "
                                "remoto no responde. (678)"));
        // The window stays busy while the error text is on show and is freed only with the idle
        // signal.
        QVERIFY(c->Busy());
        QVERIFY(WaitFor([&] { return idle.count() > idleBefore; }, 8000));
        QVERIFY(!c->Busy());
        // The failed attempt counts as a dial too.
        QCOMPARE(fake->dials(), 2);

        // The entry leaves the phonebook before "Comenzar Conexión".
        fake->removeEntry("Modem Central");
        combo->setCurrentIndex(1);
        m_messages.clear();
        c->Connect();
        // No wait is needed: the missing entry is noticed within Connect(), before anything is
        // dialled.
        QCOMPARE(m_messages.size(), size_t(1));
        QVERIFY(m_messages.front().contains(QStringLiteral("ya no existe")));
        QVERIFY(!c->Busy());
        // The list was refreshed as well, so only the network connection is left to choose.
        QCOMPARE(combo->count(), 1);
        c->Form->close();
        // Windows opened by later tests should not see this fake.
        SetDialUpFactory(nullptr);
    }

    void detenerCutsTheRelayOfARunningExchange() {
        // A "node" that takes the connection and never answers.
        const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 again, read back by getsockname below.
        QCOMPARE(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        QCOMPARE(::listen(silent, 4), 0);
        socklen_t length = sizeof(address);
        ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);

        TControlObjectConexionRemota* c = openFromMenu();
        QVERIFY(c);
        c->RelayListenPort = 0;
        QSignalSpy loaded(c, SIGNAL(connectionLoaded()));
        QVERIFY(WaitFor([&] { return loaded.count() > 0; }));
        // Points this window's relay at the silent socket instead of A. It must be set before
        // Connect(), which opens the relay.
        c->RemoteServer = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        QSignalSpy finished(c, SIGNAL(exchangeFinished(bool)));
        c->Connect();
        QVERIFY(c->Relay.IsOpen());
        // B's server came through the relay and waits for the silent node.
        QVERIFY(WaitFor([&] { return c->Relay.Forwarded() == 1; }, 10000));
        // The relay has already forwarded one connection, so one is waiting here.
        const int accepted = ::accept(silent, nullptr, nullptr);
        QVERIFY(accepted >= 0);
        timeval deadline{5, 0};
        ::setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof(deadline));
        // The checks after this come without a wait: the stop has closed the relay and freed the
        // window by the time trigger() returns.
        c->Form->findChild<QAction*>(QStringLiteral("mnuStop"))->trigger();
        QVERIFY(!c->Relay.IsOpen());
        QVERIFY(!c->Busy());
        QVERIFY(c->Form->findChild<QAction*>(QStringLiteral("mnuConectar"))->isEnabled());
        // The relay's side of the node connection is gone (end of stream).
        char buffer[256];
        ssize_t n = 0;
        // Reads away what B's server sent before the stop. Only a final 0 means that the relay
        // closed its side; the deadline would leave -1.
        while ((n = ::recv(accepted, buffer, sizeof(buffer), 0)) > 0) {
        }
        QCOMPARE(n, ssize_t(0));
        ::close(accepted);
        ::close(silent);
        // The cancelled request shows no result.
        QTest::qWait(200);
        // The short wait gives a late reply time to arrive. A cancelled exchange must not report
        // an end, neither good nor bad.
        QCOMPARE(finished.count(), 0);
        c->Form->close();
    }

    void aDiskLinkIsShownButNotStarted() {
        // Opened by its UUID, since the menu entry leads to the link that can be started and not
        // to this one.
        auto* c = TControlObjectConexionRemota::OpenConnection("LINK-DISK");
        QVERIFY(c);
        QSignalSpy loaded(c, SIGNAL(connectionLoaded()));
        QVERIFY(WaitFor([&] { return loaded.count() > 0; }));
        QCOMPARE(c->Form->findChild<QStackedWidget*>(QStringLiteral("Paginas"))->currentIndex(), 0);
        QAction* start = c->Form->findChild<QAction*>(QStringLiteral("mnuConectar"));
        auto* status = c->Form->findChild<QToolBar*>(QStringLiteral("Status"));
        start->trigger();
        // The start only changes the window's state, with the action disabled and the status bar
        // shown. No relay opens, and the stop below puts both back.
        QVERIFY(!start->isEnabled());
        QVERIFY(!status->isHidden());
        QVERIFY(!c->Relay.IsOpen());
        c->Form->findChild<QAction*>(QStringLiteral("mnuStop"))->trigger();
        QVERIFY(start->isEnabled());
        QVERIFY(status->isHidden());
        QCOMPARE(c->Relay.Forwarded(), 0);
        c->Form->close();
    }

    void theMenuEntryOnTheAnsweringNodeOpensNothing() {
        // Node A is the link's server end: it starts no connection.
        SetCurrentClient(m_clientA.get());
        TControlObjectCONEXION_REMOTA::StartRemoteConnection();
        // Restored before the checks, because a failed QCOMPARE leaves the slot at once and would
        // leave A current for the tests that follow.
        SetCurrentClient(m_clientB.get());
        QCOMPARE(m_messages.size(), size_t(1));
        QCOMPARE(
            m_messages.front(),
            QStringLiteral(
                "No hay conexiones remotas configuradas para ser comenzadas desde este nodo."));
    }

    // The link's secret typed on its row at each site (a click into the
    // field, then keys): what is typed replaces the placeholder whole, so
    // the two sites prove the same secret; while only one site has it, the
    // exchange is refused.
    void aSecretTypedAtBothSitesIsTheOneTheyProve() {
        const QString secret = QStringLiteral("Nueva clave compartida");
        // Reports through its result, so QVERIFY stays in the slot itself, where a failure ends
        // the whole test.
        auto retype = [&](TBaseClient* client) {
            SetCurrentClient(client);
            auto* edit = TControlObject::Edit(ClassOf<TControlObjectNODES_LINKS>(),
                                              &TFrmDetalleNODES_LINKS, "LINK-AB", nullptr, false);
            if (!edit) return false;
            auto* field = edit->Frame->findChild<QLineEdit*>(QStringLiteral("CONNECTION_PASSWORD"));
            // Waits until both the address and the placeholder are there. Text typed before the
            // row has arrived could be overwritten by it.
            const bool loaded = WaitFor([&] {
                return !edit->Frame->findChild<QLineEdit*>(QStringLiteral("SERVER_NETWORK_NAME"))
                            ->text()
                            .isEmpty() &&
                       field->text() == QString::fromLatin1(kSecretPlaceholder);
            });
            TypeInto(edit->Frame, "CONNECTION_PASSWORD", secret);
            // An exact match, so nothing of the placeholder may be left before or after the typed
            // text.
            const bool typed = field->text() == secret;
            const bool saved = SaveWindow(edit);
            SetCurrentClient(m_clientB.get());
            if (!(loaded && typed && saved))
                qWarning() << "loaded" << loaded << "typed" << typed << "saved" << saved
                           << QStringList(m_messages.begin(), m_messages.end()).join(" | ");
            return loaded && typed && saved;
        };
        // Runs one exchange and hands back whether it failed. If the window or the dialog never
        // appears, `failed` keeps the caller's value, so each caller first sets the one that would
        // fail its check.
        auto run = [&](bool* failed) {
            TControlObjectConexionRemota* c = openFromMenu();
            if (!c) return;
            c->RelayListenPort = 0;
            QSignalSpy loaded(c, SIGNAL(connectionLoaded()));
            WaitFor([&] { return loaded.count() > 0; });
            exchange(c, "TBTOK", failed);
            c->Form->close();
        };
        // Only B has the new secret now while A still holds the old one, so the first run has to
        // be refused.
        QVERIFY(retype(m_clientB.get()));
        bool failed = false;
        run(&failed);
        QVERIFY(failed);
        // With the same text saved at A the two ends agree again, and the same exchange goes
        // through.
        QVERIFY(retype(m_clientA.get()));
        failed = true;
        run(&failed);
        QVERIFY2(!failed,
                 qPrintable(QStringList(m_messages.begin(), m_messages.end()).join(" | ")));
    }

    void aPeerThatDoesNotAnswerEndsAsAnError() {
        // A stops: B's exchange fails, and the result says so.
        m_clientA.reset();
        // A stays down from here on, and its client is already gone, so a test that needs A must
        // be declared before this one.
        m_a->server->terminate(std::chrono::seconds(60));
        TControlObjectConexionRemota* c = openFromMenu();
        QVERIFY(c);
        c->RelayListenPort = 0;
        QSignalSpy loaded(c, SIGNAL(connectionLoaded()));
        QVERIFY2(WaitFor([&] { return loaded.count() > 0; }),
                 qPrintable(QStringList(m_messages.begin(), m_messages.end()).join(" | ")));
        QSignalSpy finished(c, SIGNAL(exchangeFinished(bool)));
        bool failed = false;
        QString text;
        exchange(c, "TBTOK", &failed, &text);
        QCOMPARE(finished.count(), 1);
        // The signal carries the outcome: false here, true in the first exchange.
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(failed);
        // The result must give a reason that can be read, not just an empty label.
        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(text));
        QVERIFY(!c->Relay.IsOpen());
        c->Form->close();
    }

    void theMenuEntryNeedsItsRight() {
        // Created through B's administrator client, since A no longer runs.
        QVERIFY(!AddUser(*m_clientB, "Sin Permiso", "sinpermiso", "clave1").empty());
        auto plain = std::make_unique<TBaseClient>();
        TBaseClient::Options o;
        o.useSavedAddress = false;
        QVERIFY(plain->CreateConnection(m_b->port, "127.0.0.1", o));
        QVERIFY(LoginSync(*plain, "sinpermiso", "clave1"));
        // Takes this user's own permissions from the login reply, so the menu check works with
        // real data from the server and not with an empty session.
        SysConfigOf(*plain).SetPermissions(DetachDataset(plain->ReplyMessage(), 0));
        SetCurrentClient(plain.get());
        TControlObjectCONEXION_REMOTA::StartRemoteConnection();
        // Switched back before the checks and before `plain` is destroyed at the end of the slot,
        // so the current client is never left dangling.
        SetCurrentClient(m_clientB.get());
        QCOMPARE(m_messages.size(), size_t(1));
        QCOMPARE(m_messages.front(), QString::fromUtf8(kNoRightsText));
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    // The tests open real windows, so this needs a QApplication and not just a QCoreApplication,
    // and it must exist before the first widget.
    QApplication app(argc, argv);
    RemoteConnectionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "remote_connection_test.moc"
