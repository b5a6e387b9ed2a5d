// The suite as the driver uses it: factory, key set-up, range helpers and the sector transform.
#include "CipherTestSupport.h"
#include "cipher/BlockCipher.h"
#include "cipher/sha256/Sha256.h"
#include "shared/CipherIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

using namespace Driver;
using namespace TestSupport;

namespace {

// Creates the cipher for id and keys it from the password and stored key. A null from createCipher
// is recorded with the id and returned as it is, so callers that dereference the result need one
// of ids 1..8.
CipherPtr keyed(uint32_t id, const char* password, const std::vector<uint8_t>& storedKey) {
    CipherPtr c = createCipher(id);
    EXPECT_TRUE(c) << id;
    if (c) {
        EXPECT_TRUE(keyFromPassword(*c, password, storedKey.data()));
    }
    return c;
}

} // namespace

// Each row gives an id, its key length, its block size and whether the cipher takes the whole
// buffer in one call; ids 1 to 8 all have rows.
TEST(CreateCipher, FieldsForEveryId) {
    struct {
        uint32_t id, keyLength, unit;
        bool whole;
    } table[] = {
        {1, 32, 16, false}, {2, 32, 8, true}, {3, 32, 16, false}, {4, 32, 16, false},
        {5, 32, 8, true},   {6, 56, 8, true}, {7, 32, 16, true},  {8, 32, 16, true},
    };
    for (auto row : table) {
        CipherPtr c = createCipher(row.id);
        ASSERT_TRUE(c) << row.id;
        EXPECT_EQ(c->cipherId, row.id);
        EXPECT_EQ(c->keyLength, row.keyLength) << row.id;
        EXPECT_EQ(c->blockSize(), row.unit) << row.id;
        EXPECT_EQ(c->wholeBuffer, row.whole) << row.id;
    }
    // Zero, the first id past the table, a larger one and the largest 32-bit value all give no
    // cipher.
    for (uint32_t id : {0u, 9u, 100u, 0xFFFFFFFFu})
        EXPECT_FALSE(createCipher(id)) << id;
}

TEST(CreateCipher, UnkeyedObjectsRefuseToEncrypt) {
    for (uint32_t id = 1; id <= 8; ++id) {
        CipherPtr c = createCipher(id);
        std::vector<uint8_t> data(32, 0xAB), before = data;
        // 32 bytes is a whole number of units for both 8- and 16-byte ciphers, so the refusal
        // comes from the missing key, not the length.
        EXPECT_FALSE(encryptRange(*c, data.data(), data.data(), data.size())) << id;
        EXPECT_EQ(data, before) << id;
    }
}

TEST(CreateCipher, AllocatesThroughTheInstalledAllocatorAndFailsCleanly) {
    // Static, so the lambdas below can reach them without capturing anything.
    static int allocations = 0, releases = 0;
    static bool fail = false;
    CipherAllocator counting{[](size_t size) noexcept -> void* {
                                 if (fail)
                                     return nullptr;
                                 ++allocations;
                                 return std::malloc(size);
                             },
                             [](void* p) noexcept {
                                 ++releases;
                                 std::free(p);
                             }};
    setCipherAllocator(counting);
    // Each result is a temporary destroyed at the end of its statement, which is why 8 allocations
    // are matched by 8 releases.
    for (uint32_t id = 1; id <= 8; ++id)
        EXPECT_TRUE(createCipher(id));
    // From here on the hook returns null without counting, so allocations stays at 8 and every
    // createCipher must return null instead of building into it.
    fail = true;
    for (uint32_t id = 1; id <= 8; ++id)
        EXPECT_FALSE(createCipher(id)) << id;
    // Restores the default allocator, so later tests do not run through these lambdas.
    resetCipherAllocator();
    EXPECT_EQ(allocations, 8);
    EXPECT_EQ(releases, 8);
}

// For each id, null and empty passwords key the same as the literal default, while the same word
// in lower case keys differently, so the substitution compares the bytes exactly.
TEST(KeyFromPassword, NullAndEmptyPasswordsMeanPelkNova) {
    std::mt19937 rng(3);
    auto storedKey = randomBytes(rng, StoredKeyLength);
    auto plain = randomBytes(rng, 64);
    for (uint32_t id = 1; id <= 8; ++id) {
        auto expected = encryptWith(*keyed(id, "PelkNova", storedKey), plain);
        EXPECT_EQ(encryptWith(*keyed(id, nullptr, storedKey), plain), expected) << id;
        EXPECT_EQ(encryptWith(*keyed(id, "", storedKey), plain), expected) << id;
        EXPECT_NE(encryptWith(*keyed(id, "pelknova", storedKey), plain), expected) << id;
    }
}

TEST(KeyFromPassword, ZeroStoredKeyYieldsDigestPlusIndex) {
    // Hashes the 8 bytes of the default password, without a terminator.
    auto digest = Sha256::digest("PelkNova", 8);
    uint8_t k[StoredKeyLength];
    // k[j] is the digest byte at j mod 32 plus j, so k[33] = digest[1] + 33, wrapped to a byte.
    for (size_t j = 0; j < StoredKeyLength; ++j)
        k[j] = uint8_t(digest[j % 32] + j);
    std::vector<uint8_t> zero(StoredKeyLength, 0), plain(64, 0x42);
    for (uint32_t id = 1; id <= 8; ++id) {
        CipherPtr direct = createCipher(id);
        // Only keyLength bytes of k are handed over: 32, or 56 for the 56-byte cipher in the field
        // table.
        ASSERT_TRUE(direct->setKey(k, direct->keyLength));
        EXPECT_EQ(encryptWith(*keyed(id, "", zero), plain), encryptWith(*direct, plain)) << id;
    }
}

TEST(KeyFromPassword, OnlyBlowfish448UsesStoredKeyBytes32To55) {
    std::mt19937 rng(5);
    auto storedKey = randomBytes(rng, StoredKeyLength), changed = storedKey;
    // Byte 40 lies in 32..55, which only a 56-byte key reaches.
    changed[40] ^= 0x01;
    auto plain = randomBytes(rng, 64);
    for (uint32_t id = 1; id <= 8; ++id) {
        bool same = encryptWith(*keyed(id, "pw", storedKey), plain) ==
                    encryptWith(*keyed(id, "pw", changed), plain);
        // The two ciphertexts must differ for Blowfish448 and match for every other id.
        EXPECT_EQ(same, id != CipherIds::Blowfish448) << id;
    }
}

// Each case passes only when its length is a whole number of the cipher's units: 24 is three
// 8-byte units but one and a half 16-byte ones, 8 is half a 16-byte unit, and a zero length is
// always accepted.
TEST(EncryptRange, UnitRules) {
    struct {
        uint32_t id;
        size_t length;
        bool ok;
    } cases[] = {
        {CipherIds::Aes256, 24, false},     {CipherIds::GostSimple, 24, true},
        {CipherIds::GostGamma, 24, false},  {CipherIds::GostGammaBackLink, 8, false},
        {CipherIds::Blowfish256, 24, true}, {CipherIds::Twofish256, 24, false},
        {CipherIds::Cast256, 40, false},    {CipherIds::Aes256, 0, true},
        {CipherIds::Cast256, 0, true},
    };
    // One stored key for every case; only the id and the length change.
    std::vector<uint8_t> key(StoredKeyLength, 9);
    for (auto c : cases) {
        auto cipher = keyed(c.id, "x", key);
        std::vector<uint8_t> data(48, 0x33), before = data;
        EXPECT_EQ(encryptRange(*cipher, data.data(), data.data(), c.length), c.ok)
            << c.id << " " << c.length;
        EXPECT_EQ(decryptRange(*cipher, data.data(), data.data(), c.length), c.ok);
        if (!c.ok) {
            EXPECT_EQ(data, before) << "refused range must stay untouched";
        }
    }
}

namespace {

// Records the units it is handed; fails on one chosen call.
class RecordingCipher final : public BlockCipher {
public:
    // Id 99, not a whole-buffer cipher, key length 32. With a 16-byte block, encryptRange hands it
    // one unit per call.
    explicit RecordingCipher(int failAt) : BlockCipher(99, false, 32), m_failAt(failAt) {}
    uint32_t blockSize() const override { return 16; }
    bool setKey(const uint8_t*, uint32_t) override { return true; }
    // Records each source pointer and length and writes every byte plus one. It reports failure
    // only on the call whose index equals m_failAt.
    bool encrypt(const uint8_t* src, uint8_t* dst, size_t length) override {
        offsets.push_back(src);
        lengths.push_back(length);
        for (size_t i = 0; i < length; ++i)
            dst[i] = uint8_t(src[i] + 1);
        // The index is the size after the push minus one, so with failAt 1 the second call fails.
        return int(offsets.size()) - 1 != m_failAt;
    }
    bool decrypt(const uint8_t* src, uint8_t* dst, size_t length) override {
        return encrypt(src, dst, length);
    }
    std::vector<const uint8_t*> offsets;
    std::vector<size_t> lengths;

private:
    int m_failAt;
};

} // namespace

TEST(EncryptRange, OneCallPerUnitAndEveryUnitProcessedEvenAfterAFailure) {
    // Fails on call 1, the second of the four 16-byte units.
    CipherPtr holder(new (std::nothrow) RecordingCipher(1));
    auto& c = static_cast<RecordingCipher&>(*holder);
    std::vector<uint8_t> src(64, 0), dst(64, 0);
    EXPECT_FALSE(encryptRange(c, src.data(), dst.data(), 64));
    // All four units are still handed over after the failure, in order, each at its own 16-byte
    // offset.
    ASSERT_EQ(c.offsets.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(c.offsets[i], src.data() + 16 * i);
        EXPECT_EQ(c.lengths[i], 16u);
    }
    // Every output byte is 0 + 1, so the failed unit and those after it were all written.
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 1));
}

TEST(EncryptRange, UnitCiphersGiveTheSameBytesAsOneCallPerUnit) {
    std::mt19937 rng(23);
    // For these three ids, encryptWith over the whole range must equal one encrypt call per 16
    // bytes, and decryptRange must undo it.
    for (uint32_t id : {CipherIds::Aes256, CipherIds::GostGamma, CipherIds::GostGammaBackLink}) {
        auto cipher = keyed(id, "units", randomBytes(rng, StoredKeyLength));
        // Unit counts of 0 and 100, and counts on each side of 8 and of 16, so runs that end on
        // those boundaries and runs that leave a remainder are both covered.
        for (size_t units : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 100u}) {
            auto plain = randomBytes(rng, 16 * units);
            Bytes perUnit(plain.size());
            for (size_t at = 0; at < plain.size(); at += 16)
                ASSERT_TRUE(cipher->encrypt(plain.data() + at, perUnit.data() + at, 16));
            EXPECT_EQ(encryptWith(*cipher, plain), perUnit) << id << " units " << units;
            Bytes back = perUnit;
            ASSERT_TRUE(decryptRange(*cipher, back.data(), back.data(), back.size()));
            EXPECT_EQ(back, plain) << id << " units " << units;
        }
        Bytes odd(24);
        // 24 bytes is one and a half units, so encryptUnits refuses it.
        EXPECT_FALSE(cipher->encryptUnits(odd.data(), odd.data(), odd.size()));
    }
}

// The stored form must be plain encryption with positionMask then applied at the same byte
// position, and openSectors must undo both in place.
TEST(SectorTransform, StoredFormIsMaskedCiphertextAndReadsBack) {
    std::mt19937 rng(17);
    for (uint32_t id = 1; id <= 8; ++id) {
        auto cipher = keyed(id, "secret", randomBytes(rng, StoredKeyLength));
        // From position zero up to one that does not fit in 32 bits.
        for (uint64_t position : {0ull, 512ull, 65536ull * 3 + 4096, 0x7FFFFFFE00ull}) {
            auto plain = randomBytes(rng, 4096);
            std::vector<uint8_t> stored(plain.size());
            ASSERT_TRUE(sealSectors(*cipher, plain.data(), stored.data(), position, plain.size()));
            auto expected = encryptWith(*cipher, plain);
            positionMask(expected.data(), position, expected.size());
            EXPECT_EQ(stored, expected) << id;
            ASSERT_TRUE(openSectors(*cipher, stored.data(), position, stored.size()));
            EXPECT_EQ(stored, plain) << id << " at " << position;
        }
    }
}

// The form written past the caches must be byte for byte the stored form, whatever the
// length (pages, a partial last page, a single unit), the position (on a mask page or not)
// and the target's alignment (each store width, or none).
TEST(SectorTransform, TransferFormEqualsTheStoredForm) {
    std::mt19937 rng(23);
    for (uint32_t id = 1; id <= 8; ++id) {
        auto cipher = keyed(id, "transfer", randomBytes(rng, StoredKeyLength));
        for (size_t length :
             {size_t(16), size_t(512), size_t(4096), size_t(4096 * 3 + 512), size_t(65536 + 16)}) {
            // Pairs of a target offset from a 64-byte boundary (0, 16 or 8) and a start, the last
            // start being 16 bytes past 0x3F000.
            for (auto [misalign, start] :
                 {std::pair{size_t(0), uint64_t(0x3F000)}, std::pair{size_t(16), uint64_t(0x3F000)},
                  std::pair{size_t(8), uint64_t(0x3F000)},
                  std::pair{size_t(0), uint64_t(0x3F010)}}) {
                // For example 0x3F000 + 4096 = 0x40000, so the starts and lengths put runs both on
                // and off a 64 KiB boundary.
                const uint64_t position = start + length;
                auto plain = randomBytes(rng, length);
                std::vector<uint8_t> expected(length), area(length + misalign + 128, 0xEE);
                // Rounds the area's address up to a multiple of 64, e.g. an address ending in 0x28
                // moves to one ending in 0x40. The 128 spare bytes cover that shift of up to 63
                // bytes, the misalignment of at most 16, and a guard byte.
                auto line = (reinterpret_cast<uintptr_t>(area.data()) + 63) & ~uintptr_t(63);
                uint8_t* target = reinterpret_cast<uint8_t*>(line) + misalign;
                ASSERT_TRUE(sealSectors(*cipher, plain.data(), expected.data(), position, length));
                ASSERT_TRUE(
                    sealSectorsForTransfer(*cipher, plain.data(), target, position, length));
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), target))
                    << id << " length " << length << " misalign " << misalign << " at " << position;
                // The byte just past the target must still hold the 0xEE fill, so the transfer
                // wrote exactly length bytes.
                EXPECT_EQ(0xEE, target[length]) << "wrote past the end";
            }
        }
        std::vector<uint8_t> plain(24, 1), target(24, 0xEE);
        // Only ciphers with units over 8 bytes; 24 bytes is three whole 8-byte units, which the
        // others would accept.
        if (cipher->blockSize() > 8) {
            EXPECT_FALSE(sealSectorsForTransfer(*cipher, plain.data(), target.data(), 0, 24)) << id;
            EXPECT_EQ(std::vector<uint8_t>(24, 0xEE), target) << id;
        }
    }
}

// A 16-byte pattern at offset 0 and again at 65536 in an otherwise zero buffer. For these ids the
// two stored units must match, so each unit is encrypted on its own and the mask repeats every
// 65536 bytes.
TEST(SectorTransform, ElectronicCodebookUnitsRepeatEvery64KiB) {
    std::vector<uint8_t> plain(65536 + 16, 0);
    std::memset(plain.data(), 0x77, 16);
    std::memset(plain.data() + 65536, 0x77, 16);
    for (uint32_t id : {1u, 2u, 5u, 6u, 7u, 8u}) {
        auto cipher = keyed(id, "p", std::vector<uint8_t>(StoredKeyLength, 1));
        std::vector<uint8_t> stored(plain.size());
        ASSERT_TRUE(sealSectors(*cipher, plain.data(), stored.data(), 0, plain.size()));
        EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + 16, stored.begin() + 65536)) << id;
    }
}

// Two equal plain units at 1024 and 1040: for this cipher their stored forms must differ only by
// the XOR of the two position masks.
TEST(SectorTransform, GammaUnitsDifferOnlyByTheMask) {
    auto cipher = keyed(CipherIds::GostGamma, "p", std::vector<uint8_t>(StoredKeyLength, 2));
    std::vector<uint8_t> plain(32, 0x5C), stored(32);
    ASSERT_TRUE(sealSectors(*cipher, plain.data(), stored.data(), 1024, 32));
    uint8_t maskDiff[16];
    for (int i = 0; i < 16; ++i)
        maskDiff[i] = stored[i] ^ stored[16 + i];
    uint8_t expected[16] = {};
    // Applied to zero bytes, positionMask leaves the mask itself.
    positionMask(expected, 1024, 16);
    uint8_t second[16] = {};
    positionMask(second, 1024 + 16, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(maskDiff[i], expected[i] ^ second[i]);
}

// 40 bytes is two and a half AES units, so openSectors refuses and leaves every byte as it was.
TEST(SectorTransform, OpenRefusesMisalignedLengthWithoutTouchingData) {
    auto cipher = keyed(CipherIds::Aes256, "p", std::vector<uint8_t>(StoredKeyLength, 3));
    std::vector<uint8_t> data(40, 0x10), before = data;
    EXPECT_FALSE(openSectors(*cipher, data.data(), 0, data.size()));
    EXPECT_EQ(data, before);
}

// Opening into another buffer gives the plain bytes of the one-call stored form for every
// cipher, length (a unit, pages, a partial last chunk) and position (on a mask page or not),
// and leaves the stored bytes as they were.
TEST(SectorTransform, OpenFromAnotherBufferGivesThePlainBytesAndKeepsTheStoredOnes) {
    std::mt19937 rng(29);
    for (uint32_t id = 1; id <= 8; ++id) {
        auto cipher = keyed(id, "apart", randomBytes(rng, StoredKeyLength));
        for (size_t length : {size_t(16), size_t(4096), size_t(4096 * 3 + 512), size_t(65536 + 16)}) {
            // Position zero, one 16 bytes past a 4 KiB boundary, and one that does not fit in 32
            // bits.
            for (uint64_t position : {uint64_t(0), uint64_t(0x3F010), uint64_t(0x7FFFFFFE00)}) {
                auto plain = randomBytes(rng, length);
                std::vector<uint8_t> stored(length), opened(length, 0xEE);
                ASSERT_TRUE(sealSectors(*cipher, plain.data(), stored.data(), position, length));
                // A copy, so the check after opening into another buffer can show that the source
                // was only read.
                const auto storedBefore = stored;
                ASSERT_TRUE(openSectorsFrom(*cipher, stored.data(), opened.data(), position, length));
                EXPECT_EQ(opened, plain) << id << " length " << length << " at " << position;
                EXPECT_EQ(stored, storedBefore) << id << " changed the stored bytes";
                // In place through the same call.
                ASSERT_TRUE(openSectorsFrom(*cipher, stored.data(), stored.data(), position, length));
                EXPECT_EQ(stored, plain) << id << " in place, length " << length;
            }
        }
    }
    auto cipher = keyed(CipherIds::Aes256, "p", std::vector<uint8_t>(StoredKeyLength, 3));
    std::vector<uint8_t> stored(40, 0x10), opened(40, 0xEE);
    // 40 bytes is refused here too, and the separate target must keep its 0xEE fill.
    EXPECT_FALSE(openSectorsFrom(*cipher, stored.data(), opened.data(), 0, stored.size()));
    EXPECT_EQ(opened, std::vector<uint8_t>(40, 0xEE)) << "a refused length touched the target";
}
