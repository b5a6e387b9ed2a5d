// A volume stored in a region of a container file, read and written without the file
// system cache.
#pragma once

#include "BackingStore.h"
#include "OwnedString.h"
#include "ReadAhead.h"

#include "kernel/Kernel.h"

namespace Driver {

class FileStore final : public BackingStore {
public:
    // The path is formatted into a buffer of this many bytes with its prefix.
    static constexpr size_t PathCapacity = 1024;

    explicit FileStore(bool readOnly)
        : BackingStore(VDisk::StoreKindFile, readOnly), m_ahead(&FileStore::readFile, this) {}
    ~FileStore() override { close(); }

    bool open() override;
    bool close() override;
    bool read(uint64_t offset, uint32_t length, void* buffer) override;
    bool write(uint64_t offset, uint32_t length, const void* buffer) override;
    const uint8_t* held(uint64_t offset, uint32_t length) override;
    void noteRead(uint64_t offset, uint32_t length) override;
    // Keeps "\DosDevices\" followed by the path; false when it would not fit.
    bool setPath(const char* path) override;
    bool fileIdentity(uint64_t& device, uint64_t& inode) const override;

private:
    bool position(uint64_t offset, uint32_t length, LARGE_INTEGER& at) const;
    static bool readFile(void* store, uint64_t offset, uint32_t length, void* buffer);

    OwnedString m_path;
    HANDLE m_file = nullptr;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    ReadAhead m_ahead;
};

} // namespace Driver
