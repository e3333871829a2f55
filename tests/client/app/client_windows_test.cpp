// The login dialog, the main window, the registry editor and the filter
// panel, offscreen, against a real Server; and the shared helpers.

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <map>

#include "client/app/client_program.h"
#include "client/app/link_label.h"
#include "client/app/login_form.h"
#include "client/app/main_form.h"
#include "client/app/registry_editor.h"
#include "client/app/splash_form.h"
#include "client/app/window_units.h"
#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/filter_panel.h"
#include "client/reports/attendance_report.h"
#include "client/reports/observations_report.h"
#include "client/security/permission_editor.h"
#include "client/session/sys_config_cache.h"
#include "client/staff/employees.h"
#include "protocol/debug_log.h"
#include "tests/client/reports/report_test_support.h"
#include "tests/client/support/client_test_session.h"
#include "tests/client/support/client_test_world.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::testing;

namespace {

// Takes the addresses the program asks the desktop to open (a browser, a
// mail program) instead of the desktop.
class OpenedUrls : public QObject {
    Q_OBJECT

  public:
    // The handler is named by a string and looked up at run time, so the slot must keep the name
    // "open" and the class its Q_OBJECT; a mismatch would not stop the build.
    OpenedUrls() {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedUrls() override {
        // Handlers hold for the whole process. Giving the schemes back here keeps later tests from
        // reaching an object that is gone.
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;

  public slots:
    void open(const QUrl& url) { urls << url; }
};

// Logs in as the administrator through the login dialog once it has been
// the top window for `ticks` turns of 20 ms with nothing over it: the
// user's name and password typed, then Enter, as a person does.
class LoginTyper : public QObject {
  public:
    // The count goes up only on ticks that find the login dialog on top. A box over the dialog
    // pauses the count without resetting it, so the ticks before and after the box add up.
    explicit LoginTyper(int ticks) : m_ticks(ticks) {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* login = qobject_cast<TLoginForm*>(QApplication::activeModalWidget());
            if (!login || ++m_seen < m_ticks) return;
            // Stopped before the typing starts: once the count is reached, any further tick
            // handled during the key events would type the name and password again.
            m_timer.stop();
            typed = true;
            QTest::keyClicks(login->UserName(), QString::fromLatin1(kAdminUser));
            QTest::keyClicks(login->Password(), QString::fromLatin1(kAdminPassword));
            QTest::keyClick(login->Password(), Qt::Key_Return);
        });
        m_timer.start();
    }
    bool typed = false;

  private:
    QTimer m_timer;
    int m_ticks;
    int m_seen = 0;
};

}  // namespace

// Drives the windows through their actions, keys and clicks. Qt Test runs the slots in the order
// they are declared, in one process, so message texts, INI files and the language carry over from
// one to the next; a test that depends on such state sets it first and puts it back afterwards.
class ClientWindowsTest : public QObject {
    Q_OBJECT

    // Keys of the system scope stored through the configuration store
    // (SYSCONFIG_POST of "ADD:" lines); the reply's code.
    static int32_t seedSystemKeys(TBaseClient& c, const std::string& lines) {
        // The client's request message is filled in place, so what an earlier request left in it
        // goes first.
        c.RequestMessage().Clear();
        c.RequestMessage().SetAsString("Command", "SYSTEM");
        c.RequestMessage().Stream(0).write(lines.data(), lines.size());
        c.QueryServerSync("SYSCONFIG_POST", 5);
        // The callers read 1 as stored, and 2 as a server without a configuration store, for which
        // two of them skip their test.
        return c.ReplyMessage().Code;
    }

    // Texts the program would have shown in message boxes, in order. Tests clear it before the
    // steps they judge, then look at its size or last entry.
    std::vector<QString> m_messages;

  private slots:
    void initTestCase() {
        // The sink captures this object, which main keeps alive until the run is over. It takes
        // the place of real boxes, which would block a test with nobody there to answer; the title
        // is dropped.
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
    }

    void anEmployeesActionsOpenTheReportsOfTheReportsFolder() {
        // The two folders meet only through the windows registered by name.
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        InstallWindowUnits(*s.main);
        QVERIFY(!AddEmployee(*s.connection, "PEREZ JUAN", 4711).empty());
        auto* grid = dynamic_cast<staff::TControlObjectEMPLOYEES*>(TControlObject::Browse(
            ClassOf<staff::TControlObjectEMPLOYEES>(), &staff::TFrmDetalleEMPLOYEES, -1, true));
        QVERIFY(grid);
        // The rows arrive after Browse has returned. The two actions below concern the current
        // employee, so they have to wait for a current row.
        QVERIFY(WaitFor([&] { return grid->GridDataSet && !grid->CurrentUUID.empty(); }));
        // The controller of the newest MDI window, as T (nullptr otherwise).
        const auto newest = [&]<class T>(T*) -> T* {
            // The pointer argument is only a tag from which T is deduced; its value is not read,
            // which is why the calls pass a typed nullptr. A window that is no TBaseForm, or whose
            // controller has another type, also gives nullptr.
            QMdiSubWindow* sub = NewestChild(*s.main);
            auto* form = sub ? qobject_cast<TBaseForm*>(sub->widget()) : nullptr;
            return form ? dynamic_cast<T*>(form->ControlObject()) : nullptr;
        };
        // Cleared after the loading, so the check at the end covers just the two report actions.
        m_messages.clear();
        grid->ShowEmployeeAccesses();
        QVERIFY(WaitFor([&] {
            return newest(static_cast<reports::TControlObjectATTENDANCE_REPORT*>(nullptr)) !=
                   nullptr;
        }));
        // The attendance report is still open here, so this passes only when the observations
        // report comes up as a further, newer window.
        grid->ShowEmployeeObservations();
        QVERIFY(WaitFor([&] {
            return newest(static_cast<reports::TControlObjectEMPLOYEE_OBSERVATIONS_RPT*>(
                       nullptr)) != nullptr;
        }));
        QVERIFY(m_messages.empty());
    }

    // The menu entries of a window of its own: those that open a new window
    // open another each time; those that reuse theirs, and the grids, bring
    // the open one back.
    void menuEntriesOpenANewWindowOrBringTheOpenOneBack() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        InstallWindowUnits(*s.main);
        s.main->show();
        // The number is how many windows are open after triggering the entry twice: 2 when each
        // trigger opens one, 1 when the second trigger finds the first window again.
        const std::pair<const char*, int> entries[] = {{"MnuProcessedMessagesClick", 2},
                                                       {"MnuSecurityItemsClick", 2},
                                                       {"MnuEmployeeObservationsClick", 2},
                                                       {"MnuImpExpFichadasClick", 2},
                                                       {"mnuCargarDePenDriveClick", 2},
                                                       {"AccionSeguridadClick", 2},
                                                       {"MnuSueldosClick", 2},
                                                       {"mnuMonitoreoDispositivosClick", 2},
                                                       {"MnuReporteAsistenciaClick", 1},
                                                       {"MnuEmployeeAccessesClick", 1},
                                                       {"AccionUsuariosClick", 1}};
        QMdiArea* area = s.main->MdiArea();
        m_messages.clear();
        for (const auto& [handler, windows] : entries) {
            QAction* action = s.main->Action(QString::fromLatin1(handler));
            // The handler's name is the failure text, since one loop checks all the entries and
            // the line number alone would not tell which one failed.
            QVERIFY2(action && action->isEnabled(), handler);
            action->trigger();
            QMdiSubWindow* first = area->activeSubWindow();
            QVERIFY2(first, handler);
            action->trigger();
            // Counts the windows of the whole area, which is right only because the area is
            // emptied after each entry.
            QVERIFY2(int(area->subWindowList().size()) == windows, handler);
            // A reused window is the one in front again.
            if (windows == 1) QVERIFY2(area->activeSubWindow() == first, handler);
            s.main->CloseChildren();
            QVERIFY(WaitFor([&] {
                // Closed windows are destroyed through deferred deletion, which processing events
                // by hand does not reliably deliver at this loop level. Sending those events
                // explicitly lets the list become empty.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return area->subWindowList().isEmpty();
            }));
        }
        // The description may be evaluated even when the check passes, so it must not index an
        // empty vector.
        QVERIFY2(m_messages.empty(), qPrintable(m_messages.empty() ? QString() : m_messages[0]));
    }

    // The debug switch lives in the program's INI in the user's
    // configuration folder; nothing is written beside the executable.
    void debugLogWritesNothingBesideTheProgram() {
        const QFileInfo exe(QCoreApplication::applicationFilePath());
        const QString beside = exe.absolutePath() + "/" + exe.completeBaseName() + ".INI";
        // A file left by an earlier run would make the checks for its absence fail for the wrong
        // reason.
        QFile::remove(beside);
        UseClientDebugLog();
        const protocol::DebugLogConfig config = protocol::currentDebugLogConfig();
        QCOMPARE(QString::fromStdString(config.iniPath.string()), ProgramIniFile());
        // The slash at the end matters: without it, a folder such as "bin-data" would count as
        // lying inside "bin".
        QVERIFY(!ProgramIniFile().startsWith(exe.absolutePath() + "/"));
        QVERIFY(!protocol::IsDebugLogEnabled());
        protocol::WriteDebugLog("sin depurar");
        QVERIFY(!QFile::exists(beside));
        QFile ini(ProgramIniFile());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // The test has written nothing to this INI itself, so the line shows that the program
        // records the switch with its default, off.
        QVERIFY(ini.readAll().contains("DEBUGGING=F"));
        ini.close();

        // Switched on there, the trace goes to the user's data folder.
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("DEBUGGING=T\r\n");
        ini.close();
        // The edited INI takes effect through this call; changing the file alone is not enough for
        // the running process.
        UseClientDebugLog();
        QVERIFY(protocol::IsDebugLogEnabled());
        protocol::WriteDebugLog("depurando");
        const auto file = protocol::debugLogFilePath(protocol::DateTime::now());
        QVERIFY(std::filesystem::exists(file));
        QVERIFY(!QString::fromStdString(file.string()).startsWith(exe.absolutePath() + "/"));
        QVERIFY(!QFile::exists(beside));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The switch goes back to off and is read again, so that the tests after this one run
        // without a trace.
        ini.write("DEBUGGING=F\r\n");
        ini.close();
        UseClientDebugLog();
    }

    // "Ayuda del Sistema" and "Solicitar Soporte On-Line" answer; the about
    // box closes with its button.
    void helpMenuAndAboutBox() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto c = world.connect();
        QVERIFY(c);
        // The window is made on a connection with no login, so the two help entries have to be
        // enabled before anybody is identified.
        TMainForm main(*c);
        QAction* help = main.Action("MnuHelpClick");
        QAction* support = main.Action("mnuOnLineSupportClick");
        QVERIFY(help && help->isEnabled());
        QVERIFY(support && support->isEnabled());
        // A precondition: with no help file on the disk, the entry has to answer with a message
        // naming the path it looked for. If the file existed, the count of one message below could
        // not be relied on.
        QVERIFY(!QFile::exists(HelpFilePath()));
        m_messages.clear();
        help->trigger();
        QCOMPARE(m_messages.size(), size_t(1));
        QVERIFY2(m_messages.back().contains(HelpFilePath()), qPrintable(m_messages.back()));
        support->trigger();
        QCOMPARE(m_messages.size(), size_t(2));
        QCOMPARE(m_messages.back(), QString::fromUtf8(kRemoteSupportText));
        m_messages.clear();

        bool clicked = false;
        OpenedUrls opened;
        bool titled = false;
        bool openAfterLink = false;
        // ShowAbout, further down, does not return until the box is closed, so the steps on the
        // box are queued beforehand and run inside its event loop. They leave their findings in
        // flags because a QVERIFY in the lambda would only return from the lambda and let the test
        // go on.
        QTimer::singleShot(100, [&] {
            auto* about = qobject_cast<TFrmSplash*>(QApplication::activeModalWidget());
            // If the box is not the active modal window by now, nothing is clicked; the guard
            // timer then closes whatever is up and the check of `clicked` fails.
            if (!about) return;
            // A window with a title bar; its web and mail texts open the
            // browser and a mail, and leave it open.
            titled = !(about->windowFlags() & Qt::FramelessWindowHint) &&
                     (about->windowFlags() & Qt::WindowTitleHint) &&
                     !about->windowTitle().isEmpty();
            QTest::mouseClick(about->Web(), Qt::LeftButton);
            QTest::mouseClick(about->Mail(), Qt::LeftButton);
            // Read after both clicks and before the closing button, so it tells whether following
            // a link leaves the box open.
            openAfterLink = about->isVisible();
            auto* close = about->findChild<QPushButton*>("btCerrar");
            if (!close || !close->isVisible()) return;
            clicked = true;
            QTest::mouseClick(close, Qt::LeftButton);
        });
        QTimer guard;  // never left open: Escape after five seconds
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto* w = QApplication::activeModalWidget()) w->close();
        });
        guard.start(5000);
        QElapsedTimer took;
        took.start();
        TFrmSplash::ShowAbout(&main);
        QVERIFY(clicked);
        // Tells the two ways of closing apart: the button is pressed about 100 ms in, the guard
        // only after 5000 ms.
        QVERIFY(took.elapsed() < 4000);
        QVERIFY(titled);
        QVERIFY(openAfterLink);
        // One address for each click, in the order clicked. A second opening of either would make
        // the lists differ.
        QCOMPARE(opened.urls, (QList<QUrl>{QUrl(QStringLiteral("http://www.varnolet.com")),
                                           QUrl(QStringLiteral("mailto:info@varnolet.com"))}));
    }

    // The permission editor opens with room for the access kinds: an entry
    // clicked shows several of them without dragging the splitter.
    void permissionPanelShowsTheAccessKinds() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        // How many access frames fit depends on the window's size, so it is fixed before the
        // editor opens instead of being left to the screen.
        s.main->resize(1366, 740);
        s.main->show();
        auto* c = qobject_cast<security::TControlObjectSECURITY*>(TControlObject::OpenForm(
            ClassOf<security::TControlObjectSECURITY>(), nullptr, 77, true, false));
        QVERIFY(c);
        // The spy counts only what is emitted after it is made. That suffices because the list is
        // applied in a later turn of the event loop, after OpenForm has returned.
        QSignalSpy loaded(c, SIGNAL(listApplied()));
        QVERIFY(WaitFor([&] { return loaded.count() > 0; }));
        auto* window = qobject_cast<security::TFrmSECURITY*>(c->Form);
        if (QMdiSubWindow* sub = NewestChild(*s.main)) sub->showMaximized();
        // Lets the maximized size reach the inner widgets; the item rectangles used for the clicks
        // below depend on it.
        QCoreApplication::processEvents();
        // A module, then its first entry, each clicked.
        QTreeWidget* items = window->Tareas();
        // The first entry is the fallback when no text starts with "MODULO". The loop does not
        // stop at a match, so the last module is the one clicked.
        QTreeWidgetItem* item = items->topLevelItem(0);
        for (int i = 0; i < items->topLevelItemCount(); ++i)
            if (items->topLevelItem(i)->text(0).startsWith(QStringLiteral("MODULO")))
                item = items->topLevelItem(i);
        QVERIFY(item);
        // Item rectangles are in viewport coordinates, so the click goes to the viewport and not
        // to the tree itself. It takes the same path as a person's click, selection signals
        // included.
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {},
                          items->visualItemRect(item).center());
        QTreeWidget* users = window->Users();
        // The second tree fills only after the click on the first has been handled; taking its
        // item 0 earlier would give a null pointer.
        QVERIFY(WaitFor([&] { return users->topLevelItemCount() > 0; }));
        QTest::mouseClick(users->viewport(), Qt::LeftButton, {},
                          users->visualItemRect(users->topLevelItem(0)).center());
        QVERIFY(WaitFor([&] { return c->AccessFrames().size() > 2; }));
        QCoreApplication::processEvents();
        // A widget placed in a scroll area has the viewport as its parent, and the viewport has
        // the area, hence two steps up. Another container in between would make the cast give
        // nullptr.
        auto* scroll =
            qobject_cast<QScrollArea*>(window->Accesses()->parentWidget()->parentWidget());
        QVERIFY(scroll);
        const QRect seen = scroll->viewport()->rect();
        int whole = 0;
        for (auto* frame : c->AccessFrames()) {
            // Brought into the viewport's coordinates, where a frame that is scrolled away or cut
            // at an edge is not contained in the visible rectangle and so is not counted.
            const QRect at(frame->mapTo(scroll->viewport(), QPoint(0, 0)), frame->size());
            if (seen.contains(at)) ++whole;
        }
        // Five frames must be wholly visible, or all of them when there are fewer: 3 of 3 passes,
        // 4 of 8 does not. The number seen is printed on failure.
        QVERIFY2(whole >= std::min<int>(5, int(c->AccessFrames().size())),
                 qPrintable(QString::number(whole)));
        SaveWindowShot(s.main.get(), "permission-panel");
    }

    void loginDialogAndMainWindow() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto c = world.connect();
        QVERIFY(c);
        TMainForm main(*c);
        QCOMPARE(main.windowTitle(), QString::fromUtf8(kMainCaption));
        // Before a login the employees entry exists but is disabled, while the about box is open
        // to anyone.
        QVERIFY(main.Action("mnuEmpleadosClick") && !main.Action("mnuEmpleadosClick")->isEnabled());
        QVERIFY(main.Action("AccionAcercaDeClick")->isEnabled());

        TLoginForm login(*c, &main);
        // The main window shows the session through this callback; the status texts checked after
        // the login depend on it.
        login.OnLoggedIn = [&] { main.ShowSession(); };
        login.show();
        // A fixed border: the box holds its rows whole and is not resizable.
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        // Equal minimum and maximum sizes are what makes a Qt window impossible to resize.
        QCOMPARE(login.minimumSize(), login.maximumSize());
        for (QWidget* part : login.findChildren<QWidget*>()) {
            // Only direct children are compared, because a widget's geometry is relative to its
            // own parent. A deeper widget's rectangle would be measured from another origin.
            if (!part->isVisible() || part->parentWidget() != &login) continue;
            QVERIFY2(login.rect().contains(part->geometry()), qPrintable(part->objectName()));
        }
        QCOMPARE(login.Company()->count(), 1);
        QVERIFY(!login.Company()->isEnabled());  // one company: shown, not choosable
        QVERIFY(login.ServerLine().startsWith("Servidor"));
        // Enter with an empty password moves on; typing is upper-cased.
        QTest::keyClicks(login.UserName(), "kotar");
        QCOMPARE(login.UserName()->text(), QString("KOTAR"));
        // A wrong password sent with Enter: the focus goes back to the
        // password, its text selected, so what is typed next replaces it.
        QVERIFY(ShowActive(&login));
        QTest::mouseClick(login.Password(), Qt::LeftButton);
        QTest::keyClicks(login.Password(), "wrong");
        QTest::keyClick(login.Password(), Qt::Key_Return);
        QVERIFY(WaitFor([&] { return !m_messages.empty(); }));
        QCOMPARE(m_messages.back(), QString::fromUtf8("Nombre de usuario o contraseña inválida!"));
        QVERIFY(login.isVisible());
        // Activated again after the message: focusWidget answers for the application's active
        // window, and under the offscreen platform activation should not be taken for granted.
        QVERIFY(ShowActive(&login));
        QCOMPARE(QApplication::focusWidget(), login.Password());
        // Selected text is replaced by the next key typed, so this one check covers both that the
        // wrong password is kept and that it gives way to a new one.
        QCOMPARE(login.Password()->selectedText(), QStringLiteral("wrong"));
        QCOMPARE(login.UserName()->text(), QString("KOTAR"));
        // The maker's web page and mail address open the browser and a mail.
        {
            OpenedUrls opened;
            QTest::mouseClick(login.Web(), Qt::LeftButton);
            QTest::mouseClick(login.Mail(), Qt::LeftButton);
            QCOMPARE(opened.urls, (QList<QUrl>{QUrl(QStringLiteral("http://www.varnolet.com")),
                                               QUrl(QStringLiteral("mailto:info@varnolet.com"))}));
            QVERIFY(login.isVisible());
        }

        login.Password()->setText(kAdminPassword);
        QTest::keyClick(login.Password(), Qt::Key_Return);
        // The login is answered through the event loop, so the test waits for the dialog's result.
        // Accepted also excludes a dialog that was merely closed.
        QVERIFY(WaitFor([&] { return login.result() == QDialog::Accepted; }));
        QCOMPARE(SysConfigOf(*c).PersonID, std::string("USR_ADMIN"));
        QVERIFY(SysConfigOf(*c).Permissions());
        // This number is the base for the second login below, which must end with the same six
        // values.
        QCOMPARE(SysConfigOf(*c).DefaultValues().size(), size_t(6));
        QCOMPARE(main.StatusText(0), QString("Control de Quiltera"));
        QCOMPARE(main.StatusText(1).isEmpty(), false);
        QVERIFY(main.StatusText(3).contains(" / Servidor"));
        QVERIFY(main.Action("AccionRegistroClick")->isVisible());  // the administrator's

        // A second login (user switch) replaces the defaults instead of appending.
        Logout(*c);
        // Logging out resets the cached session, with -1 standing for no company, so what the next
        // login shows cannot be left over from the first.
        QCOMPARE(SysConfigOf(*c).Company, -1);
        TLoginForm again(*c, &main);
        again.UserName()->setText(kAdminUser);
        again.Password()->setText(kAdminPassword);
        again.Aceptar()->click();
        QVERIFY(WaitFor([&] { return again.result() == QDialog::Accepted; }));
        // Had the second login appended to the list, there would be twelve.
        QCOMPARE(SysConfigOf(*c).DefaultValues().size(), size_t(6));
    }

    // Reportes > Observaciones del Empleado, a name of nobody and Enter (the
    // platform's box, answered with Enter), then Archivo > Salir in the
    // program's own event loop: the login dialog shows and stays, nothing
    // else comes up, and logging in again brings the main window back. The
    // program does not end.
    void salirAfterALookupErrorLeavesTheLoginDialogAlone() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto c = world.connect();
        QVERIFY(c);
        // The current client and the window host are shared by the whole process and point at this
        // test's local objects, so both are set back to nullptr at the end.
        SetCurrentClient(c.get());
        TMainForm main(*c);
        SetWindowHost(&main);
        InstallWindowUnits(main);
        {
            LoginTyper login(2);  // mostly at once
            // Login runs the dialog and returns when it is finished. The typer works from its
            // timer inside that loop, after two ticks of 20 ms, and is gone with this block.
            QVERIFY(main.Login());
        }
        main.showMaximized();
        QVERIFY(ShowActive(&main));

        main.Action("MnuEmployeeObservationsClick")->trigger();
        QMdiSubWindow* sub = NewestChild(main);
        QVERIFY(sub);
        // A QPointer turns null when its widget is destroyed. That is how the end of the test can
        // tell whether the report window is gone; a plain pointer would dangle.
        QPointer<QWidget> report = sub->widget();
        auto* name = report->findChild<QLineEdit*>(QStringLiteral("NAME"));
        QVERIFY(name);
        // From here the boxes really come up and are answered with Enter, instead of going to the
        // plain sink. The focus has to go away and come back as it does for a user, which a box
        // that never shows would not exercise.
        RealMessageBoxes boxes(
            [this](const QString&, const QString& text) { m_messages.push_back(text); },
            Qt::Key_Return);
        QTest::mouseClick(name, Qt::LeftButton);
        QTest::keyClicks(name, QStringLiteral("NADIE NUNCA"));
        QTest::keyClick(name, Qt::Key_Return);
        // Both conditions are needed: the text may be recorded while the box is still up, and
        // going on at that moment would send the next steps to a blocked window.
        QVERIFY(
            WaitFor([&] { return boxes.texts.size() == 1 && !QApplication::activeModalWidget(); }));
        QVERIFY2(boxes.texts.front().contains(QStringLiteral("No se ha encontrado")),
                 qPrintable(boxes.texts.front()));
        // The main window active again, the focus back where the name was typed.
        QVERIFY(ShowActive(&main));
        // Exactly where the fault would show: the user must be able to correct the name without
        // clicking the field again.
        QVERIFY(WaitFor([&] { return name->hasFocus(); }, 5000));

        // Salir: the login dialog, answered only after a while; then the
        // program goes on until the test ends it. A box that comes up over
        // the dialog meanwhile (one with no window of its own, as a lookup's
        // is) is answered with Enter and leaves the dialog up.
        LoginTyper again(75);
        // 75 ticks of 20 ms leave the dialog unanswered for about a second and a half, time enough
        // for the watch timer to raise its box over it and for anything unexpected to come up.
        bool back = false;
        bool boxRaised = false;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!boxRaised && qobject_cast<TLoginForm*>(QApplication::activeModalWidget())) {
                // Set before the box is shown. Otherwise each tick that found the login dialog on
                // top, before the new login, would raise one more box and the count of two texts
                // would fail.
                boxRaised = true;
                ShowInformation(QStringLiteral("Aviso sobre el ingreso"));
            }
            // Back means all three at once: the name and password were typed, the main window is
            // visible, and no dialog is left over it.
            if (again.typed && main.isVisible() && !QApplication::activeModalWidget()) {
                watch.stop();
                back = true;
                // The code 77 marks the end chosen by this test. The give-up timer ends with 99,
                // and a program that quit by itself would give neither, so the returned code tells
                // the three apart.
                QCoreApplication::exit(77);
            }
        });
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        // Queued so that it runs once exec is turning: an exit requested before the loop starts
        // has no effect on it. The give-up time of 40 seconds also counts from here.
        QTimer::singleShot(0, &main, [&] {
            watch.start();
            giveUp.start(40000);
            main.Action("AccionSalirClick")->trigger();
        });
        const int code = QApplication::exec();
        giveUp.stop();
        watch.stop();
        // Checked ahead of the other outcomes because its failure text carries the exit code and
        // the boxes seen, which explain most about a run that went wrong. The two boxes are the
        // lookup's and the one raised by the watch timer.
        QVERIFY2(
            boxes.texts.size() == 2 && boxes.texts.back() == "Aviso sobre el ingreso",
            qPrintable(QStringLiteral("code %1: ").arg(code) + boxes.texts.join(QLatin1Char('|'))));
        QVERIFY(again.typed);
        QVERIFY(back);
        QCOMPARE(code, 77);
        QVERIFY(!report);  // the report window went with "Salir"
        QCOMPARE(SysConfigOf(*c).PersonID, std::string("USR_ADMIN"));

        // The order matters: the windows close while the client is still logged in, the pending
        // events run while the main window and the host exist, and only then are the shared
        // pointers cleared, before the local objects are destroyed.
        main.CloseChildren();
        Logout(*c);
        QCoreApplication::processEvents();
        SetWindowHost(nullptr);
        SetCurrentClient(nullptr);
    }

    // "&Salir" and Escape close the editor's tab, not only what is in it.
    void registryEditorSalirAndEscapeCloseItsTab() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        s.main->show();
        m_messages.clear();
        QMdiArea* area = s.main->MdiArea();
        // Opens the editor by its menu entry and gives the widget of the newest window, or nullptr
        // when there is none or it is of another class. It is used twice, since each way of
        // closing needs an editor of its own.
        const auto open = [&]() -> TMainFormReg* {
            s.main->Action("AccionRegistroClick")->trigger();
            QMdiSubWindow* sub = NewestChild(*s.main);
            return sub ? qobject_cast<TMainFormReg*>(sub->widget()) : nullptr;
        };
        TMainFormReg* editor = open();
        QVERIFY(editor);
        QCOMPARE(area->subWindowList().size(), 1);
        QToolButton* salir = nullptr;
        // The tool buttons are told apart by the object name of their default action, which does
        // not change with the caption.
        for (auto* b : editor->findChildren<QToolButton*>())
            if (b->defaultAction() && b->defaultAction()->objectName() == "AccionSalir") salir = b;
        QVERIFY(salir);
        QTest::mouseClick(salir, Qt::LeftButton);
        // The tab itself must leave the area's list. An editor that closed inside a tab left
        // standing would keep the list at one and time out here.
        QVERIFY(WaitFor([&] { return area->subWindowList().isEmpty(); }));

        // The first editor is gone with its tab, so the pointer is replaced before it is used
        // again.
        editor = open();
        QVERIFY(editor);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        // Escape is sent to the tree inside the editor, so it has to work while a child has the
        // focus and not merely when the window itself receives the key.
        editor->Arbol()->setFocus();
        QTest::keyClick(editor->Arbol(), Qt::Key_Escape);
        QVERIFY(WaitFor([&] { return area->subWindowList().isEmpty(); }));
        QVERIFY(m_messages.empty());
    }

    void registryEditorEditsAndAppliesAKey() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto c = world.connect();
        QVERIFY(c);
        QVERIFY(LoginSync(*c, kAdminUser, kAdminPassword));
        // LoginSync logs in without the dialog, so the person is put into the cached configuration
        // by hand; after a login through the dialog it is already there.
        SysConfigOf(*c).PersonID = "USR_ADMIN";
        // Seed one key of the system scope through the store.
        const int32_t seeded = seedSystemKeys(*c, "ADD:/CLIENTTEST/Grid=SABC\r\n");
        // A server without a store cannot run the rest, so the test is skipped and not counted as
        // failed.
        if (seeded == 2) QSKIP("this server has no configuration store yet");
        QCOMPARE(seeded, 1);

        TMainFormReg editor(*c);
        // FindItem takes the names from the top of the tree downwards: one name for the scope, two
        // for a key's folder within it.
        QTreeWidgetItem* system = editor.FindItem({"SYSTEM"});
        QVERIFY(system);
        // The scope's own values (the schema's versions) sit on its node.
        editor.Arbol()->setCurrentItem(system);
        QVERIFY(editor.Lista()->rowCount() > 0);
        QTreeWidgetItem* leaf = editor.FindItem({"SYSTEM", "CLIENTTEST"});
        QVERIFY(leaf);
        editor.Arbol()->setCurrentItem(leaf);
        QCOMPARE(editor.Lista()->rowCount(), 1);
        // The first letter of the stored text gives the type and is not part of the value: SABC
        // was seeded, and the row shows String and ABC.
        QCOMPARE(editor.Lista()->item(0, 1)->text(), QString("String"));
        QCOMPARE(editor.Lista()->item(0, 2)->text(), QString("ABC"));
        QVERIFY(editor.AddValue("Boolean", "FLAG", true));
        // The new value lands in row 1, after the seeded one, and a true Boolean is displayed as
        // T.
        QCOMPARE(editor.Lista()->item(1, 2)->text(), QString("T"));
        QVERIFY(editor.ModifyValue(0, QString("XYZ")));
        QVERIFY(editor.Apply());

        // A second editor reads from the server, so these checks see what was stored and not what
        // the first editor still holds in memory.
        TMainFormReg reloaded(*c);
        reloaded.Arbol()->setCurrentItem(reloaded.FindItem({"SYSTEM", "CLIENTTEST"}));
        QCOMPARE(reloaded.Lista()->rowCount(), 2);
        // The store answers its keys in name order.
        std::map<QString, std::pair<QString, QString>> values;
        for (int row = 0; row < reloaded.Lista()->rowCount(); ++row)
            values[reloaded.Lista()->item(row, 0)->text()] = {
                reloaded.Lista()->item(row, 1)->text(), reloaded.Lista()->item(row, 2)->text()};
        QCOMPARE(values["Grid"].second, QString("XYZ"));
        QCOMPARE(values["FLAG"].first, QString("Boolean"));
    }

    // "Modificar Registro" twice on the row the user clicked: both edits go
    // to that row, which stays current after the first (read back).
    void registryEditorModifiesTheRowChosenTwice() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto c = world.connect();
        QVERIFY(c);
        QVERIFY(LoginSync(*c, kAdminUser, kAdminPassword));
        SysConfigOf(*c).PersonID = "USR_ADMIN";
        // Three keys, so that the row to be changed has a neighbour on either side and an edit of
        // the wrong row shows up in the final comparison.
        QCOMPARE(
            seedSystemKeys(
                *c, "ADD:/ROWTEST/Alfa=S1\r\nADD:/ROWTEST/Beta=S2\r\nADD:/ROWTEST/Gamma=S3\r\n"),
            1);

        TMainFormReg editor(*c);
        editor.resize(900, 500);
        QVERIFY(ShowActive(&editor));
        editor.Arbol()->setCurrentItem(editor.FindItem({"SYSTEM", "ROWTEST"}));
        QTableWidget* list = editor.Lista();
        QCOMPARE(list->rowCount(), 3);
        int beta = -1;
        for (int row = 0; row < list->rowCount(); ++row)
            if (list->item(row, 0)->text() == QStringLiteral("Beta")) beta = row;
        // Row 0 would prove little: an editor that fell back to the first row after reading the
        // list again would still pass.
        QVERIFY(beta > 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(beta, 2)).center());
        QCOMPARE(list->currentRow(), beta);
        QAction* modify = nullptr;
        for (QAction* a : editor.findChildren<QAction*>())
            if (a->text() == QStringLiteral("Modificar Registro")) modify = a;
        QVERIFY(modify);
        // Each "Modificar Registro": the name the dialog shows, and the value
        // typed over with the keys, then "&Ok".
        const auto modifyTo = [&](const QString& value) {
            // Filled by the callback while the dialog is open, and complete by the time trigger
            // returns.
            QString name;
            // Armed before the action is triggered, because trigger does not return until the
            // dialog is closed; steps written after it would come too late.
            WhenModalShows([&](QWidget* modal) {
                name = modal->findChild<QLineEdit*>(QStringLiteral("NOMBRE"))->text();
                for (QLineEdit* edit : modal->findChildren<QLineEdit*>()) {
                    // NOMBRE shows which key is being edited and is left as it is. Hidden editors
                    // are passed over too, so the typing goes to the visible value field.
                    if (edit->objectName() == QStringLiteral("NOMBRE") || !edit->isVisible())
                        continue;
                    QTest::mouseClick(edit, Qt::LeftButton);
                    // Selects the old value so that the keys replace it; otherwise the second
                    // round would add "segundo" to "primero".
                    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(edit, value);
                }
                for (QPushButton* button : modal->findChildren<QPushButton*>())
                    if (button->text() == QStringLiteral("&Ok"))
                        QTest::mouseClick(button, Qt::LeftButton);
            });
            modify->trigger();
            return name;
        };
        QCOMPARE(modifyTo(QStringLiteral("primero")), QStringLiteral("Beta"));
        // The list has been read back by now. The row must still be current, as the next
        // modification is triggered without another click.
        QCOMPARE(list->currentRow(), beta);
        QCOMPARE(list->item(list->currentRow(), 0)->text(), QStringLiteral("Beta"));
        SaveWindowShot(&editor, "registry_after_modify");
        QCOMPARE(modifyTo(QStringLiteral("segundo")), QStringLiteral("Beta"));
        // Both edits are sent with one Apply, so the later one has to win.
        QVERIFY(editor.Apply());

        TMainFormReg reloaded(*c);
        reloaded.Arbol()->setCurrentItem(reloaded.FindItem({"SYSTEM", "ROWTEST"}));
        std::map<QString, QString> values;
        for (int row = 0; row < reloaded.Lista()->rowCount(); ++row)
            values[reloaded.Lista()->item(row, 0)->text()] = reloaded.Lista()->item(row, 2)->text();
        // The neighbours keep their seeded values, shown without the type letter S, and Beta has
        // the second text with nothing left of the first.
        const std::map<QString, QString> expected{
            {"Alfa", "1"}, {"Beta", "segundo"}, {"Gamma", "3"}};
        QCOMPARE(values, expected);
    }

    void registryEditorKeepsPlainValuesAsText() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto c = world.connect();
        QVERIFY(c);
        QVERIFY(LoginSync(*c, kAdminUser, kAdminPassword));
        SysConfigOf(*c).PersonID = "USR_ADMIN";
        const int32_t seeded = seedSystemKeys(
            *c,
            "ADD:/CLIENTPLAIN/Final=PERSON_FINAL\r\nADD:/CLIENTPLAIN/File=EXPORT.TXT\r\n"
            "ADD:/CLIENTPLAIN/When=30/12/1899 0:30:00\r\nADD:/CLIENTPLAIN/Count=I5\r\n");
        if (seeded == 2) QSKIP("this server has no configuration store yet");
        QCOMPARE(seeded, 1);

        // Name to type and value, from whatever key is current in the editor's tree. Going by name
        // keeps the checks independent of the order of the rows.
        const auto rows = [](TMainFormReg& editor) {
            std::map<QString, std::pair<QString, QString>> values;
            for (int row = 0; row < editor.Lista()->rowCount(); ++row)
                values[editor.Lista()->item(row, 0)->text()] = {
                    editor.Lista()->item(row, 1)->text(), editor.Lista()->item(row, 2)->text()};
            return values;
        };
        // Gives -1 for a name that is not in the list, a row ModifyValue is then expected to
        // refuse.
        const auto rowOf = [](TMainFormReg& editor, const char* name) {
            for (int row = 0; row < editor.Lista()->rowCount(); ++row)
                if (editor.Lista()->item(row, 0)->text() == QLatin1String(name)) return row;
            return -1;
        };
        TMainFormReg editor(*c);
        editor.Arbol()->setCurrentItem(editor.FindItem({"SYSTEM", "CLIENTPLAIN"}));
        auto values = rows(editor);
        QCOMPARE(values["Final"], std::make_pair(QString("String"), QString("PERSON_FINAL")));
        QCOMPARE(values["File"], std::make_pair(QString("String"), QString("EXPORT.TXT")));
        QCOMPARE(values["When"], std::make_pair(QString("String"), QString("30/12/1899 0:30:00")));
        QCOMPARE(values["Count"], std::make_pair(QString("Integer"), QString("5")));

        // Unchanged values stay as read; a changed plain text stays plain.
        QVERIFY(editor.ModifyValue(rowOf(editor, "Final"), QString("PERSON_FINAL")));
        // An int is passed here where the others pass text: the value goes in with the type its
        // row already has.
        QVERIFY(editor.ModifyValue(rowOf(editor, "Count"), 5));
        QVERIFY(editor.ModifyValue(rowOf(editor, "File"), QString("EXPORT2.TXT")));
        // A new text that would read as typed is kept as a typed text.
        QVERIFY(editor.ModifyValue(rowOf(editor, "When"), QString("SIN HORA")));
        // Stored without a letter, "SIN HORA" would come back as the String "IN HORA", because its
        // S would be taken for the type. Reading it back whole, further down, shows that the
        // letter was put in front of it.
        QVERIFY(editor.Apply());

        TMainFormReg reloaded(*c);
        reloaded.Arbol()->setCurrentItem(reloaded.FindItem({"SYSTEM", "CLIENTPLAIN"}));
        values = rows(reloaded);
        QCOMPARE(values["Final"], std::make_pair(QString("String"), QString("PERSON_FINAL")));
        QCOMPARE(values["File"], std::make_pair(QString("String"), QString("EXPORT2.TXT")));
        QCOMPARE(values["When"], std::make_pair(QString("String"), QString("SIN HORA")));
        QCOMPARE(values["Count"], std::make_pair(QString("Integer"), QString("5")));
    }

    void noServerNamesTheAddressTriedAndStartWindowsAreCentred() {
        using namespace std::chrono_literals;
        TBaseClient c;
        TBaseClient::Options o;
        // An address remembered from another run might lead to a live server, and the connection
        // is meant to fail.
        o.useSavedAddress = false;
        // Short waits keep a failure that is certain from taking long; the discovery is likewise
        // confined to this machine, on a port where no answer is expected.
        o.connectWindow = 200ms;
        o.discovery.target = "127.0.0.1";
        o.discovery.port = 9;
        o.discovery.wait = 100ms;
        QVERIFY(!c.CreateConnection(1, "127.0.0.1", o));
        const QString text = NoServerText(c);
        QVERIFY2(text.startsWith(QStringLiteral("No se pudo")), qPrintable(text));
        // The address and the port as they were tried, joined by a colon, so that a user can see
        // what the program was looking for.
        QVERIFY2(text.contains(QStringLiteral("127.0.0.1:1")), qPrintable(text));

        const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
        TFrmSplash splash;
        ShowAndPaint(splash);
        QVERIFY(splash.isVisible());
        // Two pixels of tolerance, because half of an odd width or height is rounded when the
        // window is placed.
        QVERIFY((splash.frameGeometry().center() - middle).manhattanLength() <= 2);
        QWidget login;
        login.resize(320, 200);
        CentreOnScreen(&login);
        QVERIFY((login.frameGeometry().center() - middle).manhattanLength() <= 2);
    }

    void menuStyleFromTheIniFile() {
        // The program's INI is the user's own, never one beside the program.
        const QString ini = ProgramIniFile();
        // The folder may not exist in fresh settings, and opening a file for writing does not
        // create it.
        QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
        QFile::remove(ini);
        // Never connected: the style of the menu is decided by the INI alone when the window is
        // made, so each case below makes a window of its own.
        TBaseClient c;
        {
            TMainForm main(c);
            QVERIFY(!main.StandardMenu());
            QVERIFY(!QFile::exists(ini));  // no file: nothing written
        }
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An INI that exists but lacks the setting. The window must then add the line with its
        // default, F, unlike the case above, where there is no file and none is made.
        file.write("X=1\n");
        file.close();
        {
            TMainForm main(c);
            QVERIFY(!main.StandardMenu());
            QFile written(ini);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QVERIFY(written.readAll().contains("USAR_MENU_ESTANDAR=F"));
        }
        // Opening with WriteOnly empties the file, so the F added a moment ago does not stay
        // beside the new T.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("USAR_MENU_ESTANDAR=T\n");
        file.close();
        {
            TMainForm main(c);
            QVERIFY(main.StandardMenu());
            // With the standard menu the entries and the bar carry plain captions, which shows
            // that the setting reaches the menu and not just the flag.
            QCOMPARE(main.Action("MnuClockConfigClick")->text(), QString("Relojes (Equipos)"));
            QCOMPARE(main.menuBar()->actions().first()->text(), QString("Archivo"));
        }
        // Without the user's file, the one written beside the program is the only possible source
        // of a T, so a false answer below proves that it is ignored.
        QFile::remove(ini);
        // A file beside the program (an older installation's) is not read.
        const QString beside =
            QCoreApplication::applicationDirPath() + "/" +
            QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".INI";
        QFile old(beside);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("USAR_MENU_ESTANDAR=T\n");
        old.close();
        {
            TMainForm main(c);
            QVERIFY(!main.StandardMenu());
        }
        QFile::remove(beside);

        // Without one beside the program, the user's own: a Latin-1 file of
        // an older version comes back whole in UTF-8, with the new lines.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QVERIFY(QDir().mkpath(folder));
        const QString own = folder + "/" + QFileInfo(ini).fileName();
        QFile mine(own);
        QVERIFY(mine.open(QIODevice::WriteOnly));
        // The byte F3 is an accented o in Latin-1. Followed by an n it is not valid UTF-8, so the
        // program can tell that the file needs converting.
        mine.write("# Configuraci\xF3n\nX=1\n");
        mine.close();
        {
            TMainForm main(c);
            QVERIFY(!main.StandardMenu());
        }
        QVERIFY(!QFile::exists(beside));
        QVERIFY(mine.open(QIODevice::ReadOnly));
        const QByteArray bytes = mine.readAll();
        mine.close();
        // The decoder remembers whether it met an invalid sequence, so a file left partly in
        // Latin-1 fails here instead of passing with replacement characters.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(bytes);
        QVERIFY(!utf8.hasError());
        QVERIFY(text.startsWith(QString::fromUtf8("# Configuración\nX=1\n")));
        QVERIFY(text.contains(QString::fromUtf8("usar el menú estandar")));
        QVERIFY(text.endsWith(QStringLiteral("USAR_MENU_ESTANDAR=F\n")));
        // Removed so that no later window in this process takes its style from it.
        QFile::remove(own);
    }

    void filterPanel() {
        QWidget parent;
        QWidget* panel = new QWidget(&parent);
        TControlObjectFilters filters;
        filters.Panel = panel;
        auto& range = filters.AddFilter("U1", "Rango");
        // The value is a type letter and then day, month and year: D01012024 is 1 January 2024.
        range.AddItem("C", "FROM", "D", "4").Value = "D01012024";
        range.AddItem("E", "", "", "1");
        range.AddItem("C", "FROM", "D", "6").Value = "D31012024";
        // Choice 0 is no filter, so the filters count from 1: 1 is U1 and 2, further down, is U2.
        QVERIFY(!BuildPanel(filters, 0));  // "Sin filtros": hidden
        QCOMPARE(parent.height(), 25);
        QVERIFY(BuildPanel(filters, 1));
        // The middle item is a connector and gets neither a label nor an editor.
        QCOMPARE(filters.CreatedControls.size(), size_t(4));  // two labels, two editors
        QCOMPARE(parent.height(), 50);
        // Items count from 0 and include the connector, so 2 is the second date.
        auto* to = qobject_cast<QDateEdit*>(range.Item(2).Editor);
        QVERIFY(to);
        QCOMPARE(to->date(), QDate(2024, 1, 31));
        to->setDate(QDate(2024, 2, 2));
        ReadEditors(range);
        // Reading compares the editors with the stored values, so an untouched date is not marked
        // and not sent.
        QVERIFY(range.Item(2).Dirty && !range.Item(0).Dirty);
        // ORDER is the item's position among all the items, connector included, hence 2. The
        // unchanged first date has no line.
        QCOMPARE(filters.ChangeLines(), std::string("UUID:U1;ORDER:2;FLD:FROM;VAL:D02022024;\r\n"));
        // Only connectors and unlabelled operators: no rows.
        auto& bare = filters.AddFilter("U2", "Nada");
        bare.AddItem("E", "", "", "5");
        bare.AddItem("C", "X", "S", "4");
        QVERIFY(!BuildPanel(filters, 2));
    }

    void helpers() {
        // Amounts are written with a point between thousands, a comma before the decimals and two
        // decimals, rounded: 1234567.891 ends in 67,89.
        QCOMPARE(FormatAmount(1234.5), std::string("1.234,50"));
        QCOMPARE(FormatAmount(-0.5), std::string("-0,50"));
        QCOMPARE(FormatAmount(1234567.891), std::string("1.234.567,89"));
        // One day, two hours and five minutes, 1565 minutes in all, given as milliseconds.
        auto t = protocol::DateTime::fromMilliseconds((24 * 60 + 2 * 60 + 5) * 60'000);
        // Totals are held as a date counted from 30 December 1899, so that day itself is a total
        // of zero.
        QCOMPARE(FormatTotalHours(protocol::DateTime::fromDays(
                     protocol::DateTime::fromDate(1899, 12, 30).toDays())),
                 std::string("00:00"));
        // The 26 h 5 min are added to the zero day as a fraction of days. The result counts whole
        // hours past 24 and drops the minutes.
        QCOMPARE(TotalHours(protocol::DateTime::fromDays(
                     t.milliseconds() / 86'400'000.0 +
                     protocol::DateTime::fromDate(1899, 12, 30).toDays())),
                 int64_t(26));
        // A type letter with no digits counts as zero and is not an error.
        QCOMPARE(FilterCodeToInt("I"), 0);
        QCOMPARE(FilterCodeToInt("I15"), 15);
        QCOMPARE(DateToFilterCode(protocol::DateTime::fromDate(2024, 1, 31)),
                 std::string("D31012024"));
        QCOMPARE(ParseDecimalDigits(""), 0.0);
        QCOMPARE(RequestErrorText(4, "No"), QString("(4)\nNo"));
        QImage source(2, 2, QImage::Format_RGB888);
        source.setPixelColor(0, 0, QColor(10, 20, 30));
        source.setPixelColor(1, 0, QColor(250, 250, 250));
        source.setPixelColor(0, 1, QColor(0, 0, 0));
        source.setPixelColor(1, 1, QColor(100, 100, 100));
        QImage target(4, 4, QImage::Format_RGB888);
        ResampleBitmap(source, target);
        QCOMPARE(target.pixelColor(0, 0), QColor(10, 20, 30));
        // Doubling the size puts this pixel between the source's 10 and 250. A value above 10
        // shows that neighbours are blended; repeating the nearest pixel to the left would leave
        // 10.
        QVERIFY(target.pixelColor(1, 0).red() > 10);
    }
    // Last: it turns the whole test program Spanish.
    void qtsOwnTextsInSpanish() {
        // Made before the box below, because the standard buttons take their texts when they are
        // created.
        QVERIFY2(UseSpanishLanguage(), "qt6-translations-l10n is not installed");
        QCOMPARE(QLocale().language(), QLocale::Spanish);
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // The ampersand that marks the keyboard shortcut is taken out, since its place varies with
        // the translation.
        const QString yes = box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&'));
        const QString cancel = box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&'));
        QCOMPARE(yes, QString::fromUtf8("Sí"));
        QCOMPARE(cancel, QStringLiteral("Cancelar"));
        // The file dialog's kinds, which Qt's translation leaves in English.
        QFileSystemModel files;
        // setRootPath gives the index of the folder itself, and the kind is asked of the model
        // directly, without opening a file dialog.
        const QModelIndex folder = files.setRootPath(QDir::tempPath());
        QCOMPARE(files.type(folder), QStringLiteral("Carpeta"));
        QVERIFY(UseSpanishLanguage());  // a second call changes nothing
    }
};

int main(int argc, char** argv) {
    // First of all, so that the INI files and folders these tests write and remove are temporary
    // ones before the application or any window asks for a path.
    UseTemporarySettings();
    QApplication app(argc, argv);
    ClientWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "client_windows_test.moc"
