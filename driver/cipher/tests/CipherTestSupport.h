// Small helpers shared by the cipher tests.
#pragma once

#include "cipher/BlockCipher.h"
#include "cipher/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace TestSupport {

using Bytes = std::vector<uint8_t>;

inline Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes out(n);
    for (auto& b : out)
        b = uint8_t(rng());
    return out;
}

// Reverses every 4-byte group: converts between big-endian published vectors and this
// system's little-endian words.
inline Bytes reverseWords(Bytes b) {
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
        std::reverse(b.begin() + i, b.begin() + i + 4);
    return b;
}

inline Bytes encryptWith(Driver::BlockCipher& cipher, const Bytes& plain) {
    Bytes out(plain.size());
    EXPECT_TRUE(Driver::encryptRange(cipher, plain.data(), out.data(), out.size()));
    return out;
}

// Cipher objects come from the cipher allocator; plain operator new is deleted on purpose.
template <typename Cipher, typename... Args> Driver::CipherPtr makeCipher(Args... args) {
    return Driver::CipherPtr(new (std::nothrow) Cipher(args...));
}

// Which implementation objects keyed (or hashes computed) in a scope use. Instructions keeps
// AES to its 128-bit forms; WideInstructions lets it take the 512-bit ones.
enum class Path { Portable, Instructions, WideInstructions };

inline void PrintTo(Path path, std::ostream* os) {
    *os << (path == Path::Portable       ? "Portable"
            : path == Path::Instructions ? "Instructions"
                                         : "WideInstructions");
}

inline std::string pathName(const testing::TestParamInfo<Path>& info) {
    return testing::PrintToString(info.param);
}

// The previous choice comes back when this ends.
class PathChoice {
public:
    explicit PathChoice(Path path) : m_saved(Driver::CpuFeatures::portableForced()) {
        Driver::CpuFeatures::forcePortable(path == Path::Portable);
        Driver::CpuFeatures::forceNarrowAes(path == Path::Instructions);
    }
    ~PathChoice() {
        Driver::CpuFeatures::forcePortable(m_saved);
        Driver::CpuFeatures::forceNarrowAes(false);
    }
    PathChoice(const PathChoice&) = delete;
    PathChoice& operator=(const PathChoice&) = delete;

private:
    bool m_saved;
};

} // namespace TestSupport
