// Drive letters 'A'..'Z', given in either case: the one test and the one upper-casing shared by
// the driver, the drive-control library, the service, the user-mode layer and the command line.
#pragma once

namespace DriveLetter {

constexpr bool isLetter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// 'A'..'Z' for a letter in either case, 0 for anything else.
constexpr char upper(int c) {
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c) : '\0';
}

static_assert(upper('q') == 'Q' && upper('Q') == 'Q' && upper('[') == 0 && upper('`') == 0);
static_assert(isLetter('z') && !isLetter('@') && !isLetter(0xC4));

} // namespace DriveLetter
