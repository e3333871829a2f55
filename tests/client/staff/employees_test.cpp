// The employees window against a real Server: an employee with photo,
// card, sector, schedule kind, a schedule change, a phone and an address
// saved and read back (the photo's bytes come back as the JPEG that was
// sent); a file that is not a picture refused without touching the photo;
// a card number held by another employee refused with the server's text
// and the window kept with its input; the contextual actions filling the
// punch window and opening the reports by name; an employee with two
// cards added by name to a group's members, and "Legajo" taking digits
// only.

#include "client/staff/employees.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "client/app/main_form.h"
#include "client/framework/am_form.h"
#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/frame_controls.h"
#include "client/framework/frame_kind_controls.h"
#include "client/framework/mem_table_model.h"
#include "client/framework/window_openers.h"
#include "client/staff/persons_data.h"
#include "client/staff/staff_catalogues.h"
#include "protocol/ascii.h"
#include "tests/client/reports/report_test_support.h"
#include "tests/client/support/client_test_accounts.h"
#include "tests/client/support/client_test_session.h"
#include "tests/client/support/typing_steps.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::staff;
using namespace client::testing;

namespace {

enum Lookup { kPerson, kSector, kScheduleKind, kIdentificationKind };

}  // namespace

class EmployeesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    std::unique_ptr<TBaseClient> m_admin;
    std::vector<QString> m_messages;
    QTemporaryDir m_files;
    std::string m_sector;
    std::string m_kind;
    int m_card = 7000;  // a card number no other employee of the run holds

    void takeFreeCard(TControlObject* c) {
        qobject_cast<QSpinBox*>(c->ControlByName("CARD_NUMBER"))->setValue(++m_card);
    }

    std::string add(const char* command, const char* description, int kind = -1) {
        auto& r = m_admin->RequestMessage();
        r.Clear();
        r.SetAsString("DESCRIPTION", QString::fromUtf8(description).toLatin1().toStdString());
        if (kind >= 0) r.SetAsInteger("KIND", kind);
        if (!m_admin->QueryServerSync(command, 10)) return {};
        return m_admin->ReplyMessage().GetAsString("UUID");
    }
    TControlObjectEMPLOYEES* newEmployee() {
        return qobject_cast<TControlObjectEMPLOYEES*>(TControlObject::New(
            ClassOf<TControlObjectEMPLOYEES>(), &TFrmDetalleEMPLOYEES, false, nullptr));
    }
    // The key of the employee of that name, as the list has it.
    std::string employeeKey(const QString& name) {
        m_admin->RequestMessage().Clear();
        if (!m_admin->QueryServerSync("EMPLOYEES_INFO", 10)) return {};
        const protocol::MemTable& rows = m_admin->ReplyMessage().Dataset(0);
        for (size_t r = 0; r < rows.rowCount(); ++r)
            if (CellText(rows, r, "NAME") == name.toLatin1().toStdString())
                return CellText(rows, r, "UUID");
        return {};
    }
    bool lookup(TControlObject* c, int index, const std::string& key) {
        QSignalSpy applied(c, SIGNAL(lookupApplied(int)));
        c->FindItems(index)->Key = key;
        c->LoadFindItem(index, {});
        return WaitFor([&] { return applied.count() > 0; });
    }
    QString writeFile(const char* name, const QByteArray& bytes) {
        const QString path = m_files.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        SetConfirmationSink([](const QString&) { return true; });
        QVERIFY(StartAdminWorld(m_world, m_admin));
        m_sector = add("SECTORS_ADD", "Deposito");
        m_kind = add("TIPO_HORARIO_ADD", "Turno Mañana", 1);
        QVERIFY(!m_sector.empty() && !m_kind.empty());
        QVERIFY(!add("TIPO_HORARIO_ADD", "Turno Noche", 1).empty());
    }
    void cleanupTestCase() {
        TfrmEMPLOYEE_HOUR_CHANGE::Runner() = nullptr;
        TControlObjectEMPLOYEES::PictureChooser() = nullptr;
        StopAdminWorld(m_world, m_admin);
    }
    void init() { m_messages.clear(); }

    void pictureFilterNamesTheReadableFormats() {
        const QString filter = PictureFileFilter();
        for (const char* format : {"*.png", "*.jpg", "*.bmp", "*.gif"})
            QVERIFY2(filter.contains(QString::fromLatin1(format)), qPrintable(filter));
    }

    // What the user types is refused where the user sees it, never changed in
    // silence: letters in "Legajo" are not taken by the field (and a text
    // that is not a number is named at the save), a validity or schedule
    // change that ends before it begins is named before anything is sent
    // and the window keeps the input; times go out in whole seconds.
    void typedInputIsRefusedNotDropped() {
        TControlObjectEMPLOYEES* c = newEmployee();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        SetText(c->Frame, "NAME", QString::fromUtf8("Pérez, Eva"));
        auto* file = qobject_cast<QLineEdit*>(c->ControlByName("EMPLOYEE_FILE"));
        QVERIFY(file);
        QTest::mouseClick(file, Qt::LeftButton);
        QTest::keyClicks(file, QStringLiteral("AB1C2"));
        QCOMPARE(file->text(), QStringLiteral("12"));

        const auto save = [&] {
            m_messages.clear();
            c->Form->findChild<QAction*>(QStringLiteral("TBTOK"))->trigger();
            return m_messages.empty() ? QString() : m_messages.back();
        };
        // Pasted around the field's rule: named, not sent as empty.
        file->setText(QStringLiteral("ABC"));
        QCOMPARE(save(), QString::fromUtf8("El campo \"Legajo\" debe ser un número."));
        QVERIFY(window);
        QCOMPARE(file->text(), QStringLiteral("ABC"));
        file->setText(QStringLiteral("12"));

        auto* beginDate = qobject_cast<QDateEdit*>(c->ControlByName("VALIDITY_BEGIN_DATE"));
        auto* endDate = qobject_cast<QDateEdit*>(c->ControlByName("VALIDITY_END_DATE"));
        auto* endTime = qobject_cast<QTimeEdit*>(c->ControlByName("VALIDITY_END_TIME"));
        QVERIFY(beginDate && endDate && endTime);
        beginDate->setDate(QDate(2026, 12, 14));
        endDate->setDate(QDate(2026, 12, 1));
        QCOMPARE(save(), QStringLiteral("\"Hasta\" no puede ser anterior a \"Valida desde\"."));
        QVERIFY(window);
        QCOMPARE(endDate->date(), QDate(2026, 12, 1));
        QCOMPARE(qobject_cast<QLineEdit*>(c->ControlByName("NAME"))->text(),
                 QString::fromUtf8("Pérez, Eva"));

        // Whole seconds on the wire, whatever fraction the editor holds.
        endTime->setTime(QTime(8, 0, 0, 547));
        protocol::TClientServerMessage collected;
        c->CollectFrame(collected);
        QCOMPARE(collected.GetAsDateTime("VALIDITY_END_TIME").timeOfDayMs(), 8 * 3'600'000);
        QCOMPARE(collected.GetAsInteger("EMPLOYEE_FILE"), 12);

        // A schedule change whose end comes first stays in its dialog.
        std::vector<QString> dialogMessages;
        TfrmEMPLOYEE_HOUR_CHANGE::Runner() = [&](TfrmEMPLOYEE_HOUR_CHANGE& d) {
            d.Subject()->setText(QStringLiteral("Cambio"));
            d.Kinds()->setCurrentIndex(0);
            d.BeginDate()->setDate(QDate(2026, 12, 14));
            d.EndDate()->setDate(QDate(2026, 12, 10));
            m_messages.clear();
            d.AcceptClick();
            if (!m_messages.empty()) dialogMessages.push_back(m_messages.back());
            return d.result() == QDialog::Accepted;
        };
        qobject_cast<QToolButton*>(c->ControlByName("TBTADDHOURCHANGE"))->click();
        QCOMPARE(
            dialogMessages,
            std::vector<QString>{QStringLiteral("\"Hasta\" no puede ser anterior a \"Desde\".")});
        QCOMPARE(c->HourChanges().rowCount(), size_t(0));

        c->Modified = false;
        c->Form->CloseWindow();
        QVERIFY(WaitFor([&] { return !window; }));
        QVERIFY(employeeKey(QString::fromUtf8("Pérez, Eva")).empty());
    }

    // A schedule change's reason longer than its 100 characters, typed or
    // pasted through the field's menu, stays whole in the dialog and is
    // refused at "Aceptar" by name; nothing is added until it fits.
    void aLongScheduleChangeReasonIsRefusedAtOkNotCut_data() {
        QTest::addColumn<bool>("pasted");
        QTest::newRow("typed") << false;
        QTest::newRow("menu Pegar") << true;
    }
    void aLongScheduleChangeReasonIsRefusedAtOkNotCut() {
        QFETCH(bool, pasted);
        TControlObjectEMPLOYEES* c = newEmployee();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        const QString reason = QStringLiteral("Motivo largo ").leftJustified(101, QLatin1Char('x'));
        QString held;
        bool refusedFocused = false;
        std::vector<QString> dialogMessages;
        TfrmEMPLOYEE_HOUR_CHANGE::Runner() = [&](TfrmEMPLOYEE_HOUR_CHANGE& d) {
            d.show();
            if (!QTest::qWaitForWindowExposed(&d)) return false;
            d.Kinds()->setCurrentIndex(0);
            QLineEdit* subject = d.Subject();
            EnterText(subject, reason, pasted);
            held = subject->text();
            auto* ok = d.findChild<QAction*>(QStringLiteral("TBTOK"));
            m_messages.clear();
            client_test::clickActionButton(ok);
            if (d.result() == QDialog::Accepted) return true;
            dialogMessages = m_messages;
            refusedFocused = d.focusWidget() == subject;
            QTest::keyClick(subject, Qt::Key_End);
            QTest::keyClick(subject, Qt::Key_Backspace);
            client_test::clickActionButton(ok);
            return d.result() == QDialog::Accepted;
        };
        qobject_cast<QToolButton*>(c->ControlByName("TBTADDHOURCHANGE"))->click();
        TfrmEMPLOYEE_HOUR_CHANGE::Runner() = nullptr;
        QCOMPARE(held, reason);
        QCOMPARE(dialogMessages, std::vector<QString>{QString::fromUtf8(
                                     "El campo Motivo admite hasta 100 caracteres: el texto "
                                     "escrito es más largo.")});
        QVERIFY(refusedFocused);
        QCOMPARE(c->HourChanges().rowCount(), size_t(1));
        QCOMPARE(QString::fromLatin1(CellText(c->HourChanges(), 0, "SUBJECT")), reason.left(100));
        c->Modified = false;
        c->Form->CloseWindow();
        QVERIFY(WaitFor([&] { return !window; }));
    }

    // The employees grid window made low, so that its detail panel shows
    // less than the photo's box: the box shrinks with the panel, its
    // proportions kept, and the tall picture is scaled whole into it, so
    // the picture and its buttons are all in the part of the frame shown.
    // In "Modificar empleado" shown in the main window's area, Alt+A is the
    // photo's "Abrir", not the main menu's "Archivo"; a letter the window
    // does not underline (Alt+M) still opens its title of the main menu.
    void theWindowsOwnAltKeyComesBeforeTheMainMenu() {
        auto& r = m_admin->RequestMessage();
        r.Clear();
        r.SetAsString("NAME", "TECLA ALT");
        r.SetAsInteger("CARD_NUMBER", ++m_card);
        QVERIFY(m_admin->QueryServerSync("EMPLOYEES_ADD", 10));
        const std::string employee = m_admin->ReplyMessage().GetAsString("UUID");
        TMainForm main(*m_admin);
        const THostedWindows hosted(&main);
        main.showMaximized();
        QVERIFY(ShowActive(&main));
        std::string edited;
        TControlObject::Edit(ClassOf<TControlObjectEMPLOYEES>(), &TFrmDetalleEMPLOYEES, employee,
                             &edited, false);
        QMdiSubWindow* sub = NewestChild(main);
        auto* form = sub ? qobject_cast<TFrmAMBase*>(sub->widget()) : nullptr;
        QVERIFY(form);
        auto* name = qobject_cast<QLineEdit*>(form->ControlObject()->ControlByName("NAME"));
        QVERIFY(name);
        QVERIFY(WaitFor([&] { return name->text() == QStringLiteral("TECLA ALT"); }, 10000));
        QTest::mouseClick(name, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), name);
        int chosen = 0;
        TControlObjectEMPLOYEES::PictureChooser() = [&chosen] {
            ++chosen;
            return QString();
        };
        QTest::keyClick(name, Qt::Key_A, Qt::AltModifier);
        const bool opened = WaitFor([&] { return chosen == 1; }, 3000);
        const bool menu = QApplication::activePopupWidget() != nullptr;
        if (QWidget* popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, Qt::Key_Escape);
        TControlObjectEMPLOYEES::PictureChooser() = nullptr;
        QVERIFY(opened);
        QVERIFY(!menu);
        QCOMPARE(name->text(), QStringLiteral("TECLA ALT"));

        QTest::mouseClick(name, Qt::LeftButton);
        QTest::keyClick(name, Qt::Key_M, Qt::AltModifier);
        QVERIFY(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(popup);
        QCOMPARE(popup->title(), QStringLiteral("&Maestros"));
        QTest::keyClick(popup, Qt::Key_Escape);
        QVERIFY(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
        form->ControlObject()->Modified = false;
        main.CloseChildren();
        QCoreApplication::processEvents();
    }

    void thePhotoStaysWholeInTheDetailPanelShown() {
        QImage tall(300, 600, QImage::Format_RGB32);
        tall.fill(Qt::blue);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(tall.save(&buffer, "JPG"));
        QVERIFY(!AddEmployee(*m_admin, "FOTO EN PANEL", 7811, jpeg).empty());
        TControlObject* grid = TControlObject::Browse(ClassOf<TControlObjectEMPLOYEES>(),
                                                      &TFrmDetalleEMPLOYEES, -1, false);
        QVERIFY(grid);
        QPointer<QWidget> window = grid->Form;
        int row = -1;
        QVERIFY(WaitFor([&] {
            if (!grid->GridDataSet) return false;
            for (size_t r = 0; r < grid->GridDataSet->rowCount(); ++r)
                if (CellText(*grid->GridDataSet, r, "NAME") == "FOTO EN PANEL")
                    row = static_cast<int>(r);
            return row >= 0;
        }));
        grid->SelectRow(row);
        auto* photo = qobject_cast<TPictureBox*>(grid->ControlByName("EMPLOYEE_IMAGE"));
        QVERIFY(photo);
        QVERIFY(WaitFor([&] { return photo->Picture().size() == tall.size(); }));
        QWidget* button = grid->ControlByName("TBTOPENPHOTO");
        auto* panel = grid->Form->findChild<QScrollArea*>(QStringLiteral("FramePanel"));
        QVERIFY(button && panel);
        QVERIFY(ShowActive(grid->Form));
        for (int height : {800, 500, 420}) {
            grid->Form->resize(1000, height);
            QWidget* shown = panel->viewport();
            // The lowest point of the photo's column, within the panel.
            const auto bottom = [&] {
                return button->mapTo(shown, QPoint(0, button->height())).y();
            };
            const bool inside = WaitFor(
                [&] { return grid->Form->height() == height && bottom() <= shown->height(); });
            const QSize box = photo->contentsRect().size();
            const QSize picture = photo->pixmap().size();
            QVERIFY2(inside, qPrintable(QStringLiteral("window %1: column to %2 of %3")
                                            .arg(height)
                                            .arg(bottom())
                                            .arg(shown->height())));
            // Whole in the box, proportions kept, as high as the box.
            QVERIFY2(picture.height() == box.height() && picture.width() <= box.width() &&
                         std::abs(picture.width() * 2 - picture.height()) <= 2,
                     qPrintable(QStringLiteral("picture %1x%2 in %3x%4")
                                    .arg(picture.width())
                                    .arg(picture.height())
                                    .arg(box.width())
                                    .arg(box.height())));
            QVERIFY(std::abs(photo->width() * 220 - photo->height() * 180) <= 220);
        }
        SaveWindowShot(grid->Form, "employee_photo_in_low_panel");
        if (window) qobject_cast<TBaseForm*>(window.data())->CloseWindow();
        QCoreApplication::processEvents();
    }

    void employeeSavedAndReadBackWithEveryPart() {
        TControlObjectEMPLOYEES* c = newEmployee();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        // A new employee starts with card 1 and the door check shown.
        auto* card = qobject_cast<QSpinBox*>(c->ControlByName("CARD_NUMBER"));
        QCOMPARE(card->value(), 1);
        QVERIFY(!c->ControlByName("ENABLE_DOOR_OPEN")->isHidden());
        SetText(c->Frame, "NAME", QString::fromUtf8("Gómez, Ana"));
        SetText(c->Frame, "CODE", QStringLiteral("AG1"));
        SetText(c->Frame, "EMPLOYEE_FILE", QStringLiteral("7701"));
        card->setValue(4321);
        QVERIFY(lookup(c, kSector, m_sector));
        QVERIFY(lookup(c, kScheduleKind, m_kind));
        QCOMPARE(qobject_cast<QLineEdit*>(c->ControlByName("EMPLOYEE_SECTOR_DESC"))->text(),
                 QStringLiteral("Deposito"));

        // The photo: a PNG is read and goes as JPEG; a text file named
        // like a picture is refused and the photo stays.
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        const QString png = m_files.filePath(QStringLiteral("foto.png"));
        QVERIFY(image.save(png, "PNG"));
        TControlObjectEMPLOYEES::PictureChooser() = [png] { return png; };
        qobject_cast<QPushButton*>(c->ControlByName("TBTOPENPHOTO"))->click();
        auto* photo = qobject_cast<TPictureBox*>(c->ControlByName("EMPLOYEE_IMAGE"));
        QVERIFY(photo->HasPicture());
        const QByteArray sent = photo->JpegBytes();
        QVERIFY(sent.startsWith("\xFF\xD8"));
        QVERIFY(!c->LoadPhotoFile(writeFile("roto.png", "esto no es una imagen")));
        QVERIFY(!m_messages.empty());
        QVERIFY(m_messages.back().contains(QStringLiteral("roto.png")));
        QVERIFY(photo->HasPicture());
        QCOMPARE(photo->JpegBytes(), sent);

        // A schedule change: the dialog refuses an empty reason, then takes one.
        std::vector<QString> dialogMessages;
        TfrmEMPLOYEE_HOUR_CHANGE::Runner() = [&](TfrmEMPLOYEE_HOUR_CHANGE& d) {
            d.AcceptClick();
            dialogMessages.push_back(m_messages.back());
            if (d.result() == QDialog::Accepted) return false;
            d.Subject()->setText(QStringLiteral("Cambio de turno"));
            d.AcceptClick();
            dialogMessages.push_back(m_messages.back());
            d.Kinds()->setCurrentIndex(d.Kinds()->findText(QStringLiteral("Turno Noche")));
            d.BeginDate()->setDate(QDate(2026, 3, 1));
            d.EndDate()->setDate(QDate(2026, 3, 31));
            d.AcceptClick();
            return d.result() == QDialog::Accepted;
        };
        qobject_cast<QToolButton*>(c->ControlByName("TBTADDHOURCHANGE"))->click();
        QCOMPARE(dialogMessages.size(), size_t(2));
        QCOMPARE(dialogMessages[0], QStringLiteral("Debe indicar el motivo del cambio de horario"));
        QCOMPARE(dialogMessages[1], QStringLiteral("Debe indicar el tipo de horario asignado"));
        QCOMPARE(c->HourChanges().rowCount(), size_t(1));
        QCOMPARE(CellText(c->HourChanges(), 0, "EMPLOYEE_HOURS_KIND_DESC"),
                 std::string("Turno Noche"));

        WhenDialogShows([](TBaseForm* d) {
            SetText(d, "NUMBER", QStringLiteral("4555-0101"));
            SetText(d, "INTERNAL", QStringLiteral("7"));
        });
        qobject_cast<QToolButton*>(c->ControlByName("TBTADDPHONE"))->click();
        WhenDialogShows([](TBaseForm* d) {
            SetText(d, "ROAD_NAME", QStringLiteral("AV. SIEMPRE VIVA"));
            SetText(d, "ADDRESS_DETAIL", QStringLiteral("DEPTO 3"));
        });
        qobject_cast<QToolButton*>(c->ControlByName("TBTADDADDRESS"))->click();
        QCOMPARE(c->Phones().rowCount(), size_t(1));
        QCOMPARE(c->Addresses().rowCount(), size_t(1));
        qobject_cast<QPlainTextEdit*>(c->ControlByName("OBSERVATION"))
            ->setPlainText(QString::fromUtf8("Línea uno\nLínea dos"));

        QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(WaitFor([&] { return !window; }));
        const std::string uuid = employeeKey(QString::fromUtf8("Gómez, Ana"));
        QCOMPARE(uuid.size(), size_t(22));

        // The list shows the card's start at midnight as such.
        {
            TControlObject* grid = TControlObject::Browse(ClassOf<TControlObjectEMPLOYEES>(),
                                                          &TFrmDetalleEMPLOYEES, -1, false);
            QVERIFY(grid);
            QVERIFY(
                WaitFor([&] { return grid->Model && grid->Model->FindRow("UUID", uuid) >= 0; }));
            const int row = grid->Model->FindRow("UUID", uuid);
            const auto shown = [&](const char* field) {
                return ShownCell(*grid->Model, row, field);
            };
            QVERIFY(!shown("VALIDITY_BEGIN_DATE").isEmpty());
            QCOMPARE(shown("VALIDITY_BEGIN_TIME"), QStringLiteral("00:00:00"));
            QCOMPARE(shown("VALIDITY_END_TIME"), QStringLiteral("23:59:00"));
            qobject_cast<TBaseForm*>(grid->Form)->CloseWindow();
            QCoreApplication::processEvents();
        }

        // Read back in the modify window.
        std::string out;
        auto* edit = qobject_cast<TControlObjectEMPLOYEES*>(TControlObject::Edit(
            ClassOf<TControlObjectEMPLOYEES>(), &TFrmDetalleEMPLOYEES, uuid, &out, false));
        QVERIFY(edit);
        QPointer<QWidget> modify = edit->Form;
        auto* name = qobject_cast<QLineEdit*>(edit->ControlByName("NAME"));
        QVERIFY(WaitFor([&] {
            return name->text() == QString::fromUtf8("Gómez, Ana") && edit->DetailCachesReady() &&
                   !edit->HourChanges().isEmpty();
        }));
        QCOMPARE(qobject_cast<QSpinBox*>(edit->ControlByName("CARD_NUMBER"))->value(), 4321);
        // The card starts at midnight (stored empty) and ends at the new
        // window's 23:59 of 31 December 2100.
        QCOMPARE(qobject_cast<QTimeEdit*>(edit->ControlByName("VALIDITY_BEGIN_TIME"))->time(),
                 QTime(0, 0));
        QCOMPARE(qobject_cast<QTimeEdit*>(edit->ControlByName("VALIDITY_END_TIME"))->time(),
                 QTime(23, 59));
        QCOMPARE(qobject_cast<QDateEdit*>(edit->ControlByName("VALIDITY_END_DATE"))->date(),
                 QDate(2100, 12, 31));
        QCOMPARE(qobject_cast<QLineEdit*>(edit->ControlByName("EMPLOYEE_FILE"))->text(),
                 QStringLiteral("7701"));
        QCOMPARE(qobject_cast<QLineEdit*>(edit->ControlByName("EMPLOYEE_SECTOR_DESC"))->text(),
                 QStringLiteral("Deposito"));
        QCOMPARE(qobject_cast<QLineEdit*>(edit->ControlByName("EMPLOYEE_HOURS_KIND_DESC"))->text(),
                 QString::fromUtf8("Turno Mañana"));
        QCOMPARE(qobject_cast<QPlainTextEdit*>(edit->ControlByName("OBSERVATION"))->toPlainText(),
                 QString::fromUtf8("Línea uno\nLínea dos"));
        auto* stored = qobject_cast<TPictureBox*>(edit->ControlByName("EMPLOYEE_IMAGE"));
        QVERIFY(WaitFor([&] { return stored->HasPicture(); }));
        QCOMPARE(stored->Picture().size(), QSize(40, 30));
        QCOMPARE(stored->JpegBytes(), sent);
        QCOMPARE(edit->Phones().rowCount(), size_t(1));
        QCOMPARE(CellText(edit->Phones(), 0, "NUMBER"), std::string("4555-0101"));
        QCOMPARE(edit->Addresses().rowCount(), size_t(1));
        QCOMPARE(CellText(edit->Addresses(), 0, "ADDRESS_DETAIL"), std::string("DEPTO 3"));
        QCOMPARE(edit->HourChanges().rowCount(), size_t(1));
        QCOMPARE(CellText(edit->HourChanges(), 0, "SUBJECT"), std::string("Cambio de turno"));
        QCOMPARE(CellText(edit->HourChanges(), 0, "EMPLOYEE_HOURS_KIND_DESC"),
                 std::string("Turno Noche"));

        // Removing the photo stores none.
        qobject_cast<QPushButton*>(edit->ControlByName("TBTCLEARPHOTO"))->click();
        QVERIFY(SaveWindow(edit));
        QVERIFY(WaitFor([&] { return !modify; }));
        auto* again = qobject_cast<TControlObjectEMPLOYEES*>(TControlObject::Edit(
            ClassOf<TControlObjectEMPLOYEES>(), &TFrmDetalleEMPLOYEES, uuid, &out, false));
        QPointer<QWidget> third = again->Form;
        auto* againName = qobject_cast<QLineEdit*>(again->ControlByName("NAME"));
        QVERIFY(WaitFor([&] { return !againName->text().isEmpty(); }));
        QVERIFY(!qobject_cast<TPictureBox*>(again->ControlByName("EMPLOYEE_IMAGE"))->HasPicture());
        if (third) qobject_cast<TBaseForm*>(third.data())->CloseWindow();
        QCoreApplication::processEvents();
    }

    // The persons list (the selection window of person lookups) shows every
    // column the server sends, and its frame the person's observations,
    // phones and addresses.
    void personsListShowsEveryPartOfAPerson() {
        TControlObject* persons =
            TControlObject::Browse(ClassOf<TControlObjectPERSONS>(), &TFrmDetallePERSONS, -1, true);
        QVERIFY(persons);
        QVERIFY(WaitFor([&] { return persons->GridDataSet && persons->Model->rowCount() > 0; }));
        QStringList shown;
        for (const TGridColumn& c : persons->Model->Columns())
            if (c.Visible) shown << c.Caption;
        for (const char* caption :
             {"Nombre", "Código", "ID", "Tipo de ID", "Ing. Brutos", "Condición de IVA", "E-MAIL"})
            QVERIFY2(shown.contains(QString::fromUtf8(caption)), qPrintable(shown.join('|')));
        const int row = persons->Model->FindRow(
            "NAME", QString::fromUtf8("Gómez, Ana").toLatin1().toStdString());
        QVERIFY(row >= 0);
        persons->SelectRow(row);
        auto* memo = qobject_cast<QPlainTextEdit*>(persons->ControlByName("OBSERVATION"));
        QVERIFY(memo);
        const auto rows = [&](const char* grid) {
            auto* view = persons->Frame->findChild<QTableView*>(QString::fromLatin1(grid));
            return view && view->model() ? view->model()->rowCount() : -1;
        };
        QVERIFY(WaitFor([&] { return rows("PERSON_PHONES") == 1 && rows("PERSON_ADDRESS") == 1; }));
        QCOMPARE(memo->toPlainText(), QString::fromUtf8("Línea uno\nLínea dos"));
        auto* phones = persons->Frame->findChild<QTableView*>(QStringLiteral("PERSON_PHONES"));
        QCOMPARE(qobject_cast<TMemTableModel*>(phones->model())->CellText(0, 1),
                 QStringLiteral("4555-0101"));
        QVERIFY(m_messages.empty());
        persons->Form->close();
        QCoreApplication::processEvents();
    }

    // The chosen identification kind's mask takes the typed number, and a
    // change of kind brings its own mask; what the number holds is typed
    // again under it.
    void identificationNumberFollowsTheMaskOfItsKind() {
        // The schema's kinds: CUIT (mask "00-00000000-0") and DNI (none).
        const std::string cuit = "CUIT";
        const std::string pass = "DNI";
        TControlObjectEMPLOYEES* c = newEmployee();
        c->Form->show();
        SetText(c->Frame, "NAME", QStringLiteral("Enmascarado"));
        auto* number = qobject_cast<QLineEdit*>(c->ControlByName("IDENTIFICATION_KIND_VALUE"));
        QVERIFY(number);
        auto type = [&](const QString& text) {
            QTest::mouseClick(number, Qt::LeftButton);
            QTest::keyClick(number, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(number, Qt::Key_Delete);
            QTest::keyClick(number, Qt::Key_Home);
            QTest::keyClicks(number, text);
        };
        QVERIFY(lookup(c, kIdentificationKind, cuit));
        type(QStringLiteral("ABCxyz12"));
        QCOMPARE(number->text(), QStringLiteral("12--"));
        type(QStringLiteral("20123456786"));
        QCOMPARE(number->text(), QStringLiteral("20-12345678-6"));
        QVERIFY(number->hasAcceptableInput());

        // A kind without a mask takes any text; the field's size is checked
        // at the save.
        QVERIFY(lookup(c, kIdentificationKind, pass));
        QVERIFY(number->inputMask().isEmpty());
        type(QStringLiteral("AB123456"));
        QCOMPARE(number->text(), QStringLiteral("AB123456"));
        QCOMPARE(c->TextLimit("IDENTIFICATION_KIND_VALUE"), 20);

        // Back to a masked kind: the letters go, the digits stay.
        QVERIFY(lookup(c, kIdentificationKind, cuit));
        QCOMPARE(number->text(), QStringLiteral("12-3456-"));
        type(QStringLiteral("20111222339"));
        QCOMPARE(number->text(), QStringLiteral("20-11122233-9"));
        c->Form->close();
        QCoreApplication::processEvents();
    }

    // The number typed as a person types it: the kind typed, Tab, and the
    // digits at once (the kind's mask arrives after the focus moved in), or
    // a click to the right of the blanks before the digits; what the field
    // shows is what the server stores.
    void identificationNumberTypedAsAPersonDoes_data() {
        QTest::addColumn<QString>("road");
        QTest::newRow("Tab, then the digits") << QStringLiteral("tab");
        QTest::newRow("click past the blanks") << QStringLiteral("click right");
        QTest::newRow("click on the first blank") << QStringLiteral("click left");
        QTest::newRow("X selection pasted past the blanks") << QStringLiteral("middle");
    }
    void identificationNumberTypedAsAPersonDoes() {
        QFETCH(QString, road);
        TControlObjectEMPLOYEES* c = newEmployee();
        QVERIFY(c);
        QVERIFY(ShowActive(c->Form));
        const QString name = QStringLiteral("Documento ") + road;
        SetText(c->Frame, "NAME", name);
        takeFreeCard(c);
        auto* kind = qobject_cast<QLineEdit*>(c->ControlByName("IDENTIFICATION_KIND_DESC"));
        auto* number = qobject_cast<QLineEdit*>(c->ControlByName("IDENTIFICATION_KIND_VALUE"));
        QVERIFY(kind && number);
        QSignalSpy applied(c, SIGNAL(lookupApplied(int)));
        QTest::mouseClick(kind, Qt::LeftButton);
        QTest::keyClicks(kind, QStringLiteral("CUIT"));
        QTest::keyClick(kind, Qt::Key_Tab);
        QVERIFY(number->hasFocus());
        QVERIFY(WaitFor([&] { return applied.count() > 0 && !number->inputMask().isEmpty(); }));
        const QPoint right(number->width() - 4, number->height() / 2);
        if (road == QStringLiteral("click right")) {
            QTest::mouseClick(number, Qt::LeftButton, {}, right);
        } else if (road == QStringLiteral("click left")) {
            QTest::mouseClick(number, Qt::LeftButton, {}, QPoint(2, number->height() / 2));
        }
        if (road == QStringLiteral("middle")) {
            if (!QGuiApplication::clipboard()->supportsSelection())
                QSKIP("this platform has no X selection");
            QGuiApplication::clipboard()->setText(QStringLiteral("20123456786"),
                                                  QClipboard::Selection);
            QTest::mouseClick(number, Qt::MiddleButton, {}, right);
        } else {
            QTest::keyClicks(number, QStringLiteral("20123456786"));
        }
        QCOMPARE(number->text(), QStringLiteral("20-12345678-6"));
        QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        const std::string key = employeeKey(name);
        QVERIFY(!key.empty());
        m_admin->RequestMessage().Clear();
        m_admin->RequestMessage().SetAsString("SQL_UUID", key);
        QVERIFY(m_admin->QueryServerSync("EMPLOYEES_INFO", 10));
        const protocol::MemTable& rows = m_admin->ReplyMessage().Dataset(0);
        QCOMPARE(rows.rowCount(), size_t(1));
        QCOMPARE(CellText(rows, 0, "IDENTIFICATION_KIND_VALUE"), std::string("20-12345678-6"));
        QCoreApplication::processEvents();
    }

    // A number only partly typed under its mask is refused at "Ok", naming
    // the field; with "Alta continua" the next employee, whose kind is
    // empty, takes its number without the previous kind's mask.
    void identificationNumberNeverStoredHalfEmpty() {
        TControlObjectEMPLOYEES* c = newEmployee();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        auto* number = qobject_cast<QLineEdit*>(c->ControlByName("IDENTIFICATION_KIND_VALUE"));
        QVERIFY(lookup(c, kIdentificationKind, "CUIT"));
        SetText(c->Frame, "NAME", QStringLiteral("Alta Continua Uno"));
        takeFreeCard(c);
        QTest::mouseClick(number, Qt::LeftButton);
        QTest::keyClicks(number, QStringLiteral("30111222"));
        QCOMPARE(number->text(), QStringLiteral("30-111222-"));
        QVERIFY(!SaveWindow(c));
        QCOMPARE(m_messages.back(),
                 QString::fromUtf8(
                     "El campo Número está incompleto: escríbalo completo o déjelo vacío."));
        QVERIFY(window);
        QVERIFY(employeeKey(QStringLiteral("Alta Continua Uno")).empty());

        // Completed, and saved with "Alta continua" on.
        QTest::keyClicks(number, QStringLiteral("335"));
        QCOMPARE(number->text(), QStringLiteral("30-11122233-5"));
        c->Form->findChild<QAction*>(QStringLiteral("TBTCONTINUOUS"))->trigger();
        QVERIFY(c->ContinuousAdd);
        QVERIFY2(SaveWindow(c), qPrintable(m_messages.back()));
        QVERIFY(window);
        // The next row's frame is a new one, as "Agregar" opens it.
        number = qobject_cast<QLineEdit*>(c->ControlByName("IDENTIFICATION_KIND_VALUE"));
        QVERIFY(number);
        QVERIFY(number->inputMask().isEmpty());
        QCOMPARE(number->text(), QString());
        SetText(c->Frame, "NAME", QStringLiteral("Alta Continua Dos"));
        takeFreeCard(c);
        QTest::mouseClick(number, Qt::LeftButton);
        QTest::keyClicks(number, QStringLiteral("30111222"));
        QCOMPARE(number->text(), QStringLiteral("30111222"));
        QVERIFY2(SaveWindow(c), qPrintable(m_messages.back()));
        const auto stored = [&](const char* name) {
            m_admin->RequestMessage().Clear();
            m_admin->RequestMessage().SetAsString("SQL_UUID",
                                                  employeeKey(QString::fromLatin1(name)));
            if (!m_admin->QueryServerSync("EMPLOYEES_INFO", 10)) return std::string("?");
            const protocol::MemTable& rows = m_admin->ReplyMessage().Dataset(0);
            return rows.rowCount() == 1 ? CellText(rows, 0, "IDENTIFICATION_KIND_VALUE")
                                        : std::string("?");
        };
        QCOMPARE(stored("Alta Continua Uno"), std::string("30-11122233-5"));
        QCOMPARE(stored("Alta Continua Dos"), std::string("30111222"));
        c->Modified = false;
        c->Form->CloseWindow();
        QCoreApplication::processEvents();
    }

    void cardHeldByAnotherEmployeeRefusedWithTheServersText() {
        TControlObjectEMPLOYEES* first = newEmployee();
        SetText(first->Frame, "NAME", QStringLiteral("Titular de la Tarjeta"));
        qobject_cast<QSpinBox*>(first->ControlByName("CARD_NUMBER"))->setValue(9090);
        QVERIFY(SaveWindow(first));

        TControlObjectEMPLOYEES* c = newEmployee();
        QPointer<QWidget> window = c->Form;
        SetText(c->Frame, "NAME", QStringLiteral("Segundo Empleado"));
        qobject_cast<QSpinBox*>(c->ControlByName("CARD_NUMBER"))->setValue(9090);
        m_messages.clear();
        QVERIFY(!SaveWindow(c));
        QVERIFY(!m_messages.empty());
        QVERIFY2(m_messages.back().contains(QStringLiteral("El ID 9090 ya esta asignada a otro/s "
                                                           "empleado/s en el mismo periodo")),
                 qPrintable(m_messages.back()));
        QVERIFY(m_messages.back().contains(QStringLiteral("Titular de la Tarjeta")));
        // The window stays with what was typed.
        QVERIFY(window);
        QCOMPARE(qobject_cast<QLineEdit*>(c->ControlByName("NAME"))->text(),
                 QStringLiteral("Segundo Empleado"));
        QCOMPARE(qobject_cast<QSpinBox*>(c->ControlByName("CARD_NUMBER"))->value(), 9090);
        // Another number saves.
        qobject_cast<QSpinBox*>(c->ControlByName("CARD_NUMBER"))->setValue(9091);
        QVERIFY(SaveWindow(c));
    }

    void contextualActionsFillThePunchWindowAndOpenTheReportsByName() {
        TControlObject* grid = TControlObject::Browse(ClassOf<TControlObjectEMPLOYEES>(),
                                                      &TFrmDetalleEMPLOYEES, -1, false);
        QVERIFY(grid);
        QVERIFY(WaitFor([&] { return grid->GridDataSet && grid->GridDataSet->rowCount() > 0; }));
        const int row = [&] {
            const int f = grid->GridDataSet->fieldIndex("NAME");
            for (size_t r = 0; r < grid->GridDataSet->rowCount(); ++r)
                if (CellText(*grid->GridDataSet, r, "NAME") == "Titular de la Tarjeta")
                    return static_cast<int>(r);
            return f - f - 1;
        }();
        QVERIFY(row >= 0);
        grid->SelectRow(row);
        // Every action is offered, the attendance report of the last 30 days too.
        for (const char* item : {"ACTADDEMPLOYEEACCESS", "ACTADDEMPLOYEEOBSERVATION",
                                 "ACTEMPLOYEEACCESSES", "ACTEMPLOYEEOBSERVATIONS"}) {
            auto* action = grid->Form->findChild<QAction*>(QString::fromLatin1(item));
            QVERIFY2(action && action->isVisible(), item);
        }

        grid->AddEmployeeAccess();
        QWidget* punch = nullptr;
        QVERIFY(WaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* form = qobject_cast<TBaseForm*>(w);
                if (form && form->ControlObject() &&
                    form->ControlObject()->ClassName() == "TControlObjectEMPLOYEE_ACCESSES")
                    punch = form;
            }
            return punch != nullptr;
        }));
        auto* pc = qobject_cast<TBaseForm*>(punch)->ControlObject();
        QCOMPARE(qobject_cast<QLineEdit*>(pc->ControlByName("NAME"))->text(),
                 QStringLiteral("Titular de la Tarjeta"));
        QCOMPARE(qobject_cast<QLineEdit*>(pc->ControlByName("CARD_NUMBER"))->text(),
                 QStringLiteral("9090"));
        QCOMPARE(qobject_cast<QDateEdit*>(pc->ControlByName("ACCESS_DATETIME_DATE"))->date(),
                 QDate::currentDate());
        qobject_cast<TBaseForm*>(punch)->CloseWindow();
        QCoreApplication::processEvents();

        grid->AddEmployeeObservation();
        QWidget* note = nullptr;
        QVERIFY(WaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* form = qobject_cast<TBaseForm*>(w);
                if (form && form->ControlObject() &&
                    form->ControlObject()->ClassName() == "TControlObjectEMPLOYEE_OBSERVATIONS")
                    note = form;
            }
            return note != nullptr;
        }));
        auto* nc = qobject_cast<TBaseForm*>(note)->ControlObject();
        QCOMPARE(qobject_cast<QLineEdit*>(nc->ControlByName("EMPLOYEE_NAME"))->text(),
                 QStringLiteral("Titular de la Tarjeta"));
        QCOMPARE(qobject_cast<QDateEdit*>(nc->ControlByName("OBSERVATION_DATE"))->date(),
                 QDate::currentDate());
        QCOMPARE(nc->FieldByName("EMPLOYEE_UUID")->GetValue().toString().toStdString(),
                 grid->CurrentUUID);
        qobject_cast<TBaseForm*>(note)->CloseWindow();

        // Without the report installed: a message, nothing opens.
        m_messages.clear();
        grid->ShowEmployeeAccesses();
        QCOMPARE(m_messages.size(), size_t(1));
        QVERIFY(m_messages.back().contains(QStringLiteral("reporte de asistencia")));
        QVariantMap asked;
        QString window;
        for (const char* name : {kAttendanceReportWindow, kObservationsReportWindow})
            RegisterWindowOpener(QString::fromLatin1(name),
                                 [&asked, &window, name](const QVariantMap& arguments) {
                                     asked = arguments;
                                     window = QString::fromLatin1(name);
                                 });
        grid->ShowEmployeeObservations();
        QCOMPARE(window, QStringLiteral("EMPLOYEE_OBSERVATIONS_RPT"));
        grid->ShowEmployeeAccesses();
        QCOMPARE(window, QStringLiteral("ATTENDANCE_REPORT"));
        QCOMPARE(asked.value("EMPLOYEE_UUID").toString().toStdString(), grid->CurrentUUID);
        QCOMPARE(asked.value("END_DATE").toDate(), QDate::currentDate());
        QCOMPARE(asked.value("START_DATE").toDate(), QDate::currentDate().addDays(-30));
        qobject_cast<TBaseForm*>(grid->Form)->CloseWindow();
        QCoreApplication::processEvents();
    }

    // A user who may only look at punches and observations sees the
    // employee's "Agregar Fichada" and "Agregar Observación" disabled, as
    // the add buttons are shown; the reports stay offered and enabled.
    void contextualAddsFollowTheRightsOfTheirTables() {
        const std::string person =
            protocol::trimWhitespace(AddUser(*m_admin, "Solo Mira", "solomira", "clave1"));
        QVERIFY(!person.empty());
        for (const char* item : {"SI_EMPLOYEES", "SI_EMPLOYEE_ACCESSES", "SI_EMP_OBSERVATIONS"})
            QVERIFY(SetRights(*m_admin, person, item, {{kSkBrowse, kAccessGranted}}));
        auto viewer = LoggedInClient(*m_world, "SOLOMIRA", "clave1");
        QVERIFY(viewer);
        SetCurrentClient(viewer.get());
        TControlObject* grid = TControlObject::Browse(ClassOf<TControlObjectEMPLOYEES>(),
                                                      &TFrmDetalleEMPLOYEES, -1, false);
        QVERIFY(grid);
        QVERIFY(WaitFor([&] { return grid->GridDataSet && grid->GridDataSet->rowCount() > 0; }));
        grid->SelectRow(0);
        QVERIFY(!grid->Form->findChild<QAction*>(QStringLiteral("TBTADD"))->isEnabled());
        for (const char* item : {"ACTADDEMPLOYEEACCESS", "ACTADDEMPLOYEEOBSERVATION"}) {
            auto* action = grid->Form->findChild<QAction*>(QString::fromLatin1(item));
            QVERIFY2(action && action->isVisible() && !action->isEnabled(), item);
        }
        for (const char* item : {"ACTEMPLOYEEACCESSES", "ACTEMPLOYEEOBSERVATIONS"}) {
            auto* action = grid->Form->findChild<QAction*>(QString::fromLatin1(item));
            QVERIFY2(action && action->isVisible() && action->isEnabled(), item);
        }
        qobject_cast<TBaseForm*>(grid->Form)->CloseWindow();
        QCoreApplication::processEvents();
        SetCurrentClient(m_admin.get());
    }

    // An employee with two active cards of different ends: "Modificar" on
    // either of his rows shows that row's card, an e-mail typed and F10
    // save it with both cards as they were, and the grid keeps each row's
    // own card and stays on the row edited; a card changed, added or removed in the card window
    // shows in his rows at once.
    void employeeWithTwoCardsIsModifiedFromEitherRow() {
        const int first = ++m_card;
        const int second = ++m_card;
        const std::string carlos = AddEmployee(*m_admin, "Carlos Dos Tarjetas", first);
        QVERIFY(!carlos.empty());
        QVERIFY(writeCard(carlos, {}, second, QDate::currentDate(), QDate(2090, 6, 30)));
        const std::vector<std::string> cards = storedCards(carlos);
        QCOMPARE(cards.size(), size_t(2));

        TControlObject* grid = TControlObject::Browse(ClassOf<TControlObjectEMPLOYEES>(),
                                                      &TFrmDetalleEMPLOYEES, -1, false);
        QVERIFY(grid);
        QPointer<QWidget> gridWindow = grid->Form;
        QVERIFY(ShowActive(grid->Form));
        QStringList shown{QString::number(first) + QStringLiteral("|31/12/2100"),
                          QString::number(second) + QStringLiteral("|30/06/2090")};
        QVERIFY2(WaitFor([&] { return gridCards(grid, carlos) == shown; }),
                 qPrintable(gridCards(grid, carlos).join(QLatin1Char(' '))));

        for (const int number : {second, first}) {
            const QString email = QStringLiteral("carlos%1@example.com").arg(number);
            const int row = rowOfCard(grid, carlos, number);
            QVERIFY(row >= 0);
            const QModelIndex index = grid->Proxy->mapFromSource(grid->Model->index(row, 1));
            QTest::mouseClick(grid->GridView->viewport(), Qt::LeftButton, {},
                              grid->GridView->visualRect(index).center());
            QVERIFY(WaitFor([&] { return grid->CurrentRow() == row; }));
            QVERIFY(client_test::clickActionButton(
                grid->Form->findChild<QAction*>(QStringLiteral("TBTMODIFY"))));
            TControlObjectEMPLOYEES* modify = nullptr;
            QVERIFY(WaitFor([&] {
                modify = openModifyWindow();
                return modify && modify->DetailCachesReady() &&
                       !qobject_cast<QLineEdit*>(modify->ControlByName("NAME"))->text().isEmpty();
            }));
            QPointer<QWidget> window = modify->Form;
            // The window shows the card of the row it was opened on.
            QCOMPARE(qobject_cast<QSpinBox*>(modify->ControlByName("CARD_NUMBER"))->value(),
                     number);
            QVERIFY(ShowActive(modify->Form));
            auto* mail = qobject_cast<QLineEdit*>(modify->ControlByName("EMAIL"));
            QTest::mouseClick(mail, Qt::LeftButton);
            QTest::keyClick(mail, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(mail, email);
            m_messages.clear();
            QTest::keyClick(mail, Qt::Key_F10);
            QVERIFY2(WaitFor([&] { return !window || !m_messages.empty(); }, 10000),
                     "the modify window stayed");
            QVERIFY2(m_messages.empty(),
                     qPrintable(m_messages.empty() ? QString() : m_messages.front()));
            QVERIFY(!window);
            // Both cards as they were; the grid's rows each with its own.
            QCOMPARE(storedCards(carlos), cards);
            QVERIFY2(WaitFor([&] {
                         return gridCards(grid, carlos) == shown &&
                                gridColumn(grid, carlos, "EMAIL") == QStringList{email, email};
                     }),
                     qPrintable(gridCards(grid, carlos).join(QLatin1Char(' '))));
            // The grid stays on the row that was edited (the push gave both
            // of his rows): the next "Modificar" edits the same card.
            QCOMPARE(grid->CurrentRow(), rowOfCard(grid, carlos, number));
        }

        // The card window: the second card's end, a third card, then the
        // third removed; his rows follow each push without "Refrescar".
        const std::string secondKey = cardKey(carlos, second);
        QVERIFY(!secondKey.empty());
        QVERIFY(writeCard(carlos, secondKey, second, QDate::currentDate(), QDate(2095, 12, 31)));
        shown[1] = QString::number(second) + QStringLiteral("|31/12/2095");
        QVERIFY2(WaitFor([&] { return gridCards(grid, carlos) == shown; }),
                 qPrintable(gridCards(grid, carlos).join(QLatin1Char(' '))));
        const int third = ++m_card;
        QVERIFY(writeCard(carlos, {}, third, QDate::currentDate(), QDate(2080, 1, 31)));
        QStringList three = shown;
        three << QString::number(third) + QStringLiteral("|31/01/2080");
        QVERIFY2(WaitFor([&] { return gridCards(grid, carlos) == three; }),
                 qPrintable(gridCards(grid, carlos).join(QLatin1Char(' '))));
        m_admin->RequestMessage().Clear();
        m_admin->RequestMessage().SetAsString("UUID", cardKey(carlos, third));
        QVERIFY(m_admin->QueryServerSync("EMPLOYEE_CARDS_DELETE", 10));
        QVERIFY2(WaitFor([&] { return gridCards(grid, carlos) == shown; }),
                 qPrintable(gridCards(grid, carlos).join(QLatin1Char(' '))));
        QVERIFY2(m_messages.empty(),
                 qPrintable(m_messages.empty() ? QString() : m_messages.front()));
        QVERIFY(SaveWindowShot(grid->Form, "empleados-dos-tarjetas"));
        if (gridWindow) qobject_cast<TBaseForm*>(gridWindow.data())->CloseWindow();
        QCoreApplication::processEvents();
    }

  private:
    // A card of the employee as the card window saves it (EMPLOYEE_CARDS_ADD,
    // or _UPDATE of `card` when given), active; true when stored.
    bool writeCard(const std::string& employee, const std::string& card, int number,
                   const QDate& from, const QDate& to) {
        auto& r = m_admin->RequestMessage();
        r.Clear();
        if (!card.empty()) r.SetAsString("UUID", card);
        r.SetAsString("EMPLOYEE_UUID", employee);
        r.SetAsInteger("CARD_NUMBER", number);
        r.SetAsDate("VALIDITY_BEGIN", ToWireDate(from));
        r.SetAsDate("VALIDITY_END", ToWireDate(to));
        r.SetAsString("STATUS", "A");
        return m_admin->QueryServerSync(
            card.empty() ? "EMPLOYEE_CARDS_ADD" : "EMPLOYEE_CARDS_UPDATE", 20);
    }
    // The employee's live card rows as the server holds them (number,
    // period, status), in number order.
    std::vector<std::string> storedCards(const std::string& employee) {
        auto& r = m_admin->RequestMessage();
        r.Clear();
        r.SetAsString("WHERE", "A.EMPLOYEE_UUID = '" + employee + "'");
        if (!m_admin->QueryServerSync("EMPLOYEE_CARDS_INFO", 10)) return {};
        const protocol::MemTable& rows = m_admin->ReplyMessage().Dataset(0);
        std::vector<std::string> out;
        for (size_t row = 0; row < rows.rowCount(); ++row)
            out.push_back(
                CellText(rows, row, "CARD_NUMBER") + "|" + CellText(rows, row, "VALIDITY_BEGIN") +
                "|" + CellText(rows, row, "VALIDITY_END") + "|" + CellText(rows, row, "STATUS"));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string cardKey(const std::string& employee, int number) {
        auto& r = m_admin->RequestMessage();
        r.Clear();
        r.SetAsString("WHERE", "A.EMPLOYEE_UUID = '" + employee +
                                   "' AND A.CARD_NUMBER = " + std::to_string(number));
        if (!m_admin->QueryServerSync("EMPLOYEE_CARDS_INFO", 10)) return {};
        const protocol::MemTable& rows = m_admin->ReplyMessage().Dataset(0);
        return rows.rowCount() == 1 ? CellText(rows, 0, "UUID") : std::string();
    }
    // What the grid's rows of the employee show under a column, in card
    // number order.
    QStringList gridColumn(TControlObject* grid, const std::string& employee, const char* field) {
        std::vector<std::pair<QString, QString>> rows;
        for (int row = 0; grid->Model && row < grid->Model->rowCount(); ++row)
            if (CellText(*grid->GridDataSet, size_t(row), "UUID") == employee)
                rows.emplace_back(ShownCell(*grid->Model, row, "CARD_NUMBER"),
                                  ShownCell(*grid->Model, row, field));
        std::sort(rows.begin(), rows.end());
        QStringList out;
        for (const auto& row : rows) out << row.second;
        return out;
    }
    // "number|end date" of each of the employee's grid rows, in number order.
    QStringList gridCards(TControlObject* grid, const std::string& employee) {
        QStringList out = gridColumn(grid, employee, "CARD_NUMBER");
        const QStringList ends = gridColumn(grid, employee, "VALIDITY_END_DATE");
        for (int i = 0; i < out.size(); ++i) out[i] += QLatin1Char('|') + ends.value(i);
        return out;
    }
    int rowOfCard(TControlObject* grid, const std::string& employee, int number) {
        for (int row = 0; grid->Model && row < grid->Model->rowCount(); ++row)
            if (CellText(*grid->GridDataSet, size_t(row), "UUID") == employee &&
                ShownCell(*grid->Model, row, "CARD_NUMBER") == QString::number(number))
                return row;
        return -1;
    }
    // The open modify window of an employee (none: nullptr).
    static TControlObjectEMPLOYEES* openModifyWindow() {
        for (QWidget* w : QApplication::allWidgets()) {
            auto* form = qobject_cast<TBaseForm*>(w);
            auto* c =
                form ? dynamic_cast<TControlObjectEMPLOYEES*>(form->ControlObject()) : nullptr;
            if (c && c->Mode == TControlObjectMode::Modify && !form->IsGoing()) return c;
        }
        return nullptr;
    }
    // The two employees the group tests make members: keys of "Gómez, Ana"
    // and "Titular de la Tarjeta", empty where the list lacks one.
    std::pair<std::string, std::string> groupMemberKeys() {
        return {employeeKey(QString::fromUtf8("Gómez, Ana")),
                employeeKey(QStringLiteral("Titular de la Tarjeta"))};
    }
    TControlObjectEMPLOYEE_GROUPS* newGroup() {
        return qobject_cast<TControlObjectEMPLOYEE_GROUPS*>(TControlObject::New(
            ClassOf<TControlObjectEMPLOYEE_GROUPS>(), &TFrmDetalleEMPLOYEE_GROUPS, false, nullptr));
    }
    // Types a name into the group's member grid as a user does and ends it
    // with Enter: a click on the grid (on its first member when it lists
    // one, and the first key typed on the grid), then the keys in the
    // editor that opens. False when no editor opened.
    bool typeMember(TControlObjectEMPLOYEE_GROUPS* c, const QString& typed) {
        auto* grid = qobject_cast<QTableView*>(c->ControlByName("DETAIL"));
        if (!grid) return false;
        const bool listed = grid->model()->rowCount() > 0;
        QTest::mouseClick(
            grid->viewport(), Qt::LeftButton, {},
            listed ? grid->visualRect(grid->model()->index(0, 0)).center() : QPoint(5, 5));
        if (listed) QTest::keyClick(grid, typed.at(0).toLatin1());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!editor || !grid->isAncestorOf(editor)) return false;
        QTest::keyClicks(editor, listed ? typed.mid(1) : typed);
        QTest::keyClick(editor, Qt::Key_Return);
        return true;
    }
    // Adds the employee to the group's members as "Agregar Empleado" does;
    // true once the window applied the row.
    bool addMember(TControlObjectEMPLOYEE_GROUPS* c, const std::string& employee) {
        QSignalSpy added(c, SIGNAL(lookupApplied(int)));
        c->AddMember(employee);
        return WaitFor([&] { return added.count() == 1; });
    }
    // The key of the group of that description, as the list has it.
    std::string groupKey(const std::string& description) {
        m_admin->RequestMessage().Clear();
        if (!m_admin->QueryServerSync("EMPLOYEE_GROUPS_INFO", 10)) return {};
        const protocol::MemTable& groups = m_admin->ReplyMessage().Dataset(0);
        for (size_t r = 0; r < groups.rowCount(); ++r)
            if (CellText(groups, r, "DESCRIPTION") == description)
                return CellText(groups, r, "UUID");
        return {};
    }
    // The keys of the employees the server holds as the group's members.
    std::vector<std::string> storedMembers(const std::string& group) {
        m_admin->RequestMessage().Clear();
        m_admin->RequestMessage().SetAsString("EMPLOYEE_GROUP_UUID", group);
        if (!m_admin->QueryServerSync("EMPLOYEE_GROUPS_DETAIL_INFO", 10)) return {};
        const protocol::MemTable& members = m_admin->ReplyMessage().Dataset(0);
        std::vector<std::string> keys;
        for (size_t r = 0; r < members.rowCount(); ++r)
            keys.push_back(CellText(members, r, "EMPLOYEE_UUID"));
        return keys;
    }

  private slots:
    void groupMembersListedOnceAndSavedWithTheGroup() {
        const auto [ana, holder] = groupMemberKeys();
        QVERIFY(!ana.empty() && !holder.empty());
        auto* c = newGroup();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        SetText(c->Frame, "DESCRIPTION", QStringLiteral("Turno noche"));
        QVERIFY(addMember(c, ana));
        QVERIFY(addMember(c, holder));
        // Listed already: nothing is asked and nothing added.
        c->AddMember(ana);
        QVERIFY(WaitFor([&] { return !m_admin->IsBusy(); }));
        QCOMPARE(c->Members().rowCount(), size_t(2));
        QCOMPARE(CellText(c->Members(), 0, "NAME"),
                 QString::fromUtf8("Gómez, Ana").toLatin1().toStdString());
        QVERIFY(SaveWindow(c));
        QVERIFY(WaitFor([&] { return !window; }));

        m_admin->RequestMessage().Clear();
        QVERIFY(m_admin->QueryServerSync("EMPLOYEE_GROUPS_INFO", 10));
        const protocol::MemTable groups = m_admin->ReplyMessage().Dataset(0);
        QCOMPARE(groups.rowCount(), size_t(1));
        const std::string group = CellText(groups, 0, "UUID");
        std::string out;
        auto* edit = qobject_cast<TControlObjectEMPLOYEE_GROUPS*>(
            TControlObject::Edit(ClassOf<TControlObjectEMPLOYEE_GROUPS>(),
                                 &TFrmDetalleEMPLOYEE_GROUPS, group, &out, false));
        QPointer<QWidget> modify = edit->Form;
        QVERIFY(
            WaitFor([&] { return edit->DetailCachesReady() && edit->Members().rowCount() == 2; }));
        auto* grid = qobject_cast<QTableView*>(edit->ControlByName("DETAIL"));
        grid->setCurrentIndex(grid->model()->index(1, 0));
        const std::string removed = CellText(edit->Members(), 1, "EMPLOYEE_UUID");
        qobject_cast<QToolButton*>(edit->ControlByName("TBTREMOVEEMPLOYEE"))->click();
        QCOMPARE(edit->Members().rowCount(), size_t(1));
        QVERIFY(SaveWindow(edit));
        QVERIFY(WaitFor([&] { return !modify; }));
        const std::vector<std::string> members = storedMembers(group);
        QCOMPARE(members.size(), size_t(1));
        QVERIFY(members[0] != removed);
    }

    // Ok or F10 pressed while still in a lookup typed into: the text is
    // looked up first and the employee is stored with what it names; a text
    // that names nothing stops the save with one message.
    void aLookupTypedAndSavedAtOnceIsStoredWithIt_data() {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QString>("kindText");
        QTest::newRow("F10") << true << QStringLiteral("CUIT");
        QTest::newRow("Ok") << false << QStringLiteral("CUIT");
        QTest::newRow("F10, names nothing") << true << QStringLiteral("NINGUNO");
    }
    void aLookupTypedAndSavedAtOnceIsStoredWithIt() {
        QFETCH(bool, byKey);
        QFETCH(QString, kindText);
        const bool names = kindText == QStringLiteral("CUIT");
        const QString name = QStringLiteral("Sin Salir ") + QTest::currentDataTag();
        TControlObjectEMPLOYEES* c = newEmployee();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        QVERIFY(ShowActive(c->Form));
        TypeInto(c->Frame, "NAME", name);
        takeFreeCard(c);
        // The number first, then the kind it is of, typed and not left.
        TypeInto(c->Frame, "IDENTIFICATION_KIND_VALUE", QStringLiteral("20-12345678-6"));
        auto* kind = qobject_cast<QLineEdit*>(c->ControlByName("IDENTIFICATION_KIND_DESC"));
        QTest::mouseClick(kind, Qt::LeftButton);
        QTest::keyClicks(kind, kindText);
        QVERIFY(kind->hasFocus());
        QSignalSpy saved(c, SIGNAL(saved()));
        if (byKey)
            QTest::keyClick(kind, Qt::Key_F10);
        else
            QVERIFY(client_test::clickActionButton(
                c->Form->findChild<QAction*>(QStringLiteral("TBTOK"))));
        QVERIFY2(WaitFor([&] { return saved.count() == 1 || !m_messages.empty(); }),
                 "nothing saved, nothing said");
        if (names) {
            QCOMPARE(m_messages.empty() ? QString() : m_messages.back(), QString());
            QVERIFY(WaitFor([&] { return !window; }));
        } else {
            QCOMPARE(m_messages.size(), size_t{1});
            QVERIFY2(m_messages.front().contains(QStringLiteral("No se ha encontrado")),
                     qPrintable(m_messages.front()));
            QTest::qWait(200);  // no save follows
            QCOMPARE(saved.count(), 0);
            QVERIFY(window);
            c->Form->CloseWindow();
        }

        m_admin->RequestMessage().Clear();
        QVERIFY(m_admin->QueryServerSync("EMPLOYEES_INFO", 10));
        const protocol::MemTable rows = m_admin->ReplyMessage().Dataset(0);
        int found = -1;
        for (size_t r = 0; r < rows.rowCount(); ++r)
            if (CellText(rows, r, "NAME") == name.toStdString()) found = static_cast<int>(r);
        QCOMPARE(found >= 0, names);
        if (names)
            QVERIFY(
                !CellText(rows, static_cast<size_t>(found), "IDENTIFICATION_KIND_UUID").empty());
    }

    // "Alta continua": two employees typed alike (the same identification
    // kind, number and sector typed into the lookups), the first with a
    // photo, a phone, an observation and "Dado de baja". The second starts
    // from the form "Agregar" opens, and the server stores for each what
    // was typed for it: the kind, its mask and the sector for both, and no
    // photo, phone, observation or flag of the first in the second.
    void continuousAddStartsEachEmployeeFromTheBlankForm() {
        TControlObjectEMPLOYEES* c = newEmployee();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        QVERIFY(ShowActive(c->Form));
        c->Form->findChild<QAction*>(QStringLiteral("TBTCONTINUOUS"))->trigger();
        QVERIFY(c->ContinuousAdd);
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(QColor(20, 120, 40));
        const QString png = m_files.filePath(QStringLiteral("serie.png"));
        QVERIFY(image.save(png, "PNG"));
        TControlObjectEMPLOYEES::PictureChooser() = [png] { return png; };
        const QStringList names{QStringLiteral("Serie Uno"), QStringLiteral("Serie Dos")};
        for (int i = 0; i < names.size(); ++i) {
            // Active again after the sectors' list (the platform's window
            // manager would do it).
            QVERIFY(ShowActive(c->Form));
            TypeInto(c->Frame, "NAME", names[i]);
            QVERIFY2(TypeIntoLookup(c, "IDENTIFICATION_KIND_DESC", QStringLiteral("CUIT"),
                                    "IDENTIFICATION_KIND_UUID"),
                     qPrintable(names[i]));
            auto* number = qobject_cast<QLineEdit*>(c->ControlByName("IDENTIFICATION_KIND_VALUE"));
            QVERIFY(!number->inputMask().isEmpty());
            QTest::mouseClick(number, Qt::LeftButton, {}, QPoint(2, number->height() / 2));
            QTest::keyClicks(number, QStringLiteral("20123456786"));
            QCOMPARE(number->text(), QStringLiteral("20-12345678-6"));
            {
                // The name may match more than one sector: the list offers them.
                ModalWatcher pick(PickRow("DESCRIPTION", "Deposito"));
                QVERIFY2(TypeIntoLookup(c, "EMPLOYEE_SECTOR_DESC", QStringLiteral("Deposito"),
                                        "EMPLOYEE_SECTOR_UUID"),
                         qPrintable(names[i]));
            }
            takeFreeCard(c);
            if (i == 0) {
                QTest::mouseClick(qobject_cast<QPushButton*>(c->ControlByName("TBTOPENPHOTO")),
                                  Qt::LeftButton);
                QVERIFY(
                    qobject_cast<TPictureBox*>(c->ControlByName("EMPLOYEE_IMAGE"))->HasPicture());
                WhenDialogShows(
                    [](TBaseForm* d) { SetText(d, "NUMBER", QStringLiteral("4555-0202")); });
                qobject_cast<QToolButton*>(c->ControlByName("TBTADDPHONE"))->click();
                QCOMPARE(c->Phones().rowCount(), size_t(1));
                auto* notes = qobject_cast<QPlainTextEdit*>(c->ControlByName("OBSERVATION"));
                QTest::mouseClick(notes->viewport(), Qt::LeftButton);
                QTest::keyClicks(notes, QStringLiteral("Solo del primero"));
                auto* disabled = qobject_cast<QCheckBox*>(c->ControlByName("EMPLOYEE_DISABLED"));
                QTest::mouseClick(disabled, Qt::LeftButton);
                QVERIFY(disabled->isChecked());
            }
            QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
            QVERIFY(window);
            if (i > 0) break;
            // The next employee's form, as "Agregar" opens it.
            for (const char* name : {"NAME", "IDENTIFICATION_KIND_DESC",
                                     "IDENTIFICATION_KIND_VALUE", "EMPLOYEE_SECTOR_DESC"})
                QVERIFY2(qobject_cast<QLineEdit*>(c->ControlByName(name))->text().isEmpty(), name);
            QVERIFY(qobject_cast<QLineEdit*>(c->ControlByName("IDENTIFICATION_KIND_VALUE"))
                        ->inputMask()
                        .isEmpty());
            for (const char* key : {"IDENTIFICATION_KIND_UUID", "EMPLOYEE_SECTOR_UUID"})
                QVERIFY2(c->FieldByName(key)->GetValue().toString().isEmpty(), key);
            QVERIFY(!qobject_cast<TPictureBox*>(c->ControlByName("EMPLOYEE_IMAGE"))->HasPicture());
            QCOMPARE(c->Phones().rowCount(), size_t(0));
            QVERIFY(qobject_cast<QPlainTextEdit*>(c->ControlByName("OBSERVATION"))
                        ->toPlainText()
                        .isEmpty());
            QVERIFY(!qobject_cast<QCheckBox*>(c->ControlByName("EMPLOYEE_DISABLED"))->isChecked());
            QCOMPARE(qobject_cast<QSpinBox*>(c->ControlByName("CARD_NUMBER"))->value(), 1);
        }
        c->Modified = false;
        c->Form->CloseWindow();
        QCoreApplication::processEvents();

        // What the server stored for each.
        m_admin->RequestMessage().Clear();
        QVERIFY(m_admin->QueryServerSync("EMPLOYEES_INFO", 10));
        const protocol::MemTable rows = m_admin->ReplyMessage().Dataset(0);
        std::vector<std::string> kinds;
        for (const QString& name : names) {
            int found = -1;
            for (size_t r = 0; r < rows.rowCount(); ++r)
                if (CellText(rows, r, "NAME") == name.toStdString()) found = static_cast<int>(r);
            QVERIFY2(found >= 0, qPrintable(name));
            const auto row = static_cast<size_t>(found);
            kinds.push_back(CellText(rows, row, "IDENTIFICATION_KIND_UUID"));
            QVERIFY2(!kinds.back().empty(), qPrintable(name));
            QCOMPARE(CellText(rows, row, "IDENTIFICATION_KIND_VALUE"),
                     std::string("20-12345678-6"));
            QCOMPARE(CellText(rows, row, "EMPLOYEE_SECTOR_UUID"), m_sector);
            QCOMPARE(CellText(rows, row, "EMPLOYEE_DISABLED"),
                     std::string(name == names[0] ? "T" : "F"));
        }
        QCOMPARE(kinds[0], kinds[1]);
        // The second, read back in its modify window: nothing of the first.
        std::string out;
        auto* second = qobject_cast<TControlObjectEMPLOYEES*>(
            TControlObject::Edit(ClassOf<TControlObjectEMPLOYEES>(), &TFrmDetalleEMPLOYEES,
                                 employeeKey(names[1]), &out, false));
        QVERIFY(second);
        QPointer<QWidget> modify = second->Form;
        auto* shown = qobject_cast<QLineEdit*>(second->ControlByName("NAME"));
        QVERIFY(WaitFor([&] { return shown->text() == names[1] && second->DetailCachesReady(); }));
        QVERIFY(!qobject_cast<TPictureBox*>(second->ControlByName("EMPLOYEE_IMAGE"))->HasPicture());
        QCOMPARE(second->Phones().rowCount(), size_t(0));
        QVERIFY(qobject_cast<QPlainTextEdit*>(second->ControlByName("OBSERVATION"))
                    ->toPlainText()
                    .isEmpty());
        if (modify) qobject_cast<TBaseForm*>(modify.data())->CloseWindow();
        QCoreApplication::processEvents();
    }

    // With one member listed, a name typed into the member grid and Enter
    // add a member, as "Agregar Empleado" does; both are stored.
    void memberTypedIntoTheGridIsAddedToThoseListed() {
        const auto [ana, holder] = groupMemberKeys();
        QVERIFY(!ana.empty() && !holder.empty());
        auto* c = newGroup();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        QVERIFY(ShowActive(c->Form));
        TypeInto(c->Frame, "DESCRIPTION", QStringLiteral("Turno tarde"));
        QVERIFY(addMember(c, ana));
        QCOMPARE(c->Members().rowCount(), size_t(1));

        // A click on the listed member, then the other's name typed and Enter.
        QVERIFY(typeMember(c, QStringLiteral("Titular de la Tarjeta")));
        QVERIFY(WaitFor([&] { return c->IsMember(holder) && !m_admin->IsBusy(); }));
        QVERIFY(WaitFor([&] { return !CurrentClient()->IsBusy(); }));
        QCOMPARE(c->Members().rowCount(), size_t(2));
        QVERIFY(c->IsMember(ana));
        QVERIFY(SaveWindow(c));
        QVERIFY(WaitFor([&] { return !window; }));

        const std::string group = groupKey("Turno tarde");
        QVERIFY(!group.empty());
        std::vector<std::string> stored = storedMembers(group);
        std::sort(stored.begin(), stored.end());
        std::vector<std::string> expected{ana, holder};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(stored, expected);
    }

    // An employee with two active cards is listed once per card by the
    // server's search, and is one employee: his name typed into the member
    // grid adds him; a name that names him and another adds no one and
    // says whom it names; his name again says he is listed already. Both
    // the group and his "Legajo" (typed "-5": the "-" refused at the key)
    // are stored as he was chosen and typed.
    void employeeWithTwoCardsIsAddedByNameInTheMemberGrid() {
        TControlObjectEMPLOYEES* e = newEmployee();
        QVERIFY(e);
        QPointer<QWidget> employeeWindow = e->Form;
        QVERIFY(ShowActive(e->Form));
        TypeInto(e->Frame, "NAME", QStringLiteral("Doble Tarjeta"));
        auto* file = qobject_cast<QLineEdit*>(e->ControlByName("EMPLOYEE_FILE"));
        QSignalSpy refused(file, &QLineEdit::inputRejected);
        QTest::mouseClick(file, Qt::LeftButton);
        QTest::keyClicks(file, QStringLiteral("-5"));
        QCOMPARE(file->text(), QStringLiteral("5"));
        QCOMPARE(refused.count(), 1);
        takeFreeCard(e);
        QVERIFY2(SaveWindow(e), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(WaitFor([&] { return !employeeWindow; }));
        const std::string twoCards = employeeKey(QStringLiteral("Doble Tarjeta"));
        QVERIFY(!twoCards.empty());
        QVERIFY(AddCard(*m_admin, twoCards, ++m_card));
        QVERIFY(!AddEmployee(*m_admin, "Doble Turno", ++m_card).empty());
        m_admin->RequestMessage().Clear();
        QVERIFY(m_admin->QueryServerSync("EMPLOYEES_INFO", 10));
        const protocol::MemTable employees = m_admin->ReplyMessage().Dataset(0);
        int listed = 0;
        for (size_t r = 0; r < employees.rowCount(); ++r) {
            if (CellText(employees, r, "UUID") != twoCards) continue;
            ++listed;
            QCOMPARE(CellText(employees, r, "EMPLOYEE_FILE"), std::string("5"));
        }
        QCOMPARE(listed, 2);

        auto* c = newGroup();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        QVERIFY(ShowActive(c->Form));
        TypeInto(c->Frame, "DESCRIPTION", QStringLiteral("Dos tarjetas"));
        QVERIFY(typeMember(c, QStringLiteral("Doble Tarjeta")));
        QVERIFY(WaitFor([&] { return c->IsMember(twoCards) && !m_admin->IsBusy(); }, 10000));
        QVERIFY(WaitFor([&] { return !CurrentClient()->IsBusy(); }));
        QCOMPARE(c->Members().rowCount(), size_t(1));
        QVERIFY2(m_messages.empty(), qPrintable(m_messages.empty() ? "" : m_messages.back()));

        // A name that names two employees (three rows), then his name again.
        const struct {
            const char* typed;
            QStringList said;
        } nobodyAdded[] = {
            {"Doble",
             {QStringLiteral("Error en Busqueda:\r\"Doble\" corresponde a 2 registros"),
              QStringLiteral("Doble Tarjeta"), QStringLiteral("Doble Turno")}},
            {"Doble Tarjeta", {QStringLiteral("\"Doble Tarjeta\" ya estaba dentro del grupo")}},
        };
        for (const auto& step : nobodyAdded) {
            m_messages.clear();
            QVERIFY2(typeMember(c, QString::fromLatin1(step.typed)), step.typed);
            QVERIFY2(
                WaitFor([&] { return !m_messages.empty() && !CurrentClient()->IsBusy(); }, 10000),
                step.typed);
            QCOMPARE(m_messages.size(), size_t(1));
            for (const QString& part : step.said)
                QVERIFY2(m_messages.front().contains(part), qPrintable(m_messages.front()));
            QCOMPARE(c->Members().rowCount(), size_t(1));
        }
        QVERIFY(SaveWindow(c));
        QVERIFY(WaitFor([&] { return !window; }));

        const std::string group = groupKey("Dos tarjetas");
        QVERIFY(!group.empty());
        QCOMPARE(storedMembers(group), std::vector<std::string>{twoCards});
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    EmployeesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "employees_test.moc"
