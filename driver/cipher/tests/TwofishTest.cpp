#include "cipher/twofish/Twofish.h"
#include "CipherTestSupport.h"
#include "VectorFile.h"
#include "cipher/BlockCipher.h"

#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace TestSupport;
using Driver::CipherPtr;
using Driver::Twofish;

namespace {

CipherPtr newTwofish() {
    return CipherPtr(new (std::nothrow) Twofish());
}

CipherPtr keyedTwofish(const Bytes& key) {
    CipherPtr tf = newTwofish();
    EXPECT_TRUE(tf->setKey(key.data(), uint32_t(key.size())));
    return tf;
}

Bytes cryptoppEncrypt(const Bytes& key32, const Bytes& plain) {
    CryptoPP::ECB_Mode<CryptoPP::Twofish>::Encryption e(key32.data(), key32.size());
    Bytes out(plain.size());
    e.ProcessData(out.data(), plain.data(), plain.size());
    return out;
}

// Several threads key their own objects at the same moment; the shared tables are built by
// whichever gets there first. Returns how many threads got a wrong answer.
int concurrentFirstKeySetups() {
    const Bytes key =
        TestSupport::fromHex("0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF");
    const Bytes expected = TestSupport::fromHex("37527BE0052334B89F0CFCCAE87CFA20");
    constexpr int Threads = 8;
    std::latch start(Threads);
    std::vector<int> wrong(Threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            Twofish tf;
            start.arrive_and_wait();
            uint8_t block[16] = {};
            wrong[t] = !tf.setKey(key.data(), 32) || !tf.encrypt(block, block, 16) ||
                       !std::equal(expected.begin(), expected.end(), block);
        });
    }
    for (auto& thread : threads)
        thread.join();
    return int(std::count(wrong.begin(), wrong.end(), 1));
}

} // namespace

// In a fresh process, so this really is the first Twofish key set-up whatever ran before.
TEST(TwofishFirstUse, ConcurrentFirstKeySetupsAllGetTheRightTables) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(concurrentFirstKeySetups()), testing::ExitedWithCode(0), "");
}
