/*
 * Fixes the contract of the message that client and server exchange: a result code, named
 * parameters, streams and datasets. A parameter is stored as text behind a type letter, and the
 * getters convert from that stored form, so many tests write with SetTypedValue and read through
 * several getters. Assign either copies a message or moves its contents out, depending on its
 * second argument. The last test compares serialized bytes, because a dataset may be held as a
 * table or as a ready image and both must travel alike.
 */
#include "protocol/client_server_message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "protocol/dataset_image.h"
#include "protocol/frame.h"

namespace protocol {
namespace {

TEST(ClientServerMessage, NamesCompareWithoutCaseAndKeepFirstOrder) {
    TClientServerMessage m;
    m.SetAsString("Server", "X");
    m.SetAsString("Other", "Y");
    EXPECT_EQ(m.GetAsString("SERVER"), "X");
    // Replacing a value may change its type: the stored text goes from SX to I5, while the place
    // in the order and the first spelling, Server, stay.
    m.SetAsInteger("server", 5);
    EXPECT_EQ(m.ParamCount(), 2);
    EXPECT_EQ(m.GetAsString("Server"), "5");
    EXPECT_EQ(m.ParamText(), "Server=I5\r\nOther=SY\r\n");
}

// Past a few parameters names are found through an index: every name of
// many is found (any case) in one pass, replaced in its place, removed
// with the others found still, and the index travels with Assign.
TEST(ClientServerMessage, ManyParametersAreFoundInLinearTime) {
    constexpr int kParams = 60'000;  // about 1.8e9 name comparisons if each were a pass
    TClientServerMessage m;
    // The clock covers 60,000 inserts, 60,000 lookups and one replacement. A limit of one second
    // is ample for an index but not for a scan per name.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kParams; ++i) m.SetAsInteger("Param" + std::to_string(i), i);
    for (int i = 0; i < kParams; ++i) {
        ASSERT_EQ(m.GetAsInteger("PARAM" + std::to_string(i)), i);
    }
    m.SetAsString("param7", "siete");  // replaced in its place
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(m.ParamCount(), kParams);
    EXPECT_EQ(m.Params()[7].first, "Param7");
    EXPECT_EQ(m.GetAsString("Param7"), "siete");
    // Removal moves the later parameters down one place, so Param4 goes from position 4 to 3. The
    // lookups that follow fail if the index keeps the old positions.
    m.RemoveParam("PARAM3");
    EXPECT_FALSE(m.HasParam("Param3"));
    EXPECT_EQ(m.ParamCount(), kParams - 1);
    EXPECT_EQ(m.GetAsInteger("Param4"), 4);
    EXPECT_EQ(m.GetAsInteger("Param59999"), 59999);
    TClientServerMessage copy;
    copy.Assign(m, false);
    EXPECT_EQ(copy.GetAsInteger("pARAM12345"), 12345);
    // Added to the copy alone; the check on m two lines down shows that the two share neither list
    // nor index.
    copy.SetAsInteger("Nuevo", 1);
    EXPECT_EQ(copy.Params().back().first, "Nuevo");
    EXPECT_FALSE(m.HasParam("Nuevo"));
    TClientServerMessage moved;
    moved.Assign(m, true);
    EXPECT_EQ(moved.GetAsInteger("Param100"), 100);
    EXPECT_FALSE(m.HasParam("Param100"));
    // The emptied source must be usable again. An index left over from before the move would still
    // point Param100 at position 99 of an empty list.
    m.SetAsInteger("Param100", 1);
    EXPECT_EQ(m.ParamCount(), 1);
    m.Clear();
    EXPECT_FALSE(m.HasParam("Param100"));
}

// An empty text is stored as the bare letter S, which sets it apart from an absent parameter even
// though GetAsString returns an empty text for both.
TEST(ClientServerMessage, EmptyTextExistsAndReadsEmpty) {
    TClientServerMessage m;
    m.SetAsString("A", "");
    EXPECT_EQ(m.GetTypedValue("A"), "S");
    EXPECT_TRUE(m.HasParam("a"));
    EXPECT_EQ(m.GetAsString("A"), "");
    EXPECT_EQ(m.GetAsInteger("A"), 0);
    EXPECT_FALSE(m.GetAsBoolean("A"));
    EXPECT_EQ(m.GetAsString("Missing"), "");
}

TEST(ClientServerMessage, LineBreaksAreEncoded) {
    TClientServerMessage m;
    m.SetAsString("T", "a\r\nb");
    // CR is stored as byte 1 and LF as byte 2, so a value cannot break the line it is written on.
    // The literal is split because the b would otherwise be read as another hex digit of the
    // escape.
    EXPECT_EQ(m.GetTypedValue("T"), std::string("Sa\x01\x02"
                                                "b"));
    EXPECT_EQ(m.GetAsString("T"), "a\r\nb");
    m.SetTypedValue("U", std::string("Sx\x01y"));
    // The two marks are decoded separately: a lone byte 1 gives a lone CR.
    EXPECT_EQ(m.GetAsString("U"), "x\ry");
}

TEST(ClientServerMessage, FloatEncoding) {
    // At most six decimals are kept, and trailing zeros are dropped: 0.1234567 rounds to 0.123457.
    // The value -0.0000001 rounds to zero and must lose its sign too, giving F0 and not F-0.
    struct Case {
        double value;
        const char* stored;
    } cases[] = {{2.5, "F2.5"},       {3, "F3"},         {10, "F10"}, {0.1234567, "F0.123457"},
                 {1234.5, "F1234.5"}, {-0.25, "F-0.25"}, {0, "F0"},   {-0.0000001, "F0"}};
    for (const Case& c : cases) {
        TClientServerMessage m;
        m.SetAsFloat("F", c.value);
        EXPECT_EQ(m.GetTypedValue("F"), c.stored) << c.value;
    }
    TClientServerMessage m;
    m.SetAsFloat("F", 1234.5);
    EXPECT_DOUBLE_EQ(m.GetAsFloat("F"), 1234.5);
}

// Rows: a stored typed value; columns: what each getter gives.
TEST(ClientServerMessage, ConversionTable) {
    // Halves round to the even neighbour: 2.5 gives 2 but 3.5 gives 4. Numbers are true only when
    // exactly 1, so 1.000001 is false. Of the texts listed, 1, T, True and Y are true, while t,
    // true and Yes are not. Dates count in days: 2024-01-31 is 45322 and noon adds 0.5. A midnight
    // date-time prints without its time, and the unknown letter X reads as empty, 0 and false.
    struct Case {
        const char* stored;
        const char* asString;
        int32_t asInteger;
        double asFloat;
        bool asBoolean;
    } cases[] = {
        {"BT", "1", 1, 1, true},
        {"BF", "0", 0, 0, false},
        {"I-42", "-42", -42, -42, false},
        {"I1", "1", 1, 1, true},
        {"Ixyz", "0", 0, 0, false},
        {"F2.5", "2.5", 2, 2.5, false},
        {"F3.5", "3.5", 4, 3.5, false},
        {"F1", "1", 1, 1, true},
        {"F1.000001", "1.000001", 1, 1.000001, false},
        {"S12", "12", 12, 12, false},
        {"S1", "1", 1, 1, true},
        {"SYes", "Yes", 0, 0, false},
        {"St", "t", 0, 0, false},
        {"Strue", "true", 0, 0, false},
        {"STrue", "True", 0, 0, true},
        {"ST", "T", 0, 0, true},
        {"SY", "Y", 0, 0, true},
        {"D20240131", "31/01/2024", 45322, 45322, false},
        {"T20240131120000000", "31/01/2024 12:00:00", 45322, 45322.5, false},
        {"T20240131000000000", "31/01/2024", 45322, 45322, false},
        {"X123", "", 0, 0, false},
        {"S", "", 0, 0, false},
        {"I", "", 0, 0, false},
    };
    for (const Case& c : cases) {
        TClientServerMessage m;
        m.SetTypedValue("P", c.stored);
        EXPECT_EQ(m.GetAsString("P"), c.asString) << c.stored;
        EXPECT_EQ(m.GetAsInteger("P"), c.asInteger) << c.stored;
        EXPECT_DOUBLE_EQ(m.GetAsFloat("P"), c.asFloat) << c.stored;
        EXPECT_EQ(m.GetAsBoolean("P"), c.asBoolean) << c.stored;
    }
}

TEST(ClientServerMessage, DatesAndDateTimes) {
    TClientServerMessage m;
    DateTime afternoon;
    ASSERT_TRUE(DateTime::tryFromCivil({2024, 1, 31, 15, 0, 0, 0}, afternoon));
    // The time of 15:00 is dropped on writing, so reading back gives midnight of the same day.
    m.SetAsDate("D", afternoon);
    EXPECT_EQ(m.GetTypedValue("D"), "D20240131");
    EXPECT_EQ(m.GetAsDateTime("D"), DateTime::fromDate(2024, 1, 31));

    DateTime last;
    ASSERT_TRUE(DateTime::tryFromCivil({2024, 1, 31, 23, 59, 59, 999}, last));
    m.SetAsDateTime("T", last);
    // Eight digits of date, then hours, minutes, seconds and three digits of milliseconds: 17 in
    // all.
    EXPECT_EQ(m.GetTypedValue("T"), "T20240131235959999");
    EXPECT_EQ(m.GetAsDateTime("T"), last);
    EXPECT_EQ(m.GetAsDate("T"), DateTime::fromDate(2024, 1, 31));

    // Wrong lengths and impossible dates read as date 0.
    for (const char* bad :
         {"D2024013", "D202401311", "T2024013123595999", "D20240230", "T20240131245959999"}) {
        // The first three have 7, 9 and 16 digits where 8 or 17 are needed. The last two have the
        // right length but name February 30 and hour 24.
        m.SetTypedValue("X", bad);
        EXPECT_TRUE(m.GetAsDateTime("X").isZero()) << bad;
    }
    // A text in the fixed date format reads as a date.
    m.SetAsString("S", "05/03/2024 10:30:00");
    // The day comes first in the text: 05/03/2024 is March 5, not May 3.
    DateTime expected;
    ASSERT_TRUE(DateTime::tryFromCivil({2024, 3, 5, 10, 30, 0, 0}, expected));
    EXPECT_EQ(m.GetAsDateTime("S"), expected);
    EXPECT_EQ(m.GetAsDate("S"), DateTime::fromDate(2024, 3, 5));
    // The fraction .75 is 18:00; GetAsDate cuts it off and keeps day 45322.
    m.SetAsFloat("F", 45322.75);
    EXPECT_EQ(m.GetAsDate("F"), DateTime::fromDate(2024, 1, 31));
}

TEST(ClientServerMessage, DefaultDescriptionOnlyWhenEmpty) {
    TClientServerMessage m;
    // 150 characters are cut to 100. The second call finds a description present and leaves it
    // alone.
    m.SetDefaultDescription(std::string(150, 'x'));
    EXPECT_EQ(m.GetMessageDesc().size(), 100u);
    m.SetDefaultDescription("other");
    EXPECT_EQ(m.GetMessageDesc(), std::string(100, 'x'));
}

TEST(ClientServerMessage, StreamsAndDatasetsGrowOnDemand) {
    TClientServerMessage m;
    // Asking for index 2 creates entries 0, 1 and 2, so merely reading a high index changes the
    // count. A negative index cannot be met by growing and throws.
    m.Stream(2);
    EXPECT_EQ(m.StreamCount(), 3);
    m.Dataset(1);
    EXPECT_EQ(m.DatasetCount(), 2);
    EXPECT_FALSE(m.Dataset(0).active());
    EXPECT_THROW(m.Stream(-1), std::out_of_range);
}

TEST(ClientServerMessage, AssignMoveAndCopy) {
    TClientServerMessage source;
    source.Code = 7;
    source.SetAsString("Server", "X");
    source.Stream(0).write("abcdef");
    // Leaves the cursor in mid-stream so that the copy below can be seen to keep position 2. The
    // dataset differs: its copy starts at row 0.
    source.Stream(0).seek(2);
    MemTable& table = source.Dataset(0);
    table.addFieldDef({"N", FieldType::Integer});
    table.open();
    for (int i = 0; i < 3; ++i) {
        table.append();
        table.setInteger(0, i);
    }

    TClientServerMessage copy;
    copy.Assign(source, false);
    EXPECT_EQ(copy.Code, 7);
    EXPECT_EQ(copy.GetAsString("Server"), "X");
    EXPECT_EQ(copy.Stream(0).position(), 2u);
    EXPECT_EQ(copy.Stream(0).view(), "abcdef");
    EXPECT_EQ(copy.Dataset(0).rowCount(), 3u);
    EXPECT_EQ(copy.Dataset(0).recNo(), 0u);
    EXPECT_EQ(source.StreamCount(), 1);

    // Comparing addresses shows that a move hands over the stream object itself, so a reference
    // taken before it still refers to the same stream in its new owner.
    ByteStream* streamBefore = &source.Stream(0);
    TClientServerMessage moved;
    moved.Assign(source, true);
    EXPECT_EQ(&moved.Stream(0), streamBefore);
    EXPECT_EQ(source.StreamCount(), 0);
    EXPECT_EQ(source.DatasetCount(), 0);
    EXPECT_EQ(source.ParamCount(), 0);
    // Code is copied even by a move; the source keeps its 7.
    EXPECT_EQ(source.Code, 7);
}

TEST(ClientServerMessage, ClearResets) {
    TClientServerMessage m;
    m.Code = 1;
    m.SetAsInteger("A", 1);
    m.Stream(0);
    m.Dataset(0);
    m.Clear();
    // A cleared message has code -1, not 0.
    EXPECT_EQ(m.Code, -1);
    // Counts cannot be negative, so a sum of zero means that all three are zero.
    EXPECT_EQ(m.ParamCount() + m.StreamCount() + m.DatasetCount(), 0);
}

// A dataset given as its image travels as those bytes, in its place among
// the tables; a copy keeps it, and reading it through Dataset() gives the
// table it holds.
TEST(ClientServerMessage, DatasetImageTravelsInItsPlace) {
    const std::vector<FieldDef> fields = {{"NAME", FieldType::String, 20}, {"AT", FieldType::Time}};
    // Two rows: one with a name and a time of 0, then one left entirely NULL. The literal is split
    // because the e after the escape is itself a hex digit.
    const auto fill = [&](MemTable& t) {
        for (const FieldDef& def : fields) t.addFieldDef(def);
        t.open();
        t.append();
        t.setString(0,
                    "Nu\xF1"
                    "ez");
        t.setFloat(1, 0.0);
        t.append();
    };
    // The writer receives the cells row by row in field order: text and real for the first row,
    // two nulls for the second. This has to mirror fill exactly.
    DatasetImageWriter writer(fields);
    ByteStream image;
    writer.begin(image);
    writer.text(
        "Nu\xF1"
        "ez");
    writer.real(0.0);
    writer.null();
    writer.null();
    writer.finish();

    TClientServerMessage tables;
    TClientServerMessage withImage;
    // Datasets 0 and 2 are the same in both messages, so any difference in the bytes can come only
    // from slot 1, where one gets a table and the other an image.
    for (TClientServerMessage* m : {&tables, &withImage}) {
        m->Code = 1;
        m->SetAsString("A", "b");
        m->Dataset(0).addFieldDef({"X", FieldType::Integer});
        m->Dataset(0).open();
        m->Dataset(2).addFieldDef({"Y", FieldType::String, 5});
        m->Dataset(2).open();
    }
    fill(tables.Dataset(1));
    withImage.SetDatasetImage(1, std::move(image));
    EXPECT_EQ(withImage.DatasetCount(), 3);

    const auto bytes = [](const TClientServerMessage& m, int kind) {
        ByteStream out;
        m.Serialize(out, kind);
        return out.toVector();
    };
    for (int kind : {int(ckNone), int(ckDeflate), int(ckLzrw1kh)})
        EXPECT_EQ(bytes(withImage, kind), bytes(tables, kind)) << "kind " << kind;
    // The frame written in place holds the same bytes behind its count.
    std::vector<uint8_t> frame = bytes(tables, ckNone);
    // The count goes in front as four bytes, highest first: 300 would be 00 00 01 2C.
    const uint32_t count = static_cast<uint32_t>(frame.size());
    frame.insert(frame.begin(),
                 {uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count)});
    EXPECT_EQ(encodeFrame(withImage, ckNone), frame);
    TClientServerMessage copy;
    copy.Assign(withImage, false);
    EXPECT_EQ(bytes(copy, ckNone), bytes(tables, ckNone));

    // From here on this message holds a table in slot 1. The copy made above still holds the
    // image, and the move at the end uses it.
    MemTable& read = withImage.Dataset(1);
    ASSERT_EQ(read.rowCount(), 2u);
    EXPECT_EQ(read.text(0, 0),
              "Nu\xF1"
              "ez");
    EXPECT_TRUE(read.isNull(0, 1));  // as a peer reads a time of 0
    // The table, no longer the image, is what travels.
    read.setFloat(1, 0.0);
    // Loading turned the time of 0 into NULL, so it had to be set to 0 again before the bytes
    // could match.
    EXPECT_EQ(bytes(withImage, ckNone), bytes(tables, ckNone));
    read.setString(0, "Otro");
    // The edit must show in the output; if the old image were still sent, the bytes would stay
    // equal.
    EXPECT_NE(bytes(withImage, ckNone), bytes(tables, ckNone));
    TClientServerMessage moved;
    moved.Assign(copy, true);
    EXPECT_EQ(bytes(moved, ckNone), bytes(tables, ckNone));
}

}  // namespace
}  // namespace protocol
