// Field descriptors, the search conditions built from them, the grid model
// over a reply's table and a lookup's reply read as records: no server
// needed.

#include "client/framework/field_descriptor.h"

#include <QSignalSpy>
#include <QtTest>

#include "client/framework/find_where.h"
#include "client/framework/lookup_records.h"
#include "client/framework/mem_table_model.h"

using namespace client;

// Pins down how search columns are described, turned into SQL text and shown in a grid, using
// tables built in memory. The class holds no members, so the slots can run in any order. Where a
// slot has a twin ending in _data, Qt Test calls the twin first and then runs the slot once per
// row, with QFETCH picking the values up by column name. Kinds travel through those rows as plain
// integers and are cast back to TFieldKind. The expected strings are exact, so a change of
// spacing, brackets or wording in the tested functions shows up here.
class FieldDescriptorTest : public QObject {
    Q_OBJECT

  private slots:
    // The fields are added in mixed order on purpose: UUID, NAME, HIDDEN, CITY. The two with a
    // caption and a shown flag come first, keeping their own order, then the key and the hidden
    // one in theirs, which gives NAME, CITY, UUID, HIDDEN.
    void shownFieldsGoFirstInDeclarationOrder() {
        TControlObjectFields fields;
        fields.Add("UUID", {}, {}, 0, {}, field_flags::kKey, 22, TFieldKind::Text);
        fields.Add("NAME", "Nombre", {}, 0, "A.NAME", field_flags::kEditable, 50, TFieldKind::Text);
        fields.Add("HIDDEN", {}, {}, 0, {}, field_flags::kHiddenBound, 0, TFieldKind::Text);
        fields.Add("CITY", "Ciudad", {}, 0, "B.NAME", field_flags::kDisplay, 50, TFieldKind::Text);
        QStringList order;
        for (const auto& f : fields) order << QString::fromStdString(f->Name);
        QCOMPARE(order, QStringList({"NAME", "CITY", "UUID", "HIDDEN"}));
        // Item() counts in the sorted order, not the order of the Add calls: UUID was added first
        // but sits at index 2. The lookup by name ignores case, and an unknown name gives null.
        QVERIFY(fields.FieldByName("uuid") == &fields.Item(2));
        QVERIFY(!fields.FieldByName("MISSING"));
        // A held field starts as an empty text, others null.
        QCOMPARE(fields.FieldByName("UUID")->GetValue().toString(), QString());
        QVERIFY(!fields.FieldByName("UUID")->IsNull());
        QVERIFY(fields.FieldByName("NAME")->IsNull());
        // With false the table prefix is dropped, so "B.NAME" becomes "NAME". A field added
        // without an expression falls back to its own name.
        QCOMPARE(fields.FieldByName("CITY")->ExpressionOf(false), std::string("NAME"));
        QCOMPARE(fields.FieldByName("HIDDEN")->ExpressionOf(true), std::string("HIDDEN"));
    }

    void emptyValuesByKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("unset");      // GetValue before any SetValue
        QTest::addColumn<QVariant>("afterNull");  // GetValue after SetValue(null)
        QTest::newRow("text") << 1 << QVariant(QString()) << QVariant(QString());
        QTest::newRow("boolean") << 2 << QVariant(false) << QVariant(false);
        // Dates and times are the kinds here that start as null, yet setting null on them stores
        // 0. Code that tests for null can therefore tell "not set so far" from "cleared".
        QTest::newRow("date") << 3 << QVariant() << QVariant(0);
        QTest::newRow("time") << 5 << QVariant() << QVariant(0);
        QTest::newRow("integer") << 6 << QVariant(0) << QVariant(0);
        QTest::newRow("currency") << 9 << QVariant(0.0) << QVariant(0);
        QTest::newRow("status") << 14 << QVariant(QString()) << QVariant(QString());
    }
    void emptyValuesByKind() {
        QFETCH(int, kind);
        QFETCH(QVariant, unset);
        QFETCH(QVariant, afterNull);
        TControlObjectFields fields;
        auto& f = fields.Add("F", {}, {}, 0, {}, 0, 0, static_cast<TFieldKind>(kind));
        QCOMPARE(f.GetValue().isNull(), unset.isNull());
        // Values are compared as text, so 0 and 0.0 both read "0" and the type inside the variant
        // is not checked. A null start is left to the check above.
        if (!unset.isNull()) QCOMPARE(f.GetValue().toString(), unset.toString());
        f.SetValue(QVariant());
        QVERIFY(!f.GetValue().isNull());
        QCOMPARE(f.GetValue().toString(), afterNull.toString());
    }

    // Unlike the kinds in the table above, a password ignores a null: after "x" and then null it
    // still holds "x".
    void passwordKeepsItsValueOnNull() {
        TControlObjectFields fields;
        auto& f = fields.Add("PWD", {}, {}, 0, {}, 0, 0, TFieldKind::Password);
        f.SetValue(QStringLiteral("x"));
        f.SetValue(QVariant());
        QCOMPARE(f.GetValue().toString(), QStringLiteral("x"));
    }

    void recordStatusList() {
        TControlObjectFields fields;
        auto& list = fields.AddList("STATUS", "Estado", {}, {}, {}, TFieldKind::Text, {});
        FillRecordStatusList(list);
        // The letter is trimmed before it is looked up, so " A " finds "Activo". A letter outside
        // the list gets a fixed caption instead of an empty one.
        QCOMPARE(list.CaptionOf(" A "), QStringLiteral("Activo"));
        QCOMPARE(list.CaptionOf("X"), QStringLiteral("Desconocido!"));
        QCOMPARE(list.IndexOf("D"), 2);
        QCOMPARE(list.ColourOfCaption("Activo"), QColor(Qt::green));
        QCOMPARE(list.ColourOfCaption("Borrado"), WindowTextColour());
        QCOMPARE(StatusLetterOfCaption("ELIMINADO"), std::string("D"));
        // A deleted row shows "BORRADO", which saves no status at all.
        QCOMPARE(StatusLetterOfCaption(StatusCaptionOfLetter("D")), std::string());
    }

    // The search text becomes a condition the server's guard takes: quoted
    // literals with doubled quotes, ISO dates, "." decimals; a text that does
    // not read as the column's kind adds nothing.
    void searchConditions_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("condition");  // ISO-8859-1 bytes
        QTest::newRow("text") << 1 << "abc" << QByteArray("(UPPER(A.X) LIKE '%ABC%')");
        QTest::newRow("quote") << 1 << "o'brien" << QByteArray("(UPPER(A.X) LIKE '%O''BRIEN%')");
        // The expected byte C9 is the capital É in ISO-8859-1, so the accented letter is raised to
        // upper case too and takes one byte, not the two of UTF-8.
        QTest::newRow("accent") << 1 << QString::fromUtf8("josé")
                                << QByteArray("(UPPER(A.X) LIKE '%JOS\xC9%')");
        // The quote in the text is doubled, so the bracket and the OR after it stay inside the
        // literal and are only characters to search for.
        QTest::newRow("breakout") << 1 << "x') OR (1=1"
                                  << QByteArray("(UPPER(A.X) LIKE '%X'') OR (1=1%')");
        // Day comes before month: 3/2/2024 is 3 February, written as 2024-02-03.
        QTest::newRow("day first") << 3 << "3/2/2024" << QByteArray("(A.X = '2024-02-03')");
        QTest::newRow("iso date") << 3 << "2024-12-31" << QByteArray("(A.X = '2024-12-31')");
        // February has no day 31, so the text is not a date and the column gives no condition; it
        // is not rolled over into March.
        QTest::newRow("no date") << 3 << "31/02/2024" << QByteArray();
        QTest::newRow("date time")
            << 4 << "1/12/2024 7:05" << QByteArray("(A.X = '2024-12-01 07:05:00')");
        QTest::newRow("time") << 5 << "7:05:09" << QByteArray("(A.X = '07:05:09')");
        QTest::newRow("integer") << 6 << " 42 " << QByteArray("(A.X = 42)");
        QTest::newRow("no integer") << 6 << "4 OR 1=1" << QByteArray();
        QTest::newRow("comma decimal") << 7 << "1,5" << QByteArray("(A.X = 1.5)");
        QTest::newRow("point decimal") << 9 << "-2.25" << QByteArray("(A.X = -2.25)");
        QTest::newRow("no number") << 8 << "1,5,6" << QByteArray();
        // A memo column gives no condition even for plain text that a text column would accept.
        QTest::newRow("memo") << 11 << "abc" << QByteArray();
    }
    void searchConditions() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QByteArray, condition);
        TControlObjectFields fields;
        auto& f = fields.Add("X", "X", {}, 0, "A.X", field_flags::kEditable, 50,
                             static_cast<TFieldKind>(kind));
        QCOMPARE(QByteArray::fromStdString(ColumnCondition(f, text)), condition);
    }

    void searchJoinsColumnsAndBaseWhere() {
        TControlObjectFields fields;
        auto& name = fields.Add("NAME", "N", {}, 0, "A.NAME", 0x0e, 50, TFieldKind::Text);
        auto& born = fields.Add("BORN", "B", {}, 0, "A.BORN", 0x0e, 0, TFieldKind::Date);
        QCOMPARE(BuildFindCondition({&name}, "abc", {}),
                 std::string("((UPPER(A.NAME) LIKE '%ABC%'))"));
        // One search text is tried on both columns. As text it is matched as typed; as a date
        // 1/2/2020 reads as 1 February. The column conditions are joined with OR inside their own
        // brackets, so that the base condition, added with AND, limits both.
        QCOMPARE(BuildFindCondition({&name, &born}, "1/2/2020", "A.K = 'Z'"),
                 std::string("((UPPER(A.NAME) LIKE '%1/2/2020%') OR (A.BORN = '2020-02-01')) "
                             "AND (A.K = 'Z')"));
        // When no column can use the text the result is empty, and the base condition is left out
        // as well. A caller must not take the empty string for "the base condition alone".
        QCOMPARE(BuildFindCondition({&born}, "abc", "A.K = 'Z'"), std::string());
    }

    void modelShowsSecretsAsPlaceholderAndChangesByRows() {
        protocol::MemTable table;
        table.addFieldDef({"UUID", protocol::FieldType::String, 22});
        table.addFieldDef({"NAME", protocol::FieldType::String, 50});
        table.addFieldDef({"PASSWORD", protocol::FieldType::String, 50});
        table.addFieldDef({"AMOUNT", protocol::FieldType::Float, 0});
        table.open();
        table.append();
        table.setString(0, "K1");
        table.setString(1, "Ana");
        table.setString(2, "secret");
        table.setFloat(3, 1234.5);
        TMemTableModel model;
        model.SetColumns({{"NAME", "Nombre", TFieldKind::Text},
                          {"PASSWORD", "Clave", TFieldKind::Password, nullptr, true},
                          {"AMOUNT", "Importe", TFieldKind::Currency},
                          {"MISSING", "Nada", TFieldKind::Text}});
        // The model works on this table through the pointer and sees later edits made directly on
        // it, so the table must outlive the model. Declaring it first ensures that here.
        model.SetTable(&table);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.CellText(0, 0), QStringLiteral("Ana"));
        QCOMPARE(model.CellText(0, 1), QString::fromLatin1(kSecretPlaceholder));
        // The sort role gives nothing for a secret column, so sorting by it cannot reveal how the
        // hidden values compare.
        QCOMPARE(model.data(model.index(0, 1), TMemTableModel::kSortRole), QVariant());
        QCOMPARE(model.CellText(0, 2), QStringLiteral("1.234,50"));
        // A column the table does not have shows as empty text.
        QCOMPARE(model.CellText(0, 3), QString());

        // The spies are created after SetTable, so they count only the signals of the row changes
        // below.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        // AppendRow also leaves the new row current in the table, which is why the setString calls
        // that follow fill row 1. The model cannot notice those writes; RowChanged has to announce
        // them.
        const int row = model.AppendRow();
        QCOMPARE(row, 1);
        table.setString(0, "K2");
        table.setString(1, "Bea");
        model.RowChanged(row);
        // FindRow searches the table's fields, so it can use UUID although that is not among the
        // shown columns.
        QCOMPARE(model.FindRow("UUID", "K2"), 1);
        model.RemoveRow(0);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.CellText(0, 0), QStringLiteral("Bea"));
        // A reset would make an attached view drop its selection, so one insert, one change and
        // one removal must be reported as such.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(removed.count(), 1);
    }

    // A lookup's reply read as records: rows of one "UUID" are one record
    // (the first row of it kept, the order kept); rows without a key are
    // records of their own; a table without the column is left whole. The
    // text for several records names the first ten and counts the rest.
    void lookupRowsOfOneKeyAreOneRecord_data() {
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<QStringList>("keys");  // "key:name" per row
        QTest::addColumn<QStringList>("kept");  // names left
        QTest::newRow("one employee, two cards")
            << true << QStringList{"E1:Sosa", "E1:Sosa otra tarjeta"} << QStringList{"Sosa"};
        // The third key is " E1 " with blanks around it; it still counts as E1, so its row is
        // dropped and Sosa and Ruiz remain.
        QTest::newRow("two employees, one with two cards")
            << true << QStringList{"E1:Sosa", "E2:Ruiz", " E1 :Sosa otra"}
            << QStringList{"Sosa", "Ruiz"};
        QTest::newRow("rows without a key")
            << true << QStringList{":Uno", ":Dos"} << QStringList{"Uno", "Dos"};
        QTest::newRow("no key column")
            << false << QStringList{"E1:Uno", "E1:Dos"} << QStringList{"Uno", "Dos"};
    }
    void lookupRowsOfOneKeyAreOneRecord() {
        QFETCH(bool, keyed);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, kept);
        protocol::MemTable rows;
        // Without the key the first column is called CODE. Its values still repeat, which shows
        // that rows are merged by the column's name and not by its position.
        rows.addFieldDef({keyed ? "UUID" : "CODE", protocol::FieldType::String, 22});
        rows.addFieldDef({"NAME", protocol::FieldType::String, 50});
        rows.open();
        for (const QString& row : keys) {
            rows.append();
            rows.setString(0, row.section(':', 0, 0).toStdString());
            rows.setString(1, row.section(':', 1).toStdString());
        }
        // The rows are removed from the table itself, and the return value is the number left. The
        // loop below reads the same table to check which ones stayed and in what order.
        QCOMPARE(KeepOneRowPerRecord(rows), static_cast<size_t>(kept.size()));
        QStringList left;
        for (size_t r = 0; r < rows.rowCount(); ++r)
            left << QString::fromStdString(rows.cellAsString(r, 1));
        QCOMPARE(left, kept);
    }
    void severalRecordsTextNamesTheFirstTen() {
        protocol::MemTable rows;
        rows.addFieldDef({"UUID", protocol::FieldType::String, 22});
        rows.addFieldDef({"NAME", protocol::FieldType::String, 50});
        rows.open();
        QStringList names;
        for (int i = 1; i <= 12; ++i) {
            rows.append();
            rows.setString(0, "K" + std::to_string(i));
            // The trailing blanks must be gone from the message, as the expected names are built
            // without them.
            rows.setString(1, "Pais " + std::to_string(i) + "  ");
            if (i <= 10) names << QStringLiteral("Pais %1").arg(i);
        }
        QCOMPARE(SeveralRecordsText(QStringLiteral("pa"), rows, "NAME"),
                 QString::fromUtf8("Error en Busqueda:\r\"pa\" corresponde a 12 registros: ") +
                     names.join(QStringLiteral(", ")) + QString::fromUtf8(" y 2 más."));
        // The table has no DESCRIPTION column, so the message gives the count alone and ends
        // there, without a list of names.
        QCOMPARE(SeveralRecordsText(QStringLiteral("pa"), rows, "DESCRIPTION"),
                 QStringLiteral("Error en Busqueda:\r\"pa\" corresponde a 12 registros."));
    }
};

QTEST_MAIN(FieldDescriptorTest)
#include "field_descriptor_test.moc"
