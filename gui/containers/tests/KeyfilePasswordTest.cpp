// The effective password from a typed password and a secret keyfile.
#include "KeyfilePassword.h"
#include "TestSupport.h"

#include "cipher/sha256/Sha256.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using PelkContainers::deriveKeyfilePassword;
using Acc = std::array<uint8_t, 32>;

// Each byte is 0x31 + 7·i cut to eight bits, so byte 0 is 0x31 and byte 1 is 0x38, and the values
// wrap past 0xFF; the fixed pattern lets expectedAcc rebuild the same input.
std::vector<uint8_t> keyfileBytes(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(0x31 + i * 7);
    return bytes;
}

// XOR of SHA-256 over each 32-byte block, the last one completed with zeros.
Acc expectedAcc(const std::vector<uint8_t>& bytes) {
    // The accumulator starts at zero, so a single block leaves exactly its own digest.
    Acc acc{};
    for (size_t offset = 0; offset < bytes.size(); offset += 32) {
        uint8_t block[32] = {};
        // A 40-byte input gives two blocks: bytes 0..31, then bytes 32..39 followed by 24 zeros
        // from the initialised block.
        std::copy(bytes.begin() + offset, bytes.begin() + std::min(bytes.size(), offset + 32),
                  block);
        const auto digest = Driver::Sha256::digest(block, 32);
        for (size_t i = 0; i < 32; ++i)
            acc[i] ^= digest[i];
    }
    return acc;
}

class KeyfilePassword : public ::testing::Test {
protected:
    ContainersTest::TempDir dir;
    std::string keyfile = dir.file("secret.key");
};

// Forty bytes make two hashed blocks, and the four-character password is repeated over all 32
// output bytes.
TEST_F(KeyfilePassword, FortyByteKeyfileHashesTwoBlocksAndMixesInThePassword) {
    const auto bytes = keyfileBytes(40);
    ContainersTest::writeFile(keyfile, bytes);
    const Acc acc = expectedAcc(bytes);
    const std::string password = "pass";
    const std::string result = deriveKeyfilePassword(password, keyfile);
    ASSERT_EQ(result.size(), 32u);
    for (size_t i = 0; i < 32; ++i) {
        // The password repeats by index modulo its length, so output byte 5 uses 'a'; an XOR that
        // comes out zero is expected as 'A'.
        uint8_t c = acc[i] ^ static_cast<uint8_t>(password[i % password.size()]);
        EXPECT_EQ(static_cast<uint8_t>(result[i]), c == 0 ? 'A' : c) << i;
    }
    // The keyfile's length is not mixed in: zeros completing the last block change nothing.
    auto padded = bytes;
    // The second block now holds the 8 real bytes and 24 written zeros, the same 32 bytes the zero
    // completion gave.
    padded.resize(64, 0);
    ContainersTest::writeFile(dir.file("padded.key"), padded);
    EXPECT_EQ(deriveKeyfilePassword(password, dir.file("padded.key")), result);
}

// Where the digest byte is nonzero, the password byte equals it, so their XOR is zero and must
// come out as 'A'.
TEST_F(KeyfilePassword, CharactersThatComeOutZeroBecomeA) {
    const auto bytes = keyfileBytes(40);
    ContainersTest::writeFile(keyfile, bytes);
    const Acc acc = expectedAcc(bytes);
    // A password equal to the accumulated digest cancels it wherever it can.
    std::string password;
    for (const uint8_t b : acc)
        password += b != 0 ? static_cast<char>(b) : 'z';
    const std::string result = deriveKeyfilePassword(password, keyfile);
    for (size_t i = 0; i < 32; ++i) {
        if (acc[i] != 0) {
            EXPECT_EQ(result[i], 'A') << i;
        }
        // Whatever the digest and the password, no output character may be NUL.
        EXPECT_NE(result[i], '\0');
    }
}

// A 32-byte keyfile is exactly one block, so the result is that block's digest, with zeros shown
// as 'A'.
TEST_F(KeyfilePassword, AnEmptyPasswordGivesTheDigestItself) {
    const auto bytes = keyfileBytes(32);
    ContainersTest::writeFile(keyfile, bytes);
    const Acc acc = expectedAcc(bytes);
    const std::string result = deriveKeyfilePassword("", keyfile);
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(static_cast<uint8_t>(result[i]), acc[i] == 0 ? 'A' : acc[i]);
}

// An empty file, a missing file, an empty path and a directory each leave the typed password as it
// is.
TEST_F(KeyfilePassword, NoUsableKeyfileLeavesThePasswordUnchanged) {
    ContainersTest::writeFile(keyfile, {});
    EXPECT_EQ(deriveKeyfilePassword("typed", keyfile), "typed") << "empty keyfile";
    EXPECT_EQ(deriveKeyfilePassword("typed", dir.file("missing.key")), "typed");
    EXPECT_EQ(deriveKeyfilePassword("typed", ""), "typed");
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_EQ(deriveKeyfilePassword("typed", dir.file("folder")), "typed");
}

} // namespace
