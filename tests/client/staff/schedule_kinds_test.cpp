// Schedule kinds and their bands against a real Server: the day names of
// weekly and rotating kinds, a band past midnight ending the next day, a
// weekly kind and a rotating kind of 14 days with a night band saved and
// read back, a band never repeated past the cycle's last day, and the
// selection messages of the band buttons.

#include "client/staff/schedule_kinds.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/date_edit.h"
#include "client/framework/time_edit.h"
#include "protocol/ascii.h"
#include "tests/client/support/client_test_accounts.h"
#include "tests/client/support/typing_steps.h"
#include "tests/client/support/window_steps.h"

using namespace client;
using namespace client::staff;
using namespace client::testing;

namespace {

// Gives a valid QTime for every real clock time, midnight included. BandInput relies on the
// difference: hm(0, 0) is a time to type, while a default QTime is invalid and means the field is
// not typed.
QTime hm(int h, int m) {
    return QTime(h, m);
}

// The cell holds a time as a fraction of a day, so 0.25 reads as 06:00. Only the time of day is
// kept, which lets the end of a night band compare as plain 06:00 whichever day it falls on.
QTime timeCell(const protocol::MemTable& t, size_t row, const char* name) {
    const int64_t ms =
        protocol::DateTime::fromDays(t.cellAsFloat(row, t.fieldIndex(name))).timeOfDayMs();
    // A day has 86,400,000 ms, well within an int.
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

// What the band dialog gets next: values typed into it, then Aceptar.
struct BandInput {
    // Counted from 1, as DAY_NUMBER is, while the rows of Bands() count from 0.
    int day = 1;
    // An invalid start or duration leaves what the dialog already shows.
    QTime start;
    QTime duration;
    QTime end;  // typed into "Fin:" instead of a duration when valid
};

}  // namespace

// All tests share one server and one admin client, and Qt Test runs the slots in the order they
// are declared. Kinds saved by one test stay for the next ones: the repeated description test
// needs the "Rotativo 14" kind saved just before it. The band dialog is never left to a person:
// DialogRunner() answers it from m_inputs, or through m_byHand when that is set.
class ScheduleKindsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    std::unique_ptr<TBaseClient> m_admin;
    // Texts caught by the message sink, oldest first. A test reads back() only after a step that
    // must have produced a message.
    std::vector<QString> m_messages;
    // A queue: each dialog takes the front entry, so an input has to be pushed before the click
    // that opens its dialog.
    std::vector<BandInput> m_inputs;
    // When set, the band dialog is shown and handled by it instead.
    std::function<bool(QDialog&)> m_byHand;
    // The highest day the dialog offered, one entry per opening through the usual runner. It shows
    // that the limit follows the kind's cycle.
    std::vector<int> m_dayLimits;
    std::vector<QString> m_captions;
    // Written only for an input with a valid end, so a band given by its duration leaves the last
    // value in place.
    bool m_nextDayShown = false;

    // The cast gives null when New() returns nothing or another type. QVERIFY returns without a
    // value and cannot be used here, so the check belongs to the calling test.
    TControlObjectTipoHorario* newKind() {
        return qobject_cast<TControlObjectTipoHorario*>(TControlObject::New(
            ClassOf<TControlObjectTipoHorario>(), &TFrmDetalleTipoHorario, false, nullptr));
    }
    // The click runs the dialog before it returns, so the input must be queued first. With an
    // empty queue the runner returns false, as for a cancelled dialog.
    void addBand(TControlObjectTipoHorario* c, BandInput input) {
        m_inputs.push_back(input);
        qobject_cast<QToolButton*>(c->ControlByName("TBTADDBAND"))->click();
    }
    // Edit and repeat work on a single selected band; clearing first keeps an earlier selection
    // from counting as a second one.
    void selectBand(TControlObjectTipoHorario* c, int row) {
        auto* grid = qobject_cast<QTableView*>(c->ControlByName("DETAIL_TABLE"));
        grid->clearSelection();
        grid->selectRow(row);
    }
    // The kind's stored row and bands.
    std::pair<protocol::MemTable, protocol::MemTable> stored(const QString& description) {
        // Finds the kind by its description, then asks for its bands by the UUID found. If either
        // query fails both tables come back default-made, so the row counts the tests compare do
        // not match. The request is shared, hence the Clear() before each query.
        m_admin->RequestMessage().Clear();
        if (!m_admin->QueryServerSync("TIPO_HORARIO_INFO", 10)) return {};
        protocol::MemTable kinds = m_admin->ReplyMessage().Dataset(0);
        protocol::MemTable row;
        // Copied for its columns and then emptied, so that field index f means the same in both
        // tables.
        row.copyFrom(kinds, true);
        row.emptyTable();
        std::string key;
        // The scan does not stop at the first match: a description stored twice appends two rows,
        // and the tests that expect exactly one row fail.
        for (size_t r = 0; r < kinds.rowCount(); ++r)
            if (CellText(kinds, r, "DESCRIPTION") == description.toLatin1().toStdString()) {
                key = CellText(kinds, r, "UUID");
                kinds.moveTo(r);
                row.append();
                for (int f = 0; f < kinds.fieldCount(); ++f)
                    if (!kinds.isNull(r, f)) row.setCell(0, f, kinds.cell(r, f));
            }
        m_admin->RequestMessage().Clear();
        m_admin->RequestMessage().SetAsString("HOUR_KIND_UUID", key);
        if (!m_admin->QueryServerSync("TIPO_HORARIO_FRANJAS", 10)) return {};
        return {row, m_admin->ReplyMessage().Dataset(0)};
    }

  private slots:
    // The sinks and the runner are in place before the world starts, so no message, question or
    // band dialog waits for a person. Every question is answered yes.
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
        SetConfirmationSink([](const QString&) { return true; });
        // The returned bool stands for the dialog's outcome: true takes the values as a band,
        // false adds or changes nothing.
        TControlObjectTipoHorario::DialogRunner() = [this](QDialog& d) {
            // Caption and limit are noted before any early return, so they are also there for
            // dialogs handled by m_byHand.
            m_captions.push_back(d.windowTitle());
            m_dayLimits.push_back(d.findChild<QSpinBox*>(QStringLiteral("DAY_NUMBER"))->maximum());
            if (m_byHand) return m_byHand(d);
            if (m_inputs.empty()) return false;
            // Copied, not referenced: the erase below would leave a reference to the front entry
            // dangling.
            const BandInput in = m_inputs.front();
            m_inputs.erase(m_inputs.begin());
            d.findChild<QSpinBox*>(QStringLiteral("DAY_NUMBER"))->setValue(in.day);
            if (in.start.isValid())
                d.findChild<QTimeEdit*>(QStringLiteral("START"))->setTime(in.start);
            if (in.duration.isValid())
                d.findChild<QTimeEdit*>(QStringLiteral("DURATION"))->setTime(in.duration);
            // The end goes in last, against the start already set: 22:00 and then 06:00 makes a
            // duration of 08:00. Whether the label shows is asked with isHidden(), which does not
            // depend on the dialog being on screen as isVisible() does.
            if (in.end.isValid()) {
                auto* end = d.findChild<QTimeEdit*>(QStringLiteral("END_TIME"));
                end->setTime(in.end);
                // A band past midnight says its end is on the next day.
                m_nextDayShown = !d.findChild<QWidget*>(QStringLiteral("NextDayLabel"))->isHidden();
            }
            return true;
        };
        // Kept last; when it fails, Qt Test skips the test functions instead of running them
        // without a server.
        QVERIFY(StartAdminWorld(m_world, m_admin));
    }
    // The runner captures this and is held outside the test object, so it is dropped before the
    // object goes away.
    void cleanupTestCase() {
        TControlObjectTipoHorario::DialogRunner() = nullptr;
        StopAdminWorld(m_world, m_admin);
    }
    // Runs before every test and every data row. A m_byHand left over from one test would take the
    // next test's dialogs, and old messages would upset the counts.
    void init() {
        m_byHand = nullptr;
        m_messages.clear();
        m_inputs.clear();
        m_dayLimits.clear();
        m_captions.clear();
    }

    // Base is the weekday of day 1, from 1 for Monday to 7 for Sunday, and day counts from 1. The
    // name is that of base + day - 1, wrapped by weeks: base 3 and day 5 give 7, Domingo; base 7
    // and day 14 give 20, which is 6 after two weeks, Sabado.
    void dayNames_data() {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("name");
        QTest::newRow("weekly day 1") << 1 << 1 << "Lunes";
        QTest::newRow("weekly day 7") << 1 << 7 << "Domingo";
        QTest::newRow("from Wednesday, day 1") << 3 << 1 << "Miercoles";
        QTest::newRow("from Wednesday, day 5") << 3 << 5 << "Domingo";
        QTest::newRow("from Wednesday, day 8") << 3 << 8 << "Miercoles";
        QTest::newRow("from Sunday, day 14") << 7 << 14 << "Sabado";
    }
    void dayNames() {
        QFETCH(int, base);
        QFETCH(int, day);
        QFETCH(QString, name);
        QCOMPARE(ScheduleDayName(base, day), name);
    }

    // Times wrap at 24 hours: 22:00 plus 8:00 is 30:00, so 06:00, and from 22:00 to 06:00 is -16
    // hours plus 24, so 8. Equal start and end make a band of zero length, not of a whole day.
    void bandTimes() {
        QCOMPARE(BandEnd(hm(22, 0), hm(8, 0)), hm(6, 0));
        QCOMPARE(BandEnd(hm(8, 0), hm(9, 30)), hm(17, 30));
        QCOMPARE(BandDuration(hm(22, 0), hm(6, 0)), hm(8, 0));
        QCOMPARE(BandDuration(hm(8, 0), hm(17, 0)), hm(9, 0));
        QCOMPARE(BandDuration(hm(8, 0), hm(8, 0)), hm(0, 0));
    }

    // In the band dialog Enter moves to the next control (keys given to the
    // control that has the focus, as a person gives them), it never accepts
    // the dialog halfway.
    void enterMovesThroughTheBandDialog() {
        TControlObjectTipoHorario* c = newKind();
        QVERIFY(c);
        // Tab 1 is the weekly kind. A new kind starts as not analysed, with its band pages hidden.
        qobject_cast<QTabBar*>(c->ControlByName("KIND"))->setCurrentIndex(1);
        QStringList visited;
        bool stillOpen = true;
        // A copy of the installed runner, put back once the click returns.
        const auto usual = TControlObjectTipoHorario::DialogRunner();
        TControlObjectTipoHorario::DialogRunner() = [&](QDialog& d) {
            d.show();
            QApplication::setActiveWindow(&d);
            // Returning early leaves visited empty or short, so the comparison after the click
            // reports the failure.
            if (!QTest::qWaitForWindowActive(&d)) return false;
            // Under a window manager the focus follows the activation a moment later.
            if (!QTest::qWaitFor([&] { return d.isAncestorOf(QApplication::focusWidget()); }, 5000))
                return false;
            for (int i = 0; i < 5; ++i) {
                // The focus can be on an unnamed inner widget, so the nearest named ancestor is
                // noted, while the key still goes to the widget that really has the focus.
                QWidget* focus = QApplication::focusWidget();
                while (focus && focus->objectName().isEmpty()) focus = focus->parentWidget();
                visited << (focus ? focus->objectName() : QString());
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                // Both checks are needed: a rejected dialog also has result 0 but is no longer
                // visible. The fifth Enter, on the last control visited, must not close it either.
                stillOpen = stillOpen && d.isVisible() && d.result() == 0;
            }
            return false;
        };
        qobject_cast<QToolButton*>(c->ControlByName("TBTADDBAND"))->click();
        // Restored before any check, since a failing QCOMPARE returns at once and would leave a
        // runner holding references to dead locals. init() does not reinstall the usual one.
        TControlObjectTipoHorario::DialogRunner() = usual;
        QCOMPARE(visited,
                 QStringList({"DAY_NUMBER", "START", "DURATION", "END_TIME", "BUSQUEDA_PRE"}));
        QVERIFY(stillOpen);
        // This kind is not meant to be saved, so its changed mark is removed before the window
        // closes.
        c->Modified = false;
        c->Form->CloseWindow();
        QCoreApplication::processEvents();
    }

    void weeklyKindSavedWithItsBands() {
        TControlObjectTipoHorario* c = newKind();
        QVERIFY(c);
        // Becomes null when the window is destroyed, which is how the test knows that the save has
        // finished and closed it. After that c is no longer used.
        QPointer<QWidget> window = c->Form;
        c->Frame->findChild<QLineEdit*>(QStringLiteral("DESCRIPTION"))
            ->setText(QStringLiteral("Semanal de oficina"));
        auto* kind = qobject_cast<QTabBar*>(c->ControlByName("KIND"));
        // Not analysed: neither bands nor the advanced page.
        QVERIFY(c->ControlByName("BandPages")->isHidden());
        kind->setCurrentIndex(1);
        QVERIFY(!c->ControlByName("BandPages")->isHidden());
        QVERIFY(c->ControlByName("RotatingPanel")->isHidden());

        // Edit and repeat need exactly one selected band.
        qobject_cast<QToolButton*>(c->ControlByName("TBTEDITBAND"))->click();
        QCOMPARE(m_messages.back(), QStringLiteral("Debe seleccionar una franja para editar."));
        qobject_cast<QToolButton*>(c->ControlByName("TBTREPEATBAND"))->click();
        QCOMPARE(m_messages.back(), QStringLiteral("Debe seleccionar una franja."));

        addBand(c, {1, hm(8, 0), hm(9, 0), {}});
        QCOMPARE(m_captions.back(), QStringLiteral("Agregar Franja horaria"));
        QCOMPARE(m_dayLimits.back(), 7);
        // Repeated through the week: Monday to Sunday, then refused.
        for (int day = 1; day < 7; ++day) {
            // Each pass repeats the band added last: row 0 gives day 2, row 1 gives day 3, up to
            // row 5, which gives day 7.
            selectBand(c, day - 1);
            qobject_cast<QToolButton*>(c->ControlByName("TBTREPEATBAND"))->click();
        }
        QCOMPARE(c->Bands().rowCount(), size_t(7));
        QCOMPARE(CellText(c->Bands(), 0, "DAY_NAME"), std::string("Lunes"));
        QCOMPARE(CellText(c->Bands(), 6, "DAY_NAME"), std::string("Domingo"));
        // Emptied so that the count below is that of this one refusal.
        m_messages.clear();
        selectBand(c, 6);
        qobject_cast<QToolButton*>(c->ControlByName("TBTREPEATBAND"))->click();
        QCOMPARE(c->Bands().rowCount(), size_t(7));
        QCOMPARE(m_messages.size(), size_t(1));
        // Editing Sunday's band into a shorter one.
        selectBand(c, 6);
        // 09:00 plus 4:00 ends at 13:00, so TIME_END must be worked out again on an edit and not
        // kept from the repeated band, which ended at 17:00.
        m_inputs.push_back({7, hm(9, 0), hm(4, 0), {}});
        qobject_cast<QToolButton*>(c->ControlByName("TBTEDITBAND"))->click();
        QCOMPARE(m_captions.back(), QStringLiteral("Editar Franja horaria"));
        QCOMPARE(timeCell(c->Bands(), 6, "TIME_END"), hm(13, 0));

        QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(WaitFor([&] { return !window; }));
        auto [row, bands] = stored(QStringLiteral("Semanal de oficina"));
        QCOMPARE(row.rowCount(), size_t(1));
        QCOMPARE(CellText(row, 0, "KIND"), std::string("1"));
        // The test never enters a length: a weekly kind is stored with 7 days by itself.
        QCOMPARE(CellText(row, 0, "DURATION_IN_DAYS"), std::string("7"));
        QCOMPARE(bands.rowCount(), size_t(7));
        QCOMPARE(CellText(bands, 0, "DAY_NUMBER"), std::string("1"));
        QCOMPARE(timeCell(bands, 0, "START"), hm(8, 0));
        QCOMPARE(timeCell(bands, 0, "DURATION"), hm(9, 0));
        // Only Sunday's band was edited; Monday's above still has its nine hours, so repeated
        // bands are independent of each other.
        QCOMPARE(timeCell(bands, 6, "DURATION"), hm(4, 0));
    }

    // A rotating kind's start date typed over its text, and a band whose
    // start and duration are typed after Tab, as a person does, reach the
    // server exactly as typed.
    void datesAndTimesTypedByHand() {
        TControlObjectTipoHorario* c = newKind();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        // Typed keys and focus need a window that is really on screen, unlike the tests that set
        // values directly.
        c->Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(c->Form));
        TypeInto(c->Frame, "DESCRIPTION", QStringLiteral("Rotativo a mano"));
        qobject_cast<QTabBar*>(c->ControlByName("KIND"))->setCurrentIndex(2);
        auto* start = qobject_cast<TDateEdit*>(c->ControlByName("START_DATE"));
        QVERIFY(start);
        client_test::enter(start, client_test::TEnter::All);
        QTest::keyClicks(start, QStringLiteral("4/1/26"));  // a Sunday
        QTest::keyClick(start, Qt::Key_Tab);
        // Read after Tab has left the field. The text is taken day first, and the year 26 as 2026;
        // month first would give 1 April.
        QCOMPARE(start->date(), QDate(2026, 1, 4));

        // Every step that goes wrong returns false, so no band is added and the row count after
        // the click fails.
        m_byHand = [](QDialog& d) {
            d.show();
            if (!QTest::qWaitForWindowExposed(&d)) return false;
            auto* day = d.findChild<QSpinBox*>(QStringLiteral("DAY_NUMBER"));
            auto* begin = d.findChild<TTimeEdit*>(QStringLiteral("START"));
            auto* duration = d.findChild<TTimeEdit*>(QStringLiteral("DURATION"));
            if (!begin || !duration) return false;
            // Starting from the day makes Tab prove the order day, start, duration; each
            // hasFocus() check stops the typing from going into the wrong field.
            day->setFocus();
            QTest::keyClick(day, Qt::Key_Tab);
            if (!begin->hasFocus()) return false;
            client_test::typeInto(begin, QStringLiteral("08:30"));
            QTest::keyClick(begin, Qt::Key_Tab);
            if (!duration->hasFocus()) return false;
            client_test::typeInto(duration, QStringLiteral("03:45"));
            auto* ok = d.findChild<QPushButton*>(QStringLiteral("btAceptar"));
            // Sent to the dialog's window at the button's mapped centre, so the click has to find
            // the button as a real one would.
            QTest::mouseClick(d.windowHandle(), Qt::LeftButton, {},
                              ok->mapTo(&d, ok->rect().center()));
            return d.result() == QDialog::Accepted;
        };
        qobject_cast<QToolButton*>(c->ControlByName("TBTADDBAND"))->click();
        QCOMPARE(c->Bands().rowCount(), size_t(1));
        QCOMPARE(CellText(c->Bands(), 0, "DAY_NAME"), std::string("Domingo"));
        // 08:30 plus 3:45 is 12:15.
        QCOMPARE(timeCell(c->Bands(), 0, "TIME_END"), hm(12, 15));

        QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(WaitFor([&] { return !window; }));
        auto [row, bands] = stored(QStringLiteral("Rotativo a mano"));
        QCOMPARE(row.rowCount(), size_t(1));
        // The day of the month is enough to tell 4 January from 1 April, the same digits read the
        // other way round.
        QCOMPARE(protocol::DateTime::fromDays(row.cellAsFloat(0, row.fieldIndex("START_DATE")))
                     .civil()
                     .day,
                 4);
        QCOMPARE(bands.rowCount(), size_t(1));
        QCOMPARE(timeCell(bands, 0, "START"), hm(8, 30));
        QCOMPARE(timeCell(bands, 0, "DURATION"), hm(3, 45));
        QCOMPARE(timeCell(bands, 0, "TIME_END"), hm(12, 15));
    }

    void rotatingKindOfFourteenDaysWithANightBand() {
        TControlObjectTipoHorario* c = newKind();
        QVERIFY(c);
        QPointer<QWidget> window = c->Form;
        c->Frame->findChild<QLineEdit*>(QStringLiteral("DESCRIPTION"))
            ->setText(QStringLiteral("Rotativo 14"));
        qobject_cast<QTabBar*>(c->ControlByName("KIND"))->setCurrentIndex(2);
        QVERIFY(!c->ControlByName("RotatingPanel")->isHidden());
        // Set before the bands are added, because the dialog's highest day comes from it.
        qobject_cast<QSpinBox*>(c->ControlByName("DURATION_IN_DAYS"))->setValue(14);
        auto* start = qobject_cast<QDateEdit*>(c->ControlByName("START_DATE"));
        // Day 1 and day 8 are then both Wednesdays, which the two equal names below check.
        start->setDate(QDate(2026, 1, 7));  // a Wednesday

        // 22:00 to 06:00 typed as the end: eight hours, ending next day.
        addBand(c, {1, hm(22, 0), {}, hm(6, 0)});
        QCOMPARE(m_dayLimits.back(), 14);
        QVERIFY(m_nextDayShown);
        addBand(c, {8, hm(22, 0), hm(8, 0), {}});
        // A band on the very last day of the cycle, used below both for the refused repeat and for
        // the shortened cycle.
        addBand(c, {14, hm(6, 0), hm(8, 0), {}});
        QCOMPARE(c->Bands().rowCount(), size_t(3));
        QCOMPARE(CellText(c->Bands(), 0, "DAY_NAME"), std::string("Miercoles"));
        QCOMPARE(CellText(c->Bands(), 1, "DAY_NAME"), std::string("Miercoles"));
        // Only the end was typed for this band, so its duration is worked out: 22:00 to 06:00 is
        // eight hours.
        QCOMPARE(timeCell(c->Bands(), 0, "DURATION"), hm(8, 0));
        QCOMPARE(timeCell(c->Bands(), 0, "TIME_END"), hm(6, 0));
        // The cycle's last day is not repeated into a day 15.
        selectBand(c, 2);
        qobject_cast<QToolButton*>(c->ControlByName("TBTREPEATBAND"))->click();
        QCOMPARE(c->Bands().rowCount(), size_t(3));
        // A new start renames every band.
        start->setDate(QDate(2026, 1, 4));  // a Sunday
        QCOMPARE(CellText(c->Bands(), 0, "DAY_NAME"), std::string("Domingo"));
        // Day 14 of a cycle that starts on Sunday is 13 days later, a Saturday.
        QCOMPARE(CellText(c->Bands(), 2, "DAY_NAME"), std::string("Sabado"));

        // A cycle shortened below its bands is refused until they fit.
        auto* days = qobject_cast<QSpinBox*>(c->ControlByName("DURATION_IN_DAYS"));
        // With 10 days the bands of days 1 and 8 still fit and only day 14 falls outside. The
        // refused save must leave the window open, so that the length can be put back and the same
        // kind saved.
        days->setValue(10);
        QVERIFY(!SaveWindow(c));
        QVERIFY(
            m_messages.back().startsWith(QString::fromUtf8("La franja del día 14 queda fuera")));
        QVERIFY(window);
        days->setValue(14);
        QVERIFY2(SaveWindow(c), m_messages.empty() ? "" : qPrintable(m_messages.back()));
        QVERIFY(WaitFor([&] { return !window; }));
        auto [row, bands] = stored(QStringLiteral("Rotativo 14"));
        QCOMPARE(CellText(row, 0, "KIND"), std::string("2"));
        QCOMPARE(CellText(row, 0, "DURATION_IN_DAYS"), std::string("14"));
        // The hidden night hours keep their defaults, not the time the window opened.
        QCOMPARE(CellText(row, 0, "NOCTURNO_INICIO"), std::string("22:00:00"));
        QCOMPARE(CellText(row, 0, "NOCTURNO_FIN"), std::string("06:00:00"));
        QCOMPARE(bands.rowCount(), size_t(3));
        QCOMPARE(timeCell(bands, 0, "START"), hm(22, 0));
        QCOMPARE(timeCell(bands, 0, "TIME_END"), hm(6, 0));

        // The modify window shows them again, named from the stored start.
        std::string out;
        auto* edit = qobject_cast<TControlObjectTipoHorario*>(
            TControlObject::Edit(ClassOf<TControlObjectTipoHorario>(), &TFrmDetalleTipoHorario,
                                 CellText(row, 0, "UUID"), &out, false));
        QVERIFY(edit);
        // The bands may still be loading when Edit() returns, so the checks wait for the caches
        // and for all three rows.
        QVERIFY(
            WaitFor([&] { return edit->DetailCachesReady() && edit->Bands().rowCount() == 3; }));
        QCOMPARE(edit->Kind(), TScheduleKind::Rotating);
        QVERIFY(!edit->ControlByName("RotatingPanel")->isHidden());
        QCOMPARE(qobject_cast<QSpinBox*>(edit->ControlByName("DURATION_IN_DAYS"))->value(), 14);
        // Comes from the stored start of 4 January; the first date set, 7 January, would give
        // Miercoles.
        QCOMPARE(CellText(edit->Bands(), 0, "DAY_NAME"), std::string("Domingo"));
        // An empty stored time shows 00:00, not the time the window opened.
        QCOMPARE(qobject_cast<QTimeEdit*>(edit->ControlByName("DISTANCIA_MINIMA_FICHADAS"))->time(),
                 QTime(0, 0));
        QCOMPARE(CellText(edit->Bands(), 1, "DAY_NUMBER"), std::string("8"));
        qobject_cast<TBaseForm*>(edit->Form)->CloseWindow();
        QCoreApplication::processEvents();
    }

    // Relies on the "Rotativo 14" kind left on the server by the test before, so it cannot pass
    // when run alone. The window has to stay open after the refusal, and is closed here by hand.
    void aRepeatedDescriptionIsRefusedWithTheServersText() {
        TControlObjectTipoHorario* c = newKind();
        QPointer<QWidget> window = c->Form;
        c->Frame->findChild<QLineEdit*>(QStringLiteral("DESCRIPTION"))
            ->setText(QStringLiteral("Rotativo 14"));
        QVERIFY(!SaveWindow(c));
        QVERIFY(m_messages.back().contains(
            QStringLiteral("Ya existe un Tipo de Horario con esa descripcion.")));
        QVERIFY(window);
        qobject_cast<TBaseForm*>(window.data())->CloseWindow();
        QCoreApplication::processEvents();
    }
};

int main(int argc, char** argv) {
    // Called before anything else, so that the application and the clients start on temporary
    // settings and not on the user's own.
    UseTemporarySettings();
    QApplication app(argc, argv);
    // Declared after app and so destroyed before it: the client it holds goes away while the
    // QApplication still exists.
    ScheduleKindsTest test;
    // The result is the number of failed tests, so the process exits with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "schedule_kinds_test.moc"
