// One mounted disk as the drive-control library describes it. Owned by the library.
#pragma once

#include <cstdint>

namespace PelkDrive {

class IDriveInfo {
public:
    virtual uint64_t getSize() = 0;             // 0: bytes
    virtual char getLetter() = 0;               // 1
    virtual uint32_t getVolumeNumber() = 0;     // 2: 0..7
    virtual const char* getRootPath() = 0;      // 3: "X:\", the letter's root
    virtual uint32_t getLocation() = 0;         // 4: 0 memory, 1 file
    virtual uint32_t getCipherId() = 0;         // 5
    virtual uint64_t getBytesRead() = 0;        // 6
    virtual bool isReadOnly() = 0;              // 7
    virtual uint64_t getBytesWritten() = 0;     // 8
    virtual bool refresh() = 0;                 // 9: false once the disk is gone
    virtual const char* getContainerPath() = 0; // 10: "" for memory
    // 11, ours: the folder QUORLIN_DRIVES_DIR/X where Linux programs find the disk's files.
    virtual const char* getFolderPath() = 0;
    // 12, ours: the device and inode of the file that holds the disk, as the system has it
    // open (the same file under any name); false for memory disks or when not known.
    virtual bool getContainerFile(uint64_t& /*device*/, uint64_t& /*inode*/) { return false; }

protected:
    ~IDriveInfo() = default; // never deleted by its users
};

} // namespace PelkDrive
