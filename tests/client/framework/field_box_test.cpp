// After an error box the user is where the box says: a box that names a
// field leaves the focus in it with its whole text selected, so what he
// types next goes there; the server's refusal of the record leaves him in
// the field he was in, as he left it. Real boxes answered with Enter, real
// keys to the focused control, against a real Server, in "Agregar
// enrolamiento de empleado": "Falta completar el campo "Empleado"."; a
// name "Empleado:" finds nobody for; a card another employee holds. Each
// card is read back from the server with its holder.
// QUILTERA_SHOT_DIR, when set, keeps pictures of the windows.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <map>

#include "client/app/main_form.h"
#include "client/app/window_units.h"
#include "client/framework/am_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/session/sys_config.h"
#include "client/staff/staff_catalogues.h"
#include "tests/client/reports/report_test_support.h"
#include "tests/client/support/client_test_accounts.h"
#include "tests/client/support/client_test_session.h"
#include "tests/client/support/typing_steps.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::testing;
using client_test::focusIn;
using client_test::focusName;
using client_test::keyHere;
using client_test::typeHere;

class FieldBoxTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    std::unique_ptr<TBaseClient> m_admin;
    std::vector<QString> m_messages;
    std::string m_first;   // "CAJA UNO", card 9801
    std::string m_second;  // "CAJA DOS"
    std::unique_ptr<TMainForm> m_main;
    std::unique_ptr<THostedWindows> m_hosted;
    TControlObject* m_card = nullptr;
    QSpinBox* m_number = nullptr;
    QLineEdit* m_employee = nullptr;

    // "Enrolamiento de Empleados" > "Agregar" (F3) in the main window: the
    // new card's window, on "Numero:".
    bool openCardWindow() {
        m_main->Action(QStringLiteral("MnuTarjetaClick"))->trigger();
        QMdiSubWindow* gridSub = NewestChild(*m_main);
        auto* grid = gridSub ? qobject_cast<TBaseForm*>(gridSub->widget()) : nullptr;
        if (!grid || !WaitFor([&] { return grid->ControlObject()->GridDataSet != nullptr; }) ||
            !WaitFor([&] { return QApplication::focusWidget() != nullptr; }))
            return false;
        keyHere(Qt::Key_F3);
        QMdiSubWindow* sub = NewestChild(*m_main);
        auto* form = sub ? qobject_cast<TFrmAMBase*>(sub->widget()) : nullptr;
        m_card = form ? form->ControlObject() : nullptr;
        if (!m_card) return false;
        m_number = qobject_cast<QSpinBox*>(m_card->ControlByName("CARD_NUMBER"));
        m_employee = qobject_cast<QLineEdit*>(m_card->ControlByName("EMPLOYEE_NAME"));
        return m_number && m_employee && WaitFor([&] { return focusIn(m_number); }, 5000);
    }

    // Presses `key` where the focus is; the real box that comes up is
    // answered with Enter. Its text ("" when none came), the window active
    // again as the window manager leaves it.
    QString boxAfter(Qt::Key key) {
        RealMessageBoxes boxes(
            [this](const QString&, const QString& text) { m_messages.push_back(text); },
            Qt::Key_Return);
        keyHere(key);
        WaitFor([&] { return !boxes.texts.isEmpty() && !QApplication::activeModalWidget(); },
                10000);
        const QString text = boxes.texts.isEmpty() ? QString() : boxes.texts.front();
        ShowActive(m_main.get());
        return text;
    }

    void saveAndExpect(const char* card, const std::string& holder) {
        QSignalSpy saved(m_card, SIGNAL(saved()));
        keyHere(Qt::Key_F10);
        QVERIFY2(WaitFor([&] { return saved.count() == 1; }),
                 m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QCOMPARE(CardHolders(*m_admin)[card], holder);
    }

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        SetConfirmationSink([](const QString&) { return true; });
        QVERIFY(StartAdminWorld(m_world, m_admin));
        SysConfigOf(*m_admin).PersonID = kAdministratorPersonId;
        m_first = AddEmployee(*m_admin, "CAJA UNO", 9801);
        m_second = AddEmployee(*m_admin, "CAJA DOS", 9802);
        QVERIFY(!m_first.empty() && !m_second.empty());
        m_main = std::make_unique<TMainForm>(*m_admin);
        m_hosted = std::make_unique<THostedWindows>(m_main.get());
        InstallWindowUnits(*m_main);
        m_main->resize(1366, 768);
        m_main->show();
        QVERIFY(ShowActive(m_main.get()));
    }
    void cleanupTestCase() {
        if (m_main) m_main->CloseChildren();
        QCoreApplication::processEvents();
        m_hosted.reset();
        m_main.reset();
        StopAdminWorld(m_world, m_admin);
    }
    void init() {
        m_messages.clear();
        // Each case opens the list anew, with no window of the last one.
        m_main->CloseChildren();
        WaitFor([&] { return m_main->MdiArea()->subWindowList().isEmpty(); }, 5000);
    }

    // F10 with "Empleado:" empty: the box names it, and the name typed
    // next goes into it, not into "Numero:".
    void theRequiredBoxLeavesTheUserInTheFieldItNames() {
        QVERIFY(openCardWindow());
        typeHere(QStringLiteral("9811"));
        const QString box = boxAfter(Qt::Key_F10);
        QCOMPARE(box, QStringLiteral("Falta completar el campo \"Empleado\"."));
        QVERIFY2(focusIn(m_employee), qPrintable(focusName()));
        SaveWindowShot(m_main.get(), "field_after_required_box");
        typeHere(QStringLiteral("CAJA UNO"));
        QCOMPARE(m_number->value(), 9811);
        keyHere(Qt::Key_Return);
        saveAndExpect("9811", m_first);
    }

    // A name that finds nobody: the box comes up after the user moved on
    // with Enter; he is back in "Empleado:" with the name selected, and
    // the right one typed over it is found.
    void theNotFoundBoxLeavesTheUserInTheLookupSelected() {
        QVERIFY(openCardWindow());
        typeHere(QStringLiteral("9812"));
        QTest::mouseClick(m_employee, Qt::LeftButton);
        typeHere(QStringLiteral("NADIE TAL"));
        const QString box = boxAfter(Qt::Key_Return);
        QVERIFY2(box.contains(QStringLiteral("No se ha encontrado")), qPrintable(box));
        QVERIFY2(focusIn(m_employee), qPrintable(focusName()));
        QCOMPARE(m_employee->selectedText(), QStringLiteral("NADIE TAL"));
        SaveWindowShot(m_main.get(), "field_after_not_found_box");
        typeHere(QStringLiteral("CAJA DOS"));
        keyHere(Qt::Key_Return);
        saveAndExpect("9812", m_second);
    }

    // Card 9801 is CAJA UNO's: the server refuses it for CAJA DOS. The
    // user pressed F10 in "Numero:" and is back there, his caret where he
    // left it: Backspace and 3 make it 9803, which is stored.
    void theServersRefusalLeavesTheUserWhereHeWas() {
        QVERIFY(openCardWindow());
        QTest::mouseClick(m_employee, Qt::LeftButton);
        typeHere(QStringLiteral("CAJA DOS"));
        keyHere(Qt::Key_Return);
        QVERIFY(WaitFor([&] { return m_employee->text() == QStringLiteral("CAJA DOS"); }));
        QLineEdit* line = client_test::lineOf(m_number);
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() - 3, line->height() / 2));
        QVERIFY(focusIn(m_number));
        keyHere(Qt::Key_End);
        typeHere(QStringLiteral("9801"));
        QCOMPARE(m_number->value(), 9801);
        const QString box = boxAfter(Qt::Key_F10);
        QVERIFY2(box.contains(QStringLiteral("ya esta activa")), qPrintable(box));
        QVERIFY2(focusIn(m_number), qPrintable(focusName()));
        SaveWindowShot(m_main.get(), "field_after_refusal_box");
        keyHere(Qt::Key_Backspace);
        typeHere(QStringLiteral("3"));
        QCOMPARE(m_number->value(), 9803);
        saveAndExpect("9803", m_second);
        QCOMPARE(CardHolders(*m_admin)["9801"], m_first);
    }

    // Tab out of "Empleado:", the last field, leaves the user in no field;
    // "Ok" refused: he is in the first field, "Numero:", its number
    // selected, and what he types goes there.
    void theServersRefusalOutOfAnyFieldLeavesTheUserInTheFirst() {
        QVERIFY(openCardWindow());
        typeHere(QStringLiteral("9801"));
        QTest::mouseClick(m_employee, Qt::LeftButton);
        typeHere(QStringLiteral("CAJA DOS"));
        keyHere(Qt::Key_Tab);
        QVERIFY(WaitFor([&] { return m_employee->text() == QStringLiteral("CAJA DOS"); }));
        QVERIFY(!focusIn(m_employee));
        const QString box = boxAfter(Qt::Key_F10);
        QVERIFY2(box.contains(QStringLiteral("ya esta activa")), qPrintable(box));
        QVERIFY2(focusIn(m_number), qPrintable(focusName()));
        typeHere(QStringLiteral("9804"));
        QCOMPARE(m_number->value(), 9804);
        saveAndExpect("9804", m_second);
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    FieldBoxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "field_box_test.moc"
