// The date and date-and-time editors of the frames, through the keyboard
// and the mouse: a date typed over a whole or partial selection, after a
// click or after Tab is taken as typed ("10/12/2026", "10122026",
// "1/12/26", "10-12-2026"); a separator or the Right arrow moves to the
// next part; a date that does not exist is refused where it is typed and
// the editor keeps its previous value in sight; a pasted date is read as a
// whole; a click on a control that takes no focus reads the typed date.

#include "client/framework/date_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

#include "tests/client/support/typing_steps.h"

using client::TDateEdit;
using client::TDateTimeEdit;
using client_test::TEnter;

// The macro makes TEnter a Qt metatype, so that a data table can hold it as a column and QFETCH
// can read it back. It stands outside the namespaces because it specialises a Qt template.
Q_DECLARE_METATYPE(client_test::TEnter)

namespace {

// Each TDateWindow starts on this date, and the tables also use it as the mark of a refused entry,
// so no row can expect it as a date taken. November has 30 days: a typed 31 can only be judged
// once the month is known.
const QDate kBefore(2099, 11, 30);
const QString kFormat = QStringLiteral("dd/MM/yyyy");

// A date editor between two line edits, shown.
struct TDateWindow {
    // Declared first because the three editors below take its address as their parent. They belong
    // to it and go with it, so nothing deletes them.
    QWidget window;
    // The order of creation is also the Tab order: Tab goes from this line to the date editor, and
    // from there to the line after it.
    QLineEdit* before = new QLineEdit(&window);
    TDateEdit* edit = new TDateEdit(&window);
    QLineEdit* after = new QLineEdit(&window);

    TDateWindow() {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(edit);
        column->addWidget(after);
        // Gives the editor the arrow that the calendar test clicks near its right edge.
        edit->setCalendarPopup(true);
        edit->setDate(kBefore);
        window.show();
        // Key presses and focus checks need the window to be the active one.
        window.activateWindow();
    }
};

}  // namespace

// Qt Test pairs slots by name: the one ending in _data fills a table, and its namesake runs once
// for each row. Renaming one without the other breaks the pair.
class DateEditTest : public QObject {
    Q_OBJECT

  private slots:
    void typed_data() {
        QTest::addColumn<TEnter>("how");
        QTest::addColumn<QString>("typed");   // ">" is the Right arrow
        QTest::addColumn<QDate>("expected");  // kBefore: refused
        const QDate tenth(2026, 12, 10);
        QTest::newRow("all, 10/12/2026") << TEnter::All << "10/12/2026" << tenth;
        // The day 31 does not exist in the starting month, November, so the editor has to hold it
        // until the month 12 arrives.
        QTest::newRow("all, 31/12/2099") << TEnter::All << "31/12/2099" << QDate(2099, 12, 31);
        QTest::newRow("all, 30/11/2026") << TEnter::All << "30/11/2026" << QDate(2026, 11, 30);
        // Without separators the digits split by position: 10, 12, 2026.
        QTest::newRow("all, 10122026") << TEnter::All << "10122026" << tenth;
        QTest::newRow("all, 1/12/26") << TEnter::All << "1/12/26" << QDate(2026, 12, 1);
        QTest::newRow("all, 10-12-2026") << TEnter::All << "10-12-2026" << tenth;
        QTest::newRow("tab, 10/12/2026") << TEnter::Tab << "10/12/2026" << tenth;
        QTest::newRow("tab, 08/12/2026") << TEnter::Tab << "08/12/2026" << QDate(2026, 12, 8);
        QTest::newRow("tab, 1/12/26") << TEnter::Tab << "1/12/26" << QDate(2026, 12, 1);
        QTest::newRow("click, 10/12/2026") << TEnter::Click << "10/12/2026" << tenth;
        QTest::newRow("click, 10122026") << TEnter::Click << "10122026" << tenth;
        QTest::newRow("section, 01/10/2026")
            << TEnter::Section << "01/10/2026" << QDate(2026, 10, 1);
        QTest::newRow("section, 10-12-2026") << TEnter::Section << "10-12-2026" << tenth;
        QTest::newRow("partial, 10/12/2026") << TEnter::Partial << "10/12/2026" << tenth;
        QTest::newRow("partial, 1/12/26") << TEnter::Partial << "1/12/26" << QDate(2026, 12, 1);
        QTest::newRow("right arrow, 10>12>2026") << TEnter::Tab << "10>12>2026" << tenth;
        // The part left out comes from the date held before: 10/12 over 30/11/2099 gives
        // 10/12/2099.
        QTest::newRow("day and month, the year kept")
            << TEnter::All << "10/12" << QDate(2099, 12, 10);
        // Two-digit years do not follow the century of the date held before, which is 2099: 65
        // becomes 1965 here, while 26 becomes 2026 in the rows above.
        QTest::newRow("two-digit year of the last century")
            << TEnter::All << "1/12/65" << QDate(1965, 12, 1);
        QTest::newRow("31/02/2026 refused") << TEnter::All << "31/02/2026" << kBefore;
        // 2027 is not a leap year, so the day can only be refused after the last digits are in.
        QTest::newRow("29/02/2027 refused") << TEnter::Tab << "29022027" << kBefore;
        QTest::newRow("three-digit year refused") << TEnter::All << "10/12/202" << kBefore;
        // What cannot be a date is refused whole, never read as another.
        QTest::newRow("month 13 refused") << TEnter::All << "10/13/2026" << kBefore;
        // Day 12 and month 31: the parts are not swapped to make 31/12/2026 out of them.
        QTest::newRow("month first refused") << TEnter::Tab << "12/31/2026" << kBefore;
        QTest::newRow("a time refused") << TEnter::Click << "08:25:00" << kBefore;
        QTest::newRow("a letter refused") << TEnter::All << "1O/12/2026" << kBefore;
        // The extra digit spoils the entry; it is not dropped to leave 10/12/2026.
        QTest::newRow("a fifth year digit refused") << TEnter::Partial << "10/12/20261" << kBefore;
    }
    void typed() {
        QFETCH(TEnter, how);
        QFETCH(QString, typed);
        QFETCH(QDate, expected);
        TDateWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // The line before the editor is passed because some rows enter by Tab; the calls in the
        // other tests, which never use that way, leave it out.
        client_test::enter(w.edit, how, w.before);
        QVERIFY(w.edit->hasFocus());
        client_test::typeInto(w.edit, typed);
        // Tab ends the entry, and only then is the typed text taken or refused as a whole.
        QTest::keyClick(w.edit, Qt::Key_Tab);
        QCOMPARE(w.edit->date(), expected);
        // The text is checked besides the value, since a refused entry must also vanish from
        // sight: after 31/02/2026 the line reads 30/11/2099 again.
        QCOMPARE(client_test::lineOf(w.edit)->text(), expected.toString(kFormat));
        if (expected == kBefore) {
            // Refused where it was typed, saying so.
            QVERIFY(QToolTip::text().contains(QStringLiteral("no es una fecha")));
        } else {
            QVERIFY(w.after->hasFocus());
        }
    }

    void aClickElsewhereReadsTheTypedDate() {
        // A tool button takes no focus: the entry ends before it acts.
        TDateWindow w;
        auto* button = new QToolButton(&w.window);
        // With this policy a click takes no focus away from the editor, so the typed date has to
        // be read without a focus change.
        button->setFocusPolicy(Qt::NoFocus);
        w.window.layout()->addWidget(button);
        QDate read;
        // The date is read inside the click's own handler, which shows that the entry had ended
        // before the button acted and not merely soon after.
        QObject::connect(button, &QToolButton::clicked, [&] { read = w.edit->date(); });
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        client_test::enter(w.edit, TEnter::All);
        QTest::keyClicks(w.edit, QStringLiteral("1/12/26"));
        // The click goes to the native window at the button's mapped position, so Qt finds the
        // widget under it as it does for a real mouse.
        QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {},
                          button->mapTo(&w.window, button->rect().center()));
        QCOMPARE(read, QDate(2026, 12, 1));
        QCOMPARE(client_test::lineOf(w.edit)->text(), QStringLiteral("01/12/2026"));
    }

    void aValueSetFromOutsideDropsTheEntry() {
        // A record loaded while a date is being typed is what the editor
        // shows; the next key starts a new entry.
        TDateWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        client_test::enter(w.edit, TEnter::Click);
        // Leaves an entry open: day 10 and a month only begun.
        QTest::keyClicks(w.edit, QStringLiteral("10/1"));
        w.edit->setDate(QDate(2030, 5, 20));
        QCOMPARE(client_test::lineOf(w.edit)->text(), QStringLiteral("20/05/2030"));
        QTest::keyClicks(w.edit, QStringLiteral("7"));
        QTest::keyClick(w.edit, Qt::Key_Tab);
        // Only the day was typed, so month and year come from the date set by code: 7 over
        // 20/05/2030. Had the old entry lived on, the key would have made it 10/17.
        QCOMPARE(w.edit->date(), QDate(2030, 5, 7));
    }

    void theCalendarStillSetsTheDate() {
        TDateWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        client_test::enter(w.edit, TEnter::Click);
        // Leaves 1/12 typed but not ended when the calendar opens.
        QTest::keyClicks(w.edit, QStringLiteral("1/12"));
        // The arrow opens the calendar; Enter takes its current day.
        QTest::mouseClick(
            w.window.windowHandle(), Qt::LeftButton, {},
            w.edit->mapTo(&w.window, QPoint(w.edit->width() - 6, w.edit->height() / 2)));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget(), 2000);
        QWidget* popup = QApplication::activePopupWidget();
        // The keys go to the child of the popup that holds its focus, or to the popup itself when
        // there is none.
        QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Right);
        QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), 2000);
        // The open entry counts as 01/12/2099 and the Right arrow adds a day, giving the 2nd. A
        // calendar opened on the earlier 30/11/2099 would have given 01/12.
        QCOMPARE(w.edit->date(), QDate(2099, 12, 2));
    }

    void pastedDatesAreReadWhole_data() {
        QTest::addColumn<QString>("road");  // menu, keys, selection
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("menu, 10/12/2026") << "menu"
                                          << "10/12/2026" << QDate(2026, 12, 10);
        // The blank before and the line break after the date, as copied text often has, do not
        // spoil it.
        QTest::newRow("menu, 1/12/26") << "menu"
                                       << " 1/12/26\n"
                                       << QDate(2026, 12, 1);
        QTest::newRow("ctrl+v, 10-12-2026") << "keys"
                                            << "10-12-2026" << QDate(2026, 12, 10);
        QTest::newRow("menu, 31/02/2026 refused") << "menu"
                                                  << "31/02/2026" << kBefore;
        QTest::newRow("menu, text refused") << "menu"
                                            << "mañana" << kBefore;
        QTest::newRow("middle button") << "selection"
                                       << "10/12/2026" << QDate(2026, 12, 10);
    }
    void pastedDatesAreReadWhole() {
        QFETCH(QString, road);
        QFETCH(QString, pasted);
        QFETCH(QDate, expected);
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Not each platform has a selection clipboard apart from the ordinary one; without it the
        // row is skipped, not failed.
        if (road == QLatin1String("selection") && !clipboard->supportsSelection())
            QSKIP("this platform has no selection to paste from");
        TDateWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QLineEdit* line = client_test::lineOf(w.edit);
        if (road == QLatin1String("menu")) {
            clipboard->setText(pasted);
            client_test::enter(w.edit, TEnter::Section);
            QVERIFY(client_test::triggerMenuAction(w.edit, QStringLiteral("edit-paste")));
        } else if (road == QLatin1String("keys")) {
            clipboard->setText(pasted);
            client_test::enter(w.edit, TEnter::Partial);
            QTest::keyClick(w.edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            // Fills the selection, which the middle button pastes, and not the clipboard of
            // Ctrl+V. No entering step comes first: the click itself does the paste.
            clipboard->setText(pasted, QClipboard::Selection);
            QTest::mouseClick(line, Qt::MiddleButton, {},
                              QPoint(line->width() / 2, line->height() / 2));
        }
        // No Tab is sent before this check: unlike typed text, a paste is read at once.
        QCOMPARE(w.edit->date(), expected);
        QCOMPARE(line->text(), expected.toString(kFormat));
    }

    void dateAndTimeTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDateTime>("expected");
        // Must stay equal to the value dateAndTimeTyped sets, since a refused row expects it back.
        const QDateTime before(QDate(2099, 11, 30), QTime(13, 45, 10));
        // Once a time is typed, the seconds left out become 0; the 10 seconds held before are not
        // kept. A date typed alone, two rows below, keeps the whole time 13:45:10.
        QTest::newRow("date and time")
            << "10/12/2026 08:25" << QDateTime(QDate(2026, 12, 10), QTime(8, 25));
        QTest::newRow("right arrows")
            << "10>12>2026>08>25>30" << QDateTime(QDate(2026, 12, 10), QTime(8, 25, 30));
        QTest::newRow("date only keeps the time")
            << "1/12/26" << QDateTime(QDate(2026, 12, 1), QTime(13, 45, 10));
        // The bad date refuses the entry whole: the valid 08:00 is not taken either.
        QTest::newRow("31/02 refused") << "31/02/2026 08:00" << before;
    }
    void dateAndTimeTyped() {
        QFETCH(QString, typed);
        QFETCH(QDateTime, expected);
        QWidget window;
        auto* edit = new TDateTimeEdit(&window);
        auto* after = new QLineEdit(&window);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(edit);
        column->addWidget(after);
        edit->setDateTime(QDateTime(QDate(2099, 11, 30), QTime(13, 45, 10)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        client_test::enter(edit, TEnter::All);
        client_test::typeInto(edit, typed);
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(edit->dateTime(), expected);
        QCOMPARE(client_test::lineOf(edit)->text(),
                 expected.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    }

    void parseTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("expected");  // invalid: no date
        // The same date that parseTyped passes as base; parts left out are filled from it, so 7
        // gives 07/03/2026 and 7/4 gives 07/04/2026.
        const QDate base(2026, 3, 15);
        QTest::newRow("day") << "7" << QDate(2026, 3, 7);
        QTest::newRow("day and month") << "7/4" << QDate(2026, 4, 7);
        // A separator with nothing after it counts as a part not typed yet, so the month comes
        // from the base. An empty part between two separators, as in 7//2026 below, gives no date.
        QTest::newRow("open month") << "7/" << QDate(2026, 3, 7);
        QTest::newRow("digits, two-digit year") << "071226" << QDate(2026, 12, 7);
        QTest::newRow("dots") << "7.12.2026" << QDate(2026, 12, 7);
        QTest::newRow("29/02 of a leap year") << "29/02/2028" << QDate(2028, 2, 29);
        QTest::newRow("31/04") << "31/04/2026" << QDate();
        QTest::newRow("day 0") << "0/4/2026" << QDate();
        QTest::newRow("month left empty") << "7//2026" << QDate();
        QTest::newRow("one-digit year") << "7/4/2" << QDate();
        QTest::newRow("four parts") << "1/2/2026/4" << QDate();
        QTest::newRow("letters") << "7/abr/2026" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void parseTyped() {
        QFETCH(QString, typed);
        QFETCH(QDate, expected);
        // Calls the parser directly, with no window or keys, so these rows test the reading rules
        // alone.
        const auto date = TDateEdit::ParseTyped(typed, QDate(2026, 3, 15));
        // An invalid QDate in the table stands for no result, so both sides must agree before the
        // value is compared.
        QCOMPARE(date.has_value(), expected.isValid());
        if (date) QCOMPARE(*date, expected);
    }
};

int main(int argc, char** argv) {
    // Widgets need the application object to exist first. The result of qExec becomes the exit
    // code, which is not zero when a test fails.
    QApplication app(argc, argv);
    DateEditTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "date_edit_test.moc"
