// The volume transfer batcher: concurrent requests that adjoin go to the volume as one
// transfer, every caller gets its own range's data and its own answer.
#include "disks/VolumeTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using Host::Disks::TransferBatcher;

namespace {

constexpr size_t Piece = 64 * 1024;
constexpr int Threads = 12;

// A volume in memory that records its transfers. The first one waits until every caller has
// asked, so that the others queue up behind it.
class MemoryVolume {
public:
    explicit MemoryVolume(size_t size) : m_bytes(size) {}

    int transfer(void* buffer, size_t length, uint64_t offset, bool isWrite) {
        {
            std::lock_guard lock(m_lock);
            m_calls.push_back(length);
        }
        if (m_first.exchange(false)) {
            while (m_asked < Threads) {
                std::this_thread::yield();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (offset + length > m_bytes.size()) {
            return -EIO;
        }
        if (isWrite) {
            std::memcpy(m_bytes.data() + offset, buffer, length);
        } else {
            std::memcpy(buffer, m_bytes.data() + offset, length);
        }
        return 0;
    }

    std::vector<uint8_t> m_bytes;
    std::vector<size_t> m_calls;
    std::atomic<int> m_asked{0};
    std::atomic<bool> m_first{true};
    std::mutex m_lock;
};

// Runs body(index) on each of the threads at once.
template <typename F> void onThreads(F body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back(body, i);
    }
    for (auto& t : threads) {
        t.join();
    }
}

TEST(TransferBatcher, AdjoiningWritesAndReadsGoTogetherAndEachCallerGetsItsOwnRange) {
    MemoryVolume volume(Threads * Piece);
    TransferBatcher batcher;
    auto transfer = [&](void* b, size_t l, uint64_t o, bool w) {
        return volume.transfer(b, l, o, w);
    };
    onThreads([&](int i) {
        std::vector<uint8_t> data(Piece, static_cast<uint8_t>('a' + i));
        ++volume.m_asked;
        EXPECT_EQ(batcher.run(data.data(), Piece, uint64_t(i) * Piece, true, transfer), 0);
    });
    for (int i = 0; i < Threads; ++i) {
        EXPECT_EQ(volume.m_bytes[i * Piece], 'a' + i);
        EXPECT_EQ(volume.m_bytes[(i + 1) * Piece - 1], 'a' + i);
    }
    EXPECT_LT(volume.m_calls.size(), size_t(Threads)) << "the queued writes were not gathered";
    for (size_t length : volume.m_calls) {
        EXPECT_LE(length, TransferBatcher::MaxBatch);
    }

    volume.m_calls.clear();
    volume.m_asked = 0;
    volume.m_first = true;
    onThreads([&](int i) {
        std::vector<uint8_t> data(Piece);
        ++volume.m_asked;
        ASSERT_EQ(batcher.run(data.data(), Piece, uint64_t(i) * Piece, false, transfer), 0);
        EXPECT_EQ(data.front(), 'a' + i);
        EXPECT_EQ(data.back(), 'a' + i);
    });
    EXPECT_LT(volume.m_calls.size(), size_t(Threads)) << "the queued reads were not gathered";
}

TEST(TransferBatcher, AFailingRangeFailsOnlyItsOwnCaller) {
    // The last thread's range lies past the end: the gathered transfer fails, each is retried.
    MemoryVolume volume((Threads - 1) * Piece);
    TransferBatcher batcher;
    std::vector<int> results(Threads, 1);
    onThreads([&](int i) {
        std::vector<uint8_t> data(Piece, 'z');
        ++volume.m_asked;
        results[i] = batcher.run(
            data.data(), Piece, uint64_t(i) * Piece, true,
            [&](void* b, size_t l, uint64_t o, bool w) { return volume.transfer(b, l, o, w); });
    });
    for (int i = 0; i < Threads - 1; ++i) {
        EXPECT_EQ(results[i], 0) << i;
    }
    EXPECT_EQ(results[Threads - 1], -EIO);
    EXPECT_EQ(volume.m_bytes.back(), 'z');
}

} // namespace
