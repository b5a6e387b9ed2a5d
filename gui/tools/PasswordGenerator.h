// The passwords generator without its dialog: characters of the chosen classes drawn from the
// system's random source, each equally likely.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PelkTools {

enum eCharacterClass : unsigned {
    ClassUppercase = 1u << 0,
    ClassLowercase = 1u << 1,
    ClassNumbers = 1u << 2,
    ClassSymbols = 1u << 3,
    ClassesAtStart = ClassUppercase | ClassLowercase | ClassNumbers,
};

struct tCharacterClass {
    eCharacterClass flag;
    const char* caption; // as the dialog lists it
    const char* cliName; // as quorlin passgen --classes takes it
    const char* characters;
};

// In the dialog's order.
const std::vector<tCharacterClass>& characterClasses();

constexpr int DefaultPasswordLength = 8;
constexpr int MaxPasswordLength = 4096;

// The checked classes' characters, concatenated in the classes' order.
std::string passwordAlphabet(unsigned classes);

// False (password untouched) when no class is chosen, the length is outside
// 1..MaxPasswordLength, or the random source fails.
bool generatePassword(unsigned classes, int length, std::string& password, std::string& error);

// length uniformly drawn indices below alphabetSize (1..256): random bytes at or above the
// largest multiple of alphabetSize are drawn again instead of being folded in, which would
// favour the first characters.
bool drawUniform(size_t alphabetSize, size_t count, std::vector<uint8_t>& indices);

} // namespace PelkTools
