// quorlin against a private system instance: containers created, mounted, written, unmounted
// and read back through the drive letters' folders.
#include "EndToEndFixture.h"

#include "HeaderOperations.h"

#include "drivecontrol/Corvend.h"
#include "shared/CipherIds.h"
#include "win32/LowMemory.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <array>

#include <algorithm>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using CliTests::readAll;
using CliTests::Result;

// Uses the fixture's default suite setup, which boots the system instance with no driver options.
class EndToEnd : public CliTests::EndToEndFixture {};

TEST_F(EndToEnd, EveryCipherKeepsAFileAcrossARemountAndNeverStoresItPlain) {
    const std::string marker = "QUORLIN-PLAINTEXT-MARKER-5b1e9c";
    // One full round per cipher id from 0 up to CipherIds::Count: create, mount at M, write, list,
    // unmount, remount at N, read back, then scan the raw container.
    for (uint32_t cipher = 0; cipher < CipherIds::Count; ++cipher) {
        SCOPED_TRACE("cipher " + std::to_string(cipher));
        const std::string file = dir() + "/c" + std::to_string(cipher) + ".qvc";
        Result made = create(file, static_cast<int>(cipher));
        ASSERT_EQ(made.exit, 0) << made.err;

        ASSERT_EQ(mount(file, 'M', m_passwordFile).exit, 0);
        std::string text;
        // 200 numbered lines, each starting with the marker, so the marker appears many times in
        // the written data.
        for (int i = 0; i < 200; ++i)
            text += marker + " line " + std::to_string(i) + "\n";
        {
            std::ofstream out(s_system->drive('M') + "/hello.txt");
            out << text;
        }
        Result listed = quorlin({"list"});
        EXPECT_NE(listed.out.find("M:"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find(file), std::string::npos) << listed.out;
        // The list output must name the mounted disk's cipher as CipherIds::nameOf gives it.
        EXPECT_NE(listed.out.find(std::string(CipherIds::nameOf(cipher))), std::string::npos);
        Result off = quorlin({"unmount", "M"});
        ASSERT_EQ(off.exit, 0) << off.err;
        // Once unmounted, M's folder no longer shows the file; the data must then come back
        // through the new mount at N.
        EXPECT_FALSE(std::filesystem::exists(s_system->drive('M') + "/hello.txt"));

        ASSERT_EQ(mount(file, 'N', m_passwordFile).exit, 0);
        EXPECT_EQ(readAll(s_system->drive('N') + "/hello.txt"), text);
        ASSERT_EQ(quorlin({"unmount", "N"}).exit, 0);

        // The raw container bytes are searched for the marker: an encrypting cipher must hide it,
        // while a non-encrypting id must show it, which also proves the search finds plaintext
        // when it is there.
        const std::string stored = readAll(file);
        if (CipherIds::isEncrypting(cipher))
            EXPECT_EQ(stored.find(marker), std::string::npos) << "plaintext in the container";
        else
            EXPECT_NE(stored.find(marker), std::string::npos) << "cipher None stores plain data";
        // Each cipher's 64 MB container is removed before the next one is made.
        std::filesystem::remove(file);
    }
}

TEST_F(EndToEnd, AWrongPasswordIsRefusedWithTheLibrarysDescription) {
    const std::string file = dir() + "/refuse.qvc";
    ASSERT_EQ(create(file, CipherIds::Aes256).exit, 0);
    Result refused = mount(file, 'R', m_wrongFile);
    // The refusal exits with 1, carries the library's description of ErrorWrongPassword, and is
    // one line long, which the newline count of 1 checks.
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find(getErrorDescription(PelkDrive::ErrorWrongPassword)),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    // A refused mount must leave no disk behind in the list.
    Result listed = quorlin({"list"});
    EXPECT_NE(listed.out.find("No disks are mounted."), std::string::npos) << listed.out;
}

TEST_F(EndToEnd, AnOpenFileBlocksUnmountUntilItIsForced) {
    const std::string file = dir() + "/busy.qvc";
    ASSERT_EQ(create(file, CipherIds::Twofish256).exit, 0);
    ASSERT_EQ(mount(file, 'B', m_passwordFile).exit, 0);
    const std::string path = s_system->drive('B') + "/open.txt";
    std::ofstream(path) << "kept open\n";
    // A POSIX descriptor held open on a file in the mounted folder keeps the disk busy; it is
    // closed only after the forced unmount.
    const int open = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(open, 0);

    Result refused = quorlin({"unmount", "B"});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find(getErrorDescription(PelkDrive::ErrorDiskInUse)), std::string::npos)
        << refused.err;
    // The refused unmount left the disk mounted, so the file still reads back and info still names
    // the container.
    EXPECT_EQ(readAll(path), "kept open\n") << "still mounted";
    Result info = quorlin({"info", "B"});
    EXPECT_EQ(info.exit, 0);
    EXPECT_NE(info.out.find(file), std::string::npos) << info.out;

    Result forced = quorlin({"unmount", "B", "--force"});
    ::close(open);
    EXPECT_EQ(forced.exit, 0) << forced.err;
    // After the forced unmount, info on B fails with ErrorDiskNotMounted.
    Result gone = quorlin({"info", "B"});
    EXPECT_EQ(gone.exit, 1);
    EXPECT_NE(gone.err.find(getErrorDescription(PelkDrive::ErrorDiskNotMounted)), std::string::npos)
        << gone.err;
}

TEST_F(EndToEnd, TwoDisksAtOnceNtfsAndTheFirstFreeLetter) {
    const std::string first = dir() + "/first.qvc";
    const std::string second = dir() + "/second.qvc";
    ASSERT_EQ(create(first, CipherIds::Aes256).exit, 0);
    // The second container is made directly, with NTFS and the CAST cipher given by name, unlike
    // the fixture's FAT32 create.
    Result ntfs = quorlin({"create", second, "--size", "64", "--fs", "NTFS", "--cipher", "CAST",
                           "--no-fill", "--password-file", m_passwordFile});
    ASSERT_EQ(ntfs.exit, 0) << ntfs.err;

    ASSERT_EQ(mount(first, 'D', m_passwordFile).exit, 0);
    // D is taken by the first disk, so a mount asking for D is refused with ErrorLetterInUse.
    Result taken = mount(second, 'D', m_passwordFile);
    EXPECT_EQ(taken.exit, 1);
    EXPECT_NE(taken.err.find(getErrorDescription(PelkDrive::ErrorLetterInUse)), std::string::npos)
        << taken.err;

    // Without --letter the command chooses a letter itself and reports it after " at " in its
    // output.
    Result any = quorlin({"mount", second, "--password-file", m_passwordFile});
    ASSERT_EQ(any.exit, 0) << any.err;
    const size_t at = any.out.find(" at ");
    ASSERT_NE(at, std::string::npos) << any.out;
    // In " at E:" the characters at at+1 to at+3 are "at ", so at+4 is the letter, here 'E'.
    const char letter = any.out[at + 4];
    EXPECT_NE(letter, 'D');
    std::ofstream(s_system->drive('D') + "/one.txt") << "on the first\n";
    std::ofstream(s_system->drive(letter) + "/two.txt") << "on the second\n";
    // A file written on D must not show up in the second disk's folder, so the two mounts keep
    // separate data.
    EXPECT_FALSE(std::filesystem::exists(s_system->drive(letter) + "/one.txt"));

    Result listed = quorlin({"list"});
    EXPECT_NE(listed.out.find(first), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(second), std::string::npos) << listed.out;
    Result info = quorlin({"info", std::string(1, letter)});
    // info on the chosen letter describes the second container's cipher as "CAST 256 bit".
    EXPECT_NE(info.out.find("CAST 256 bit"), std::string::npos) << info.out;

    // unmount-all empties the list; remounting the NTFS container at E then shows its file
    // outlived the unmount.
    ASSERT_EQ(quorlin({"unmount-all"}).exit, 0);
    EXPECT_NE(quorlin({"list"}).out.find("No disks are mounted."), std::string::npos);
    ASSERT_EQ(mount(second, 'E', m_passwordFile).exit, 0);
    EXPECT_EQ(readAll(s_system->drive('E') + "/two.txt"), "on the second\n");
}

TEST_F(EndToEnd, ARamDiskHoldsDataUntilItIsUnmounted) {
    // --ram with no container path makes a 64 MB disk held in memory and mounts it at R in the
    // same command.
    Result made = quorlin(
        {"create", "--ram", "--size", "64", "--letter", "R", "--password-file", m_passwordFile});
    ASSERT_EQ(made.exit, 0) << made.err;
    EXPECT_NE(made.out.find("RAM disk mounted at R:"), std::string::npos) << made.out;
    std::ofstream(s_system->drive('R') + "/ram.txt") << "in memory\n";
    EXPECT_EQ(readAll(s_system->drive('R') + "/ram.txt"), "in memory\n");
    Result info = quorlin({"info", "R"});
    // info reports RAM in place of a container path.
    EXPECT_NE(info.out.find("Container:     RAM"), std::string::npos) << info.out;

    ASSERT_EQ(quorlin({"unmount", "R"}).exit, 0);
    // Unmounting a RAM disk discards its data: the file is gone and info on R fails.
    EXPECT_FALSE(std::filesystem::exists(s_system->drive('R') + "/ram.txt"));
    EXPECT_EQ(quorlin({"info", "R"}).exit, 1);
}

// The root path starts with the letter (the desktop takes the letter from it); the folder is
// where Linux programs find the files.
TEST_F(EndToEnd, ADiskNamesItsRootByLetterAndItsFolderApart) {
    ASSERT_EQ(quorlin({"create", "--ram", "--size", "64", "--letter", "T", "--password-file",
                       m_passwordFile})
                  .exit,
              0);
    // Enumeration callback that keeps the root and folder path reported for T and ignores every
    // other drive.
    class Collect final : public PelkDrive::IEnumDrivesCallback {
    public:
        void onDrive(PelkDrive::IDriveInfo* drive) override {
            if (drive->getLetter() == 'T')
                found = {drive->getRootPath(), drive->getFolderPath()};
        }
        std::pair<std::string, std::string> found;
    } listed;
    ASSERT_TRUE(getPelkDriveControl()->enumDrives(&listed));
    // Looked up by lowercase 't', the drive is expected to be the same T disk the enumeration
    // found.
    PelkDrive::IDriveInfo* drive = getPelkDriveControl()->getDrive('t');
    ASSERT_NE(drive, nullptr);
    for (const auto& [root, folder] :
         {listed.found,
          std::pair<std::string, std::string>(drive->getRootPath(), drive->getFolderPath())}) {
        EXPECT_EQ(root, "T:\\");
        EXPECT_EQ(folder, s_system->drive('T'));
    }
    // info prints the folder on its own line after the Folder: label.
    EXPECT_NE(quorlin({"info", "T"}).out.find("Folder:        " + s_system->drive('T') + "\n"),
              std::string::npos);
    ASSERT_EQ(quorlin({"unmount", "T"}).exit, 0);
}

// An administrator may rename the driver's devices in its Options key; the library finds them
// where the driver and the service do.
class RenamedDevices : public CliTests::EndToEndFixture {
protected:
    // A suite setup of its own, so this suite's system instance boots the driver with both device
    // names set.
    static void SetUpTestSuite() {
        bootSystem({{"DeviceControlName", "QuorlinCheckControl"},
                    {"DeviceVolumeName", "QuorlinCheckVolume"}});
    }
};

TEST_F(RenamedDevices, DisksMountListAndUnmountUnderTheRegistrysNames) {
    // The default control device must fail to open and the renamed one must open, showing the
    // driver took its names from the options.
    for (const auto& [path, exists] :
         {std::pair<const char*, bool>{"\\\\.\\PelkDriveControl0", false},
          {"\\\\.\\QuorlinCheckControl0", true}}) {
        // The device admits one handle: the service may hold it for a moment while it starts.
        HANDLE handle = INVALID_HANDLE_VALUE;
        // Up to 250 tries 20 ms apart, about 5 seconds, retried only while access is denied; any
        // other result ends the loop at once.
        for (int tries = 0; tries < 250; ++tries) {
            handle =
                CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
            if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED)
                break;
            Sleep(20);
        }
        // GetLastError is printed to explain an unexpected open or failure.
        EXPECT_EQ(handle != INVALID_HANDLE_VALUE, exists) << path << " error " << GetLastError();
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    // The library must still find the driver running, and create, mount, info, list, unmount and
    // remount must all work through the renamed devices.
    EXPECT_TRUE(getPelkDriveControl()->driverIsRunning());
    const std::string file = dir() + "/renamed.qvc";
    ASSERT_EQ(create(file, CipherIds::Aes256).exit, 0);
    Result mounted = mount(file, 'N', m_passwordFile);
    ASSERT_EQ(mounted.exit, 0) << mounted.err;
    std::ofstream(drive('N') + "/kept.txt") << "renamed\n";
    Result info = quorlin({"info", "N"});
    EXPECT_NE(info.out.find("Container:     " + file), std::string::npos) << info.out;
    EXPECT_NE(quorlin({"list"}).out.find(file), std::string::npos);
    ASSERT_EQ(quorlin({"unmount", "N"}).exit, 0);
    ASSERT_EQ(mount(file, 'N', m_passwordFile).exit, 0);
    EXPECT_EQ(readAll(drive('N') + "/kept.txt"), "renamed\n");
}

TEST_F(EndToEnd, AFailedMountLeavesNoVolumeBehind) {
    // More failures in the driver than it has volumes: each one must give its volume back.
    const std::string file = dir() + "/kept.qvc";
    ASSERT_EQ(create(file, CipherIds::Blowfish448).exit, 0);
    PelkDrive::IPelkDriveControl* control = getPelkDriveControl();
    const uint8_t key[PelkDrive::StoredKeyLength] = {1, 2, 3};
    const std::string missing = dir() + "/no-such-dir/missing.qvc";
    for (int i = 0; i < 10; ++i) {
        // Each call asks the driver directly to mount a file in a folder that does not exist, and
        // each must fail with ErrorContainerNotFound.
        EXPECT_FALSE(control->mountContainer('Q', 1 << 20, 0, CipherIds::Aes256, "pw", key,
                                             VDisk::StoreKindFile, 0, 0, false, missing.c_str()));
        EXPECT_EQ(getLastError(), PelkDrive::ErrorContainerNotFound);
    }
    // A wrong password fails as well; afterwards Q must not be mounted, and a mount with the right
    // password must still get a volume.
    EXPECT_EQ(mount(file, 'Q', m_wrongFile).exit, 1);
    Result unmounted = quorlin({"unmount", "Q"});
    EXPECT_EQ(unmounted.exit, 1);
    EXPECT_NE(unmounted.err.find(getErrorDescription(PelkDrive::ErrorDiskNotMounted)),
              std::string::npos)
        << unmounted.err;
    Result mounted = mount(file, 'Q', m_passwordFile);
    EXPECT_EQ(mounted.exit, 0) << mounted.err;
}

TEST_F(EndToEnd, ASubcontainerHasItsOwnPasswordAndDataArea) {
    const std::string file = dir() + "/outer.qvc";
    ASSERT_EQ(create(file, CipherIds::Aes256).exit, 0);
    const std::string subPassword = dir() + "/sub-password";
    std::ofstream(subPassword) << "inner secret\n";

    // A subcontainer whose password is already used by the container is refused with a one-line
    // message.
    Result same = quorlin(
        {"create", file, "--sub", "--size", "64", "--no-fill", "--password-file", m_passwordFile});
    EXPECT_EQ(same.exit, 1);
    EXPECT_NE(same.err.find("Password you entered is already used in this container"),
              std::string::npos)
        << same.err;
    EXPECT_EQ(std::count(same.err.begin(), same.err.end(), '\n'), 1) << same.err;

    // With its own password the subcontainer is made with cipher id 7, and info on its mount
    // expects Twofish 256 bit.
    Result sub = quorlin({"create", file, "--sub", "--size", "64", "--cipher", "7", "--no-fill",
                          "--password-file", subPassword});
    ASSERT_EQ(sub.exit, 0) << sub.err;
    ASSERT_EQ(mount(file, 'S', subPassword).exit, 0);
    std::ofstream(s_system->drive('S') + "/inner.txt") << "inside\n";
    Result info = quorlin({"info", "S"});
    EXPECT_NE(info.out.find("Twofish 256 bit"), std::string::npos) << info.out;
    ASSERT_EQ(quorlin({"unmount", "S"}).exit, 0);

    // The outer password opens the other data area, which lacks the inner file; the subcontainer's
    // password reaches that file again.
    ASSERT_EQ(mount(file, 'O', m_passwordFile).exit, 0);
    EXPECT_FALSE(std::filesystem::exists(s_system->drive('O') + "/inner.txt"));
    ASSERT_EQ(quorlin({"unmount", "O"}).exit, 0);
    ASSERT_EQ(mount(file, 'S', subPassword).exit, 0);
    EXPECT_EQ(readAll(s_system->drive('S') + "/inner.txt"), "inside\n");
}

TEST_F(EndToEnd, AGivenKeyIsTheOneTheSlotStores) {
    const std::string file = dir() + "/keyed.qvc";
    const CliTests::StoredKey key = CliTests::knownKey();
    // --key-hex hands create the stored key as two hex digits per byte instead of letting it
    // choose one.
    Result made = quorlin({"create", file, "--size", "64", "--no-fill", "--key-hex",
                           CliTests::hexOf(key), "--password-file", m_passwordFile});
    ASSERT_EQ(made.exit, 0) << made.err;
    PelkContainers::tHeaderImage image;
    // The password text is the fixture file's line without its newline; the slot it opens yields
    // the header image whose stored key is compared byte by byte.
    ASSERT_TRUE(PelkContainers::openAnySlot("correct horse", image, file));
    for (size_t i = 0; i < key.size(); ++i)
        EXPECT_EQ(image.slot().storedKey[i], key[i]) << i;
    // The container made with the given key still mounts with the password.
    ASSERT_EQ(mount(file, 'K', m_passwordFile).exit, 0);
}

using StoredKey = std::array<uint8_t, PelkDrive::StoredKeyLength>;

// A stored key whose bytes are i * step + offset.
StoredKey patternedKey(unsigned step, unsigned offset) {
    StoredKey key;
    // With step 7 and offset 1: key[0]=1, key[1]=8, key[2]=15, each byte cut to 8 bits.
    for (unsigned i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * step + offset);
    return key;
}

TEST_F(EndToEnd, RecodingThereAndBackRestoresTheData) {
    PelkDrive::IPelkDriveControl* control = getPelkDriveControl();
    const StoredKey aesKey = patternedKey(7, 1);
    const StoredKey twofishKey = patternedKey(13, 5);
    std::vector<uint8_t> original(PelkDrive::RecodeBlockLength);
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    std::vector<uint8_t> block = original;
    // Start of the fourth block; it fits in 32 bits, so the high word passed is 0.
    const uint32_t position = 3 * PelkDrive::RecodeBlockLength;

    // Before beginRecode no recode is active, so recodeBuffer fails with ErrorRecodeNotStarted.
    EXPECT_FALSE(control->recodeBuffer(block.data(), uint32_t(block.size()), position, 0));
    EXPECT_EQ(getLastError(), PelkDrive::ErrorRecodeNotStarted);

    // First pass recodes from Aes256 with the old key to Twofish256 with the new one, changing the
    // block; the second pass swaps ciphers, passwords and keys and must give the original bytes
    // back.
    ASSERT_TRUE(control->beginRecode(CipherIds::Aes256, CipherIds::Twofish256, "old", "new",
                                     aesKey.data(), twofishKey.data()));
    ASSERT_TRUE(control->recodeBuffer(block.data(), uint32_t(block.size()), position, 0));
    control->endRecode();
    EXPECT_NE(block, original);

    ASSERT_TRUE(control->beginRecode(CipherIds::Twofish256, CipherIds::Aes256, "new", "old",
                                     twofishKey.data(), aesKey.data()));
    ASSERT_TRUE(control->recodeBuffer(block.data(), uint32_t(block.size()), position, 0));
    control->endRecode();
    EXPECT_EQ(block, original);
}

// The library carries a buffer above 4 GiB to the driver in a low buffer of its own, kept for
// the whole recode and grown for a longer request, and hands a low buffer over as it is: each
// way, and a short request after a long one, gives the bytes that one request per block gives.
TEST_F(EndToEnd, RecodeRequestsGiveTheSameBytesWhereverTheBufferLies) {
    PelkDrive::IPelkDriveControl* control = getPelkDriveControl();
    const StoredKey aesKey = patternedKey(11, 3);
    const StoredKey gostKey = patternedKey(5, 9);
    constexpr uint32_t Block = PelkDrive::RecodeBlockLength;
    constexpr uint32_t Blocks = 3;
    // 4 GiB plus five blocks, so the position's high word is 1 and its low word 5*Block.
    const uint64_t position = (uint64_t(1) << 32) + 5 * uint64_t(Block);
    std::vector<uint8_t> original(Blocks * Block);
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<uint8_t>(i * 29 + (i >> 11));

    // Splits a 64-bit position into the low and high 32-bit words that recodeBuffer takes.
    const auto recode = [&](uint8_t* data, uint32_t length, uint64_t at) {
        return control->recodeBuffer(data, length, static_cast<uint32_t>(at),
                                     static_cast<uint32_t>(at >> 32));
    };
    ASSERT_TRUE(control->beginRecode(CipherIds::Aes256, CipherIds::GostGamma, "old", "new",
                                     aesKey.data(), gostKey.data()));
    // Reference result: one request per block, each at its own position.
    std::vector<uint8_t> oneByOne = original;
    for (uint32_t block = 0; block < Blocks; ++block)
        ASSERT_TRUE(recode(oneByOne.data() + block * Block, Block, position + block * Block));

    std::vector<uint8_t> high = original;
    // The heap buffer must lie above 4 GiB for this case; the assertion stops the test otherwise.
    ASSERT_GT(reinterpret_cast<uintptr_t>(high.data()) >> 32, 0u) << "the heap lies low here";
    // One request for all three blocks, longer than any earlier one in this recode, must give the
    // same bytes as the three single requests.
    ASSERT_TRUE(recode(high.data(), Blocks * Block, position));
    EXPECT_EQ(high, oneByOne) << "above 4 GiB, longer than any request before";
    high = original;
    // Only the middle block is recoded after the long request, and only that block is compared;
    // the others stay as original.
    ASSERT_TRUE(recode(high.data() + Block, Block, position + Block));
    EXPECT_TRUE(
        std::equal(high.begin() + Block, high.begin() + 2 * Block, oneByOne.begin() + Block))
        << "a short request after a long one";

    // A buffer from lowAllocate is checked non-null and recoded in place, then compared with the
    // reference.
    auto* low = static_cast<uint8_t*>(Win32::lowAllocate(original.size()));
    ASSERT_NE(low, nullptr);
    std::copy(original.begin(), original.end(), low);
    ASSERT_TRUE(recode(low, Blocks * Block, position));
    EXPECT_TRUE(std::equal(oneByOne.begin(), oneByOne.end(), low)) << "below 4 GiB, in place";
    // endRecode comes before the low buffer is freed; the last check shows the recode did change
    // the data.
    control->endRecode();
    Win32::lowFree(low);
    EXPECT_NE(oneByOne, original);
}

// Progress callback that records each percent reported and counts the steps.
class RecordedProgress final : public PelkDrive::tFormatProgressCallback {
public:
    void onProgress(int percent) override { percents.push_back(percent); }
    void onStep() override { ++steps; }
    std::vector<int> percents;
    int steps = 0;
};

TEST_F(EndToEnd, AFormatFeedsTheServicesProgressToTheCallback) {
    const std::string file = dir() + "/format.qvc";
    ASSERT_EQ(create(file, CipherIds::GostSimple).exit, 0);
    ASSERT_EQ(mount(file, 'F', m_passwordFile).exit, 0);
    std::ofstream(s_system->drive('F') + "/old.txt") << "before the format\n";

    PelkDrive::IPelkDriveControl* control = getPelkDriveControl();
    RecordedProgress progress;
    // Formats mounted F by lowercase letter with file system name "fat" and label AGAIN; on
    // failure getLastError is shown.
    ASSERT_TRUE(control->formatDisk('f', "fat", "AGAIN", &progress)) << getLastError();
    // Percents must arrive, end at 100, never go down, and come one per step.
    ASSERT_FALSE(progress.percents.empty());
    EXPECT_EQ(progress.percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.percents.begin(), progress.percents.end()));
    EXPECT_EQ(progress.steps, static_cast<int>(progress.percents.size()));
    // The format wiped the file written before it.
    EXPECT_FALSE(std::filesystem::exists(s_system->drive('F') + "/old.txt"));

    // W is not mounted in this test, so formatting it fails with ErrorDiskNotMounted; HFS is
    // refused as unsupported.
    EXPECT_FALSE(control->formatDisk('W', "FAT", "NONE", &progress));
    EXPECT_EQ(getLastError(), PelkDrive::ErrorDiskNotMounted);
    EXPECT_FALSE(control->formatDisk('F', "HFS", "NONE", &progress));
    EXPECT_EQ(getLastError(), PelkDrive::ErrorFileSystemUnsupported);
}

TEST_F(EndToEnd, AReadOnlyMountShowsItsFilesAndRefusesWrites) {
    const std::string file = dir() + "/readonly.qvc";
    ASSERT_EQ(create(file, CipherIds::Blowfish256).exit, 0);
    ASSERT_EQ(mount(file, 'W', m_passwordFile).exit, 0);
    // A file is written while the disk is writable, then the disk is unmounted so it can be
    // remounted with --read-only.
    std::ofstream(s_system->drive('W') + "/kept.txt") << "written before\n";
    ASSERT_EQ(quorlin({"unmount", "W"}).exit, 0);

    Result mounted =
        quorlin({"mount", file, "--letter", "W", "--read-only", "--password-file", m_passwordFile});
    ASSERT_EQ(mounted.exit, 0) << mounted.err;
    EXPECT_EQ(readAll(s_system->drive('W') + "/kept.txt"), "written before\n");
    Result info = quorlin({"info", "W"});
    // info reports the read-only access.
    EXPECT_NE(info.out.find("Access:        read-only"), std::string::npos) << info.out;
    // The folder is mounted read-only: a new file is refused at once, not cached and lost.
    errno = 0;
    // errno is cleared first so the check reads only this open's error; either EROFS or EACCES
    // counts as a refusal.
    int fd = ::open((s_system->drive('W') + "/new.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    EXPECT_LT(fd, 0);
    EXPECT_TRUE(errno == EROFS || errno == EACCES) << "errno " << errno;
    if (fd >= 0) {
        ::close(fd);
    }
    // Opening the existing file for append must fail too.
    EXPECT_FALSE(std::ofstream(s_system->drive('W') + "/kept.txt", std::ios::app).is_open());
    ASSERT_EQ(quorlin({"unmount", "W", "--force"}).exit, 0);
    // Remounted writable, the refused file never appeared and the old file is unchanged.
    ASSERT_EQ(mount(file, 'W', m_passwordFile).exit, 0);
    EXPECT_FALSE(std::filesystem::exists(s_system->drive('W') + "/new.txt"));
    EXPECT_EQ(readAll(s_system->drive('W') + "/kept.txt"), "written before\n");
}

} // namespace
