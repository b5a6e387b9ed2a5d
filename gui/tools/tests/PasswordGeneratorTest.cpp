// The passwords generator: classes, lengths and an even spread of characters.
#include "PasswordGenerator.h"

#include <gtest/gtest.h>

#include <map>

using namespace PelkTools;

namespace {

TEST(PasswordGenerator, ClassesGiveTheirCharactersOnly) {
    struct tCase {
        unsigned classes;
        size_t alphabetSize;
    } cases[] = {
        {ClassNumbers, 10},
        {ClassUppercase, 26},
        {ClassSymbols, 16},
        {ClassesAtStart, 62},
        {ClassUppercase | ClassLowercase | ClassNumbers | ClassSymbols, 78},
        {ClassLowercase | ClassSymbols, 42},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.classes);
        const std::string alphabet = passwordAlphabet(c.classes);
        EXPECT_EQ(c.alphabetSize, alphabet.size());
        std::string password, error;
        ASSERT_TRUE(generatePassword(c.classes, 500, password, error)) << error;
        ASSERT_EQ(500u, password.size());
        EXPECT_EQ(std::string::npos, password.find_first_not_of(alphabet));
    }
    EXPECT_EQ("~!@#$%^&*(),.;'\"", passwordAlphabet(ClassSymbols));
    EXPECT_EQ("0123456789", passwordAlphabet(ClassNumbers));
    EXPECT_EQ("Z0", passwordAlphabet(ClassUppercase | ClassNumbers).substr(25, 2));
}

TEST(PasswordGenerator, LengthsAndRefusals) {
    for (int length : {1, 4, DefaultPasswordLength, MaxPasswordLength}) {
        std::string password, error;
        ASSERT_TRUE(generatePassword(ClassNumbers, length, password, error));
        EXPECT_EQ(static_cast<size_t>(length), password.size());
    }
    struct tCase {
        unsigned classes;
        int length;
    } refused[] = {
        {ClassesAtStart, 0}, {ClassesAtStart, -3}, {ClassesAtStart, MaxPasswordLength + 1}, {0, 8}};
    for (const tCase& c : refused) {
        SCOPED_TRACE(c.length);
        std::string password = "previous", error;
        EXPECT_FALSE(generatePassword(c.classes, c.length, password, error));
        EXPECT_EQ("previous", password);
        EXPECT_FALSE(error.empty());
    }
}

TEST(PasswordGenerator, TwoPasswordsDiffer) {
    std::string a, b, error;
    ASSERT_TRUE(generatePassword(ClassesAtStart, 20, a, error));
    ASSERT_TRUE(generatePassword(ClassesAtStart, 20, b, error));
    EXPECT_NE(a, b);
}

// Pearson's statistic over the alphabet; the bound is far beyond what a fair source reaches
// (p < 1e-6 for these degrees of freedom) and far below what folding random bytes modulo
// the alphabet size gives (its first 256 mod n characters come out a third more often).
double chiSquare(const std::map<char, int>& counts, size_t alphabet, size_t total) {
    const double expected = double(total) / double(alphabet);
    double sum = 0;
    for (const auto& [c, n] : counts)
        sum += (n - expected) * (n - expected) / expected;
    sum += double(alphabet - counts.size()) * expected; // characters never drawn
    return sum;
}

TEST(PasswordGenerator, CharactersAreEvenlySpread) {
    const unsigned all = ClassUppercase | ClassLowercase | ClassNumbers | ClassSymbols;
    std::string password, error;
    ASSERT_TRUE(generatePassword(all, 4000, password, error));
    std::map<char, int> counts;
    size_t total = 0;
    while (total < 100000) {
        ASSERT_TRUE(generatePassword(all, 4000, password, error));
        for (char c : password)
            ++counts[c];
        total += password.size();
    }
    EXPECT_EQ(78u, counts.size());
    EXPECT_LT(chiSquare(counts, 78, total), 160.0); // 77 degrees of freedom
}

TEST(PasswordGenerator, UniformDrawsHaveNoModuloBias) {
    // 200 symbols: folding bytes would make the first 56 twice as likely as the rest.
    std::vector<uint8_t> indices;
    ASSERT_TRUE(drawUniform(200, 100000, indices));
    std::map<char, int> counts;
    for (uint8_t i : indices) {
        ASSERT_LT(i, 200);
        ++counts[static_cast<char>(i)];
    }
    EXPECT_LT(chiSquare(counts, 200, indices.size()), 330.0); // 199 degrees of freedom
    EXPECT_FALSE(drawUniform(0, 1, indices));
    EXPECT_FALSE(drawUniform(257, 1, indices));
}

} // namespace
