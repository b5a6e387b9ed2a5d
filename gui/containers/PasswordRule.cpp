/*
 * Judges a new password by counting UTF-8 code points and applying the minimum length unless weak
 * passwords are allowed.
 */
#include "PasswordRule.h"

namespace PelkContainers {

size_t passwordLength(const std::string& utf8) {
    size_t characters = 0;
    for (unsigned char byte : utf8) {
        // Counts every byte not of the form 10xxxxxx, so 'é' (0xC3 0xA9) counts once.
        if ((byte & 0xC0) != 0x80) // not a continuation byte
            ++characters;
    }
    return characters;
}

tPasswordStrength checkPasswordStrength(const std::string& password, bool allowWeak,
                                        bool encrypted) {
    // Unencrypted is checked first, so even an empty password passes there; allowWeak never lets
    // an empty password through.
    if (!encrypted)
        return tPasswordStrength::Acceptable;
    if (password.empty())
        return tPasswordStrength::Empty;
    if (!allowWeak && passwordLength(password) < kMinimumPasswordLength)
        return tPasswordStrength::TooShort;
    return tPasswordStrength::Acceptable;
}

const char* passwordStrengthMessage(tPasswordStrength strength) {
    switch (strength) {
    case tPasswordStrength::Empty:
        return "Password can not be empty";
    case tPasswordStrength::TooShort:
        return "Password must be as least 8 characters long";
    case tPasswordStrength::Acceptable:
        break;
    }
    return "";
}

} // namespace PelkContainers
