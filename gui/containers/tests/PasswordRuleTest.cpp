// The one password rule of every place that sets a password.
#include "PasswordRule.h"

#include <gtest/gtest.h>

namespace {

using PelkContainers::tPasswordStrength;

// Lengths count UTF-8 characters, not bytes: "eight mixed" is 12 bytes but 8 characters.
TEST(PasswordRule, CountsCharactersAndRefusesEmptyAndShortPasswords) {
    const std::string accent = "\xC3\xA9";      // 2 bytes, 1 character
    const std::string clef = "\xF0\x9D\x84\x9E"; // 4 bytes, 1 character
    const struct {
        const char* name;
        std::string password;
        bool allowWeak;
        bool encrypted;
        size_t characters;
        tPasswordStrength expected;
    } cases[] = {
        {"empty", "", false, true, 0, tPasswordStrength::Empty},
        {"empty, weak allowed", "", true, true, 0, tPasswordStrength::Empty},
        {"empty, no cipher", "", false, false, 0, tPasswordStrength::Acceptable},
        {"three letters", "abc", false, true, 3, tPasswordStrength::TooShort},
        {"three letters, weak allowed", "abc", true, true, 3, tPasswordStrength::Acceptable},
        {"seven letters", "abcdefg", false, true, 7, tPasswordStrength::TooShort},
        {"eight letters", "abcdefgh", false, true, 8, tPasswordStrength::Acceptable},
        {"seven accents (14 bytes)", accent + accent + accent + accent + accent + accent + accent,
         false, true, 7, tPasswordStrength::TooShort},
        {"four clefs (16 bytes)", clef + clef + clef + clef, false, true, 4,
         tPasswordStrength::TooShort},
        {"eight mixed", "ab" + accent + clef + "cdef", false, true, 8,
         tPasswordStrength::Acceptable},
    };
    for (const auto& c : cases) {
        // Each case's name is attached to any failure inside the loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PelkContainers::passwordLength(c.password), c.characters);
        EXPECT_EQ(PelkContainers::checkPasswordStrength(c.password, c.allowWeak, c.encrypted),
                  c.expected);
    }
    // The message text is matched exactly, and an acceptable password has an empty message.
    EXPECT_STREQ(PelkContainers::passwordStrengthMessage(tPasswordStrength::TooShort),
                 "Password must be as least 8 characters long");
    EXPECT_STREQ(PelkContainers::passwordStrengthMessage(tPasswordStrength::Acceptable), "");
}

} // namespace
