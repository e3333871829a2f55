// The password change against a real Server: one row of buttons (its
// bar) and one colon to each caption; the window's own checks
// (typed twice alike, longer than three characters) come before anything is
// sent; the server's refusals (wrong current password, too long) show its
// text and keep the typed texts; a change closes the window, and the old
// password is then refused at login while the new one logs in.

#include "client/security/change_password.h"

#include <QAction>
#include <QApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolBar>
#include <QtTest>

#include "client/framework/client_helpers.h"
#include "tests/client/support/client_test_accounts.h"

using namespace client;
using namespace client::security;
using namespace client::testing;

namespace {

constexpr char kLogin[] = "CLAVEUSER";
// The refusal rows and the key tests give this as the correct current password, so it has to stay
// valid until the last slot replaces it with "nuev".
constexpr char kFirstPassword[] = "primera";

QString u(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

// Qt Test runs the private slots in declaration order against one shared server and user, so the
// slot that really changes the password comes last.
class ChangePasswordTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    // Both clients are declared after m_world, so even without cleanupTestCase they would be
    // destroyed before the server they are connected to.
    std::unique_ptr<TBaseClient> m_admin;
    std::unique_ptr<TBaseClient> m_user;
    std::vector<QString> m_messages;

    // Returns null when no control object comes back or its form is of another class. Callers keep
    // the result in a QPointer, since the window may be destroyed while they still hold it.
    TFrmChangePassword* open() {
        auto* c = TControlObject::OpenForm(ClassOf<TControlObjectChangePassword>(), nullptr, -1,
                                           true, false);
        return c ? qobject_cast<TFrmChangePassword*>(c->Form) : nullptr;
    }
    // Sets the texts directly, without key events, so focus does not move and nothing is
    // submitted.
    static void type(TFrmChangePassword* f, const char* current, const char* fresh,
                     const char* confirm) {
        f->UserPassword()->setText(QString::fromUtf8(current));
        f->NewPassword()->setText(QString::fromUtf8(fresh));
        f->ConfirmPassword()->setText(QString::fromUtf8(confirm));
    }
    // Presses "Aceptar" of the bar and waits for the message box's text.
    QString accept(TFrmChangePassword* f) {
        // Emptied first, or a text left by an earlier step would end the wait at once and be
        // returned as this answer.
        m_messages.clear();
        f->findChild<QAction*>(QStringLiteral("TBTOKPASSWORD"))->trigger();
        // Waiting for the client to be idle as well keeps a request from running on into the next
        // step. On a timeout the result is a null string, which matches none of the expected
        // texts.
        if (!WaitFor([&] { return !m_messages.empty() && !m_user->IsBusy(); })) return {};
        return m_messages.back();
    }

  private slots:
    void initTestCase() {
        // The sink captures this and drops the caption; only the text is compared in these tests.
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        m_world = std::make_unique<ServerWorld>();
        QVERIFY(m_world->ready);
        m_admin = LoggedInClient(*m_world, kAdminUser, kAdminPassword);
        QVERIFY(m_admin);
        const std::string person = AddUser(*m_admin, "Usuario de Clave", kLogin, kFirstPassword);
        QVERIFY(!person.empty());
        // Granted before the user logs in below, so the session starts with the right already in
        // place.
        QVERIFY(SetRights(*m_admin, person, "SI_USER_CHANGEPASS", {{kSkBrowse, kAccessGranted}}));
        m_user = LoggedInClient(*m_world, kLogin, kFirstPassword);
        QVERIFY(m_user);
        // Only a raw pointer is handed over; m_user remains the owner, which is why
        // cleanupTestCase clears the current client before resetting it.
        SetCurrentClient(m_user.get());
    }
    void cleanupTestCase() {
        SetCurrentClient(nullptr);
        m_user.reset();
        m_admin.reset();
        m_world.reset();
    }

    void refusalsKeepTheTypedTexts_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        // Different texts are refused before the length test.
        QTest::newRow("differ") << u(kFirstPassword) << u("abc") << u("abd")
                                << u("La contraseña difiere de la Confirmación.");
        // The boundary from below: the texts agree, so the first check passes, and a length of 3
        // is not greater than 3.
        QTest::newRow("three characters") << u(kFirstPassword) << u("abc") << u("abc")
                                          << u("La contraseña debe ser mayor a 3 caracteres.");
        // Eleven characters pass the window's own checks (alike, longer than 3), so the request is
        // sent and the server's limit of 10 refuses it.
        QTest::newRow("eleven characters, the server's text")
            << u(kFirstPassword) << u("abcdefghijk") << u("abcdefghijk")
            << u("La Contaseña debe tener de entre 4 a 10 caracteres.");
        // "nueva1" is typed twice alike and its 6 characters lie within 4 to 10, which leaves the
        // current password as the sole reason to refuse.
        QTest::newRow("wrong current password, the server's text")
            << u("otra") << u("nueva1") << u("nueva1")
            << u("La contraseña ingresada difiere de la actual.");
    }
    void refusalsKeepTheTypedTexts() {
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        QPointer<TFrmChangePassword> f = open();
        QVERIFY(f);
        type(f, current.toUtf8().constData(), fresh.toUtf8().constData(),
             confirm.toUtf8().constData());
        // The server's texts come after its heading of the failed change.
        const QString shown = accept(f);
        // A window's text must match exactly; a server's text must follow a carriage return, so a
        // message that merely ends in the same words does not pass.
        QVERIFY2(shown == message || shown.endsWith(QLatin1Char('\r') + message),
                 qPrintable(shown));
        // The QPointer turns null if the refusal destroyed the window, so this also guards the
        // reads below.
        QVERIFY(f);
        QCOMPARE(f->UserPassword()->text(), current);
        QCOMPARE(f->NewPassword()->text(), fresh);
        QCOMPARE(f->ConfirmPassword()->text(), confirm);
        f->CloseWindow();
        QCoreApplication::processEvents();
    }

    void enterMovesThroughTheEditsWithoutSending() {
        QPointer<TFrmChangePassword> f = open();
        QVERIFY(f);
        f->show();
        QApplication::setActiveWindow(f);
        // These values would pass the window's checks, so an Enter that submitted by mistake would
        // show up as a message or a busy client.
        type(f, kFirstPassword, "nueva1", "nueva1");
        f->UserPassword()->setFocus();
        QVERIFY(WaitFor([&] { return f->UserPassword()->hasFocus(); }, 2000));
        m_messages.clear();
        QTest::keyClick(f->UserPassword(), Qt::Key_Return);
        QVERIFY(f->NewPassword()->hasFocus());
        // Qt reports the main key as Key_Return and the keypad's as Key_Enter; using both here
        // covers the two.
        QTest::keyClick(f->NewPassword(), Qt::Key_Enter);
        QVERIFY(f->ConfirmPassword()->hasFocus());
        QTest::keyClick(f->ConfirmPassword(), Qt::Key_Return);
        // Lets queued work run first, so a submission posted by the last key would be seen by the
        // checks below.
        QCoreApplication::processEvents();
        QVERIFY(m_messages.empty());
        QVERIFY(!m_user->IsBusy());
        QVERIFY(f);
        f->CloseWindow();
        QCoreApplication::processEvents();
    }

    // One row of buttons, the bar ("Aceptar", "Cerrar"), and each caption
    // with one colon; F10 from the last field sends what was typed.
    void oneRowOfButtonsAndItsCaptions() {
        QPointer<TFrmChangePassword> f = open();
        QVERIFY(f);
        f->show();
        QApplication::setActiveWindow(f);
        QVERIFY(f->findChildren<QPushButton*>().isEmpty());
        QCOMPARE(f->findChildren<QToolBar*>().size(), 1);
        QStringList bar;
        // The texts are gathered in the bar's order, so the comparison checks the order and would
        // also fail on an extra action.
        for (QAction* action : f->findChildren<QToolBar*>().constFirst()->actions())
            bar << action->text();
        QCOMPARE(bar, (QStringList{u("Aceptar"), u("Cerrar")}));
        auto* form = f->findChild<QFormLayout*>();
        QVERIFY(form);
        QStringList captions;
        // labelForField finds the caption the layout pairs with the edit, so a caption next to the
        // wrong field fails, as does a missing or doubled colon.
        for (QLineEdit* edit : {f->UserPassword(), f->NewPassword(), f->ConfirmPassword()})
            captions << qobject_cast<QLabel*>(form->labelForField(edit))->text();
        QCOMPARE(captions,
                 (QStringList{u("Ingrese Contraseña actual:"), u("Ingrese Nueva Contraseña:"),
                              u("Confirmar Contraseña:")}));
        // The new texts differ on purpose: F10 proves that it submits through the window's own
        // refusal, and the password stays unchanged for the next slot.
        type(f, kFirstPassword, "abc", "abd");
        f->ConfirmPassword()->setFocus();
        QVERIFY(WaitFor([&] { return f->ConfirmPassword()->hasFocus(); }, 2000));
        m_messages.clear();
        QTest::keyClick(f->ConfirmPassword(), Qt::Key_F10);
        QVERIFY(WaitFor([&] { return !m_messages.empty(); }));
        QCOMPARE(m_messages.back(), u("La contraseña difiere de la Confirmación."));
        QVERIFY(f);
        f->CloseWindow();
        QCoreApplication::processEvents();
    }

    void aChangeClosesTheWindowAndTheOldPasswordIsRefused() {
        QPointer<TFrmChangePassword> f = open();
        QVERIFY(f);
        // The spy must exist before accept, as it records only signals emitted after its creation.
        QSignalSpy changed(f->ControlObject(), SIGNAL(passwordChanged()));
        // Exactly four characters pass; the server compares the current
        // password without regard to case.
        type(f, "PRIMERA", "nuev", "nuev");
        QCOMPARE(accept(f), QString::fromUtf8("La contraseña se ha cambiado correctamente."));
        QCOMPARE(changed.count(), 1);
        // Closing may destroy the window or just hide it. isNull is tested first, so isHidden is
        // not called through a null pointer.
        QVERIFY(WaitFor([&] { return f.isNull() || f->isHidden(); }, 5000));

        // New connections are used because m_user logged in before the change; only a new login
        // shows which password the server now takes.
        auto old = m_world->connect();
        QVERIFY(old);
        QVERIFY(!LoginSync(*old, kLogin, kFirstPassword));
        auto fresh = m_world->connect();
        QVERIFY(fresh);
        QVERIFY(LoginSync(*fresh, kLogin, "nuev"));
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    // Created after the QApplication and so destroyed before it, which keeps the application alive
    // while the test's members go.
    ChangePasswordTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "change_password_test.moc"
