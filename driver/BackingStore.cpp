/*
 * Creates a memory or file backing store in the driver's pool by kind, returning null for unknown
 * kinds, and returns a store to the pool.
 */
#include "BackingStore.h"

#include "FileStore.h"
#include "MemoryStore.h"
#include "Pool.h"

namespace Driver {

BackingStore* createStore(uint32_t kind, bool readOnly) {
    switch (kind) {
    case VDisk::StoreKindMemory:
        return poolNew<MemoryStore>(readOnly);
    case VDisk::StoreKindFile:
        return poolNew<FileStore>(readOnly);
    default:
        return nullptr;
    }
}

void destroyStore(BackingStore* store) {
    poolDelete(store);
}

} // namespace Driver
