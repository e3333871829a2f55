// The user window against a real Server: a new user with two phones and an
// address entered through the phone and address dialogs, saved and read
// back (each column of the two lists headed by a caption of its own); the role rules of the lists
// (first row Legal, a new Legal row demotes the old one); the password never shown (the placeholder
// means "unchanged"), and a new user without a password refused with the server's text; a group
// added twice refused, and a group added through "Agregar Grupo" in the modify window stored; a
// password typed into the field (a click or the program's focus, then keys) replaces the
// placeholder whole.

#include "client/security/users.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <set>

#include "client/framework/am_form.h"
#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/frame_kind_controls.h"
#include "client/net/message_tools.h"
#include "client/staff/persons_data.h"
#include "protocol/ascii.h"
#include "tests/client/support/client_test_accounts.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::security;
using namespace client::testing;

// Drives the user window and the users grid through their control object against a real Server,
// then checks what the server kept. The server and the admin client are started once and shared by
// the tests, so accounts made by one test are still there in the next and each test uses login
// codes of its own. A typical test opens a window, fills its fields, saves, and then reads the
// user's lists back through details() or logs in with the new password. Messages the client would
// show are collected in m_messages, which is emptied before each test. Replies and pushes arrive
// later than the call that causes them, so most steps wait for a signal, a message or a state
// before comparing.
class UsersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    // Declared after m_world, so it is destroyed before the server it talks to. Its one request
    // message is reused by the tests and the helpers, which is why each use starts with Clear().
    std::unique_ptr<TBaseClient> m_admin;
    // Filled by the sink set in initTestCase. back() needs at least one entry, so it is read after
    // a refused save or behind an empty() check.
    std::vector<QString> m_messages;

    // Opens the window without blocking (the third argument is false; the screen-size test passes
    // true to open it modally). The cast gives null when no such window came up, so each caller
    // checks the result first.
    TControlObjectUsuario* newUser() {
        return qobject_cast<TControlObjectUsuario*>(TControlObject::New(
            ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS, false, nullptr));
    }
    // The name must be that of a QToolButton, since the cast result is used directly.
    // QToolButton::click() needs no mouse position, so it works on a window that was not shown or
    // exposed.
    void click(TControlObject* c, const char* name) {
        qobject_cast<QToolButton*>(c->ControlByName(name))->click();
    }
    // A null role leaves the role the dialog offers by itself, which is how the first phone's
    // default is tested. A QCOMPARE that fails inside the lambda leaves the lambda alone, not the
    // calling test; the failure is still recorded.
    void addPhone(TControlObjectUsuario* c, const char* number, const char* role) {
        WhenDialogShows([number, role](TBaseForm* d) {
            QCOMPARE(d->objectName(), QStringLiteral("TFrmADD_PHONE"));
            SetText(d, "NUMBER", QString::fromLatin1(number));
            SetText(d, "INTERNAL", QStringLiteral("12"));
            if (role) d->findChild<TRadioGroup*>(QStringLiteral("PHONE_TYPE"))->SetValue(role);
        });
        // The dialog handler has to be in place before this click, because the click returns after
        // the dialog is done. That is why callers can count the rows right after addPhone.
        click(c, "TBTADDPHONE");
    }
    // The user's groups, phones and addresses as the server has them.
    std::vector<protocol::MemTable> details(const std::string& person) {
        // The callers rely on the order of the reply's tables: 0 holds the groups, 1 the phones, 2
        // the addresses.
        m_admin->RequestMessage().Clear();
        m_admin->RequestMessage().SetAsString("PERSON_UUID", person);
        // A failed query gives an empty vector, so a caller's stored.at(n) throws instead of
        // passing on missing data.
        if (!m_admin->QueryServerSync("USERS_GROUP_LINKS", 10)) return {};
        auto& reply = m_admin->ReplyMessage();
        std::vector<protocol::MemTable> tables;
        // Each table is copied into the result, because the reply message belongs to m_admin and
        // is used again by its next request.
        for (int i = 0; i < reply.DatasetCount(); ++i) tables.push_back(reply.Dataset(i));
        return tables;
    }

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        // Answers yes to each question, so closing a window with unsaved edits at the end of a
        // test does not block the run.
        SetConfirmationSink([](const QString&) { return true; });
        QVERIFY(StartAdminWorld(m_world, m_admin));
    }
    void cleanupTestCase() { StopAdminWorld(m_world, m_admin); }
    // Qt Test runs this before each test function and, for the tests with a _data slot, before
    // each of their rows.
    void init() { m_messages.clear(); }

    void phonesAndAnAddressSavedWithTheUser() {
        TControlObjectUsuario* c = newUser();
        QVERIFY(c);
        // The pointer turns null by itself when the window is deleted, so the code below can tell
        // a window that is still open from one that a save has closed.
        QPointer<QWidget> window = c->Form;
        SetText(c->Frame, "USERID", QStringLiteral("telefonos"));
        SetText(c->Frame, "NAME", QStringLiteral("Persona con Telefonos"));
        SetText(c->Frame, "EMAIL", QStringLiteral("tel@example.com"));

        // The first phone is offered as Legal; the second as Additional,
        // then made Legal, which demotes the first.
        addPhone(c, "4444-1111", nullptr);
        QCOMPARE(c->Phones().rowCount(), size_t(1));
        // No role was chosen, so L comes from the dialog's own default for an empty list.
        QCOMPARE(CellText(c->Phones(), 0, "PHONE_TYPE"), std::string("L"));
        addPhone(c, "4444-2222", "L");
        QCOMPARE(c->Phones().rowCount(), size_t(2));
        // Adding the second phone as L rewrote the first row: the roles go from L to A, L. At most
        // one row stays Legal.
        QCOMPARE(CellText(c->Phones(), 0, "PHONE_TYPE"), std::string("A"));
        QCOMPARE(CellText(c->Phones(), 1, "PHONE_TYPE"), std::string("L"));
        // Each column of the two lists has a heading of its own.
        for (const char* grid : {"PERSON_PHONES", "PERSON_ADDRESS"}) {
            auto* view = qobject_cast<QTableView*>(c->ControlByName(grid));
            QVERIFY2(view && view->model(), grid);
            QStringList headings;
            // Hidden columns are skipped, as the user sees no heading for them and they may share
            // or lack a caption.
            for (int column = 0; column < view->model()->columnCount(); ++column)
                if (!view->isColumnHidden(column))
                    headings << view->model()->headerData(column, Qt::Horizontal).toString();
            // removeDuplicates returns how many entries it took out, so 0 means that all the
            // headings differ. The minimum of four keeps an empty or nearly empty list from
            // passing.
            QVERIFY2(headings.size() >= 4 && headings.removeDuplicates() == 0,
                     qPrintable(headings.join(QLatin1Char(','))));
            QCOMPARE(headings.constLast(), QStringLiteral("Rol"));
        }

        // An Additional address while none is Legal is stored as Legal; a
        // typed road without a chosen one keeps its text and no key.
        WhenDialogShows([](TBaseForm* d) {
            QCOMPARE(d->objectName(), QStringLiteral("TFrmADD_ADDRESS"));
            SetText(d, "ROAD_NAME", QStringLiteral("CALLE NUEVA"));
            SetText(d, "ADDRESS_DETAIL", QStringLiteral("PISO 2"));
            SetText(d, "ZIP", QStringLiteral("1000"));
            // Additional is chosen on purpose while the list is still empty, to reach the rule
            // that turns the first address into the Legal one.
            d->findChild<TRadioGroup*>(QStringLiteral("ADDRESS_TYPE"))->SetValue("A");
        });
        click(c, "TBTADDADDRESS");
        QCOMPARE(c->Addresses().rowCount(), size_t(1));
        QCOMPARE(CellText(c->Addresses(), 0, "ADDRESS_TYPE"), std::string("L"));
        QCOMPARE(CellText(c->Addresses(), 0, "ROAD_NAME"), std::string("CALLE NUEVA"));
        // The road was typed and not picked from the known ones, so there is a name without a key.
        QCOMPARE(CellText(c->Addresses(), 0, "ADDRESS_ROAD_UUID"), std::string());

        // Without a password the server refuses the new user; the window
        // keeps everything.
        QVERIFY(!SaveWindow(c));
        QVERIFY(!m_messages.empty());
        QVERIFY2(
            m_messages.back().contains(QString::fromUtf8("La Contraseña del Usuario es Invalida.")),
            qPrintable(m_messages.back()));
        // A refused save must not close the window: the phones entered so far are needed for the
        // second try, which adds nothing but the password.
        QVERIFY(window);
        QCOMPARE(c->Phones().rowCount(), size_t(2));

        SetText(c->Frame, "PASSWORD", QStringLiteral("clave1"));
        QVERIFY(SaveWindow(c));
        // The code was typed in lower case and the login uses upper case, so this also checks that
        // the user is stored under TELEFONOS.
        auto user = LoggedInClient(*m_world, "TELEFONOS", "clave1");
        QVERIFY(user);
        const std::string person = SysConfigOf(*user).PersonID;
        QVERIFY(!person.empty());
        std::vector<protocol::MemTable> stored = details(person);
        QCOMPARE(stored.at(1).rowCount(), size_t(2));
        QCOMPARE(stored.at(2).rowCount(), size_t(1));
        // The roles are looked up by number, so the test does not depend on the order in which the
        // server returns the two phones. The loop's fixed 2 rests on the row count checked above.
        std::map<std::string, std::string> roles;
        for (size_t r = 0; r < 2; ++r)
            roles[CellText(stored.at(1), r, "NUMBER")] = CellText(stored.at(1), r, "PHONE_TYPE");
        QCOMPARE(roles["4444-1111"], std::string("A"));
        QCOMPARE(roles["4444-2222"], std::string("L"));
        QCOMPARE(CellText(stored.at(2), 0, "ADDRESS_DETAIL"), std::string("PISO 2"));
        QCOMPARE(CellText(stored.at(2), 0, "ROAD_NAME"), std::string("CALLE NUEVA"));
        if (window) qobject_cast<TBaseForm*>(window.data())->CloseWindow();
        QCoreApplication::processEvents();

        // The modify window shows the placeholder, never the password;
        // saving it unchanged keeps the password.
        std::string out;
        auto* edit = qobject_cast<TControlObjectUsuario*>(TControlObject::Edit(
            ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS, person, &out, false));
        QVERIFY(edit);
        QPointer<QWidget> modify = edit->Form;
        // The lists arrive after the window opens. Waiting for the phones as well keeps the row
        // count below from being read too early.
        QVERIFY(WaitFor([&] { return edit->DetailCachesReady() && !edit->Phones().isEmpty(); }));
        QCOMPARE(edit->Frame->findChild<QLineEdit*>(QStringLiteral("PASSWORD"))->text(),
                 QString(20, QLatin1Char('*')));
        QCOMPARE(edit->Phones().rowCount(), size_t(2));
        QVERIFY(SaveWindowShot(edit->Form, "user-window"));
        // Changes one field and leaves the password field alone, so the save goes out with the
        // placeholder still in it.
        SetText(edit->Frame, "EMAIL", QStringLiteral("otro@example.com"));
        QVERIFY(SaveWindow(edit));
        // The old password must still log in. Had the asterisks been stored as the new password,
        // this login would fail.
        QVERIFY(LoggedInClient(*m_world, "TELEFONOS", "clave1"));
        // Saving an unrelated field must neither drop the two phones nor store them a second time.
        QCOMPARE(details(person).at(1).rowCount(), size_t(2));
        if (modify) qobject_cast<TBaseForm*>(modify.data())->CloseWindow();
        QCoreApplication::processEvents();
    }

    // A new user: "Agregar" of the phones opens "Telefono", which Esc
    // cancels; nothing was edited, so Esc on the user window closes it
    // without asking about changes.
    void aCancelledPhoneDialogLeavesTheWindowUnchanged() {
        TControlObjectUsuario* c = newUser();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        QVERIFY(ShowActive(c->Form));
        QStringList questions;
        // Answers no, so a question asked by mistake leaves the window open and shows up twice: in
        // the list of questions and in the failed close. The lambda refers to a local variable, so
        // the sink has to be replaced before this function returns.
        SetConfirmationSink([&questions](const QString& text) {
            questions << text;
            return false;
        });
        QString caption;
        WhenModalShows([&caption](QWidget* modal) {
            caption = modal->windowTitle();
            // The key goes to the widget that has the focus, as a real key press would, and to the
            // dialog itself when nothing has it.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : modal,
                            Qt::Key_Escape);
        });
        click(c, "TBTADDPHONE");
        QCOMPARE(caption, QStringLiteral("Telefono"));
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(c->Phones().isEmpty());
        // The closed dialog may have left the focus elsewhere. The user window is made active
        // again so that the next Esc reaches it.
        QVERIFY(ShowActive(c->Form));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : c->Form,
                        Qt::Key_Escape);
        // The result is kept and checked at the end. First the usual sink is put back and a window
        // left open is closed, so that a failure here does not disturb the tests that follow.
        const bool closed = WaitFor([&] { return !window || !window->isVisible(); });
        SetConfirmationSink([](const QString&) { return true; });
        if (window && window->isVisible()) qobject_cast<TBaseForm*>(window.data())->CloseWindow();
        QCoreApplication::processEvents();
        QVERIFY2(questions.isEmpty(), qPrintable(questions.join(' ')));
        QVERIFY(closed);
    }

    // A click leaves the cursor after the placeholder; the program's focus
    // leaves it wherever it was: either way the first key replaces it all.
    void aTypedPasswordReplacesThePlaceholder_data() {
        QTest::addColumn<bool>("byClick");
        QTest::addColumn<QString>("user");
        // Each row has its own user code, since the user created by the first row is still on the
        // server when the second runs.
        QTest::newRow("mouse click") << true << QStringLiteral("clic");
        QTest::newRow("program focus") << false << QStringLiteral("foco");
    }
    void aTypedPasswordReplacesThePlaceholder() {
        QFETCH(bool, byClick);
        QFETCH(QString, user);
        // A new user's secret field starts empty: what is typed is all.
        TControlObjectUsuario* c = newUser();
        QVERIFY(c);
        auto* password = c->Frame->findChild<QLineEdit*>(QStringLiteral("PASSWORD"));
        QCOMPARE(password->text(), QString());
        SetText(c->Frame, "USERID", user);
        SetText(c->Frame, "NAME", QStringLiteral("Persona ") + user);
        TypeInto(c->Frame, "PASSWORD", QStringLiteral("Primera1"));
        QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        // The row's code is lower case, so "clic" is logged in as "CLIC".
        auto logged = LoggedInClient(*m_world, user.toUpper().toStdString(), "Primera1");
        QVERIFY(logged);
        const std::string person = SysConfigOf(*logged).PersonID;
        QCoreApplication::processEvents();

        auto* edit = qobject_cast<TControlObjectUsuario*>(TControlObject::Edit(
            ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS, person, nullptr, false));
        QVERIFY(edit);
        password = edit->Frame->findChild<QLineEdit*>(QStringLiteral("PASSWORD"));
        // Typing must begin on a window that is fully loaded, so the wait asks for three things:
        // the placeholder, a user code read from the server and the detail lists.
        QVERIFY(WaitFor([&] {
            return password->text() == QString::fromLatin1(kSecretPlaceholder) &&
                   !edit->Frame->findChild<QLineEdit*>(QStringLiteral("USERID"))
                        ->text()
                        .isEmpty() &&
                   edit->DetailCachesReady();
        }));
        if (byClick) {
            QTest::mouseClick(password, Qt::LeftButton, {}, password->rect().center());
        } else {
            password->setFocus();
            // Puts the cursor inside the placeholder. A plain insert here would give three
            // asterisks, the typed text and then the other seventeen; the comparison below accepts
            // nothing but the typed text.
            password->setCursorPosition(3);
        }
        QTest::keyClicks(password, QStringLiteral("NuevaClave1"));
        QCOMPARE(password->text(), QStringLiteral("NuevaClave1"));
        QVERIFY2(SaveWindow(edit), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(LoggedInClient(*m_world, user.toUpper().toStdString(), "NuevaClave1"));
        // The login with the new password shows that it was stored; this one shows that the first
        // password stopped working.
        QVERIFY(!LoggedInClient(*m_world, user.toUpper().toStdString(), "Primera1"));
        QCoreApplication::processEvents();
    }

    // "Codigo:" holds what is typed; a code longer than its column's ten
    // characters is refused at "Ok" naming the field and its size, never
    // cut and saved cut; shortened, it saves.
    void aCodeLongerThanItsColumnIsRefusedNotCut() {
        TControlObjectUsuario* c = newUser();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        TypeInto(c->Frame, "USERID", QStringLiteral("codigodemasiadolargo"));
        auto* code = c->Frame->findChild<QLineEdit*>(QStringLiteral("USERID"));
        // All twenty characters must stay in the field. If it cut the text while typing, the save
        // would see ten characters and have nothing to refuse.
        QCOMPARE(code->text(), QStringLiteral("codigodemasiadolargo"));
        SetText(c->Frame, "NAME", QStringLiteral("Persona de Codigo Largo"));
        TypeInto(c->Frame, "PASSWORD", QStringLiteral("Larga123"));
        QVERIFY(!SaveWindow(c));
        QCOMPARE(m_messages.back(), QString::fromUtf8("El campo Codigo admite hasta 10 caracteres: "
                                                      "el texto escrito es más largo."));
        QVERIFY(window);
        // CODIGODEMA is the first ten characters of the typed code. A login under it would mean
        // that the user was saved with the code cut.
        QVERIFY(!LoggedInClient(*m_world, "CODIGODEMA", "Larga123"));
        QTest::mouseClick(code, Qt::LeftButton, {}, code->rect().center());
        QTest::keyClick(code, Qt::Key_A, Qt::ControlModifier);
        // Typed over the selection made by Ctrl+A, so it replaces the long code. It has exactly
        // ten characters, the longest the column takes, so it checks the limit from the accepted
        // side too.
        QTest::keyClicks(code, QStringLiteral("codigo10ch"));
        QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(LoggedInClient(*m_world, "CODIGO10CH", "Larga123"));
        QCoreApplication::processEvents();
    }

    // A secret pasted into the placeholder replaces it whole, whatever the
    // road (the field's own menu "Pegar", Ctrl+V, Shift+Insert, a drop, the
    // X selection): the new password is the one the server then takes, and
    // the placeholder's twenty characters never count against the field's
    // twenty.
    void aPastedPasswordReplacesThePlaceholder_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("userId");
        QTest::newRow("menu Pegar") << QStringLiteral("menu") << QStringLiteral("PEGAMENU");
        QTest::newRow("Ctrl+V") << QStringLiteral("keys") << QStringLiteral("PEGATECLA");
        QTest::newRow("drop") << QStringLiteral("drop") << QStringLiteral("PEGASUELTA");
        QTest::newRow("X selection") << QStringLiteral("middle") << QStringLiteral("PEGAMEDIO");
        QTest::newRow("Shift+Insert") << QStringLiteral("insert") << QStringLiteral("PEGAINS");
    }
    void aPastedPasswordReplacesThePlaceholder() {
        QFETCH(QString, road);
        QFETCH(QString, userId);
        // Leaves before the user is created. Without a selection clipboard the middle click would
        // have nothing to paste.
        if (road == QStringLiteral("middle") && !QGuiApplication::clipboard()->supportsSelection())
            QSKIP("this platform has no X selection");
        const std::string user = userId.toStdString();
        // The user is created by a direct request and not through the window, because this test is
        // about the modify window alone. The reference taken below is to the same message that is
        // cleared here.
        m_admin->RequestMessage().Clear();
        auto& r = m_admin->RequestMessage();
        r.SetAsString("USERID", user);
        r.SetAsString("NAME", "Persona " + user);
        r.SetAsString("PASSWORD", "Vieja1");
        r.SetAsString("ENABLED", "T");
        QVERIFY2(m_admin->QueryServerSync("USERS_ADD", 10),
                 m_admin->ReplyMessage().GetAsString("ERROR_MSG").c_str());
        auto logged = LoggedInClient(*m_world, user, "Vieja1");
        QVERIFY(logged);
        auto* edit = qobject_cast<TControlObjectUsuario*>(
            TControlObject::Edit(ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS,
                                 SysConfigOf(*logged).PersonID, nullptr, false));
        QVERIFY(edit);
        // The window is shown because the mouse clicks, the field's menu and the drop all act at a
        // position inside the field.
        edit->Form->show();
        auto* password = edit->Frame->findChild<QLineEdit*>(QStringLiteral("PASSWORD"));
        QVERIFY(WaitFor([&] {
            return password->text() == QString::fromLatin1(kSecretPlaceholder) &&
                   edit->DetailCachesReady();
        }));
        const QString secret = QStringLiteral("Pegada-Clave9");
        // A point near the right edge, at half height. It is used for the first click and again
        // for the menu, the drop and the middle click.
        const QPoint end(password->width() - 4, password->height() / 2);
        QTest::mouseClick(password, Qt::LeftButton, {}, end);
        if (road == QStringLiteral("menu")) {
            QVERIFY(PasteThroughMenu(password, secret, end));
        } else if (road == QStringLiteral("keys")) {
            QGuiApplication::clipboard()->setText(secret);
            QTest::keyClick(password, Qt::Key_V, Qt::ControlModifier);
        } else if (road == QStringLiteral("drop")) {
            QMimeData data;
            data.setText(secret);
            // A drop is accepted after a drag has entered the widget, so the enter event goes
            // first. sendEvent delivers both at once and straight to the field, without a real
            // drag.
            QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(password, &enter);
            QDropEvent drop(QPointF(end), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(password, &drop);
        } else if (road == QStringLiteral("middle")) {
            // The X selection is a store apart from the normal clipboard, and the middle click
            // pastes from it; text put in the normal clipboard would not be found.
            QGuiApplication::clipboard()->setText(secret, QClipboard::Selection);
            QTest::mouseClick(password, Qt::MiddleButton, {}, end);
        } else {
            QGuiApplication::clipboard()->setText(secret);
            QTest::keyClick(password, Qt::Key_Insert, Qt::ShiftModifier);
        }
        // The secret has 13 characters. Added to the placeholder's 20 it would make 33, over the
        // field's twenty, so an exact match shows that the placeholder was gone before the paste
        // was measured.
        QCOMPARE(password->text(), secret);
        QVERIFY2(SaveWindow(edit), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(LoggedInClient(*m_world, user, secret.toStdString()));
        QVERIFY(!LoggedInClient(*m_world, user, "Vieja1"));
        QCoreApplication::processEvents();
    }

    // A key that erases takes the whole placeholder: the field is then
    // empty and a save of it is refused, the stored password kept.
    void anErasedPlaceholderIsNoPassword() {
        m_admin->RequestMessage().Clear();
        auto& r = m_admin->RequestMessage();
        r.SetAsString("USERID", "BORRA");
        r.SetAsString("NAME", "Persona Borra");
        r.SetAsString("PASSWORD", "Guardada1");
        r.SetAsString("ENABLED", "T");
        QVERIFY2(m_admin->QueryServerSync("USERS_ADD", 10),
                 m_admin->ReplyMessage().GetAsString("ERROR_MSG").c_str());
        auto logged = LoggedInClient(*m_world, "BORRA", "Guardada1");
        QVERIFY(logged);
        auto* edit = qobject_cast<TControlObjectUsuario*>(
            TControlObject::Edit(ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS,
                                 SysConfigOf(*logged).PersonID, nullptr, false));
        QVERIFY(edit);
        QPointer<QWidget> window = edit->Form;
        auto* password = edit->Frame->findChild<QLineEdit*>(QStringLiteral("PASSWORD"));
        QVERIFY(WaitFor([&] {
            return !edit->Frame->findChild<QLineEdit*>(QStringLiteral("USERID"))
                        ->text()
                        .isEmpty() &&
                   edit->DetailCachesReady();
        }));
        QTest::mouseClick(password, Qt::LeftButton, {}, password->rect().center());
        QTest::keyClick(password, Qt::Key_Backspace);
        // In a plain field one Backspace removes one character and nineteen asterisks would
        // remain. Here the field must be empty.
        QCOMPARE(password->text(), QString());
        // An empty field is not the same as an untouched one: the placeholder means "unchanged",
        // while an empty password is sent on and refused with the text a new user without a
        // password gets.
        QVERIFY(!SaveWindow(edit));
        QVERIFY2(
            m_messages.back().contains(QString::fromUtf8("La Contraseña del Usuario es Invalida.")),
            qPrintable(m_messages.back()));
        QVERIFY(LoggedInClient(*m_world, "BORRA", "Guardada1"));
        if (window) qobject_cast<TBaseForm*>(window.data())->CloseWindow();
        QCoreApplication::processEvents();
    }

    void aGroupTwiceIsRefused() {
        const std::string group = AddUserGroup(*m_admin, "GRUPO DE PRUEBA");
        QVERIFY(!group.empty());
        TControlObjectUsuario* c = newUser();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        QSignalSpy picked(c, SIGNAL(lookupApplied(int)));
        c->AddGroup(group);
        // AddGroup returns before the group's data is there. The row is added when the reply
        // comes, which lookupApplied announces.
        QVERIFY(WaitFor([&] { return picked.count() == 1; }));
        QCOMPARE(c->Groups().rowCount(), size_t(1));
        QCOMPARE(CellText(c->Groups(), 0, "DESCRIPTION"), std::string("GRUPO DE PRUEBA"));
        // The user has no key until it is saved, so the link's child side is still empty.
        QCOMPARE(CellText(c->Groups(), 0, "CHILD_UUID"), std::string());
        c->AddGroup(group);
        // The refused group is awaited by its message. The list was empty up to here, so the first
        // entry is the refusal.
        QVERIFY(WaitFor([&] { return !m_messages.empty(); }));
        QCOMPARE(m_messages.back(), QStringLiteral("El Usuario ya pertenece a eses grupo."));
        QCOMPARE(c->Groups().rowCount(), size_t(1));

        SetText(c->Frame, "USERID", QStringLiteral("miembro"));
        SetText(c->Frame, "NAME", QStringLiteral("Miembro del Grupo"));
        SetText(c->Frame, "PASSWORD", QStringLiteral("clave1"));
        QVERIFY(SaveWindow(c));
        auto user = LoggedInClient(*m_world, "MIEMBRO", "clave1");
        QVERIFY(user);
        std::vector<protocol::MemTable> stored = details(SysConfigOf(*user).PersonID);
        QCOMPARE(stored.at(0).rowCount(), size_t(1));
        QCOMPARE(CellText(stored.at(0), 0, "PARENT_UUID"), protocol::trimWhitespace(group));
        if (window) qobject_cast<TBaseForm*>(window.data())->CloseWindow();
        QCoreApplication::processEvents();
    }

    // A stored user's group list is the server's own: "Agregar Grupo" in
    // its modify window, the group chosen in the selection window, adds the
    // row and the save stores it beside the group it already had.
    void aGroupAddedWhileModifyingIsStored() {
        const std::string kept = AddUserGroup(*m_admin, "GRUPO QUE YA TENIA");
        const std::string added = AddUserGroup(*m_admin, "GRUPO AGREGADO AL MODIFICAR");
        QVERIFY(!kept.empty() && !added.empty());
        const std::string user = AddUser(*m_admin, "Usuario Modificado", "MODIFICADO", "clave1");
        QVERIFY(!user.empty());

        // Two passes through the same steps: the first gives the user the group it "already had",
        // the second opens a fresh window on the stored user and adds the other. The count before
        // the pick is 0 and then 1.
        for (const std::string& group : {kept, added}) {
            auto* edit = qobject_cast<TControlObjectUsuario*>(TControlObject::Edit(
                ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS, user, nullptr, false));
            QVERIFY(edit);
            QPointer<QWidget> window = edit->Form;
            QVERIFY(WaitFor([&] { return edit->DetailCachesReady() && !m_admin->IsBusy(); }));
            const size_t before = edit->Groups().rowCount();
            QSignalSpy picked(edit, SIGNAL(lookupApplied(int)));
            const char* description =
                group == kept ? "GRUPO QUE YA TENIA" : "GRUPO AGREGADO AL MODIFICAR";
            {
                // The watcher must exist before the click, which opens the selection window. The
                // block ends its life before the waits below, so it cannot act on a later window.
                ModalWatcher pick(PickRow("DESCRIPTION", description));
                auto* button = qobject_cast<QToolButton*>(edit->ControlByName("TBTADDGROUP"));
                QVERIFY(button);
                QTest::mouseClick(button, Qt::LeftButton);
                QCOMPARE(pick.seen, 1);
            }
            // Ends on a message as well as on the signal, so a refused pick is reported with its
            // own text by the next check and not as a timeout.
            QVERIFY2(WaitFor([&] { return picked.count() == 1 || !m_messages.empty(); }),
                     "no reply to the pick");
            QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.back()));
            QCOMPARE(edit->Groups().rowCount(), before + 1);
            // The new row comes last, so its index is the count taken before the pick.
            QCOMPARE(CellText(edit->Groups(), before, "PARENT_UUID"), group);
            QVERIFY2(SaveWindow(edit), m_messages.empty() ? "" : qPrintable(m_messages.back()));
            if (window) qobject_cast<TBaseForm*>(window.data())->CloseWindow();
            QCoreApplication::processEvents();
        }
        std::vector<protocol::MemTable> stored = details(user);
        QCOMPARE(stored.at(0).rowCount(), size_t(2));
        std::set<std::string> groups;
        for (size_t r = 0; r < 2; ++r) groups.insert(CellText(stored.at(0), r, "PARENT_UUID"));
        // Compared as sets, since the order of the stored links does not matter. The extra
        // brackets keep the macro from splitting the braces at their comma.
        QCOMPARE(groups, (std::set<std::string>{kept, added}));
    }

    // Another session's group saves take the user shown in the grid out of
    // a group and into another: its group list follows each push, as the
    // server holds it, without F5.
    void aGroupSavedElsewhereIsFollowed() {
        const std::string left = AddUserGroup(*m_admin, "GRUPO QUE LO QUITA");
        const std::string joined = AddUserGroup(*m_admin, "GRUPO QUE LO SUMA");
        QVERIFY(!left.empty() && !joined.empty());
        const std::string user =
            protocol::trimWhitespace(AddUser(*m_admin, "Usuario Movido", "MOVIDO", "clave1", left));
        QVERIFY(!user.empty());
        // A second login to the same server. Its saves reach the grid below through the server's
        // push, not through the grid's own client.
        auto other = LoggedInClient(*m_world, kAdminUser, kAdminPassword);
        QVERIFY(other);

        auto* grid = qobject_cast<TControlObjectUsuario*>(
            TControlObject::Browse(ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS, -1, true));
        QVERIFY(grid);
        QPointer<QWidget> window = grid->Form;
        QVERIFY(WaitFor([&] { return grid->Model && grid->Model->FindRow("UUID", user) >= 0; }));
        grid->Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid->Form));
        QTableView* view = grid->GridView;
        // FindRow gives a row of the model, while the view shows the proxy, whose order can
        // differ; the index has to be mapped before it is used for a click.
        const QModelIndex cell =
            grid->Proxy->mapFromSource(grid->Model->index(grid->Model->FindRow("UUID", user), 0));
        QVERIFY(cell.isValid());
        // A row outside the visible part has its rectangle outside the viewport, and a click at
        // its centre would miss it.
        view->scrollTo(cell);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
        QVERIFY(WaitFor([&] { return protocol::trimWhitespace(grid->CurrentUUID) == user; }));
        // Reads the grid's list afresh at each call, so the waits below see each change that a
        // push brings.
        const auto groups = [&] {
            std::set<std::string> keys;
            protocol::MemTable& t = grid->Groups();
            for (size_t r = 0; r < t.rowCount(); ++r) keys.insert(CellText(t, r, "PARENT_UUID"));
            return keys;
        };
        QVERIFY(WaitFor([&] { return groups() == std::set<std::string>{left}; }));

        // An empty member list takes the user out of the group. The wait that follows must finish
        // before the next save, so that each push is checked on its own: from {left} to none, then
        // to {joined}.
        QVERIFY(SaveUserGroupMembers(*other, left, "GRUPO QUE LO QUITA", {}));
        QVERIFY2(WaitFor([&] { return groups().empty(); }, 5000),
                 "the user still lists the group it left");
        QVERIFY(SaveUserGroupMembers(*other, joined, "GRUPO QUE LO SUMA", {user}));
        QVERIFY2(WaitFor([&] { return groups() == std::set<std::string>{joined}; }, 5000),
                 "the user does not list the group it joined");
        // The server's own list also holds one group, so the grid matches what is stored.
        QCOMPARE(details(user).at(0).rowCount(), size_t(1));
        if (window) qobject_cast<TBaseForm*>(window.data())->CloseWindow();
        QCoreApplication::processEvents();
    }

    // A new user's "HABILITADO" box starts ticked, as the server stores a
    // new user unless told; what is stored is what the box shows when OK is
    // pressed, ticked or not.
    void aNewUserIsStoredAsItsBoxShows_data() {
        QTest::addColumn<bool>("untick");
        QTest::newRow("as it starts") << false;
        QTest::newRow("unticked") << true;
    }
    void aNewUserIsStoredAsItsBoxShows() {
        QFETCH(bool, untick);
        TControlObjectUsuario* c = newUser();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        c->Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(c->Form));
        auto* box = qobject_cast<QCheckBox*>(c->ControlByName("ENABLED"));
        QVERIFY(box);
        QCOMPARE(box->text(),
                 QStringLiteral("El usuario se encuentra habilitado para utilizar el sistema"));
        QVERIFY(box->isChecked());
        const QString login = untick ? QStringLiteral("APAGADO") : QStringLiteral("ENCENDIDO");
        TypeInto(c->Frame, "USERID", login);
        TypeInto(c->Frame, "NAME", QStringLiteral("Usuario ") + login);
        TypeInto(c->Frame, "PASSWORD", QStringLiteral("clave1"));
        if (untick) {
            // Clicks near the left edge, where the tick is drawn. The centre of a wide box can lie
            // beyond its text, where a click does nothing.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
            QVERIFY(!box->isChecked());
        }
        QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        // Read back over the server: the users list and a login.
        m_admin->RequestMessage().Clear();
        QVERIFY(m_admin->QueryServerSync("USERS_INFO", 10));
        protocol::MemTable& users = m_admin->ReplyMessage().Dataset(0);
        std::string enabled;
        // If the user is not in the list, enabled stays empty and equals neither T nor F, so a
        // user that was not stored fails the comparison too.
        for (size_t r = 0; r < users.rowCount(); ++r)
            if (CellText(users, r, "USERID") == login.toStdString())
                enabled = CellText(users, r, "ENABLED");
        QCOMPARE(enabled, std::string(untick ? "F" : "T"));
        // Checks the effect and not just the stored value: the ticked user can log in, the
        // unticked one gets no client.
        QCOMPARE(LoggedInClient(*m_world, login.toStdString(), "clave1") != nullptr, !untick);
        if (window) qobject_cast<TBaseForm*>(window.data())->CloseWindow();
        QCoreApplication::processEvents();
    }

    // The user's window is taller than the screen: opened modally, it fits
    // the screen's free area, its bar in sight and its frame scrolling
    // inside so that its lowest button can be reached.
    void aNewUserWindowFitsTheScreen() {
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect room = screen->availableGeometry();
        // Measured while the dialog is open and checked after it has closed. A failed check inside
        // the handler would return before reject() and leave the modal window waiting.
        struct Seen {
            bool shown = false;
            int frameHeight = 0;
            QRect window;
            bool okInSight = false;
            QString lowest;
            bool lowestInSight = false;
        };
        Seen seen;
        WhenModalShows([&seen](QWidget* w) {
            auto* form = qobject_cast<TFrmAMBase*>(w);
            TControlObject* c = form ? form->ControlObject() : nullptr;
            if (c && c->Frame) {
                seen.shown = true;
                // The height the frame asks for, not the height it was given. The test needs it
                // above the free area, or else there would be nothing to scroll.
                seen.frameHeight = c->Frame->sizeHint().height();
                seen.window = form->frameGeometry();
                const auto inSight = [form](QWidget* control) {
                    // A control counts as in sight when it is visible, lies wholly inside the
                    // window and has some part not clipped by its parents. The last condition
                    // catches a control scrolled out of the scroll area, for which isVisible()
                    // stays true.
                    const QRect at(control->mapTo(form, QPoint(0, 0)), control->size());
                    return control->isVisible() && form->rect().contains(at) &&
                           !control->visibleRegion().isEmpty();
                };
                auto* bar = form->findChild<QToolBar*>(QStringLiteral("MenuExplorer"));
                auto* ok = form->findChild<QAction*>(QStringLiteral("TBTOK"));
                // widgetForAction gives null for an action that is not on the bar, so this is
                // tested before the widget is used.
                seen.okInSight =
                    bar && ok && bar->widgetForAction(ok) && inSight(bar->widgetForAction(ok));
                QAbstractButton* lowest = nullptr;
                // Looks for the button whose top lies furthest down, in the frame's own
                // coordinates so that nested panels compare rightly. isHidden() leaves out buttons
                // hidden on purpose but keeps those that are just scrolled away.
                for (auto* b : c->Frame->findChildren<QAbstractButton*>())
                    if (!b->isHidden() &&
                        (!lowest || b->mapTo(c->Frame, QPoint(0, 0)).y() >
                                        lowest->mapTo(c->Frame, QPoint(0, 0)).y()))
                        lowest = b;
                auto* scroll = form->findChild<QScrollArea*>(QStringLiteral("FrameScroll"));
                if (lowest && scroll) {
                    seen.lowest = lowest->objectName();
                    // Scrolls as a user would; the pending events are then handled so that the
                    // positions are up to date when the button is measured.
                    scroll->ensureWidgetVisible(lowest);
                    QCoreApplication::processEvents();
                    seen.lowestInSight = inSight(lowest);
                }
                SaveWindowShot(form, "new-user-window");
            }
            // Stands outside the check above, so the dialog is closed even when it is not the
            // expected window; otherwise New below would not return.
            qobject_cast<QDialog*>(w)->reject();
        });
        std::string created;
        TControlObject::New(ClassOf<TControlObjectUsuario>(), &TFrmDetalleUSERS, true, &created);
        QVERIFY(seen.shown);
        // The frame alone is taller than the screen's free area.
        QVERIFY2(seen.frameHeight > room.height(),
                 qPrintable(QStringLiteral("%1 in %2").arg(seen.frameHeight).arg(room.height())));
        QVERIFY2(room.contains(seen.window), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                            .arg(seen.window.x())
                                                            .arg(seen.window.y())
                                                            .arg(seen.window.width())
                                                            .arg(seen.window.height())));
        QVERIFY(seen.okInSight);
        QVERIFY2(seen.lowestInSight, qPrintable(seen.lowest));
        // The window was cancelled, so no user was made and no key was written.
        QVERIFY(created.empty());
    }
};

int main(int argc, char** argv) {
    // Comes first, ahead of the application object and the windows that the tests open.
    UseTemporarySettings();
    QApplication app(argc, argv);
    UsersTest test;
    // qExec returns the number of failed tests, so the process ends with 0 when all of them pass.
    return QTest::qExec(&test, argc, argv);
}

#include "users_test.moc"
