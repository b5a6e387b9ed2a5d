/*
 * Builds passwords from the system's random source. The class flags select an alphabet in the
 * table's fixed order, drawUniform turns random bytes into unbiased indices into it by rejection,
 * and generatePassword maps the indices to characters and wipes the buffers in between.
 */
#include "PasswordGenerator.h"

#include <cerrno>
#include <string.h>
#include <sys/random.h>

namespace PelkTools {

namespace {

bool randomBytes(uint8_t* data, size_t length) {
    while (length > 0) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // runs until the buffer is full. Any other error ends it with false.
        const ssize_t got = ::getrandom(data, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace

const std::vector<tCharacterClass>& characterClasses() {
    static const std::vector<tCharacterClass> classes = {
        {ClassUppercase, "Uppercase letters", "upper", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {ClassLowercase, "Lowercase letters", "lower", "abcdefghijklmnopqrstuvwxyz"},
        {ClassNumbers, "Numbers", "numbers", "0123456789"},
        {ClassSymbols, "Other symbols", "symbols", "~!@#$%^&*(),.;'\""},
    };
    return classes;
}

std::string passwordAlphabet(unsigned classes) {
    std::string alphabet;
    for (const tCharacterClass& c : characterClasses()) {
        // Bits other than the four flags are ignored, and the alphabet keeps the table's order
        // whatever order the flags come in.
        if (classes & c.flag)
            alphabet += c.characters;
    }
    return alphabet;
}

bool drawUniform(size_t alphabetSize, size_t count, std::vector<uint8_t>& indices) {
    indices.clear();
    if (alphabetSize == 0 || alphabetSize > 256)
        return false;
    // For 36 characters the limit is 7 × 36 = 252, so bytes 252 to 255 are dropped and each index
    // has exactly seven byte values. For 256 characters nothing is dropped.
    const size_t limit = 256 / alphabetSize * alphabetSize; // bytes below this are fair
    uint8_t pool[256];
    // Each round fetches 256 fresh bytes, and bytes left over once count is reached are ignored. A
    // count of 0 returns an empty vector at once.
    while (indices.size() < count) {
        if (!randomBytes(pool, sizeof pool))
            return false;
        for (uint8_t b : pool) {
            if (b < limit && indices.size() < count)
                indices.push_back(static_cast<uint8_t>(b % alphabetSize));
        }
    }
    explicit_bzero(pool, sizeof pool);
    return true;
}

bool generatePassword(unsigned classes, int length, std::string& password, std::string& error) {
    const std::string alphabet = passwordAlphabet(classes);
    if (alphabet.empty()) {
        error = "no character class is chosen";
        return false;
    }
    if (length < 1 || length > MaxPasswordLength) {
        error = "the length must be from 1 to " + std::to_string(MaxPasswordLength);
        return false;
    }
    std::vector<uint8_t> indices;
    if (!drawUniform(alphabet.size(), static_cast<size_t>(length), indices)) {
        error = "the system's random source failed";
        return false;
    }
    std::string made;
    made.reserve(indices.size());
    for (uint8_t i : indices)
        made.push_back(alphabet[i]);
    explicit_bzero(indices.data(), indices.size());
    // The swap leaves the caller's previous password in made, which is then wiped.
    password.swap(made);
    explicit_bzero(made.data(), made.size());
    return true;
}

} // namespace PelkTools
