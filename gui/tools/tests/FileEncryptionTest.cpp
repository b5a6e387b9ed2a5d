// The file encryption tool on real files: the format byte for byte against an independent
// writer, round trips, damaged files, cancel, and a source that is its own destination.
#include "FileEncryption.h"
#include "FileFormat.h"
#include "IndependentFileWriter.h"
#include "ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace PelkTools;
using ToolsTest::readFile;
using ToolsTest::writeFile;

namespace {

// 1048576 bytes. The records show that a chunk holds at most this many plain bytes.
constexpr size_t MB = 1048576;

// Progress sink that records every call. isCancelled turns true once pumps exceeds cancelAfter, so
// with cancelAfter = 2 it is first true after the third processMessages; the default of -1 never
// cancels.
class CRecordingProgress final : public IToolProgress {
public:
    void setRange(int low, int high) override { range = {low, high}; }
    void setPos(int pos) override { positions.push_back(pos); }
    void setText(const char* text) override { this->text = text; }
    void setTitle(const char* text) override { title = text; }
    void processMessages() override { ++pumps; }
    bool isCancelled() override { return cancelAfter >= 0 && pumps > cancelAfter; }

    // Stays at (-1, -1) until setRange is called, so a run that never sets a range is visible.
    std::pair<int, int> range{-1, -1};
    std::vector<int> positions;
    std::string title, text;
    int pumps = 0;
    int cancelAfter = -1;
};

// Every job gets the default tool settings; two threads unless a test asks otherwise.
tFileJob jobFor(const std::string& source, const std::string& destination,
                const std::string& password, int threads = 2) {
    tFileJob job;
    job.source = source;
    job.destination = destination;
    job.password = password;
    job.settings = defaultToolSettings();
    job.threads = threads;
    return job;
}

// m_dir is declared first, so it is already constructed when the three path members below call
// m_dir.file in their initializers.
class FileEncryption : public ::testing::Test {
protected:
    ToolsTest::TempDir m_dir;
    std::string m_plain = m_dir.file("plain.bin");
    std::string m_sealed = m_dir.file("plain.bin.enc");
    std::string m_back = m_dir.file("back.bin");
};

struct tSizeCase {
    const char* name;
    size_t size;
};

class FileEncryptionSizes : public FileEncryption,
                            public ::testing::WithParamInterface<tSizeCase> {};

// The tool's file equals the independent writer's (zero padding), the independent reader
// restores it, and the tool decrypts both the independent writer's files with random padding
// and its own, with one thread or several.
TEST_P(FileEncryptionSizes, MatchesTheIndependentWriterAndRoundTrips) {
    // The size doubles as the seed, so each parameter gets different data.
    const auto plain =
        ToolsTest::mixedData(GetParam().size, static_cast<uint32_t>(GetParam().size));
    writeFile(m_plain, plain);
    const auto settings = defaultToolSettings();
    // With one thread and with three, the output must equal the independent writer's byte for
    // byte, so the thread count cannot change the file.
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const tFileOutcome sealed =
            encryptFile(jobFor(m_plain, m_sealed, "pass word", threads), nullptr);
        ASSERT_TRUE(sealed.ok()) << sealed.message() << ": " << sealed.detail;
        const auto file = readFile(m_sealed);
        // The independent writer uses zero padding here, which is what makes an exact byte
        // comparison possible.
        ASSERT_EQ(ToolsTest::independentEncrypt(plain, "pass word", settings), file);
        std::vector<uint8_t> independentPlain;
        ASSERT_TRUE(ToolsTest::independentDecrypt(file, "pass word", settings, independentPlain));
        EXPECT_EQ(plain, independentPlain);

        const tFileOutcome opened =
            decryptFile(jobFor(m_sealed, m_back, "pass word", threads), nullptr);
        ASSERT_TRUE(opened.ok()) << opened.message() << ": " << opened.detail;
        EXPECT_EQ(plain, readFile(m_back));
    }
    // Padding with random bytes (seed 3) must be ignored by the tool on decryption.
    writeFile(m_sealed, ToolsTest::independentEncrypt(plain, "pass word", settings,
                                                      {.randomPadding = true, .seed = 3}));
    ASSERT_TRUE(decryptFile(jobFor(m_sealed, m_back, "pass word"), nullptr).ok());
    EXPECT_EQ(plain, readFile(m_back));
}

// 0 bytes, 1 byte, exactly one full chunk, one full chunk plus a 1-byte chunk, and 20 chunks. The
// last lambda turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(Sizes, FileEncryptionSizes,
                         ::testing::Values(tSizeCase{"Empty", 0}, tSizeCase{"OneByte", 1},
                                           tSizeCase{"ExactlyOneMB", MB},
                                           tSizeCase{"OneMBAndOne", MB + 1},
                                           tSizeCase{"TwentyMB", 20 * MB}),
                         [](const auto& info) { return std::string(info.param.name); });

// MB + 1 bytes form two chunks: a 4-byte little-endian count of 2, then each record followed by
// its stored data.
TEST_F(FileEncryption, RecordsFollowTheChunks) {
    writeFile(m_plain, ToolsTest::mixedData(MB + 1));
    ASSERT_TRUE(encryptFile(jobFor(m_plain, m_sealed, "x"), nullptr).ok());
    const auto file = readFile(m_sealed);
    ASSERT_EQ(2u, getLe32(file.data()));
    const tChunkRecord first = getRecord(&file[4]);
    EXPECT_EQ(MB, first.plain);
    // The stored length is the packed length rounded up to whole cipher blocks.
    EXPECT_EQ(roundUpToBlock(first.packed), first.stored);
    const tChunkRecord second = getRecord(&file[4 + RecordBytes + first.stored]);
    EXPECT_EQ(1u, second.plain);
    // The file ends right after the second chunk's data: 4 + 2 records + both stored lengths, with
    // nothing trailing.
    EXPECT_EQ(4 + 2 * RecordBytes + first.stored + second.stored, file.size());
}

// Encryption with an empty password and with the literal below gives identical files, so
// encryption is deterministic for the same input and password.
TEST_F(FileEncryption, EmptyPasswordStandsForTheDefaultFilePassword) {
    writeFile(m_plain, ToolsTest::mixedData(5000));
    ASSERT_TRUE(encryptFile(jobFor(m_plain, m_sealed, ""), nullptr).ok());
    const auto withEmpty = readFile(m_sealed);
    ASSERT_TRUE(encryptFile(jobFor(m_plain, m_sealed, "RoPanEHtmQuZ2046"), nullptr).ok());
    EXPECT_EQ(withEmpty, readFile(m_sealed));
    ASSERT_TRUE(decryptFile(jobFor(m_sealed, m_back, ""), nullptr).ok());
    EXPECT_EQ(readFile(m_plain), readFile(m_back));
}

TEST_F(FileEncryption, SettingsChangeTheKeyAndTheJobTakesThemByDefault) {
    writeFile(m_plain, ToolsTest::mixedData(5000));
    tToolSettings other = defaultToolSettings();
    // One bit of key-base byte 7 is flipped and the default password is changed, so both ways of
    // deriving the key differ from the defaults.
    other.fileKeyBase[7] ^= 1;
    other.fileDefaultPassword = "another default";
    setToolSettingsSource([other] { return other; });
    tFileJob job = jobFor(m_plain, m_sealed, "");
    // A default-constructed job takes its settings from the source installed at that moment, i.e.
    // "other". The source is reset before the run, so the run relies only on the copy in the job.
    job.settings = tFileJob{}.settings; // what a job gets when nobody sets it
    setToolSettingsSource(nullptr);
    ASSERT_TRUE(encryptFile(job, nullptr).ok());
    std::vector<uint8_t> plain;
    // Only the other settings open the file. A tool job built with the defaults gets
    // DecryptionError, not a corrupted-file result.
    EXPECT_TRUE(ToolsTest::independentDecrypt(readFile(m_sealed), "", other, plain));
    EXPECT_FALSE(
        ToolsTest::independentDecrypt(readFile(m_sealed), "", defaultToolSettings(), plain));
    EXPECT_EQ(eFileResult::DecryptionError,
              decryptFile(jobFor(m_sealed, m_back, ""), nullptr).result);
}

// 3 MB + 5 bytes make four chunks: the range is 0..4, and one position is reported per chunk, from
// 1 to 4.
TEST_F(FileEncryption, ProgressShowsEveryChunk) {
    writeFile(m_plain, ToolsTest::mixedData(3 * MB + 5));
    CRecordingProgress progress;
    ASSERT_TRUE(encryptFile(jobFor(m_plain, m_sealed, "p"), &progress).ok());
    EXPECT_EQ("Encrypting file...", progress.title);
    EXPECT_EQ(std::make_pair(0, 4), progress.range);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), progress.positions);
    CRecordingProgress back;
    ASSERT_TRUE(decryptFile(jobFor(m_sealed, m_back, "p"), &back).ok());
    EXPECT_EQ("Decrypting file...", back.title);
    // Decryption reports the same four-chunk range.
    EXPECT_EQ(std::make_pair(0, 4), back.range);
}

TEST_F(FileEncryption, WrongPasswordIsADecryptionErrorWithNothingLeft) {
    writeFile(m_plain, ToolsTest::mixedData(2 * MB));
    ASSERT_TRUE(encryptFile(jobFor(m_plain, m_sealed, "right"), nullptr).ok());
    const tFileOutcome outcome = decryptFile(jobFor(m_sealed, m_back, "wrong"), nullptr);
    EXPECT_EQ(eFileResult::DecryptionError, outcome.result);
    EXPECT_STREQ("Decryption error", outcome.message());
    EXPECT_FALSE(std::filesystem::exists(m_back));
    // The failed decryption leaves no destination and no temporary file behind.
    EXPECT_EQ(2u, m_dir.names().size()); // plain and sealed: no temporary file
}

// The first chunk tells a wrong password or a file that is no encrypted file before any
// destination exists; damage further in is the real run's to find.
TEST_F(FileEncryption, TheFirstChunkTellsAWrongPasswordAndWritesNothing) {
    // 2 MB + 10 bytes make three chunks; the byte 8 from the end lies in the last chunk, well past
    // the first.
    writeFile(m_plain, ToolsTest::mixedData(2 * MB + 10));
    ASSERT_TRUE(encryptFile(jobFor(m_plain, m_sealed, "right"), nullptr).ok());
    std::vector<uint8_t> damaged = ToolsTest::readFile(m_sealed);
    damaged[damaged.size() - 8] ^= 0x5a;
    const std::string damagedLate = m_dir.file("damaged-late.enc");
    writeFile(damagedLate, damaged);
    const std::string emptySealed = m_dir.file("empty.enc");
    writeFile(m_dir.file("empty"), {});
    // An empty file encrypts to zero chunks, so there is nothing to test a password against and
    // even "wrong" gives Done.
    ASSERT_TRUE(encryptFile(jobFor(m_dir.file("empty"), emptySealed, "right"), nullptr).ok());
    const std::string notSealed = m_dir.file("not-sealed");
    writeFile(notSealed, ToolsTest::mixedData(5000));
    // Snapshot of the directory; the password check must not add anything to it.
    const std::vector<std::string> before = m_dir.names();

    const struct {
        const char* name;
        std::string source;
        const char* password;
        eFileResult expected;
    } cases[] = {
        {"right password", m_sealed, "right", eFileResult::Done},
        {"wrong password", m_sealed, "wrong", eFileResult::DecryptionError},
        {"damaged after the first chunk", damagedLate, "right", eFileResult::Done},
        {"no chunks at all", emptySealed, "wrong", eFileResult::Done},
        {"not an encrypted file", notSealed, "right", eFileResult::Corrupted},
        {"missing file", m_dir.file("missing"), "right", eFileResult::CannotRead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkDecryptionPassword(jobFor(c.source, m_back, c.password)).result,
                  c.expected);
        // Only the number of entries is compared, which is enough to show that no destination or
        // temporary file appeared.
        EXPECT_EQ(m_dir.names().size(), before.size()); // nothing written
    }
}

TEST_F(FileEncryption, CancelLeavesNoOutputAndAnExistingDestinationAlone) {
    // 6 MB makes six chunks. The existing destination {1, 2, 3} must survive the cancel.
    writeFile(m_plain, ToolsTest::mixedData(6 * MB));
    writeFile(m_sealed, {1, 2, 3});
    for (int threads : {1, 2}) {
        CRecordingProgress progress;
        // Cancels at the third pump; the test then expects exactly 3 pumps for both thread counts.
        progress.cancelAfter = 2;
        const tFileOutcome outcome =
            encryptFile(jobFor(m_plain, m_sealed, "p", threads), &progress);
        EXPECT_EQ(eFileResult::Cancelled, outcome.result);
        EXPECT_EQ(3, progress.pumps);
        EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), readFile(m_sealed));
        // Only plain.bin and the untouched destination: no partial output or temporary file.
        EXPECT_EQ(2u, m_dir.names().size());
    }
}

TEST_F(FileEncryption, SourceAsDestinationIsReplacedOnlyWhenComplete) {
    const auto plain = ToolsTest::mixedData(3 * MB + 100);
    writeFile(m_plain, plain);
    // Source and destination are the same path; the file in place must equal the independent
    // writer's output for the same data.
    ASSERT_TRUE(encryptFile(jobFor(m_plain, m_plain, "p"), nullptr).ok());
    const auto sealed = readFile(m_plain);
    EXPECT_EQ(ToolsTest::independentEncrypt(plain, "p", defaultToolSettings()), sealed);

    // A failed decryption in place leaves the encrypted file as it was.
    EXPECT_EQ(eFileResult::DecryptionError,
              decryptFile(jobFor(m_plain, m_plain, "q"), nullptr).result);
    EXPECT_EQ(sealed, readFile(m_plain));
    // So does a cancel.
    CRecordingProgress progress;
    // Cancel at the second pump.
    progress.cancelAfter = 1;
    EXPECT_EQ(eFileResult::Cancelled, decryptFile(jobFor(m_plain, m_plain, "p"), &progress).result);
    EXPECT_EQ(sealed, readFile(m_plain));

    ASSERT_TRUE(decryptFile(jobFor(m_plain, m_plain, "p"), nullptr).ok());
    EXPECT_EQ(plain, readFile(m_plain));
    // Only the original file remains, with no temporary copies left from the failed, cancelled or
    // successful runs.
    EXPECT_EQ(1u, m_dir.names().size());
}

TEST_F(FileEncryption, SourcesAndDestinationsThatCannotBeUsed) {
    writeFile(m_plain, {1, 2, 3});
    ASSERT_TRUE(encryptFile(jobFor(m_plain, m_sealed, "p"), nullptr).ok());
    // Each case runs for both commands; a usable source is the plain file for encryption
    // and its encrypted form for decryption.
    struct tCase {
        const char* name;
        std::string source; // empty: a usable one
        std::string destination;
        eFileResult expected;
    } cases[] = {
        {"missing source", m_dir.file("nothing"), m_back, eFileResult::CannotRead},
        {"folder as source", m_dir.path().string(), m_back, eFileResult::CannotRead},
        {"destination folder missing", "", m_dir.file("no/such/out"), eFileResult::CannotCreate},
        {"folder as destination", "", m_dir.path().string(), eFileResult::CannotCreate},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        const tFileOutcome sealed =
            encryptFile(jobFor(c.source.empty() ? m_plain : c.source, c.destination, "p"), nullptr);
        EXPECT_EQ(c.expected, sealed.result) << sealed.detail;
        const tFileOutcome opened = decryptFile(
            jobFor(c.source.empty() ? m_sealed : c.source, c.destination, "p"), nullptr);
        EXPECT_EQ(c.expected, opened.result) << opened.detail;
    }
    // Only plain.bin and its encrypted form: no failing case created a file.
    EXPECT_EQ(2u, m_dir.names().size());
}

// Damaged and foreign files: refused at the first bad record, nothing left behind, and an
// existing destination untouched. Lengths are checked before anything is read or allocated.
TEST_F(FileEncryption, DamagedFilesAreRefusedWithNothingLeftBehind) {
    // 2 MB + 300 bytes make three chunks. The first record starts at offset 4, and the second
    // follows the first chunk's stored data.
    const auto plain = ToolsTest::mixedData(2 * MB + 300);
    const auto good = ToolsTest::independentEncrypt(plain, "p", defaultToolSettings());
    const tChunkRecord first = getRecord(&good[4]);
    const size_t second = 4 + RecordBytes + first.stored; // offset of the second record

    // Each helper copies the good file and changes one thing: a little-endian 32-bit field, one
    // bit at a byte, or the length.
    auto withLe = [&](size_t at, uint32_t value) {
        auto bytes = good;
        putLe32(&bytes[at], value);
        return bytes;
    };
    auto flipped = [&](size_t at) {
        auto bytes = good;
        bytes[at] ^= 0x40;
        return bytes;
    };
    auto cut = [&](size_t length) {
        return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(length));
    };
    auto appended = good;
    appended.push_back(0);
    // The first record's plain length becomes MB - 1 while the chunk still decrypts to MB bytes.
    // The fields stay in range, so this only shows up as a DecryptionError after decryption.
    std::vector<uint8_t> wrongPlainLength = good;
    putLe32(&wrongPlainLength[4], MB - 1);

    struct tCase {
        const char* name;
        std::vector<uint8_t> file;
        eFileResult expected;
    } cases[] = {
        {"empty file", {}, eFileResult::Corrupted},
        {"header cut", cut(2), eFileResult::Corrupted},
        {"record cut", cut(4 + 7), eFileResult::Corrupted},
        {"data cut", cut(4 + RecordBytes + 100), eFileResult::Corrupted},
        {"last chunk cut", cut(good.size() - 1), eFileResult::Corrupted},
        {"chunk count beyond the file", withLe(0, 0xFFFFFFFF), eFileResult::Corrupted},
        {"one chunk more than there are", withLe(0, 4), eFileResult::Corrupted},
        {"data after the last chunk", appended, eFileResult::Corrupted},
        {"zero chunks but data", withLe(0, 0), eFileResult::Corrupted},
        {"plain length 0", withLe(4, 0), eFileResult::Corrupted},
        {"plain length beyond 1 MB", withLe(4, MB + 1), eFileResult::Corrupted},
        {"packed length beyond 2 MB", withLe(8, 2 * MB + 1), eFileResult::Corrupted},
        {"stored length beyond 2 MB", withLe(12, 0x7FFFFFF8), eFileResult::Corrupted},
        {"stored length not whole blocks", withLe(12, first.stored + 1),
         eFileResult::CannotDecrypt},
        {"packed length not fitting stored", withLe(8, first.stored + 5), eFileResult::Corrupted},
        {"second record's plain length beyond 1 MB", withLe(second, MB + 1),
         eFileResult::Corrupted},
        {"flipped ciphertext byte", flipped(4 + RecordBytes + 40), eFileResult::DecryptionError},
        {"flipped last byte", flipped(good.size() - 9), eFileResult::DecryptionError},
        {"plain length disagreeing", wrongPlainLength, eFileResult::DecryptionError},
    };
    const std::string foreign = m_dir.file("foreign.enc");
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(foreign, c.file);
        // A three-byte destination exists before every case and must be unchanged afterwards.
        writeFile(m_back, {7, 7, 7});
        const tFileOutcome outcome = decryptFile(jobFor(foreign, m_back, "p"), nullptr);
        EXPECT_EQ(c.expected, outcome.result) << outcome.detail;
        // Every refusal carries a detail text.
        EXPECT_FALSE(outcome.detail.empty());
        EXPECT_EQ((std::vector<uint8_t>{7, 7, 7}), readFile(m_back));
        // Only foreign.enc and the untouched destination exist after the case.
        EXPECT_EQ(2u, m_dir.names().size());
    }
}

// Any single changed byte, record or data: refused with nothing left behind, or (a changed
// byte the format ignores) the exact original back. Never a crash, never other content.
TEST_F(FileEncryption, AnyChangedByteIsRefusedOrHarmless) {
    // 3000 bytes make one chunk, so each changed byte hits either the header, the single record or
    // its data.
    const auto plain = ToolsTest::mixedData(3000);
    const auto good = ToolsTest::independentEncrypt(plain, "p", defaultToolSettings());
    const std::string changed = m_dir.file("changed.enc");
    int refused = 0;
    for (size_t at = 0; at < good.size(); at += 3) {
        SCOPED_TRACE(at);
        auto bytes = good;
        // Every third byte is changed, with the flipped bit cycling through positions 0 to 7 by
        // offset.
        bytes[at] ^= static_cast<uint8_t>(1u << (at % 8));
        writeFile(changed, bytes);
        const tFileOutcome outcome = decryptFile(jobFor(changed, m_back, "p", 1), nullptr);
        // An accepted file must give back exactly the original; any other content fails here.
        if (outcome.ok()) {
            EXPECT_EQ(plain, readFile(m_back));
        } else {
            ++refused;
            EXPECT_FALSE(std::filesystem::exists(m_back));
        }
        // The destination is removed between iterations, so only changed.enc remains and each case
        // starts from the same state.
        std::filesystem::remove(m_back);
        EXPECT_EQ(1u, m_dir.names().size());
    }
    // For n file bytes the loop runs ceil(n / 3) times and requires refused > floor(n / 3) - 8. So
    // at most 7 changes may be accepted when n is a multiple of 3, and at most 8 otherwise.
    EXPECT_GT(refused, static_cast<int>(good.size() / 3) - 8); // only a few length bits are slack
}

} // namespace
