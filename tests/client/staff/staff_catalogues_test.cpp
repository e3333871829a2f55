// The staff catalogues and the payroll-export setting against a real
// Server: holiday definitions bounded in the window (a fixed 31 February
// refused before anything is sent) and their movement rule stored as its
// letter; a year's holidays created from the definitions (and nothing sent
// when the confirmation is declined); a ticket's format and script stored
// and read back; the identification kinds listed and chosen only; the
// payroll setting loaded, changed and saved exactly as typed, and a failed
// load leaving "Aceptar" disabled; an employee with two cards chosen by
// name in the punch window; "Agregar anomalia" opened over a modal punch
// window, typed into from the keyboard and saved; "Agregar empleado"
// opened over the main window wholly on the screen at its own width; Enter
// in the employee field of four windows looking the name up and moving on;
// every kind of field filled with Enter between them and stored as typed.
// QUILTERA_SHOT_DIR, when set, keeps pictures of the anomaly and card
// windows.

#include "client/staff/staff_catalogues.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextCursor>
#include <QTimeEdit>
#include <QtTest>
#include <cstdlib>
#include <functional>

#include "client/app/main_form.h"
#include "client/framework/am_form.h"
#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/date_edit.h"
#include "client/framework/frame_kind_controls.h"
#include "client/framework/mem_table_model.h"
#include "client/framework/time_edit.h"
#include "client/framework/window_host.h"
#include "client/session/sys_config.h"
#include "client/staff/address_catalogues.h"
#include "client/staff/employees.h"
#include "client/staff/payroll_settings.h"
#include "protocol/ascii.h"
#include "tests/client/reports/report_test_support.h"
#include "tests/client/support/client_test_accounts.h"
#include "tests/client/support/typing_steps.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::staff;
using namespace client::testing;

namespace {

// Turns a UTF-8 literal of this source into a QString. Accented text has to pass through here: a
// bare narrow literal holds two bytes for "í", while the windows and their messages hold one
// character.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

// One server and one administrator connection serve the whole run, so what a test stores is still
// there for the next. Qt Test runs the slots in the order they are declared, and some counts
// depend on it: yearsHolidaysCreatedFromTheDefinitions needs the definition saved just before it,
// and punchSavedFromTheWindowIsNotReal expects a list holding its own punch and no other. A new
// test that stores holidays, tickets or punches has to be placed with that in mind.
class StaffCataloguesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    // Declared after m_world, so it is destroyed before the server world it is connected to. The
    // helpers below send their requests through it directly, without a window in between.
    std::unique_ptr<TBaseClient> m_admin;
    // What the message sink received, oldest first, so back() is the latest message. init()
    // empties it before each test function and each data row.
    std::vector<QString> m_messages;
    // Confirmation texts in the order they were asked. The count tells a test whether a question
    // was asked at all.
    std::vector<QString> m_questions;
    // The answer the confirmation sink gives. It is read when the question is asked, so a test may
    // change it between two runs of the same action.
    bool m_answer = true;

    // Opens a new record in the window class T with the given frame and returns at once, because
    // the third argument is false; nestedAnomalyWindowTakesWhatIsTyped passes true there to open
    // modally. The result is null when the created object is not a T, which is why the tests
    // verify it before use.
    template <class T>
    T* open(const TFrameClass& frame) {
        return dynamic_cast<T*>(TControlObject::New(ClassOf<T>(), &frame, false, nullptr));
    }
    // Sends a command without parameters and returns the first dataset of the reply. The request
    // object is shared by the whole class, so it is cleared first; otherwise fields left by an
    // earlier EMPLOYEES_ADD would travel along. A failed query gives an empty table instead of an
    // error, so a caller that needs rows has to check the count.
    protocol::MemTable list(const char* command) {
        m_admin->RequestMessage().Clear();
        if (!m_admin->QueryServerSync(command, 10)) return {};
        return m_admin->ReplyMessage().Dataset(0);
    }
    // Opens the payroll setting window without waiting for its value. The setting arrives later
    // from the server, so callers wait for Loaded() before they read or type into Base().
    TControlObjectSUELDOS_CONFIG* openPayroll() {
        return qobject_cast<TControlObjectSUELDOS_CONFIG*>(TControlObject::OpenForm(
            ClassOf<TControlObjectSUELDOS_CONFIG>(), nullptr, -1, true, false));
    }
    // Adds an employee holding `card` from `from` on; answers its UUID, or
    // "" when the server refused it.
    std::string addCardHolder(const char* name, int32_t card, QDate from) {
        // A reference to the client's single request object, not a copy: what is set here is what
        // QueryServerSync sends. Each test gives its employee card numbers of its own (555, 557,
        // 558 and so on), which is how it later picks its rows out of the shared lists.
        auto& r = m_admin->RequestMessage();
        r.Clear();
        r.SetAsString("NAME", name);
        r.SetAsInteger("CARD_NUMBER", card);
        // The callers pass a start earlier than the punches they enter.
        // punchAndHolidayTypedByHand, for example, starts the card 30 days back and types a punch
        // of 7 days back.
        r.SetAsDate("VALIDITY_BEGIN_DATE",
                    protocol::DateTime::fromDate(from.year(), from.month(), from.day()));
        // The same far end date that the card window proposes for a new card, as
        // newCardOffersTheTwoStatesAndTheFullValidity checks.
        r.SetAsDate("VALIDITY_END_DATE", protocol::DateTime::fromDate(2100, 12, 31));
        if (!m_admin->QueryServerSync("EMPLOYEES_ADD", 10)) return {};
        return m_admin->ReplyMessage().GetAsString("UUID");
    }
    // Chooses `key` in the window's lookup `index` and waits until the
    // window applied it.
    static bool choose(TControlObject* c, int index, const std::string& key) {
        // The spy has to exist before LoadFindItem runs, so that an answer applied during the call
        // is counted too.
        QSignalSpy applied(c, SIGNAL(lookupApplied(int)));
        // The index is the lookup's position in the window's own list: 1 is the employee in the
        // punch window, 0 the definition in the window of a year's holiday. Setting Key alone does
        // not load anything here; LoadFindItem is the step that fetches and applies the chosen
        // record.
        c->FindItems(index)->Key = key;
        c->LoadFindItem(index, {});
        return WaitFor([&] { return applied.count() > 0; });
    }

  private slots:
    // The sinks are installed before the world starts, so messages and questions go to the two
    // vectors instead of waiting for a person. Both lambdas hold this, which is valid for the
    // whole run because main() keeps the test object until qExec returns. If the verification here
    // fails, Qt Test skips the test functions.
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        // Records the question before answering, so a test can check the wording whether it
        // accepted or declined.
        SetConfirmationSink([this](const QString& text) {
            m_questions.push_back(text);
            return m_answer;
        });
        QVERIFY(StartAdminWorld(m_world, m_admin));
    }
    // YearQuestion() is a static hook that outlives the tests. Clearing it here covers a holidays
    // test that stopped early and left a lambda referring to its local variable "proposed". This
    // runs before the world is stopped.
    void cleanupTestCase() {
        TCACreateHolidays::YearQuestion() = nullptr;
        StopAdminWorld(m_world, m_admin);
    }
    // Runs before each test function and each data row. Without it back() could answer with a
    // message from the previous test, and a declined confirmation could carry over.
    void init() {
        m_messages.clear();
        m_questions.clear();
        m_answer = true;
    }

    // The rows separate the two kinds of definition. A fixed holiday needs a day that its month
    // can have in some year, so 29 February passes and 30 February does not. A movable one is held
    // to the plain ranges alone, so 31 April passes, but day 0 and month 13 are refused for it as
    // well.
    void holidayDays_data() {
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("month");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<bool>("valid");
        QTest::newRow("25 December") << 25 << 12 << true << true;
        QTest::newRow("29 February") << 29 << 2 << true << true;
        QTest::newRow("30 February, fixed") << 30 << 2 << true << false;
        QTest::newRow("31 April, fixed") << 31 << 4 << true << false;
        QTest::newRow("31 April, movable") << 31 << 4 << false << true;
        QTest::newRow("day 0") << 0 << 5 << false << false;
        QTest::newRow("month 13") << 1 << 13 << false << false;
    }
    // Checks the rule as a plain function, with no window and no server, so a failure here points
    // at the rule itself and not at the way the window applies it.
    void holidayDays() {
        QFETCH(int, day);
        QFETCH(int, month);
        QFETCH(bool, fixed);
        QFETCH(bool, valid);
        QCOMPARE(ValidHolidayDay(day, month, fixed), valid);
    }

    void holidayDefinitionBoundedAndItsRuleStoredAsALetter() {
        auto* c = open<TControlObjectHOLIDAYS>(TFrmDetalleHOLIDAYS);
        QVERIFY(c);
        // A QPointer turns null when its widget is destroyed. The tests use that in both
        // directions: after a refused save it must still be set, and after an accepted one it must
        // become null.
        QPointer<QWidget> window = c->Form;
        auto* day = qobject_cast<QSpinBox*>(c->ControlByName("REFERENCE_DAY"));
        auto* month = qobject_cast<QSpinBox*>(c->ControlByName("REFERENCE_MONTH"));
        auto* rule = qobject_cast<QComboBox*>(c->ControlByName("MOVILITY_RULE"));
        // The spin boxes keep day and month inside their ranges by themselves. What is left for
        // the check at saving is a pair such as day 31 with month 2, where both values are in
        // range.
        QCOMPARE(day->maximum(), 31);
        QCOMPARE(month->maximum(), 12);
        // The position in this list decides which letter is stored: entry 5 must come back as "C"
        // below. Inserting or reordering entries changes what existing positions mean.
        QCOMPARE(rule->count(), 6);
        QCOMPARE(rule->itemText(5), QStringLiteral("Lunes o viernes mas cercano"));
        c->Frame->findChild<QLineEdit*>(QStringLiteral("DESCRIPTION"))->setText(u("Día imposible"));
        day->setValue(31);
        month->setValue(2);
        // With the first rule chosen, 31 February is refused, as the fixed rows of holidayDays
        // require. A movable rule would not do for this step, since the day is then checked
        // against the ranges alone.
        rule->setCurrentIndex(0);
        // Counted before the refused save, so that the equal count afterwards shows that nothing
        // reached the server's table.
        const size_t before = list("HOLIDAYS_INFO").rowCount();
        QVERIFY(!SaveWindow(c));
        QCOMPARE(m_messages.back(), u("El día 31 no existe en el mes 2."));
        QCOMPARE(list("HOLIDAYS_INFO").rowCount(), before);
        QVERIFY(window);

        // The same window is used again after the refusal, so this also shows that a refused save
        // leaves it able to save corrected values.
        c->Frame->findChild<QLineEdit*>(QStringLiteral("DESCRIPTION"))
            ->setText(u("Día del Trabajador"));
        day->setValue(1);
        month->setValue(5);
        rule->setCurrentIndex(5);
        QVERIFY(SaveWindow(c));
        // A successful save of a single new record closes the window, but not necessarily before
        // SaveWindow returns, hence the wait.
        QVERIFY(WaitFor([&] { return !window; }));
        const protocol::MemTable rows = list("HOLIDAYS_INFO");
        std::string key;
        // The wanted text is converted to Latin-1 because that is how the cells hold it. "í" is
        // one byte there and two in UTF-8, so comparing with the source literal directly would
        // find no row.
        for (size_t r = 0; r < rows.rowCount(); ++r)
            if (CellText(rows, r, "DESCRIPTION") ==
                u("Día del Trabajador").toLatin1().toStdString()) {
                QCOMPARE(CellText(rows, r, "MOVILITY_RULE"), std::string("C"));
                key = CellText(rows, r, "UUID");
            }
        // Guards the loop above: with no matching row its comparison would not have run, and the
        // test would pass without having checked the letter.
        QVERIFY(!key.empty());
        std::string out;
        // Reopens the stored record by its key. The window is there before the record's values
        // are, so the rule's text is waited for before the month is read.
        auto* edit = TControlObject::Edit(ClassOf<TControlObjectHOLIDAYS>(), &TFrmDetalleHOLIDAYS,
                                          key, &out, false);
        auto* shown = qobject_cast<QComboBox*>(edit->ControlByName("MOVILITY_RULE"));
        QVERIFY(WaitFor([&] { return shown->currentText() == u("Lunes o viernes mas cercano"); }));
        QCOMPARE(qobject_cast<QSpinBox*>(edit->ControlByName("REFERENCE_MONTH"))->value(), 5);
        qobject_cast<TBaseForm*>(edit->Form)->CloseWindow();
        QCoreApplication::processEvents();
    }

    // Builds on the definition stored by the previous test and adds 25 December, whose date is
    // easy to recognise in the result.
    void yearsHolidaysCreatedFromTheDefinitions() {
        auto* fixed = open<TControlObjectHOLIDAYS>(TFrmDetalleHOLIDAYS);
        fixed->Frame->findChild<QLineEdit*>(QStringLiteral("DESCRIPTION"))->setText(u("Navidad"));
        qobject_cast<QSpinBox*>(fixed->ControlByName("REFERENCE_DAY"))->setValue(25);
        qobject_cast<QSpinBox*>(fixed->ControlByName("REFERENCE_MONTH"))->setValue(12);
        QVERIFY(SaveWindow(fixed));
        // The number of definitions is also the expected number of holidays later: the action has
        // to create one per definition, two for two.
        const size_t definitions = list("HOLIDAYS_INFO").rowCount();
        QVERIFY(definitions >= 2);

        TControlObject* grid = TControlObject::Browse(ClassOf<TControlObjectHOLIDAYS_YEAR>(),
                                                      &TFrmDetalleHOLIDAYS_YEAR, -1, false);
        QVERIFY(grid);
        // The grid object exists before its list has arrived. GridDataSet stays null until then.
        QVERIFY(WaitFor([&] { return grid->GridDataSet != nullptr; }));
        QCOMPARE(grid->Actions.Count(), 1);
        // The cast fails if the grid's single action is of another class, so the caption and Run()
        // below belong to the action that creates holidays.
        auto* create = dynamic_cast<TCACreateHolidays*>(grid->Actions.Items(0));
        QVERIFY(create);
        QCOMPARE(create->Caption, u("Crear feriados"));

        // The next year is proposed; declining the confirmation sends nothing.
        int proposed = 0;
        // Takes the place of the dialog that asks for the year. It keeps the year the action
        // proposed and answers 2031 whatever that was, so the dates checked further down show that
        // the answer was used and not the proposal.
        TCACreateHolidays::YearQuestion() = [&](int year) -> std::optional<int> {
            proposed = year;
            return 2031;
        };
        m_answer = false;
        create->Run();
        // The action reached the hook synchronously: Run() has returned and both the proposal and
        // the question are already recorded.
        QCOMPARE(proposed, QDate::currentDate().year() + 1);
        QCOMPARE(m_questions.size(), size_t(1));
        // Compares just the beginning of the question. The warning that the year's assigned
        // holidays will be removed has to come first; the text after it is left open.
        QVERIFY(m_questions.back().startsWith(
            u("Seran eliminado todos los feriados asignados para ese año.")));
        // First the client has to be idle, then the server's list has to be empty. Together they
        // show that declining neither left a request under way nor created anything.
        QVERIFY(WaitFor([&] { return m_admin->IsBusy() == false; }, 200));
        QCOMPARE(list("HOLIDAYS_YEAR_INFO").rowCount(), size_t(0));

        // Cancelling the year asks nothing further.
        TCACreateHolidays::YearQuestion() = [](int) { return std::optional<int>(); };
        create->Run();
        // Still one question, the one declined before: without a year the action stops ahead of
        // the confirmation.
        QCOMPARE(m_questions.size(), size_t(1));

        TCACreateHolidays::YearQuestion() = [](int) { return std::optional<int>(2031); };
        m_answer = true;
        // Created after the first list has been applied, so a count above zero means the grid
        // loaded its list again after the holidays were created.
        QSignalSpy lists(grid, &TControlObject::listApplied);
        create->Run();
        QVERIFY(WaitFor([&] { return lists.count() > 0; }));
        QVERIFY(!m_messages.empty());
        QCOMPARE(m_messages.back(), QStringLiteral("Se han creado los feriados con exito!"));
        const protocol::MemTable holidays = list("HOLIDAYS_YEAR_INFO");
        QCOMPARE(holidays.rowCount(), definitions);
        bool christmas = false;
        for (size_t r = 0; r < holidays.rowCount(); ++r) {
            // DAY_DATE travels as a number of days in a floating-point cell. fromDays() and
            // civil() turn it into year, month and day.
            const protocol::CivilDateTime date =
                protocol::DateTime::fromDays(
                    holidays.cellAsFloat(r, holidays.fieldIndex("DAY_DATE")))
                    .civil();
            QCOMPARE(date.year, 2031);
            if (date.month == 12 && date.day == 25) christmas = true;
        }
        QVERIFY(christmas);
        // Compares the grid with the server's list, so the new holidays are in the window without
        // the user asking for a refresh.
        QCOMPARE(grid->GridDataSet->rowCount(), definitions);
        qobject_cast<TBaseForm*>(grid->Form)->CloseWindow();
        QCoreApplication::processEvents();
    }

    // Format and script are used here as plain text with line breaks, percent signs, quotes and an
    // accent. Nothing is printed or run; the test is that the characters survive the trip to the
    // server and back.
    void ticketFormatAndScriptStoredAndReadBack() {
        auto* c = open<TControlObjectTICKET>(TFrmDetalleTICKET);
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        const QString format = u("TICKET %NUMERO%\n%FECHA-DD/MM/YYYY% %HORA-HH:NN:SS%\n&SALUDO&");
        const QString script = u("SALUDO := 'Buen día';\nTICKET[3] := NOMBRE;");
        c->Frame->findChild<QLineEdit*>(QStringLiteral("DESCRIPTION"))->setText(u("Comedor"));
        qobject_cast<QPlainTextEdit*>(c->ControlByName("TICKET_FORMAT"))->setPlainText(format);
        auto* scriptEditor = qobject_cast<QPlainTextEdit*>(c->ControlByName("TICKET_SCRIPT"));
        scriptEditor->setPlainText(script);
        // The bracket at the cursor and its partner are marked.
        QTextCursor at = scriptEditor->textCursor();
        // The cursor goes just before "[", at position 28 of the script: the first line has 21
        // characters, then come the line break and "TICKET".
        at.setPosition(script.indexOf(QLatin1Char('[')));
        scriptEditor->setTextCursor(at);
        // The size is compared first because at(1) needs a second entry. That entry covers the "]"
        // at position 30, and the cursor of a selected character stands after it, so 31 is
        // expected.
        QCOMPARE(scriptEditor->extraSelections().size(), 2);
        QCOMPARE(scriptEditor->extraSelections().at(1).cursor.position(),
                 script.indexOf(QLatin1Char(']')) + 1);
        QVERIFY(SaveWindow(c));
        QVERIFY(WaitFor([&] { return !window; }));
        const protocol::MemTable rows = list("TICKET_INFO");
        // Row 0 can be taken as the ticket just saved because the table holds exactly one. A
        // ticket stored by an earlier test would break this.
        QCOMPARE(rows.rowCount(), size_t(1));
        std::string out;
        auto* edit = TControlObject::Edit(ClassOf<TControlObjectTICKET>(), &TFrmDetalleTICKET,
                                          CellText(rows, 0, "UUID"), &out, false);
        auto* shownFormat = qobject_cast<QPlainTextEdit*>(edit->ControlByName("TICKET_FORMAT"));
        auto* shownScript = qobject_cast<QPlainTextEdit*>(edit->ControlByName("TICKET_SCRIPT"));
        // Both texts belong to one record, so once the format has appeared the script can be
        // compared without another wait.
        QVERIFY(WaitFor([&] { return !shownFormat->toPlainText().isEmpty(); }));
        QCOMPARE(shownFormat->toPlainText(), format);
        QCOMPARE(shownScript->toPlainText(), script);
        qobject_cast<TBaseForm*>(edit->Form)->CloseWindow();
        QCoreApplication::processEvents();
    }

    // A sector name longer than its column's fifty characters, typed or
    // pasted (Ctrl+V, the field's menu "Pegar"), stays whole in the field
    // and is refused at "Ok" naming the field and its size; nothing is
    // stored cut. Shortened to fifty, it is stored as it stands.
    void aLongNameIsRefusedAtOkNotCut_data() {
        // The value says how the text gets into the field, and it also becomes part of the
        // sector's name. The three rows therefore store three different sectors in the shared
        // database.
        QTest::addColumn<QString>("road");
        QTest::newRow("typed") << QStringLiteral("typed");
        QTest::newRow("Ctrl+V") << QStringLiteral("keys");
        QTest::newRow("menu Pegar") << QStringLiteral("menu");
    }
    void aLongNameIsRefusedAtOkNotCut() {
        QFETCH(QString, road);
        auto* c = open<TControlObjectSECTOR>(TFrmDetalleSECTOR);
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        c->Form->show();
        auto* edit = c->Frame->findChild<QLineEdit*>(QStringLiteral("DESCRIPTION"));
        // Padded with "x" to exactly 66 characters, 16 more than the column holds. The Backspace
        // loop below depends on that difference.
        const QString name = (QStringLiteral("Sector ") + road + QStringLiteral(" "))
                                 .leftJustified(66, QLatin1Char('x'));
        // The click gives the field the keyboard focus, which typing and Ctrl+V both need.
        QTest::mouseClick(edit, Qt::LeftButton);
        if (road == QStringLiteral("typed")) {
            QTest::keyClicks(edit, name);
        } else if (road == QStringLiteral("keys")) {
            QGuiApplication::clipboard()->setText(name);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            QVERIFY(PasteThroughMenu(edit, name));
        }
        // All 66 characters have to be in the field. A length limit on the editor would cut them
        // here without a word, and the refusal at saving would not appear.
        QCOMPARE(edit->text(), name);
        QVERIFY(!SaveWindow(c));
        QCOMPARE(m_messages.back(), u("El campo Descripcion admite hasta 50 caracteres: el texto "
                                      "escrito es más largo."));
        QVERIFY(window);
        // Finds the stored sector by its first 12 characters, which is where the rows differ:
        // "Sector typed", "Sector keys " and "Sector menu ". It answers an empty string when there
        // is none. The list is requested again at each call, so it can be used before and after
        // the save.
        const auto stored = [&] {
            const protocol::MemTable rows = list("SECTORS_INFO");
            for (size_t r = 0; r < rows.rowCount(); ++r)
                if (QString::fromLatin1(CellText(rows, r, "DESCRIPTION")).startsWith(name.left(12)))
                    return QString::fromLatin1(CellText(rows, r, "DESCRIPTION"));
            return QString();
        };
        QCOMPARE(stored(), QString());
        // After typing or pasting the cursor stands at the end, so the 16 keystrokes take the last
        // characters and leave 66 - 16 = 50.
        for (int i = 0; i < 16; ++i) QTest::keyClick(edit, Qt::Key_Backspace);
        // The failure text shows the window's last message. The test for empty() is needed because
        // back() on an empty vector is undefined.
        QVERIFY2(SaveWindow(c), qPrintable(m_messages.empty() ? QString() : m_messages.back()));
        QCOMPARE(stored(), name.left(50));
    }

    // A new observation kind starts with its colour (15654), saved as that
    // number; the kinds' grid shows a colour as the colour fields do (its
    // name and a swatch), never as the number.
    void observationKindColourStartsAsDeclaredAndShowsAsAColour() {
        // Covers the colour at its three stations: the value the window starts with, the number in
        // the server's table and the text and icon in the grid.
        auto* c =
            open<TControlObjectEMPLOYEE_OBSERVATIONS_KINDS>(TFrmDetalleEMPLOYEE_OBSERVATIONS_KINDS);
        QVERIFY(c);
        auto* colour = qobject_cast<TColourCombo*>(c->ControlByName("COLOR"));
        QVERIFY(colour);
        // The window was opened without a colour being chosen, so this is the declared starting
        // value and not something the user picked.
        QCOMPARE(ColourToInt(colour->Colour()), 15654);
        TypeInto(c->Frame, "DESCRIPTION", u("Tardanza"));
        QVERIFY(SaveWindow(c));
        // A second kind of a named colour, through the server (255 is red).
        m_admin->RequestMessage().Clear();
        // Stored without the window, so the grid has a colour with a name to show next to one that
        // has none.
        m_admin->RequestMessage().SetAsString("DESCRIPTION", "Rojo puro");
        m_admin->RequestMessage().SetAsInteger("COLOR", 255);
        QVERIFY(m_admin->QueryServerSync("EMPLOYEE_OBSERVATIONS_KINDS_ADD", 10));
        const protocol::MemTable rows = list("EMPLOYEE_OBSERVATIONS_KINDS_INFO");
        // Answers -1 when no row has the description. The result is verified before it is cast to
        // size_t, since -1 would become a huge index.
        const auto rowOf = [&](const char* description) {
            for (size_t r = 0; r < rows.rowCount(); ++r)
                if (CellText(rows, r, "DESCRIPTION") == description) return static_cast<int>(r);
            return -1;
        };
        QVERIFY(rowOf("Tardanza") >= 0);
        QCOMPARE(CellText(rows, static_cast<size_t>(rowOf("Tardanza")), "COLOR"),
                 std::string("15654"));

        TControlObject* grid =
            TControlObject::Browse(ClassOf<TControlObjectEMPLOYEE_OBSERVATIONS_KINDS>(),
                                   &TFrmDetalleEMPLOYEE_OBSERVATIONS_KINDS, -1, true);
        QVERIFY(grid);
        // Model may still be null when the window has just opened. Waiting for the server's row
        // count ensures that both kinds are in the grid before its cells are read.
        QVERIFY(WaitFor([&] {
            return grid->Model && grid->Model->rowCount() == static_cast<int>(rows.rowCount());
        }));
        int column = -1;
        // The column is looked up by its field name, so the test does not depend on the order in
        // which the grid shows its columns.
        for (int i = 0; i < grid->Model->columnCount(); ++i)
            if (grid->Model->Columns()[static_cast<size_t>(i)].Field == "COLOR") column = i;
        QVERIFY(column >= 0);
        // The row is searched by description on each call, because the grid's order need not be
        // that of the server's list.
        const auto cell = [&](const char* description) {
            const int row = grid->Model->FindRow("DESCRIPTION", description);
            return grid->Model->index(row, column);
        };
        // A colour without a name of its own is shown as QColor::name() writes it, a "#rrggbb"
        // text, while 255 gets its Spanish name. In neither case does the bare number appear.
        QCOMPARE(cell("Tardanza").data().toString(), ColourFromInt(15654).name());
        QCOMPARE(cell("Rojo puro").data().toString(), QStringLiteral("Rojo"));
        const QIcon swatch = cell("Rojo puro").data(Qt::DecorationRole).value<QIcon>();
        QVERIFY(!swatch.isNull());
        // Reads the middle of the 14 by 14 swatch, where the fill is, so an outline drawn along
        // the edge would not disturb the comparison.
        QCOMPARE(swatch.pixmap(14, 14).toImage().pixelColor(7, 7), QColor(Qt::red));
        grid->Form->close();
        QCoreApplication::processEvents();
    }

    void identificationKindsAreListedAndChosenOnly() {
        TControlObject* grid = TControlObject::Browse(ClassOf<TControlObjectIDENTIFICATION_KINDS>(),
                                                      &TFrmDetalleIDENTIFICATION_KINDS, -1, false);
        QVERIFY(grid);
        QVERIFY(WaitFor([&] { return grid->GridDataSet != nullptr; }));
        // The buttons may be absent, disabled or hidden; any of the three is enough. The test
        // fails when one is both visible and enabled, and the message names it.
        for (const char* name : {"TBTADD", "TBTMODIFY", "TBTDELETE"}) {
            auto* action = grid->Form->findChild<QAction*>(QString::fromLatin1(name));
            QVERIFY2(!action || !action->isEnabled() || !action->isVisible(), name);
        }
        qobject_cast<TBaseForm*>(grid->Form)->CloseWindow();
        QCoreApplication::processEvents();
    }

    void newCardOffersTheTwoStatesAndTheFullValidity() {
        auto* c = open<TControlObjectEMPLOYEE_CARDS>(TFrmDetalleEMPLOYEE_CARDS);
        QVERIFY(c);
        auto* status = qobject_cast<QComboBox*>(c->ControlByName("STATUS"));
        // The whole list is collected and compared, so an additional state or a different order
        // fails as well as a missing one.
        QStringList offered;
        for (int i = 0; i < status->count(); ++i) offered << status->itemText(i);
        QCOMPARE(offered, (QStringList{"ACTIVO", "INACTIVO"}));
        QCOMPARE(status->currentText(), QStringLiteral("ACTIVO"));
        QCOMPARE(qobject_cast<QDateEdit*>(c->ControlByName("VALIDITY_BEGIN"))->date(),
                 QDate::currentDate());
        QCOMPARE(qobject_cast<QDateEdit*>(c->ControlByName("VALIDITY_END"))->date(),
                 QDate(2100, 12, 31));
        // The window is closed without saving, so its mark of unsaved changes is cleared first.
        // The other tests that abandon a window do the same.
        c->Modified = false;
        qobject_cast<TBaseForm*>(c->Form)->CloseWindow();
        QCoreApplication::processEvents();
    }

    // A card validity or a leave that ends before it begins is named before
    // anything is sent; the window stays with what the user entered.
    void periodsEndingBeforeTheyBeginStayInTheirWindow() {
        // Both windows are opened while the array is being built, so the second is already open
        // while the first is tested. Each case carries the names of its own two date fields and
        // the exact refusal, which quotes the labels the user sees.
        struct Case {
            TControlObject* c;
            const char* begin;
            const char* end;
            QString refusal;
        } cases[] = {
            {open<TControlObjectEMPLOYEE_CARDS>(TFrmDetalleEMPLOYEE_CARDS), "VALIDITY_BEGIN",
             "VALIDITY_END", u("\"Hasta\" no puede ser anterior a \"Valida desde\".")},
            {open<TControlObjectEMPLOYEE_FURLOUGHS>(TFrmDetalleEMPLOYEE_FURLOUGHS), "START_DATE",
             "END_DATE",
             u("\"Fecha de finalización\" no puede ser anterior a \"Fecha de inicio\".")},
        };
        for (Case& k : cases) {
            QVERIFY(k.c);
            QPointer<QWidget> window = k.c->Form;
            auto* begin = qobject_cast<QDateEdit*>(k.c->ControlByName(k.begin));
            auto* end = qobject_cast<QDateEdit*>(k.c->ControlByName(k.end));
            QVERIFY(begin && end);
            // The end lies 13 days before the beginning. Neither date is invalid alone, so the
            // refusal can come from the comparison alone.
            begin->setDate(QDate(2026, 12, 14));
            end->setDate(QDate(2026, 12, 1));
            // What the window requires is there; only the period is wrong.
            for (const char* held : {"EMPLOYEE_UUID", "ANOMALY_UUID"})
                if (TControlObjectField* f = k.c->Fields.FieldByName(held))
                    f->SetText(QStringLiteral("ALGUNO"));
            // Cleared for each case, so the message read below was produced by this press of
            // "Aceptar" and not by the previous window.
            m_messages.clear();
            // Triggers the action directly and reads the message in the next lines without
            // waiting: the refusal has to come from the window itself, before a server answer
            // could arrive.
            k.c->Form->findChild<QAction*>(QStringLiteral("TBTOK"))->trigger();
            QVERIFY(!m_messages.empty());
            QCOMPARE(m_messages.back(), k.refusal);
            QVERIFY(window);
            // The refused dates must stand as entered. A window that corrected or reset one of
            // them would hide the mistake from the user.
            QCOMPARE(begin->date(), QDate(2026, 12, 14));
            QCOMPARE(end->date(), QDate(2026, 12, 1));
            k.c->Modified = false;
            qobject_cast<TBaseForm*>(k.c->Form)->CloseWindow();
            // Waits until this window is really gone before the next case is worked on, since both
            // look up their editors and actions in the same way.
            QVERIFY(WaitFor([&] { return !window; }));
        }
    }

    // Saves a punch through the window and then sends the terminal's punch of the same second. The
    // list must still hold one row, so this has to be the first test of the class that stores a
    // punch.
    void punchSavedFromTheWindowIsNotReal() {
        const std::string employee =
            addCardHolder("Fichador de Prueba", 555, QDate::currentDate().addDays(-10));
        QVERIFY(!employee.empty());

        auto* c = open<TControlObjectEMPLOYEE_ACCESSES>(TFrmDetalleEMPLOYEE_ACCESSES);
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        // The window shows "Acceso real" and names the card by enrolment.
        QVERIFY(!c->ControlByName("REAL_ACCESS")->isHidden());
        QCOMPARE(qobject_cast<QLabel*>(c->ControlByName("lblNumeroTarjeta"))->text(),
                 u("Número de enrolamiento:"));
        // Choosing the employee fills the active card's number.
        QVERIFY(choose(c, 1, employee));
        QCOMPARE(qobject_cast<QLineEdit*>(c->ControlByName("CARD_NUMBER"))->text(),
                 QStringLiteral("555"));
        // Ticked on purpose: the stored row must say "F" all the same, because a punch entered by
        // hand does not count as a real access whatever the box shows.
        qobject_cast<QCheckBox*>(c->ControlByName("REAL_ACCESS"))->setChecked(true);
        // A time with a fraction of a second the editor does not show.
        const QDate day = QDate::currentDate();
        // The moment is edited in two fields, date and time, and stored as one value. The time set
        // next has 547 milliseconds, while the terminal's punch below is at 08:00:00 exactly.
        qobject_cast<QDateEdit*>(c->ControlByName("ACCESS_DATETIME_DATE"))->setDate(day);
        qobject_cast<QTimeEdit*>(c->ControlByName("ACCESS_DATETIME_TIME"))
            ->setTime(QTime(8, 0, 0, 547));
        QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(WaitFor([&] { return !window; }));
        // The terminal's copy of the same second is the same punch.
        auto& terminal = m_admin->RequestMessage();
        terminal.Clear();
        // The terminal knows the card and not the employee, so no employee is sent. The moment is
        // midnight of the day plus 8 * 3'600'000 = 28'800'000 milliseconds, which is 08:00:00.
        terminal.SetAsInteger("CARD_NUMBER", 555);
        terminal.SetAsString("REAL_ACCESS", "T");
        terminal.SetAsDateTime(
            "ACCESS_DATETIME",
            protocol::DateTime::fromMilliseconds(
                protocol::DateTime::fromDate(day.year(), day.month(), day.day()).milliseconds() +
                8 * 3'600'000));
        // The server answers the repeated punch with success and not with an error. That it was
        // recognised shows in the row count below.
        QVERIFY(m_admin->QueryServerSync("EMPLOYEE_ACCESSES_ADD", 10));
        const protocol::MemTable punches = list("EMPLOYEE_ACCESSES_INFO");
        QCOMPARE(punches.rowCount(), size_t(1));
        QCOMPARE(CellText(punches, 0, "CARD_NUMBER"), std::string("555"));
        // The row stays "F" even though the terminal's copy was sent with "T": the second arrival
        // does not change the punch that is already stored.
        QCOMPARE(CellText(punches, 0, "REAL_ACCESS"), std::string("F"));
        QCOMPARE(CellText(punches, 0, "NAME"), std::string("Fichador de Prueba"));
    }

    // An employee with two active cards (the server's search lists him once
    // per card) typed by name into the punch window is taken at once, with
    // one of his cards, and the punch stored is his. A list that came up
    // would be closed with no choice.
    void punchOfAnEmployeeWithTwoCardsTypedByName() {
        // Two cards make the name ambiguous for a search that lists rows per card, although there
        // is just one person to choose.
        const std::string employee =
            addCardHolder("Fichador Doble", 559, QDate::currentDate().addDays(-10));
        QVERIFY(!employee.empty());
        QVERIFY(AddCard(*m_admin, employee, 560));

        auto* c = open<TControlObjectEMPLOYEE_ACCESSES>(TFrmDetalleEMPLOYEE_ACCESSES);
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        QVERIFY(ShowActive(c->Form));
        // Closes whatever list appears without choosing from it. If the window did ask, the lookup
        // would stay empty and the test would fail instead of waiting for a person.
        const auto noChoice = [](TBaseForm& form) { form.CloseWindow(); };
        ModalWatcher lists(noChoice, noChoice);
        QVERIFY(TypeIntoLookup(c, "NAME", QStringLiteral("Fichador Doble"), "EMPLOYEE_UUID"));
        // Zero means that the employee was taken directly, without a list of his two cards coming
        // up.
        QCOMPARE(lists.seen, 0);
        QCOMPARE(c->FieldByName("EMPLOYEE_UUID")->GetValue().toString().toStdString(), employee);
        // Either card is accepted, as the test does not fix which one the window picks. The number
        // is kept because the stored punch is looked for under it.
        const QString card = qobject_cast<QLineEdit*>(c->ControlByName("CARD_NUMBER"))->text();
        QVERIFY2(card == QStringLiteral("559") || card == QStringLiteral("560"), qPrintable(card));
        // Yesterday lies after the start of the card's validity, which was set ten days back.
        const QDate day = QDate::currentDate().addDays(-1);
        qobject_cast<QDateEdit*>(c->ControlByName("ACCESS_DATETIME_DATE"))->setDate(day);
        qobject_cast<QTimeEdit*>(c->ControlByName("ACCESS_DATETIME_TIME"))->setTime(QTime(7, 45));
        QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(WaitFor([&] { return !window; }));

        const protocol::MemTable punches = list("EMPLOYEE_ACCESSES_INFO");
        int stored = 0;
        for (size_t row = 0; row < punches.rowCount(); ++row) {
            if (CellText(punches, row, "CARD_NUMBER") != card.toStdString()) continue;
            ++stored;
            QCOMPARE(CellText(punches, row, "EMPLOYEE_UUID"), employee);
            QCOMPARE(CellText(punches, row, "NAME"), std::string("Fichador Doble"));
        }
        // Exactly one punch under the card that the window showed. The comparisons inside the loop
        // would not run without a match, so this count also guards them.
        QCOMPARE(stored, 1);
    }

    // A punch's date and time and a holiday's date typed as a person types
    // them (a click and Ctrl+A, Tab, keys; "Ok" clicked) reach the server
    // exactly as typed.
    void punchAndHolidayTypedByHand() {
        // The card starts 30 days back because the punch typed below is dated a week ago.
        const std::string employee =
            addCardHolder("Fichador a Mano", 557, QDate::currentDate().addDays(-30));
        QVERIFY(!employee.empty());

        auto* c = open<TControlObjectEMPLOYEE_ACCESSES>(TFrmDetalleEMPLOYEE_ACCESSES);
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        c->Form->show();
        // Simulated keys and clicks need a window that is on the screen; before it is exposed the
        // focus cannot be relied on.
        QVERIFY(QTest::qWaitForWindowExposed(c->Form));
        QVERIFY(choose(c, 1, employee));
        auto* date = qobject_cast<TDateEdit*>(c->ControlByName("ACCESS_DATETIME_DATE"));
        auto* time = qobject_cast<TTimeEdit*>(c->ControlByName("ACCESS_DATETIME_TIME"));
        QVERIFY(date && time);
        const QDate day = QDate::currentDate().addDays(-7);
        // Enters the field with its whole content selected, so the typed date replaces the current
        // one instead of being mixed into it.
        client_test::enter(date, client_test::TEnter::All);
        client_test::typeInto(date, day.toString(QStringLiteral("dd/MM/yyyy")));
        QTest::keyClick(date, Qt::Key_Tab);
        // Tab has to lead from the date straight to the time. The next text is typed into the time
        // editor on that assumption.
        QVERIFY(time->hasFocus());
        client_test::typeInto(time, QStringLiteral("08:25:00"));
        // Attached before the click, so the signal is counted however quickly the server answers.
        QSignalSpy saved(c, SIGNAL(saved()));
        QVERIFY(client_test::clickActionButton(c->Form->findChild<QAction*>("TBTOK")));
        QVERIFY2(WaitFor([&] { return saved.count() > 0; }),
                 m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(WaitFor([&] { return !window; }));
        const protocol::MemTable punches = list("EMPLOYEE_ACCESSES_INFO");
        bool found = false;
        for (size_t row = 0; row < punches.rowCount(); ++row) {
            if (CellText(punches, row, "CARD_NUMBER") != "557") continue;
            // The list gives the moment in two columns, each a number of days. The calendar day is
            // read from the first and the clock time from the second.
            const protocol::CivilDateTime on =
                protocol::DateTime::fromDays(
                    punches.cellAsFloat(row, punches.fieldIndex("ACCESS_DATETIME_DATE")))
                    .civil();
            const protocol::CivilDateTime at =
                protocol::DateTime::fromDays(
                    punches.cellAsFloat(row, punches.fieldIndex("ACCESS_DATETIME_TIME")))
                    .civil();
            QCOMPARE(QDate(on.year, on.month, on.day), day);
            QCOMPARE(QTime(at.hour, at.minute, at.second), QTime(8, 25));
            found = true;
        }
        // Without this a list that lacks card 557 would pass, since the comparisons stand inside
        // the loop.
        QVERIFY(found);

        // A holiday of the year, its date typed after a click into the field.
        auto& definition = m_admin->RequestMessage();
        definition.Clear();
        definition.SetAsString("DESCRIPTION", "Inmaculada Concepcion");
        definition.SetAsInteger("REFERENCE_DAY", 8);
        definition.SetAsInteger("REFERENCE_MONTH", 12);
        definition.SetAsString("MOVILITY_RULE", "F");
        QVERIFY(m_admin->QueryServerSync("HOLIDAYS_ADD", 10));
        const protocol::MemTable definitions = list("HOLIDAYS_INFO");
        QVERIFY(definitions.rowCount() > 0);
        auto* h = open<TControlObjectHOLIDAYS_YEAR>(TFrmDetalleHOLIDAYS_YEAR);
        QVERIFY(h);
        QPointer<QWidget> holidayWindow = h->Form;
        h->Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(h->Form));
        // Row 0 is whichever definition the server lists first, not necessarily the one just
        // added. That is enough: description and date are typed afterwards, and the stored row is
        // found by that description.
        QVERIFY(choose(h, 0, CellText(definitions, 0, "UUID")));
        TypeInto(h->Frame, "DESCRIPTION", QStringLiteral("Tecleado"));
        auto* holiday = qobject_cast<TDateEdit*>(h->ControlByName("DAY_DATE"));
        QVERIFY(holiday);
        // Enters with a plain click this time, so nothing is selected beforehand. Digits and
        // slashes typed from there must still make up the complete date.
        client_test::enter(holiday, client_test::TEnter::Click);
        QTest::keyClicks(holiday, QStringLiteral("08/12/2026"));
        QSignalSpy holidaySaved(h, SIGNAL(saved()));
        QVERIFY(client_test::clickActionButton(h->Form->findChild<QAction*>("TBTOK")));
        QVERIFY2(WaitFor([&] { return holidaySaved.count() > 0; }),
                 m_messages.empty() ? "" : qPrintable(m_messages.back()));
        const protocol::MemTable holidays = list("HOLIDAYS_YEAR_INFO");
        found = false;
        for (size_t row = 0; row < holidays.rowCount(); ++row) {
            if (CellText(holidays, row, "DESCRIPTION") != "Tecleado") continue;
            const protocol::CivilDateTime at =
                protocol::DateTime::fromDays(
                    holidays.cellAsFloat(row, holidays.fieldIndex("DAY_DATE")))
                    .civil();
            QCOMPARE(QDate(at.year, at.month, at.day), QDate(2026, 12, 8));
            found = true;
        }
        QVERIFY(found);
        // The save may already have closed the window. The QPointer is null then and there is
        // nothing left to close.
        if (holidayWindow) qobject_cast<TBaseForm*>(holidayWindow.data())->CloseWindow();
        QCoreApplication::processEvents();
    }

    void payrollSettingLoadedChangedAndSavedAsTyped() {
        TControlObjectSUELDOS_CONFIG* c = openPayroll();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        auto* form = qobject_cast<TFrmSUELDOS_CONFIG*>(c->Form);
        QCOMPARE(form->windowTitle(), u("Configurar exportación a Sueldos"));
        // One row of buttons: the bar's "Cerrar" and "Aceptar", no others.
        QVERIFY(ShowActive(form));
        QStringList buttons;
        // QAbstractButton takes in both tool buttons and push buttons. Buttons without text are
        // passed over, so the comparison is about the captions a user can read, in the order
        // findChildren gives them.
        for (auto* b : form->findChildren<QAbstractButton*>())
            if (b->isVisible() && !b->text().isEmpty()) buttons << b->text();
        QCOMPARE(buttons, QStringList({QStringLiteral("Cerrar"), QStringLiteral("Aceptar")}));
        auto* ok = form->findChild<QAction*>(QStringLiteral("TBTOK"));
        QVERIFY(WaitFor([&] { return c->Loaded(); }));
        QVERIFY(ok->isEnabled());
        // The value a fresh server answers before anything has been saved. A test placed earlier
        // that changes the setting would break this line.
        QCOMPARE(form->Base()->text(), QStringLiteral("LOCALHOST:SUELDOS"));
        // Typed over, and Enter in the editor saves, as "Aceptar" does.
        const QString typed = QStringLiteral("  nominas:/datos/sueldos.fdb ");
        client_test::typeValue(form->Base(), typed);
        QCOMPARE(form->Base()->text(), typed);
        QSignalSpy saved(c, &TControlObjectSUELDOS_CONFIG::baseSaved);
        // Return is sent to the editor and not to the button, so the save has to be connected to
        // the field itself.
        QTest::keyClick(form->Base(), Qt::Key_Return);
        QVERIFY(WaitFor([&] { return saved.count() == 1; }));
        QCOMPARE(m_messages.back(), u("La base se ha configurado correctamente."));
        QVERIFY(WaitFor([&] { return !window; }));

        // A second window asks the server again, so the text compared here is the stored one and
        // not what the first editor still held.
        TControlObjectSUELDOS_CONFIG* again = openPayroll();
        QVERIFY(WaitFor([&] { return again->Loaded(); }));
        QCOMPARE(qobject_cast<TFrmSUELDOS_CONFIG*>(again->Form)->Base()->text(), typed);
        qobject_cast<TBaseForm*>(again->Form)->CloseWindow();
        QCoreApplication::processEvents();
    }

    void failedPayrollLoadLeavesAceptarDisabled() {
        // A connection the server has not logged in: every request but the
        // login is refused, the setting's too.
        std::unique_ptr<TBaseClient> stranger = m_world->connect();
        QVERIFY(stranger);
        // On the client's side this connection looks like the administrator's, so the refusal that
        // follows is the server's answer to a connection that has not logged in.
        SysConfigOf(*stranger).PersonID = kAdministratorPersonId;
        // Windows opened from here on talk through the stranger. The administrator has to be made
        // current again before this function returns, because the stranger is destroyed with it.
        SetCurrentClient(stranger.get());
        TControlObjectSUELDOS_CONFIG* c = openPayroll();
        QVERIFY(c);
        QSignalSpy failed(c, &TControlObject::requestFailed);
        QVERIFY(WaitFor([&] { return failed.count() == 1; }));
        QVERIFY(!m_messages.empty());
        auto* form = qobject_cast<TFrmSUELDOS_CONFIG*>(c->Form);
        QVERIFY(!c->Loaded());
        // Without a loaded value the button has to stay disabled: saving now would overwrite a
        // setting that the user has not seen.
        QVERIFY(!form->findChild<QAction*>(QStringLiteral("TBTOK"))->isEnabled());
        // Even called directly, nothing is sent.
        form->Base()->setText(QString());
        // The failed load has already left a message, so the test compares the number of messages
        // before and after instead of expecting none.
        const size_t messages = m_messages.size();
        // Calls the save past the disabled button, with the field empty. It must return without a
        // request and without a message, which the idle client and the unchanged count show.
        c->SaveBase();
        QVERIFY(!stranger->IsBusy());
        QCOMPARE(m_messages.size(), messages);
        form->CloseWindow();
        QCoreApplication::processEvents();
        SetCurrentClient(m_admin.get());
        TControlObjectSUELDOS_CONFIG* check = openPayroll();
        QVERIFY(WaitFor([&] { return check->Loaded(); }));
        // Read through the administrator's connection: the setting still has its text, so the
        // empty field of the failed window was not stored.
        QVERIFY(!qobject_cast<TFrmSUELDOS_CONFIG*>(check->Form)->Base()->text().isEmpty());
        qobject_cast<TBaseForm*>(check->Form)->CloseWindow();
        QCoreApplication::processEvents();
    }

    // "Alta continua" in the punch window: two punches typed alike (the
    // card number and the anomaly "Tarde" typed into their lookups, then
    // Tab), each stored with its employee and its anomaly.
    void continuousPunchesTypedAlikeKeepEveryLookup() {
        // A test of what the window carries from one record to the next: both rounds do the same,
        // so a lookup that works once and is skipped the second time shows up.
        const std::string employee =
            addCardHolder("Fichador Continuo", 558, QDate::currentDate().addDays(-10));
        QVERIFY(!employee.empty());
        auto& anomaly = m_admin->RequestMessage();
        anomaly.Clear();
        anomaly.SetAsString("DESCRIPTION", "Tarde");
        anomaly.SetAsString("JUSTIFIED", "F");
        QVERIFY(m_admin->QueryServerSync("ANOMALIES_ADD", 10));
        // The reply to the add holds the new record's key. It is what the stored punches must
        // refer to in ANOMALY_UUID, beyond showing the right text.
        const std::string late = m_admin->ReplyMessage().GetAsString("UUID");
        QVERIFY(!late.empty());

        auto* c = open<TControlObjectEMPLOYEE_ACCESSES>(TFrmDetalleEMPLOYEE_ACCESSES);
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        QVERIFY(ShowActive(c->Form));
        // Switches the window to stay open after a save, which the rest of the test depends on.
        c->Form->findChild<QAction*>(QStringLiteral("TBTCONTINUOUS"))->trigger();
        const QDate day = QDate::currentDate().addDays(-2);
        // The two times are a minute apart because punches of the same card in the same second
        // count as one. The time is also the failure text, so it tells which round went wrong.
        for (const QTime at : {QTime(9, 5), QTime(9, 6)}) {
            QVERIFY2(TypeIntoLookup(c, "CARD_NUMBER", QStringLiteral("558"), "EMPLOYEE_UUID"),
                     qPrintable(at.toString()));
            // The employee was found by card number, and the name must be filled from the same
            // answer without being typed.
            QCOMPARE(qobject_cast<QLineEdit*>(c->ControlByName("NAME"))->text(),
                     QStringLiteral("Fichador Continuo"));
            QVERIFY2(TypeIntoLookup(c, "ANOMALY_DESC", QStringLiteral("Tarde"), "ANOMALY_UUID"),
                     qPrintable(at.toString()));
            auto* date = qobject_cast<TDateEdit*>(c->ControlByName("ACCESS_DATETIME_DATE"));
            client_test::enter(date, client_test::TEnter::All);
            client_test::typeInto(date, day.toString(QStringLiteral("dd/MM/yyyy")));
            QTest::keyClick(date, Qt::Key_Tab);
            client_test::typeInto(
                qobject_cast<TTimeEdit*>(c->ControlByName("ACCESS_DATETIME_TIME")),
                at.toString(QStringLiteral("HH:mm:ss")));
            QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
            // Unlike the other saves in this class, this one must leave the window open.
            QVERIFY(window);
            // The next punch starts blank.
            for (const char* name : {"NAME", "CARD_NUMBER", "ANOMALY_DESC"})
                QVERIFY2(qobject_cast<QLineEdit*>(c->ControlByName(name))->text().isEmpty(), name);
            // The check box follows the chosen anomaly, so it has to be reset together with the
            // lookups.
            QVERIFY(!qobject_cast<QCheckBox*>(c->ControlByName("ANOMALY_JUST"))->isChecked());
        }
        c->Modified = false;
        c->Form->CloseWindow();
        QCoreApplication::processEvents();

        const protocol::MemTable punches = list("EMPLOYEE_ACCESSES_INFO");
        int stored = 0;
        for (size_t row = 0; row < punches.rowCount(); ++row) {
            if (CellText(punches, row, "CARD_NUMBER") != "558") continue;
            ++stored;
            QCOMPARE(CellText(punches, row, "EMPLOYEE_UUID"), employee);
            QCOMPARE(CellText(punches, row, "NAME"), std::string("Fichador Continuo"));
            QCOMPARE(CellText(punches, row, "ANOMALY_UUID"), late);
        }
        // One row per round. A second punch that lost its employee or its anomaly fails in the
        // loop, and one that was not stored fails here.
        QCOMPARE(stored, 2);
    }

    // The punch window opened modally (as the attendance report opens it)
    // and, over it, "Agregar anomalia" with F3 in its anomaly lookup: the
    // nested window opens with the focus in its first field, so what is
    // typed there is stored (F10), and the punch window takes the new
    // anomaly.
    void nestedAnomalyWindowTakesWhatIsTyped() {
        // The modal call near the end does not return until the punch window closes, so the steps
        // are set up beforehand as callbacks. They write into these variables and the checks
        // follow afterwards, because a QVERIFY inside a lambda would leave just the lambda and not
        // the test.
        const QString typed = QStringLiteral("Llegada con demora");
        QString focusedField;
        QString lookupText;
        bool nested = false;
        WhenModalShows([&](QWidget* punch) {
            auto* form = qobject_cast<TBaseForm*>(punch);
            TControlObject* pc = form ? form->ControlObject() : nullptr;
            auto* lookup =
                pc ? qobject_cast<QLineEdit*>(pc->ControlByName("ANOMALY_DESC")) : nullptr;
            // Without the lookup there is nothing to test, but the modal window still has to be
            // closed or the call that opened it would not return.
            if (!lookup) {
                if (form) form->CloseWindow();
                return;
            }
            ShowActive(punch);
            QTest::mouseClick(lookup, Qt::LeftButton);
            // Set up before F3 is pressed, since the nested window is modal too and is worked on
            // from within its own event loop.
            WhenModalShows([&, punch](QWidget* anomaly) {
                // The punch window is itself modal. Should it be the one reported, it is left
                // alone.
                if (anomaly == punch) return;
                nested = true;
                QPointer<QWidget> window(anomaly);
                // Active as the window manager makes a window that opens.
                WaitFor([&] {
                    if (!anomaly->isActiveWindow()) QApplication::setActiveWindow(anomaly);
                    return anomaly->isActiveWindow();
                });
                // The text goes to whichever widget has the focus, and that widget's name is
                // noted. Clicking on the field first would hide the very thing under test.
                QWidget* focused = QApplication::focusWidget();
                focusedField = focused ? focused->objectName() : QString();
                if (focused) {
                    QTest::keyClicks(focused, typed);
                    SaveWindowShot(anomaly, "anomaly_over_punch");
                    QTest::keyClick(focused, Qt::Key_F10);
                }
                // Not stored: closed, so that the test goes on.
                if (!WaitFor([&] { return window.isNull() || !window->isVisible(); }, 5000) &&
                    window) {
                    // Reached when F10 did not close the window within five seconds. Closing it
                    // unsaved lets both modal calls end, and the missing text in the lookup then
                    // makes the test fail.
                    auto* still = qobject_cast<TBaseForm*>(window.data());
                    still->ControlObject()->Modified = false;
                    still->CloseWindow();
                }
            });
            QTest::keyClick(lookup, Qt::Key_F3);
            // The lookup takes the new anomaly once the nested window has closed. Its text is
            // copied because the editor is gone when the checks run.
            WaitFor([&] { return lookup->text() == typed; }, 5000);
            lookupText = lookup->text();
            pc->Modified = false;
            form->CloseWindow();
        });
        TControlObject::New(ClassOf<TControlObjectEMPLOYEE_ACCESSES>(),
                            &TFrmDetalleEMPLOYEE_ACCESSES, true, nullptr);
        QVERIFY(nested);
        QCOMPARE(focusedField, QStringLiteral("DESCRIPTION"));
        // A message here would mean that a window refused something. The first one is shown
        // because it is the closest to the cause.
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.front()));
        QCOMPARE(lookupText, typed);
        // Stored as typed.
        const protocol::MemTable anomalies = list("ANOMALIES_INFO");
        int stored = 0;
        for (size_t row = 0; row < anomalies.rowCount(); ++row)
            if (CellText(anomalies, row, "DESCRIPTION") == typed.toStdString()) ++stored;
        // One row, not two: F10 stored the anomaly and returning to the punch window did not store
        // it again.
        QCOMPARE(stored, 1);
    }

    // "Agregar empleado" opened with F3 from the punch window's employee
    // field: the whole frame in sight, photo and its buttons included, no
    // horizontal scroll bar, at the size the window opened on its own has.
    void nestedAddEmployeeWindowShowsItsFrameWhole() {
        // The window is first opened on its own to learn its natural size. The nested one is
        // measured against that and not against fixed numbers, which would depend on fonts and
        // style.
        auto* alone = open<TControlObjectEMPLOYEES>(TFrmDetalleEMPLOYEES);
        QVERIFY(alone);
        QVERIFY(ShowActive(alone->Form));
        const QSize aloneSize = alone->Form->size();
        alone->Modified = false;
        alone->Form->CloseWindow();
        QCoreApplication::processEvents();

        auto* punch = open<TControlObjectEMPLOYEE_ACCESSES>(TFrmDetalleEMPLOYEE_ACCESSES);
        QVERIFY(punch);
        QVERIFY(ShowActive(punch->Form));
        auto* name = qobject_cast<QLineEdit*>(punch->ControlByName("NAME"));
        QVERIFY(name);
        // The starting values make a callback that did not run, or found no scroll area, fail: a
        // default QSize is invalid, and "sideways" begins as true.
        QSize nestedSize;
        QStringList cut;
        bool sideways = true;
        WhenModalShows([&](QWidget* modal) {
            auto* form = qobject_cast<TFrmAMBase*>(modal);
            if (!form) return;
            auto* scroll = modal->findChild<QScrollArea*>(QStringLiteral("FrameScroll"));
            // Its size settled (a window manager answers a resize later).
            WaitFor([&] { return scroll && !scroll->horizontalScrollBar()->isVisible(); }, 3000);
            // A short extra wait for a late resize, so that the size noted next is the final one.
            QTest::qWait(100);
            nestedSize = modal->size();
            if (scroll) {
                sideways = scroll->horizontalScrollBar()->isVisible();
                const QRect view = scroll->viewport()->rect();
                // Each part's rectangle is translated into the viewport's coordinates and has to
                // lie completely inside it. A part that is not found is reported as cut as well.
                for (const char* part : {"EMPLOYEE_IMAGE", "TBTOPENPHOTO", "TBTCLEARPHOTO"}) {
                    auto* w = modal->findChild<QWidget*>(QString::fromLatin1(part));
                    if (!w || !view.contains(
                                  QRect(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size())))
                        cut << QString::fromLatin1(part);
                }
            }
            SaveWindowShot(modal, "employee_add_nested");
            form->ControlObject()->Modified = false;
            form->CloseWindow();
        });
        // The click gives the field the focus, and F3 opens the window to add an employee. The
        // measurements above are taken while that key press is being handled.
        QTest::mouseClick(name, Qt::LeftButton);
        QTest::keyClick(name, Qt::Key_F3);
        QVERIFY(nestedSize.isValid());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char(' '))));
        QVERIFY(!sideways);
        // Both sizes have to match exactly: opening over another window must not shrink or enlarge
        // the form.
        QCOMPARE(nestedSize, aloneSize);
        punch->Modified = false;
        punch->Form->CloseWindow();
        QCoreApplication::processEvents();
    }

    // Over the main window: the punch window in its area, F3 in its
    // employee field: "Agregar empleado" opens wholly on the screen, title
    // bar included, with its fields as wide as those of the same window
    // opened on its own in the area.
    void nestedAddEmployeeOverTheMainWindow() {
        // Set before the main window is created, so that the form finds the administrator already
        // in place.
        SysConfigOf(*m_admin).PersonID = kAdministratorPersonId;
        TMainForm main(*m_admin);
        // Windows opened while this object exists are hosted in the main window's area. It is
        // declared after the main window, so it is destroyed first.
        const THostedWindows hosted(&main);
        main.showMaximized();
        QVERIFY(ShowActive(&main));
        auto* alone = open<TControlObjectEMPLOYEES>(TFrmDetalleEMPLOYEES);
        // SubWindow() being set shows that the window was placed in the area. Without it the
        // widths below would compare two free windows.
        QVERIFY(alone && alone->Form->SubWindow());
        QCoreApplication::processEvents();
        // The width of a field is compared and not that of the window, because the hosted and the
        // modal window have different borders.
        const int aloneWidth = alone->ControlByName("NAME")->width();
        alone->Modified = false;
        qobject_cast<TBaseForm*>(alone->Form)->CloseWindow();
        QCoreApplication::processEvents();

        auto* punch = open<TControlObjectEMPLOYEE_ACCESSES>(TFrmDetalleEMPLOYEE_ACCESSES);
        QVERIFY(punch && punch->Form->SubWindow());
        auto* name = qobject_cast<QLineEdit*>(punch->ControlByName("NAME"));
        QRect outer;
        QRect inside;
        QRect room;
        int nestedWidth = 0;
        WhenModalShows([&](QWidget* modal) {
            auto* form = qobject_cast<TFrmAMBase*>(modal);
            if (!form) return;
            // Placed and decorated (a window manager answers later).
            QTest::qWait(300);
            // frameGeometry() includes the title bar and borders, geometry() just the contents,
            // and availableGeometry() leaves out panels and task bars. The check below needs the
            // first two apart: the contents must fit completely, while the lower border may go
            // slightly beyond.
            outer = modal->frameGeometry();
            inside = modal->geometry();
            room = modal->screen()->availableGeometry();
            nestedWidth = form->ControlObject()->ControlByName("NAME")->width();
            SaveWindowShot(modal, "employee_add_nested_over_main");
            form->ControlObject()->Modified = false;
            form->CloseWindow();
        });
        QTest::mouseClick(name, Qt::LeftButton);
        QTest::keyClick(name, Qt::Key_F3);
        // A default QRect is not valid, so this fails when the window did not open and the
        // callback measured nothing.
        QVERIFY(outer.isValid());
        // The window and its title bar on the screen (a window manager may
        // leave a pixel of the bottom border out).
        QVERIFY2(room.contains(inside) && outer.top() >= room.top() &&
                     outer.left() >= room.left() && outer.right() <= room.right(),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(outer.x())
                                .arg(outer.y())
                                .arg(outer.width())
                                .arg(outer.height())));
        // As wide as the screen leaves it beside its borders.
        QVERIFY2(std::abs(nestedWidth - aloneWidth) <= 16,
                 qPrintable(QStringLiteral("%1 / %2").arg(nestedWidth).arg(aloneWidth)));
        punch->Modified = false;
        qobject_cast<TBaseForm*>(punch->Form)->CloseWindow();
        QCoreApplication::processEvents();
    }

    // Enter in the employee field of each window that has one looks the
    // typed name up and moves on, as Tab does: what is typed next goes to
    // the next field, the name stays as looked up; the card window then
    // saves the card for that employee.
    void enterInAnEmployeeFieldLooksItUp() {
        const std::string employee =
            addCardHolder("Tecla Enter", 561, QDate::currentDate().addDays(-10));
        QVERIFY(!employee.empty());
        // The four windows name their employee field differently, NAME in the punch window and
        // EMPLOYEE_NAME in the others. The card window has to stay first: the steps below treat
        // cases[0] as the one to save.
        struct Case {
            TControlObject* c;
            const char* field;
        } cases[] = {
            {open<TControlObjectEMPLOYEE_CARDS>(TFrmDetalleEMPLOYEE_CARDS), "EMPLOYEE_NAME"},
            {open<TControlObjectEMPLOYEE_ACCESSES>(TFrmDetalleEMPLOYEE_ACCESSES), "NAME"},
            {open<TControlObjectEMPLOYEE_OBSERVATIONS>(TFrmDetalleEMPLOYEE_OBSERVATIONS),
             "EMPLOYEE_NAME"},
            {open<TControlObjectEMPLOYEE_FURLOUGHS>(TFrmDetalleEMPLOYEE_FURLOUGHS),
             "EMPLOYEE_NAME"},
        };
        // QPointers, because the card window is destroyed by its save while the other three are
        // still open at the end.
        std::vector<QPointer<QWidget>> windows;
        for (const Case& k : cases) {
            QVERIFY(k.c);
            windows.emplace_back(k.c->Form);
            // All four windows are open at the same time, so each has to be activated before keys
            // can reach its fields.
            QVERIFY(ShowActive(k.c->Form));
            auto* edit = qobject_cast<QLineEdit*>(k.c->ControlByName(k.field));
            QVERIFY2(edit, k.field);
            // Where Tab goes from the field.
            QTest::mouseClick(edit, Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), edit);
            QTest::keyClick(edit, Qt::Key_Tab);
            // Tab is tried first and its target remembered. Enter is then held to the same target,
            // so the test follows a changed field order by itself.
            QWidget* next = QApplication::focusWidget();
            QVERIFY(next && next != edit);
            QTest::mouseClick(edit, Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), edit);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Tecla Enter"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // Checked right after the key press: the focus has to move on at once and not when the
            // server's answer to the name arrives.
            QCOMPARE(QApplication::focusWidget(), next);
            // Typed at once, before the name's answer (not in the card
            // window, which is saved below).
            if (k.c != cases[0].c) QTest::keyClicks(QApplication::focusWidget(), u("EMER"));
            // The key is what gets saved, not the visible name. It is compared trimmed, so blanks
            // around the stored key do not count as a difference.
            QVERIFY2(WaitFor([&] {
                         const TControlObjectField* key = k.c->FieldByName("EMPLOYEE_UUID");
                         return key && key->GetValue().toString().trimmed() ==
                                           QString::fromStdString(employee);
                     }),
                     qPrintable(k.c->Form->windowTitle()));
            // Checked again after the answer: applying the employee must neither pull the focus
            // back nor put the extra "EMER" into the name.
            QCOMPARE(QApplication::focusWidget(), next);
            QCOMPARE(edit->text(), QStringLiteral("Tecla Enter"));
            if (k.c == cases[0].c) SaveWindowShot(k.c->Form, "card_employee_by_enter");
        }
        // The card window saves it: read back from the server.
        TControlObject* card = cases[0].c;
        auto* number = qobject_cast<QSpinBox*>(card->ControlByName("CARD_NUMBER"));
        // The other windows were activated after this one, so it has to be brought to the front
        // again before typing.
        QVERIFY(ShowActive(card->Form));
        client_test::enter(number, client_test::TEnter::All);
        QCOMPARE(QApplication::focusWidget(), number);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("562"));
        QCOMPARE(number->value(), 562);
        QSignalSpy saved(card, SIGNAL(saved()));
        // F10 is sent to the field that has the focus, as a user would press it, and the window
        // has to take it as its save key.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QVERIFY2(WaitFor([&] { return saved.count() > 0; }),
                 m_messages.empty() ? "" : qPrintable(m_messages.back()));
        const protocol::MemTable cards = list("EMPLOYEE_CARDS_INFO");
        int stored = 0;
        for (size_t row = 0; row < cards.rowCount(); ++row) {
            if (CellText(cards, row, "CARD_NUMBER") != "562") continue;
            ++stored;
            QCOMPARE(CellText(cards, row, "EMPLOYEE_UUID"), employee);
        }
        QCOMPARE(stored, 1);
        for (const QPointer<QWidget>& window : windows) {
            // The cast of a null pointer gives null, so the loop passes over a window that no
            // longer exists.
            auto* form = qobject_cast<TBaseForm*>(window.data());
            if (!form) continue;  // the card window closed with its save
            form->ControlObject()->Modified = false;
            form->CloseWindow();
        }
        QCoreApplication::processEvents();
    }

    // Every kind of field filled from the keyboard alone, window after
    // window: a value typed, Enter, the next field typed into, and F10. The
    // focus is in the next field after each Enter, and the server stores
    // every field as typed (nothing typed after Enter lands in the field
    // before). Where Enter reaches a field that a lookup's answer fills
    // then (the punch's card number), that text comes selected as Tab
    // leaves it, and what is typed replaces it.
    void enterMovesOnInEveryKindOfField() {
        // The card is valid from 2020 so that it covers the fixed date of the punch typed below,
        // 17/11/2026, whatever day the test is run.
        const std::string employee = addCardHolder("Teclado Entero", 571, QDate(2020, 1, 1));
        QVERIFY(!employee.empty());
        using Stored = std::function<QString(const protocol::MemTable&, size_t)>;
        // Builds a check for one column. It answers an empty string when the cell is right and
        // otherwise the column with what was found: text("STATUS", "I") on a cell with "A" gives
        // "STATUS=A". The lambda keeps the bare pointers, so the texts must outlive it;
        // employee.c_str() does, as employee is constant and lives to the end of the function.
        const auto text = [](const char* field, const char* wanted) -> Stored {
            return [field, wanted](const protocol::MemTable& t, size_t row) {
                const std::string got = CellText(t, row, field);
                return got == wanted
                           ? QString()
                           : QStringLiteral("%1=%2").arg(field, QString::fromStdString(got));
            };
        };
        // Like text(), but for a column holding a number of days. It compares the calendar day and
        // ignores the time.
        const auto date = [](const char* field, QDate wanted) -> Stored {
            return [field, wanted](const protocol::MemTable& t, size_t row) {
                const protocol::CivilDateTime d =
                    protocol::DateTime::fromDays(t.cellAsFloat(row, t.fieldIndex(field))).civil();
                const QDate got(d.year, d.month, d.day);
                return got == wanted ? QString()
                                     : QStringLiteral("%1=%2").arg(field, got.toString());
            };
        };
        // Reads the same kind of number but compares hour, minute and second, so 08:15:30 has to
        // arrive with its seconds.
        const auto time = [](const char* field, QTime wanted) -> Stored {
            return [field, wanted](const protocol::MemTable& t, size_t row) {
                const protocol::CivilDateTime d =
                    protocol::DateTime::fromDays(t.cellAsFloat(row, t.fieldIndex(field))).civil();
                const QTime got(d.hour, d.minute, d.second);
                return got == wanted ? QString()
                                     : QStringLiteral("%1=%2").arg(field, got.toString());
            };
        };
        // One field and what is typed into it. Empty keys are used for combo boxes and for a
        // lookup that is passed over.
        struct Step {
            const char* field;
            QString keys;
        };
        // The steps have to be listed in the order in which Enter walks through the window,
        // because the focus is compared with the following step's field. The window text goes into
        // the failure messages.
        struct Case {
            const char* window;
            TControlObject* c;
            std::vector<Step> steps;
            const char* list;  // the stored row: its `key` column holds `keyValue`
            const char* key;
            const char* keyValue;
            std::vector<Stored> stored;
        };
        // The two combo steps have no text, and the stored values expected of them are the second
        // entries: kMovilityRuleLetters[1], and "I" for a card that starts as ACTIVO. The
        // anomaly's single space ticks its check box, stored as "T". The four windows are opened
        // together, before the first is filled.
        const Case cases[] = {
            {"holiday (text, spin, combo)",
             open<TControlObjectHOLIDAYS>(TFrmDetalleHOLIDAYS),
             {{"DESCRIPTION", u("Feriado Tecleado")},
              {"REFERENCE_DAY", QStringLiteral("25")},
              {"REFERENCE_MONTH", QStringLiteral("12")},
              {"MOVILITY_RULE", {}}},
             "HOLIDAYS_INFO",
             "DESCRIPTION",
             "Feriado Tecleado",
             {text("REFERENCE_DAY", "25"), text("REFERENCE_MONTH", "12"),
              text("MOVILITY_RULE", kMovilityRuleLetters[1])}},
            {"card (spin, dates, combo, lookup)",
             open<TControlObjectEMPLOYEE_CARDS>(TFrmDetalleEMPLOYEE_CARDS),
             {{"CARD_NUMBER", QStringLiteral("4321")},
              {"VALIDITY_BEGIN", QStringLiteral("01/02/2026")},
              {"VALIDITY_END", QStringLiteral("31/12/2030")},
              {"STATUS", {}},
              {"EMPLOYEE_NAME", QStringLiteral("Teclado Entero")}},
             "EMPLOYEE_CARDS_INFO",
             "CARD_NUMBER",
             "4321",
             // Made inactive, the card ends today (the server's rule).
             {date("VALIDITY_BEGIN", QDate(2026, 2, 1)), date("VALIDITY_END", QDate::currentDate()),
              text("STATUS", "I"), text("EMPLOYEE_UUID", employee.c_str())}},
            {"punch (date, time, lookups)",
             open<TControlObjectEMPLOYEE_ACCESSES>(TFrmDetalleEMPLOYEE_ACCESSES),
             {{"ACCESS_DATETIME_DATE", QStringLiteral("17/11/2026")},
              {"ACCESS_DATETIME_TIME", QStringLiteral("08:15:30")},
              {"NAME", QStringLiteral("Teclado Entero")},
              {"CARD_NUMBER", QStringLiteral("571")},
              {"ANOMALY_DESC", {}}},
             "EMPLOYEE_ACCESSES_INFO",
             "CARD_NUMBER",
             "571",
             {date("ACCESS_DATETIME_DATE", QDate(2026, 11, 17)),
              time("ACCESS_DATETIME_TIME", QTime(8, 15, 30)),
              text("EMPLOYEE_UUID", employee.c_str())}},
            {"anomaly (text, check box)",
             open<TControlObjectANOMALIES>(TFrmDetalleANOMALIES),
             {{"DESCRIPTION", u("Sin Marca Tecleada")}, {"JUSTIFIED", QStringLiteral(" ")}},
             "ANOMALIES_INFO",
             "DESCRIPTION",
             "Sin Marca Tecleada",
             {text("JUSTIFIED", "T")}},
        };
        for (const Case& k : cases) {
            QVERIFY2(k.c, k.window);
            QPointer<QWidget> window = k.c->Form;
            QVERIFY(ShowActive(k.c->Form));
            // Created before the first key, so a save set off too early by one of the Enters is
            // counted as well.
            QSignalSpy saved(k.c, SIGNAL(saved()));
            for (size_t i = 0; i < k.steps.size(); ++i) {
                const Step& step = k.steps[i];
                QWidget* field = k.c->ControlByName(step.field);
                QVERIFY2(field, step.field);
                // A line editor the focus reached by Enter is typed into as
                // it is; nothing typed: Enter alone.
                if (i == 0 || qobject_cast<QAbstractSpinBox*>(field) ||
                    qobject_cast<QCheckBox*>(field) || qobject_cast<QComboBox*>(field))
                    client_test::typeValue(field, step.keys);
                else
                    client_test::typeInto(field, step.keys);
                // Sent to the widget with the focus and not to the named field, since an editor
                // made of several widgets may have the focus in an inner one.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                // The last field gets its Enter too, but there is no following step to compare
                // with. theLastFieldLeadsToTheFirst covers where the focus goes from there.
                if (i + 1 == k.steps.size()) break;
                QWidget* next = k.c->ControlByName(k.steps[i + 1].field);
                // The focus may be in the next field itself or in a widget inside it. The failure
                // text names the field expected and the one that has the focus.
                QVERIFY2(QApplication::focusWidget() == next ||
                             (next && next->isAncestorOf(QApplication::focusWidget())),
                         qPrintable(QString::fromLatin1(k.steps[i + 1].field) + " / " +
                                    (QApplication::focusWidget()
                                         ? QApplication::focusWidget()->objectName()
                                         : QString())));
                // Applies to the punch window. The answer to the name arrives while the focus is
                // already in the card number, so the next step has to wait for it.
                if (std::string(step.field) == "NAME") {
                    // The employee's answer fills the card number under the focus.
                    auto* card = qobject_cast<QLineEdit*>(next);
                    QVERIFY(WaitFor([&] { return card->text() == QStringLiteral("571"); }));
                    // The filled number has to be selected. Otherwise the next step, which types
                    // "571" into the field as it stands, would make it "571571".
                    QCOMPARE(card->selectedText(), card->text());
                }
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
            QVERIFY2(WaitFor([&] { return saved.count() > 0; }),
                     m_messages.empty() ? k.window : qPrintable(m_messages.back()));
            // The list is read after the window has gone, which also ensures that the next case
            // does not start with this one still in front.
            QVERIFY(WaitFor([&] { return window.isNull(); }));
            const protocol::MemTable rows = list(k.list);
            int found = 0;
            for (size_t row = 0; row < rows.rowCount(); ++row) {
                if (CellText(rows, row, k.key) != k.keyValue) continue;
                ++found;
                // The checks run on the single row with the typed key, and the first one that
                // answers with a text stops the test and shows the window and column.
                for (const Stored& check : k.stored) {
                    const QString wrong = check(rows, row);
                    QVERIFY2(wrong.isEmpty(),
                             qPrintable(QString::fromLatin1(k.window) + ": " + wrong));
                }
            }
            // Fails when nothing was stored under the typed key, and also when Enter followed by
            // F10 stored the record twice.
            QVERIFY2(found == 1, k.window);
        }
        // None of the four windows may have shown a message. One that complained and still saved
        // would otherwise go unnoticed.
        QVERIFY2(m_messages.empty(), m_messages.empty() ? "" : qPrintable(m_messages.front()));

        // The issue's own windows: what is typed after Enter goes to the next
        // field, the first keeps what it was given.
        const struct {
            TControlObject* c;
            const char* first;
            const char* next;
        } own[] = {
            {open<TControlObjectEMPLOYEES>(TFrmDetalleEMPLOYEES), "CODE",
             "IDENTIFICATION_KIND_DESC"},
            {open<TControlObjectADDRESS_STATE>(TFrmDetalleADDRESS_STATE), "NAME",
             "ADDRESS_COUNTRY_NAME"},
        };
        for (const auto& o : own) {
            QVERIFY(o.c && ShowActive(o.c->Form));
            auto* first = qobject_cast<QLineEdit*>(o.c->ControlByName(o.first));
            auto* next = qobject_cast<QLineEdit*>(o.c->ControlByName(o.next));
            QVERIFY2(first && next, o.first);
            // "DEF" and "GHI" share no letter, so a single character that lands in the wrong field
            // is visible in both comparisons.
            client_test::typeValue(first, QStringLiteral("DEF"));
            QTest::keyClick(first, Qt::Key_Return);
            // In both windows the next field is a lookup. Enter in a plain text field has to lead
            // into it with the editor ready for typing.
            QCOMPARE(QApplication::focusWidget(), next);
            QTest::keyClicks(next, QStringLiteral("GHI"));
            QCOMPARE(first->text(), QStringLiteral("DEF"));
            QCOMPARE(next->text(), QStringLiteral("GHI"));
            next->clear();  // not looked up
            o.c->Modified = false;
            qobject_cast<TBaseForm*>(o.c->Form)->CloseWindow();
        }
        QCoreApplication::processEvents();
    }

    // Enter or Tab in the last field of an add window goes around to its
    // first field (never to the frame around the fields): what is typed
    // next lands there and is stored. "Agregar provincia" ends in the
    // lookup "Partido por defecto", "Agregar anomalia" in a check box.
    void theLastFieldLeadsToTheFirst_data() {
        QTest::addColumn<bool>("province");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("typed");
        // Each row types a name of its own. The records stay in the database from row to row, and
        // the test ends by expecting exactly one with that name.
        QTest::newRow("province, Enter") << true << int(Qt::Key_Return) << u("PROVINCIA ENTER");
        QTest::newRow("province, Tab") << true << int(Qt::Key_Tab) << u("PROVINCIA TAB");
        QTest::newRow("anomaly, Enter") << false << int(Qt::Key_Return) << u("ANOMALIA ENTER");
        QTest::newRow("anomaly, Tab") << false << int(Qt::Key_Tab) << u("ANOMALIA TAB");
    }
    void theLastFieldLeadsToTheFirst() {
        QFETCH(bool, province);
        QFETCH(int, key);
        QFETCH(QString, typed);
        // A static local is initialised on the first call alone, so the country is created once
        // and shared by the four data rows. Adding it in each row would leave several countries of
        // the same name for the lookup to choose from. A failed add leaves it empty, and the next
        // line then stops each row.
        static const std::string country = [this] {
            auto& r = m_admin->RequestMessage();
            r.Clear();
            r.SetAsString("NAME", "PAIS DE LA VUELTA");
            if (!m_admin->QueryServerSync("ADDRESS_COUNTRY_ADD", 10)) return std::string();
            return m_admin->ReplyMessage().GetAsString("UUID");
        }();
        QVERIFY(!country.empty());
        // The cast gives both branches the common type TControlObject*. The conditional operator
        // cannot find one by itself between two different derived classes.
        TControlObject* c = province
                                ? static_cast<TControlObject*>(
                                      open<TControlObjectADDRESS_STATE>(TFrmDetalleADDRESS_STATE))
                                : open<TControlObjectANOMALIES>(TFrmDetalleANOMALIES);
        QVERIFY(c && ShowActive(c->Form));
        QPointer<QWidget> window = c->Form;
        QWidget* first = c->ControlByName(province ? "NAME" : "DESCRIPTION");
        QWidget* last = c->ControlByName(province ? "DEFAULT_DISTRICT_NAME" : "JUSTIFIED");
        QVERIFY(first && last);
        // A province needs its country, so that lookup is filled first. Its Enter also leads to
        // the last field, which is where the test proper begins.
        if (province) {
            client_test::typeValue(c->ControlByName("ADDRESS_COUNTRY_NAME"),
                                   u("PAIS DE LA VUELTA"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget(), last);
            // The key has to be there before the window is saved. The focus has already moved on,
            // so seeing it in the last field does not mean that the country was found.
            QVERIFY(WaitFor([&] {
                const TControlObjectField* key = c->FieldByName("ADDRESS_COUNTRY_UUID");
                return key && key->GetValue().toString().trimmed().toStdString() == country;
            }));
        } else {
            // The space ticks the box and must leave the focus in it, so that the key under test
            // is pressed in the last field.
            client_test::typeValue(last, QStringLiteral(" "));
            QCOMPARE(QApplication::focusWidget(), last);
        }
        // The key comes from an int column of the data table and is cast back to Qt::Key. Enter
        // and Tab have to behave alike here.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(QApplication::focusWidget(), first);
        // Types into whatever has the focus, without choosing a field. If the focus had gone to
        // the surrounding frame, the name would not reach the record.
        client_test::typeHere(typed);
        QSignalSpy saved(c, SIGNAL(saved()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QVERIFY2(WaitFor([&] { return saved.count() > 0; }),
                 m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(WaitFor([&] { return window.isNull(); }));
        const protocol::MemTable rows = list(province ? "ADDRESS_STATE_INFO" : "ANOMALIES_INFO");
        const char* named = province ? "NAME" : "DESCRIPTION";
        int found = 0;
        for (size_t row = 0; row < rows.rowCount(); ++row) {
            if (QString::fromStdString(CellText(rows, row, named)) != typed) continue;
            ++found;
            // Going around the fields must not lose what was entered before: the province keeps
            // its country and the anomaly its tick.
            if (province) {
                QCOMPARE(CellText(rows, row, "ADDRESS_COUNTRY_UUID"), country);
            } else {
                QCOMPARE(CellText(rows, row, "JUSTIFIED"), std::string("T"));
            }
        }
        QCOMPARE(found, 1);
    }
};

// The temporary settings are put in place before the application object exists, so nothing can
// read or write the user's own. The .moc include below is needed because the class with Q_OBJECT
// is declared in a source file and not in a header.
int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    StaffCataloguesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "staff_catalogues_test.moc"
