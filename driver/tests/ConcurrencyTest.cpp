// Several threads on one volume and on several volumes at once. Run under ThreadSanitizer
// by `make test-tsan`.
#include "DriverFixture.h"

#include "shared/CipherIds.h"

#include <atomic>
#include <thread>

namespace DriverTest {
namespace {

using namespace VDisk;

class Concurrency : public DriverFixture {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        load();
    }

    // Each letter gets its own password, and file-backed volumes get a container named after the
    // letter.
    uint32_t mountVolume(uint8_t letter, uint32_t kind, uint32_t cipherId, uint64_t size) {
        MountOrder order;
        order.kind = kind;
        order.size = size;
        order.cipherId = cipherId;
        order.password = std::string("pw-") + char(letter);
        if (kind == StoreKindFile)
            order.path = makeContainer(std::string(1, char(letter)) + ".qvc", size);
        uint32_t n = reserveAndMount(letter, order);
        volume(n); // opened before the threads start
        return n;
    }

    // Writes and reads back blocks of its own slice of the volume; false on any mismatch.
    bool exercise(uint32_t n, uint64_t sliceStart, uint64_t sliceBytes, uint32_t seed, int rounds,
                  uint64_t& written, uint64_t& read) {
        AlignedBuffer plain(65536), back(65536);
        uint32_t state = seed;
        for (int round = 0; round < rounds; ++round) {
            // The seed drives a linear congruential step, so each thread's sequence of lengths,
            // offsets and data repeats from run to run.
            state = state * 1103515245u + 12345u;
            // (state >> 8) % 128 of 0 gives 512 bytes and 127 gives 65536, the buffer size.
            uint32_t length = 512u * (1 + (state >> 8) % 128); // 512 .. 64 KiB
            uint64_t offset =
                sliceStart + 512u * ((state >> 4) % ((sliceBytes - length) / 512 + 1));
            fillPattern(plain.data(), length, state);
            if (writeVolume(n, plain.data(), length, offset) != STATUS_SUCCESS)
                return false;
            // Bytes are counted only after the request succeeds, so the totals can be compared
            // with the driver's counters.
            written += length;
            if (readVolume(n, back.data(), length, offset) != STATUS_SUCCESS)
                return false;
            read += length;
            if (std::memcmp(plain.data(), back.data(), length) != 0)
                return false;
        }
        return true;
    }
};

TEST_F(Concurrency, ManyThreadsOnOneVolume) {
    const int threads = 4;
    // Each thread works in its own 1 MiB slice of a 4 MiB volume, so no thread overwrites
    // another's data before reading it back.
    const uint64_t slice = 1 << 20;
    uint32_t n = mountVolume('C', StoreKindFile, CipherIds::Aes256, threads * slice);
    std::atomic<bool> ok{true};
    std::vector<uint64_t> written(threads), read(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            if (!exercise(n, t * slice, slice, 1000 + t, 40, written[t], read[t]))
                ok = false;
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_TRUE(ok);
    VDiskQuery q{};
    ASSERT_EQ(query('C', q), STATUS_SUCCESS);
    uint64_t totalWritten = 0, totalRead = 0;
    for (int t = 0; t < threads; ++t) {
        totalWritten += written[t];
        totalRead += read[t];
    }
    // The driver's counters must equal the sum over all threads, so no concurrent update may be
    // lost.
    EXPECT_EQ(q.bytesWritten, totalWritten);
    EXPECT_EQ(q.bytesRead, totalRead);
}

TEST_F(Concurrency, SeveralVolumesAtOnce) {
    struct Volume {
        uint8_t letter;
        uint32_t kind;
        uint32_t cipherId;
        uint32_t number = 0;
        uint64_t written = 0, read = 0;
    };
    // The four volumes mix file and memory stores and several ciphers, one of them no cipher.
    Volume volumes[] = {{'D', StoreKindFile, CipherIds::None},
                        {'E', StoreKindFile, CipherIds::GostGamma},
                        {'F', StoreKindMemory, CipherIds::Twofish256},
                        {'G', StoreKindMemory, CipherIds::Blowfish448}};
    const uint64_t size = 2 << 20;
    for (Volume& v : volumes)
        v.number = mountVolume(v.letter, v.kind, v.cipherId, size);

    std::atomic<bool> ok{true};
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (Volume& v : volumes)
        workers.emplace_back([&, pv = &v] {
            if (!exercise(pv->number, 0, size, pv->letter, 40, pv->written, pv->read))
                ok = false;
        });
    // The control device answers queries meanwhile.
    std::thread querying([&] {
        // Queries keep running, checking that each letter still reports its own volume number,
        // until done is set.
        while (!done) {
            for (Volume& v : volumes) {
                VDiskQuery q{};
                if (query(v.letter, q) != STATUS_SUCCESS || q.volumeNumber != v.number)
                    ok = false;
            }
        }
    });
    for (auto& worker : workers)
        worker.join();
    // done is set only after all workers have joined, so querying overlaps the whole workload.
    done = true;
    querying.join();
    EXPECT_TRUE(ok);
    for (Volume& v : volumes) {
        VDiskQuery q{};
        ASSERT_EQ(query(v.letter, q), STATUS_SUCCESS);
        EXPECT_EQ(q.bytesWritten, v.written) << v.letter;
        EXPECT_EQ(q.bytesRead, v.read) << v.letter;
        // The reported cipher must still be the one each volume was mounted with.
        EXPECT_EQ(q.cipherId, v.cipherId) << v.letter;
    }
}

// Mounts and unmounts one volume while threads keep sending it requests: each request either
// succeeds or finds no media, and nothing is left when it ends.
TEST_F(Concurrency, MountChurnUnderLoad) {
    uint32_t n = mountVolume('H', StoreKindMemory, CipherIds::Cast256, 1 << 20);
    std::atomic<bool> done{false};
    std::atomic<bool> ok{true};
    std::atomic<int> served{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 3; ++t)
        clients.emplace_back([&, t] {
            AlignedBuffer buffer(16384);
            fillPattern(buffer.data(), buffer.size(), t);
            while (!done) {
                // Odd clients write and even clients read, each at its own 16 KiB offset.
                NTSTATUS status = t % 2 ? writeVolume(n, buffer.data(), 16384, 16384 * t)
                                        : readVolume(n, buffer.data(), 16384, 16384 * t);
                if (status == STATUS_SUCCESS)
                    ++served;
                else if (status != STATUS_NO_MEDIA_IN_DEVICE)
                    ok = false;
            }
        });
    // Each round remounts with the same volume number, so the clients' n stays valid; the cipher
    // alternates between AES-256 and none.
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(unmount(int32_t(n)), STATUS_SUCCESS);
        MountOrder order;
        order.kind = StoreKindMemory;
        order.size = 1 << 20;
        order.cipherId = round % 2 ? CipherIds::Aes256 : CipherIds::None;
        order.volume = n;
        ASSERT_EQ(reserve('H'), STATUS_SUCCESS);
        ASSERT_EQ(mount(order), STATUS_SUCCESS);
        // The pause gives clients a window to reach the mounted volume.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done = true;
    for (auto& client : clients)
        client.join();
    EXPECT_TRUE(ok);
    // At least one request must have reached a mounted volume, so the loop tested real traffic and
    // not only no-media answers.
    EXPECT_GT(served.load(), 0);
}

} // namespace
} // namespace DriverTest
