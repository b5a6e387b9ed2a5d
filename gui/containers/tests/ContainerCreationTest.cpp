// Whole creation runs through the recording builder, on real files.
#include "ContainerCreation.h"
#include "FakeDriveControl.h"
#include "HeaderOperations.h"
#include "RecodeJournal.h"
#include "RecordingBuilder.h"
#include "TestSupport.h"

#include "drivecontrol/Corvend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using namespace PelkContainers;
using ContainersTest::CRecordingBuilder;
using ContainersTest::readFile;

constexpr uint64_t MB = 1048576;

// Runs creation on real files, with hooks that record the builder, the wait cursor and the format
// dialog instead of showing anything.
class Creation : public ContainersTest::FastDerivation {
protected:
    // Every run's builder comes from createBuilder, which records it in last and keeps an extra
    // reference in keep, so a test can inspect it after the run and check it is deleted once keep
    // lets go.
    void SetUp() override {
        FastDerivation::SetUp();
        tCreationEnvironment environment;
        environment.createBuilder = [this] {
            CRecordingBuilder* builder = new CRecordingBuilder;
            builder->cancelWhen = cancelWhen;
            builder->deletedFlag = &builderDeleted;
            last = builder;
            keep = PelkUtilities::RefPtr<CRecordingBuilder>(builder); // outlives the run
            return PelkUtilities::RefPtr<PelkUtilities::IBuilder>(builder);
        };
        // cursor logs each busy change, and formatDialog logs the letter it is asked for and
        // reports formatDialogSucceeds.
        environment.waitCursor = [this](bool busy) { cursor.push_back(busy); };
        environment.formatDialog = [this](HWND, char letter) {
            dialogLetters.push_back(letter);
            return formatDialogSucceeds;
        };
        setCreationEnvironment(std::move(environment));
        params.path = path;
        // size counts megabytes: with 2, the file is the 512-byte header plus 2 MB of data.
        params.size = 2;
        params.cipherId = 1;
        params.password = "creation password";
        params.confirmation = params.password;
        // Key bytes 200, 199, 198 and onward all differ, so a shifted or truncated key fails the
        // 56-byte comparison.
        for (size_t i = 0; i < params.key.size(); ++i)
            params.key[i] = static_cast<uint8_t>(200 - i);
        params.letter = 'R';
        params.fileSystem = "NTFS (Recommended)";
        params.volumeLabel = "Files";
    }
    void TearDown() override {
        // The environment's hooks capture this fixture, so they are removed before it goes.
        setCreationEnvironment({});
        FastDerivation::TearDown();
    }

    // The stage names of the last run's builder.
    std::vector<std::string> stageNames() const {
        std::vector<std::string> names;
        for (const auto& stage : last->stages)
            names.push_back(stage.name);
        return names;
    }

    ContainersTest::TempDir dir;
    std::string path = dir.file("new.qvc");
    ContainerParams params;
    CRecordingBuilder* last = nullptr;
    PelkUtilities::RefPtr<CRecordingBuilder> keep;
    bool builderDeleted = false;
    std::function<bool(int)> cancelWhen;
    std::vector<bool> cursor;
    std::vector<char> dialogLetters;
    // False by default, so a failed format also fails the dialog unless a test turns it on.
    bool formatDialogSucceeds = false;
    ContainersTest::ScriptedMessages messages;
    ContainersTest::RecordedLists lists;
};

class CreationWithDrive : public Creation {
protected:
    // With the fake drive control the run can mount and format; plain Creation tests have none and
    // see the mount fail.
    ContainersTest::FakeDriveControl drive;
};

TEST_F(CreationWithDrive, AFileContainerIsAllocatedMountedFormattedAndUnmounted) {
    params.addToFavourites = true;
    params.mountAtStartup = true;
    ASSERT_TRUE(runContainerCreation(params));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(stageNames(),
              (std::vector<std::string>{"Allocating container", "Mounting container",
                                        "Formatting container", "Unmounting container"}));
    EXPECT_EQ(last->m_title, "Creating container...");
    EXPECT_EQ(last->m_cancelQuestion, "Are you sure to cancel operation ?");

    // The wait cursor is switched on once and off once for the whole run.
    EXPECT_EQ(cursor, (std::vector<bool>{true, false}));
    EXPECT_TRUE(messages.shown.empty());

    EXPECT_EQ(std::filesystem::file_size(path), 512u + 2 * MB);
    tHeaderImage image;
    ASSERT_TRUE(openSlot("creation password", image, path));
    EXPECT_EQ(image.slot().dataOffset, 512u);
    EXPECT_EQ(image.slot().dataSize, 2 * MB);
    EXPECT_EQ(image.slot().driveLetter, 'R');
    EXPECT_EQ(image.slot().cipherId, 1u);
    EXPECT_EQ(std::memcmp(image.slot().storedKey, params.key.data(), 56), 0);
    EXPECT_EQ(slotTemplate().dataOffset, 512u) << "the written slot goes back to the template";

    // Exactly one mount, format and unmount; the format gets NTFS without the suffix of the option
    // as the user sees it.
    ASSERT_EQ(drive.mounts.size(), 1u);
    EXPECT_EQ(drive.mounts[0].letter, 'R');
    EXPECT_EQ(drive.mounts[0].password, "creation password");
    ASSERT_EQ(drive.formats.size(), 1u);
    EXPECT_EQ(drive.formats[0].letter, 'R');
    EXPECT_EQ(drive.formats[0].fileSystem, "NTFS");
    EXPECT_EQ(drive.formats[0].label, "Files");
    ASSERT_EQ(drive.unmounts.size(), 1u);
    EXPECT_EQ(drive.unmounts[0], std::make_pair('R', true));

    // Both lists get the path and are saved once.
    EXPECT_EQ(lists.favourites, std::vector<std::string>{path});
    EXPECT_EQ(lists.startup, std::vector<std::string>{path});
    EXPECT_EQ(lists.saves, 1);
    const std::vector<std::string> texts = {"Creating file container...", "Mounting container...",
                                            "Formatting container...", "Unmounting container..."};
    EXPECT_EQ(last->stageTexts, texts);
    ASSERT_EQ(last->progress.size(), 100u + 3u) << "allocation steps, then format progress";
    // The 100th allocation step reports 100; the three entries after it are the format's.
    EXPECT_EQ(last->progress[99], 100);
    keep.reset();
    // The run's own reference is gone, so dropping keep deletes the builder.
    EXPECT_TRUE(builderDeleted) << "the run released its own count";
}

TEST_F(CreationWithDrive, TheTaskListFollowsKindAndOptions) {
    struct Case {
        int kind;
        bool fill;
        bool mountAfter;
        std::vector<std::string> tasks;
    };
    // Expected task lists per kind, fill and mount choice: the fill adds a stage, and mounting
    // after creation drops the unmount.
    const std::vector<Case> cases = {
        {KindFile,
         false,
         true,
         {"Allocating container", "Mounting container", "Formatting container"}},
        {KindFile,
         true,
         false,
         {"Allocating container", "Filling container with random data", "Mounting container",
          "Formatting container", "Unmounting container"}},
        {KindRam, true, false, {"Allocating RAM container", "Formatting container"}},
        {KindRam, false, true, {"Allocating RAM container", "Formatting container"}},
        {KindSubcontainer,
         true,
         false,
         {"Allocating subcontainer", "Filling subcontainer with random data",
          "Mounting subcontainer", "Formatting subcontainer", "Unmounting subcontainer"}},
        {KindSubcontainer,
         false,
         true,
         {"Allocating subcontainer", "Mounting subcontainer", "Formatting subcontainer"}},
    };
    for (const Case& c : cases) {
        // A refused first task keeps the run short; the list is what is looked at.
        cancelWhen = [](int) { return true; };
        params.kind = c.kind;
        params.fill = c.fill;
        params.mountAfterCreation = c.mountAfter;
        // A path in a missing folder and a failing mount back up the cancel; a RAM container's
        // list has no mount or unmount stage and is the same with or without fill.
        params.path = dir.file("missing-dir/x.qvc");
        drive.mountSucceeds = false;
        runContainerCreation(params);
        EXPECT_EQ(stageNames(), c.tasks) << c.kind << c.fill << c.mountAfter;
    }
}

// A zero pass after the fill would replace its random data with zeros: after a fill only the
// file system's structures are written; everything else keeps the full format.
TEST_F(CreationWithDrive, OnlyAFilledAreaGetsTheQuickFormat) {
    struct Case {
        const char* name;
        int kind;
        bool fill;
        bool quick;
    };
    const Case cases[] = {{"file with fill", KindFile, true, true},
                          {"file without fill", KindFile, false, false},
                          {"subcontainer with fill", KindSubcontainer, true, true},
                          {"subcontainer without fill", KindSubcontainer, false, false},
                          {"RAM disk", KindRam, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params.path = dir.file(std::string(c.name) + ".qvc");
        // A subcontainer is added to an existing container, so an outer one with 1 MB of data is
        // made at the path first.
        if (c.kind == KindSubcontainer) {
            tHeaderImage outer;
            outer.slot().dataSize = MB;
            ASSERT_TRUE(createStorage(outer, params.path, "outer", nullptr));
        }
        params.kind = c.kind;
        params.fill = c.fill;
        drive.formats.clear();
        ASSERT_TRUE(runContainerCreation(params));
        ASSERT_EQ(drive.formats.size(), 1u);
        EXPECT_EQ(drive.formats[0].quick, c.quick);
        EXPECT_EQ(drive.formats[0].fileSystem, "NTFS");
        EXPECT_EQ(drive.formats[0].label, "Files");
        // A run can replace params.password, as TheKeyfileMakesTheEffectivePassword shows, so each
        // case starts from the same one.
        params.password = "creation password";
    }
}

// With the fill the header is sealed beside it: a header that cannot be sealed still ends the
// run before the mount, with the message and without the file.
TEST_F(CreationWithDrive, AHeaderThatCannotBeSealedEndsTheRunBeforeTheMount) {
    drive.sealingSucceeds = false;
    for (const bool fill : {true, false}) {
        SCOPED_TRACE(fill ? "with fill" : "without fill");
        params.fill = fill;
        messages.shown.clear();
        EXPECT_FALSE(runContainerCreation(params));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "Can not create container");
        EXPECT_TRUE(drive.mounts.empty());
        EXPECT_FALSE(std::filesystem::exists(path));
        params.password = "creation password";
    }
}

// A file that cannot be made names the file and the system's reason.
TEST_F(CreationWithDrive, AFileThatCannotBeMadeSaysWhy) {
    const std::string notAFolder = path + ".plain";
    // A plain file where the folder should be makes the system report ENOTDIR when the container
    // is created inside it.
    std::ofstream(notAFolder) << "a file where a folder should be";
    params.path = notAFolder + "/inside.qvc";
    EXPECT_FALSE(runContainerCreation(params));
    ASSERT_EQ(messages.shown.size(), 1u);
    // The message joins text, path and the system's reason with \r\n.
    EXPECT_EQ(messages.shown[0].text, "Can not create container\r\n" + params.path + ":\r\n" +
                                          std::strerror(ENOTDIR));
    EXPECT_TRUE(drive.mounts.empty());
    std::filesystem::remove(notAFolder);
}

TEST_F(CreationWithDrive, ARamContainerIsMountedFromMemoryAndNeverListed) {
    params.kind = KindRam;
    params.fill = true;
    params.addToFavourites = true;
    // A RAM container has no unmount stage, so even with mountAfterCreation false it stays
    // mounted; it has no path, so neither the lists nor the disk get anything.
    params.mountAfterCreation = false;
    ASSERT_TRUE(runContainerCreation(params));
    ASSERT_EQ(drive.mounts.size(), 1u);
    EXPECT_EQ(drive.mounts[0].location, VDisk::StoreKindMemory);
    EXPECT_EQ(drive.mounts[0].path, "");
    EXPECT_EQ(drive.mounts[0].offset, 0u);
    EXPECT_EQ(drive.mounts[0].size, 2 * MB);
    EXPECT_TRUE(drive.unmounts.empty());
    EXPECT_TRUE(lists.favourites.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Ten megabytes, so the fill runs over ten blocks and reports ten progress steps.
TEST_F(CreationWithDrive, TheFillCoversTheDataAreaInWholeMegabytesAndSparesTheHeader) {
    params.size = 10;
    params.fill = true;
    ASSERT_TRUE(runContainerCreation(params));
    const std::vector<uint8_t> bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 512u + 10 * MB);
    tHeaderImage image;
    EXPECT_TRUE(openSlot("creation password", image, path)) << "header intact";
    // Ten blocks of varied bytes: every megabyte is written, none left as zeros.
    for (uint64_t block = 0; block < 10; ++block) {
        size_t zeros = 0;
        // Every 97th byte is sampled: 10810 per block, of which random data has about 42 zeros,
        // well under the bound of 168.
        for (size_t i = 0; i < MB; i += 97)
            zeros += bytes[512 + block * MB + i] == 0;
        EXPECT_LT(zeros, MB / 97 / 64) << "block " << block;
    }
    // The unaligned ends of the area are covered too, to its first and last byte.
    const uint8_t zeros16[16] = {};
    // Random bytes hold sixteen zeros in a row only by rare chance, so no such run in the first or
    // last 8192 bytes shows both ends were written.
    for (const size_t from : {size_t(512), size_t(512 + 10 * MB - 8192)})
        EXPECT_EQ(memmem(bytes.data() + from, 8192, zeros16, sizeof zeros16), nullptr) << from;
    // The fill's progress: 0, 10, ..., 90 after the 100 allocation steps.
    const std::vector<int> fillProgress(last->progress.begin() + 100, last->progress.begin() + 110);
    EXPECT_EQ(fillProgress, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(last->m_cancelEnabled, (std::vector<bool>{true, true, false}));
}

TEST_F(CreationWithDrive, CancellingTheFillEndsTheRunWithoutAMessage) {
    params.size = 10;
    params.fill = true;
    int checks = 0;
    // The 100 allocation checks and three fill checks pass; the 104th returns true.
    cancelWhen = [&checks](int) { return ++checks > 103; }; // three blocks into the fill
    EXPECT_FALSE(runContainerCreation(params));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(drive.mounts.empty());
    EXPECT_FALSE(std::filesystem::exists(path)) << "the file this run made goes with it";
    // stages[1] is the fill, the second stage of a file container's task list with fill.
    EXPECT_TRUE(last->stages[1].failed);
}

TEST_F(CreationWithDrive, CancellingTheAllocationRemovesTheFile) {
    // Cancelling during allocation, unlike cancelling the fill, is reported with the error
    // message.
    cancelWhen = [](int progress) { return progress >= 40; };
    EXPECT_FALSE(runContainerCreation(params));
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Can not create container");
    EXPECT_EQ(messages.shown[0].caption, "Error");
    // An ordinary error box: OK button and error icon, captioned Error.
    EXPECT_EQ(messages.shown[0].flags, PelkUtilities::MbOk | PelkUtilities::MbIconError);
    EXPECT_TRUE(lists.favourites.empty());
}

TEST_F(CreationWithDrive, AFailedFormatTriesThePlatformDialogThenUnmounts) {
    drive.formatSucceeds = false;
    params.mountAfterCreation = true;
    params.fileSystem = "FAT32";
    // The chosen FAT32 reaches the format; the format and then the platform dialog both fail, so
    // the run reports it and unmounts although a mount after creation was asked.
    EXPECT_FALSE(runContainerCreation(params));
    EXPECT_EQ(drive.formats.at(0).fileSystem, "FAT32");
    EXPECT_EQ(dialogLetters, std::vector<char>{'R'});
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Can not format container");
    EXPECT_EQ(drive.unmounts.size(), 1u);

    // Now the dialog makes up for the failed format, and the container stays mounted.
    formatDialogSucceeds = true;
    drive.unmounts.clear();
    EXPECT_TRUE(runContainerCreation(params));
    EXPECT_TRUE(drive.unmounts.empty()) << "mounted after creation as asked";
}

TEST_F(CreationWithDrive, TheKeyfileMakesTheEffectivePassword) {
    // A keyfile of 40 bytes of 0x42; the run writes the 32-character effective password back into
    // params.password, and only that one opens the slot and reaches the mount.
    ContainersTest::writeFile(dir.file("key"), std::vector<uint8_t>(40, 0x42));
    params.keyfile = dir.file("key");
    ASSERT_TRUE(runContainerCreation(params));
    EXPECT_EQ(params.password.size(), 32u);
    tHeaderImage image;
    EXPECT_FALSE(openAnySlot("creation password", image, path));
    EXPECT_TRUE(openAnySlot(params.password.c_str(), image, path));
    EXPECT_EQ(drive.mounts.at(0).password, params.password);
}

class Subcontainer : public CreationWithDrive {
protected:
    // Each test starts from an outer container with 3 MB of data under the password outer, and
    // asks for a 1 MB subcontainer.
    void SetUp() override {
        CreationWithDrive::SetUp();
        tHeaderImage image;
        image.slot().dataSize = 3 * MB;
        ASSERT_TRUE(createStorage(image, path, "outer", nullptr));
        params.kind = KindSubcontainer;
        params.size = 1;
    }
};

TEST_F(Subcontainer, IsAppendedBehindTheContainerWithItsOwnPassword) {
    params.password = "inner";
    params.fill = true;
    ASSERT_TRUE(runContainerCreation(params));
    // The subcontainer's megabyte is appended after the outer data, in slot 1, while slot 0 still
    // opens with outer.
    EXPECT_EQ(std::filesystem::file_size(path), 512u + 3 * MB + MB);
    tHeaderImage image;
    ASSERT_TRUE(openAnySlot("inner", image, path));
    EXPECT_EQ(image.slotIndex, 1);
    EXPECT_EQ(image.slot().dataOffset, 512u + 3 * MB);
    EXPECT_EQ(drive.mounts.at(0).offset, 512u + 3 * MB);
    ASSERT_TRUE(openAnySlot("outer", image, path));
    EXPECT_EQ(image.slotIndex, 0);
    EXPECT_EQ(last->stageTexts.at(0), "Creating subcontainer...");
    // The fill stage's text names a container even for a subcontainer.
    EXPECT_EQ(last->stageTexts.at(1), "Filling container with random data...");
}

TEST_F(Subcontainer, APasswordInUseIsRefusedAndTheFileStaysAsItWas) {
    const std::vector<uint8_t> before = readFile(path);
    // A password the outer slot already opens with is refused before anything is written.
    params.password = "outer";
    EXPECT_FALSE(runContainerCreation(params));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Password you entered is already used in this container");
    EXPECT_EQ(readFile(path), before);
}

// A cipher change that stopped (its journal beside the file) owns the header until it is
// finished or rolled back.
TEST_F(Subcontainer, AContainerWithAPendingCipherChangeIsRefused) {
    // The journal's bytes are only filler: its presence at pathFor(path) is what makes the run
    // refuse.
    ContainersTest::writeFile(CRecodeJournal::pathFor(path), std::vector<uint8_t>(4096, 7));
    const std::vector<uint8_t> before = readFile(path);
    params.password = "inner";
    EXPECT_FALSE(runContainerCreation(params));
    ASSERT_EQ(messages.shown.size(), 1u);
    // Only the command named in the message is checked, not the whole text.
    EXPECT_NE(messages.shown[0].text.find("quorlin set-cipher"), std::string::npos);
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(drive.mounts.empty());
}

TEST_F(Subcontainer, FiveSlotsInUseLeaveNoRoom) {
    // Slots 1 to 4 are filled here; with the outer container's slot 0, all five are in use.
    for (int index = 1; index < 5; ++index) {
        tHeaderImage image;
        image.slotIndex = index;
        image.slot().dataSize = MB;
        ASSERT_TRUE(createStorage(image, path, ("sub " + std::to_string(index)).c_str(), nullptr));
    }
    const std::vector<uint8_t> before = readFile(path);
    params.password = "one too many";
    EXPECT_FALSE(runContainerCreation(params));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "There are too many subcontainers in this container");
    EXPECT_EQ(readFile(path), before);
}

// A subcontainer's target that is no container is someone's file: never recreated as one.
TEST_F(Subcontainer, AFileThatIsNoContainerIsRefusedAndStaysByteIdentical) {
    // 4096 bytes whose first word is 0, so slot 0 reads as free and the file counts as no
    // container.
    std::vector<uint8_t> zeroFirstWord(4096, 0x5a);
    std::fill_n(zeroFirstWord.begin(), 4, 0);
    const struct Case {
        const char* name;
        std::vector<uint8_t> content;
    } cases[] = {
        {"shorter than a header", {'m', 'y', ' ', 'n', 'o', 't', 'e', 's', '\n'}},
        {"empty", {}},
        {"slot 0 free", zeroFirstWord},
    };
    params.password = "inner";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainersTest::writeFile(path, c.content);
        messages.shown.clear();
        EXPECT_FALSE(runContainerCreation(params));
        EXPECT_EQ(readFile(path), c.content);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "Can not create subcontainer");
        EXPECT_TRUE(drive.mounts.empty());
    }
    // A path where nothing can be read: a folder, and a file that is not there.
    for (const std::string& target : {dir.file("folder"), dir.file("missing.qvc")}) {
        SCOPED_TRACE(target);
        // The folder is made on each pass, so both targets see it; neither is turned into a
        // container.
        std::filesystem::create_directory(dir.file("folder"));
        params.path = target;
        EXPECT_FALSE(runContainerCreation(params));
        EXPECT_EQ(std::filesystem::is_directory(dir.file("folder")), true);
        EXPECT_FALSE(std::filesystem::exists(dir.file("missing.qvc")));
    }
}

TEST_F(Creation, WithoutTheSystemTheMountStepSaysWhyAndTheFileGoes) {
    ASSERT_TRUE(!std::filesystem::exists(path));
    // Creation has no fake drive control, so allocation succeeds and the mount fails with
    // ErrorDriverNotRunning; the file the run made is removed.
    EXPECT_FALSE(runContainerCreation(params));
    EXPECT_FALSE(std::filesystem::exists(path)) << "a failed run leaves nothing it made";
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, std::string("Error occured while mounting container\r\n") +
                                          getErrorDescription(PelkDrive::ErrorDriverNotRunning));
    EXPECT_TRUE(last->stages[0].done);
    EXPECT_TRUE(last->stages[1].failed);
}

TEST_F(Creation, NonsenseParametersCreateNothing) {
    // Sizes of 0 and -5 megabytes, and kind 7, which is none of the kinds used here.
    for (const auto& [kind, size] :
         {std::pair<int, int>{KindFile, 0}, std::pair<int, int>{KindFile, -5},
          std::pair<int, int>{7, 1}}) {
        params.kind = kind;
        params.size = size;
        // last is cleared so a builder from an earlier case cannot pass for one made now; each
        // case must be refused before any builder exists.
        last = nullptr;
        EXPECT_FALSE(runContainerCreation(params)) << kind << " " << size;
        EXPECT_EQ(last, nullptr) << "no builder made";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
