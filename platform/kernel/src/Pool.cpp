// Pool blocks come from the C heap, large ones from their own mappings in huge pages (as a
// non-paged pool maps large pages): a device then gets a transfer from such a block in a few
// physically contiguous pieces instead of one per page, which on a virtual disk can halve its
// speed. A table of live blocks gives the per-tag counts and lets a wrong free be caught
// before it corrupts anything.
#include "kernel/Pool.h"
#include "kernel/Debug.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unordered_map>

namespace Kernel {
namespace {

struct Block {
    ULONG tag;
    size_t size;
    size_t mappedBytes; // 0: from the C heap
};

constexpr size_t HugePageBytes = size_t(2) << 20;
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer watches only its own heap: there every block stays in reach of its checks.
constexpr size_t LargeBlockBytes = SIZE_MAX;
#else
// From this size on a block gets its own mapping; smaller ones would waste most of a page.
constexpr size_t LargeBlockBytes = size_t(256) << 10;
#endif

// A mapping of whole huge pages, aligned to one so the kernel can back it with them.
void* mapLarge(size_t size, size_t& mappedBytes) {
    if (size > SIZE_MAX - 2 * HugePageBytes)
        return nullptr;
    mappedBytes = (size + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
    size_t reserved = mappedBytes + HugePageBytes;
    void* area =
        mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    auto start = reinterpret_cast<uintptr_t>(area);
    uintptr_t aligned = (start + HugePageBytes - 1) & ~uintptr_t(HugePageBytes - 1);
    if (aligned > start)
        munmap(area, aligned - start);
    uintptr_t end = aligned + mappedBytes;
    if (start + reserved > end)
        munmap(reinterpret_cast<void*>(end), start + reserved - end);
    // Only a hint: without huge pages the block still works.
    madvise(reinterpret_cast<void*>(aligned), mappedBytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

struct TagCount {
    size_t blocks = 0;
    size_t bytes = 0;
};

struct Pool {
    std::mutex lock;
    std::unordered_map<void*, Block> live;
    std::unordered_map<ULONG, TagCount> perTag;
    std::unordered_map<ULONG, uint32_t> failures; // tag (0: any) -> allocations left to fail
};

Pool& pool() {
    static Pool* instance = new Pool; // lives for the whole process
    return *instance;
}

// Under the pool lock.
bool shouldFail(Pool& p, ULONG tag) {
    for (ULONG key : {tag, ULONG(0)}) {
        auto it = p.failures.find(key);
        if (it != p.failures.end() && it->second != 0) {
            if (--it->second == 0)
                p.failures.erase(it);
            return true;
        }
    }
    return false;
}

void release(void* block, const ULONG* expectedTag) {
    if (block == nullptr)
        bugCheck("pool: freeing a null block");
    Pool& p = pool();
    size_t mappedBytes;
    {
        std::lock_guard guard(p.lock);
        auto it = p.live.find(block);
        if (it == p.live.end())
            bugCheck("pool: freeing a block that is not allocated (double free?)");
        if (expectedTag != nullptr && *expectedTag != it->second.tag)
            bugCheck("pool: block freed with another tag than it was allocated with");
        TagCount& count = p.perTag[it->second.tag];
        count.blocks -= 1;
        count.bytes -= it->second.size;
        mappedBytes = it->second.mappedBytes;
        p.live.erase(it);
    }
    if (mappedBytes != 0)
        munmap(block, mappedBytes);
    else
        std::free(block);
}

} // namespace

size_t PoolStats::outstanding(ULONG tag) {
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    auto it = p.perTag.find(tag);
    return it == p.perTag.end() ? 0 : it->second.blocks;
}

size_t PoolStats::outstandingBytes(ULONG tag) {
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    auto it = p.perTag.find(tag);
    return it == p.perTag.end() ? 0 : it->second.bytes;
}

size_t PoolStats::outstandingTotal() {
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    return p.live.size();
}

void PoolStats::failAllocations(ULONG tag, uint32_t count) {
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    if (count == 0)
        p.failures.erase(tag);
    else
        p.failures[tag] = count;
}

} // namespace Kernel

void* ExAllocatePoolWithTag(POOL_TYPE, size_t numberOfBytes, ULONG tag) {
    Kernel::Pool& p = Kernel::pool();
    {
        std::lock_guard guard(p.lock);
        if (Kernel::shouldFail(p, tag))
            return nullptr;
    }
    constexpr size_t alignment = 16;
    if (numberOfBytes > SIZE_MAX - alignment)
        return nullptr;
    const size_t rounded = (numberOfBytes + alignment - 1) / alignment * alignment;
    size_t mappedBytes = 0;
    void* block = rounded >= Kernel::LargeBlockBytes
                      ? Kernel::mapLarge(rounded, mappedBytes)
                      : std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (block == nullptr)
        return nullptr;
    std::lock_guard guard(p.lock);
    p.live.emplace(block, Kernel::Block{tag, numberOfBytes, mappedBytes});
    Kernel::TagCount& count = p.perTag[tag];
    count.blocks += 1;
    count.bytes += numberOfBytes;
    return block;
}

void* ExAllocatePool(POOL_TYPE poolType, size_t numberOfBytes) {
    return ExAllocatePoolWithTag(poolType, numberOfBytes, Kernel::TagUntagged);
}

void ExFreePoolWithTag(void* block, ULONG tag) {
    Kernel::release(block, &tag);
}

void ExFreePool(void* block) {
    Kernel::release(block, nullptr);
}
