// Texts of request records stay inside their fields.
#include "RequestText.h"

#include <gtest/gtest.h>

using namespace PelkService;

namespace {

TEST(RequestText, AFieldWithoutItsNulIsRefused) {
    char field[8];
    std::string text = "kept";
    std::memset(field, 'x', sizeof(field));
    EXPECT_FALSE(fieldText(field, text));
    field[7] = 0;
    ASSERT_TRUE(fieldText(field, text));
    EXPECT_EQ(text, "xxxxxxx");
    field[2] = 0;
    ASSERT_TRUE(fieldText(field, text));
    EXPECT_EQ(text, "xx") << "the first NUL ends it";
}

TEST(RequestText, Utf8AndUtf16RoundTrip) {
    struct Case {
        std::string ansi;
        std::u16string wide;
    };
    const Case cases[] = {
        {"\\??\\Volume{1}", u"\\??\\Volume{1}"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         u"Gr\u00FC\u00DFe"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x94\x92", u"\U0001F512"},
        {"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUtf16(c.ansi), c.wide) << c.ansi;
        EXPECT_EQ(toAnsi(c.wide), c.ansi) << c.ansi;
    }
}

TEST(RequestText, MalformedBytesBecomeReplacementCharacters) {
    EXPECT_EQ(toUtf16("a\xFF"
                      "b"),
              u"a\uFFFDb");
    EXPECT_EQ(toUtf16("\xC3"), u"\uFFFD") << "cut short at the end";
    EXPECT_EQ(toUtf16("\xC0\xAF"), u"\uFFFD\uFFFD") << "overlong form";
    EXPECT_EQ(toAnsi(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD") << "lone surrogate";
}

} // namespace
