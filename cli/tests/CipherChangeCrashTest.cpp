// Cipher changes killed on the way, and stopped by a full disk: the container never mounts
// half-changed nor takes a subcontainer, and a resume (or a rollback) gives back every file, with a
// clean fsck.
#include "PropertiesFixture.h"

#include "CipherChange.h"
#include "RecodeJournal.h"
#include "drivecontrol/Corvend.h"
#include "drivecontrol/CorvendErrors.h"
#include "shared/CipherIds.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/mount.h>

namespace fs = std::filesystem;

namespace {

using CliTests::FileSet;
using CliTests::readAll;
using CliTests::Result;
using PelkContainers::CRecodeJournal;

class CipherChangeCrash : public CliTests::PropertiesFixture {
protected:
    // One 64 MB AES container with files, kept pristine; each case works on a copy.
    void SetUp() override {
        PropertiesFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_pristine = dir() + "/pristine.qvc";
        ASSERT_EQ(createFilled(m_pristine, CipherIds::Aes256).exit, 0);
        ASSERT_EQ(mount(m_pristine, 'C', m_passwordFile).exit, 0);
        m_files = writeFiles('C');
        ASSERT_EQ(quorlin({"unmount", "C"}).exit, 0);
        m_pristineBytes = readAll(m_pristine);
    }

    void TearDown() override {
        PropertiesFixture::TearDown();
        if (!m_pristine.empty())
            fs::remove(m_pristine);
    }

    std::string copyOfPristine(const std::string& name) {
        const std::string file = dir() + "/" + name;
        fs::copy_file(m_pristine, file, fs::copy_options::overwrite_existing);
        return file;
    }

    // The container does not mount while a change is pending, and says how to finish it.
    void expectMountRefused(const std::string& file) {
        Result refused = mount(file, 'C', m_passwordFile);
        EXPECT_NE(refused.exit, 0);
        EXPECT_NE(refused.err.find("set-cipher"), std::string::npos) << refused.err;
        PelkContainers::tHeaderImage image;
        EXPECT_EQ(PelkContainers::mountAnySlot(password().c_str(), image, file, false, 'C').error(),
                  PelkDrive::ErrorRecodePending);
        // Nor does a subcontainer go into it: the file stays as the change left it.
        const std::string before = readAll(file);
        const std::string innerPassword = dir() + "/inner-password";
        std::ofstream(innerPassword) << "inner words\n";
        Result sub = quorlin({"create", file, "--sub", "--size", "1", "--fs", "FAT", "--no-fill",
                              "--password-file", innerPassword});
        EXPECT_EQ(sub.exit, 1);
        EXPECT_NE(sub.err.find("quorlin set-cipher"), std::string::npos) << sub.err;
        EXPECT_TRUE(readAll(file) == before);
    }

    void expectIntact(const std::string& file, uint32_t cipher) {
        EXPECT_FALSE(CRecodeJournal::exists(file));
        PelkContainers::tHeaderImage image;
        ASSERT_TRUE(PelkContainers::openAnySlot(password().c_str(), image, file));
        EXPECT_EQ(image.slot().cipherId, cipher);
        ASSERT_EQ(mount(file, 'C', m_passwordFile).exit, 0);
        expectFiles('C', m_files);
        ASSERT_EQ(quorlin({"unmount", "C"}).exit, 0);
        EXPECT_EQ(fsckExit(file, password()), 0) << "fsck found errors";
    }

    Result finish(const std::string& file, bool rollback = false) {
        std::vector<std::string> args = {"set-cipher", file, "--password-file", m_passwordFile};
        if (rollback)
            args.push_back("--rollback");
        return quorlin(args);
    }

    std::string m_pristine;
    std::string m_pristineBytes;
    FileSet m_files;
};

// A kill at window edges, block edges and inside a block write (the block torn at a page or a
// sector edge), after the last block and after the header: a resume finishes the change.
TEST_F(CipherChangeCrash, AChangeKilledAnywhereResumesWithEveryFileIntact) {
    struct Case {
        const char* point;
        uint64_t block;
        size_t tear;
        bool everyBuild; // false: release build only, the sanitizer build is ten times slower
    };
    const Case cases[] = {
        {"record", 0, 0, true},         // first record flushed, nothing written
        {"block", 0, 0, false},         // first block written
        {"block", 7, 0, true},          // inside the first window
        {"window", 15, 0, false},       // first window flushed, next record not yet written
        {"record", 16, 0, false},       // second record flushed
        {"tear", 17, 37 * 4096, true},  // torn at a page edge
        {"tear", 33, 1001 * 512, true}, // torn at a sector edge
        {"block", 63, 0, false},        // last block written, not flushed
        {"datadone", 0, 0, true},       // all data new, header still old
        {"header", 0, 0, true},         // header new, journal still there
    };
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool sanitized = true;
#else
    constexpr bool sanitized = false;
#endif
    for (const Case& c : cases) {
        if (sanitized && !c.everyBuild)
            continue;
        SCOPED_TRACE(std::string(c.point) + " " + std::to_string(c.block));
        const std::string file = copyOfPristine("killed.qvc");
        EXPECT_EQ(runChild({"start", file, password(), "7", c.point, std::to_string(c.block),
                            std::to_string(c.tear)}),
                  -SIGKILL);
        ASSERT_TRUE(CRecodeJournal::exists(file));
        expectMountRefused(file);
        Result finished = finish(file);
        ASSERT_EQ(finished.exit, 0) << finished.err;
        expectIntact(file, CipherIds::Twofish256);
        fs::remove(file);
    }
}

// Rolled back, a killed change leaves the very file it started from; a rollback killed in turn
// can still be finished either way.
TEST_F(CipherChangeCrash, AKilledChangeRollsBackToTheOriginalBytes) {
    struct Case {
        const char* what;
        const char* point;
        uint64_t block;
        std::vector<std::string> rollbackKill; // a kill during the rollback, if any
        bool thenForward;
    };
    const Case cases[] = {
        {"mid-way", "block", 20, {}, false},
        {"torn block", "tear", 40, {}, false},
        {"after all data", "datadone", 0, {}, false},
        {"rollback killed, rolled back again", "block", 45, {"block", "10"}, false},
        {"rollback killed, then finished forward", "block", 45, {"tear", "30"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = copyOfPristine("rolled.qvc");
        ASSERT_EQ(
            runChild({"start", file, password(), "8", c.point, std::to_string(c.block), "200704"}),
            -SIGKILL);
        if (!c.rollbackKill.empty()) {
            ASSERT_EQ(runChild({"rollback", file, password(), "-", c.rollbackKill[0],
                                c.rollbackKill[1], "123392"}),
                      -SIGKILL);
            ASSERT_TRUE(CRecodeJournal::exists(file));
            expectMountRefused(file);
        }
        Result done = finish(file, !c.thenForward);
        ASSERT_EQ(done.exit, 0) << done.err;
        if (c.thenForward) {
            expectIntact(file, CipherIds::Cast256);
        } else {
            EXPECT_NE(done.out.find("rolled back"), std::string::npos) << done.out;
            EXPECT_FALSE(CRecodeJournal::exists(file));
            EXPECT_TRUE(readAll(file) == m_pristineBytes);
        }
        fs::remove(file);
    }
}

// A real kill wherever it lands while the change runs.
TEST_F(CipherChangeCrash, AProcessKilledWhileRunningResumes) {
    for (int windows : {1, 3}) {
        SCOPED_TRACE(windows);
        const std::string file = copyOfPristine("real.qvc");
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::execl(RECODE_CRASH_CHILD, RECODE_CRASH_CHILD, "start", file.c_str(),
                    password().c_str(), "2", "none", "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* lines = ::fdopen(out[0], "r");
        char line[64];
        for (int seen = 0; seen < windows && std::fgets(line, sizeof line, lines) != nullptr;)
            seen += std::strncmp(line, "window", 6) == 0;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::fclose(lines);
        ASSERT_TRUE(WIFSIGNALED(status));
        expectMountRefused(file);
        Result wrong = quorlin({"set-cipher", file, "--password-file", m_wrongFile});
        EXPECT_NE(wrong.exit, 0);
        EXPECT_NE(wrong.err.find("password the change was started with"), std::string::npos)
            << wrong.err;
        Result other = quorlin({"set-cipher", file, "Twofish", "--password-file", m_passwordFile});
        EXPECT_NE(other.exit, 0) << "a change to another cipher while one is pending";
        ASSERT_TRUE(CRecodeJournal::exists(file));
        Result finished = finish(file);
        ASSERT_EQ(finished.exit, 0) << finished.err;
        expectIntact(file, CipherIds::GostSimple);
        fs::remove(file);
    }
}

// A small file system of its own, for the full-disk cases.
class CSmallDisk final {
public:
    CSmallDisk(const std::string& where, uint64_t bytes) : m_where(where) {
        fs::create_directories(where);
        m_mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0,
                            ("size=" + std::to_string(bytes)).c_str()) == 0;
    }
    ~CSmallDisk() {
        if (m_mounted)
            ::umount2(m_where.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    bool grow(uint64_t bytes) {
        return ::mount("tmpfs", m_where.c_str(), "tmpfs", MS_REMOUNT,
                       ("size=" + std::to_string(bytes)).c_str()) == 0;
    }

private:
    std::string m_where;
    bool m_mounted = false;
};

uint64_t allocatedBytes(const std::string& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return static_cast<uint64_t>(info.st_blocks) * 512;
}

TEST_F(CipherChangeCrash, AJournalThatDoesNotFitStopsBeforeAnythingChanges) {
    const uint64_t size = fs::file_size(m_pristine);
    CSmallDisk disk(dir() + "/small", size + 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    const std::string file = dir() + "/small/full.qvc";
    fs::copy_file(m_pristine, file);
    Result refused =
        quorlin({"set-cipher", file, "Twofish", "--yes", "--password-file", m_passwordFile});
    EXPECT_NE(refused.exit, 0);
    EXPECT_NE(refused.err.find("journal"), std::string::npos) << refused.err;
    EXPECT_TRUE(readAll(file) == m_pristineBytes);
    EXPECT_FALSE(CRecodeJournal::exists(file));
    EXPECT_FALSE(fs::exists(CRecodeJournal::pathFor(file) + ".new"));
    expectIntact(file, CipherIds::Aes256);
}

// A sparse container fills the disk as its holes are written: the change stops with its
// journal, and finishes once there is room.
TEST_F(CipherChangeCrash, AFullDiskDuringTheChangeStopsItCleanlyUntilThereIsRoom) {
    // The files lie at the start of the file system; its free end becomes a hole.
    const std::string sparse = copyOfPristine("sparse.qvc");
    ASSERT_EQ(std::system(("fallocate --punch-hole --offset " + std::to_string(512 + (40 << 20)) +
                           " --length " + std::to_string(24 << 20) + " '" + sparse + "'")
                              .c_str()),
              0);
    const uint64_t used = allocatedBytes(sparse);
    const uint64_t size = fs::file_size(sparse);
    ASSERT_LT(used + (8 << 20), size) << "the container has no holes to fill";
    CSmallDisk disk(dir() + "/tight", used + (4 << 20));
    ASSERT_TRUE(disk.mounted());
    const std::string file = dir() + "/tight/sparse.qvc";
    ASSERT_EQ(std::system(("cp --sparse=always '" + sparse + "' '" + file + "'").c_str()), 0);

    Result stopped =
        quorlin({"set-cipher", file, "Twofish", "--yes", "--password-file", m_passwordFile});
    EXPECT_NE(stopped.exit, 0);
    EXPECT_NE(stopped.err.find("can be resumed"), std::string::npos) << stopped.err;
    ASSERT_TRUE(CRecodeJournal::exists(file));
    expectMountRefused(file);

    ASSERT_TRUE(disk.grow(size * 2));
    Result finished = finish(file);
    ASSERT_EQ(finished.exit, 0) << finished.err;
    expectIntact(file, CipherIds::Twofish256);
}

} // namespace

namespace {

// Flips one byte of a file.
void flipByte(const std::string& path, uint64_t offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    char byte = 0;
    file.get(byte);
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(static_cast<char>(byte ^ 0x5A));
}

// Where a journal's record slots lie: the head (4096 bytes), two slots, then the same again.
constexpr uint64_t JournalRecordBytes = (64 + 2 * 16 * 2048 * 8 + 4095) / 4096 * 4096;
constexpr uint64_t JournalCopyBytes = 4096 + 2 * JournalRecordBytes;
uint64_t recordSlotAt(uint64_t sequence, bool secondCopy) {
    return (secondCopy ? JournalCopyBytes : 0) + 4096 + (sequence % 2) * JournalRecordBytes;
}

} // namespace

// The newest record (sequence 1: window 0, which holds the file system's tables and the files,
// is done) with a byte flipped: a resume goes on from it and never recodes the finished window
// again. With both of its copies damaged it stops without writing anything.
TEST_F(CipherChangeCrash, AFlippedByteInTheNewestRecordNeverRecodesAFinishedWindow) {
    struct Case {
        const char* what;
        std::vector<uint64_t> flipped;
        bool resumes;
    };
    const Case cases[] = {
        {"in its digests", {recordSlotAt(1, false) + 64 + 4000 * 8}, true},
        {"in its head", {recordSlotAt(1, false) + 20}, true},
        {"in both copies",
         {recordSlotAt(1, false) + 64 + 8, recordSlotAt(1, true) + 64 + 8},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = copyOfPristine("flipped.qvc");
        ASSERT_EQ(runChild({"start", file, password(), "7", "window", "15", "0"}), -SIGKILL);
        for (uint64_t offset : c.flipped)
            flipByte(CRecodeJournal::pathFor(file), offset);
        const std::string before = readAll(file);
        Result resumed = finish(file);
        if (c.resumes) {
            ASSERT_EQ(resumed.exit, 0) << resumed.err;
            expectIntact(file, CipherIds::Twofish256);
        } else {
            EXPECT_EQ(resumed.exit, 1);
            EXPECT_NE(resumed.err.find("older than the container"), std::string::npos)
                << resumed.err;
            EXPECT_NE(resumed.err.find("--abandon"), std::string::npos) << resumed.err;
            EXPECT_TRUE(readAll(file) == before);
            EXPECT_EQ(finish(file, true).exit, 1); // nor is it rolled back from there
            EXPECT_TRUE(readAll(file) == before);
            expectMountRefused(file);
        }
        fs::remove(CRecodeJournal::pathFor(file));
        fs::remove(file);
    }
}

// An earlier copy of the journal put back over the newest one is refused and changes nothing;
// with the newest one back, the change finishes with every file.
TEST_F(CipherChangeCrash, AnEarlierCopyOfTheJournalIsRefused) {
    const std::string file = copyOfPristine("older.qvc");
    const std::string journal = CRecodeJournal::pathFor(file);
    const std::string older = dir() + "/older.journal";
    const std::string newest = dir() + "/newest.journal";
    ASSERT_EQ(runChild({"start", file, password(), "7", "window", "15", "0"}), -SIGKILL);
    fs::copy_file(journal, older, fs::copy_options::overwrite_existing);
    ASSERT_EQ(runChild({"resume", file, password(), "-", "window", "47", "0"}), -SIGKILL);
    fs::copy_file(journal, newest, fs::copy_options::overwrite_existing);
    fs::copy_file(older, journal, fs::copy_options::overwrite_existing);

    const std::string before = readAll(file);
    for (bool rollback : {false, true}) {
        Result refused = finish(file, rollback);
        EXPECT_EQ(refused.exit, 1);
        EXPECT_NE(refused.err.find("older than the container"), std::string::npos) << refused.err;
        EXPECT_TRUE(readAll(file) == before);
    }
    fs::copy_file(newest, journal, fs::copy_options::overwrite_existing);
    Result finished = finish(file);
    ASSERT_EQ(finished.exit, 0) << finished.err;
    expectIntact(file, CipherIds::Twofish256);
    fs::remove(older);
    fs::remove(newest);
    fs::remove(file);
}

// A change whose journal is lost for good is given up with --abandon: only with the old
// password and while the data still starts with a file system in the old form.
TEST_F(CipherChangeCrash, AChangeWithADamagedJournalIsGivenUpWithAbandon) {
    const std::string file = copyOfPristine("abandoned.qvc");
    const std::string journal = CRecodeJournal::pathFor(file);
    // Killed before any block is written: the data is all in the old form.
    ASSERT_EQ(runChild({"start", file, password(), "7", "record", "0", "0"}), -SIGKILL);
    flipByte(journal, 40);
    flipByte(journal, JournalCopyBytes + 40);
    Result damaged = finish(file);
    EXPECT_EQ(damaged.exit, 1);
    EXPECT_NE(damaged.err.find("--abandon"), std::string::npos) << damaged.err;
    expectMountRefused(file);

    Result wrong = quorlin({"set-cipher", file, "--abandon", "--password-file", m_wrongFile});
    EXPECT_EQ(wrong.exit, 1);
    EXPECT_TRUE(CRecodeJournal::exists(file));
    Result abandoned =
        quorlin({"set-cipher", file, "--abandon", "--password-file", m_passwordFile});
    ASSERT_EQ(abandoned.exit, 0) << abandoned.err;
    EXPECT_TRUE(fs::exists(journal + ".abandoned"));
    expectIntact(file, CipherIds::Aes256);
    fs::remove(journal + ".abandoned");

    // Past the first window the data no longer starts in the old form: refused, unchanged.
    const std::string advanced = copyOfPristine("advanced.qvc");
    ASSERT_EQ(runChild({"start", advanced, password(), "7", "window", "15", "0"}), -SIGKILL);
    const std::string before = readAll(advanced);
    Result refused =
        quorlin({"set-cipher", advanced, "--abandon", "--password-file", m_passwordFile});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("does not read as a file system"), std::string::npos) << refused.err;
    EXPECT_TRUE(readAll(advanced) == before);
    EXPECT_TRUE(CRecodeJournal::exists(advanced));
    fs::remove(CRecodeJournal::pathFor(advanced));
    fs::remove(advanced);
    fs::remove(file);
}
