// Key slots sealed into real container files in a temporary directory.
#include "HeaderOperations.h"
#include "FakeDriveControl.h"
#include "TestSupport.h"

#include "drivecontrol/CorvendErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using namespace PelkContainers;
using ContainersTest::readFile;

constexpr uint64_t MB = 1048576;
// One password per slot index 0 to 4. Index 0 is the container and the rest are subcontainers.
const char* const Passwords[5] = {"container", "sub one", "sub two", "sub three", "sub four"};

class Header : public ContainersTest::FastDerivation {
protected:
    // dir is declared before path, so it exists when path is built from dir.file.
    ContainersTest::TempDir dir;
    std::string path = dir.file("box.qvc");

    // Gives each index distinct values. Slot 2, for example, gets 3 MB of data, letter 'M', cipher
    // 3 and key bytes from 112 upwards, wrapping at 256. The memset leaves reserved fields at
    // zero, which a later test checks.
    static void describe(KeySlot& slot, int index) {
        std::memset(&slot, 0, sizeof slot);
        slot.dataSize = (index + 1) * MB;
        slot.driveLetter = static_cast<uint8_t>('K' + index);
        slot.cipherId = static_cast<uint32_t>(index + 1);
        for (size_t j = 0; j < sizeof slot.storedKey; ++j)
            slot.storedKey[j] = static_cast<uint8_t>(index * 56 + j);
    }

    // A container of 1 MB with a subcontainer in every other slot, each with its password.
    void createFull(int slots = 5) {
        // Index 0 goes first: creating slot 0 makes the file, and each later index appends a
        // subcontainer, which needs an existing container.
        for (int index = 0; index < slots; ++index) {
            tHeaderImage image;
            image.slotIndex = index;
            describe(image.slot(), index);
            ASSERT_TRUE(createStorage(image, path, Passwords[index], nullptr)) << index;
        }
    }
};

TEST_F(Header, ReadAndWriteRoundTripTheWholeHeader) {
    // The file is longer than the header, and the pattern i*7+3 makes any misplaced byte show.
    ContainersTest::writeFile(path, std::vector<uint8_t>(4096, 0));
    tHeaderImage written;
    for (size_t i = 0; i < Qvc::HeaderSize; ++i)
        written.bytes()[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_TRUE(writeHeader(path, written));
    tHeaderImage read;
    ASSERT_TRUE(readHeader(path, read));
    EXPECT_EQ(std::memcmp(&read.header, &written.header, Qvc::HeaderSize), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 4096u) << "the rest of the file stays";
}

TEST_F(Header, AFileShorterThanTheHeaderCannotBeReadOrWritten) {
    // This file is too short to hold the header.
    ContainersTest::writeFile(path, std::vector<uint8_t>(511, 1));
    tHeaderImage image;
    EXPECT_FALSE(readHeader(path, image));
    EXPECT_FALSE(writeHeader(path, image));
    EXPECT_EQ(std::filesystem::file_size(path), 511u) << "never extended by a header write";
    EXPECT_FALSE(readHeader(dir.file("missing.qvc"), image));
    EXPECT_FALSE(writeHeader(dir.file("missing.qvc"), image));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.qvc")));
    tHeaderImage probe;
    // A file that cannot hold a header is reported as ErrorContainerUnreadable, not as a wrong
    // password.
    const tHeaderResult opened = openAnySlot("x", probe, path);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.error(), PelkDrive::ErrorContainerUnreadable);
}

TEST_F(Header, EverySlotOpensWithItsOwnPasswordOnly) {
    createFull();
    for (int index = 0; index < 5; ++index) {
        tHeaderImage image;
        ASSERT_TRUE(openAnySlot(Passwords[index], image, path)) << index;
        EXPECT_EQ(image.slotIndex, index);
        KeySlot expected;
        describe(expected, index);
        EXPECT_EQ(image.slot().dataSize, expected.dataSize);
        EXPECT_EQ(image.slot().driveLetter, expected.driveLetter);
        EXPECT_EQ(image.slot().cipherId, expected.cipherId);
        EXPECT_EQ(std::memcmp(image.slot().storedKey, expected.storedKey, 56), 0);
        EXPECT_EQ(image.slot().reserved1, 0u);

        // Pinning slotIndex to another slot makes openSlot try only that slot, so a password must
        // fail in every slot but its own.
        for (int other = 0; other < 5; ++other) {
            if (other == index)
                continue;
            image.slotIndex = other;
            EXPECT_FALSE(openSlot(Passwords[index], image, path)) << index << " in " << other;
        }
    }
}

TEST_F(Header, AWrongPasswordIsRefusedAndLeavesTheSlotAsItWas) {
    createFull(2);
    tHeaderImage image;
    image.slotIndex = 1;
    // The 0xAB pattern shows that a failed open writes nothing into the caller's slot.
    std::memset(&image.slot(), 0xAB, sizeof(KeySlot));
    const tHeaderResult opened = openSlot("wrong", image, path);
    EXPECT_FALSE(opened);
    const std::vector<uint8_t> kept(sizeof(KeySlot), 0xAB);
    EXPECT_EQ(std::memcmp(&image.slot(), kept.data(), kept.size()), 0);
    EXPECT_EQ(opened.error(), PelkDrive::ErrorWrongPassword);

    image.slotIndex = 3;
    // A failed search over all slots leaves slotIndex at 0.
    EXPECT_FALSE(openAnySlot("wrong", image, path));
    EXPECT_EQ(image.slotIndex, 0);
    image.slotIndex = 7;
    EXPECT_FALSE(openSlot(Passwords[0], image, path)) << "an index outside 0..4";
}

TEST_F(Header, AnEmptyPasswordSealsWithTheDefaultSealingPassword) {
    tHeaderImage image;
    describe(image.slot(), 0);
    // An empty password at creation seals with DefaultSealingPassword, so both nullptr and that
    // constant open the slot and the mask password does not.
    ASSERT_TRUE(createStorage(image, path, "", nullptr));
    tHeaderImage opened;
    EXPECT_TRUE(openSlot(nullptr, opened, path));
    EXPECT_TRUE(openSlot(DefaultSealingPassword, opened, path));
    EXPECT_FALSE(openSlot(DefaultMaskPassword, opened, path));
}

TEST_F(Header, StoringASlotKeepsTheOtherSlotsAndTheReservedTail) {
    createFull();
    // Something of our own in the reserved tail, which must survive every rewrite.
    tHeaderImage raw;
    ASSERT_TRUE(readHeader(path, raw));
    // Fills the reserved tail with its own offsets, so any rewrite that touched it would show in
    // the byte comparison below.
    for (size_t i = Qvc::ReservedTailOffset; i < Qvc::HeaderSize; ++i)
        raw.bytes()[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(writeHeader(path, raw));
    const std::vector<uint8_t> before = readFile(path);

    tHeaderImage image;
    ASSERT_TRUE(openAnySlot(Passwords[3], image, path));
    ASSERT_EQ(image.slotIndex, 3);
    image.slot().driveLetter = 'Z';
    ASSERT_TRUE(storeSlot(image, path, "a new password"));

    const std::vector<uint8_t> after = readFile(path);
    ASSERT_EQ(after.size(), before.size());
    // Only bytes from slotOffset(3) up to slotOffset(4) may differ: the other slots, the header
    // around them and the tail stay byte for byte.
    for (size_t i = 0; i < after.size(); ++i) {
        const bool inSlot3 = i >= Qvc::slotOffset(3) && i < Qvc::slotOffset(4);
        if (!inSlot3) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(image.slot().driveLetter, 'Z') << "the caller keeps its plain slot";

    tHeaderImage reopened;
    ASSERT_TRUE(openAnySlot("a new password", reopened, path));
    EXPECT_EQ(reopened.slotIndex, 3);
    EXPECT_EQ(reopened.slot().driveLetter, 'Z');
    // The old password no longer opens slot 3 once it has been sealed again.
    EXPECT_FALSE(openAnySlot(Passwords[3], reopened, path));
}

TEST_F(Header, FindFreeSlotLooksAtTheFirstWordOfEachStoredSlot) {
    tHeaderImage image;
    // A fresh image has every slot free, so slot 0 is the first.
    EXPECT_EQ(findFreeSlot(image), 0);
    createFull(3);
    ASSERT_TRUE(readHeader(path, image));
    EXPECT_EQ(findFreeSlot(image), 3);
    // Clearing only the first four bytes of slot 1 is enough to make it free again.
    std::memset(&image.header.slots[1], 0, 4);
    EXPECT_EQ(findFreeSlot(image), 1);
    createFull();
    ASSERT_TRUE(readHeader(path, image));
    // With all five slots used there is no free slot, which gives -1.
    EXPECT_EQ(findFreeSlot(image), -1);
}

TEST_F(Header, FileSizesOfANewContainerAndAnAppendedSubcontainer) {
    tHeaderImage image;
    image.slot().dataSize = 10 * MB;
    ASSERT_TRUE(createStorage(image, path, "main", nullptr));
    // The data area starts at 512, so 10 MB of data makes a file of 512 + 10485760 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 512u + 10485760u);
    EXPECT_EQ(image.slot().dataOffset, 512u);

    tHeaderImage sub;
    sub.slotIndex = 1;
    sub.slot().dataSize = 5 * MB;
    ASSERT_TRUE(createStorage(sub, path, "sub", nullptr));
    // The subcontainer starts at the old end of file, 512 + 10485760 = 10486272, and adds 5242880
    // bytes.
    EXPECT_EQ(sub.slot().dataOffset, 10486272u);
    EXPECT_EQ(std::filesystem::file_size(path), 10486272u + 5242880u);

    tHeaderImage opened;
    ASSERT_TRUE(openAnySlot("sub", opened, path));
    EXPECT_EQ(opened.slot().dataOffset, 10486272u);
    ASSERT_TRUE(openAnySlot("main", opened, path));
    EXPECT_EQ(opened.slot().dataOffset, 512u);
}

TEST_F(Header, ANewContainerReplacesAnExistingFileButASubcontainerNeedsAContainer) {
    ContainersTest::writeFile(path, std::vector<uint8_t>(3 * MB, 0x77));
    tHeaderImage image;
    image.slot().dataSize = MB;
    // Creating slot 0 replaces the 3 MB file, which is cut down to 512 + MB.
    ASSERT_TRUE(createStorage(image, path, "main", nullptr));
    EXPECT_EQ(std::filesystem::file_size(path), 512u + MB);

    tHeaderImage sub;
    sub.slotIndex = 2;
    sub.slot().dataSize = MB;
    // Appending a subcontainer needs a real container. A missing file is not created, a 100-byte
    // file is left alone, and a 4096-byte file whose slot 0 is free is left unchanged.
    EXPECT_FALSE(createStorage(sub, dir.file("missing.qvc"), "sub", nullptr));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.qvc")));
    ContainersTest::writeFile(dir.file("short.qvc"), std::vector<uint8_t>(100, 0));
    EXPECT_FALSE(createStorage(sub, dir.file("short.qvc"), "sub", nullptr));
    EXPECT_EQ(std::filesystem::file_size(dir.file("short.qvc")), 100u);
    // Long enough, but slot 0 is free: no container, so nothing is appended.
    const std::vector<uint8_t> plain(4096, 0);
    ContainersTest::writeFile(dir.file("plain.bin"), plain);
    EXPECT_FALSE(createStorage(sub, dir.file("plain.bin"), "sub", nullptr));
    EXPECT_EQ(readFile(dir.file("plain.bin")), plain);
}

// Records every percent together with the file size at that moment. Returning false asks
// createStorage to stop, and since steps start at 1 a stopAt of 0 never matches.
class StepRecorder final : public tStorageProgress {
public:
    int stopAt = 0; // 0: never
    std::vector<int> steps;
    std::vector<uintmax_t> sizes;
    std::string path;
    bool step(int percent) override {
        steps.push_back(percent);
        sizes.push_back(std::filesystem::file_size(path));
        return percent != stopAt;
    }
};

TEST_F(Header, WithProgressTheFileGrowsInAHundredSteps) {
    tHeaderImage image;
    image.slot().dataSize = 3 * MB;
    StepRecorder progress;
    progress.path = path;
    ASSERT_TRUE(createStorage(image, path, "main", &progress));
    ASSERT_EQ(progress.steps.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(progress.steps[i], i + 1);
        // Integer division decides each size: step 1 gives 512 + 3145728 / 100 = 512 + 31457.
        EXPECT_EQ(progress.sizes[i], 512u + (i + 1) * 3 * MB / 100) << i;
    }
    tHeaderImage opened;
    EXPECT_TRUE(openSlot("main", opened, path));
}

TEST_F(Header, StoppingANewContainerRemovesItsFile) {
    tHeaderImage image;
    image.slot().dataSize = MB;
    StepRecorder progress;
    progress.path = path;
    progress.stopAt = 37;
    // Stopping at 37 leaves 37 recorded steps and no file behind.
    EXPECT_FALSE(createStorage(image, path, "main", &progress));
    EXPECT_EQ(progress.steps.size(), 37u);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Header, TryingFiveSlotsDerivesTheKeyOnce) {
    createFull();
    // The cache is cleared first so that the first search has to derive the key.
    Corvend::clearSealKeyCache();
    const uint64_t before = Corvend::sealKeyDerivationCount();
    tHeaderImage image;
    ASSERT_TRUE(openAnySlot(Passwords[4], image, path));
    // Trying all five slots with one password derives the key once.
    EXPECT_EQ(Corvend::sealKeyDerivationCount() - before, 1u);
    ASSERT_TRUE(openAnySlot(Passwords[4], image, path));
    EXPECT_FALSE(openAnySlot("nobody's", image, path));
    // The repeated password derives nothing new; only the unknown password derives again, giving a
    // total of 2.
    EXPECT_EQ(Corvend::sealKeyDerivationCount() - before, 2u);
}

// Adds the FakeDriveControl, registered for the fixture's lifetime, and the recorded lists used
// for favourites.
class Mount : public Header {
protected:
    ContainersTest::FakeDriveControl drive;
    ContainersTest::RecordedLists lists;
};

TEST_F(Mount, PassesTheSlotsFieldsAndTheUnchangedPassword) {
    createFull(3);
    tHeaderImage image;
    ASSERT_TRUE(mountAnySlot(Passwords[2], image, path, true, 0));
    EXPECT_EQ(image.slotIndex, 2);
    ASSERT_EQ(drive.mounts.size(), 1u);
    const auto& mount = drive.mounts[0];
    KeySlot expected;
    describe(expected, 2);
    EXPECT_EQ(mount.letter, 'M') << "the slot's own letter";
    EXPECT_EQ(mount.size, 3 * MB);
    EXPECT_EQ(mount.cipherId, 3u);
    EXPECT_EQ(mount.password, Passwords[2]);
    EXPECT_EQ(mount.key, std::vector<uint8_t>(expected.storedKey, expected.storedKey + 56));
    EXPECT_EQ(mount.location, VDisk::StoreKindFile);
    // Slot 2's data follows the 512 header bytes, slot 0's 1 MB and slot 1's 2 MB.
    EXPECT_EQ(mount.offset, 512u + MB + 2 * MB);
    EXPECT_TRUE(mount.readOnly);
    EXPECT_EQ(mount.path, path);

    // A non-zero letter replaces the slot's own letter, and the read-only flag is passed through.
    ASSERT_TRUE(mountSlot(Passwords[2], image, path, false, 'T'));
    EXPECT_EQ(drive.mounts.back().letter, 'T') << "an explicit letter wins";
    EXPECT_FALSE(drive.mounts.back().readOnly);
}

TEST_F(Mount, AnEmptyPasswordReachesTheMountEmpty) {
    tHeaderImage image;
    describe(image.slot(), 0);
    ASSERT_TRUE(createStorage(image, path, "", nullptr));
    tHeaderImage mounted;
    ASSERT_TRUE(mountSlot("", mounted, path, false, 0));
    // The empty password reaches mountContainer unchanged, even though the slot was sealed with
    // DefaultSealingPassword.
    EXPECT_EQ(drive.mounts.back().password, "") << "never the sealing default";
}

TEST_F(Mount, AutoAddFavoriteAddsThePathOnce) {
    createFull(1);
    tHeaderImage image;
    // With autoAdd off nothing is added. Once it is on, two mounts of the same path add it only
    // once.
    ASSERT_TRUE(mountAnySlot(Passwords[0], image, path, false, 0));
    EXPECT_TRUE(lists.favourites.empty());
    lists.autoAdd = true;
    ASSERT_TRUE(mountAnySlot(Passwords[0], image, path, false, 0));
    ASSERT_TRUE(mountAnySlot(Passwords[0], image, path, false, 0));
    EXPECT_EQ(lists.favourites, std::vector<std::string>{path});
}

TEST_F(Mount, FailuresLeaveSlotZeroAndSayWhy) {
    createFull(3);
    tHeaderImage image;
    // A wrong password fails before any mount call and reports ErrorWrongPassword.
    const tHeaderResult wrong = mountAnySlot("wrong", image, path, false, 0);
    EXPECT_FALSE(wrong);
    EXPECT_EQ(image.slotIndex, 0);
    EXPECT_EQ(wrong.error(), PelkDrive::ErrorWrongPassword);
    EXPECT_TRUE(drive.mounts.empty());

    drive.driverRunning = false;
    // With the driver reported as stopped, mountContainer is never called.
    EXPECT_FALSE(mountAnySlot(Passwords[1], image, path, false, 0));
    EXPECT_TRUE(drive.mounts.empty());

    drive.driverRunning = true;
    drive.mountSucceeds = false;
    lists.autoAdd = true;
    // A mount that fails adds no favourite and resets slotIndex to 0.
    EXPECT_FALSE(mountAnySlot(Passwords[1], image, path, false, 0));
    EXPECT_EQ(image.slotIndex, 0);
    EXPECT_TRUE(lists.favourites.empty());
    // The slot that opened but did not mount is sealed again: no key is left in the image.
    tHeaderImage stored;
    ASSERT_TRUE(readHeader(path, stored));
    // The header left in the image matches the stored one byte for byte, so the slot that was
    // opened has been sealed again.
    EXPECT_EQ(std::memcmp(&image.header, &stored.header, Qvc::HeaderSize), 0);
}

TEST_F(Header, WithoutTheSystemAMountOpensTheSlotThenReportsNoDriver) {
    createFull(1);
    tHeaderImage image;
    // This fixture registers no fake, so the mount goes to whatever drive control is in place.
    // Here the slot opens and the result is ErrorDriverNotRunning.
    const tHeaderResult mounted = mountAnySlot(Passwords[0], image, path, false, 0);
    EXPECT_FALSE(mounted);
    EXPECT_EQ(mounted.error(), PelkDrive::ErrorDriverNotRunning);
}

} // namespace
