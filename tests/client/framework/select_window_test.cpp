// The select window a lookup opens is worked from the keyboard alone: it
// opens with the focus in its search box, the arrow keys go through its
// rows, a search text typed and Enter searches, Enter on a row chooses it
// and Esc closes it choosing nothing. Against a real Server, in "Agregar
// enrolamiento de empleado": a name typed into "Empleado:" that two
// employees share, then Down and Enter; F4, Esc; F4, a name typed and
// Enter, then Enter on the one row found; a choice made from the window's
// last field, after which what is typed goes to its first; F3 in the list,
// the employee added there chosen by the first Enter. The lookup shows the
// row chosen and the card is stored with it (read back from the server).
// In "Agregar observacion": F4 in "Tipo:" and one Enter at once, in the
// search box, choose the highlighted row, with one kind and with several
// (and after a search that leaves two); the memo "Observación" passes Tab
// and Shift+Tab on, and the date typed after Tab is the observation's
// date, its text stored without a tab character.
// Real keys to the focused control, no click inside the select window.
// QUILTERA_SHOT_DIR, when set, keeps pictures of the windows.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <map>

#include "client/framework/am_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/grid_form.h"
#include "client/framework/mem_table_model.h"
#include "client/session/sys_config.h"
#include "client/staff/staff_catalogues.h"
#include "tests/client/reports/report_test_support.h"
#include "tests/client/support/client_test_accounts.h"
#include "tests/client/support/typing_steps.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::testing;
using client_test::focusIn;
using client_test::focusName;
using client_test::keyHere;
using client_test::typeHere;

namespace {

// The select window in front, once its list is in.
TFrmGrilla* selectWindowWithList() {
    auto* grid = qobject_cast<TFrmGrilla*>(QApplication::activeModalWidget());
    TControlObject* c = grid ? grid->ControlObject() : nullptr;
    if (!c || c->Mode != TControlObjectMode::Select) return nullptr;
    if (!WaitFor([&] { return c->GridDataSet && c->Model && c->Model->rowCount() > 0; }, 10000))
        return nullptr;
    return grid;
}

}  // namespace

class SelectWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    std::unique_ptr<TBaseClient> m_admin;
    std::vector<QString> m_messages;
    std::string m_first;   // "ELEGIR UNO"
    std::string m_second;  // "ELEGIR DOS"
    std::string m_third;   // "BUSCADO TRES"

    // "Agregar enrolamiento de empleado", shown and active, on "Numero:".
    TControlObject* openCardWindow() {
        TControlObject* c = TControlObject::New(ClassOf<staff::TControlObjectEMPLOYEE_CARDS>(),
                                                &staff::TFrmDetalleEMPLOYEE_CARDS, false, nullptr);
        if (!c || !ShowActive(c->Form)) return nullptr;
        auto* number = c->ControlByName("CARD_NUMBER");
        if (!number || !WaitFor([&] { return focusIn(number); }, 5000)) return nullptr;
        return c;
    }

    // How many observation kinds the server lists.
    int KindCount() {
        m_admin->RequestMessage().Clear();
        if (!m_admin->QueryServerSync("EMPLOYEE_OBSERVATIONS_KINDS_INFO", 10)) return -1;
        return static_cast<int>(m_admin->ReplyMessage().Dataset(0).rowCount());
    }

    // F10, and the card read back with its holder.
    void saveAndExpect(TControlObject* c, const char* card, const std::string& holder) {
        QSignalSpy saved(c, SIGNAL(saved()));
        keyHere(Qt::Key_F10);
        QVERIFY2(WaitFor([&] { return saved.count() == 1; }),
                 m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QCOMPARE(CardHolders(*m_admin)[card], holder);
    }

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        QVERIFY(StartAdminWorld(m_world, m_admin));
        SysConfigOf(*m_admin).PersonID = kAdministratorPersonId;
        m_first = AddEmployee(*m_admin, "ELEGIR UNO", 9701);
        m_second = AddEmployee(*m_admin, "ELEGIR DOS", 9702);
        m_third = AddEmployee(*m_admin, "BUSCADO TRES", 9703);
        QVERIFY(!m_first.empty() && !m_second.empty() && !m_third.empty());
    }
    void cleanupTestCase() { StopAdminWorld(m_world, m_admin); }
    void init() { m_messages.clear(); }

    // "Agregar observacion" from the keyboard: the employee typed and
    // Enter; F4 in "Tipo:" with `kinds` observation kinds, `search` typed
    // into "Buscar:" and Enter when given (the list then shows the kinds
    // it names, the focus still in the box), and Enter at once: the
    // highlighted row is chosen, the window closes and the focus moves on
    // to the memo. Shift+Tab back and Tab again, a text, Tab: the focus
    // goes round to "Fecha:", where a date is typed; F10. Read back: the kind chosen,
    // the date typed, the text as typed without a tab character.
    void observationKindChosenByEnterAndTabLeavesTheMemo_data() {
        QTest::addColumn<int>("kinds");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("listed");
        QTest::newRow("one kind") << 1 << QString() << 1;
        QTest::newRow("three kinds") << 3 << QString() << 3;
        QTest::newRow("three kinds, two searched") << 3 << QStringLiteral("VARIAS") << 2;
    }
    void observationKindChosenByEnterAndTabLeavesTheMemo() {
        QFETCH(int, kinds);
        QFETCH(QString, search);
        QFETCH(int, listed);
        static int round = 0;
        ++round;
        // The company starts with one kind of its own.
        static const char* const names[] = {"OBS UNICA", "OBS VARIAS A", "OBS VARIAS B"};
        for (int k = KindCount(); k < kinds; ++k)
            QVERIFY(!AddObservationKind(*m_admin, names[k], 0xFF).empty());
        QCOMPARE(KindCount(), kinds);
        const std::string name = "OBSERVADO " + std::to_string(round);
        const std::string employee = AddEmployee(*m_admin, name, 9800 + round);
        QVERIFY(!employee.empty());

        TControlObject* c =
            TControlObject::New(ClassOf<staff::TControlObjectEMPLOYEE_OBSERVATIONS>(),
                                &staff::TFrmDetalleEMPLOYEE_OBSERVATIONS, false, nullptr);
        QVERIFY(c && ShowActive(c->Form));
        QPointer<QWidget> window = c->Form;
        auto* date = qobject_cast<QDateEdit*>(c->ControlByName("OBSERVATION_DATE"));
        auto* person = qobject_cast<QLineEdit*>(c->ControlByName("EMPLOYEE_NAME"));
        auto* kind = qobject_cast<QLineEdit*>(c->ControlByName("EMPLOYEE_OBSERVATIONS_KIND_DESC"));
        auto* memo = qobject_cast<QPlainTextEdit*>(c->ControlByName("OBSERVATION"));
        QVERIFY(date && person && kind && memo);
        QTest::mouseClick(person, Qt::LeftButton);
        typeHere(QString::fromStdString(name));
        keyHere(Qt::Key_Return);
        QVERIFY2(focusIn(kind), qPrintable(focusName()));
        QVERIFY(WaitFor([&] {
            return c->FieldByName("EMPLOYEE_UUID")->GetValue().toString().trimmed().toStdString() ==
                   employee;
        }));

        int rows = -1;
        QString typedIn = QStringLiteral("no select window");
        std::string highlighted;
        bool closedAtOnce = false;
        WhenModalShows([&](QWidget*) {
            TFrmGrilla* list = selectWindowWithList();
            if (!list) return;
            TControlObject* select = list->ControlObject();
            WaitFor([&] { return focusIn(list->FindKey()); }, 5000);
            if (!search.isEmpty()) {
                QSignalSpy searched(select, SIGNAL(listApplied()));
                typeHere(search);
                keyHere(Qt::Key_Return);
                WaitFor([&] { return searched.count() > 0; }, 10000);
            }
            rows = select->Model->rowCount();
            typedIn = focusIn(list->FindKey()) ? QStringLiteral("FIND_KEY") : focusName();
            highlighted = protocol::trimWhitespace(select->CurrentUUID);
            SaveWindowShot(list, "observation_kinds_list");
            keyHere(Qt::Key_Return);
            closedAtOnce = !list->isVisible();
            if (list->isVisible()) list->CloseWindow();  // not chosen: the test goes on
        });
        keyHere(Qt::Key_F4);
        QVERIFY(WaitFor([&] { return !QApplication::activeModalWidget(); }));
        QCOMPARE(rows, listed);
        QCOMPARE(typedIn, QStringLiteral("FIND_KEY"));
        QVERIFY(!highlighted.empty());
        QVERIFY(closedAtOnce);
        const auto chosenKind = [&] {
            return c->FieldByName("EMPLOYEE_OBSERVATIONS_KIND_UUID")
                ->GetValue()
                .toString()
                .trimmed()
                .toStdString();
        };
        QVERIFY2(WaitFor([&] { return chosenKind() == highlighted; }),
                 qPrintable(QString::fromStdString(chosenKind() + " / " + highlighted) +
                            QStringLiteral(" / ") + kind->text()));
        QVERIFY(!kind->text().isEmpty());

        // Back in front, as the window manager brings it: the choice moved
        // the focus on to the memo, so what is typed goes there.
        QVERIFY(ShowActive(c->Form));
        QVERIFY2(focusIn(memo), qPrintable(focusName()));
        QTest::keyClick(memo, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY2(focusIn(kind), qPrintable(focusName()));
        keyHere(Qt::Key_Tab);
        QVERIFY2(focusIn(memo), qPrintable(focusName()));
        typeHere(QStringLiteral("NOTA"));
        keyHere(Qt::Key_Return);
        typeHere(QStringLiteral("SEGUNDA"));
        keyHere(Qt::Key_Tab);
        QVERIFY2(focusIn(date), qPrintable(focusName()));
        typeHere(QStringLiteral("07/12/2026"));
        QCOMPARE(memo->toPlainText(), QStringLiteral("NOTA\nSEGUNDA"));
        QCOMPARE(date->date(), QDate(2026, 12, 7));
        QSignalSpy saved(c, SIGNAL(saved()));
        keyHere(Qt::Key_F10);
        QVERIFY2(WaitFor([&] { return saved.count() == 1; }),
                 m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(WaitFor([&] { return !window; }));

        m_admin->RequestMessage().Clear();
        QVERIFY(m_admin->QueryServerSync("EMPLOYEE_OBSERVATIONS_INFO", 10));
        const protocol::MemTable stored = m_admin->ReplyMessage().Dataset(0);
        std::string uuid;
        for (size_t r = 0; r < stored.rowCount(); ++r) {
            if (CellText(stored, r, "EMPLOYEE_UUID") != employee) continue;
            QVERIFY(uuid.empty());
            uuid = CellText(stored, r, "UUID");
            QCOMPARE(CellText(stored, r, "EMPLOYEE_OBSERVATIONS_KIND_UUID"), highlighted);
            const double day = stored.cellAsFloat(r, stored.fieldIndex("OBSERVATION_DATE"));
            QCOMPARE(QDate(1899, 12, 30).addDays(static_cast<qint64>(day)), QDate(2026, 12, 7));
        }
        QVERIFY(!uuid.empty());
        // The text, as the server gives the row again to its window.
        std::string out;
        TControlObject* shown =
            TControlObject::Edit(ClassOf<staff::TControlObjectEMPLOYEE_OBSERVATIONS>(),
                                 &staff::TFrmDetalleEMPLOYEE_OBSERVATIONS, uuid, &out, false);
        QVERIFY(shown);
        auto* text = qobject_cast<QPlainTextEdit*>(shown->ControlByName("OBSERVATION"));
        QVERIFY(WaitFor([&] { return !text->toPlainText().isEmpty(); }));
        QCOMPARE(text->toPlainText(), QStringLiteral("NOTA\nSEGUNDA"));
        QVERIFY(!text->toPlainText().contains(QLatin1Char('\t')));
        qobject_cast<TBaseForm*>(shown->Form)->CloseWindow();
        QCoreApplication::processEvents();
    }

    // "ELEGIR" typed into "Empleado:" names two employees: their list
    // opens with the focus in its search box; Down goes to the next row
    // and Enter chooses it.
    void aLookupTypedWithTwoMatchesIsChosenWithDownAndEnter() {
        TControlObject* c = openCardWindow();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        typeHere(QStringLiteral("9711"));
        auto* employee = qobject_cast<QLineEdit*>(c->ControlByName("EMPLOYEE_NAME"));
        QVERIFY(employee);
        QTest::mouseClick(employee, Qt::LeftButton);
        typeHere(QStringLiteral("ELEGIR"));
        QString opened = QStringLiteral("no select window");
        std::string chosen;
        std::string first;
        WhenModalShows([&](QWidget*) {
            TFrmGrilla* list = selectWindowWithList();
            if (!list) return;
            TControlObject* select = list->ControlObject();
            WaitFor([&] { return focusIn(list->FindKey()); }, 5000);
            opened = focusIn(list->FindKey()) ? QStringLiteral("FIND_KEY") : focusName();
            SaveWindowShot(list, "select_window_opened");
            first = select->CurrentUUID;
            keyHere(Qt::Key_Down);
            chosen = select->CurrentUUID;
            keyHere(Qt::Key_Return);
            if (list->isVisible()) list->CloseWindow();  // not chosen: the test goes on
        });
        keyHere(Qt::Key_Return);
        QVERIFY(WaitFor([&] { return !chosen.empty() && !QApplication::activeModalWidget(); }));
        QCOMPARE(opened, QStringLiteral("FIND_KEY"));
        QVERIFY(chosen != first);
        const QString name =
            chosen == m_first ? QStringLiteral("ELEGIR UNO") : QStringLiteral("ELEGIR DOS");
        QVERIFY2(WaitFor([&] { return employee->text() == name; }, 10000),
                 qPrintable(employee->text()));
        QVERIFY(window);
        QVERIFY(ShowActive(c->Form));
        saveAndExpect(c, "9711", chosen);
        QVERIFY(!window || !window->isVisible());
    }

    // "Empleado:" is the card window's last field: "ELEGIR" and Enter
    // there move on to the first field as the list opens; Down and Enter
    // choose, and the "9" typed next lands in "Numero:", whose card is
    // stored with the employee chosen.
    void aChoiceInTheLastFieldLeavesTheFocusInAField() {
        TControlObject* c = openCardWindow();
        QVERIFY(c);
        auto* number = c->ControlByName("CARD_NUMBER");
        auto* employee = qobject_cast<QLineEdit*>(c->ControlByName("EMPLOYEE_NAME"));
        QVERIFY(number && employee);
        QTest::mouseClick(employee, Qt::LeftButton);
        typeHere(QStringLiteral("ELEGIR"));
        std::string chosen;
        WhenModalShows([&](QWidget*) {
            TFrmGrilla* list = selectWindowWithList();
            if (!list) return;
            WaitFor([&] { return focusIn(list->FindKey()); }, 5000);
            keyHere(Qt::Key_Down);
            chosen = list->ControlObject()->CurrentUUID;
            keyHere(Qt::Key_Return);
            if (list->isVisible()) list->CloseWindow();  // not chosen: the test goes on
        });
        keyHere(Qt::Key_Return);
        QVERIFY(WaitFor([&] { return !chosen.empty() && !QApplication::activeModalWidget(); }));
        QVERIFY2(
            WaitFor([&] { return employee->text().startsWith(QStringLiteral("ELEGIR ")); }, 10000),
            qPrintable(employee->text()));
        // Back in front, as the window manager brings it.
        QVERIFY(ShowActive(c->Form));
        QVERIFY2(focusIn(number), qPrintable(focusName()));
        typeHere(QStringLiteral("9"));
        typeHere(QStringLiteral("713"));
        saveAndExpect(c, "9713", chosen);
    }

    // F4 on "Empleado:", F3 in the list: "Agregar empleado" over it, a name
    // and a card typed and F10. Back in the list, the first Enter chooses
    // the employee just added, and the card is stored with him.
    void aRowAddedFromTheListIsChosenByTheFirstEnter() {
        TControlObject* c = openCardWindow();
        QVERIFY(c);
        typeHere(QStringLiteral("9714"));
        auto* employee = qobject_cast<QLineEdit*>(c->ControlByName("EMPLOYEE_NAME"));
        QVERIFY(employee);
        QTest::mouseClick(employee, Qt::LeftButton);
        QString added = QStringLiteral("no select window");
        WhenModalShows([&](QWidget*) {
            TFrmGrilla* list = selectWindowWithList();
            if (!list) return;
            WaitFor([&] { return focusIn(list->FindKey()); }, 5000);
            // "Agregar empleado" comes up over the list (bounded wait).
            QTimer addWindow;
            int tries = 0;
            addWindow.setInterval(20);
            connect(&addWindow, &QTimer::timeout, [&] {
                QPointer<TBaseForm> form =
                    qobject_cast<TBaseForm*>(QApplication::activeModalWidget());
                TControlObject* add = form && form != list ? form->ControlObject() : nullptr;
                if (!add && ++tries < 500) return;
                addWindow.stop();
                if (!add || add->Mode != TControlObjectMode::New) return;
                client_test::typeValue(add->ControlByName("NAME"),
                                       QStringLiteral("AGREGADO LISTA"));
                client_test::typeValue(add->ControlByName("CARD_NUMBER"), QStringLiteral("9724"));
                // "Ok" once the window has all of the employee (his lists too).
                WaitFor([&] { return add->DetailCachesReady(); }, 10000);
                QSignalSpy saved(add, SIGNAL(saved()));
                form->findChild<QAction*>(QStringLiteral("TBTOK"))->trigger();
                WaitFor([&] { return saved.count() == 1; }, 20000);
                if (form && form->isVisible()) form->CloseWindow();
            });
            addWindow.start();
            keyHere(Qt::Key_F3);
            TControlObject* select = list->ControlObject();
            // Back in front, as the window manager brings it.
            ShowActive(list);
            WaitFor([&] { return focusIn(list->MainGrid()); }, 10000);
            added = focusIn(list->MainGrid()) ? QString::fromStdString(select->CurrentUUID)
                                              : focusName();
            keyHere(Qt::Key_Return);
            if (list->isVisible()) list->CloseWindow();  // not chosen: the test goes on
        });
        keyHere(Qt::Key_F4);
        QVERIFY2(
            WaitFor([&] { return employee->text() == QStringLiteral("AGREGADO LISTA"); }, 10000),
            qPrintable(employee->text() + QStringLiteral(" / ") + added));
        const std::string holder = added.toStdString();
        QVERIFY(ShowActive(c->Form));
        saveAndExpect(c, "9714", holder);
        QCOMPARE(CardHolders(*m_admin)["9724"], holder);
    }

    // F4 on "Empleado:" opens the list of every employee; Esc closes it and
    // nothing is chosen. F4 again, "BUSCADO TRES" typed into the search box
    // and Enter leaves one row, which has the focus: Enter chooses it.
    void f4SearchTextAndEnterThenEnterOnTheRow() {
        TControlObject* c = openCardWindow();
        QVERIFY(c);
        typeHere(QStringLiteral("9712"));
        auto* employee = qobject_cast<QLineEdit*>(c->ControlByName("EMPLOYEE_NAME"));
        QVERIFY(employee);
        QTest::mouseClick(employee, Qt::LeftButton);
        bool closed = false;
        WhenModalShows([&](QWidget*) {
            TFrmGrilla* list = selectWindowWithList();
            if (!list) return;
            WaitFor([&] { return focusIn(list->FindKey()); }, 5000);
            keyHere(Qt::Key_Escape);
            closed = !list->isVisible();
            if (!closed) list->CloseWindow();
        });
        keyHere(Qt::Key_F4);
        QVERIFY(closed);
        QVERIFY(employee->text().isEmpty());
        QVERIFY(ShowActive(c->Form));
        QVERIFY(focusIn(employee));

        QString typedIn = QStringLiteral("no select window");
        bool rowFocused = false;
        int rows = -1;
        WhenModalShows([&](QWidget*) {
            TFrmGrilla* list = selectWindowWithList();
            if (!list) return;
            TControlObject* select = list->ControlObject();
            WaitFor([&] { return focusIn(list->FindKey()); }, 5000);
            typedIn = focusIn(list->FindKey()) ? QStringLiteral("FIND_KEY") : focusName();
            typeHere(QStringLiteral("BUSCADO TRES"));
            keyHere(Qt::Key_Return);
            WaitFor([&] { return select->Model->rowCount() == 1 && focusIn(list->MainGrid()); },
                    10000);
            rows = select->Model->rowCount();
            rowFocused = focusIn(list->MainGrid());
            SaveWindowShot(list, "select_window_searched");
            keyHere(Qt::Key_Return);
            if (list->isVisible()) list->CloseWindow();
        });
        keyHere(Qt::Key_F4);
        QCOMPARE(typedIn, QStringLiteral("FIND_KEY"));
        QCOMPARE(rows, 1);
        QVERIFY(rowFocused);
        QVERIFY2(WaitFor([&] { return employee->text() == QStringLiteral("BUSCADO TRES"); }, 10000),
                 qPrintable(employee->text()));
        QVERIFY(ShowActive(c->Form));
        saveAndExpect(c, "9712", m_third);
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    SelectWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "select_window_test.moc"
