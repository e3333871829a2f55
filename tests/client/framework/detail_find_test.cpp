// Find-as-you-type over a detail grid, against a real Server: entering an
// empty grid starts a row; a typed text is searched in the linked table and
// the owner fills the row from the answer; a text that finds nothing fails
// the search and leaves no row behind; grid windows keep the grid
// read-only.

#include <QFocusEvent>
#include <QTableView>
#include <QtTest>

#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/control_object_detail_find.h"
#include "client/framework/mem_table_model.h"
#include "tests/client/support/client_test_session.h"

using namespace client;
using namespace client::testing;

namespace {

class TKindGroup final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectKIND_GROUP";
    TKindGroup() : TControlObject(kClassName) {}
};

// A member grid: the key and the searched description.
struct MemberGrid {
    MemberGrid() : model(&view) {
        table.addFieldDef({"PHONE_KIND_UUID", protocol::FieldType::String, 22});
        table.addFieldDef({"DESCRIPTION", protocol::FieldType::String, 50});
        model.SetColumns({{"DESCRIPTION", QStringLiteral("Tipo")}});
        model.SetTable(&table);
        view.setModel(&model);
    }
    QStringList shown() const {
        QStringList rows;
        for (int r = 0; r < model.rowCount(); ++r) rows << model.CellText(r, 0);
        return rows;
    }
    protocol::MemTable table;
    QTableView view;
    TMemTableModel model;
};

// The owner's handler: one row found fills the grid's row.
void fillFromReply(TControlObjectDetailFindColumn& column, int row,
                   protocol::TClientServerMessage& reply) {
    if (reply.DatasetCount() == 0 || reply.Dataset(0).rowCount() != 1) return;
    const protocol::MemTable& found = reply.Dataset(0);
    protocol::MemTable& table = *column.Model()->Table();
    table.moveTo(static_cast<size_t>(row));
    table.setString(table.fieldIndex("PHONE_KIND_UUID"),
                    found.cellAsString(0, found.fieldIndex("UUID")));
    table.setString(table.fieldIndex("DESCRIPTION"),
                    found.cellAsString(0, found.fieldIndex("DESCRIPTION")));
}

}  // namespace

class DetailFindTest : public QObject {
    Q_OBJECT

    std::vector<QString> m_messages;

  private slots:
    void initTestCase() {
        SetMessageSink([this](const QString&, const QString& text) { m_messages.push_back(text); });
    }

    void typedTextsFindTheirRowOrLeaveNone() {
        ServerWorld world;
        QVERIFY(world.ready);
        Session s(world);
        QVERIFY(s.loggedIn);
        const std::string fax = s.add("PHONE_KINDS_ADD", {{"DESCRIPTION", "Fax"}});
        QVERIFY(!fax.empty());

        TKindGroup owner;
        owner.Mode = TControlObjectMode::Modify;
        MemberGrid grid;
        TControlObjectDetailFindColumn& column =
            owner.AddDetailFindColumn(&grid.view, nullptr, nullptr, "PHONE_KINDS_SEARCH",
                                      "PHONE_KINDS_INFO", "DESCRIPTION", "PHONE_KIND_UUID");
        column.OnSuccess = fillFromReply;
        QCOMPARE(grid.model.EditableColumn(), 0);

        // Entering the empty grid starts a row in the search column.
        QFocusEvent focusIn(QEvent::FocusIn);
        QCoreApplication::sendEvent(&grid.view, &focusIn);
        QCOMPARE(grid.model.rowCount(), 1);
        QVERIFY(grid.model.flags(grid.model.index(0, 0)) & Qt::ItemIsEditable);

        // A text found once fills the row through the owner.
        QVERIFY(grid.model.setData(grid.model.index(0, 0), QStringLiteral("fax"), Qt::EditRole));
        QVERIFY(WaitFor([&] { return s.idle(); }));
        QCoreApplication::processEvents();
        QCOMPARE(grid.shown(), QStringList{"Fax"});
        QCOMPARE(grid.table.cellAsString(0, 0), fax);
        QVERIFY(m_messages.empty());

        // A text the server does not find is a failed search: the box, and
        // the typed row goes. A listed (keyed) row takes no typing at all.
        QVERIFY(!(grid.model.flags(grid.model.index(0, 0)) & Qt::ItemIsEditable));
        const int row = grid.model.AppendRow();
        QVERIFY(
            grid.model.setData(grid.model.index(row, 0), QStringLiteral("ninguno"), Qt::EditRole));
        QVERIFY(WaitFor([&] { return !m_messages.empty() && s.idle(); }));
        QCoreApplication::processEvents();
        QVERIFY(m_messages.front().contains(QStringLiteral("No se ha encontrado")));
        QCOMPARE(grid.shown(), QStringList{"Fax"});
    }

    void gridWindowsKeepTheGridReadOnly() {
        TKindGroup owner;  // browse mode
        MemberGrid grid;
        owner.AddDetailFindColumn(&grid.view, nullptr, nullptr, "PHONE_KINDS_SEARCH",
                                  "PHONE_KINDS_INFO", "DESCRIPTION", "PHONE_KIND_UUID");
        QFocusEvent focusIn(QEvent::FocusIn);
        QCoreApplication::sendEvent(&grid.view, &focusIn);
        QCOMPARE(grid.model.rowCount(), 0);
        grid.table.open();
        grid.model.AppendRow();
        QVERIFY(!(grid.model.flags(grid.model.index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(!grid.model.setData(grid.model.index(0, 0), QStringLiteral("x"), Qt::EditRole));
    }
};

int main(int argc, char** argv) {
    UseTemporarySettings();
    QApplication app(argc, argv);
    DetailFindTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "detail_find_test.moc"
