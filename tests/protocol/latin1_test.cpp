#include "protocol/latin1.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

TEST(Latin1, ConvertsBothWays) {
    EXPECT_EQ(utf8ToLatin1("Contrase\xC3\xB1"
                           "a"),
              "Contrase\xF1"
              "a");
    EXPECT_EQ(latin1ToUtf8("Contrase\xF1"
                           "a"),
              "Contrase\xC3\xB1"
              "a");
    EXPECT_EQ(utf8ToLatin1("\xE2\x82\xAC"), "?");  // the euro sign has no Latin-1 byte
    EXPECT_EQ(utf8ToLatin1("a\xC3"), "a?");        // cut sequence
    EXPECT_EQ(utf8ToLatin1("\xFF"
                           "b"),
              "?b");  // not UTF-8 at all
}

TEST(Latin1, UpperCasesLettersOnly) {
    EXPECT_EQ(upperLatin1("abc xyz"), "ABC XYZ");
    EXPECT_EQ(upperLatin1("\xe1\xf1\xfe"), "\xc1\xd1\xde");  // á ñ þ
    EXPECT_EQ(upperLatin1("\xf7\xff\xdf"), "\xf7\xff\xdf");  // ÷ ÿ ß unchanged
    EXPECT_EQ(upperLatin1("1-_/"), "1-_/");
}

}  // namespace
}  // namespace protocol
