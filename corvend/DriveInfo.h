// IDriveInfo over the driver's answer for a letter; refresh asks the driver again.
#pragma once

#include "drivecontrol/IDriveInfo.h"
#include "shared/VDiskRecords.h"

#include <string>

namespace Corvend {

class CDriveInfo final : public PelkDrive::IDriveInfo {
public:
    explicit CDriveInfo(char letter);

    void update(const VDisk::VDiskQueryFile& answer);

    uint64_t getSize() override { return m_answer.dataSize; }
    char getLetter() override { return m_letter; }
    uint32_t getVolumeNumber() override { return m_answer.volumeNumber; }
    const char* getRootPath() override { return m_rootPath.c_str(); }
    uint32_t getLocation() override { return m_answer.storeKind; }
    uint32_t getCipherId() override { return m_answer.cipherId; }
    uint64_t getBytesRead() override { return m_answer.bytesRead; }
    bool isReadOnly() override { return m_answer.readOnly != 0; }
    uint64_t getBytesWritten() override { return m_answer.bytesWritten; }
    bool refresh() override;
    const char* getContainerPath() override { return m_containerPath.c_str(); }
    const char* getFolderPath() override { return m_folderPath.c_str(); }
    bool getContainerFile(uint64_t& device, uint64_t& inode) override;

private:
    char m_letter;
    VDisk::VDiskQuery m_answer{};
    uint64_t m_fileDevice = 0;
    uint64_t m_fileInode = 0;
    std::string m_rootPath;
    std::string m_folderPath;
    std::string m_containerPath;
};

// The library's object for a letter ('A'..'Z'), kept for the life of the process so that a
// pointer handed out stays valid; null for other characters.
CDriveInfo* driveInfoFor(char letter);

} // namespace Corvend
