/*
 * Reads a password from one of three places, checked in this order: the file in PasswordSource,
 * standard input, or /dev/tty with echo turned off. Every source goes through readLineFrom, which
 * keeps only the first line. readPassword wraps readPasswordFrom and then refuses anything over
 * MaxPasswordBytes, wiping it first. newPasswordProblem and weakPasswordsAllowed are the checks a
 * command runs on a new password before using it.
 */
#include "PasswordInput.h"

#include "ContainerCreation.h"
#include "PasswordRule.h"
#include "SecureText.h"
#include "shared/CipherIds.h"
#include "win32/Profile.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace Cli {

namespace {

// readLineFrom never stores the '\n' itself, so only a trailing '\r' from a CRLF line is left to
// strip: "abc\r\n" is read as "abc\r" and ends up as "abc".
void stripLineEnd(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
}

// Stops one byte past the longest password a container takes: what follows cannot make a
// longer line shorter, and a source without line ends (/dev/zero) must not fill the memory.
bool readLineFrom(int fd, std::string& line) {
    // The line is cleared first, so a failed read never returns text from an earlier call.
    line.clear();
    char c = 0;
    ssize_t got = 0;
    while (line.size() <= PelkContainers::MaxPasswordBytes + 1 &&
           (got = ::read(fd, &c, 1)) == 1 && c != '\n')
        line.push_back(c);
    stripLineEnd(line);
    // got is 1 when the loop stopped on '\n' or on the size cap, so a lone "\n" gives true with an
    // empty password. Empty input leaves got at 0 and the line empty, which gives false. Input
    // with no final newline still succeeds if at least one byte was read.
    return got == 1 || !line.empty();
}

// Reads a line from the terminal with echo off; the terminal is restored whatever happens.
bool readHidden(int tty, const char* prompt, std::string& line) {
    (void)!::write(tty, prompt, std::char_traits<char>::length(prompt));
    termios old{};
    // tcgetattr fails when the descriptor is not a terminal; echo is then left alone and the line
    // is read as it is.
    const bool isTerminal = ::tcgetattr(tty, &old) == 0;
    if (isTerminal) {
        termios quiet = old;
        // Only ECHO is cleared and the other local flags are kept, so input still arrives a line
        // at a time after Enter.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    const bool read = readLineFrom(tty, line);
    if (isTerminal)
        ::tcsetattr(tty, TCSAFLUSH, &old);
    (void)!::write(tty, "\n", 1);
    return read;
}

bool readPasswordFrom(const PasswordSource& source, const char* prompt, bool confirm,
                      std::string& password, std::string& error);

} // namespace

bool readPassword(const PasswordSource& source, const char* prompt, bool confirm,
                  std::string& password, std::string& error) {
    if (!readPasswordFrom(source, prompt, confirm, password, error))
        return false;
    // The length is checked only after reading, for every source, and an overlong password is
    // wiped before the error is returned.
    if (password.size() > PelkContainers::MaxPasswordBytes) {
        PelkContainers::wipeString(password);
        error = "the password is longer than " + std::to_string(PelkContainers::MaxPasswordBytes) +
                " bytes, the most a container takes";
        return false;
    }
    return true;
}

std::string newPasswordProblem(const std::string& password, int cipherId, bool allowWeak) {
    // The third argument tells the strength check whether the slot uses a real cipher, meaning any
    // id other than CipherIds::None.
    const auto strength = PelkContainers::checkPasswordStrength(
        password, allowWeak, cipherId != static_cast<int>(CipherIds::None));
    std::string problem = PelkContainers::passwordStrengthMessage(strength);
    // The settings hint is added only for TooShort, because allowWeak relaxes only the length
    // rule.
    if (strength == PelkContainers::tPasswordStrength::TooShort)
        problem += " (or allow weak passwords in the program's settings)";
    return problem;
}

bool weakPasswordsAllowed() {
    // The registry key and profile name are set before GetProfileInt so that the setting is read
    // from this program's profile. A missing value defaults to 0, which means weak passwords are
    // not allowed.
    Win32::SetRegistryKey("Morvane software");
    Win32::SetProfileName("Quorlin");
    return Win32::GetProfileInt("General", "AllowWeakPasswords", 0) != 0;
}

namespace {

bool readPasswordFrom(const PasswordSource& source, const char* prompt, bool confirm,
                      std::string& password, std::string& error) {
    if (!source.file.empty()) {
        // O_NOCTTY stops the password file from becoming the controlling terminal if it is a
        // terminal device.
        const int fd = ::open(source.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        // The descriptor is closed whether or not the read succeeded; an unopenable file and an
        // empty file get the same error.
        const bool read = fd >= 0 && readLineFrom(fd, password);
        if (fd >= 0)
            ::close(fd);
        if (!read) {
            error = "cannot read the password file '" + source.file + "'";
            return false;
        }
        return true;
    }
    if (source.fromStdin) {
        if (!readLineFrom(STDIN_FILENO, password)) {
            error = "no password on standard input";
            return false;
        }
        return true;
    }
    // The prompt goes to /dev/tty rather than standard input and output, so it still works when
    // those are redirected.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) {
        error = "no terminal to ask for the password: use --password-file or --password-stdin";
        return false;
    }
    bool done = readHidden(tty, prompt, password);
    if (done && confirm) {
        std::string again;
        done = readHidden(tty, "Repeat the password: ", again);
        if (done && again != password) {
            error = "the two passwords differ";
            done = false;
        }
        // The second entry is wiped on every path, whether it matched, differed or was never read.
        PelkContainers::wipeString(again);
    }
    ::close(tty);
    // error is checked for emptiness so that the more precise "the two passwords differ" message
    // is not overwritten.
    if (!done && error.empty())
        error = "no password was entered";
    return done;
}

} // namespace

} // namespace Cli
