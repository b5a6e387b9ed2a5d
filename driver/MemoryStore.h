// A volume that lives in non-paged memory while it is mounted.
#pragma once

#include "BackingStore.h"

namespace Driver {

class MemoryStore final : public BackingStore {
public:
    explicit MemoryStore(bool readOnly) : BackingStore(VDisk::StoreKindMemory, readOnly) {}
    ~MemoryStore() override { close(); }

    // Allocates the low 32 bits of the size, zeroed so no earlier pool contents show.
    bool open() override;
    bool close() override;
    bool read(uint64_t offset, uint32_t length, void* buffer) override;
    bool write(uint64_t offset, uint32_t length, const void* buffer) override;
    bool setPath(const char*) override { return true; }

private:
    bool inside(uint64_t offset, uint32_t length) const;

    uint8_t* m_memory = nullptr;
    uint32_t m_allocated = 0;
};

} // namespace Driver
