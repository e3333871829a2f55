// Grid column layouts: the stored text form, and a layout saved by one user
// through the settings store and restored into a new grid for that user
// only.

#include "client/framework/grid_column_layout.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include "client/session/sys_config_cache.h"
#include "tests/client/support/client_test_accounts.h"

using namespace client;
using namespace client::testing;

namespace {

// Tests how a grid's columns are turned into text, stored per user and put back. ColumnLayoutOf
// reads a column from a view, ColumnLayoutText and ParseColumnLayout convert it, and
// SaveGridColumns and RestoreGridColumns move a whole grid through a settings cache. A save
// reaches the store when the cache is posted, so a later LoadCache sees it. The list below names
// the model's columns by position; the empty name marks a column that is not stored.
const std::vector<std::string> kFields = {"NAME", "CITY", "", "PHONE"};
const char kSettingsKey[] = "/TestGrid";

// Each cell holds "row-column", so its text tells which row a sort has moved there.
void fillModel(QStandardItemModel& model) {
    model.setColumnCount(4);
    for (int r = 0; r < 5; ++r) {
        QList<QStandardItem*> row;
        for (int c = 0; c < 4; ++c) row << new QStandardItem(QStringLiteral("%1-%2").arg(r).arg(c));
        model.appendRow(row);
    }
}

}  // namespace

class GridColumnLayoutTest : public QObject {
    Q_OBJECT

  private slots:
    // SOrd is 0 for unsorted, 1 for ascending and 2 for descending. In the garbage row each bad
    // part falls back alone: "x" is no number, -5 no width and 7 no sort order, while the missing
    // Vis leaves the column visible.
    void textForm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("sortOrder");
        QTest::addColumn<bool>("visible");
        QTest::newRow("first, sorted")
            << "Idx:0;GrpIdx:-1;W:120;SOrd:1;Vis:1;SoIdx:0;" << 0 << 120 << 1 << true;
        QTest::newRow("hidden, descending")
            << "Idx:3;GrpIdx:-1;W:80;SOrd:2;Vis:0;SoIdx:0;" << 3 << 80 << 2 << false;
        QTest::newRow("garbage keeps defaults") << "Idx:x;W:-5;SOrd:7;" << 0 << 0 << 0 << true;
        QTest::newRow("empty") << "" << 0 << 0 << 0 << true;
    }
    void textForm() {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(int, width);
        QFETCH(int, sortOrder);
        QFETCH(bool, visible);
        const GridColumnLayout layout = ParseColumnLayout(text.toStdString());
        QCOMPARE(layout.Index, index);
        QCOMPARE(layout.Width, width);
        QCOMPARE(layout.SortOrder, sortOrder);
        QCOMPARE(layout.Visible, visible);
        // Holds for each row, also for those whose text has no GrpIdx.
        QCOMPARE(layout.GroupIndex, -1);
        // Just the complete texts can be written back unchanged. The last member is the position
        // among the sorted columns, 0 when this column is sorted and -1 when not.
        if (text.startsWith(QStringLiteral("Idx:0;")) || text.startsWith(QStringLiteral("Idx:3;")))
            QCOMPARE(QString::fromStdString(
                         ColumnLayoutText({layout.Index, -1, layout.Width, layout.SortOrder,
                                           layout.Visible, layout.SortOrder ? 0 : -1})),
                     text);
    }

    void savedAndRestoredPerUser() {
        // Declared first and so destroyed last: the server outlives the clients connected to it.
        ServerWorld world;
        QVERIFY(world.ready);
        auto admin = world.connect();
        QVERIFY(admin);
        QVERIFY(LoginSync(*admin, kAdminUser, kAdminPassword));
        QVERIFY(!AddUser(*admin, "Eva Ruiz", "evaruiz", "Clave123").empty());

        QStandardItemModel model;
        fillModel(model);
        std::vector<GridColumnLayout> left;
        {
            QTableView view;
            view.setModel(&model);
            view.setSortingEnabled(true);
            QHeaderView& h = *view.horizontalHeader();
            // moveSection takes visual positions, not column numbers. The order becomes PHONE,
            // NAME, CITY, unnamed, which puts column 1 at position 2, the "Idx:2" expected below.
            h.moveSection(h.visualIndex(3), 0);  // PHONE first
            h.resizeSection(1, 173);
            // A hidden column keeps its place in the order, so CITY is still at 2.
            h.setSectionHidden(0, true);
            view.sortByColumn(1, Qt::DescendingOrder);
            // Read while the view exists; it is gone when the new grid is compared.
            for (int c = 0; c < 4; ++c) left.push_back(ColumnLayoutOf(view, c));
            QCOMPARE(QString::fromStdString(ColumnLayoutText(left[1])),
                     QStringLiteral("Idx:2;GrpIdx:-1;W:173;SOrd:2;Vis:1;SoIdx:0;"));

            auto cache = SysConfigOf(*admin).LoadCache(TSysConfigScope::CurrentUser, kSettingsKey);
            SaveGridColumns(view, kFields, *cache, kSettingsKey);
            // Writes the cached changes to the store; the LoadCache below reads them from there.
            QVERIFY(cache->Post());
        }

        // The same user, a new grid: as it was left (the unnamed column is
        // not stored, so it stays where the others leave it).
        QStandardItemModel fresh;
        fillModel(fresh);
        QTableView again;
        again.setModel(&fresh);
        again.setSortingEnabled(true);
        auto cache = SysConfigOf(*admin).LoadCache(TSysConfigScope::CurrentUser, kSettingsKey);
        RestoreGridColumns(again, kFields, *cache, kSettingsKey);
        // Column 2 is left out because it has no name and therefore no stored layout.
        for (int c : {0, 1, 3}) {
            GridColumnLayout now = ColumnLayoutOf(again, c);
            if (!left[c].Visible) now.Width = left[c].Width;  // hidden: no size to read
            QCOMPARE(ColumnLayoutText(now), ColumnLayoutText(left[c]));
        }
        // The view sorts the model itself, so the model's first row is now the old row 4.
        QCOMPARE(fresh.item(0, 1)->text(), QStringLiteral("4-1"));  // sorted descending

        // Another user finds nothing stored: the grid keeps its defaults.
        auto other = world.connect();
        QVERIFY(other);
        QVERIFY(LoginSync(*other, "EVARUIZ", "Clave123"));
        QTableView theirs;
        // Sharing the model is harmless here: order, width and visibility belong to the view's
        // header.
        theirs.setModel(&fresh);
        auto otherCache = SysConfigOf(*other).LoadCache(TSysConfigScope::CurrentUser, kSettingsKey);
        // Values are read under the selected key, so it is chosen before ReadString; an empty
        // result means that nothing is stored.
        otherCache->SelectKey(GridLayoutKey(kSettingsKey));
        QCOMPARE(otherCache->ReadString("CITY"), std::string());
        RestoreGridColumns(theirs, kFields, *otherCache, kSettingsKey);
        // PHONE is still last and NAME still visible, so nothing of the first user's layout came
        // through.
        QCOMPARE(theirs.horizontalHeader()->visualIndex(3), 3);
        QVERIFY(!theirs.horizontalHeader()->isSectionHidden(0));
    }
};

// Settings are redirected before the application and the test start, ahead of any code that could
// read them.
int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    GridColumnLayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "grid_column_layout_test.moc"
