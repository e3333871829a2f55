/*
 * Fixes the byte layout of the company list and how its reader treats unusual or damaged input.
 * Small helpers build the expected bytes by hand, so the writer is compared with an independent
 * layout and not just with its own reader. Loading has three outcomes: a filled list, an empty
 * list without an error, or an exception that also leaves the list empty. The stream position
 * tells how much of the input each accepted load used.
 */
#include "protocol/system_companys.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/errors.h"

namespace protocol {
namespace {

// Lowest byte first. The cast to unsigned keeps the shifts well defined for negative values: -5
// gives FB FF FF FF.
std::string le32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

// The prefix counts bytes, not characters, so "K" takes 5 bytes: 4 of length and 1 of text.
std::string str(const std::string& text) {
    return le32(static_cast<int32_t>(text.size())) + text;
}

ByteStream streamOf(const std::string& bytes) {
    return ByteStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(SystemCompanys, EmptyListIsNineBytes) {
    TSystemCompanys list;
    ByteStream s;
    list.SaveToStream(s);
    EXPECT_EQ(s.view(), std::string("Cps10") + le32(0));
    // Writing leaves the position at the end, so reading back needs the rewind.
    s.seek(0);
    list.LoadFromStream(s);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(s.remaining(), 0u);
}

TEST(SystemCompanys, WritesExactLayoutAndReadsBack) {
    TSystemCompanys list;
    TSystemCompany* a = list.Add();
    a->Key = "EMP1";
    a->CompanyName = "Central";
    a->PersonName =
        "Espa\xF1"
        "a S.A.";
    TSystemCompany* b = list.Add();
    b->Key = "EMP2";
    b->CompanyName = "Sucursal";  // PersonName empty: length 0 and no bytes
    ByteStream s;
    list.SaveToStream(s);
    // The count follows the list tag, and each entry repeats its own tag before its three strings:
    // key, company name, person name.
    EXPECT_EQ(s.view(), std::string("Cps10") + le32(2) + "Cmp10" + str("EMP1") + str("Central") +
                            str("Espa\xF1"
                                "a S.A.") +
                            "Cmp10" + str("EMP2") + str("Sucursal") + le32(0));

    TSystemCompanys read;
    read.Add()->Key = "stale";  // loading replaces what was there
    s.seek(0);
    read.LoadFromStream(s);
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read.Items(0)->Key, "EMP1");
    EXPECT_EQ(read.Items(0)->CompanyName, "Central");
    EXPECT_EQ(read.Items(0)->PersonName,
              "Espa\xF1"
              "a S.A.");
    EXPECT_EQ(read.Items(1)->Key, "EMP2");
    EXPECT_EQ(read.Items(1)->PersonName, "");
    // An index outside the list, on either side, answers null and does not throw.
    EXPECT_EQ(read.Items(2), nullptr);
    EXPECT_EQ(read.Items(-1), nullptr);
}

TEST(SystemCompanys, AcceptedOddities) {
    struct Case {
        const char* name;
        std::string bytes;
        int count;
        size_t consumed;
    };
    const std::string oneEntry = str("K") + str("N") + str("P");
    // A foreign list tag is not an error: its 5 bytes are used up and the list stays empty. With
    // fewer than 5 bytes nothing is used. The sums follow the layout: 5 of list tag, 4 of count, 5
    // of entry tag, then 15 for three one-letter strings. A negative length uses only its own 4
    // bytes, so that row's strings take 4 + 5 + 5 and "pad" stays unread.
    const Case cases[] = {
        {"version digits not compared", std::string("Cps99") + le32(1) + "Cmp77" + oneEntry, 1,
         5 + 4 + 5 + 15},
        {"other list tag", std::string("XYZ10") + le32(1) + "Cmp10" + oneEntry, 0, 5},
        {"list tag case", std::string("CPS10") + le32(1), 0, 5},
        {"shorter than a tag", "Cps1", 0, 0},
        {"nothing at all", "", 0, 0},
        {"zero count, trailing bytes", std::string("Cps10") + le32(0) + "junk", 0, 9},
        {"negative string length reads empty",
         std::string("Cps10") + le32(1) + "Cmp10" + le32(-5) + str("N") + str("P") + "pad", 1,
         5 + 4 + 5 + 4 + 5 + 5},
    };
    for (const Case& c : cases) {
        ByteStream s = streamOf(c.bytes);
        TSystemCompanys list;
        EXPECT_NO_THROW(list.LoadFromStream(s)) << c.name;
        EXPECT_EQ(list.Count(), c.count) << c.name;
        EXPECT_EQ(s.position(), c.consumed) << c.name;
    }
}

TEST(SystemCompanys, RefusedStreams) {
    const std::string entry = std::string("Cmp10") + str("K") + str("N") + str("P");
    struct Case {
        const char* name;
        std::string bytes;
        bool tagError;  // "Error en stream" rather than running out of bytes
    };
    // A count the remaining bytes cannot satisfy is reported like a wrong tag, whereas a count or
    // a string that breaks off is a read error.
    const Case cases[] = {
        {"wrong entry tag",
         std::string("Cps10") + le32(1) + "Cxp10" + str("K") + str("N") + str("P"), true},
        {"second entry tag wrong",
         std::string("Cps10") + le32(2) + entry + "XXXXX" + str("K") + str("N") + str("P"), true},
        {"negative count", std::string("Cps10") + le32(-1) + entry, true},
        {"count beyond the bytes", std::string("Cps10") + le32(2) + entry, true},
        {"huge count", std::string("Cps10") + le32(0x7FFFFFFF) + entry, true},
        {"count missing", "Cps10", false},
        {"count cut", "Cps10\x01\x00", false},
        {"string past the end",
         std::string("Cps10") + le32(1) + "Cmp10" + le32(1000) + std::string(20, 'x'), false},
        {"last string cut",
         std::string("Cps10") + le32(1) + "Cmp10" + str("K") + str("N") + le32(4) + "PP", false},
    };
    for (const Case& c : cases) {
        ByteStream s = streamOf(c.bytes);
        TSystemCompanys list;
        // An entry from before, to show that a failed load does not keep the old contents.
        list.Add()->Key = "stale";
        try {
            list.LoadFromStream(s);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const MalformedMessageError& e) {
            EXPECT_TRUE(c.tagError) << c.name;
            EXPECT_STREQ(e.what(), "Error en stream") << c.name;
        } catch (const StreamReadError&) {
            EXPECT_FALSE(c.tagError) << c.name;
        }
        // Holds for the row with a wrong second tag too: the good first entry must not remain as a
        // partial list.
        EXPECT_EQ(list.Count(), 0) << c.name;
    }
}

}  // namespace
}  // namespace protocol
