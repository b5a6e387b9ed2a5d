// The text encrypter's armour and its round trips through the drive-control library's
// buffer cipher (Corvend's own, in process).
#include "TextEncoder.h"

#include <gtest/gtest.h>

using namespace PelkTools;

namespace {

// Each CR LF ends a line and is dropped. Text after the final CR LF is not returned, and it fails
// the check below because at stops short of the end.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(text.size(), at) << "every line ends in CR LF";
    return lines;
}

// Two hex digits per byte and 26 bytes per line give 52 characters. For example, 32 bytes make one
// full line plus 6 bytes, which is 12 digits, and 0 bytes leave only the two markers.
TEST(TextArmour, LinesOfTwentySixBytesBetweenTheMarkers) {
    struct tCase {
        size_t bytes;
        std::vector<size_t> bodyLines; // characters per body line
    } cases[] = {
        {0, {}}, {8, {16}}, {26, {52}}, {32, {52, 12}}, {52, {52, 52}}, {56, {52, 52, 8}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<uint8_t> bytes(c.bytes);
        // i * 37 + 250 wraps mod 256 (0 gives 250, 1 gives 31), so the data spans high and low
        // bytes.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 37 + 250);
        const auto lines = linesOf(armourBytes(bytes));
        ASSERT_EQ(c.bodyLines.size() + 2, lines.size());
        EXPECT_EQ("-----BEGIN MESSAGE-----", lines.front());
        EXPECT_EQ("----- END MESSAGE -----", lines.back());
        for (size_t i = 0; i < c.bodyLines.size(); ++i) {
            EXPECT_EQ(c.bodyLines[i], lines[i + 1].size());
            EXPECT_EQ(std::string::npos, lines[i + 1].find_first_not_of("0123456789ABCDEF"));
        }
        std::vector<uint8_t> back;
        ASSERT_TRUE(unarmourBytes(armourBytes(bytes), back));
        EXPECT_EQ(bytes, back);
    }
    // Digits are uppercase, every line ends in CR LF, and the end marker's spacing differs from
    // the begin marker's.
    EXPECT_EQ("-----BEGIN MESSAGE-----\r\n00FF7A\r\n----- END MESSAGE -----\r\n",
              armourBytes({0x00, 0xFF, 0x7A}));
}

// The reader accepts lowercase digits, bare LF, text around the markers and no markers at all. A
// lone final digit becomes a low nibble ("ABC" gives AB, 0C). A space or a non-hex character fails
// the whole read.
TEST(TextArmour, ReadingIgnoresTextAroundTheMarkersAndLineBreaks) {
    struct tCase {
        const char* text;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"Hi,\r\n-----BEGIN MESSAGE-----\r\n0A0b\r\nFF\n----- END MESSAGE -----\r\nBye 12",
         {0x0A, 0x0B, 0xFF},
         true},
        {"0102", {1, 2}, true},                                 // no markers at all
        {"-----BEGIN MESSAGE-----\r\nABC", {0xAB, 0x0C}, true}, // odd last digit alone
        {"-----BEGIN MESSAGE-----\r\n01 02\r\n----- END MESSAGE -----", {}, false},
        {"-----BEGIN MESSAGE-----\r\nG1\r\n----- END MESSAGE -----", {}, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(c.ok, unarmourBytes(c.text, bytes));
        if (c.ok) {
            EXPECT_EQ(c.bytes, bytes);
        }
    }
}

// One zero terminator is added, then zeros up to a multiple of 8: 7 characters plus 1 is 8, 8 plus
// 1 is 9 and rounds to 16, and 30 plus 1 is 31 and rounds to 32.
TEST(TextArmour, PlaintextIsTheTextAZeroAndZerosToEightBytes) {
    EXPECT_EQ((std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0, 0, 0}), plaintextOf("abc"));
    EXPECT_EQ(8u, plaintextOf("").size());
    EXPECT_EQ(8u, plaintextOf("1234567").size());
    EXPECT_EQ(16u, plaintextOf("12345678").size());
    EXPECT_EQ(32u, plaintextOf(std::string(30, 'x')).size());
}

TEST(TextEncrypter, RoundTripsWithAndWithoutAPassword) {
    const auto settings = defaultToolSettings();
    const std::string texts[] = {"abc", "", std::string(30, 'q'), "Grüße\r\nzweite Zeile\t!",
                                 std::string(1000, 'z')};
    for (const std::string& text : texts) {
        // Each text is tried with an empty password, a custom one and the literal that the next
        // test expects to match the default setting.
        for (const std::string password : {"", "secret", "prdw71Lex9"}) {
            SCOPED_TRACE(text.substr(0, 20) + " / " + password);
            std::string armoured, back, error;
            ASSERT_TRUE(encryptText(text, password, settings, armoured, error)) << error;
            ASSERT_TRUE(decryptText(armoured, password, settings, back, error)) << error;
            EXPECT_EQ(text, back);
        }
    }
    std::string armoured, error;
    ASSERT_TRUE(encryptText("abc", "", settings, armoured, error));
    // "abc" pads to 8 bytes, so the first body line holds 16 digits.
    EXPECT_EQ(16u, linesOf(armoured).at(1).size());
}

TEST(TextEncrypter, EmptyPasswordIsTheDefaultPasswordSetting) {
    auto settings = defaultToolSettings();
    std::string withEmpty, withDefault, back, error;
    ASSERT_TRUE(encryptText("hello", "", settings, withEmpty, error));
    ASSERT_TRUE(encryptText("hello", "prdw71Lex9", settings, withDefault, error));
    // Equal output also shows that encryption is deterministic for the same text and key.
    EXPECT_EQ(withDefault, withEmpty);
    settings.textDefaultPassword = "changed by the user";
    // The empty password is resolved from the settings at decryption time, so changing the setting
    // stops it opening older messages.
    EXPECT_FALSE(decryptText(withEmpty, "", settings, back, error));
    ASSERT_TRUE(decryptText(withEmpty, "prdw71Lex9", settings, back, error));
    EXPECT_EQ("hello", back);
}

TEST(TextEncrypter, WrongPasswordsAndChangedMessagesGiveNoText) {
    const auto settings = defaultToolSettings();
    std::string armoured, error;
    ASSERT_TRUE(encryptText("meet me at noon", "right", settings, armoured, error));
    std::string changed = armoured;
    // The begin marker plus CR LF is 25 characters, so index 30 is the sixth digit of the first
    // body line. Swapping A and B always changes it and keeps it valid hex.
    changed[30] = changed[30] == 'A' ? 'B' : 'A';
    struct tCase {
        const char* name;
        std::string message, password;
    } cases[] = {
        {"wrong password", armoured, "wrong"},
        {"changed digit", changed, "right"},
        {"not whole blocks", "-----BEGIN MESSAGE-----\r\n0102\r\n----- END MESSAGE -----", "right"},
        {"empty body", "-----BEGIN MESSAGE-----\r\n----- END MESSAGE -----", "right"},
        {"not hex", "-----BEGIN MESSAGE-----\r\nhello world\r\n----- END MESSAGE -----", "right"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The output is preset to show that a failed decryption clears it.
        std::string text = "left over", why;
        EXPECT_FALSE(decryptText(c.message, c.password, settings, text, why));
        EXPECT_TRUE(text.empty());
        EXPECT_FALSE(why.empty());
    }
}

// A text that would not read back is refused before anything is made of it: a zero byte would
// end it early, and bytes that are not UTF-8 (a Latin-1 file, say) would make a message that no
// password opens.
TEST(TextEncrypter, TextThatCouldNotBeReadBackIsRefused) {
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {std::string("a\0b", 3), "zero byte"},
        {"caf\xE9 au lait", "UTF-8"}, // Latin-1
        {"ro~ tdur\x83p", "UTF-8"},   // a stray continuation byte
        {"\xC0\xAF", "UTF-8"},        // an overlong form
        {"\xED\xA0\x80", "UTF-8"},    // a surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The preset is used to check that a refused text leaves no output.
        std::string armoured = "old", error;
        EXPECT_FALSE(encryptText(c.text, "", defaultToolSettings(), armoured, error));
        EXPECT_TRUE(armoured.empty());
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

} // namespace

namespace {

// What comes out of the cipher with a wrong password is noise; about one in 256 such blocks
// ends in a zero byte and passed the padding check alone. Noise is also refused for not being
// UTF-8 text.
TEST(TextEncrypter, OnlyTextFollowedByPaddingIsAMessage) {
    // A message must be text, then a zero, then zeros only, with all of it ending inside the last
    // block. A non-zero byte after the terminator, a block with no zero, or a fully zero extra
    // block all fail.
    struct {
        std::vector<uint8_t> bytes;
        bool message;
    } cases[] = {
        {{'h', 'i', 0, 0, 0, 0, 0, 0}, true},
        {{0xC3, 0xBC, 'b', 'e', 'r', 0, 0, 0}, true},
        {{0, 0, 0, 0, 0, 0, 0, 0}, true}, // the empty text
        {{0x9F, 0xE1, 0x07, 0xFF, 0x31, 0xC8, 0x52, 0}, false},
        {{0xC3, 0xBC, 0xFE, 'a', 'b', 'c', 'd', 0}, false},
        {{'h', 'i', 0, 'x', 0, 0, 0, 0}, false},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, false},
        {{'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false}, // padding beyond 8
    };
    for (const auto& c : cases) {
        size_t length = 0;
        EXPECT_EQ(c.message, PelkTools::isIntactPlaintext(c.bytes, length))
            << std::string(c.bytes.begin(), c.bytes.end());
    }
}

// isValidUtf8 takes a begin and end pointer. The valid cases mix sequences of one to four bytes,
// and the invalid ones cover the failure kinds listed for refused texts above.
TEST(TextEncrypter, Utf8Check) {
    struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain ascii", true},
        {"gr\xc3\xbc\xc3\x9f"
         "e",
         true},
        {"\xe2\x82\xac \xf0\x9f\x94\x91", true},
        {"\x80", false},
        {"\xc3", false},
        {"\xc0\xaf", false},
        {"\xe0\x80\xaf", false},
        {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},
        {"\xff", false},
    };
    for (const auto& c : cases) {
        const auto* at = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(c.valid, PelkTools::isValidUtf8(at, at + c.bytes.size())) << c.bytes;
    }
}

} // namespace
