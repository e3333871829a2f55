// Enter in a window's fields, with real keys, without a server: in every
// kind of editor (text, mask, lookup, combo, spin, currency, date, time,
// check box) a value typed, Enter, then text typed: the value stays as
// typed, the focus is in the next field and what is typed there replaces
// what that field showed, as after Tab. A memo keeps its Enter (a new
// line), so does a lookup field whose window gives Enter a meaning of its
// own; a date that cannot be read keeps the focus. Tab and Shift+Tab leave
// a memo as any field. Enter on a focused push or tool button presses it,
// and a focused button or check box carries a mark of the highlight
// colour.

#include "client/framework/enter_moves_on.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "client/framework/am_form.h"
#include "client/framework/edit_mask.h"
#include "client/framework/focus_marks.h"
#include "client/framework/frame_controls.h"
#include "client/framework/frame_kind_controls.h"
#include "tests/client/support/typing_steps.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::testing;

namespace {

// What follows each editor: a field that shows a text already.
QLineEdit* addNext(TFrameBuilder& b, const QString& name) {
    QLineEdit* next = b.AddEdit(qPrintable(name), QStringLiteral("Siguiente:"));
    next->setText(QStringLiteral("anterior"));
    return next;
}

}  // namespace

class EnterMovesOnTest : public QObject {
    Q_OBJECT

  private slots:
    void everyEditorKindMovesOnWithEnter() {
        TFrmAMBase window;
        TFrameBuilder b(&window, "TFrmDetalleKINDS");
        QLineEdit* text = b.AddEdit("TEXT", QStringLiteral("Texto:"));
        QLineEdit* afterText = addNext(b, "AFTER_TEXT");
        QLineEdit* masked = b.AddEdit("MASKED", QStringLiteral("Máscara:"));
        ApplyEditMask(*masked, QStringLiteral("00-00"), QString());
        QLineEdit* afterMask = addNext(b, "AFTER_MASK");
        TButtonEdit* lookup = b.AddLookup("LOOKUP", QStringLiteral("Búsqueda:"));
        QSignalSpy lookedUp(lookup, &TButtonEdit::typed);
        QLineEdit* afterLookup = addNext(b, "AFTER_LOOKUP");
        QComboBox* combo = b.AddCombo("COMBO", QStringLiteral("Lista:"));
        combo->addItems({QStringLiteral("ACTIVO"), QStringLiteral("INACTIVO")});
        QLineEdit* afterCombo = addNext(b, "AFTER_COMBO");
        QSpinBox* spin = b.AddSpin("SPIN", QStringLiteral("Número:"));
        QLineEdit* afterSpin = addNext(b, "AFTER_SPIN");
        TCurrencyEdit* currency = b.AddCurrency("CURRENCY", QStringLiteral("Importe:"));
        QLineEdit* afterCurrency = addNext(b, "AFTER_CURRENCY");
        QDateEdit* date = b.AddDate("DATE", QStringLiteral("Fecha:"));
        QLineEdit* afterDate = addNext(b, "AFTER_DATE");
        QTimeEdit* time = b.AddTime("TIME", QStringLiteral("Hora:"));
        time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        QLineEdit* afterTime = addNext(b, "AFTER_TIME");
        QCheckBox* check = b.AddCheck("CHECK");
        check->setText(QStringLiteral("Marca"));
        QLineEdit* afterCheck = addNext(b, "AFTER_CHECK");
        window.PlaceFrame(b.Frame());
        QVERIFY(ShowActive(&window));

        const struct {
            const char* kind;
            QWidget* editor;
            QString keys;
            QLineEdit* next;
            std::function<bool()> holds;
        } cases[] = {
            {"text", text, QStringLiteral("DEF"), afterText,
             [&] { return text->text() == QStringLiteral("DEF"); }},
            {"mask", masked, QStringLiteral("1234"), afterMask,
             [&] { return masked->text() == QStringLiteral("12-34"); }},
            {"lookup", lookup, QStringLiteral("EMER"), afterLookup,
             [&] { return lookup->text() == QStringLiteral("EMER") && lookedUp.count() == 1; }},
            {"combo", combo, QString(), afterCombo, [&] { return combo->currentIndex() == 1; }},
            {"spin", spin, QStringLiteral("42"), afterSpin, [&] { return spin->value() == 42; }},
            {"currency", currency, QStringLiteral("125"), afterCurrency,
             [&] { return qFuzzyCompare(currency->value(), 125.0); }},
            {"date", date, QStringLiteral("17/11/2026"), afterDate,
             [&] { return date->date() == QDate(2026, 11, 17); }},
            {"time", time, QStringLiteral("08:15:30"), afterTime,
             [&] { return time->time() == QTime(8, 15, 30); }},
            {"check box", check, QStringLiteral(" "), afterCheck,
             [&] { return check->isChecked(); }},
        };
        for (const auto& c : cases) {
            client_test::typeValue(c.editor, c.keys);
            QVERIFY2(c.editor->hasFocus(), c.kind);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QVERIFY2(QApplication::focusWidget() == c.next, c.kind);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("GHI"));
            QVERIFY2(c.holds(), c.kind);
            QVERIFY2(c.next->text() == QStringLiteral("GHI"), qPrintable(c.next->text()));
        }
    }

    // From the last field of an add window, Enter and Tab go around to its
    // first field, and Shift+Tab from the first back to the last: never to
    // the scroll area that holds the frame, where what is typed next would
    // go nowhere.
    void theLastFieldLeadsBackToTheFirst_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("to");
        QTest::newRow("Enter in a lookup") << "LOOKUP" << int(Qt::Key_Return) << 0 << "FIRST";
        QTest::newRow("Tab in a lookup") << "LOOKUP" << int(Qt::Key_Tab) << 0 << "FIRST";
        QTest::newRow("Enter on a check box") << "CHECK" << int(Qt::Key_Return) << 0 << "FIRST";
        QTest::newRow("Shift+Tab in the first")
            << "FIRST" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "CHECK";
        QTest::newRow("Tab in a memo") << "MEMO" << int(Qt::Key_Tab) << 0 << "FIRST";
        QTest::newRow("Shift+Tab in a memo")
            << "MEMO" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "LOOKUP";
    }
    void theLastFieldLeadsBackToTheFirst() {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, to);
        TFrmAMBase window;
        TFrameBuilder b(&window, "TFrmDetalleLAST");
        QLineEdit* first = b.AddEdit("FIRST", QStringLiteral("Nombre:"));
        b.AddLookup("LOOKUP", QStringLiteral("Partido:"));
        QCheckBox* check = b.AddCheck("CHECK");
        check->setText(QStringLiteral("Marca"));
        // The last field of the frame: the lookup, or the check box after it.
        check->setVisible(from == QStringLiteral("CHECK") || to == QStringLiteral("CHECK"));
        QPlainTextEdit* memo = b.AddMemo("MEMO", QStringLiteral("Notas:"));
        memo->setPlainText(QStringLiteral("nota"));
        memo->setVisible(from == QStringLiteral("MEMO"));
        window.PlaceFrame(b.Frame());
        QVERIFY(ShowActive(&window));
        auto* start = window.findChild<QWidget*>(from);
        start->setFocus(Qt::MouseFocusReason);
        QCOMPARE(QApplication::focusWidget(), start);
        QTest::keyClick(start, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus && focus->objectName() == to,
                 qPrintable(focus ? focus->metaObject()->className() + QStringLiteral(" ") +
                                        focus->objectName()
                                  : QStringLiteral("nothing")));
        if (to == QStringLiteral("FIRST")) {
            QTest::keyClicks(focus, QStringLiteral("9"));
            QCOMPARE(first->text(), QStringLiteral("9"));
        }
        QCOMPARE(memo->toPlainText(), QStringLiteral("nota"));  // no tab typed into it
    }

    // Enter on a focused push button or tool button of a window presses it
    // (its buttons are no default buttons) and leaves the focus on it.
    void enterPressesTheFocusedButton() {
        TFrmAMBase window;
        TFrameBuilder b(&window, "TFrmDetalleBUTTONS");
        QLineEdit* first = b.AddEdit("FIRST", QStringLiteral("Nombre:"));
        auto* push = new QPushButton(QStringLiteral("&Abrir"), b.Frame());
        push->setAutoDefault(false);
        auto* tool = new QToolButton(b.Frame());
        tool->setText(QStringLiteral("Agregar"));
        b.Frame()->layout()->addWidget(push);
        b.Frame()->layout()->addWidget(tool);
        QSignalSpy pushed(push, &QPushButton::clicked);
        QSignalSpy tooled(tool, &QToolButton::clicked);
        window.PlaceFrame(b.Frame());
        QVERIFY(ShowActive(&window));
        first->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), push);
        QTest::keyClick(push, Qt::Key_Return);
        QCOMPARE(pushed.count(), 1);
        QCOMPARE(QApplication::focusWidget(), push);
        QTest::keyClick(push, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tool);
        QTest::keyClick(tool, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(tooled.count(), 1);
        QTest::keyClick(tool, Qt::Key_Space);
        QCOMPARE(tooled.count(), 2);
        QCOMPARE(pushed.count(), 1);
        QVERIFY(window.isVisible());
    }

    // A focused push button, tool button and check box are drawn with a
    // mark of the highlight colour; the same control without the focus
    // shows none.
    void aFocusedButtonOrCheckBoxIsMarked() {
        ShowFocusMarks();
        TFrmAMBase window;
        TFrameBuilder b(&window, "TFrmDetalleMARKS");
        QLineEdit* first = b.AddEdit("FIRST", QStringLiteral("Nombre:"));
        QCheckBox* check = b.AddCheck("CHECK");
        check->setText(QStringLiteral("Dado de baja"));
        auto* push = new QPushButton(QStringLiteral("Quitar"), b.Frame());
        auto* tool = new QToolButton(b.Frame());
        tool->setText(QStringLiteral("Agregar"));
        b.Frame()->layout()->addWidget(push);
        b.Frame()->layout()->addWidget(tool);
        window.PlaceFrame(b.Frame());
        QVERIFY(ShowActive(&window));
        const auto marked = [](QWidget* control) {
            const QColor mark = control->palette().color(QPalette::Active, QPalette::Highlight);
            const QImage image = control->grab().toImage();
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).rgb() == mark.rgb()) ++count;
            return count;
        };
        for (QWidget* control : {static_cast<QWidget*>(check), static_cast<QWidget*>(push),
                                 static_cast<QWidget*>(tool)}) {
            first->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), first);
            const int without = marked(control);
            control->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), control);
            const int with = marked(control);
            // A frame around it: at least one line of each of its four sides.
            const int least = std::min(control->width(), 60) + control->height() / 2;
            QVERIFY2(with - without >= least,
                     qPrintable(QStringLiteral("%1: %2 -> %3")
                                    .arg(control->metaObject()->className())
                                    .arg(without)
                                    .arg(with)));
        }
    }

    // A memo takes Enter as a new line; a lookup field whose window runs
    // something on Enter (a report) keeps the focus; a date that cannot be
    // read keeps it too.
    void enterOfTheirOwnStays() {
        TFrmAMBase window;
        TFrameBuilder b(&window, "TFrmDetalleOWN");
        QPlainTextEdit* memo = b.AddMemo("MEMO", QStringLiteral("Notas:"));
        TButtonEdit* search = b.AddLookup("SEARCH", QStringLiteral("Buscar:"));
        int searched = 0;
        QObject::connect(search, &QLineEdit::returnPressed, [&searched] { ++searched; });
        QDateEdit* date = b.AddDate("DATE", QStringLiteral("Fecha:"));
        addNext(b, "LAST");
        window.PlaceFrame(b.Frame());
        QVERIFY(ShowActive(&window));

        QTest::mouseClick(memo->viewport(), Qt::LeftButton);
        QTest::keyClicks(memo, QStringLiteral("uno"));
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, QStringLiteral("dos"));
        QCOMPARE(memo->toPlainText(), QStringLiteral("uno\ndos"));
        QCOMPARE(QApplication::focusWidget(), memo);

        QTest::mouseClick(search, Qt::LeftButton);
        QTest::keyClicks(search, QStringLiteral("ana"));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(searched, 1);
        QCOMPARE(QApplication::focusWidget(), search);

        const QDate before = date->date();
        client_test::enter(date, client_test::TEnter::All);
        client_test::typeInto(date, QStringLiteral("31/02"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), date);
        QCOMPARE(date->date(), before);
    }

    // A dialog of its own class gets the same rule from TEnterMovesOn: Enter
    // moves on and never presses the default button halfway.
    void aDialogOfItsOwnMovesOnToo() {
        QDialog dialog;
        auto* form = new QFormLayout(&dialog);
        auto* first = new QSpinBox(&dialog);
        auto* second = new QLineEdit(&dialog);
        form->addRow(QStringLiteral("Uno:"), first);
        form->addRow(QStringLiteral("Dos:"), second);
        new TEnterMovesOn(&dialog);
        QVERIFY(ShowActive(&dialog));
        client_test::enter(first, client_test::TEnter::All);
        QTest::keyClicks(first, QStringLiteral("7"));
        QTest::keyClick(first, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), second);
        QCOMPARE(first->value(), 7);
        QVERIFY(dialog.isVisible());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    EnterMovesOnTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "enter_moves_on_test.moc"
