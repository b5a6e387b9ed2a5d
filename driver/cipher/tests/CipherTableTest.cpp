// What every cipher of the suite owes the driver, run over the cipher table: its table entry,
// the published vectors, agreement with Crypto++, refusal of partial and unkeyed use, key
// handling and the wiping of its schedule.
#include "CipherTable.h"
#include "CipherTestSupport.h"
#include "VectorFile.h"
#include "cipher/BlockCipher.h"
#include "cipher/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

using namespace TestSupport;
using Driver::CipherPtr;
namespace Cpu = Driver::CpuFeatures;

namespace {

// Each test instance gets one table row. For AES rows, SetUp holds a PathChoice in m_path for the
// whole test, so every object made in the test uses that implementation; the previous choice
// returns when the fixture is destroyed.
class Cipher : public testing::TestWithParam<CipherCase> {
protected:
    void SetUp() override {
        const CipherCase& c = GetParam();
        if (!c.path)
            return;
        m_path.emplace(*c.path);
        // A path the processor lacks is skipped, not failed; m_path has already been set, so the
        // choice is still undone when the fixture ends.
        if (*c.path == Path::Instructions && !Cpu::hasAesNi())
            GTEST_SKIP() << "no AES instructions on this processor";
        if (*c.path == Path::WideInstructions && !Cpu::hasWideAes())
            GTEST_SKIP() << "no 512-bit AES instructions on this processor";
    }

    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void; on failure, the null pointer is still returned.
    CipherPtr fresh() const {
        CipherPtr c = GetParam().make();
        EXPECT_TRUE(c);
        return c;
    }

    // A refused key is recorded as a failure, but the object is returned anyway.
    CipherPtr keyed(const Bytes& key) const {
        CipherPtr c = fresh();
        EXPECT_TRUE(c->setKey(key.data(), uint32_t(key.size())));
        return c;
    }

    // Crypto++ where it has the cipher, else a fresh object keyed the same way.
    Bytes expected(const Bytes& key, const Bytes& plain) const {
        // For GOST this compares two objects of the same class, so it checks consistency only;
        // KnownAnswersBothWaysInAndOutOfPlace checks the values themselves.
        if (GetParam().reference)
            return GetParam().reference(key, plain);
        return encryptWith(*keyed(key), plain);
    }

    Bytes randomKey() { return randomBytes(m_rng, GetParam().keyLength); }

    std::optional<PathChoice> m_path;
    // A fixed seed gives the same keys and buffers on every run, and each test gets a new fixture,
    // so the sequence restarts for each test.
    std::mt19937 m_rng{20240611};
};

std::string caseName(const testing::TestParamInfo<CipherCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryCipher, Cipher, testing::ValuesIn(cipherTable()), caseName);

} // namespace

// The object from the factory by id must report the same id, key length, block size and buffer
// mode as the row's own make.
TEST_P(Cipher, ReportsItsTableEntryDirectlyAndThroughTheFactory) {
    const CipherCase& c = GetParam();
    CipherPtr made[] = {fresh(), Driver::createCipher(c.id)};
    for (const CipherPtr& cipher : made) {
        ASSERT_TRUE(cipher);
        EXPECT_EQ(cipher->cipherId, c.id);
        EXPECT_EQ(cipher->keyLength, c.keyLength);
        EXPECT_EQ(cipher->blockSize(), c.blockSize);
        EXPECT_EQ(cipher->wholeBuffer, c.wholeBuffer);
    }
}

TEST_P(Cipher, KnownAnswersBothWaysInAndOutOfPlace) {
    const CipherCase& c = GetParam();
    size_t used = 0;
    // An empty section string (first character zero) reads the whole file.
    const auto vectors =
        *c.vectorSection ? loadVectors(c.vectorFile, c.vectorSection) : loadVectors(c.vectorFile);
    for (const auto& v : vectors) {
        const Bytes key = v.bytes("Key");
        // Keys longer than the cipher's key are skipped, and the count check at the end fails if
        // the file gains or loses usable vectors.
        if (key.size() > c.keyLength)
            continue;
        ++used;
        SCOPED_TRACE(v.where());
        const Bytes plain = v.bytes(c.plainField), cipher = v.bytes(c.cipherField);
        CipherPtr cp = keyed(key);
        Bytes out(plain.size()), inPlace = plain;
        ASSERT_TRUE(cp->encrypt(plain.data(), out.data(), out.size()));
        // Comparing hex strings gives readable failure output.
        EXPECT_EQ(toHex(out), toHex(cipher));
        ASSERT_TRUE(cp->encrypt(inPlace.data(), inPlace.data(), inPlace.size()));
        EXPECT_EQ(inPlace, cipher);
        ASSERT_TRUE(cp->decrypt(cipher.data(), out.data(), out.size()));
        EXPECT_EQ(out, plain);
        ASSERT_TRUE(cp->decrypt(inPlace.data(), inPlace.data(), inPlace.size()));
        EXPECT_EQ(inPlace, plain);
    }
    EXPECT_EQ(used, c.vectorCount);
}

TEST_P(Cipher, RandomKeysAndBuffersMatchCryptoppAndReadBack) {
    const CipherCase& c = GetParam();
    for (int i = 0; i < c.randomCases; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Bytes key = randomKey();
        // The length is blockSize times 1 to maxRandomUnits; e.g. for Blowfish 8 * (1 + r % 70)
        // gives 8 to 560 bytes, including odd unit counts.
        const Bytes plain = randomBytes(m_rng, c.blockSize * (1 + m_rng() % c.maxRandomUnits));
        CipherPtr cp = keyed(key);
        const Bytes want = expected(key, plain);
        // Rules out an identity transform, which would otherwise match itself through the
        // same-class fallback in expected().
        ASSERT_NE(want, plain);

        // Checks the range helpers out of place (through encryptWith) and in place, then decrypts
        // both ways.
        ASSERT_EQ(encryptWith(*cp, plain), want);
        Bytes data = plain;
        ASSERT_TRUE(Driver::encryptRange(*cp, data.data(), data.data(), data.size()));
        ASSERT_EQ(data, want);
        Bytes back(data.size());
        ASSERT_TRUE(Driver::decryptRange(*cp, data.data(), back.data(), data.size()));
        ASSERT_EQ(back, plain);
        ASSERT_TRUE(Driver::decryptRange(*cp, data.data(), data.data(), data.size()));
        ASSERT_EQ(data, plain);
    }
}

TEST_P(Cipher, RefusesPartialUnitsAndUnkeyedUseLeavingDataAlone) {
    const CipherCase& c = GetParam();
    // before is separate random data, so any write into dst shows up as a difference.
    const Bytes src = randomBytes(m_rng, 64), before = randomBytes(m_rng, 64);
    CipherPtr cp = keyed(randomKey());
    for (size_t length : c.partialLengths) {
        SCOPED_TRACE("length " + std::to_string(length));
        Bytes dst = before, same = src;
        EXPECT_FALSE(cp->encrypt(src.data(), dst.data(), length));
        EXPECT_FALSE(cp->decrypt(src.data(), dst.data(), length));
        EXPECT_FALSE(cp->encrypt(same.data(), same.data(), length));
        EXPECT_FALSE(cp->decrypt(same.data(), same.data(), length));
        EXPECT_FALSE(Driver::encryptRange(*cp, src.data(), dst.data(), length));
        EXPECT_FALSE(Driver::encryptRange(*cp, same.data(), same.data(), length));
        EXPECT_FALSE(Driver::decryptRange(*cp, same.data(), same.data(), length));
        // Every refused call must leave both the separate output and the in-place buffer
        // unchanged.
        EXPECT_EQ(dst, before);
        EXPECT_EQ(same, src);
    }
    Bytes none;
    // Whether a zero-length call succeeds is a per-row rule.
    EXPECT_EQ(cp->encrypt(none.data(), none.data(), 0), c.emptyCallSucceeds);
    EXPECT_EQ(cp->decrypt(none.data(), none.data(), 0), c.emptyCallSucceeds);

    // A unit-at-a-time cipher takes one unit per call, the others a whole buffer.
    const size_t whole = c.wholeBuffer ? 64 : c.blockSize;
    CipherPtr unkeyed = fresh();
    Bytes dst = before, same = src;
    EXPECT_FALSE(unkeyed->encrypt(src.data(), dst.data(), whole));
    EXPECT_FALSE(unkeyed->decrypt(src.data(), dst.data(), whole));
    EXPECT_FALSE(unkeyed->encrypt(same.data(), same.data(), whole));
    EXPECT_FALSE(Driver::encryptRange(*unkeyed, src.data(), dst.data(), 64));
    EXPECT_FALSE(Driver::decryptRange(*unkeyed, same.data(), same.data(), 64));
    // The refused null key must leave the object unkeyed, which the next encrypt checks.
    EXPECT_FALSE(unkeyed->setKey(nullptr, c.keyLength)); // a missing key keys nothing
    EXPECT_FALSE(unkeyed->encrypt(src.data(), dst.data(), whole));
    EXPECT_EQ(dst, before);
    EXPECT_EQ(same, src);
}

TEST_P(Cipher, AnEmptyKeyIsAllZerosOrNoKey) {
    const CipherCase& c = GetParam();
    const Bytes key = randomKey(), plain = randomBytes(m_rng, 64);
    CipherPtr cp = fresh();
    // The pointer is valid and only the length is zero; rows that accept this must then encrypt
    // exactly as if keyed with keyLength zeros.
    ASSERT_EQ(cp->setKey(key.data(), 0), c.emptyKeyAccepted);
    if (c.emptyKeyAccepted) {
        EXPECT_EQ(encryptWith(*cp, plain), expected(Bytes(c.keyLength, 0), plain));
    }
}

TEST_P(Cipher, RekeyingReplacesTheScheduleAndARefusedKeyKeepsIt) {
    const CipherCase& c = GetParam();
    const Bytes first = randomKey(), second = randomKey();
    const Bytes plain = randomBytes(m_rng, 64);
    CipherPtr cp = keyed(first);
    ASSERT_TRUE(cp->setKey(second.data(), uint32_t(second.size())));
    const Bytes want = expected(second, plain);
    Bytes data = plain;
    ASSERT_TRUE(Driver::encryptRange(*cp, data.data(), data.data(), data.size()));
    EXPECT_EQ(data, want);
    ASSERT_TRUE(Driver::decryptRange(*cp, data.data(), data.data(), data.size()));
    EXPECT_EQ(data, plain);

    // A refused key must keep the second schedule, so encryption still gives want.
    EXPECT_FALSE(cp->setKey(nullptr, c.keyLength));
    EXPECT_EQ(encryptWith(*cp, plain), want);
}

TEST_P(Cipher, ShortKeysAreZeroPaddedAndBytesPastTheKeyIgnored) {
    const CipherCase& c = GetParam();
    if (!c.padsShortKeys)
        GTEST_SKIP() << c.name << " cycles a short key; its own tests cover it";
    // 56 bytes cover the longest length tried.
    const Bytes full = randomBytes(m_rng, 56), plain = randomBytes(m_rng, 48);
    for (uint32_t length : {1u, 5u, 16u, 24u, 31u, 32u, 33u, 56u}) {
        SCOPED_TRACE("key length " + std::to_string(length));
        CipherPtr cp = fresh();
        ASSERT_TRUE(cp->setKey(full.data(), length));
        // E.g. with keyLength 32: a length of 5 expects those 5 bytes plus 27 zeros, and a length
        // of 56 expects only the first 32 bytes.
        Bytes used(full.begin(), full.begin() + std::min(length, c.keyLength));
        used.resize(c.keyLength, 0);
        EXPECT_EQ(encryptWith(*cp, plain), expected(used, plain));
    }
}

// keyFromPassword hands over keyLength bytes of the 56 stored ones: those and no others.
TEST_P(Cipher, KeyFromPasswordTakesExactlyTheKeyLengthOfStoredBytes) {
    const CipherCase& c = GetParam();
    const Bytes plain = randomBytes(m_rng, 64);
    const Bytes stored = randomBytes(m_rng, Driver::StoredKeyLength);
    auto encryptFromStored = [&](const Bytes& s) {
        CipherPtr cp = fresh();
        EXPECT_TRUE(Driver::keyFromPassword(*cp, "table", s.data()));
        return encryptWith(*cp, plain);
    };
    const Bytes base = encryptFromStored(stored);

    Bytes tail = stored;
    // For keyLength 32 this flips bytes 32 to 55, which must not change the result.
    for (size_t j = c.keyLength; j < tail.size(); ++j)
        tail[j] ^= 0x3C;
    EXPECT_EQ(encryptFromStored(tail), base);

    // The whole last word: GOST's table drops the top byte of every key word.
    Bytes last = stored;
    // Every byte of the word is flipped so that some byte the key schedule uses changes; for
    // keyLength 32 that is bytes 28 to 31.
    for (size_t j = c.keyLength - 4; j < c.keyLength; ++j)
        last[j] ^= 0x01;
    EXPECT_NE(encryptFromStored(last), base);
}

namespace {

// Keeps a copy of a cipher object's bytes as they are when the object is released, i.e.
// after its destructor ran.
struct ReleasedBytes {
    // The allocator takes plain function pointers with no context, so the state is static; only
    // the latest allocation is tracked.
    static inline void* block = nullptr;
    static inline size_t size = 0;
    static inline Bytes bytes;

    static void* allocate(size_t n) noexcept {
        block = std::calloc(1, n); // zeroed, so padding cannot look like leftover key bytes
        size = n;
        return block;
    }
    static void release(void* p) noexcept {
        // Only the tracked block is copied; any other release is freed as usual.
        if (p == block)
            bytes.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + size);
        std::free(p);
    }
};

struct RecordingAllocator {
    // Clearing the copy first means a release from an earlier test cannot pass the size check; the
    // destructor puts back the default allocator even when an assertion ends the test early.
    RecordingAllocator() {
        ReleasedBytes::bytes.clear();
        Driver::setCipherAllocator({ReleasedBytes::allocate, ReleasedBytes::release});
    }
    ~RecordingAllocator() { Driver::resetCipherAllocator(); }
};

bool contains(const Bytes& haystack, const uint8_t* needle, size_t n) {
    return std::search(haystack.begin(), haystack.end(), needle, needle + n) != haystack.end();
}

size_t nonZero(const Bytes& b) {
    return size_t(std::count_if(b.begin(), b.end(), [](uint8_t x) { return x != 0; }));
}

} // namespace

TEST_P(Cipher, DestructionWipesTheSchedule) {
    const CipherCase& c = GetParam();
    RecordingAllocator recording;
    Bytes key = randomKey();
    // Makes every key byte non-zero, so the key's bytes count in nonZero and cannot match zeroed
    // memory.
    for (auto& b : key)
        b |= 1;
    size_t objectSize = 0;
    {
        CipherPtr cp = keyed(key);
        // The size of the allocation that keyed() just made for this object.
        objectSize = ReleasedBytes::size;
        auto live = reinterpret_cast<const uint8_t*>(cp.get());
        const Bytes image(live, live + objectSize);
        // Proves the schedule is inside the object itself, so finding few leftovers after release
        // means something.
        ASSERT_GT(nonZero(image), c.liveScheduleBytes);
        if (c.liveShowsKey) { // so the search below could find them
            ASSERT_TRUE(contains(image, key.data(), 16));
            ASSERT_TRUE(contains(image, key.data() + 16, 16));
        }
    }
    // Leaving the scope released the object, and release copied its bytes after the destructor
    // ran.
    ASSERT_EQ(ReleasedBytes::bytes.size(), objectSize);
    EXPECT_FALSE(contains(ReleasedBytes::bytes, key.data(), 8));
    EXPECT_FALSE(contains(ReleasedBytes::bytes, key.data() + 16, 8));
    // At most leftAfterWipe non-zero bytes may remain, e.g. 16 for a GOST-free row.
    EXPECT_LE(nonZero(ReleasedBytes::bytes), c.leftAfterWipe);
}
