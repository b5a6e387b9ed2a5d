// Where a volume's bytes live: a region of a container file or a block of memory.
#pragma once

#include "shared/StoreKind.h"

#include <cstdint>

namespace Driver {

class BackingStore {
public:
    BackingStore(uint32_t kind, bool readOnly) : m_kind(kind), m_readOnly(readOnly) {}
    // Derived stores close themselves in their own destructors.
    virtual ~BackingStore() = default;
    virtual bool open() = 0;
    virtual bool close() = 0;
    virtual bool read(uint64_t offset, uint32_t length, void* buffer) = 0;
    virtual bool write(uint64_t offset, uint32_t length, const void* buffer) = 0;
    // Where the store holds [offset, offset + length) already (read ahead): its bytes, valid
    // until the next call on the store; null otherwise. A caller that used them reports the
    // read with noteRead afterwards.
    virtual const uint8_t* held(uint64_t, uint32_t) { return nullptr; }
    virtual void noteRead(uint64_t, uint32_t) {}
    virtual const char* name() const { return ""; }
    virtual bool setPath(const char* path) = 0;
    virtual uint32_t sectorSize() const { return 512; }
    // The device and inode of the file the store is kept in; false for other stores.
    virtual bool fileIdentity(uint64_t&, uint64_t&) const { return false; }

    BackingStore(const BackingStore&) = delete;
    BackingStore& operator=(const BackingStore&) = delete;

    uint64_t size() const { return m_size; }
    void setSize(uint64_t size) { m_size = size; }
    uint64_t baseOffset() const { return m_baseOffset; }
    void setBaseOffset(uint64_t offset) { m_baseOffset = offset; }
    uint32_t kind() const { return m_kind; }
    bool readOnly() const { return m_readOnly; }

private:
    uint64_t m_size = 0;
    uint64_t m_baseOffset = 0;
    uint32_t m_kind;
    uint8_t m_readOnly;
};

// A new store of the kind (0 memory, 1 file) in the pool; null for other kinds or when the
// pool is short. Destroy it with destroyStore.
BackingStore* createStore(uint32_t kind, bool readOnly);
void destroyStore(BackingStore* store);

} // namespace Driver
