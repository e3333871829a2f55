// The saved filters of a grid window against a real Server: a filter stored
// in the company database is offered in FilFilter with its rows; applying
// it sends its rows as the list's filter dataset and lists only the rows
// that pass; another session's changes are re-checked by the server (an
// add outside the filter stays out, a row moved out of it leaves the
// list); a changed value releases the button and
// is applied on the next press; the choice, the applied state and the
// values come back when the window opens again; clearing lists everything.
// A table without saved filters offers only "Sin filtros" and sends none.

#include "client/framework/grid_filters.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/mem_table_model.h"
#include "client/net/message_tools.h"
#include "client/session/sys_config_cache.h"
#include "tests/client/support/client_test_accounts.h"

using namespace client;
using namespace client::testing;

namespace {

// The holidays of the year, a list whose server merges saved filters.
class THolidaysYear final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectHOLIDAYS_YEAR";
    THolidaysYear() : TControlObject(kClassName) {
        InsertCommand = "HOLIDAYS_YEAR_ADD";
        UpdateCommand = "HOLIDAYS_YEAR_UPDATE";
        DeleteCommand = "HOLIDAYS_YEAR_DELETE";
        InfoCommand = "HOLIDAYS_YEAR_INFO";
        BrowseCaption = QStringLiteral("Feriados");
        AddKeyField("UUID");
        AddTextField("DESCRIPTION", "Descripción");
        AddField("DAY_DATE", "Fecha", {}, 0, {}, field_flags::kEditable, 0, TFieldKind::Date);
    }
};

class TAddressKinds final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectADDRESS_KINDS";
    TAddressKinds() : TControlObject(kClassName) {
        InsertCommand = "ADDRESS_KINDS_ADD";
        InfoCommand = "ADDRESS_KINDS_INFO";
        AddKeyField("UUID");
        AddTextField("DESCRIPTION", "Descripción");
    }
};

std::unique_ptr<TBaseClient> session(const ServerWorld& world) {
    return LoggedInClient(world, kAdminUser, kAdminPassword);
}

// Runs statements through the SQL gateway in one transaction, committed.
bool execSql(TBaseClient& c, const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) {
        c.RequestMessage().Clear();
        c.RequestMessage().SetAsString("TRANSACTION_UUID", "FILTERS");
        c.RequestMessage().SetAsString("SQL", sql);
        c.RequestMessage().SetAsInteger("PARAMCOUNT", 0);
        if (!c.QueryServerSync("SQL_EXEC", 10)) return false;
    }
    c.RequestMessage().Clear();
    c.RequestMessage().SetAsString("TRANSACTION_UUID", "FILTERS");
    return c.QueryServerSync("SQL_COMMIT", 10);
}

// "Entre fechas" on DAY_DATE: from, AND, to (saved values 1-31 March 2026).
const std::vector<std::string> kDateRangeFilter = {
    "INSERT INTO SYSTEM_FILTERS (UUID, PARENT_NAME, NAME, FILTER_KIND, STATUS) VALUES "
    "('FTEST_RANGE', '/HOLIDAYS_YEAR', 'Entre fechas', 'S', 'A')",
    "INSERT INTO SYSTEM_FILTERS_DETAIL (SYSTEM_FILTER_UUID, ITEM_ORDER, PARENT_NAME, ITEM_KIND, "
    "ITEM_VALUES, LAST_VALUE, ITEM_FIELD, FIELD_KIND) VALUES ('FTEST_RANGE', 0, "
    "'/HOLIDAYS_YEAR', 'C', '4', 'D01032026', 'DAY_DATE', 'D')",
    "INSERT INTO SYSTEM_FILTERS_DETAIL (SYSTEM_FILTER_UUID, ITEM_ORDER, PARENT_NAME, ITEM_KIND, "
    "ITEM_VALUES, ITEM_FIELD) VALUES ('FTEST_RANGE', 1, '/HOLIDAYS_YEAR', 'E', '1', '')",
    "INSERT INTO SYSTEM_FILTERS_DETAIL (SYSTEM_FILTER_UUID, ITEM_ORDER, PARENT_NAME, ITEM_KIND, "
    "ITEM_VALUES, LAST_VALUE, ITEM_FIELD, FIELD_KIND) VALUES ('FTEST_RANGE', 2, "
    "'/HOLIDAYS_YEAR', 'C', '6', 'D31032026', 'DAY_DATE', 'D')",
};

std::string addHoliday(TBaseClient& c, const std::string& description, int month, int day) {
    c.RequestMessage().Clear();
    c.RequestMessage().SetAsString("DESCRIPTION", description);
    c.RequestMessage().SetAsDateTime("DAY_DATE", protocol::DateTime::fromDate(2026, month, day));
    if (!c.QueryServerSync("HOLIDAYS_YEAR_ADD", 10)) return {};
    return c.ReplyMessage().GetAsString("UUID");
}

template <class T>
TControlObject* openGrid() {
    TControlObject* grid = TControlObject::Browse(ClassOf<T>(), nullptr, -1, true);
    if (!grid) return nullptr;
    QSignalSpy lists(grid, &TControlObject::listApplied);
    if (!WaitFor([&] { return lists.count() >= 1; })) return nullptr;
    return grid;
}

template <class W>
W* part(TControlObject* grid, const char* name) {
    return qobject_cast<W*>(grid->ControlByName(name));
}

QAction* showFilters(TControlObject* grid) {
    return grid->Form->findChild<QAction*>(QStringLiteral("TBTFILTERS"));
}

// The descriptions the grid lists, sorted.
QStringList listed(TControlObject* grid) {
    QStringList names;
    for (int r = 0; r < grid->Model->rowCount(); ++r) names << grid->Model->CellText(r, 0);
    names.sort();
    return names;
}

// The filter dataset (dataset 0) of the newest pending request, as
// "FIELD|KIND|EXPRESSION|VALUE" rows; "-" when it carries none.
QStringList sentFilter(TBaseClient& c) {
    TQueryServerQueue& queue = c.Queue();
    if (queue.Count() == 0) return {QStringLiteral("no request")};
    protocol::TClientServerMessage& request = queue.Items(queue.Count() - 1)->Request;
    if (request.DatasetCount() == 0 || request.Dataset(0).fieldCount() == 0)
        return {QStringLiteral("-")};
    protocol::MemTable& rows = request.Dataset(0);
    QStringList out;
    for (size_t r = 0; r < rows.rowCount(); ++r) {
        QStringList cells;
        for (int f = 0; f < 4; ++f) cells << QString::fromStdString(rows.cellAsString(r, f));
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

QStringList dates(TControlObject* grid) {
    QStringList out;
    for (QDateEdit* e : part<QWidget>(grid, "FilPanel")->findChildren<QDateEdit*>())
        out << e->date().toString(QStringLiteral("dd/MM/yyyy"));
    return out;
}

bool closeWindow(TControlObject* grid) {
    QPointer<QWidget> window = grid->Form;
    window->close();
    return WaitFor([&] { return !window; });
}

}  // namespace

class GridFiltersTest : public QObject {
    Q_OBJECT

    std::vector<QString> m_messages;

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
    }
    void init() { m_messages.clear(); }

    void aSavedFilterNarrowsTheListFollowsPushesAndIsRestored() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto me = session(world);
        auto other = session(world);
        QVERIFY(me && other);
        QVERIFY2(execSql(*me, kDateRangeFilter),
                 qPrintable(fromWire(me->ReplyMessage().GetAsString("ERROR_MSG"))));
        SetCurrentClient(me.get());
        for (auto [name, month, day] :
             {std::tuple{"Enero", 1, 5}, std::tuple{"Marzo A", 3, 10}, std::tuple{"Abril", 4, 10}})
            QVERIFY(!addHoliday(*me, name, month, day).empty());

        TControlObject* grid = openGrid<THolidaysYear>();
        QVERIFY(grid);
        auto* box = part<QComboBox>(grid, "FilFilter");
        auto* status = part<QToolButton>(grid, "FilStatus");
        auto* bar = part<QWidget>(grid, "FilterPanel");
        QVERIFY(box && status && bar);
        QCOMPARE(box->itemText(0), QStringLiteral("Sin filtros"));
        const int range = box->findText(QStringLiteral("Entre fechas"));
        QVERIFY(range > 0);
        QCOMPARE(box->currentIndex(), 0);
        QVERIFY(!status->isEnabled());
        QCOMPARE(listed(grid).size(), 3);

        // TBTFILTERS shows the bar; choosing the filter builds its two rows.
        QVERIFY(bar->isHidden());
        showFilters(grid)->trigger();
        QVERIFY(!bar->isHidden());
        box->setCurrentIndex(range);
        QVERIFY(status->isEnabled() && !status->isChecked());
        QVERIFY(!part<QWidget>(grid, "FilPanel")->isHidden());
        QStringList labels;
        for (QLabel* l : part<QWidget>(grid, "FilPanel")->findChildren<QLabel*>())
            labels << l->text();
        QCOMPARE(labels, (QStringList{"Fecha Inicial:", "Fecha final:"}));
        QCOMPARE(dates(grid), (QStringList{"01/03/2026", "31/03/2026"}));

        // Pressing applies it: three rows sent, one holiday listed.
        QSignalSpy lists(grid, &TControlObject::listApplied);
        status->click();
        QCOMPARE(sentFilter(*me),
                 (QStringList{"DAY_DATE|1|4|D01032026", "|0|0|1", "DAY_DATE|1|6|D31032026"}));
        QVERIFY(WaitFor([&] { return lists.count() == 1; }));
        QCOMPARE(listed(grid), QStringList{"Marzo A"});
        QCOMPARE(ImageIndexOf(status), kFilterImageOn);
        QCOMPARE(ImageIndexOf(showFilters(grid)), kFilterImageOn);

        // Another session's adds: the one outside the filter stays out.
        QVERIFY(!addHoliday(*other, "Abril B", 4, 20).empty());
        const std::string marzoB = addHoliday(*other, "Marzo B", 3, 20);
        QVERIFY(!marzoB.empty());
        QVERIFY(WaitFor([&] { return listed(grid).size() == 2; }));
        QCoreApplication::processEvents();
        QCOMPARE(listed(grid), (QStringList{"Marzo A", "Marzo B"}));
        QCOMPARE(grid->Model->CellText(grid->CurrentRow(), 0), QStringLiteral("Marzo A"));
        // A picture of the filtered grid, when asked for.
        if (const QString shots = qEnvironmentVariable("QUILTERA_SHOT_DIR"); !shots.isEmpty()) {
            QWidget* window = grid->Form->window();
            window->resize(1100, 700);
            window->show();
            QVERIFY(window->grab().save(QDir(shots).filePath("grid-filter.png")));
        }

        // Moved out of the range elsewhere, it leaves the filtered list.
        other->RequestMessage().Clear();
        other->RequestMessage().SetAsString("UUID", marzoB);
        other->RequestMessage().SetAsString("DESCRIPTION", "Junio B");
        other->RequestMessage().SetAsDateTime("DAY_DATE",
                                              protocol::DateTime::fromDate(2026, 6, 25));
        QVERIFY(other->QueryServerSync("HOLIDAYS_YEAR_UPDATE", 10));
        QVERIFY(WaitFor([&] { return listed(grid).size() == 1; }));
        QCOMPARE(listed(grid), QStringList{"Marzo A"});

        // A changed value releases the button; the next press applies it.
        part<QWidget>(grid, "FilPanel")
            ->findChildren<QDateEdit*>()
            .at(1)
            ->setDate(QDate(2026, 4, 30));
        QVERIFY(!status->isChecked());
        QCOMPARE(ImageIndexOf(status), kFilterImageIdle);
        QCOMPARE(listed(grid).size(), 1);  // the list stays as it was
        status->click();
        QCOMPARE(sentFilter(*me).last(), QStringLiteral("DAY_DATE|1|6|D30042026"));
        QVERIFY(WaitFor([&] { return listed(grid).size() == 3; }));
        QCOMPARE(listed(grid), (QStringList{"Abril", "Abril B", "Marzo A"}));

        // Reopened: the same filter, applied, with its new value.
        QVERIFY(closeWindow(grid));
        grid = openGrid<THolidaysYear>();
        QVERIFY(grid);
        box = part<QComboBox>(grid, "FilFilter");
        status = part<QToolButton>(grid, "FilStatus");
        QCOMPARE(box->currentIndex(), range);
        QVERIFY(status->isEnabled() && status->isChecked());
        QCOMPARE(ImageIndexOf(status), kFilterImageOn);
        QVERIFY(showFilters(grid)->isChecked());
        QVERIFY(!part<QWidget>(grid, "FilterPanel")->isHidden());
        QCOMPARE(dates(grid), (QStringList{"01/03/2026", "30/04/2026"}));
        QCOMPARE(listed(grid).size(), 3);

        // A select window of the table opens filtered too, through the search.
        QStringList selectListed;
        int selectImage = -1;
        std::string selectWhere;
        QTimer poll;  // until the modal window is up, at most 10 s
        int polls = 0;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, [&] {
            auto* select = qobject_cast<TBaseForm*>(QApplication::activeModalWidget());
            if ((!select || !select->ControlObject()) && ++polls < 500) return;
            poll.stop();
            if (!select || !select->ControlObject()) return;
            TControlObject* c = select->ControlObject();
            selectImage = ImageIndexOf(part<QToolButton>(c, "FilStatus"));
            if (WaitFor([&] { return c->Model->rowCount() > 0; })) selectListed = listed(c);
            // Released there, the filter goes and the window's own restriction stays.
            c->BaseWhere = "A.DESCRIPTION <> 'Enero'";
            part<QToolButton>(c, "FilStatus")->click();
            TQueryServerQueue& queue = me->Queue();
            if (queue.Count() > 0)
                selectWhere = queue.Items(queue.Count() - 1)->Request.GetAsString("WHERE");
            select->close();
        });
        poll.start();
        std::string chosen;
        TControlObject::Find(ClassOf<THolidaysYear>(), nullptr, {}, &chosen);
        QCOMPARE(selectImage, kFilterImageOn);
        QCOMPARE(selectListed.size(), 3);  // all five without the filter
        QCOMPARE(selectWhere, std::string("(A.DESCRIPTION <> 'Enero')"));

        // Released: everything again; "Sin filtros" disables the button.
        QSignalSpy cleared(grid, &TControlObject::listApplied);
        status->click();
        QCOMPARE(sentFilter(*me), QStringList{"-"});
        QVERIFY(WaitFor([&] { return cleared.count() == 1; }));
        QCOMPARE(listed(grid).size(), 5);
        QCOMPARE(ImageIndexOf(status), kFilterImageOff);
        box->setCurrentIndex(0);
        QVERIFY(!status->isEnabled());
        QVERIFY(part<QWidget>(grid, "FilPanel")->isHidden());

        // Not applied, a push is merged here without asking the server.
        QVERIFY(!addHoliday(*other, "Junio", 6, 20).empty());
        QVERIFY(WaitFor([&] { return listed(grid).size() == 6; }));
        QVERIFY(closeWindow(grid));
        grid = openGrid<THolidaysYear>();
        QVERIFY(grid);
        QCOMPARE(part<QComboBox>(grid, "FilFilter")->currentIndex(), 0);
        QVERIFY(!part<QToolButton>(grid, "FilStatus")->isChecked());
        QCOMPARE(listed(grid).size(), 6);
        QVERIFY(closeWindow(grid));
        QVERIFY2(
            m_messages.empty(),
            qPrintable(QStringList(m_messages.begin(), m_messages.end()).join(QLatin1Char('|'))));
        SetCurrentClient(nullptr);
    }

    void aTableWithoutSavedFiltersOffersOnlyNoFilter() {
        ServerWorld world;
        QVERIFY(world.ready);
        auto me = session(world);
        QVERIFY(me);
        SetCurrentClient(me.get());
        TControlObject* grid = TControlObject::Browse(ClassOf<TAddressKinds>(), nullptr, -1, true);
        QVERIFY(grid);
        QCOMPARE(sentFilter(*me), QStringList{"-"});
        auto* box = part<QComboBox>(grid, "FilFilter");
        QVERIFY(box);
        QCOMPARE(box->count(), 1);
        QCOMPARE(box->itemText(0), QStringLiteral("Sin filtros"));
        QVERIFY(!part<QToolButton>(grid, "FilStatus")->isEnabled());
        QVERIFY(part<QWidget>(grid, "FilPanel")->isHidden());
        QVERIFY(closeWindow(grid));
        SetCurrentClient(nullptr);
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    GridFiltersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "grid_filters_test.moc"
