// The container file's header: five sealed 88-byte key slots and a reserved tail, 512 bytes.
// Little-endian; there is no magic number and no version field.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace Qvc {

static_assert(std::endian::native == std::endian::little, "the header is stored little-endian");

constexpr size_t HeaderSize = 512;
constexpr size_t SlotSize = 88;
constexpr int SlotCount = 5;
constexpr size_t StoredKeySize = 56;
constexpr size_t ReservedTailOffset = SlotSize * SlotCount;          // 440
constexpr size_t ReservedTailSize = HeaderSize - ReservedTailOffset; // 72
constexpr size_t ChecksumOffset = 4; // the checksum covers bytes 4..87 of the plain slot
constexpr size_t ChecksumLength = SlotSize - ChecksumOffset; // 84

// One slot in plain form; sealed, the same 88 bytes look random.
struct KeySlot {
    uint32_t checksum;
    uint32_t reserved1;
    uint64_t dataOffset; // 512 for slot 0; the file size at creation for a subcontainer
    uint64_t dataSize;
    uint8_t driveLetter; // 'A'..'Z', 0: first free letter
    uint8_t reserved2[3];
    uint32_t cipherId;
    uint8_t storedKey[StoredKeySize]; // the container key masked with the password's digest
};

struct ContainerHeader {
    KeySlot slots[SlotCount];           // a free slot's first 32-bit word is zero in stored form
    uint8_t reserved[ReservedTailSize]; // carried unchanged whenever the header is rewritten
};

static_assert(sizeof(KeySlot) == SlotSize);
static_assert(offsetof(KeySlot, checksum) == 0);
static_assert(offsetof(KeySlot, reserved1) == 4);
static_assert(offsetof(KeySlot, dataOffset) == 8);
static_assert(offsetof(KeySlot, dataSize) == 16);
static_assert(offsetof(KeySlot, driveLetter) == 24);
static_assert(offsetof(KeySlot, reserved2) == 25);
static_assert(offsetof(KeySlot, cipherId) == 28);
static_assert(offsetof(KeySlot, storedKey) == 32);
static_assert(offsetof(KeySlot, storedKey) + StoredKeySize == SlotSize);

static_assert(sizeof(ContainerHeader) == HeaderSize);
static_assert(offsetof(ContainerHeader, slots) == 0);
static_assert(offsetof(ContainerHeader, reserved) == ReservedTailOffset);
static_assert(ReservedTailOffset == 440 && ReservedTailSize == 72);
static_assert(ChecksumLength == 84);

// Slot i starts at i * 88: 0, 88, 176, 264, 352.
constexpr size_t slotOffset(int index) {
    return static_cast<size_t>(index) * SlotSize;
}
static_assert(slotOffset(4) == 352);

} // namespace Qvc
