/*
 * Exercises the binary form of a table from both ends: TDtsStreamConverter saves and loads a
 * MemTable, and DatasetImageWriter produces the same bytes from loose cells. An image starts with
 * a byte that tells whether the table was open, then flags, optional field definitions, a row
 * count and the cells. Saving leaves the stream at its end, so a stream is rewound before loading.
 * Further tests hold the bytes fixed, charge what a load builds to a memory budget, and require
 * that refused images leave the target's rows alone.
 */
#include "protocol/dataset_image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "protocol/errors.h"

namespace protocol {
namespace {

// Saves, rewinds and loads into a fresh table. The check on remaining bytes catches a reader that
// stops early even when the rows it gave look right.
MemTable roundTrip(MemTable& table, uint8_t flags = kMessageDatasetFlags) {
    ByteStream stream;
    TDtsStreamConverter converter;
    converter.SaveToStream(table, stream, flags);
    stream.seek(0);
    MemTable back;
    converter.LoadFromStream(stream, back);
    EXPECT_EQ(stream.remaining(), 0u);
    return back;
}

TEST(DatasetImage, NeverOpenedIsOneZeroByte) {
    MemTable table;
    ByteStream stream;
    TDtsStreamConverter().SaveToStream(table, stream, kMessageDatasetFlags);
    EXPECT_EQ(stream.toVector(), std::vector<uint8_t>{0});
    stream.seek(0);
    MemTable back;
    TDtsStreamConverter().LoadFromStream(stream, back);
    EXPECT_FALSE(back.active());
}

TEST(DatasetImage, EveryValueClassRoundTrips) {
    // value goes in and expected must come out. They differ only for Currency, which keeps four
    // decimals: 1.23456 returns as 1.2346. The Memo of 70,000 characters is longer than a 16-bit
    // length could express.
    struct Column {
        FieldType type;
        CellValue value;
        CellValue expected;
    } columns[] = {
        {FieldType::String, std::string("texto \xF1"), std::string("texto \xF1")},
        {FieldType::SmallInt, int64_t{-7}, int64_t{-7}},
        {FieldType::Integer, int64_t{2147483647}, int64_t{2147483647}},
        {FieldType::Word, int64_t{65535}, int64_t{65535}},
        {FieldType::AutoInc, int64_t{12}, int64_t{12}},
        {FieldType::Boolean, true, true},
        {FieldType::Float, 3.25, 3.25},
        {FieldType::Currency, 1.23456, 1.2346},
        {FieldType::BCD, 99.99, 99.99},
        {FieldType::Date, 45322.0, 45322.0},
        {FieldType::Time, 0.5, 0.5},
        {FieldType::DateTime, 45322.75, 45322.75},
        {FieldType::LargeInt, int64_t{1} << 40, int64_t{1} << 40},
        {FieldType::Memo, std::string(70000, 'm'), std::string(70000, 'm')},
        {FieldType::Blob, std::string("\0\1\2\xFF", 4), std::string("\0\1\2\xFF", 4)},
        {FieldType::FixedChar, std::string("A"), std::string("A")},
        {FieldType::SQLTimeStamp, std::string("2024-01-31"), std::string("2024-01-31")},
    };
    MemTable table;
    for (size_t i = 0; i < std::size(columns); ++i)
        table.addFieldDef({"F" + std::to_string(i), columns[i].type, 10, i == 0});
    table.open();
    table.append();
    for (size_t i = 0; i < std::size(columns); ++i) table.setCell(0, int(i), columns[i].value);
    // Appended and left untouched, so every cell of this second row must come back as NULL.
    table.append();  // a row of NULLs

    MemTable back = roundTrip(table);
    ASSERT_EQ(back.fieldCount(), int(std::size(columns)));
    ASSERT_EQ(back.rowCount(), 2u);
    EXPECT_EQ(back.recNo(), 0u);
    for (size_t i = 0; i < std::size(columns); ++i) {
        const FieldDef& def = back.field(int(i));
        EXPECT_EQ(def.type, columns[i].type) << i;
        EXPECT_EQ(def.size, 10);
        EXPECT_EQ(def.required, i == 0);
        EXPECT_EQ(back.cell(0, int(i)), columns[i].expected) << def.name;
        // Index 0 of the cell variant is the empty alternative, which stands for NULL.
        EXPECT_TRUE(back.cell(1, int(i)).index() == 0) << def.name;
    }
}

// The byte form is fixed: every value class, NULLs, an empty text, a
// LargeInt written as a double, a Currency rounded to 4 decimals.
TEST(DatasetImage, ByteFormIsFixed) {
    MemTable t;
    t.addFieldDef({"S", FieldType::String, 5, true});
    t.addFieldDef({"I", FieldType::Integer});
    t.addFieldDef({"B", FieldType::Boolean});
    t.addFieldDef({"F", FieldType::Float});
    t.addFieldDef({"C", FieldType::Currency});
    t.addFieldDef({"D", FieldType::DateTime});
    t.addFieldDef({"L", FieldType::LargeInt});
    t.addFieldDef({"M", FieldType::Memo});
    t.addFieldDef({"W", FieldType::SmallInt});
    t.open();
    t.append();
    t.setString(0, "ab\xF1");
    t.setInteger(1, -2);
    t.setBoolean(2, true);
    t.setFloat(3, 0.1);
    // Rounded to 12.3457 on the way out, so the fixed bytes depend on the rounding as well as on
    // the layout.
    t.setFloat(4, 12.34567);
    t.setFloat(5, 45322.25);
    // Large integers travel as doubles; 2 to the power 41 is represented exactly, so this value
    // loses nothing.
    t.setInteger(6, int64_t{1} << 41);
    t.setString(7, "");
    t.setInteger(8, 7);
    t.append();  // NULLs
    t.append();
    // Only four of the nine fields are set in this row; the others stay NULL, so values and NULLs
    // alternate within one row.
    t.setString(0, "x");
    t.setBoolean(2, false);
    t.setInteger(6, -1);
    t.setString(7, "memo");
    const std::string expected =
        "01000101000000000009000000010000005306000000537472696E670500000001010000004907000000"
        "496E74656765720000000000010000004207000000426F6F6C65616E000000000001000000460500000046"
        "6C6F6174000000000001000000430800000043757272656E637900000000000100000044080000004461"
        "746554696D650000000000010000004C080000004C61726765496E740000000000010000004D04000000"
        "4D656D6F0000000000010000005708000000536D616C6C496E7400000000000300000000030000006162"
        "F100FEFFFFFF0001009A9999999999B93F0054742497FFB0284000000000004821E64000000000000000"
        "80420000000000000700000001010101010101010100010000007801000001010100000000000000F0BF"
        "00040000006D656D6F01";
    ByteStream stream;
    TDtsStreamConverter().SaveToStream(t, stream, kMessageDatasetFlags);
    std::string hex;
    for (uint8_t b : stream.bytes()) {
        // High half of the byte first, then the low half: 0xF1 becomes F1.
        hex += "0123456789ABCDEF"[b >> 4];
        hex += "0123456789ABCDEF"[b & 15];
    }
    EXPECT_EQ(hex, expected);
    stream.seek(0);
    MemTable back;
    TDtsStreamConverter().LoadFromStream(stream, back);
    ByteStream again;
    TDtsStreamConverter().SaveToStream(back, again, kMessageDatasetFlags);
    // Load and save again: the rounded and converted values must be stable, giving the same bytes
    // the second time.
    EXPECT_EQ(again.bytes(), stream.bytes());
}

// A table of every value class over several 64-row spans, with NULLs and
// texts of varied lengths drawn from a fixed seed; its images (from the first
// row, from row 70, without field definitions) keep their fingerprints.
MemTable mixedTable(int rows) {
    // Fields are handled by position in the switch below, so the order of this type list and the
    // case numbers belong together.
    MemTable t;
    const FieldType types[] = {FieldType::String,   FieldType::Integer, FieldType::Boolean,
                               FieldType::Float,    FieldType::BCD,     FieldType::Date,
                               FieldType::LargeInt, FieldType::Memo,    FieldType::Word};
    for (size_t i = 0; i < std::size(types); ++i)
        t.addFieldDef({"F" + std::to_string(i), types[i], 40});
    t.open();
    uint64_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Uses the upper 31 bits, since the low bits of such a generator repeat in short cycles.
        // The result stays below 2 to the power 31.
        return uint32_t(seed >> 33);
    };
    for (int r = 0; r < rows; ++r) {
        t.append();
        for (int f = 0; f < int(std::size(types)); ++f) {
            // A NULL consumes one draw and a value two. Adding, removing or reordering a draw
            // changes all later cells and with them the expected fingerprints.
            if (next() % 4 == 0) continue;  // NULL
            const uint32_t v = next();
            switch (f) {
                case 0:
                case 7:
                    // Lengths run from 0 to 40, the declared size, so empty texts occur as well.
                    t.setString(f, std::string(v % 41, char('A' + v % 26)));
                    break;
                case 2:
                    t.setBoolean(f, v & 1);
                    break;
                case 3:
                case 4:
                    t.setFloat(f, int32_t(v) / 1000.0);
                    break;
                case 5:
                    t.setFloat(f, 40000 + v % 10000);
                    break;
                case 6:
                    // v is below 2 to the power 31, so its square stays below 2 to the power 62
                    // and fits an int64 with either sign.
                    t.setInteger(f, int64_t(v) * int64_t(v) * (v & 1 ? -1 : 1));
                    break;
                default:
                    t.setInteger(f, int64_t(v % 100000) - 50000);
                    break;
            }
        }
    }
    return t;
}

// The FNV-1a hash over the bytes, with the size mixed in at the end. The multiplication is meant
// to wrap, which is well defined for unsigned numbers.
uint64_t fingerprint(const ByteStream& s) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : s.bytes()) h = (h ^ b) * 1099511628211ull;
    return h ^ s.size();
}

TEST(DatasetImage, LargerImagesKeepTheirBytes) {
    MemTable t = mixedTable(300);
    struct Case {
        uint8_t flags;
        size_t fromRow;
        uint64_t expected;
    } cases[] = {
        {kMessageDatasetFlags, 0, 10917269586779362035ull},
        {dfKeepPosition, 70, 14791378654027034977ull},
        {dfNoFieldDefs | dfFromFirst, 0, 16851731160499344183ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        // The row matters just for the case without dfFromFirst: starting at row 70 of 300, its
        // image holds 230 rows.
        t.moveTo(c.fromRow);
        ByteStream s;
        // The cast passes the table as const, so saving must work without a mutable table.
        TDtsStreamConverter().SaveToStream(static_cast<const MemTable*>(&t), s, c.flags);
        EXPECT_EQ(fingerprint(s), c.expected);
    }
}

// Zero means no value in a Date column but is an ordinary number in a Float column. The same
// stored 0 therefore comes back as NULL in the first field and as 0 in the second.
TEST(DatasetImage, ZeroDateReadsAsNull) {
    MemTable table;
    table.addFieldDef({"D", FieldType::Date});
    table.addFieldDef({"F", FieldType::Float});
    table.open();
    table.append();
    table.setFloat(0, 0);
    table.setFloat(1, 0);
    MemTable back = roundTrip(table);
    EXPECT_TRUE(back.isNull(0));
    EXPECT_FALSE(back.isNull(1));
}

TEST(DatasetImage, TypeNamesReadAsTheirFirstNumber) {
    // A type does not always survive the trip: OraTimeStamp returns as SQLTimeStamp and
    // OraInterval as String, while SQLTimeStamp returns unchanged.
    for (auto [written, read] : {std::pair{FieldType::OraTimeStamp, FieldType::SQLTimeStamp},
                                 std::pair{FieldType::OraInterval, FieldType::String},
                                 std::pair{FieldType::SQLTimeStamp, FieldType::SQLTimeStamp}}) {
        MemTable table;
        table.addFieldDef({"X", written, 5});
        table.open();
        EXPECT_EQ(roundTrip(table).field(0).type, read);
    }
}

TEST(DatasetImage, WithoutFromFirstWritesFromTheCurrentRow) {
    MemTable table;
    table.addFieldDef({"N", FieldType::Integer});
    table.open();
    for (int i = 0; i < 5; ++i) {
        table.append();
        table.setInteger(0, i);
    }
    // With flags 0 the image begins at the cursor: rows 3 and 4 of five, hence two rows, the first
    // holding 3.
    table.moveTo(3);
    MemTable back = roundTrip(table, 0);
    ASSERT_EQ(back.rowCount(), 2u);
    EXPECT_EQ(back.cellAsInteger(0, 0), 3);
}

TEST(DatasetImage, NoFieldDefsReadsIntoTheTargetsFields) {
    MemTable table;
    table.addFieldDef({"N", FieldType::Integer});
    table.open();
    table.append();
    table.setInteger(0, 11);
    ByteStream stream;
    TDtsStreamConverter().SaveToStream(table, stream, dfNoFieldDefs | dfFromFirst);
    stream.seek(0);
    // Without definitions in the image the target must already be open with fields of its own. The
    // cells are matched by position: the source calls the field N, the target M.
    MemTable target;
    target.addFieldDef({"M", FieldType::Integer});
    target.open();
    TDtsStreamConverter().LoadFromStream(stream, target);
    ASSERT_EQ(target.rowCount(), 1u);
    EXPECT_EQ(target.asInteger(0), 11);
}

// Rows read into a table that holds rows already: a refused image (cut in
// the middle of a text, or past the budget for its texts) leaves the rows and
// the texts the table had, and nothing of its own; a whole image then adds
// its rows behind them.
TEST(DatasetImage, RefusedImageLeavesAFilledTableAsItWas) {
    MemTable table;
    table.addFieldDef({"ID", FieldType::Integer});
    table.addFieldDef({"NAME", FieldType::String, 40});
    table.open();
    for (int i = 0; i < 3; ++i) {
        table.append();
        table.setInteger(0, i);
        table.setString(1, "nombre " + std::to_string(i));
    }
    ByteStream whole;
    TDtsStreamConverter().SaveToStream(table, whole, dfNoFieldDefs | dfFromFirst);

    MemTable target;
    target.addFieldDef({"ID", FieldType::Integer});
    target.addFieldDef({"NAME", FieldType::String, 40});
    target.open();
    target.append();
    target.setInteger(0, 99);
    target.setString(1, "propio");
    // Remembered so that the test can prove that partly read texts were given back, not merely
    // that the row count is unchanged.
    const size_t ownText = target.textArenaBytes();

    ByteStream cut(whole.data(), whole.size() - 3);  // the last text cut short
    EXPECT_THROW(TDtsStreamConverter().LoadFromStream(cut, target), ProtocolError);
    // Pays for 3 rows of 2 cells plus 5 bytes. The first text alone, "nombre 0", needs 8, so the
    // load passes the charge for the cells and fails on the texts.
    MemoryBudget tight(3 * kCellMemoryBytes * 2 + 5);  // the cells, not the texts
    // Saving left the stream at its end, and the failed load below moves it too, hence a rewind
    // before each attempt.
    whole.seek(0);
    EXPECT_THROW(TDtsStreamConverter().LoadFromStream(whole, target, tight), MalformedMessageError);
    ASSERT_EQ(target.rowCount(), 1u);
    EXPECT_EQ(target.textArenaBytes(), ownText);
    target.first();
    EXPECT_EQ(target.asString(1), "propio");

    whole.seek(0);
    TDtsStreamConverter().LoadFromStream(whole, target);
    // One row of its own plus the three loaded behind it. The loop below starts from the first row
    // and steps on before reading, which skips the own row.
    ASSERT_EQ(target.rowCount(), 4u);
    target.first();
    EXPECT_EQ(target.asString(1), "propio");
    for (int i = 0; i < 3; ++i) {
        target.next();
        EXPECT_EQ(target.asInteger(0), i);
        EXPECT_EQ(target.asString(1), "nombre " + std::to_string(i));
    }
}

// What an image builds is charged to the budget: field definitions and every
// cell before the first row, the bytes of the texts before they are copied.
// A refused image adds no row.
TEST(DatasetImage, BudgetBoundsWhatAnImageBuilds) {
    MemTable table;
    table.addFieldDef({"ID", FieldType::Integer});
    table.addFieldDef({"Description", FieldType::String, 200});
    table.open();
    for (int i = 0; i < 50; ++i) {
        table.append();
        table.setInteger(0, i);
        table.setString(1, std::string(100, char('a' + i % 26)));
    }
    ByteStream image;
    TDtsStreamConverter().SaveToStream(table, image, kMessageDatasetFlags);
    // Two definitions plus their names: "ID" has 2 characters and "Description" 11.
    const size_t structure = 2 * kFieldDefMemoryBytes + textMemoryBytes(2) + textMemoryBytes(11);
    const size_t cells = 50 * 2 * kCellMemoryBytes;
    const size_t texts = 50 * 100;

    struct Case {
        const char* name;
        size_t budget;
        bool loads;
        size_t rowsBuilt;
    };
    // The shortfalls strike at different stages: the texts, the cells and the field definitions.
    // Missing a single byte is enough, and in all three cases no row may remain.
    const Case cases[] = {
        {"exactly the cost", structure + cells + texts, true, 50},
        {"one text short", structure + cells + texts - 1, false, 0},
        {"one cell short", structure + cells - 1, false, 0},
        {"one field short", structure - 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same image is loaded once per case, so it has to go back to its start.
        image.seek(0);
        MemTable back;
        MemoryBudget budget(c.budget);
        if (c.loads) {
            TDtsStreamConverter().LoadFromStream(image, back, budget);
            // Nothing left over shows that the charge equals the computed cost, not merely that it
            // stays below it.
            EXPECT_EQ(budget.left(), 0u);
        } else {
            EXPECT_THROW(TDtsStreamConverter().LoadFromStream(image, back, budget),
                         MalformedMessageError);
        }
        EXPECT_EQ(back.rowCount(), c.rowsBuilt);
    }
}

TEST(DatasetImage, RefusedImages) {
    // Writes the leading bytes, lets the callback append the broken part, and rewinds so that the
    // stream is ready to load.
    auto image = [](std::initializer_list<uint8_t> head, auto&& more) {
        ByteStream s;
        for (uint8_t b : head) s.writeU8(b);
        more(s);
        s.seek(0);
        return s;
    };
    // One byte for an open table, then eight flag bytes.
    const uint8_t flags[] = {1, 0, 1, 1, 0, 0, 0, 0, 0};  // active + flags
    auto withFlags = [&](auto&& more) {
        return image({flags[0], flags[1], flags[2], flags[3], 0, 0, 0, 0, 0}, more);
    };
    std::vector<std::pair<const char*, ByteStream>> cases;
    // Follows the layout of a valid definition: count, name, type name, size, required byte, then
    // the row count. Only the type name is wrong.
    cases.push_back({"unknown type", withFlags([](ByteStream& s) {
                         s.writeI32(1);
                         s.writeString("N");
                         s.writeString("Nonsense");
                         s.writeI32(0);
                         s.writeU8(0);
                         s.writeI32(0);
                     })});
    cases.push_back({"negative field count", withFlags([](ByteStream& s) { s.writeI32(-1); })});
    // Claims a million fields with no bytes behind the count, so the count must be refused and not
    // used to reserve memory.
    cases.push_back(
        {"field count past the end", withFlags([](ByteStream& s) { s.writeI32(1000000); })});
    cases.push_back({"row count past the end", withFlags([](ByteStream& s) {
                         s.writeI32(1);
                         s.writeString("N");
                         s.writeString("Integer");
                         s.writeI32(0);
                         s.writeU8(0);
                         s.writeI32(1 << 30);
                     })});
    // The zero byte says that the cell is not NULL; a text length of 100 follows, but not one byte
    // of text.
    cases.push_back({"string past the end", withFlags([](ByteStream& s) {
                         s.writeI32(1);
                         s.writeString("N");
                         s.writeString("String");
                         s.writeI32(0);
                         s.writeU8(0);
                         s.writeI32(1);
                         s.writeU8(0);
                         s.writeI32(100);
                     })});
    // Rows without fields take no bytes, so the data left in the stream puts no limit on this
    // count. Unrefused, it would ask for 2147483647 empty rows.
    cases.push_back({"rows without fields", withFlags([](ByteStream& s) {
                         s.writeI32(0);
                         s.writeI32(0x7FFFFFFF);
                     })});
    // Bound by reference because loading advances the stream.
    for (auto& [name, stream] : cases) {
        MemTable target;
        EXPECT_THROW(TDtsStreamConverter().LoadFromStream(stream, target), ProtocolError) << name;
    }
}

// A wide dataset: the most fields an image may define is read (a table
// of many fields is defined in time linear in them), one more is refused
// before any definition is read, and 60,000 at once.
TEST(DatasetImage, WideImagesAreBoundedBeforeTheirFieldsAreRead) {
    // Builds a complete image with all its definitions and one row, so that the number of fields
    // is the only possible reason to refuse it.
    const auto wide = [](int fields) {
        ByteStream s;
        s.writeU8(1);
        for (uint8_t flag : {0, 1, 1, 0, 0, 0, 0, 0}) s.writeU8(flag);
        s.writeI32(fields);
        for (int f = 0; f < fields; ++f) {
            s.writeString("F" + std::to_string(f));
            s.writeString("Integer");
            s.writeI32(0);
            s.writeU8(0);
        }
        s.writeI32(1);
        for (int f = 0; f < fields; ++f) s.writeU8(1);  // a row of NULLs
        s.seek(0);
        return s;
    };
    struct Case {
        int fields;
        bool read;
    };
    for (const Case c :
         {Case{kMaxDatasetFields, true}, Case{kMaxDatasetFields + 1, false}, Case{60'000, false}}) {
        SCOPED_TRACE(c.fields);
        ByteStream image = wide(c.fields);
        MemTable target;
        // Started after the image is built, so the 200 ms below cover the loading alone.
        const auto start = std::chrono::steady_clock::now();
        if (c.read) {
            TDtsStreamConverter().LoadFromStream(image, target);
            EXPECT_EQ(target.fieldCount(), c.fields);
            EXPECT_EQ(target.rowCount(), 1u);
        } else {
            EXPECT_THROW(TDtsStreamConverter().LoadFromStream(image, target),
                         MalformedMessageError);
            // No field was defined before the refusal; a check made during reading would have left
            // some behind.
            EXPECT_EQ(target.fieldCount(), 0);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    }
    // Defining fields one by one stays linear (each used to copy them all).
    MemTable table;
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < 60'000; ++f) table.addFieldDef({"F" + std::to_string(f)});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(table.fieldCount(), 60'000);
    EXPECT_EQ(table.field(12'345).name, "F12345");
}

// A writer that is handed the cells of a table writes the image
// SaveToStream writes for that table: NULLs, empty texts, times of 0 (a
// value, though a reader takes it for NULL), several images in a row, and
// an image of no row.
TEST(DatasetImageWriter, WritesTheBytesOfTheSameTable) {
    const std::vector<FieldDef> fields = {
        {"NAME", FieldType::String, 50, true},
        {"N", FieldType::Integer},
        {"OK", FieldType::Boolean},
        {"AMOUNT", FieldType::Float},
        {"DAY", FieldType::Date},
        {"AT", FieldType::Time},
        {"WHEN", FieldType::DateTime},
        {"NOTE", FieldType::Memo, 8},
    };
    using Row = std::vector<CellValue>;
    // Three images: one with plain values, NULLs and zero or empty values side by side, one
    // without rows, and one with a very large negative number.
    const std::vector<std::vector<Row>> images = {
        {
            {std::string("Mar\xEDa"), int64_t{-7}, true, 2.5, 45322.0, 0.25, 45322.75,
             std::string(300, 'x')},
            {std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
             std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}},
            {std::string(), int64_t{0}, false, 0.0, 0.0, 0.0, 0.0, std::string()},
        },
        {},
        {{std::string("B"), int64_t{2147483647}, false, -1e300, 1.0, 0.999988, 2.5,
          std::monostate{}}},
    };
    // A single writer serves all images, so anything it kept from the one before would show in the
    // bytes or in the row count.
    DatasetImageWriter writer(fields);
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        MemTable table;
        for (const FieldDef& def : fields) table.addFieldDef(def);
        table.open();
        ByteStream written;
        // The second argument differs between the images and must have no effect on the bytes.
        writer.begin(written, i == 0 ? 0 : 4096);
        for (const Row& row : images[i]) {
            table.append();
            for (size_t f = 0; f < row.size(); ++f) {
                table.setCell(table.recNo(), int(f), row[f]);
                const CellValue& v = row[f];
                // Picks the writer call by the kind of cell. Both the date columns and AMOUNT hold
                // doubles; field 4, DAY, goes through dateTime and the others through real, so
                // both calls are compared with what the table writes.
                if (std::holds_alternative<std::monostate>(v))
                    writer.null();
                else if (const auto* text = std::get_if<std::string>(&v))
                    writer.text(*text);
                else if (const auto* n = std::get_if<int64_t>(&v))
                    writer.integer(static_cast<int32_t>(*n));
                else if (const auto* b = std::get_if<bool>(&v))
                    writer.boolean(*b);
                else if (f == 4)
                    writer.dateTime(DateTime::fromDays(std::get<double>(v)));
                else
                    writer.real(std::get<double>(v));
            }
        }
        writer.finish();
        EXPECT_EQ(writer.rows(), images[i].size());
        ByteStream saved;
        TDtsStreamConverter().SaveToStream(table, saved, kMessageDatasetFlags);
        EXPECT_EQ(written.toVector(), saved.toVector());
    }
}

TEST(DatasetImageWriter, RefusesACellOfAnotherKindAndAHalfRow) {
    const std::vector<FieldDef> fields = {
        {"N", FieldType::Integer}, {"PRICE", FieldType::Currency}, {"BIG", FieldType::LargeInt}};
    DatasetImageWriter writer(fields);
    ByteStream out;
    EXPECT_THROW(writer.null(), std::logic_error);  // not begun
    writer.begin(out);
    // A refused cell must not use up its column: after two refusals the integer on the line below
    // still lands in field N.
    EXPECT_THROW(writer.text("1"), std::logic_error);
    EXPECT_THROW(writer.real(1.0), std::logic_error);
    writer.integer(1);
    EXPECT_THROW(writer.real(1.5), std::logic_error);  // a Currency is rounded: refused
    // NULL is accepted in a Currency or LargeInt column even though the calls tried there with a
    // value are refused.
    writer.null();
    EXPECT_THROW(writer.integer(1), std::logic_error);  // a LargeInt travels as a double
    // Two of three cells are written, so the row is incomplete. The refusal leaves the writer
    // usable: one more null completes the row and the next finish succeeds.
    EXPECT_THROW(writer.finish(), std::logic_error);
    writer.null();
    writer.finish();
    EXPECT_EQ(writer.rows(), 1u);
}

}  // namespace
}  // namespace protocol
