// A field the program puts the focus on comes with its whole text selected
// and what is typed at once replaces it: real keys to the focused field,
// no selection made by the test. Every kind of editor (text, mask, lookup,
// spin, currency, date, time, date and time, editable combo) as its window
// opens on it and as the program moves the focus to it; a click places the
// caret, the window coming back leaves the field as it was left, a memo
// keeps its caret. Against a real Server, through the main window:
// "Enrolamiento de Empleados" > "Agregar" typed over at once and saved,
// and again after "Alta continua"; "Modificar empleado" typed over its
// loaded name; the registry editor's new value named over "NUEVO"; an
// error box that returns the user to the field it names. Read back from
// the server. QUILTERA_SHOT_DIR, when set, keeps pictures of the windows.

#include "client/framework/field_focus.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <map>
#include <vector>

#include "client/app/main_form.h"
#include "client/app/registry_editor.h"
#include "client/app/window_units.h"
#include "client/framework/am_form.h"
#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/edit_mask.h"
#include "client/framework/frame_controls.h"
#include "client/framework/frame_kind_controls.h"
#include "client/framework/mem_table_model.h"
#include "client/session/sys_config.h"
#include "client/staff/employees.h"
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
using client_test::typeHere;

namespace {

// The line a field's text is shown in.
QLineEdit* lineOf(QWidget* field) {
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) return client_test::lineOf(spin);
    if (auto* combo = qobject_cast<QComboBox*>(field)) return combo->lineEdit();
    return qobject_cast<QLineEdit*>(field);
}

bool wholeSelected(QWidget* field) {
    QLineEdit* line = lineOf(field);
    return line && !line->text().isEmpty() && line->selectedText() == line->text();
}

// What the focused field shows and has selected, for a failure's text.
QString shown(QWidget* field) {
    QLineEdit* line = lineOf(field);
    return line ? QStringLiteral("\"%1\" selected \"%2\"").arg(line->text(), line->selectedText())
                : QStringLiteral("no line");
}

// The editors of every kind, each with what it shows first, what is typed
// over it twice and what it then holds.
struct TKind {
    const char* kind;
    std::function<QWidget*(TFrameBuilder&)> make;
    QString keys;   // typed at once as the window opens
    QString again;  // typed when the program moves the focus back
    std::function<QString(QWidget*)> value;
    QString first;
    QString second;
};

const std::vector<TKind>& kinds() {
    static const std::vector<TKind> all = {
        {"text",
         [](TFrameBuilder& b) {
             QLineEdit* e = b.AddEdit("TEXT", QStringLiteral("Texto:"));
             e->setText(QStringLiteral("anterior"));
             return e;
         },
         QStringLiteral("nuevo"), QStringLiteral("otro"),
         [](QWidget* w) { return qobject_cast<QLineEdit*>(w)->text(); }, QStringLiteral("nuevo"),
         QStringLiteral("otro")},
        {"mask",
         [](TFrameBuilder& b) {
             QLineEdit* e = b.AddEdit("MASKED", QStringLiteral("Máscara:"));
             ApplyEditMask(*e, QStringLiteral("00-00"), QStringLiteral("1234"));
             return e;
         },
         QStringLiteral("5678"), QStringLiteral("9012"),
         [](QWidget* w) { return qobject_cast<QLineEdit*>(w)->text(); }, QStringLiteral("56-78"),
         QStringLiteral("90-12")},
        {"lookup",
         [](TFrameBuilder& b) {
             TButtonEdit* e = b.AddLookup("LOOKUP", QStringLiteral("Empleado:"));
             e->setText(QStringLiteral("PEREZ JUAN"));
             return e;
         },
         QStringLiteral("ANA"), QStringLiteral("EVA"),
         [](QWidget* w) { return qobject_cast<QLineEdit*>(w)->text(); }, QStringLiteral("ANA"),
         QStringLiteral("EVA")},
        {"spin",
         [](TFrameBuilder& b) {
             QSpinBox* e = b.AddSpin("NUMBER", QStringLiteral("Numero:"));
             e->setValue(0);
             return e;
         },
         QStringLiteral("9591"), QStringLiteral("55"),
         [](QWidget* w) { return QString::number(qobject_cast<QSpinBox*>(w)->value()); },
         QStringLiteral("9591"), QStringLiteral("55")},
        {"currency",
         [](TFrameBuilder& b) {
             TCurrencyEdit* e = b.AddCurrency("AMOUNT", QStringLiteral("Importe:"));
             e->setValue(125);
             return e;
         },
         QStringLiteral("7"), QStringLiteral("30"),
         [](QWidget* w) { return QString::number(qobject_cast<TCurrencyEdit*>(w)->value()); },
         QStringLiteral("7"), QStringLiteral("30")},
        {"date",
         [](TFrameBuilder& b) {
             QDateEdit* e = b.AddDate("DAY", QStringLiteral("Fecha:"));
             e->setDate(QDate(2026, 11, 17));
             return e;
         },
         QStringLiteral("01/02/2027"), QStringLiteral("03/04/2028"),
         [](QWidget* w) { return qobject_cast<QDateEdit*>(w)->date().toString(Qt::ISODate); },
         QStringLiteral("2027-02-01"), QStringLiteral("2028-04-03")},
        {"time",
         [](TFrameBuilder& b) {
             QTimeEdit* e = b.AddTime("HOUR", QStringLiteral("Hora:"));
             e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
             e->setTime(QTime(8, 15, 30));
             return e;
         },
         QStringLiteral("09:30:00"), QStringLiteral("17:45:10"),
         [](QWidget* w) { return qobject_cast<QTimeEdit*>(w)->time().toString(); },
         QStringLiteral("09:30:00"), QStringLiteral("17:45:10")},
        {"date and time",
         [](TFrameBuilder& b) {
             QDateTimeEdit* e = b.AddDateTime("STAMP", QStringLiteral("Momento:"));
             e->setDateTime(QDateTime(QDate(2026, 11, 17), QTime(8, 15, 30)));
             return e;
         },
         QStringLiteral("01/02/2027 09:30:00"), QStringLiteral("03/04/2028 17:45:10"),
         [](QWidget* w) {
             return qobject_cast<QDateTimeEdit*>(w)->dateTime().toString(Qt::ISODate);
         },
         QStringLiteral("2027-02-01T09:30:00"), QStringLiteral("2028-04-03T17:45:10")},
        {"editable combo",
         [](TFrameBuilder& b) {
             QComboBox* e = b.AddCombo("SEARCH", QStringLiteral("Buscar:"));
             e->setEditable(true);
             e->addItems({QStringLiteral("uno"), QStringLiteral("dos")});
             e->setCurrentIndex(0);
             return e;
         },
         QStringLiteral("tres"), QStringLiteral("cuatro"),
         [](QWidget* w) { return qobject_cast<QComboBox*>(w)->currentText(); },
         QStringLiteral("tres"), QStringLiteral("cuatro")},
    };
    return all;
}

}  // namespace

class FieldFocusTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    std::unique_ptr<TBaseClient> m_admin;
    std::vector<QString> m_messages;

    protocol::MemTable list(const char* command) {
        m_admin->RequestMessage().Clear();
        if (!m_admin->QueryServerSync(command, 10)) return {};
        return m_admin->ReplyMessage().Dataset(0);
    }
    int rowsWith(const char* command, const char* field, const std::string& value) {
        const protocol::MemTable rows = list(command);
        int found = 0;
        for (size_t r = 0; r < rows.rowCount(); ++r)
            if (CellText(rows, r, field) == value) ++found;
        return found;
    }

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        QVERIFY(StartAdminWorld(m_world, m_admin));
        SysConfigOf(*m_admin).PersonID = kAdministratorPersonId;
    }
    void cleanupTestCase() { StopAdminWorld(m_world, m_admin); }
    void init() { m_messages.clear(); }

    // Every kind of editor: the window opens on it (the focus given before
    // it shows), the program moves the focus to it in the shown window, a
    // click, and the window active again after another one.
    void everyKindOfEditorComesSelected_data() {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < kinds().size(); ++i)
            QTest::newRow(kinds()[i].kind) << static_cast<int>(i);
    }
    void everyKindOfEditorComesSelected() {
        QFETCH(int, index);
        const TKind& k = kinds()[static_cast<size_t>(index)];
        QWidget elsewhere;
        elsewhere.setWindowTitle(QStringLiteral("Otra ventana"));
        {
            TFrmAMBase window;
            window.setWindowTitle(QString::fromLatin1(k.kind));
            TFrameBuilder b(&window, "TFrmDetalleFOCUS");
            QWidget* field = k.make(b);
            QLineEdit* other = b.AddEdit("OTHER", QStringLiteral("Otro:"));
            other->setText(QStringLiteral("otro"));
            window.PlaceFrame(b.Frame());
            // As a window opens: its first field is given the focus, then
            // the window shows.
            window.FocusFirstFieldUnlessChosen();
            QVERIFY2(ShowActive(&window), k.kind);
            QVERIFY2(focusIn(field), k.kind);
            QVERIFY2(wholeSelected(field), qPrintable(k.kind + (": " + shown(field))));
            typeHere(k.keys);
            // The user goes to another field by a click (a date being typed
            // is read whole), the program brings the focus back (as code
            // that names a field does).
            QTest::mouseClick(other, Qt::LeftButton);
            QVERIFY2(k.value(field) == k.first, qPrintable(k.kind + (": " + k.value(field))));
            QVERIFY2(other->hasFocus() && !other->hasSelectedText(), k.kind);
            field->setFocus();
            QVERIFY2(wholeSelected(field), qPrintable(k.kind + (": " + shown(field))));
            typeHere(k.again);
            QTest::mouseClick(other, Qt::LeftButton);
            QVERIFY2(k.value(field) == k.second, qPrintable(k.kind + (": " + k.value(field))));

            // A click places the caret; another window in front and gone
            // leaves it there.
            QLineEdit* line = lineOf(field);
            QTest::mouseClick(line, Qt::LeftButton, {},
                              QPoint(line->width() - 4, line->height() / 2));
            QVERIFY2(focusIn(field) && !line->hasSelectedText(),
                     qPrintable(k.kind + (": " + shown(field))));
            QVERIFY(ShowActive(&elsewhere));
            QVERIFY(ShowActive(&window));
            QVERIFY2(focusIn(field) && !line->hasSelectedText(),
                     qPrintable(k.kind + (": " + shown(field))));
            elsewhere.hide();
        }
    }

    // Memos and grids keep what they do: a memo the window opens on shows
    // its caret, a grid's cell editor is the grid's.
    void memosAreLeftAlone() {
        TFrmAMBase window;
        TFrameBuilder b(&window, "TFrmDetalleMEMO");
        QPlainTextEdit* memo = b.AddMemo("NOTES", QStringLiteral("Notas:"));
        memo->setPlainText(QStringLiteral("primera línea"));
        window.PlaceFrame(b.Frame());
        memo->setFocus();
        QVERIFY(ShowActive(&window));
        QCOMPARE(QApplication::focusWidget(), memo);
        QVERIFY(!memo->textCursor().hasSelection());
    }

    // "Enrolamiento de Empleados" > "Agregar" in the main window: "Numero:"
    // shows 0 and has the focus; 9591 typed at once and F10 store card
    // 9591, not 95910. With "Alta continua" pressed, the window comes back
    // on "Numero:" and the second card, typed alike, is 9592.
    void newCardTypedOverAtOnceAndAfterAltaContinua() {
        const std::string first = AddEmployee(*m_admin, "FOCO UNO", 9581);
        const std::string second = AddEmployee(*m_admin, "FOCO DOS", 9582);
        QVERIFY(!first.empty() && !second.empty());
        TMainForm main(*m_admin);
        const THostedWindows hosted(&main);
        InstallWindowUnits(main);
        main.showMaximized();
        QVERIFY(ShowActive(&main));
        main.Action(QStringLiteral("MnuTarjetaClick"))->trigger();
        QMdiSubWindow* gridSub = NewestChild(main);
        QVERIFY(gridSub);
        auto* grid = qobject_cast<TBaseForm*>(gridSub->widget())->ControlObject();
        QVERIFY(WaitFor([&] { return grid->GridDataSet != nullptr; }));
        QVERIFY(WaitFor([&] { return QApplication::focusWidget() != nullptr; }));
        // "Agregar" from the keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        QMdiSubWindow* cardSub = NewestChild(main);
        auto* form = cardSub ? qobject_cast<TFrmAMBase*>(cardSub->widget()) : nullptr;
        QVERIFY(form);
        TControlObject* card = form->ControlObject();
        auto* number = qobject_cast<QSpinBox*>(card->ControlByName("CARD_NUMBER"));
        QVERIFY(number);
        QVERIFY(WaitFor([&] { return focusIn(number); }, 10000));
        QCOMPARE(number->text(), QStringLiteral("0"));
        SaveWindowShot(&main, "card_opened");
        typeHere(QStringLiteral("9591"));
        QCOMPARE(number->value(), 9591);

        const auto chooseEmployee = [&](const char* name, const std::string& key) {
            auto* employee = qobject_cast<QLineEdit*>(card->ControlByName("EMPLOYEE_NAME"));
            QTest::mouseClick(employee, Qt::LeftButton);
            typeHere(QString::fromLatin1(name));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            return WaitFor([&] {
                const TControlObjectField* f = card->FieldByName("EMPLOYEE_UUID");
                return f && f->GetValue().toString().trimmed() == QString::fromStdString(key);
            });
        };
        QVERIFY(chooseEmployee("FOCO UNO", first));
        auto* continuous = form->findChild<QAction*>(QStringLiteral("TBTCONTINUOUS"));
        QVERIFY(continuous && client_test::clickActionButton(continuous));
        QVERIFY(continuous->isChecked());
        QSignalSpy saved(card, SIGNAL(saved()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QVERIFY2(WaitFor([&] { return saved.count() == 1; }),
                 m_messages.empty() ? "" : qPrintable(m_messages.back()));
        // The window stays for the next card, on "Numero:" with its 0 (the
        // form "Agregar" opens, made anew).
        QVERIFY(cardSub && form->isVisible());
        number = qobject_cast<QSpinBox*>(card->ControlByName("CARD_NUMBER"));
        QVERIFY(number && focusIn(number));
        QCOMPARE(number->text(), QStringLiteral("0"));
        QVERIFY2(wholeSelected(number), qPrintable(shown(number)));
        SaveWindowShot(&main, "card_after_alta_continua");
        typeHere(QStringLiteral("9592"));
        QCOMPARE(number->value(), 9592);
        QVERIFY(chooseEmployee("FOCO DOS", second));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QVERIFY2(WaitFor([&] { return saved.count() == 2; }),
                 m_messages.empty() ? "" : qPrintable(m_messages.back()));

        std::map<std::string, std::string> holders = CardHolders(*m_admin);
        QCOMPARE(holders["9591"], first);
        QCOMPARE(holders["9592"], second);
        QVERIFY(!holders.count("95910") && !holders.count("95920"));
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.front()));
        card->Modified = false;
        main.CloseChildren();
        QCoreApplication::processEvents();
    }

    // "Modificar empleado" from the employees' list opens on "Nombre:"
    // with the loaded name; what is typed at once replaces it.
    void modifyEmployeeTypedOverAtOnce() {
        const std::string employee = AddEmployee(*m_admin, "FOCO MODIFICAR", 9583);
        QVERIFY(!employee.empty());
        TMainForm main(*m_admin);
        const THostedWindows hosted(&main);
        InstallWindowUnits(main);
        main.showMaximized();
        QVERIFY(ShowActive(&main));
        main.Action(QStringLiteral("mnuEmpleadosClick"))->trigger();
        QMdiSubWindow* gridSub = NewestChild(main);
        QVERIFY(gridSub);
        TControlObject* grid = qobject_cast<TBaseForm*>(gridSub->widget())->ControlObject();
        QVERIFY(
            WaitFor([&] { return grid->Model && grid->Model->FindRow("UUID", employee) >= 0; }));
        grid->SelectRow(grid->Model->FindRow("UUID", employee));
        QVERIFY(WaitFor([&] { return grid->CurrentUUID == employee; }));
        QVERIFY(WaitFor([&] { return QApplication::focusWidget() != nullptr; }));
        // "Modificar" from the keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        QMdiSubWindow* editSub = NewestChild(main);
        auto* form = editSub ? qobject_cast<TFrmAMBase*>(editSub->widget()) : nullptr;
        QVERIFY(form);
        TControlObject* edit = form->ControlObject();
        auto* name = qobject_cast<QLineEdit*>(edit->ControlByName("NAME"));
        QVERIFY(name);
        QVERIFY(WaitFor(
            [&] { return name->text() == QStringLiteral("FOCO MODIFICAR") && focusIn(name); },
            10000));
        QVERIFY2(wholeSelected(name), qPrintable(shown(name)));
        SaveWindowShot(&main, "employee_modify_opened");
        typeHere(QStringLiteral("FOCO CAMBIADO"));
        QCOMPARE(name->text(), QStringLiteral("FOCO CAMBIADO"));
        // The window has all of the employee (his lists too) before "Ok".
        QVERIFY(WaitFor([&] { return edit->DetailCachesReady(); }));
        QSignalSpy saved(edit, SIGNAL(saved()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QVERIFY2(WaitFor([&] { return saved.count() == 1; }),
                 m_messages.empty() ? "" : qPrintable(m_messages.back()));
        const protocol::MemTable rows = list("EMPLOYEES_INFO");
        std::string stored;
        for (size_t r = 0; r < rows.rowCount(); ++r)
            if (CellText(rows, r, "UUID") == employee) stored = CellText(rows, r, "NAME");
        QCOMPARE(QString::fromStdString(stored), QStringLiteral("FOCO CAMBIADO"));
        main.CloseChildren();
        QCoreApplication::processEvents();
    }

    // The registry editor's new value: its dialog opens on "Nombre:"
    // showing "NUEVO"; the name typed at once replaces it, and the value
    // reaches the server under that name.
    void registryNewValueNamedOverNuevo() {
        m_admin->RequestMessage().Clear();
        m_admin->RequestMessage().SetAsString("Command", "SYSTEM");
        const std::string seed = "ADD:/FOCUSTEST/Seed=SABC\r\n";
        m_admin->RequestMessage().Stream(0).write(seed.data(), seed.size());
        QVERIFY(m_admin->QueryServerSync("SYSCONFIG_POST", 10));
        TMainForm main(*m_admin);
        const THostedWindows hosted(&main);
        main.showMaximized();
        QVERIFY(ShowActive(&main));
        main.Action(QStringLiteral("AccionRegistroClick"))->trigger();
        QMdiSubWindow* sub = NewestChild(main);
        auto* editor = sub ? qobject_cast<TMainFormReg*>(sub->widget()) : nullptr;
        QVERIFY(editor);
        QTreeWidgetItem* leaf = editor->FindItem({"SYSTEM", "FOCUSTEST"});
        QVERIFY(leaf);
        editor->Arbol()->setCurrentItem(leaf);
        QAction* text = nullptr;
        for (QAction* a : editor->findChildren<QAction*>())
            if (a->text() == QStringLiteral("Valor Alfanumerico")) text = a;
        QVERIFY(text);
        QString opened;
        bool typed = false;
        WhenModalShows([&](QWidget* modal) {
            auto* name = modal->findChild<QLineEdit*>(QStringLiteral("NOMBRE"));
            if (!name || !WaitFor([&] { return name->hasFocus(); }, 10000)) {
                modal->close();
                return;
            }
            opened = shown(name);
            SaveWindowShot(modal, "registry_new_value_opened");
            typeHere(QStringLiteral("AUDITKEY"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            typeHere(QStringLiteral("valor"));
            typed = true;
            for (QPushButton* button : modal->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("&Ok"))
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        text->trigger();
        QVERIFY(typed);
        QCOMPARE(opened, QStringLiteral("\"NUEVO\" selected \"NUEVO\""));
        QStringList names;
        for (int row = 0; row < editor->Lista()->rowCount(); ++row)
            names << editor->Lista()->item(row, 0)->text();
        QVERIFY2(names.contains(QStringLiteral("AUDITKEY")), qPrintable(names.join(' ')));
        QVERIFY(editor->Apply());
        TMainFormReg reloaded(*m_admin);
        reloaded.Arbol()->setCurrentItem(reloaded.FindItem({"SYSTEM", "FOCUSTEST"}));
        names.clear();
        for (int row = 0; row < reloaded.Lista()->rowCount(); ++row)
            names << reloaded.Lista()->item(row, 0)->text() + "=" +
                         reloaded.Lista()->item(row, 2)->text();
        QVERIFY2(names.contains(QStringLiteral("AUDITKEY=valor")), qPrintable(names.join(' ')));
        main.CloseChildren();
        QCoreApplication::processEvents();
    }

    // An error box that names another field than the one the user is in
    // returns him to it with its text selected: what he types replaces it.
    void anErrorReturnsToTheFieldItNamesSelected() {
        TControlObject* c = TControlObject::New(ClassOf<staff::TControlObjectANOMALIES>(),
                                                &staff::TFrmDetalleANOMALIES, false, nullptr);
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        QVERIFY(ShowActive(c->Form));
        auto* description = qobject_cast<QLineEdit*>(c->ControlByName("DESCRIPTION"));
        QVERIFY(description && focusIn(description));
        const QString tooLong =
            QStringLiteral("Anomalia larga ").leftJustified(60, QLatin1Char('x'));
        typeHere(tooLong);
        QCOMPARE(description->text(), tooLong);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(!focusIn(description));
        QSignalSpy saved(c, SIGNAL(saved()));
        {
            RealMessageBoxes boxes(
                [this](const QString&, const QString& text) { m_messages.push_back(text); },
                Qt::Key_Return);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
            QVERIFY(WaitFor(
                [&] { return !boxes.texts.isEmpty() && !QApplication::activeModalWidget(); }));
            QVERIFY2(boxes.texts.front().startsWith(QStringLiteral("El campo Descripcion")),
                     qPrintable(boxes.texts.front()));
        }
        QVERIFY(window);
        // The window active again, as the window manager leaves it.
        QVERIFY(ShowActive(c->Form));
        QVERIFY(focusIn(description));
        QVERIFY2(wholeSelected(description), qPrintable(shown(description)));
        typeHere(QStringLiteral("Anomalia corta"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QVERIFY2(WaitFor([&] { return saved.count() == 1; }),
                 m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QCOMPARE(rowsWith("ANOMALIES_INFO", "DESCRIPTION", "Anomalia corta"), 1);
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    FieldFocusTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "field_focus_test.moc"
