// The staff windows as a user sees them: the employee's modify window with
// its photo, the rotating schedule kind with its bands, and the holiday
// definitions with one open; each window is saved and read back, and its
// picture must show something (not one flat colour). The pictures go to a
// temporary folder, or to QUILTERA_SHOT_DIR when it names one (run under
// Xvfb with a window manager, the whole screen is taken there too).

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

#include "client/framework/am_form.h"
#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/frame_kind_controls.h"
#include "client/staff/employees.h"
#include "client/staff/payroll_settings.h"
#include "client/staff/schedule_kinds.h"
#include "client/staff/staff_catalogues.h"
#include "tests/client/support/client_test_session.h"

using namespace client;
using namespace client::staff;
using namespace client::testing;

// Runs the staff windows through one long slot, against a real server process and a logged-in
// Session. The steps share one database and build on each other: the sector added first becomes
// the employee's lookup key, and the schedule kind and employee saved early are the rows the grids
// open later, so their order matters. Each stage opens a window, waits for its data to arrive,
// takes a picture through shot() and closes it before the next. The folder, the screen mode and
// the main window are kept in members so that shot() can use them from any stage.
class StaffWindowPicturesTest : public QObject {
    Q_OBJECT

    QString m_dir;
    bool m_screen = false;  // QUILTERA_SHOT_DIR given: the whole screen too
    // Borrowed from the Session inside the slot, which owns the main window; it is usable only
    // while that Session lives.
    QWidget* m_main = nullptr;
    // Lives as long as the test object and removes its folder when destroyed, so pictures to be
    // kept need QUILTERA_SHOT_DIR.
    QTemporaryDir m_temporary;

    // Saves a picture of the window (the main window by default) and fails
    // when it could not be written or shows one flat colour.
    void shot(const char* name, QWidget* window = nullptr) {
        // qWait keeps the event loop running, so pending layout and painting are done before the
        // picture; a real screen gets longer because the window manager works in its own time.
        QTest::qWait(m_screen ? 400 : 50);
        const QString file = QDir(m_dir).filePath(QString::fromLatin1(name));
        // In screen mode the file comes from this capture of the root window. The grab below then
        // serves only for the colour check and is not saved, or it would overwrite the capture.
        if (m_screen)
            QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"), file});
        QWidget* shown = window ? window : m_main;
        QVERIFY(shown);
        const QImage picture = shown->grab().toImage();
        QVERIFY2(!picture.isNull(), name);
        if (!m_screen) QVERIFY2(picture.save(file), name);
        // Samples each seventh pixel both ways and stops at the second distinct colour. A flat 700
        // by 350 picture costs the full 100 x 50 = 5000 samples, while an ordinary window ends the
        // search early.
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height() && colours.size() < 2; y += 7)
            for (int x = 0; x < picture.width() && colours.size() < 2; x += 7)
                colours.insert(picture.pixel(x, y));
        // A failed check returns from shot() alone: the test is marked as failed, but the calling
        // slot carries on with its next step.
        QVERIFY2(colours.size() > 1, name);
    }
    static bool save(TControlObject* c) {
        // Both spies are connected before the trigger, so even a signal emitted during the trigger
        // itself is counted.
        QSignalSpy saved(c, SIGNAL(saved()));
        QSignalSpy failed(c, SIGNAL(requestFailed(int)));
        c->Form->findChild<QAction*>(QStringLiteral("TBTOK"))->trigger();
        WaitFor([&] { return saved.count() + failed.count() > 0; });
        // False covers both a failed request and no answer at all within WaitFor's 20 seconds.
        return saved.count() > 0;
    }
    // The named control has to be a QLineEdit; the value is read as UTF-8, which the accented
    // names need.
    static void text(TControlObject* c, const char* name, const char* value) {
        qobject_cast<QLineEdit*>(c->ControlByName(name))->setText(QString::fromUtf8(value));
    }

  private slots:
    void windowsAsAUserSeesThem() {
        // An unset variable and an empty one both give an empty string here, and both lead to the
        // temporary folder.
        m_dir = qEnvironmentVariable("QUILTERA_SHOT_DIR");
        m_screen = !m_dir.isEmpty();
        if (!m_screen) m_dir = m_temporary.path();
        // Nobody is there to click: messages are dropped and each confirmation is answered yes.
        SetMessageSink([](const QString&, const QString&) {});
        SetConfirmationSink([](const QString&) { return true; });
        // Declared before the Session so that it is destroyed after it: the windows and the
        // connection go while the server is still running, also when a QVERIFY leaves the slot
        // early.
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        s.main->showMaximized();
        m_main = s.main.get();
        const std::string sector = s.add("SECTORS_ADD", {{"DESCRIPTION", "Administracion"}});
        s.add("SECTORS_ADD", {{"DESCRIPTION", "Deposito"}});

        // A rotating kind of 14 days with a night band.
        TControlObjectTipoHorario::DialogRunner() = nullptr;
        auto* kind = qobject_cast<TControlObjectTipoHorario*>(TControlObject::New(
            ClassOf<TControlObjectTipoHorario>(), &TFrmDetalleTipoHorario, false, nullptr));
        text(kind, "DESCRIPTION", "Rotativo noche 14 días");
        qobject_cast<QTabBar*>(kind->ControlByName("KIND"))->setCurrentIndex(2);
        qobject_cast<QSpinBox*>(kind->ControlByName("DURATION_IN_DAYS"))->setValue(14);
        qobject_cast<QDateEdit*>(kind->ControlByName("START_DATE"))->setDate(QDate(2026, 1, 7));
        // Eight bands on days 1 to 4 and 8 to 11. The end is earlier than the start because each
        // runs past midnight: 22:00 to 8:00 is ten hours.
        for (int day : {1, 2, 3, 4, 8, 9, 10, 11})
            kind->WriteBand({day, QTime(22, 0), QTime(8, 0), 240, 240, 10, 0, 0, 10});
        // The ninth band; the reopened window is later expected to show exactly 8 + 1 = 9.
        kind->WriteBand({6, QTime(6, 0), QTime(8, 0), 240, 240, 0, 0, 0, 0});
        QVERIFY(save(kind));

        // An employee with photo, sector, schedule kind and a phone.
        auto* e = qobject_cast<TControlObjectEMPLOYEES*>(TControlObject::New(
            ClassOf<TControlObjectEMPLOYEES>(), &TFrmDetalleEMPLOYEES, false, nullptr));
        text(e, "NAME", "Fernández, Lucía");
        text(e, "CODE", "LF-01");
        text(e, "EMAIL", "lucia.fernandez@example.com");
        text(e, "EMPLOYEE_FILE", "1024");
        text(e, "IDENTIFICATION_KIND_VALUE", "30.123.456");
        qobject_cast<QSpinBox*>(e->ControlByName("CARD_NUMBER"))->setValue(1024);
        // The lookup is answered later, so the spy comes first, then the key, then the load for
        // the same item 1. Waiting for the signal keeps the save from starting before the sector
        // is applied.
        QSignalSpy applied(e, SIGNAL(lookupApplied(int)));
        e->FindItems(1)->Key = sector;
        e->LoadFindItem(1, {});
        QVERIFY(WaitFor([&] { return applied.count() > 0; }));
        QImage photo(300, 400, QImage::Format_RGB32);
        {
            // The inner block ends the painter before the image is saved; an image should not be
            // written out while a painter is still active on it.
            QPainter p(&photo);
            QLinearGradient sky(0, 0, 0, 400);
            sky.setColorAt(0, QColor(120, 170, 220));
            sky.setColorAt(1, QColor(230, 240, 250));
            p.fillRect(photo.rect(), sky);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(60, 70, 110));
            // Reaches down to 250 + 200 = 450 in an image 400 high, so the lower edge is clipped
            // and the shoulders run out of the picture.
            p.drawRoundedRect(50, 250, 200, 200, 80, 80);
            p.setBrush(QColor(235, 200, 170));
            p.drawEllipse(95, 90, 110, 140);
            p.setBrush(QColor(90, 60, 40));
            // Qt counts these angles in sixteenths of a degree: 180 * 16 is a half turn from three
            // o'clock, which draws the upper half.
            p.drawChord(90, 70, 120, 110, 0, 180 * 16);
        }
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("lucia.jpg"));
        QVERIFY(photo.save(path, "JPG"));
        QVERIFY(e->LoadPhotoFile(path));
        QVERIFY(save(e));

        // The employees grid, then the modify window of the employee.
        TControlObject* grid = TControlObject::Browse(ClassOf<TControlObjectEMPLOYEES>(),
                                                      &TFrmDetalleEMPLOYEES, -1, false);
        QVERIFY(WaitFor([&] { return grid->GridDataSet && grid->GridDataSet->rowCount() > 0; }));
        grid->SelectRow(0);
        if (auto* sub = qobject_cast<TBaseForm*>(grid->Form)->SubWindow()) sub->showMaximized();
        shot("employees-grid.png");
        grid->Form->findChild<QAction*>(QStringLiteral("TBTMODIFY"))->trigger();
        // The search goes from the newest window back, so the one just opened wins over any older
        // edit window.
        TFrmAMBase* modify = s.editWindow();
        QVERIFY(modify);
        auto* box =
            qobject_cast<TPictureBox*>(modify->ControlObject()->ControlByName("EMPLOYEE_IMAGE"));
        // The photo is awaited separately from the window, since a picture taken too soon could
        // lack it.
        QVERIFY(WaitFor([&] { return box->HasPicture(); }));
        if (modify->SubWindow()) modify->SubWindow()->showMaximized();
        shot("employee.png");
        modify->CloseWindow();
        qobject_cast<TBaseForm*>(grid->Form)->CloseWindow();

        // The schedule kinds, the rotating one open.
        TControlObject* kinds = TControlObject::Browse(ClassOf<TControlObjectTipoHorario>(),
                                                       &TFrmDetalleTipoHorario, -1, false);
        QVERIFY(WaitFor([&] { return kinds->GridDataSet && kinds->GridDataSet->rowCount() > 0; }));
        kinds->SelectRow(0);
        kinds->Form->findChild<QAction*>(QStringLiteral("TBTMODIFY"))->trigger();
        TFrmAMBase* kindWindow = s.editWindow();
        QVERIFY(kindWindow);
        auto* kc = qobject_cast<TControlObjectTipoHorario*>(kindWindow->ControlObject());
        // Nine rows also prove that row 0 was the rotating kind and that its bands were stored;
        // otherwise this wait times out.
        QVERIFY(WaitFor([&] { return kc->DetailCachesReady() && kc->Bands().rowCount() == 9; }));
        if (kindWindow->SubWindow()) kindWindow->SubWindow()->showMaximized();
        shot("schedule.png");
        // The band dialog over it, editing the first band.
        TControlObjectTipoHorario::DialogRunner() = [this](QDialog& d) {
            // Shows the dialog without a modal loop of its own, so the picture is taken and
            // control returns at once.
            d.show();
            shot("band-dialog.png", &d);
            return false;
        };
        auto* bandGrid = qobject_cast<QTableView*>(kc->ControlByName("DETAIL_TABLE"));
        // EditBandClick takes no argument, so the band to edit is selected beforehand.
        bandGrid->selectRow(0);
        kc->EditBandClick();
        // The runner is reached through a static function and its lambda holds this test's
        // pointer, so it is cleared once used.
        TControlObjectTipoHorario::DialogRunner() = nullptr;
        kindWindow->CloseWindow();
        qobject_cast<TBaseForm*>(kinds->Form)->CloseWindow();

        // The holiday definitions, one open for change.
        for (auto [name, day, month, rule] : {std::tuple{"Año Nuevo", "1", "1", "F"},
                                              std::tuple{"Día del Trabajador", "1", "5", "F"},
                                              std::tuple{"Paso a la Inmortalidad", "17", "6", "C"},
                                              std::tuple{"Día de la Independencia", "9", "7", "F"},
                                              std::tuple{"Navidad", "25", "12", "F"}})
            s.add("HOLIDAYS_ADD",
                  {{"DESCRIPTION", QString::fromUtf8(name).toLatin1().toStdString()},
                   {"REFERENCE_DAY", day},
                   {"REFERENCE_MONTH", month},
                   {"MOVILITY_RULE", rule}});
        TControlObject* holidays = TControlObject::Browse(ClassOf<TControlObjectHOLIDAYS>(),
                                                          &TFrmDetalleHOLIDAYS, -1, false);
        QVERIFY(WaitFor(
            [&] { return holidays->GridDataSet && holidays->GridDataSet->rowCount() == 5; }));
        holidays->SelectRow(2);
        shot("holidays.png");
        holidays->Form->findChild<QAction*>(QStringLiteral("TBTMODIFY"))->trigger();
        QVERIFY(WaitFor([&] { return s.editWindow() != nullptr; }));
        shot("holiday-edit.png");
        s.editWindow()->CloseWindow();

        // The payroll-export setting.
        TControlObject* payroll = TControlObject::OpenForm(ClassOf<TControlObjectSUELDOS_CONFIG>(),
                                                           nullptr, -1, true, false);
        // The form exists before its settings have arrived; the picture waits for them.
        QVERIFY(
            WaitFor([&] { return static_cast<TControlObjectSUELDOS_CONFIG*>(payroll)->Loaded(); }));
        shot("payroll.png");
        qobject_cast<TBaseForm*>(payroll->Form)->CloseWindow();

        // A ticket format being written.
        TControlObject* ticket = TControlObject::New(ClassOf<TControlObjectTICKET>(),
                                                     &TFrmDetalleTICKET, false, nullptr);
        text(ticket, "DESCRIPTION", "Ticket de comedor");
        qobject_cast<QPlainTextEdit*>(ticket->ControlByName("TICKET_FORMAT"))
            ->setPlainText(
                QString::fromUtf8("      COMEDOR\nTicket Nº %NUMERO%\n%FECHA-DD/MM/YYYY% "
                                  "%HORA-HH:NN:SS%\n%NOMBRE% (%LEGAJO%)\n&MENU&\n"
                                  "%CORTE_DE_TICKET%"));
        if (auto* sub = qobject_cast<TBaseForm*>(ticket->Form)->SubWindow()) sub->showMaximized();
        // This ticket is neither saved nor closed here; the Session's destructor closes the
        // remaining child windows.
        shot("ticket.png");
    }
};

// Written out by hand because the settings folders must be in place before QApplication is
// constructed. The exit code is qExec's result, zero when all checks passed.
int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    StaffWindowPicturesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "staff_window_pictures_test.moc"
