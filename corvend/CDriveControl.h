// The process-wide drive-control object behind getPelkDriveControl.
#pragma once

#include "drivecontrol/IPelkDriveControl.h"

#include <string>

namespace Corvend {

// The one implementation of the interface. Only instance() can create it, because the constructor
// and destructor are private, and it is final so no subclass can be made. Its reserved slots
// answer ErrorNotAvailable.
class CDriveControl final : public PelkDrive::IPelkDriveControl {
public:
    // Returns the same object on every call.
    static CDriveControl& instance();

    bool mountContainer(char letter, uint32_t sizeLow, uint32_t sizeHigh, uint32_t cipherId,
                        const char* password, const uint8_t* key, uint32_t location,
                        uint32_t offsetLow, uint32_t offsetHigh, bool readOnly,
                        const char* path) override;
    bool formatDisk(char letter, const char* fileSystem, const char* label,
                    PelkDrive::tFormatProgressCallback* callback) override;
    char getLastMountedLetter() override;
    bool reserved3() override;
    bool unmountDisk(char letter, bool force) override;
    bool unmountAll(bool force) override;
    bool driverIsRunning() override;
    bool reserved7() override;
    bool enumDrives(PelkDrive::IEnumDrivesCallback* callback) override;
    bool reserved9() override;
    PelkDrive::IDriveInfo* getDrive(char letter) override;
    bool reserved11() override;
    bool shareDisk(char letter, const char* shareName, const char* description,
                   bool readOnly) override;
    bool reserved13() override;
    // The returned pointer refers to m_instanceName, whose contents the next call overwrites.
    const char* getInstanceName() override;
    uint32_t checksum(const void* data, uint32_t length) override;
    void hashPassword(const char* text, uint32_t length, uint8_t* digest) override;
    bool encryptBuffer(const void* source, void* destination, uint32_t length,
                       const char* password) override;
    bool decryptBuffer(const void* source, void* destination, uint32_t length,
                       const char* password) override;
    bool beginRecode(uint32_t oldCipherId, uint32_t newCipherId, const char* oldPassword,
                     const char* newPassword, const uint8_t* oldKey,
                     const uint8_t* newKey) override;
    void endRecode() override;
    bool recodeBuffer(void* buffer, uint32_t length, uint32_t positionLow,
                      uint32_t positionHigh) override;
    bool formatDiskQuick(char letter, const char* fileSystem, const char* label,
                         PelkDrive::tFormatProgressCallback* callback) override;

private:
    // Private and defaulted: the only object is the static inside instance().
    CDriveControl() = default;
    ~CDriveControl() = default;

    // The shared body of encryptBuffer and decryptBuffer; encrypt chooses sealing or unsealing.
    bool transformBuffer(const void* source, void* destination, uint32_t length,
                         const char* password, bool encrypt);

    // Holds the last instance name, so the C string handed out keeps pointing at live storage.
    std::string m_instanceName;
};

} // namespace Corvend
