/*
 * Checks the per-thread fill generator and the cipher-name lookup. The generator tests cover its
 * fixed first outputs from the default state, a seed replaying the sequence without touching
 * another thread, and every value staying within 15 bits.
 */
#include "shared/CipherIds.h"
#include "shared/PelkRandom.h"

#include <gtest/gtest.h>

#include <thread>

// The values are drawn in a new thread, so no earlier test on the main thread can have advanced
// the state it starts from.
TEST(PelkRandom, UnseededStateIsOneAndSequenceIsTheKnownLcg) {
    // First values of state = state * 214013 + 2531011 from state 1.
    std::thread([] {
        // From state 1 the new state is 214013 + 2531011 = 2745024, and 2745024 >> 16 is 41.
        EXPECT_EQ(PelkUtilities::rand(), 41);
        EXPECT_EQ(PelkUtilities::rand(), 18467);
        EXPECT_EQ(PelkUtilities::rand(), 6334);
    }).join();
}

TEST(PelkRandom, SeedRestartsTheSequenceAndStateIsPerThread) {
    PelkUtilities::srand(12345);
    int a = PelkUtilities::rand();
    int b = PelkUtilities::rand();
    PelkUtilities::srand(12345);
    EXPECT_EQ(PelkUtilities::rand(), a);
    // A new thread's thread_local state starts at 1, so its first value is 41 whatever seed this
    // thread set.
    std::thread([] {
        EXPECT_EQ(PelkUtilities::rand(), 41);
    }).join(); // untouched by this thread's seed
    // This thread's second draw still matches b, so the other thread's draw did not advance this
    // thread's state.
    EXPECT_EQ(PelkUtilities::rand(), b);
}

TEST(PelkRandom, ValuesStayInFifteenBits) {
    PelkUtilities::srand(0xDEADBEEF);
    for (int i = 0; i < 100000; ++i) {
        int v = PelkUtilities::rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

TEST(CipherIds, NamesInIdOrder) {
    EXPECT_EQ(CipherIds::nameOf(0), "None");
    EXPECT_EQ(CipherIds::nameOf(CipherIds::Aes256), "AES (Rijndael) 256 bit");
    EXPECT_EQ(CipherIds::nameOf(CipherIds::Cast256), "CAST 256 bit");
    // Id 9 lies past the ids the test names, and the test expects an empty name for it and no
    // encryption.
    EXPECT_EQ(CipherIds::nameOf(9), "");
    EXPECT_FALSE(CipherIds::isEncrypting(0));
    EXPECT_TRUE(CipherIds::isEncrypting(8));
    EXPECT_FALSE(CipherIds::isEncrypting(9));
}
