/*
 * Pins down the behaviour of a settings tree from three sides: reading text, editing in memory and
 * writing canonical text. Trees come either from parse or from setValue and createKey, and are
 * then inspected through value, values, keyExists and subkeyNames. Key paths and value names match
 * without regard to case, while the first spelling stored is the one given back. Bad text raises
 * SettingsError that names the source and line, whereas a bad name in an edit raises
 * std::invalid_argument. The tests share no tree, so their order does not matter.
 */
#include "platform/settings_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace platform {
namespace {

constexpr std::string_view kServerKey = "\\Software\\Varnolet\\Quiltera\\Server";

// One line of each accepted form: two comment styles, a blank line, quoted name and value, bare
// words, and an integer. CRLF and LF endings are mixed on purpose.
TEST(SettingsTreeTest, ParsesQuotedAndHandWrittenLines) {
    const SettingsTree tree = SettingsTree::parse(
        "; comment\r\n"
        "# another\n"
        "\n"
        "[\\Software\\Varnolet\\Quiltera\\Server]\n"
        "\"Port\"=\"7000\"\n"
        "  ListenAddr =  127.0.0.1  \n"
        "\"Retries\" = int:-3\n"
        "Empty=\n",
        "test");
    EXPECT_EQ(tree.value(kServerKey, "port")->text, "7000");
    // The bare line has blanks before the name, around the equals sign and after the value; none
    // of them may end up in the name or the text.
    EXPECT_EQ(tree.value(kServerKey, "LISTENADDR")->text, "127.0.0.1");
    // Kept in a local so that the ASSERT can stop the test before the members of a missing value
    // are read.
    const auto retries = tree.value(kServerKey, "Retries");
    ASSERT_TRUE(retries);
    EXPECT_EQ(retries->type, SettingsValueType::Integer);
    EXPECT_EQ(retries->number, -3);
    // An empty value exists and has empty text; a name that was not written gives a result that
    // tests false. The two must stay distinguishable.
    EXPECT_EQ(tree.value(kServerKey, "Empty")->text, "");
    EXPECT_FALSE(tree.value(kServerKey, "Missing"));
}

TEST(SettingsTreeTest, KeyPathsIgnoreSeparatorsAndCase) {
    SettingsTree tree;
    tree.setValue("\\Software\\Varnolet\\Quiltera\\Server", SettingsValue::string("Port", "1"));
    // The spellings vary the slash direction, doubled separators, a trailing separator, a missing
    // leading one and the letter case; all must reach the key stored above.
    for (const char* spelling :
         {"Software/Varnolet/Quiltera/Server", "\\\\SOFTWARE\\varnolet\\Quiltera\\server\\",
          "/software//varnolet/quiltera/SERVER/"}) {
        SCOPED_TRACE(spelling);
        ASSERT_TRUE(tree.value(spelling, "PORT"));
        EXPECT_EQ(tree.value(spelling, "PORT")->text, "1");
    }
    // Server2 only extends the stored name by one character, so this fails if keys were matched by
    // prefix.
    EXPECT_FALSE(tree.value("\\Software\\Varnolet\\Quiltera\\Server2", "Port"));
}

// The third header, [\a], reopens \A after \B was started. X=3 then replaces x=1 in its old place
// and z=4 is appended, so the list is x, z and not x, X, z.
TEST(SettingsTreeTest, LaterLinesAndRepeatedSectionsAddToTheSameKey) {
    const SettingsTree tree =
        SettingsTree::parse("[\\A]\nx=1\n[\\B]\ny=2\n[\\a]\nX=3\nz=4\n", "test");
    const auto values = tree.values("\\A");
    // ASSERT rather than EXPECT, because the lines below index the list.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "x");  // first spelling kept
    EXPECT_EQ(values[0].text, "3");
    EXPECT_EQ(values[1].name, "z");
}

TEST(SettingsTreeTest, RoundTripKeepsEveryByte) {
    SettingsTree tree;
    std::string allBytes;
    // Starts at 1 because the zero byte has its own value below. The counter is an int: an
    // unsigned char would wrap at 255 and never reach 256.
    for (int c = 1; c < 256; ++c) allBytes += static_cast<char>(c);
    tree.setValue("\\K\\Sub", SettingsValue::string("all", allBytes));
    tree.setValue("\\K\\Sub", SettingsValue::string("na\"me=with\\odd", "v"));
    // The explicit length 3 keeps the embedded zero; built from the literal alone, the string
    // would end after "a".
    tree.setValue("\\K\\Sub", SettingsValue::string("nul", std::string("a\0b", 3)));
    // The minimum is the hard case for a parser that reads the digits first and negates
    // afterwards: 9223372036854775808 does not fit in an int64.
    tree.setValue("\\K", SettingsValue::integer("min", std::numeric_limits<std::int64_t>::min()));
    tree.setValue("\\K", SettingsValue::integer("max", std::numeric_limits<std::int64_t>::max()));
    tree.createKey("\\Empty\\Key");
    // Five values and three headers make the eight lines counted at the end. Headers go to \K\Sub,
    // \K and \Empty\Key; the implied parent \Empty gets none of its own.
    const std::string text = tree.serialize();
    const SettingsTree back = SettingsTree::parse(text, "round trip");
    EXPECT_EQ(back, tree);
    // Comparing the text as well as the tree shows that a second write reproduces the first one
    // byte for byte.
    EXPECT_EQ(back.serialize(), text);
    EXPECT_TRUE(back.keyExists("\\Empty\\Key"));
    // One line per key and value: no raw line break escapes the quoting.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
}

// Keys and values are written in the order they were added, not sorted: Server before
// Dependencies, Port before Count. A path given with forward slashes comes out with backslashes
// and a leading one, and parents that were merely implied get no header.
TEST(SettingsTreeTest, CanonicalText) {
    SettingsTree tree;
    tree.setValue("Software/Varnolet/Quiltera/Server", SettingsValue::string("Port", "7000"));
    tree.setValue("Software/Varnolet/Quiltera/Server", SettingsValue::integer("Count", 2));
    tree.createKey("\\Software\\Varnolet\\Quiltera\\Dependencies");
    EXPECT_EQ(tree.serialize(),
              "[\\Software\\Varnolet\\Quiltera\\Server]\n"
              "\"Port\"=\"7000\"\n"
              "\"Count\"=int:2\n"
              "[\\Software\\Varnolet\\Quiltera\\Dependencies]\n");
}

TEST(SettingsTreeTest, MalformedTextIsRefusedWithItsLine) {
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"Port=1\n", "bad.settings:1:"},
        {"[\\A]\n\"Port=1\n", "bad.settings:2:"},
        {"[\\A]\n\"Port\"=\"1\n", "bad.settings:2:"},
        {"[\\A]\n\"Port\"=\"1\" trailing\n", "bad.settings:2:"},
        {"[\\A]\n\"Port\" 1\n", "bad.settings:2:"},
        {"[\\A]\nx=\"\\q\"\n", "bad.settings:2:"},
        {"[\\A]\nx=\"\\x4\"\n", "bad.settings:2:"},
        {"[\\A]\nx=\"\\xZZ\"\n", "bad.settings:2:"},
        {"[\\A]\nx=int:\n", "bad.settings:2:"},
        {"[\\A]\nx=int:12a\n", "bad.settings:2:"},
        {"[\\A]\nx=int:9223372036854775808\n", "bad.settings:2:"},
        {"[\\A]\n=1\n", "bad.settings:2:"},
        {"[\\A]\n\"\"=1\n", "bad.settings:2:"},
        {"[\\A]\njust words\n", "bad.settings:2:"},
        {"\n\n[\\A\n", "bad.settings:3:"},
        {"[\\A]x\n", "bad.settings:1:"},
        {"[\\A\x01]\n", "bad.settings:1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            SettingsTree::parse(c.text, "bad.settings");
            // Reached only when parse returned normally. An exception of another type escapes the
            // catch and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const SettingsError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.line, 0), 0u) << e.what();
        }
    }
    // Accepted neighbours of the refused lines.
    EXPECT_NO_THROW(SettingsTree::parse("[\\A]\nx=int: 12 \ny=int:-9223372036854775808\n", "ok"));
    // Hex digits are taken in either case, and an unquoted value may hold blanks and a further
    // equals sign.
    EXPECT_NO_THROW(SettingsTree::parse("[\\A]\nx=\"\\x4a\\x4A\"\nw=words with = sign\n", "ok"));
}

TEST(SettingsTreeTest, SubkeysAndImpliedParents) {
    SettingsTree tree;
    tree.setValue("\\Software\\Varnolet\\Quiltera", SettingsValue::string("NODE_UUID", "n"));
    tree.setValue("\\Software\\Varnolet\\Quiltera\\Server", SettingsValue::string("Port", "1"));
    // The first three names exist already, so this lower-case path adds just its last name to
    // them.
    tree.createKey("\\software\\varnolet\\quiltera\\dependencies");
    tree.setValue("\\Software\\Varnolet\\Quiltera\\Branch2", SettingsValue::string("Port", "2"));
    EXPECT_TRUE(tree.keyExists("\\Software"));
    EXPECT_TRUE(tree.keyExists("\\"));
    EXPECT_FALSE(tree.keyExists("\\Software\\Other"));
    // Parents keep the spelling already in use; a new name keeps its own.
    const std::vector<std::string> expected = {"Server", "dependencies", "Branch2"};
    EXPECT_NE(tree.serialize().find("[\\Software\\Varnolet\\Quiltera\\dependencies]"),
              std::string::npos);
    // Direct children in creation order. Below, \Software lists Varnolet alone, although deeper
    // keys exist under it.
    EXPECT_EQ(tree.subkeyNames("\\Software\\Varnolet\\Quiltera"), expected);
    EXPECT_EQ(tree.subkeyNames("\\Software"), std::vector<std::string>{"Varnolet"});
    EXPECT_TRUE(tree.subkeyNames("\\Software\\Varnolet\\Quiltera\\Server").empty());
}

// \A\BC begins with the same characters as \A\B but is its sibling. A delete that compared raw
// prefixes without the separator would take it too.
TEST(SettingsTreeTest, DeleteKeyTakesDescendantsOnly) {
    SettingsTree tree;
    tree.setValue("\\A\\B", SettingsValue::string("v", "1"));
    tree.setValue("\\A\\B\\C", SettingsValue::string("v", "2"));
    tree.setValue("\\A\\BC", SettingsValue::string("v", "3"));
    EXPECT_TRUE(tree.deleteKey("\\a\\b"));
    EXPECT_FALSE(tree.keyExists("\\A\\B"));
    EXPECT_FALSE(tree.keyExists("\\A\\B\\C"));
    EXPECT_EQ(tree.value("\\A\\BC", "v")->text, "3");
    // The key is gone by now, so a second delete reports false instead of failing.
    EXPECT_FALSE(tree.deleteKey("\\A\\B"));
}

TEST(SettingsTreeTest, EditsReportWhetherTheyChangedSomething) {
    SettingsTree tree;
    EXPECT_TRUE(tree.setValue("\\K", SettingsValue::string("Port", "1")));
    // Same text under another spelling counts as no change; the next line changes the type, which
    // does count even though both print as 1.
    EXPECT_FALSE(tree.setValue("\\k", SettingsValue::string("PORT", "1")));
    EXPECT_TRUE(tree.setValue("\\K", SettingsValue::integer("port", 1)));
    // The replacement was made as "port", yet the name first stored survives.
    EXPECT_EQ(tree.value("\\K", "Port")->name, "Port");
    EXPECT_EQ(tree.value("\\K", "Port")->type, SettingsValueType::Integer);
    EXPECT_FALSE(tree.createKey("\\K"));
    EXPECT_TRUE(tree.deleteValue("\\K", "PORT"));
    EXPECT_FALSE(tree.deleteValue("\\K", "PORT"));
    // A missing key is treated like a missing value: false, no exception.
    EXPECT_FALSE(tree.deleteValue("\\Missing", "PORT"));
    EXPECT_TRUE(tree.keyExists("\\K"));  // a key outlives its last value
}

TEST(SettingsTreeTest, RefusedNames) {
    SettingsTree tree;
    EXPECT_THROW(tree.setValue("\\K", SettingsValue::string("", "v")), std::invalid_argument);
    EXPECT_THROW(tree.setValue("\\K", SettingsValue::string("a\nb", "v")), std::invalid_argument);
    EXPECT_THROW(tree.setValue("\\K\n", SettingsValue::string("a", "v")), std::invalid_argument);
    EXPECT_THROW(tree.createKey("\\K\\a\x7f"), std::invalid_argument);
    // \K itself is a valid path, so an edit that created the key before checking the value's name
    // could leave it behind. The tree must still equal an empty one.
    EXPECT_EQ(tree, SettingsTree{});
}

}  // namespace
}  // namespace platform
