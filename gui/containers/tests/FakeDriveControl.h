// Stands in for the drive operations that need a running system (mount, format, unmount);
// the crypto operations go to the real Corvend object.
#pragma once

#include "drivecontrol/IPelkDriveControl.h"

#include <string>
#include <vector>

namespace ContainersTest {

// Every interface member is overridden. The reserved entries, enumeration, drive lookup and
// sharing return fixed answers, so only the members implemented in the .cpp carry test behaviour.
class FakeDriveControl final : public PelkDrive::IPelkDriveControl {
public:
    // One recorded mountContainer call, with the split size and offset already joined into 64 bits
    // and the key copied.
    struct Mount {
        char letter;
        uint64_t size;
        uint32_t cipherId;
        std::string password;
        std::vector<uint8_t> key;
        uint32_t location;
        uint64_t offset;
        bool readOnly;
        std::string path;
    };
    struct Format {
        char letter;
        std::string fileSystem;
        std::string label;
        bool quick; // no zero pass
    };

    FakeDriveControl();
    ~FakeDriveControl(); // puts Corvend's object back

    // Returned as is by driverIsRunning.
    bool driverRunning = true;
    // Decides both the result of mountContainer and whether getLastMountedLetter changes.
    bool mountSucceeds = true;
    bool formatSucceeds = true;
    bool sealingSucceeds = true; // encryptBuffer, which seals a header's slot
    // Counts across every format made through this fake: three per format that has a callback,
    // none without one.
    int formatProgressCalls = 0;
    std::vector<Mount> mounts;
    std::vector<Format> formats;
    // Holds the letter and the force flag of each unmountDisk call.
    std::vector<std::pair<char, bool>> unmounts;

    bool mountContainer(char letter, uint32_t sizeLow, uint32_t sizeHigh, uint32_t cipherId,
                        const char* password, const uint8_t* key, uint32_t location,
                        uint32_t offsetLow, uint32_t offsetHigh, bool readOnly,
                        const char* path) override;
    bool formatDisk(char letter, const char* fileSystem, const char* label,
                    PelkDrive::tFormatProgressCallback* callback) override;
    // Stays 0 until a mount succeeds.
    char getLastMountedLetter() override { return m_lastLetter; }
    bool reserved3() override { return false; }
    bool unmountDisk(char letter, bool force) override;
    bool unmountAll(bool) override { return true; }
    bool driverIsRunning() override { return driverRunning; }
    bool reserved7() override { return false; }
    bool enumDrives(PelkDrive::IEnumDrivesCallback*) override { return true; }
    bool reserved9() override { return false; }
    PelkDrive::IDriveInfo* getDrive(char) override { return nullptr; }
    bool reserved11() override { return false; }
    bool shareDisk(char, const char*, const char*, bool) override { return false; }
    bool reserved13() override { return false; }
    const char* getInstanceName() override { return "test"; }
    uint32_t checksum(const void* data, uint32_t length) override;
    void hashPassword(const char* text, uint32_t length, uint8_t* digest) override;
    bool encryptBuffer(const void* source, void* destination, uint32_t length,
                       const char* password) override;
    bool decryptBuffer(const void* source, void* destination, uint32_t length,
                       const char* password) override;
    bool beginRecode(uint32_t, uint32_t, const char*, const char*, const uint8_t*,
                     const uint8_t*) override {
        return false;
    }
    void endRecode() override {}
    bool recodeBuffer(void*, uint32_t, uint32_t, uint32_t) override { return false; }
    bool formatDiskQuick(char letter, const char* fileSystem, const char* label,
                         PelkDrive::tFormatProgressCallback* callback) override;

private:
    bool format(char letter, const char* fileSystem, const char* label,
                PelkDrive::tFormatProgressCallback* callback, bool quick);

    // Must outlive the fake, because checksum, hashing and both buffer operations go through it.
    PelkDrive::IPelkDriveControl& m_real;
    char m_lastLetter = 0;
};

} // namespace ContainersTest
