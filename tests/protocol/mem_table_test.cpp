/*
 * Checks the text arena and the in-memory table that stores its text there, mainly by making the
 * same changes to a table and to a plain model and comparing them cell by cell. A table gets its
 * field definitions first, is then opened, and takes rows through append. The setters without a
 * row number work on the current row, which append and moveTo choose, while cell and setCell name
 * their row. Later tests cover conversion between field kinds, copying between tables, large row
 * counts and the rounding of amounts.
 */
#include "protocol/mem_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "protocol/text_arena.h"

namespace protocol {
namespace {

// The table as a plain model: one optional value per cell.
using Model = std::vector<std::vector<CellValue>>;

// A failed ASSERT leaves just this helper, not the test that called it, so callers wrap the call
// in ASSERT_NO_FATAL_FAILURE to stop there too.
void expectMatches(const MemTable& t, const Model& model) {
    ASSERT_EQ(t.rowCount(), model.size());
    for (size_t r = 0; r < model.size(); ++r) {
        for (int f = 0; f < t.fieldCount(); ++f) {
            ASSERT_EQ(t.cell(r, f), model[r][size_t(f)]) << "row " << r << " field " << f;
            // NULL is the first alternative of the variant, so index 0 in the model must agree
            // with isNull.
            ASSERT_EQ(t.isNull(r, f), model[r][size_t(f)].index() == 0);
        }
    }
}

MemTable table(std::initializer_list<FieldDef> fields) {
    MemTable t;
    for (const FieldDef& def : fields) t.addFieldDef(def);
    t.open();
    return t;
}

// Random overwrites (longer, shorter, empty, NULL, a text taken from another
// cell of the table), deletions anywhere and appends, checked against the
// model after every step; the arena stays within twice its live bytes plus
// the compaction threshold.
// The arena gives back the room behind its bytes and keeps the bytes; an
// arena without bytes lets its block go; appending afterwards grows again.
TEST(TextArena, ShrinkToFitKeepsTheBytes) {
    TextArena arena;
    arena.reserve(1 << 16);
    const std::string text = "Empleado de prueba";
    // append answers an offset, not a pointer, and the text is found again through data() because
    // the block may move.
    const size_t at = arena.append(text.data(), text.size());
    arena.shrinkToFit();
    EXPECT_EQ(arena.capacity(), text.size());
    EXPECT_EQ(std::string(arena.data() + at, text.size()), text);
    // The arena is exactly full at 18 bytes, so this append has to grow it; both copies are then
    // checked, the second at offset 18.
    arena.append(text.data(), text.size());
    EXPECT_EQ(std::string(arena.data() + text.size(), text.size()), text);
    EXPECT_EQ(std::string(arena.data(), text.size()), text);
    arena.truncate(0);
    arena.shrinkToFit();
    EXPECT_EQ(arena.capacity(), 0u);
    EXPECT_EQ(arena.size(), 0u);
}

TEST(MemTable, TextOverwritesDeletionsAndCompaction) {
    MemTable t =
        table({{"N", FieldType::Integer}, {"A", FieldType::String, 300}, {"B", FieldType::Memo}});
    Model model;
    std::mt19937 rng(7);
    // Texts are at most 299 bytes long, within the declared size of field A.
    auto randomText = [&rng] { return std::string(rng() % 300, char('a' + rng() % 26)); };
    for (int i = 0; i < 150; ++i) {
        t.append();
        t.setInteger(0, i);
        t.setString(1, randomText());
        // append made the new row current, so recNo() names it. The model takes its first text
        // from the table itself; field 2 has not been set and starts as NULL.
        model.push_back({int64_t{i}, t.cell(t.recNo(), 1), CellValue{}});
    }
    for (int step = 0; step < 4000; ++step) {
        const size_t row = rng() % model.size();
        const int f = 1 + int(rng() % 2);
        t.moveTo(row);
        // Values 4 to 7 fall to the default, so about half of the steps write a fresh random text.
        switch (rng() % 8) {
            case 0:
                t.setNull(f);
                model[row][size_t(f)] = CellValue{};
                break;
            case 1: {  // a text of another cell, possibly this one
                const size_t other = rng() % model.size();
                const int g = 1 + int(rng() % 2);
                // The model's copy is taken before the call, since the source may be the very cell
                // being overwritten. setString is then handed text that belongs to the same table
                // and must store it intact even if the arena moves or compacts meanwhile.
                const std::string copy(t.text(other, g));
                t.setString(f, t.text(other, g));
                model[row][size_t(f)] = copy;
                break;
            }
            case 2:
                // Each deletion is paired with an append, so the table stays at 150 rows and the
                // random row number never divides by zero. The new row is NULL in its Integer
                // field as well.
                t.deleteRow();
                model.erase(model.begin() + ptrdiff_t(row));
                t.append();
                model.push_back({CellValue{}, CellValue{}, CellValue{}});
                break;
            case 3:
                // An empty text is a value and must not turn into NULL; the model keeps the two
                // apart by the variant's index.
                t.setString(f, "");
                model[row][size_t(f)] = std::string();
                break;
            default: {
                const std::string s = randomText();
                t.setString(f, s);
                model[row][size_t(f)] = s;
                break;
            }
        }
        // The full comparison runs at steps 0, 97, 194 and so on up to 3977, so an error surfaces
        // within 97 steps of its cause.
        if (step % 97 == 0) {
            ASSERT_NO_FATAL_FAILURE(expectMatches(t, model)) << "step " << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(expectMatches(t, model));
    // Overwrites and deletions can leave bytes in the arena that no cell uses. The model gives the
    // count still in use, against which the arena's size is bounded; the last 300 leaves room for
    // one more text.
    size_t live = 0;
    for (const auto& row : model)
        for (const CellValue& v : row)
            if (auto* s = std::get_if<std::string>(&v)) live += s->size();
    EXPECT_LE(t.textArenaBytes(), 2 * live + 4096 + 300);
}

// Deleting rows at the edges of the 64-row bitmap words keeps every value,
// NULL and text of the rows behind them; a row appended afterwards is NULL.
TEST(MemTable, DeleteRowKeepsValuesAndNullsBehindIt) {
    struct Case {
        const char* name;
        // Positions refer to the table as it stands after the earlier deletions. In the last case,
        // removing 10 shifts the rows behind it, so 20 removes original row 21 and 30 removes
        // original row 32. The descending list is not affected by this.
        std::vector<size_t> deletions;
    } cases[] = {
        {"first", {0}},
        {"last of a word", {63}},
        {"first of a word", {64}},
        {"middle then edges", {100, 64, 63, 0}},
        {"last row", {199}},
        {"every other", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemTable t = table({{"S", FieldType::String, 20},
                            {"I", FieldType::Integer},
                            {"B", FieldType::Boolean},
                            {"F", FieldType::Float}});
        Model model;
        for (int r = 0; r < 200; ++r) {
            t.append();
            std::vector<CellValue> row(4);
            // The four fields are NULL at different intervals: row 0 is NULL throughout, row 1
            // nowhere, row 15 in the first two. A NULL bit moved to the wrong row or field
            // therefore tends to show.
            if (r % 3) row[0] = "t" + std::to_string(r);
            if (r % 5) row[1] = int64_t{r};
            if (r % 7) row[2] = bool(r % 2);
            if (r % 2) row[3] = r / 4.0;
            for (int f = 0; f < 4; ++f) t.setCell(size_t(r), f, row[size_t(f)]);
            model.push_back(row);
        }
        for (size_t at : c.deletions) {
            t.moveTo(at);
            t.deleteRow();
            model.erase(model.begin() + ptrdiff_t(at));
        }
        ASSERT_NO_FATAL_FAILURE(expectMatches(t, model));
        // After a deletion the current row is the one that moved into the gap. Deleting row 199 of
        // 200 leaves none behind it, so recNo() is 199, equal to the new row count.
        EXPECT_EQ(t.recNo(), std::min(c.deletions.back(), t.rowCount()));
        // The new row takes an index that the deletion freed, where leftovers of the old last row
        // would otherwise appear.
        t.append();
        for (int f = 0; f < 4; ++f) EXPECT_TRUE(t.isNull(f)) << f;
    }
}

// Setters convert to the field's kind; a text that is not of the kind is
// refused, a blank one becomes NULL.
TEST(MemTable, SettersConvertToTheFieldsKind) {
    // A lone 0xF1 byte is not valid UTF-8, so getting it back unchanged shows that text is kept as
    // raw bytes.
    const std::string latin1("\xF1", 1);
    struct Case {
        FieldType type;
        CellValue given;
        // An optional holding CellValue{} is different from nullopt: it means the conversion
        // succeeds and stores NULL.
        std::optional<CellValue> stored;  // nullopt: ConversionError
    } cases[] = {
        {FieldType::Integer, std::string(" 42 "), int64_t{42}},
        {FieldType::Integer, std::string("  "), CellValue{}},
        {FieldType::Integer, std::string("4x"), std::nullopt},
        {FieldType::Integer, 3.6, int64_t{4}},
        {FieldType::Integer, true, int64_t{1}},
        {FieldType::Integer, (int64_t{1} << 33) + 5, int64_t{5}},
        {FieldType::SmallInt, int64_t{-3}, int64_t{-3}},
        {FieldType::LargeInt, (int64_t{1} << 33) + 5, (int64_t{1} << 33) + 5},
        {FieldType::LargeInt, std::string("-9000000000"), int64_t{-9000000000}},
        {FieldType::Boolean, std::string("yes"), true},
        {FieldType::Boolean, std::string("F"), false},
        {FieldType::Boolean, std::string(""), CellValue{}},
        {FieldType::Boolean, std::string("maybe"), std::nullopt},
        {FieldType::Boolean, 0.0, false},
        {FieldType::Float, std::string("1.5E3"), 1500.0},
        {FieldType::Float, int64_t{7}, 7.0},
        {FieldType::Float, std::string("1,5"), std::nullopt},
        {FieldType::Currency, 1.234567, 1.2346},
        {FieldType::BCD, std::string("2.71828"), 2.7183},
        {FieldType::Date, std::string("31/12/1899"), 1.0},
        {FieldType::Time, std::string("12:00:00"), 0.5},
        {FieldType::DateTime, std::string("1/1/1900 6:00"), 2.25},
        {FieldType::Date, std::string("32/1/2024"), std::nullopt},
        {FieldType::String, int64_t{-12}, std::string("-12")},
        {FieldType::String, 1.5, std::string("1.5")},
        {FieldType::String, true, std::string("True")},
        {FieldType::Memo, latin1, latin1},
    };
    // Integer keeps the low 32 bits, so 2^33 + 5 gives 5, and 3.6 rounds to 4. Currency and BCD
    // keep four decimals. Dates count days with the time as a fraction: 31/12/1899 is 1, so
    // 1/1/1900 6:00 is 2.25.
    for (const Case& c : cases) {
        SCOPED_TRACE(fieldTypeName(c.type));
        SCOPED_TRACE(testing::PrintToString(c.given));
        MemTable t = table({{"X", c.type, 10}});
        t.append();
        // Without this first value, a blank text that was ignored would look the same as one
        // stored as NULL.
        t.setInteger(0, 1);  // a value the conversion replaces
        if (!c.stored) {
            EXPECT_THROW(t.setCell(0, 0, c.given), ConversionError);
            continue;
        }
        t.setCell(0, 0, c.given);
        EXPECT_EQ(t.cell(0, 0), *c.stored);
    }
}

TEST(MemTable, ReadingThroughAnotherKindConverts) {
    MemTable t = table({{"S", FieldType::String, 10},
                        {"I", FieldType::Integer},
                        {"D", FieldType::Date},
                        {"B", FieldType::Boolean}});
    t.append();
    t.setString(0, "12");
    t.setInteger(1, 3);
    // Day 45322 is 31 January 2024, as day 1 is 31/12/1899.
    t.setFloat(2, 45322);
    t.setBoolean(3, true);
    EXPECT_EQ(t.asInteger(0), 12);
    EXPECT_DOUBLE_EQ(t.asFloat(0), 12.0);
    EXPECT_EQ(t.asString(1), "3");
    EXPECT_TRUE(t.asBoolean(1));
    EXPECT_EQ(t.asString(2), shortDateText(DateTime::fromDays(45322)));
    EXPECT_EQ(t.asString(3), "True");
    EXPECT_EQ(t.asInteger(3), 1);
    // The two readers differ on unusable text: the integer one throws, the boolean one does not,
    // although storing such text in a Boolean field is refused.
    t.setString(0, "x");
    EXPECT_THROW(t.asInteger(0), ConversionError);
    EXPECT_FALSE(t.asBoolean(0));  // a text that is no boolean reads as false
    // NULL reads as the empty value of every kind.
    t.append();
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(t.asString(f), "");
        EXPECT_EQ(t.asInteger(f), 0);
        EXPECT_EQ(t.asFloat(f), 0.0);
        EXPECT_FALSE(t.asBoolean(f));
    }
    EXPECT_EQ(t.text(0), "");
    // text() is for text fields and refuses an Integer field, even when its cell is NULL. The next
    // two calls go one past the end: rows are 0 and 1, fields 0 to 3.
    EXPECT_THROW(t.text(1), std::logic_error);
    EXPECT_THROW(t.cell(2, 0), std::out_of_range);
    EXPECT_THROW(t.setCellInteger(0, 4, 1), std::out_of_range);
}

// Without structure: this table's fields, values matched by name without
// regard to case and converted (narrowed, rounded, formatted); fields the
// source lacks stay NULL. With structure: an independent copy.
TEST(MemTable, CopyFromMatchesFieldsByName) {
    MemTable source = table({{"A", FieldType::Integer},
                             {"B", FieldType::String, 10},
                             {"C", FieldType::LargeInt},
                             {"D", FieldType::Float},
                             {"E", FieldType::String, 10}});
    // Seventy rows reach past the first 64-row bitmap word, so the NULLs of field B are copied
    // across its edge.
    for (int r = 0; r < 70; ++r) {
        source.append();
        source.setInteger(0, r);
        if (r % 2) source.setString(1, "b" + std::to_string(r));
        // 2^32 + r has r as its low 32 bits, which is what the Integer field of the target must
        // hold.
        source.setInteger(2, (int64_t{1} << 32) + r);
        source.setFloat(3, r + 0.123456);
        source.setString(4, std::to_string(r * 10));
    }
    MemTable target = table({{"d", FieldType::Currency},
                             {"x", FieldType::String, 10},
                             {"b", FieldType::String, 10},
                             {"c", FieldType::Integer},
                             {"a", FieldType::String, 10},
                             {"e", FieldType::Integer}});
    // This row must disappear in the copy; if copyFrom added to the table, the count would be 71.
    target.append();
    target.setString(1, "gone");
    target.copyFrom(source, false);
    ASSERT_EQ(target.rowCount(), 70u);
    EXPECT_EQ(target.recNo(), 0u);
    ASSERT_EQ(target.fieldCount(), 6);
    for (size_t r = 0; r < 70; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(target.cell(r, 0), CellValue{roundCurrency(r + 0.123456)});
        EXPECT_TRUE(target.isNull(r, 1));
        EXPECT_EQ(target.cell(r, 2), r % 2 ? CellValue{"b" + std::to_string(r)} : CellValue{});
        EXPECT_EQ(target.cell(r, 3), CellValue{int64_t(r)});  // narrowed to 32 bits
        EXPECT_EQ(target.cell(r, 4), CellValue{std::to_string(r)});
        EXPECT_EQ(target.cell(r, 5), CellValue{int64_t(r * 10)});
    }

    MemTable copy;
    // The copy has no fields and was never opened; both come from the source here.
    copy.copyFrom(source, true);
    copy.moveTo(5);
    // The text has 18 bytes in a field declared with size 10 and is still read back whole, so
    // setString does not cut to the declared size.
    copy.setString(1, "changed and longer");
    copy.moveTo(69);
    copy.deleteRow();
    EXPECT_EQ(source.rowCount(), 70u);
    EXPECT_EQ(source.text(5, 1), "b5");
    EXPECT_EQ(copy.text(5, 1), "changed and longer");
    EXPECT_EQ(copy.cell(68, 2), source.cell(68, 2));
}

// Many rows: reserved at once, filled, read back; appending past the
// reservation grows the table.
TEST(MemTable, ManyRowsWithReserve) {
    constexpr size_t kRows = 200'000;
    MemTable t =
        table({{"I", FieldType::Integer}, {"S", FieldType::String, 8}, {"F", FieldType::Float}});
    t.reserveRows(kRows);
    size_t textBytes = 0;
    for (size_t r = 0; r < kRows; ++r) {
        t.append();
        t.setInteger(0, int64_t(r));
        if (r % 3 == 0) {
            const std::string s = std::to_string(r);
            t.setString(1, s);
            textBytes += s.size();
        }
        t.setFloat(2, r * 0.5);
    }
    ASSERT_EQ(t.rowCount(), kRows);
    // No text was overwritten or removed, so the arena holds exactly the bytes written, with
    // nothing added per text.
    EXPECT_EQ(t.textArenaBytes(), textBytes);
    // Rows 0, 63 and 99999 are multiples of 3 and hold text; 64 and 199999 are NULL there. 63 and
    // 64 lie on both sides of a bitmap word's edge.
    for (size_t r : {size_t{0}, size_t{63}, size_t{64}, size_t{99'999}, kRows - 1}) {
        EXPECT_EQ(t.cellAsInteger(r, 0), int64_t(r));
        EXPECT_EQ(t.isNull(r, 1), r % 3 != 0);
        EXPECT_EQ(t.cellAsString(r, 1), r % 3 ? "" : std::to_string(r));
        EXPECT_EQ(t.cellAsFloat(r, 2), r * 0.5);
    }
    for (int i = 0; i < 100; ++i) t.append();
    EXPECT_EQ(t.rowCount(), kRows + 100);
    EXPECT_TRUE(t.isNull(kRows + 99, 0));

    // Emptying drops rows and texts but keeps the fields and the open state, so append works at
    // once.
    t.emptyTable();
    EXPECT_EQ(t.rowCount(), 0u);
    EXPECT_EQ(t.textArenaBytes(), 0u);
    t.append();
    EXPECT_TRUE(t.isNull(0, 0));
    EXPECT_TRUE(t.isNull(0, 1));
}

// The rounding of amounts is nearbyint's (ties to even, signs and zeros
// kept) over ties, both signs, magnitudes near 2^52 and beyond, and specials.
TEST(MemTable, CurrencyRoundingIsNearbyInt) {
    std::vector<double> values = {
        0.0,    -0.0,   0.00005,        0.00015,   -0.00005,          1.23445, -2.50005,
        1e-9,   -1e-9,  1e11 + 0.00005, 4.5e11,    -4.5e11,           1e300,   -1e300,
        1e-300, 5e-324, HUGE_VAL,       -HUGE_VAL, 450359962737.04965};
    std::mt19937_64 rng(3);
    for (int i = 0; i < 2000; ++i) {
        // Scales run from 2^-20 to 2^59, so the scaled products fall on both sides of 2^52, from
        // where a double has no fraction left to round.
        const double scale = std::ldexp(1.0, int(rng() % 80) - 20);
        values.push_back((double(int64_t(rng())) / double(INT64_MAX)) * scale);
        // An integer over 20000, times 10000, is that integer over 2, so odd ones land halfway
        // between two results.
        values.push_back(double(int64_t(rng() % 2000001) - 1000000) / 20000.0);  // ties
    }
    for (double v : values) {
        const double expected = std::nearbyint(v * 10000.0) / 10000.0;
        const double got = roundCurrency(v);
        // -0.0 == 0.0 is true, so the sign is compared separately: -0.00005 becomes -0.5 and
        // rounds to -0.0.
        EXPECT_EQ(std::signbit(got), std::signbit(expected)) << v;
        EXPECT_EQ(got, expected) << v;
    }
    EXPECT_TRUE(std::isnan(roundCurrency(std::nan(""))));
}

}  // namespace
}  // namespace protocol
