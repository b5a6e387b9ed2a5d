// The cipher change's pipeline stages: windows read on the reading stage come back with their
// own bytes and digests while the next ones are read and worked on, a failed read says so, and
// a stage ends with work it was given and nobody took back.
#include "RecodePipeline.h"
#include "SectorDigest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using PelkContainers::CWindowStage;
using PelkContainers::SectorBytes;
using PelkContainers::tWindowWork;

class RecodePipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/recodepipeline.XXXXXX";
        m_fd = ::mkstemp(name);
        ASSERT_GE(m_fd, 0);
        ::unlink(name);
        m_bytes.resize(64 * SectorBytes);
        for (size_t i = 0; i < m_bytes.size(); ++i)
            m_bytes[i] = static_cast<uint8_t>(i * 7 + i / SectorBytes);
        ASSERT_EQ(::pwrite(m_fd, m_bytes.data(), m_bytes.size(), 0),
                  static_cast<ssize_t>(m_bytes.size()));
    }
    void TearDown() override { ::close(m_fd); }

    static tWindowWork window(uint64_t sector, uint64_t sectors) {
        tWindowWork work;
        work.start = sector;
        work.offset = sector * SectorBytes;
        work.bytes = sectors * SectorBytes;
        return work;
    }

    // The window must hold exactly the file's bytes at its offset, each byte turned by the
    // second stage (+1), and the digests of the bytes as read.
    void expectWindow(const tWindowWork& work, uint64_t sector, uint64_t sectors) {
        ASSERT_TRUE(work.read);
        ASSERT_EQ(work.start, sector);
        ASSERT_EQ(work.data.size(), sectors * SectorBytes);
        const uint8_t* file = m_bytes.data() + sector * SectorBytes;
        EXPECT_TRUE(
            std::equal(work.data.begin(), work.data.end(), file, [](uint8_t turned, uint8_t read) {
                return turned == static_cast<uint8_t>(read + 1);
            }));
        ASSERT_EQ(work.fromDigests.size(), sectors);
        for (size_t at = 0; at < sectors; ++at)
            EXPECT_EQ(work.fromDigests[at], PelkContainers::sectorDigest(file + at * SectorBytes));
    }

    int m_fd = -1;
    std::vector<uint8_t> m_bytes;
};

void turn(tWindowWork& work) {
    for (uint8_t& byte : work.data)
        ++byte;
    work.recoded = work.read;
}

// Windows through both stages the way the cipher change drives them (three in flight, the
// buffers of a finished window reused for a later one), forward and backward, of different
// lengths: no window sees another's bytes.
TEST_F(RecodePipelineTest, EachWindowKeepsItsBytesWhileOthersAreInFlight) {
    const std::pair<uint64_t, uint64_t> windows[] = {{0, 16}, {16, 16}, {32, 30}, {62, 2},
                                                     {8, 8},  {40, 4},  {44, 20}};
    CWindowStage reader(PelkContainers::windowReader(m_fd));
    CWindowStage turner(turn);
    size_t given = 0;
    size_t done = 0;
    const auto readNext = [&](tWindowWork&& spare) {
        if (given == std::size(windows))
            return;
        tWindowWork next = window(windows[given].first, windows[given].second);
        std::swap(next.data, spare.data);
        reader.give(std::move(next));
        ++given;
    };
    readNext(tWindowWork{});
    turner.give(reader.take());
    readNext(tWindowWork{});
    while (turner.holds()) {
        tWindowWork work = turner.take();
        if (reader.holds())
            turner.give(reader.take());
        SCOPED_TRACE(done);
        EXPECT_TRUE(work.recoded);
        expectWindow(work, windows[done].first, windows[done].second);
        ++done;
        readNext(std::move(work));
    }
    EXPECT_EQ(done, std::size(windows));
}

// A read past the end of the file fails without ending the stage: a later window reads.
TEST_F(RecodePipelineTest, AFailedReadIsReported) {
    CWindowStage reader(PelkContainers::windowReader(m_fd));
    reader.give(window(60, 8));
    EXPECT_FALSE(reader.take().read);
    reader.give(window(0, 4));
    tWindowWork work = reader.take();
    turn(work);
    expectWindow(work, 0, 4);
}

// With a descriptor for direct I/O, every window reads its own bytes: one on sector edges
// whichever way the file system takes it, one off them (direct I/O refuses it) the ordinary
// way, and one whose direct read fails for good (past the end) is reported failed.
TEST_F(RecodePipelineTest, ADirectReadThatIsRefusedFallsBackToTheOrdinaryRead) {
    char name[] = "/var/tmp/recodepipeline.XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, m_bytes.data(), m_bytes.size(), 0),
              static_cast<ssize_t>(m_bytes.size()));
    const int direct = ::open(name, O_RDONLY | O_DIRECT | O_CLOEXEC);
    ::unlink(name);
    {
        CWindowStage reader(PelkContainers::windowReader(fd, direct));
        reader.give(window(8, 16));
        tWindowWork aligned = reader.take();
        EXPECT_EQ(aligned.direct, direct >= 0);
        turn(aligned);
        expectWindow(aligned, 8, 16);

        tWindowWork off = window(2, 4);
        off.offset += 100;
        reader.give(std::move(off));
        off = reader.take();
        ASSERT_TRUE(off.read);
        EXPECT_FALSE(off.direct);
        EXPECT_TRUE(
            std::equal(off.data.begin(), off.data.end(), m_bytes.begin() + 2 * SectorBytes + 100));

        reader.give(window(60, 8));
        EXPECT_FALSE(reader.take().read);
    }
    if (direct >= 0)
        ::close(direct);
    ::close(fd);
}

// Destroyed with a window given and never taken back: the threads end.
TEST_F(RecodePipelineTest, EndsWithAWindowNotTaken) {
    CWindowStage reader(PelkContainers::windowReader(m_fd));
    CWindowStage turner(turn);
    reader.give(window(0, 64));
    turner.give(window(0, 1));
}

} // namespace
