// quorlin against a private system instance: what a container's file holds, containers in use
// elsewhere, and the limit of five key slots.
#include "EndToEndFixture.h"

#include "HeaderOperations.h"

#include "cipher/BlockCipher.h"
#include "drivecontrol/Corvend.h"
#include "shared/CipherIds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

using CliTests::readAll;
using CliTests::Result;

class ContainerEndToEnd : public CliTests::EndToEndFixture {};

// Blowfish 448 is in the table because it is the one cipher keyed from the key's last 24 bytes.
TEST_F(ContainerEndToEnd, AGivenKeysDataAreaDecryptsSectorBySectorWithTheCipherSuite) {
    // Text written into the mounted disk, then searched for first in the raw file, where it must
    // be absent, and then in the decrypted data area, where it must appear.
    const std::string marker = "SECTOR-BY-SECTOR-MARKER-0c71f2";
    const CliTests::StoredKey key = CliTests::knownKey();
    for (uint32_t cipherId : {CipherIds::Aes256, CipherIds::Blowfish448, CipherIds::GostSimple}) {
        SCOPED_TRACE(CipherIds::nameOf(cipherId));
        const std::string file = dir() + "/keyed" + std::to_string(cipherId) + ".qvc";
        // The key is given in hex so the test can key its own cipher with the same bytes after
        // reading the header back.
        Result made = quorlin({"create", file, "--size", "64", "--cipher", std::to_string(cipherId),
                               "--no-fill", "--key-hex", CliTests::hexOf(key), "--password-file",
                               m_passwordFile});
        ASSERT_EQ(made.exit, 0) << made.err;
        ASSERT_EQ(mount(file, 'K', m_passwordFile).exit, 0);
        std::ofstream(drive('K') + "/marker.txt") << marker << "\n";
        // The disk is unmounted before the file is read, so its writes are in the container.
        ASSERT_EQ(quorlin({"unmount", "K"}).exit, 0);

        PelkContainers::tHeaderImage image;
        // The password opens the header, whose slot gives the byte range of the encrypted data
        // area within the file.
        ASSERT_TRUE(PelkContainers::openAnySlot("correct horse", image, file));
        const Qvc::KeySlot& slot = image.slot();
        Driver::CipherPtr cipher = Driver::createCipher(cipherId);
        ASSERT_TRUE(cipher);
        ASSERT_TRUE(Driver::keyFromPassword(*cipher, "correct horse", key.data()));

        const std::string stored = readAll(file);
        ASSERT_GE(stored.size(), slot.dataOffset + slot.dataSize);
        EXPECT_EQ(stored.find(marker), std::string::npos) << "plaintext in the container";
        std::string plain = stored.substr(slot.dataOffset, slot.dataSize);
        // Each 512-byte sector is decrypted in place, with its byte offset within the data area
        // passed as its position; the second sector, for example, starts at 512.
        for (uint64_t at = 0; at < plain.size(); at += 512) {
            auto* sector = reinterpret_cast<uint8_t*>(plain.data() + at);
            ASSERT_TRUE(Driver::openSectors(*cipher, sector, at, 512)) << at;
        }
        // After decryption the first sector must end in the boot-sector signature bytes 0x55 0xAA
        // and carry the FAT32 type name at offset 82, showing the format was written into the data
        // area with this key.
        EXPECT_EQ(static_cast<uint8_t>(plain[510]), 0x55);
        EXPECT_EQ(static_cast<uint8_t>(plain[511]), 0xAA);
        EXPECT_EQ(plain.compare(82, 5, "FAT32"), 0) << "no FAT32 boot sector";
        EXPECT_NE(plain.find(marker), std::string::npos) << "the file is not in the data area";
    }
}

TEST_F(ContainerEndToEnd, AContainerMountedElsewhereMountsReadOnlyOnly) {
    const std::string file = dir() + "/shared.qvc";
    ASSERT_EQ(create(file, CipherIds::Twofish256).exit, 0);
    ASSERT_EQ(mount(file, 'H', m_passwordFile).exit, 0);
    std::ofstream(drive('H') + "/seen.txt") << "seen from both\n";
    ASSERT_EQ(quorlin({"unmount", "H"}).exit, 0);
    // Remounting at H leaves the container in use, so a second read-write mount of the same file
    // at J must fail.
    ASSERT_EQ(mount(file, 'H', m_passwordFile).exit, 0);

    Result refused = mount(file, 'J', m_passwordFile);
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find(getErrorDescription(PelkDrive::ErrorContainerInUse)),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--read-only"), std::string::npos) << refused.err;
    // info on J failing shows that the refused mount left no disk at J.
    EXPECT_EQ(quorlin({"info", "J"}).exit, 1);

    // A read-only mount of the same file is allowed while H holds it, and it sees the file written
    // through H.
    Result readOnly =
        quorlin({"mount", file, "--letter", "J", "--read-only", "--password-file", m_passwordFile});
    ASSERT_EQ(readOnly.exit, 0) << readOnly.err;
    EXPECT_EQ(readAll(drive('J') + "/seen.txt"), "seen from both\n");
    EXPECT_NE(quorlin({"info", "J"}).out.find("Access:        read-only"), std::string::npos);
}

TEST_F(ContainerEndToEnd, AFifthSubcontainerIsRefusedAndTheOthersStillMount) {
    const std::string file = dir() + "/full.qvc";
    ASSERT_EQ(create(file, CipherIds::Cast256).exit, 0);
    // Writes a distinct password file for subcontainer n and returns its path; calling it again
    // rewrites the same text, so the mount loop below can reuse it.
    auto passwordFile = [](int n) {
        const std::string path = dir() + "/sub" + std::to_string(n);
        std::ofstream(path) << "subcontainer password " << n << "\n";
        return path;
    };
    auto addSub = [&](int n) {
        return quorlin({"create", file, "--sub", "--size", "16", "--fs", "FAT", "--no-fill",
                        "--password-file", passwordFile(n)});
    };
    // Four subcontainers succeed; together with the main password they fill the five key slots, so
    // the fifth is refused.
    for (int n = 1; n <= 4; ++n) {
        Result added = addSub(n);
        ASSERT_EQ(added.exit, 0) << n << ": " << added.err;
    }
    const uintmax_t fullSize = std::filesystem::file_size(file);
    Result refused = addSub(5);
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("too many subcontainers in this container"), std::string::npos)
        << refused.err;
    // Comparing sizes shows the refusal came before any space was added to the file.
    EXPECT_EQ(std::filesystem::file_size(file), fullSize) << "a refused subcontainer grew the file";

    // The main password (0) and the first and last subcontainers still open after the refusal.
    for (int n : {0, 1, 4}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(mount(file, 'T', n == 0 ? m_passwordFile : passwordFile(n)).exit, 0);
        EXPECT_EQ(quorlin({"unmount", "T"}).exit, 0);
    }
}

// One volume serves one container after another; each must get its own size and contents.
TEST_F(ContainerEndToEnd, ContainersOfOtherSizesFollowEachOtherOnOneVolume) {
    struct Step {
        const char* name;
        const char* size;
        const char* fileSystem;
    };
    for (const Step& step : {Step{"large", "64", "FAT32"}, Step{"small", "40", "EXT4"},
                             Step{"larger", "72", "NTFS"}, Step{"smallest", "34", "FAT32"}}) {
        SCOPED_TRACE(step.name);
        const std::string file = dir() + "/" + step.name + ".qvc";
        Result made = quorlin({"create", file, "--size", step.size, "--fs", step.fileSystem,
                               "--no-fill", "--password-file", m_passwordFile});
        ASSERT_EQ(made.exit, 0) << made.err;
        ASSERT_EQ(mount(file, 'V', m_passwordFile).exit, 0);
        // The exported disk file is what loop devices and file-system tools size the disk by.
        PelkDrive::IDriveInfo* info = getPelkDriveControl()->getDrive('V');
        ASSERT_NE(info, nullptr);
        // The host exports each mounted volume as a file named by its volume number; its size must
        // equal the requested MiB, e.g. 64 << 20 = 67108864 bytes.
        const std::string exported = s_system->host().runtimeDir() + "/devices/PelkDriveVolume" +
                                     std::to_string(info->getVolumeNumber());
        struct stat st {};
        ASSERT_EQ(::stat(exported.c_str(), &st), 0) << exported;
        EXPECT_EQ(uint64_t(st.st_size), std::stoull(step.size) << 20);
        std::ofstream(drive('V') + "/" + step.name + ".txt") << step.name << "\n";
        ASSERT_EQ(quorlin({"unmount", "V"}).exit, 0);
    }
    // Remounting all four afterwards shows each container kept its own file, so reusing the volume
    // did not carry over contents from the previous container.
    for (const char* name : {"large", "small", "larger", "smallest"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(mount(dir() + "/" + name + ".qvc", 'V', m_passwordFile).exit, 0);
        EXPECT_EQ(readAll(drive('V') + "/" + name + ".txt"), std::string(name) + "\n");
        ASSERT_EQ(quorlin({"unmount", "V"}).exit, 0);
    }
}

// Free space after a creation with the fill decrypts to noise, as a subcontainer's area does,
// so the one cannot be told from the other; without the fill it decrypts to zeros. The region
// is the volume's last megabyte, which a FAT file system this small leaves alone.
TEST_F(ContainerEndToEnd, TheFillStaysInTheFreeSpaceTheFormatLeaves) {
    struct Case {
        const char* name;
        bool sub;
        bool fill;
    };
    const std::string subPassword = dir() + "/sub-password";
    std::ofstream(subPassword) << "battery staple\n";
    // 16 MiB is 16777216 bytes; the checked region is its last 1 MiB, from byte 15728640, which is
    // 2048 sectors of 512.
    constexpr uint64_t Size = 16 << 20;
    constexpr uint64_t Region = 1 << 20;
    constexpr size_t Sector = 512;
    for (const Case& c : {Case{"filled", false, true}, Case{"unfilled", false, false},
                          Case{"filled-sub", true, true}, Case{"unfilled-sub", true, false}}) {
        SCOPED_TRACE(c.name);
        const std::string file = dir() + "/" + c.name + ".qvc";
        std::vector<std::string> args = {"create", file, "--size", "16", "--fs", "FAT"};
        // A subcontainer needs an outer container, made here without fill, so the fill being
        // checked is the subcontainer's own.
        if (c.sub) {
            Result outer = quorlin({"create", file, "--size", "16", "--fs", "FAT", "--no-fill",
                                    "--password-file", m_passwordFile});
            ASSERT_EQ(outer.exit, 0) << outer.err;
            args.push_back("--sub");
        }
        args.insert(args.end(), {"--password-file", c.sub ? subPassword : m_passwordFile});
        if (!c.fill)
            args.push_back("--no-fill");
        Result made = quorlin(args);
        ASSERT_EQ(made.exit, 0) << made.err << s_system->host().logText();
        ASSERT_EQ(mount(file, 'N', c.sub ? subPassword : m_passwordFile).exit, 0);
        PelkDrive::IDriveInfo* info = getPelkDriveControl()->getDrive('N');
        ASSERT_NE(info, nullptr);
        const std::string exported = s_system->host().runtimeDir() + "/devices/PelkDriveVolume" +
                                     std::to_string(info->getVolumeNumber());
        // The exported volume is the decrypted disk, so its bytes are what the fill decrypts to.
        const std::string volume = readAll(exported);
        ASSERT_EQ(volume.size(), Size) << exported;
        size_t zeroSectors = 0;
        const std::string zeros(Sector, '\0');
        for (uint64_t at = Size - Region; at < Size; at += Sector)
            zeroSectors += volume.compare(at, Sector, zeros) == 0;
        // With the fill, no sector in the region may be all zeros; without it, all 2048 must be.
        if (c.fill)
            EXPECT_EQ(zeroSectors, 0u) << "the fill was overwritten";
        else
            EXPECT_EQ(zeroSectors, Region / Sector);
        ASSERT_EQ(quorlin({"unmount", "N"}).exit, 0);
    }
}

} // namespace
