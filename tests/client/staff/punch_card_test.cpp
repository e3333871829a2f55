// The card a punch is stored on, against a real Server, through the real
// windows with real keys. Pedro held card 9501 up to 26/11/2025 and holds
// card 9502 from 02/12/2025; between them he has none. A punch window whose
// card came from him (opened from his attendance report, new or to modify a
// punch of his, or from "Fichadas" with him chosen in the employee lookup,
// "Alta continua" pressed) has its date typed over: the card field shows his
// card of the new day, the punch is stored on it and is his; on a day he
// holds none the window says so, stores nothing and stays open. A card
// typed into "Fichadas" shows its holder at the punch's instant and then
// follows him as an employee chosen does (Ana holds 9510 from 20/11/2025);
// a card nobody holds then is stored as typed, with no name shown. A card
// typed and F10 pressed at once is looked up first and stored on the card
// the window then shows, a list offered by that save finishing it once a
// row is chosen. Every punch is read back from the server by card and
// instant.
// QUILTERA_SHOT_DIR, when set, keeps pictures of the window after the date
// was changed.

#include "client/staff/punch_card.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTimeEdit>
#include <QtTest>
#include <functional>
#include <optional>

#include "client/framework/client_helpers.h"
#include "client/framework/grid_form.h"
#include "client/reports/attendance_report.h"
#include "client/reports/attendance_rows_model.h"
#include "client/staff/staff_catalogues.h"
#include "tests/client/reports/attendance_report_steps.h"
#include "tests/client/reports/report_test_support.h"
#include "tests/client/support/client_test_session.h"
#include "tests/client/support/typing_steps.h"
#include "tests/client/support/window_shots.h"
#include "tests/client/support/window_steps.h"

Q_DECLARE_METATYPE(protocol::DateTime)

using namespace client;
using namespace client::reports;
using namespace client::staff;
using namespace client::testing;

namespace {

const QDate kLastOfFirstCard(2025, 11, 26);
const QDate kFirstOfSecondCard(2025, 12, 2);
const QString kName = QStringLiteral("Pedro Tarjetas");
const QString kAna = QStringLiteral("Ana Tarjetas");
const QDate kAnasFirstDay(2025, 11, 20);
const QStringList kCards{QStringLiteral("9501"), QStringLiteral("9502"), QStringLiteral("9510"),
                         QStringLiteral("9520"), QStringLiteral("9599")};
// Card 9520 was Pedro's and then Ana's in October 2025: nobody's since.
const QDate kTwiceHeldFrom(2025, 10, 1);
const QDate kTwiceHeldSwap(2025, 10, 11);
const QDate kTwiceHeldTo(2025, 10, 20);

QString dayText(const QDate& day) {
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

protocol::DateTime at(int year, int month, int day, int hour = 0, int minute = 0) {
    return protocol::DateTime::fromMilliseconds(
        protocol::DateTime::fromDate(year, month, day).milliseconds() +
        (hour * 60 + minute) * 60'000);
}

// One employee's card rows, in no particular order: two cards from the
// same day of November (through the whole of 26/11), one card from 02/12
// and another from 02/12 that was handed in at noon, and a row without an
// end.
protocol::MemTable cardRows() {
    protocol::MemTable rows;
    rows.addFieldDef({"CARD_NUMBER", protocol::FieldType::Integer, 0});
    rows.addFieldDef({"VALIDITY_BEGIN", protocol::FieldType::DateTime, 0});
    rows.addFieldDef({"VALIDITY_END", protocol::FieldType::DateTime, 0});
    rows.open();
    const auto add = [&rows](int card, protocol::DateTime from,
                             std::optional<protocol::DateTime> to) {
        rows.append();
        rows.setInteger(0, card);
        rows.setDateTime(1, from);
        if (to)
            rows.setDateTime(2, *to);
        else
            rows.setNull(2);
    };
    add(9503, at(2025, 12, 2), at(2025, 12, 2, 12, 0));
    add(9501, at(2025, 11, 1), at(2025, 11, 26));
    add(9502, at(2025, 12, 2), at(2100, 12, 31));
    add(9400, at(2025, 11, 1), at(2025, 11, 26));
    add(9600, at(2025, 11, 27), std::nullopt);
    return rows;
}

QString noCardText(const QDate& day, const QString& name = kName) {
    return QStringLiteral("No se puede agregar la fichada: %1 no tiene una tarjeta válida el %2.")
        .arg(name, dayText(day));
}

}  // namespace

class PunchCardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerWorld> m_world;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<TBaseClient> m_other;
    std::vector<QString> m_messages;
    std::string m_pedro;
    std::string m_ana;

    // The punches stored at that instant on either card, as "card/employee".
    QStringList punchesAt(const QDate& day, const QTime& time) {
        return PunchesAt(*m_other, day, time, kCards);
    }
    QString firstMessage() const { return m_messages.empty() ? QString() : m_messages.front(); }
    QString pedrosOn(const QString& card) const {
        return card + QLatin1Char('/') + QString::fromStdString(m_pedro);
    }
    QString shownName(TControlObject* c) const {
        return qobject_cast<QLineEdit*>(c->ControlByName("NAME"))->text();
    }

    static QLineEdit* cardField(TControlObject* c) {
        return qobject_cast<QLineEdit*>(c->ControlByName("CARD_NUMBER"));
    }
    // Types the day into the window's "Acceso:" as a person does (a click,
    // Ctrl+A, the keys, Tab to the time) and waits until the card field
    // shows `card` with nothing on its way.
    bool typeDay(TControlObject* c, const QDate& day, const QString& card) {
        auto* date = qobject_cast<QDateEdit*>(c->ControlByName("ACCESS_DATETIME_DATE"));
        if (!date) return false;
        client_test::enter(date, client_test::TEnter::All);
        client_test::typeInto(date, dayText(day));
        QTest::keyClick(date, Qt::Key_Tab);
        return date->date() == day &&
               WaitFor([&] { return cardField(c)->text() == card && m_session->idle(); }, 10000);
    }
    // Types the time into "Hora:" and presses F10 there.
    static void typeTimeAndSave(TControlObject* c, const QTime& time) {
        auto* edit = qobject_cast<QTimeEdit*>(c->ControlByName("ACCESS_DATETIME_TIME"));
        client_test::enter(edit, client_test::TEnter::All);
        client_test::typeInto(edit, time.toString(QStringLiteral("HH:mm:ss")));
        QTest::keyClick(edit, Qt::Key_F10);
    }
    // After F10 on a day he holds no card: the message, once, and the
    // window still there.
    bool refused(TControlObject* c, const QDate& day, const QString& name = kName) {
        const QPointer<QWidget> window(c->Form);
        if (!WaitFor([&] { return !m_messages.empty() && m_session->idle(); }, 10000)) return false;
        QTest::qWait(200);
        return window && window->isVisible() &&
               m_messages == std::vector<QString>{noCardText(day, name)};
    }
    // Types the card into its field as a person does (a click, Ctrl+A, the
    // keys, Tab) and waits until nothing is on its way.
    bool typeCard(TControlObject* c, const QString& card) {
        QLineEdit* edit = cardField(c);
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, card);
        QTest::keyClick(edit, Qt::Key_Tab);
        return WaitFor([&] { return m_session->idle(); }, 10000) && edit->text() == card;
    }
    // "Fichadas", "Agregar", "Alta continua" pressed.
    TControlObjectEMPLOYEE_ACCESSES* openFichadasToAdd() {
        TControlObject* list = TControlObject::Browse(ClassOf<TControlObjectEMPLOYEE_ACCESSES>(),
                                                      &TFrmDetalleEMPLOYEE_ACCESSES, -1, true);
        if (!list || !WaitFor([&] { return m_session->idle(); }) ||
            !client_test::clickActionButton(
                list->Form->findChild<QAction*>(QStringLiteral("TBTADD"))))
            return nullptr;
        TFrmAMBase* window = m_session->editWindow();
        auto* c = window ? dynamic_cast<TControlObjectEMPLOYEE_ACCESSES*>(window->ControlObject())
                         : nullptr;
        if (!c || !client_test::clickActionButton(
                      window->findChild<QAction*>(QStringLiteral("TBTCONTINUOUS"))))
            return nullptr;
        return c->ContinuousAdd ? c : nullptr;
    }

    // The punch window a double click on the cell opens: `work` runs on
    // it; true when it opened and went (saved, or closed by `work`).
    static bool onPunchWindowOf(TFrmATTENDANCE_REPORT& f, const QModelIndex& cell,
                                std::function<void(TControlObjectEMPLOYEE_ACCESSES*)> work) {
        bool punch = false;
        const bool ended = WorkOnWindowOfCell(f, cell, [&](TBaseForm& window) {
            auto* c = dynamic_cast<TControlObjectEMPLOYEE_ACCESSES*>(window.ControlObject());
            punch = c != nullptr;
            if (c) work(c);
        });
        return punch && ended;
    }

  private slots:
    // The card of an instant among one employee's rows: the card the window
    // shows while it holds the instant, else the one that began last (the
    // lowest number among those that began together); none in a gap.
    void theCardOfAnInstant_data() {
        QTest::addColumn<protocol::DateTime>("instant");
        QTest::addColumn<qint64>("kept");  // 0: none shown
        QTest::addColumn<qint64>("card");  // 0: none
        QTest::newRow("the last second of 26/11") << at(2025, 11, 26, 23, 59) << 0LL << 9400LL;
        QTest::newRow("the one shown kept") << at(2025, 11, 26, 23, 59) << 9501LL << 9501LL;
        QTest::newRow("27/11: none, the open row placing nothing")
            << at(2025, 11, 27, 9, 0) << 9501LL << 0LL;
        QTest::newRow("02/12 before noon") << at(2025, 12, 2, 11, 0) << 0LL << 9502LL;
        QTest::newRow("02/12 before noon, 9503 shown")
            << at(2025, 12, 2, 11, 0) << 9503LL << 9503LL;
        QTest::newRow("02/12 after noon, 9503 shown") << at(2025, 12, 2, 13, 0) << 9503LL << 9502LL;
        QTest::newRow("another's card shown") << at(2025, 12, 11, 9, 0) << 8000LL << 9502LL;
        QTest::newRow("before any") << at(2025, 10, 31, 23, 59) << 0LL << 0LL;
    }
    void theCardOfAnInstant() {
        QFETCH(protocol::DateTime, instant);
        QFETCH(qint64, kept);
        QFETCH(qint64, card);
        const std::optional<qint64> chosen =
            EmployeeCardAt(cardRows(), instant, kept ? std::optional<qint64>(kept) : std::nullopt);
        QCOMPARE(chosen.value_or(0), card);
    }

    void initTestCase() {
        QVERIFY(StartReportSession(m_world, m_session, m_other, m_messages));
        m_pedro = AddEmployee(*m_other, kName.toStdString(), 9502, {}, kFirstOfSecondCard);
        QVERIFY(!m_pedro.empty());
        QVERIFY(AddCard(*m_other, m_pedro, 9501, QDate(2025, 11, 1), kLastOfFirstCard));
        m_ana = AddEmployee(*m_other, kAna.toStdString(), 9510, {}, kAnasFirstDay);
        QVERIFY(!m_ana.empty());
        QVERIFY(AddCard(*m_other, m_pedro, 9520, kTwiceHeldFrom, kTwiceHeldSwap.addDays(-1)));
        QVERIFY(AddCard(*m_other, m_ana, 9520, kTwiceHeldSwap, kTwiceHeldTo));
    }
    void cleanupTestCase() { StopReportSession(m_world, m_session, m_other); }
    void init() { m_messages.clear(); }
    void cleanup() {
        m_session->main->CloseChildren();
        QCoreApplication::processEvents();
    }

    // A double click on Thursday 20/11 opens the window on 9501; the date
    // typed over: 11/12 goes to 9502, 29/11 is refused. A punch of his on
    // 9501 on 18/11, opened to modify, moved to 12/12: on 9502.
    void aPunchFromTheReportGoesToTheCardOfTheDayTyped() {
        QVERIFY(AddPunch(*m_other, 9501, QDate(2025, 11, 18), QTime(8, 0)));
        // His report over days of his first card.
        TControlObjectATTENDANCE_REPORT* report =
            OpenAttendanceReportFor(*m_session, m_pedro, QDate(2025, 11, 17), QDate(2025, 11, 20));
        QVERIFY(report);
        TFrmATTENDANCE_REPORT& f = *report->ReportForm();
        QVERIFY(ShowActive(m_session->main.get()));
        const QTime nine(9, 0);

        // The day typed, and the card shown and stored (none: refused).
        struct Case {
            QDate day;
            QString card;
        };
        for (const Case& k : {Case{QDate(2025, 12, 11), QStringLiteral("9502")},
                              Case{QDate(2025, 11, 29), QString()}}) {
            const QDate day = k.day;
            const QString card = k.card;
            QVERIFY(WaitFor([&] { return m_session->idle(); }));
            const QModelIndex empty = DayCell(f, QDate(2025, 11, 20), "ENTS_1");
            QVERIFY(empty.isValid());
            QVERIFY(f.Days()->CellText(empty.row(), empty.column()).isEmpty());
            m_messages.clear();
            bool shown = false, refusal = false;
            QString opened;
            QVERIFY(onPunchWindowOf(f, empty, [&](TControlObjectEMPLOYEE_ACCESSES* c) {
                opened = cardField(c)->text();
                shown = typeDay(c, day, card);
                if (day == QDate(2025, 12, 11)) SaveWindowShot(c->Form, "punch_date_changed");
                typeTimeAndSave(c, nine);
                if (!card.isEmpty()) return;
                refusal = refused(c, day);
                c->Modified = false;
                c->Form->CloseWindow();
            }));
            QCOMPARE(opened, QStringLiteral("9501"));
            QVERIFY(WaitFor([&] { return m_session->idle(); }));
            // What was stored first, then what the window showed and said.
            QCOMPARE(punchesAt(day, nine),
                     card.isEmpty() ? QStringList() : QStringList{pedrosOn(card)});
            QVERIFY2(shown, qPrintable(dayText(day)));
            if (card.isEmpty())
                QVERIFY2(refusal, qPrintable(firstMessage()));
            else
                QVERIFY2(m_messages.empty(), qPrintable(firstMessage()));
        }

        // His punch of 18/11 at eight, modified: moved to 12/12.
        QVERIFY(WaitFor([&] { return m_session->idle(); }));
        const QModelIndex eight = DayCell(f, QDate(2025, 11, 18), "ENTS_1");
        QVERIFY(eight.isValid());
        QVERIFY(
            WaitFor([&] { return !f.Days()->CellText(eight.row(), eight.column()).isEmpty(); }));
        m_messages.clear();
        bool shown = false;
        QVERIFY(onPunchWindowOf(f, eight, [&](TControlObjectEMPLOYEE_ACCESSES* c) {
            QVERIFY(WaitFor([&] { return cardField(c)->text() == QStringLiteral("9501"); }));
            shown = typeDay(c, QDate(2025, 12, 12), QStringLiteral("9502"));
            QTest::keyClick(c->ControlByName("ACCESS_DATETIME_TIME"), Qt::Key_F10);
        }));
        QVERIFY(WaitFor([&] { return m_session->idle(); }));
        QCOMPARE(punchesAt(QDate(2025, 11, 18), QTime(8, 0)), QStringList());
        QCOMPARE(punchesAt(QDate(2025, 12, 12), QTime(8, 0)),
                 QStringList{pedrosOn(QStringLiteral("9502"))});
        QVERIFY(shown);
        QVERIFY2(m_messages.empty(), qPrintable(firstMessage()));
    }

    // "Fichadas", "Agregar", "Alta continua" pressed: Pedro typed into the
    // employee lookup each time. His card follows the day typed; a day he
    // holds none is refused and the window keeps what was typed, so another
    // day typed then is stored. Then a card typed by hand, no employee
    // chosen: stored as typed on a day it is nobody's.
    void aPunchFromFichadasFollowsTheEmployeeChosen() {
        TControlObjectEMPLOYEE_ACCESSES* c = openFichadasToAdd();
        QVERIFY(c);
        const auto chooseHim = [&] {
            return TypeIntoLookup(c, "NAME", kName, "EMPLOYEE_UUID") &&
                   WaitFor([&] { return m_session->idle(); });
        };
        const QTime time(9, 30);
        // F10 after the time typed; what the server then holds at that
        // instant, once the window saved.
        const auto saved = [&](const QDate& day) {
            QSignalSpy done(c, SIGNAL(saved()));
            typeTimeAndSave(c, time);
            if (!WaitFor([&] { return done.count() == 1 && m_session->idle(); }, 10000))
                return QStringList{QStringLiteral("not saved")};
            return punchesAt(day, time);
        };

        // A day of his second card, then the last of his first: on 9501.
        QVERIFY(chooseHim());
        QCOMPARE(cardField(c)->text(), QStringLiteral("9502"));  // his active card
        bool shown = typeDay(c, QDate(2025, 12, 11), QStringLiteral("9502"));
        shown = typeDay(c, kLastOfFirstCard, QStringLiteral("9501")) && shown;
        QCOMPARE(saved(kLastOfFirstCard), QStringList{pedrosOn(QStringLiteral("9501"))});
        QVERIFY(shown);
        QVERIFY2(m_messages.empty(), qPrintable(firstMessage()));

        // The next row: a day of none, refused; the window keeps it all, and
        // a day of his second card typed then is stored on it.
        QVERIFY(cardField(c)->text().isEmpty());
        QVERIFY(chooseHim());
        shown = typeDay(c, QDate(2025, 11, 29), QString());
        typeTimeAndSave(c, time);
        const bool refusal = refused(c, QDate(2025, 11, 29));
        QCOMPARE(punchesAt(QDate(2025, 11, 29), time), QStringList());
        QVERIFY(shown);
        QVERIFY2(refusal, qPrintable(firstMessage()));
        QCOMPARE(qobject_cast<QLineEdit*>(c->ControlByName("NAME"))->text(), kName);
        m_messages.clear();
        QVERIFY(typeDay(c, QDate(2025, 12, 11), QStringLiteral("9502")));
        QCOMPARE(saved(QDate(2025, 12, 11)), QStringList{pedrosOn(QStringLiteral("9502"))});
        c->Modified = false;
        c->Form->CloseWindow();
    }

    // "Fichadas", "Agregar", "Alta continua": a card typed on today's date,
    // then "Acceso:" typed over. The window shows the card's holder at the
    // punch's instant; once it shows him, the card follows him (his card of
    // the day typed, or the message and nothing stored); a card nobody
    // holds then is stored as typed.
    void aTypedCardIsItsHoldersAtThePunchsInstant() {
        TControlObjectEMPLOYEE_ACCESSES* c = openFichadasToAdd();
        QVERIFY(c);
        struct Case {
            const char* what;
            QString card;        // typed on today's date
            QString nameThen;    // the name shown then
            QDate day;           // "Acceso:" typed over
            QString cardShown;   // the card field then
            QString nameShown;   // the name then
            QStringList stored;  // "card/employee"; none: refused
            QString said{};      // the box of a stored one (the lookup's, on Tab)
        };
        const QString pedro = QString::fromStdString(m_pedro);
        const std::vector<Case> cases{
            {"his card of today, moved to a day of his other card",
             "9502",
             kName,
             QDate(2025, 11, 20),
             "9501",
             kName,
             {"9501/" + pedro}},
            {"nobody's card today, moved to a day it is his",
             "9501",
             "",
             QDate(2025, 11, 21),
             "9501",
             kName,
             {"9501/" + pedro}},
            {"nobody's card today, moved to a day it is nobody's",
             "9501",
             "",
             QDate(2025, 12, 10),
             "9501",
             "",
             {"9501/"}},
            {"a card nobody ever held",
             "9599",
             "",
             QDate(2025, 12, 10),
             "9599",
             "",
             {"9599/"},
             "Error en Busqueda:\rNo se ha encontrado."},
            {"her card, moved to the day before it",
             "9510",
             kAna,
             kAnasFirstDay.addDays(-1),
             "",
             kAna,
             {}},
        };
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& k = cases[i];
            const QTime time(10, static_cast<int>(i));
            m_messages.clear();
            QVERIFY2(typeDay(c, QDate::currentDate(), cardField(c)->text()), k.what);
            QVERIFY2(typeCard(c, k.card), k.what);
            const QString nameThen = shownName(c);
            const bool shown = typeDay(c, k.day, k.cardShown);
            const QString nameShown = shownName(c);
            QSignalSpy done(c, SIGNAL(saved()));
            typeTimeAndSave(c, time);
            const bool refusal = k.stored.isEmpty() && refused(c, k.day, kAna);
            if (!k.stored.isEmpty())
                QVERIFY2(WaitFor([&] { return done.count() == 1 && m_session->idle(); }, 10000),
                         qPrintable(QString::fromLatin1(k.what) + ": " + firstMessage()));
            // What was stored first, then what the window showed and said.
            QVERIFY(WaitFor([&] { return m_session->idle(); }));
            QCOMPARE(punchesAt(k.day, time), k.stored);
            QCOMPARE(nameThen, k.nameThen);
            QVERIFY2(shown, qPrintable(QString::fromLatin1(k.what) + ": " + cardField(c)->text()));
            QCOMPARE(nameShown, k.nameShown);
            if (k.stored.isEmpty()) {
                QVERIFY2(refusal, qPrintable(firstMessage()));
                SaveWindowShot(c->Form, "punch_typed_card_refused");
            } else {
                QCOMPARE(m_messages,
                         k.said.isEmpty() ? std::vector<QString>() : std::vector<QString>{k.said});
            }
        }
        c->Modified = false;
        c->Form->CloseWindow();
    }

    // "Fichadas", "Agregar", "Alta continua", today's date, a time typed;
    // Ana's card 9510 typed and Tab: her name shows. Then another card typed
    // and F10 pressed at once, still in the card field. The card is looked
    // up first: the window shows its holder at the punch's instant (nobody,
    // for a card nobody holds then) and the punch is stored on that card.
    // A number nobody holds then whose rows are several offers them in a
    // list: a row chosen there (Down, Enter) finishes the save; the list
    // closed (Esc) stores nothing. Ana's name is never left beside another
    // card.
    void aCardTypedAndF10AtOnce_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("list");      // the save's list: 0 none, 1 a row chosen, 2 closed
        QTest::addColumn<QString>("name");  // shown when it was saved
        QTest::addColumn<QString>("holder");
        QTest::addColumn<int>("minute");  // of the punch, at eleven
        QTest::newRow("his card today") << "9502" << 0 << kName << "pedro" << 1;
        QTest::newRow("a card nobody holds today") << "9501" << 0 << QString() << QString() << 2;
        QTest::newRow("a card of two holders before, a row chosen")
            << "9520" << 1 << QString() << QString() << 3;
        QTest::newRow("a card of two holders before, the list closed")
            << "9520" << 2 << QString() << QString() << 4;
    }
    void aCardTypedAndF10AtOnce() {
        QFETCH(QString, card);
        QFETCH(int, list);
        QFETCH(QString, name);
        QFETCH(QString, holder);
        QFETCH(int, minute);
        if (holder == QStringLiteral("pedro")) holder = QString::fromStdString(m_pedro);
        TControlObjectEMPLOYEE_ACCESSES* c = openFichadasToAdd();
        QVERIFY(c);
        const QDate today = QDate::currentDate();
        const QTime time(11, minute);
        QVERIFY(typeDay(c, today, QString()));
        auto* clock = qobject_cast<QTimeEdit*>(c->ControlByName("ACCESS_DATETIME_TIME"));
        client_test::enter(clock, client_test::TEnter::All);
        client_test::typeInto(clock, time.toString(QStringLiteral("HH:mm:ss")));
        QVERIFY(typeCard(c, QStringLiteral("9510")));
        QCOMPARE(shownName(c), kAna);

        // What the window showed when the save went, and the list offered.
        QString shownCard = QStringLiteral("not saved");
        QString shownHolder;
        QObject scope;
        connect(c, &TControlObject::saved, &scope, [&] {
            shownCard = cardField(c)->text();
            shownHolder = shownName(c);
        });
        int offered = 0;
        if (list) {
            WhenModalShows([&](QWidget* modal) {
                auto* grid = qobject_cast<TFrmGrilla*>(modal);
                TControlObject* select = grid ? grid->ControlObject() : nullptr;
                if (!select || select->Mode != TControlObjectMode::Select ||
                    !WaitFor(
                        [&] {
                            return select->Model && select->Model->rowCount() > 1 &&
                                   client_test::focusIn(grid->FindKey());
                        },
                        10000)) {
                    modal->close();
                    return;
                }
                offered = select->Model->rowCount();
                if (list == 2) {
                    client_test::keyHere(Qt::Key_Escape);
                } else {
                    client_test::keyHere(Qt::Key_Down);
                    client_test::keyHere(Qt::Key_Return);
                }
                if (grid->isVisible()) grid->CloseWindow();
            });
        }
        QLineEdit* edit = cardField(c);
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, card);
        QTest::keyClick(edit, Qt::Key_F10);
        WaitFor([&] { return shownCard != QStringLiteral("not saved") && m_session->idle(); },
                15000);
        QVERIFY(WaitFor([&] { return m_session->idle() && !QApplication::activeModalWidget(); }));
        // What was stored first, then what the window showed and said.
        if (list == 2) {
            QCOMPARE(punchesAt(today, time), QStringList());
            QCOMPARE(shownCard, QStringLiteral("not saved"));
            QCOMPARE(cardField(c)->text(), card);
            QCOMPARE(shownName(c), QString());
        } else {
            QCOMPARE(punchesAt(today, time), QStringList{card + QLatin1Char('/') + holder});
            QCOMPARE(shownCard, card);
            QCOMPARE(shownHolder, name);
        }
        QCOMPARE(offered, list ? 2 : 0);
        QVERIFY2(m_messages.empty(), qPrintable(firstMessage()));
        c->Modified = false;
        c->Form->CloseWindow();
    }
};

QTEST_MAIN(PunchCardTest)
#include "punch_card_test.moc"
