// Contextual actions in a grid window's pop-up menu and contextual bar, the
// contextual slots shown by behaviour bits and row status, and push
// processors chosen by command or trigger parameter.

#include "client/framework/contextual_actions.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QTableView>
#include <QToolBar>
#include <QtTest>

using namespace client;

namespace {

// Exercises three parts of the contextual layer with small test doubles and no server. An action
// added to the list becomes a menu entry and a bar item that share one handler, so a counter in
// the action shows triggers from either place. Named window actions are then shown or hidden from
// a bit mask and a row status. Last, recorders stand in for push processors and keep the command
// names that reached them.
class CountingAction : public TcustomContextualAction {
  public:
    explicit CountingAction(TControlObject* owner) : TcustomContextualAction(owner) {
        Caption = QStringLiteral("Crear feriados");
        OnExecute = [this](QObject*) { ++runs; };
    }
    bool IsEnabled() const override { return enabled; }
    int runs = 0;
    bool enabled = true;
};

// Sets neither caption nor handler and keeps the inherited IsEnabled, so it shows the base class
// defaults: the "Desconocido!" text, a trigger that does nothing and an enabled item.
class PlainAction : public TcustomContextualAction {
  public:
    using TcustomContextualAction::TcustomContextualAction;
};

class Recorder : public TMessageProcessor {
  public:
    // Keeps the command name in order of arrival, so a comparison with a list checks which pushes
    // came, how many and in what order.
    void Process(protocol::TClientServerMessage& m) override {
        seen.push_back(m.GetAsString("Server"));
    }
    std::vector<std::string> seen;
};

}  // namespace

class ContextualActionsTest : public QObject {
    Q_OBJECT

  private slots:
    void actionsBecomePopUpButtonsAndBarItems() {
        QMainWindow window;
        auto* grid = new QTableView(&window);
        grid->setObjectName(QStringLiteral("MainGrid"));
        window.setCentralWidget(grid);
        TContextualActions actions;
        auto& counting = actions.Add<CountingAction>(nullptr);
        actions.Add<PlainAction>(nullptr);
        actions.BuildItems(&window);

        auto* popUp = window.findChild<QMenu*>(QStringLiteral("ActionPopUp"));
        auto* bar = window.findChild<QToolBar*>(QStringLiteral("Contextual"));
        QVERIFY(popUp && bar);
        // Two actions give three entries, because a separator precedes them. The bar has no
        // separator, so the indexes differ by one: popUp 1 and bar 0 are the same action.
        QCOMPARE(popUp->actions().size(), 3);
        QVERIFY(popUp->actions()[0]->isSeparator());
        QCOMPARE(popUp->actions()[1]->text(), QStringLiteral("Crear feriados"));
        QCOMPARE(popUp->actions()[2]->text(), QStringLiteral("Desconocido!"));
        QCOMPARE(bar->actions().size(), 2);
        QCOMPARE(actions.BarComponentCount(), 4);
        QCOMPARE(grid->contextMenuPolicy(), Qt::CustomContextMenu);

        popUp->actions()[1]->trigger();
        bar->actions()[0]->trigger();
        bar->actions()[1]->trigger();  // no OnExecute: nothing
        QCOMPARE(counting.runs, 2);

        // The same false answer from IsEnabled shows differently in the two places: the menu entry
        // is hidden, while the bar item is disabled. The second action must stay enabled, so the
        // update works per action.
        counting.enabled = false;
        actions.UpdateItems();
        QVERIFY(!popUp->actions()[1]->isVisible());
        QVERIFY(!bar->actions()[0]->isEnabled());
        QVERIFY(bar->actions()[1]->isEnabled());
    }

    void slotsFollowBehaviourAndStatus_data() {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("shown");
        // 0x2c00 is 0x2000 + 0x0800 + 0x0400: three bits set and three slots shown.
        QTest::newRow("employees")
            << 0x2c00 << "A"
            << QStringList{"COAADDEMPLOYEEOBSERVATION", "ACTADDEMPLOYEEACCESS",
                           "COAEMPLOYEEOBSERVATIONS"};
        QTest::newRow("annul, active row") << 0x0004 << "A" << QStringList{"COAANNUL", "ACTANNUL"};
        // Same bits as the row above with another status: the behaviour alone does not show a
        // slot, the status must allow it too.
        QTest::newRow("annul, deleted row") << 0x0004 << "D" << QStringList{};
        QTest::newRow("default") << 0x0002 << "A" << QStringList{};
    }
    void slotsFollowBehaviourAndStatus() {
        QFETCH(int, behaviour);
        QFETCH(QString, status);
        QFETCH(QStringList, shown);
        QMainWindow window;
        // "ActAnnul" is in mixed case on purpose: the update has to match object names without
        // regard to case. The expected lists are in capitals, hence the toUpper below.
        const QStringList names = {"COAANNUL",
                                   "ActAnnul",
                                   "COAADDEMPLOYEEOBSERVATION",
                                   "ACTADDEMPLOYEEACCESS",
                                   "COAEMPLOYEEOBSERVATIONS",
                                   "COAEMPLOYEEACCESSES",
                                   "COARECEIPTPRINT"};
        for (const QString& name : names) {
            auto* a = new QAction(name, &window);
            a->setObjectName(name);
        }
        UpdateContextualItems(&window, uint16_t(behaviour), status.toStdString());
        for (const QString& name : names) {
            const bool visible = window.findChild<QAction*>(name)->isVisible();
            // Compares for equality, so a slot that is visible without being listed fails just as
            // a missing one does.
            QVERIFY2(visible == shown.contains(name.toUpper()), qPrintable(name));
        }
    }

    void processorsRunByCommandOrTrigger() {
        TMessageProcessors processors(nullptr);
        auto byCommand = std::make_unique<Recorder>();
        byCommand->Commands = {"STOCK_AFFECTED"};
        byCommand->TriggerParameter = "REFRESH";  // not used: it names commands
        auto byTrigger = std::make_unique<Recorder>();
        byTrigger->TriggerParameter = "REFRESH";
        // The raw pointers are taken before the moves empty the unique_ptrs. Moving a unique_ptr
        // leaves the object where it is, so they stay usable while its new owner keeps it.
        Recorder* first = byCommand.get();
        Recorder* second = byTrigger.get();
        processors.Add(std::move(byCommand));
        processors.Add(std::move(byTrigger));
        const struct {
            const char* server;
            bool refresh;
        } pushes[] = {
            {"STOCK_AFFECTED", false}, {"stock_affected", true}, {"EMPLOYEES_ADD", false}};
        // The first push matches the command and reaches only the first recorder. The second
        // differs in case, so it misses the command, and its true REFRESH brings it to the second
        // recorder; the first ignores that flag although it names it. The third matches neither.
        for (const auto& p : pushes) {
            protocol::TClientServerMessage m;
            m.SetAsString("Server", p.server);
            m.SetAsBoolean("REFRESH", p.refresh);
            processors.Process(m);
        }
        QCOMPARE(first->seen, std::vector<std::string>{"STOCK_AFFECTED"});
        QCOMPARE(second->seen, std::vector<std::string>{"stock_affected"});
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ContextualActionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "contextual_actions_test.moc"
