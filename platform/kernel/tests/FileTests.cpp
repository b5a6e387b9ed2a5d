#include "kernel/Files.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace {

// Owns a heap block aligned to 4096 for unbuffered transfers; every size used here (8192 and 2
// MiB) is a multiple of that alignment, as aligned_alloc expects.
struct AlignedBuffer {
    explicit AlignedBuffer(size_t size)
        : data(static_cast<uint8_t*>(std::aligned_alloc(4096, size))), size(size) {}
    ~AlignedBuffer() { std::free(data); }
    uint8_t* data;
    size_t size;
};

class ZwFiles : public ::testing::Test {
protected:
    std::u16string name(const std::string& file) const {
        return u"\\DosDevices\\" + Kernel::toUtf16((m_dir.path() / file).string());
    }

    NTSTATUS create(const std::u16string& objectName, ACCESS_MASK access, ULONG share,
                    ULONG disposition, ULONG options, HANDLE& handle,
                    ULONG* information = nullptr) {
        UNICODE_STRING us;
        RtlInitUnicodeString(&us, objectName.c_str());
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &us, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                                   nullptr, nullptr);
        IO_STATUS_BLOCK io{};
        // No allocation size and no extended attributes; the status comes back to the caller
        // unchanged.
        const NTSTATUS status =
            ZwCreateFile(&handle, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                         disposition, options, nullptr, 0);
        // io.Information carries the outcome of the disposition, such as FILE_CREATED, narrowed to
        // ULONG for comparison.
        if (information != nullptr)
            *information = static_cast<ULONG>(io.Information);
        return status;
    }

    std::string content(const std::string& file) const {
        std::ifstream in(m_dir.path() / file, std::ios::binary);
        // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void put(const std::string& file, const std::string& text) const {
        // Writes through a temporary stream, which flushes and closes when the statement ends.
        std::ofstream(m_dir.path() / file, std::ios::binary) << text;
    }

    TestSupport::TempDir m_dir{"kernel-test"};
};

// One row of the disposition table: whether the file exists beforehand, the disposition, the
// expected status and Information, and the content afterwards.
struct DispositionCase {
    const char* what;
    bool exists;
    ULONG disposition;
    NTSTATUS status;
    ULONG information;
    const char* contentAfter; // null: no file
};

TEST_F(ZwFiles, DispositionsBehaveAsOnNt) {
    const DispositionCase cases[] = {
        {"open missing", false, FILE_OPEN, STATUS_OBJECT_NAME_NOT_FOUND, 0, nullptr},
        {"open existing", true, FILE_OPEN, STATUS_SUCCESS, FILE_OPENED, "old"},
        {"create missing", false, FILE_CREATE, STATUS_SUCCESS, FILE_CREATED, ""},
        {"create existing", true, FILE_CREATE, STATUS_OBJECT_NAME_COLLISION, 0, "old"},
        {"open-if missing", false, FILE_OPEN_IF, STATUS_SUCCESS, FILE_CREATED, ""},
        {"open-if existing", true, FILE_OPEN_IF, STATUS_SUCCESS, FILE_OPENED, "old"},
        {"overwrite missing", false, FILE_OVERWRITE, STATUS_OBJECT_NAME_NOT_FOUND, 0, nullptr},
        {"overwrite existing", true, FILE_OVERWRITE, STATUS_SUCCESS, FILE_OVERWRITTEN, ""},
        {"overwrite-if missing", false, FILE_OVERWRITE_IF, STATUS_SUCCESS, FILE_CREATED, ""},
        {"overwrite-if existing", true, FILE_OVERWRITE_IF, STATUS_SUCCESS, FILE_OVERWRITTEN, ""},
        {"supersede existing", true, FILE_SUPERSEDE, STATUS_SUCCESS, FILE_SUPERSEDED, ""},
    };
    // Each case gets its own file (case0, case1, and so on), so rows never see each other's files.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = "case" + std::to_string(n++);
        if (c.exists)
            put(file, "old");
        HANDLE h = nullptr;
        // Starts at 99 so a successful call that never sets Information is caught.
        ULONG information = 99;
        // Share mode 0 is harmless because no other handle is open, so sharing never decides the
        // outcome.
        EXPECT_EQ(c.status, create(name(file), GENERIC_READ | GENERIC_WRITE, 0, c.disposition, 0, h,
                                   &information));
        if (NT_SUCCESS(c.status)) {
            EXPECT_EQ(c.information, information);
            EXPECT_EQ(STATUS_SUCCESS, ZwClose(h));
        } else {
            // A failed create must not write a handle.
            EXPECT_EQ(nullptr, h);
        }
        // A null contentAfter requires the file to be absent, so a failed open or overwrite of a
        // missing file must not create it.
        if (c.contentAfter == nullptr)
            EXPECT_FALSE(std::filesystem::exists(m_dir.path() / file));
        else
            EXPECT_EQ(c.contentAfter, content(file));
    }
}

TEST_F(ZwFiles, NewFilesArePrivateToTheirOwner) {
    HANDLE h = nullptr;
    ASSERT_EQ(STATUS_SUCCESS, create(name("private"), GENERIC_WRITE, 0, FILE_CREATE, 0, h));
    ZwClose(h);
    struct stat st {};
    ASSERT_EQ(0, ::stat((m_dir.path() / "private").c_str(), &st));
    // The permission bits of a newly created file must be exactly owner read and write.
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(ZwFiles, NamesThatAreNotFiles) {
    HANDLE h = nullptr;
    // A missing parent directory is a path error even for FILE_OPEN_IF, which creates only the
    // last component.
    EXPECT_EQ(STATUS_OBJECT_PATH_NOT_FOUND,
              create(name("no-such-dir/file"), GENERIC_READ, 0, FILE_OPEN_IF, 0, h));
    EXPECT_EQ(STATUS_OBJECT_PATH_NOT_FOUND,
              create(u"\\Device\\Whatever", GENERIC_READ, 0, FILE_OPEN, 0, h));
    EXPECT_EQ(STATUS_OBJECT_NAME_INVALID,
              create(u"\\DosDevices\\relative\\path", GENERIC_READ, 0, FILE_OPEN, 0, h));
    EXPECT_EQ(STATUS_FILE_IS_A_DIRECTORY, create(u"\\??\\" + Kernel::toUtf16(m_dir.path().string()),
                                                 GENERIC_READ, 0, FILE_OPEN, 0, h));
    // Overwriting needs write access, so FILE_OVERWRITE_IF with only GENERIC_READ is denied.
    EXPECT_EQ(STATUS_ACCESS_DENIED, create(name("x"), GENERIC_READ, 0, FILE_OVERWRITE_IF, 0, h));
}

TEST_F(ZwFiles, DriveLetterPathsMapUnderTheDrivesDirectory) {
    ::setenv("QUORLIN_DRIVES_DIR", m_dir.path().c_str(), 1);
    std::string path;
    // With the drives directory set in the environment, drive c: maps to the upper-case
    // subdirectory C and backslashes become separators.
    EXPECT_EQ(STATUS_SUCCESS,
              Kernel::filePathFromObjectName(u"\\DosDevices\\c:\\dir\\name.qvc", path));
    EXPECT_EQ((m_dir.path() / "C/dir/name.qvc").string(), path);
    EXPECT_EQ(STATUS_SUCCESS, Kernel::filePathFromObjectName(u"\\??\\/abs/x\\y", path));
    EXPECT_EQ("/abs/x\\y", path); // POSIX paths stay as they are
    // Any . or .. component is refused, which keeps drive paths inside the drives directory.
    EXPECT_EQ(STATUS_OBJECT_NAME_INVALID,
              Kernel::filePathFromObjectName(u"\\DosDevices\\C:\\..\\..\\etc\\passwd", path));
    EXPECT_EQ(STATUS_OBJECT_NAME_INVALID,
              Kernel::filePathFromObjectName(u"\\DosDevices\\C:\\a\\.\\b", path));

    std::filesystem::create_directories(m_dir.path() / "D" / "sub");
    HANDLE h = nullptr;
    // A path on drive D: lands in D/sub under the drives directory, whose parent directories were
    // created first.
    ASSERT_EQ(STATUS_SUCCESS,
              create(u"\\DosDevices\\D:\\sub\\file.bin", GENERIC_WRITE, 0, FILE_CREATE, 0, h));
    ZwClose(h);
    EXPECT_TRUE(std::filesystem::exists(m_dir.path() / "D" / "sub" / "file.bin"));
    ::unsetenv("QUORLIN_DRIVES_DIR");
}

TEST_F(ZwFiles, WritesAndReadsAtOffsetsAndAtTheFilePosition) {
    HANDLE h = nullptr;
    ASSERT_EQ(STATUS_SUCCESS,
              create(name("data"), GENERIC_READ | GENERIC_WRITE, 0, FILE_CREATE, 0, h));
    IO_STATUS_BLOCK io{};
    LARGE_INTEGER at;
    at.QuadPart = 8192;
    const std::string text(3000, 'q');
    // Writing 3000 bytes at 8192 grows the new file to 8192 + 3000 = 11192 bytes.
    ASSERT_EQ(STATUS_SUCCESS,
              ZwWriteFile(h, nullptr, nullptr, nullptr, &io, text.data(), 3000, &at, nullptr));
    EXPECT_EQ(3000u, io.Information);
    EXPECT_EQ(11192u, std::filesystem::file_size(m_dir.path() / "data"));

    std::string back(3000, '\0');
    ASSERT_EQ(STATUS_SUCCESS,
              ZwReadFile(h, nullptr, nullptr, nullptr, &io, back.data(), 3000, &at, nullptr));
    EXPECT_EQ(text, back);

    // Reading across the end returns what there is and says so.
    at.QuadPart = 11000;
    std::string tail(500, '\0');
    // From 11000 only 11192 - 11000 = 192 bytes remain; the read returns them with
    // STATUS_END_OF_FILE instead of success.
    EXPECT_EQ(STATUS_END_OF_FILE,
              ZwReadFile(h, nullptr, nullptr, nullptr, &io, tail.data(), 500, &at, nullptr));
    EXPECT_EQ(192u, io.Information);

    // No offset: sequential from the handle's position.
    ASSERT_EQ(STATUS_SUCCESS,
              ZwWriteFile(h, nullptr, nullptr, nullptr, &io, "abc", 3, nullptr, nullptr));
    // The sequential writes land at 0 and then 3, so the positioned transfers above left the
    // handle's position at 0.
    ASSERT_EQ(STATUS_SUCCESS,
              ZwWriteFile(h, nullptr, nullptr, nullptr, &io, "def", 3, nullptr, nullptr));
    char six[6];
    at.QuadPart = 0;
    ASSERT_EQ(STATUS_SUCCESS, ZwReadFile(h, nullptr, nullptr, nullptr, &io, six, 6, &at, nullptr));
    EXPECT_EQ("abcdef", std::string(six, 6));
    EXPECT_EQ(STATUS_SUCCESS, ZwFlushBuffersFile(h, &io));
    EXPECT_EQ(STATUS_SUCCESS, ZwClose(h));
    // A closed handle is rejected, not reused.
    EXPECT_EQ(STATUS_INVALID_HANDLE,
              ZwReadFile(h, nullptr, nullptr, nullptr, &io, six, 6, &at, nullptr));
}

TEST_F(ZwFiles, ReadOnlyOpenRefusesWrites) {
    put("ro", "original");
    HANDLE h = nullptr;
    ASSERT_EQ(STATUS_SUCCESS,
              create(name("ro"), GENERIC_READ, FILE_SHARE_READ, FILE_OPEN_IF, 0, h));
    IO_STATUS_BLOCK io{};
    LARGE_INTEGER at{};
    EXPECT_EQ(STATUS_ACCESS_DENIED,
              ZwWriteFile(h, nullptr, nullptr, nullptr, &io, "evil", 4, &at, nullptr));
    // A refused write reports zero bytes moved, and the file keeps its content.
    EXPECT_EQ(0u, io.Information);
    ZwClose(h);
    EXPECT_EQ("original", content("ro"));
}

TEST_F(ZwFiles, ShareModesFollowTheNtRules) {
    put("shared", "x");
    HANDLE writer = nullptr;
    // The writer lets others read but not write.
    ASSERT_EQ(STATUS_SUCCESS, create(name("shared"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                     FILE_OPEN, 0, writer));
    HANDLE other = nullptr;
    // A second writer is refused: the first does not share writing.
    EXPECT_EQ(STATUS_SHARING_VIOLATION,
              create(name("shared"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                     0, other));
    // A reader that does not let others write is refused: someone writes already.
    EXPECT_EQ(STATUS_SHARING_VIOLATION,
              create(name("shared"), GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, 0, other));
    // A reader that shares everything is fine.
    ASSERT_EQ(STATUS_SUCCESS, create(name("shared"), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, 0, other));
    ZwClose(other);
    // The refused opener may not truncate the file either.
    EXPECT_EQ(STATUS_SHARING_VIOLATION,
              create(name("shared"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     FILE_OVERWRITE, 0, other));
    // The refused overwrite did not truncate the file.
    EXPECT_EQ("x", content("shared"));
    ZwClose(writer);
    // Once the writer has closed, a writer that shares nothing (share 0) can open.
    ASSERT_EQ(STATUS_SUCCESS, create(name("shared"), GENERIC_WRITE, 0, FILE_OPEN, 0, other));
    ZwClose(other);
}

// True only when statfs succeeds and reports the tmpfs magic; any error counts as not tmpfs.
bool onTmpfs(const std::filesystem::path& path) {
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

TEST_F(ZwFiles, UnbufferedHandlesHonourAlignment) {
    if (onTmpfs(m_dir.path()))
        GTEST_SKIP() << "temporary directory is on tmpfs, which has no O_DIRECT";
    HANDLE h = nullptr;
    ASSERT_EQ(
        STATUS_SUCCESS,
        create(name("direct"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, FILE_OPEN_IF,
               FILE_RANDOM_ACCESS | FILE_SYNCHRONOUS_IO_NONALERT | FILE_NO_INTERMEDIATE_BUFFERING,
               h));
    // FILE_NO_INTERMEDIATE_BUFFERING gives the handle direct I/O on this filesystem.
    EXPECT_TRUE(Kernel::fileUsesDirectIo(h));
    AlignedBuffer buffer(8192);
    std::memset(buffer.data, 0x77, buffer.size);
    IO_STATUS_BLOCK io{};
    LARGE_INTEGER at;
    at.QuadPart = 4096;
    EXPECT_EQ(STATUS_SUCCESS,
              ZwWriteFile(h, nullptr, nullptr, nullptr, &io, buffer.data, 4096, &at, nullptr));
    at.QuadPart = 100;
    // An unaligned offset is refused even though the buffer and length are aligned.
    EXPECT_EQ(STATUS_INVALID_PARAMETER,
              ZwWriteFile(h, nullptr, nullptr, nullptr, &io, buffer.data, 4096, &at, nullptr));
    at.QuadPart = 4096; // over written data: reads of holes may skip the checks
    EXPECT_EQ(STATUS_INVALID_PARAMETER,
              ZwReadFile(h, nullptr, nullptr, nullptr, &io, buffer.data + 1, 4096, &at, nullptr));
    EXPECT_EQ(STATUS_INVALID_PARAMETER,
              ZwReadFile(h, nullptr, nullptr, nullptr, &io, buffer.data, 100, &at, nullptr));
    at.QuadPart = 4096;
    std::memset(buffer.data, 0, 4096);
    EXPECT_EQ(STATUS_SUCCESS,
              ZwReadFile(h, nullptr, nullptr, nullptr, &io, buffer.data, 4096, &at, nullptr));
    // The aligned read at 4096 returns the 0x77 fill written there, up to its last byte.
    EXPECT_EQ(0x77, buffer.data[4095]);
    ZwClose(h);
}

// Pages of [offset, offset + length) of the file that are in the page cache.
size_t residentPages(const std::string& path, size_t offset, size_t length) {
    // Maps the file from offset 0, since mmap needs a page-aligned file offset; the pages before
    // offset are skipped when counting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void* map = ::mmap(nullptr, offset + length, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // One mincore entry per page, rounded up to cover offset + length.
    std::vector<unsigned char> pages((offset + length + page - 1) / page);
    EXPECT_EQ(::mincore(map, offset + length, pages.data()), 0);
    ::munmap(map, offset + length);
    size_t count = 0;
    for (size_t i = offset / page; i < pages.size(); ++i)
        count += pages[i] & 1;
    return count;
}

// An unbuffered handle moves short transfers through the page cache (a FUSE tool's sector
// writes do not each wait for the disk) and long ones past it; whichever way bytes went, every
// later transfer of either kind sees them.
TEST_F(ZwFiles, UnbufferedHandlesCacheShortTransfersAndStayCoherent) {
    if (onTmpfs(m_dir.path()))
        GTEST_SKIP() << "temporary directory is on tmpfs, which has no O_DIRECT";
    // The short and long sizes that the step comments put on the cached and direct paths.
    constexpr size_t Short = 4096, Long = 1 << 20;
    const std::string path = (m_dir.path() / "mixed").string();
    HANDLE h = nullptr;
    ASSERT_EQ(STATUS_SUCCESS,
              create(name("mixed"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, FILE_OPEN_IF,
                     FILE_SYNCHRONOUS_IO_NONALERT | FILE_NO_INTERMEDIATE_BUFFERING, h));
    ASSERT_TRUE(Kernel::fileUsesDirectIo(h));
    // model mirrors what the file should hold; each write updates it and each read is compared
    // against it.
    std::vector<uint8_t> model(2 * Long, 0);
    AlignedBuffer buffer(2 * Long);
    // Fills the aligned buffer for a write, or compares a read with model; an ASSERT here returns
    // only from the lambda, so later steps still run.
    auto transfer = [&](bool write, size_t offset, size_t length, uint8_t fill) {
        SCOPED_TRACE((write ? "write " : "read ") + std::to_string(length) + " at " +
                     std::to_string(offset));
        IO_STATUS_BLOCK io{};
        LARGE_INTEGER at;
        at.QuadPart = int64_t(offset);
        if (write) {
            std::memset(buffer.data, fill, length);
            ASSERT_EQ(STATUS_SUCCESS, ZwWriteFile(h, nullptr, nullptr, nullptr, &io, buffer.data,
                                                  ULONG(length), &at, nullptr));
            std::memset(model.data() + offset, fill, length);
        } else {
            ASSERT_EQ(STATUS_SUCCESS, ZwReadFile(h, nullptr, nullptr, nullptr, &io, buffer.data,
                                                 ULONG(length), &at, nullptr));
            EXPECT_EQ(std::memcmp(buffer.data, model.data() + offset, length), 0);
        }
    };
    struct Step {
        bool write;
        size_t offset, length;
    };
    const Step steps[] = {
        {true, 0, Long}, // direct: the disk has it, the cache does not
        {true, Long, Long},
        {true, 8192, Short},        // cached, inside what the direct write put down
        {false, 0, Long},           // a direct read sees the cached write
        {true, 0, Long},            // a direct write over the cached page...
        {false, 8192, Short},       // ...is what a short read then sees
        {true, Long + 512, Short},  // cached, in the second half
        {false, Long, Long},        // read directly
        {true, Long - 512, 1024},   // cached, across the border of the two
        {false, Long - 4096, 8192}, // read through the cache
        {false, 0, 2 * Long},
    };
    // Each step writes a different fill, counting up from 1, so a stale page would show the wrong
    // byte.
    uint8_t fill = 1;
    for (const Step& step : steps)
        transfer(step.write, step.offset, step.length, fill++);
    // Which way each transfer went: a short write leaves its page in the cache, a long one
    // leaves none of its pages there.
    transfer(true, 0, Long, 0x5a);
    // After a long write, none of the first 1 MiB is resident.
    EXPECT_EQ(residentPages(path, 0, Long), 0u);
    transfer(true, 4 * Short, Short, 0xa5);
    // A short write at 4 * 4096 = 16384 leaves exactly its one page resident.
    EXPECT_EQ(residentPages(path, 4 * Short, Short), 1u);
    // What was cached is in the file for every other reader at once.
    std::ifstream other(path, std::ios::binary);
    std::vector<char> seen(Short);
    // A plain stream outside the handle sees the short write's bytes at once.
    other.seekg(4 * Short);
    other.read(seen.data(), Short);
    EXPECT_EQ(std::memcmp(seen.data(), model.data() + 4 * Short, Short), 0);
    ZwClose(h);
}

// tmpfs refuses O_DIRECT before Linux 6.6 and ignores alignment after: either way an
// unbuffered open works there and takes any transfer.
TEST_F(ZwFiles, UnbufferedOpenWorksOnTmpfs) {
    // Skips when /dev/shm is missing or is not tmpfs.
    if (!std::filesystem::is_directory("/dev/shm") || !onTmpfs("/dev/shm"))
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    // A second temporary directory, on /dev/shm, for this test alone.
    TestSupport::TempDir shm("kernel-test", "/dev/shm");
    const std::u16string file = u"\\??\\" + Kernel::toUtf16((shm.path() / "f").string());
    HANDLE h = nullptr;
    ASSERT_EQ(STATUS_SUCCESS, create(file, GENERIC_READ | GENERIC_WRITE, 0, FILE_CREATE,
                                     FILE_NO_INTERMEDIATE_BUFFERING, h));
    IO_STATUS_BLOCK io{};
    LARGE_INTEGER at;
    at.QuadPart = 3;
    // A one-byte write at offset 3 must succeed even though neither its offset nor its length is
    // aligned.
    EXPECT_EQ(STATUS_SUCCESS, ZwWriteFile(h, nullptr, nullptr, nullptr, &io, "x", 1, &at, nullptr));
    ZwClose(h);
}

} // namespace
