// The cipher change's read-ahead: each window comes back with its own bytes and digests while
// the next one is read into the other buffer, and a failed read says so.
#include "RecodeReadAhead.h"
#include "SectorDigest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using PelkContainers::CRecodeReadAhead;
using PelkContainers::SectorBytes;
using PelkContainers::tWindowRead;

class RecodeReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/readahead.XXXXXX";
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

    // The window must hold exactly the file's bytes at its offset, and their digests.
    void expectWindow(const tWindowRead& window, uint64_t offset, uint64_t bytes) {
        ASSERT_TRUE(window.ok);
        ASSERT_EQ(window.offset, offset);
        ASSERT_EQ(window.data.size(), bytes);
        EXPECT_TRUE(std::equal(window.data.begin(), window.data.end(), m_bytes.begin() + offset));
        ASSERT_EQ(window.digests.size(), bytes / SectorBytes);
        for (size_t sector = 0; sector < window.digests.size(); ++sector)
            EXPECT_EQ(window.digests[sector],
                      PelkContainers::sectorDigest(m_bytes.data() + offset + sector * SectorBytes));
    }

    int m_fd = -1;
    std::vector<uint8_t> m_bytes;
};

// Windows taken in a row, forward and backward, of different lengths: the window taken stays
// whole while the next one is read.
TEST_F(RecodeReadAheadTest, EachWindowKeepsItsBytesWhileTheNextIsRead) {
    struct Window {
        uint64_t offset;
        uint64_t bytes;
    };
    const Window windows[] = {{0, 16 * SectorBytes},
                              {16 * SectorBytes, 16 * SectorBytes},
                              {32 * SectorBytes, 30 * SectorBytes},
                              {62 * SectorBytes, 2 * SectorBytes},
                              {8 * SectorBytes, 8 * SectorBytes}};
    CRecodeReadAhead ahead(m_fd);
    ahead.request(windows[0].offset, windows[0].bytes);
    for (size_t i = 0; i < std::size(windows); ++i) {
        SCOPED_TRACE(i);
        tWindowRead& taken = ahead.take();
        if (i + 1 < std::size(windows))
            ahead.request(windows[i + 1].offset, windows[i + 1].bytes);
        expectWindow(taken, windows[i].offset, windows[i].bytes);
    }
}

// A read past the end of the file fails without ending the reader: a later window reads.
TEST_F(RecodeReadAheadTest, AFailedReadIsReported) {
    CRecodeReadAhead ahead(m_fd);
    ahead.request(60 * SectorBytes, 8 * SectorBytes);
    EXPECT_FALSE(ahead.take().ok);
    ahead.request(0, 4 * SectorBytes);
    expectWindow(ahead.take(), 0, 4 * SectorBytes);
}

// Destroyed with a window requested and never taken: the thread ends.
TEST_F(RecodeReadAheadTest, EndsWithAWindowNotTaken) {
    CRecodeReadAhead ahead(m_fd);
    ahead.request(0, 64 * SectorBytes);
}

} // namespace
