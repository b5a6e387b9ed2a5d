// The in-memory header of a container and the slot the last operation opened or will write.
#pragma once

#include "shared/KeySlot.h"

#include <cstdint>
#include <cstring>

namespace PelkContainers {

using Qvc::ContainerHeader;
using Qvc::KeySlot;

struct tHeaderImage {
    ContainerHeader header;
    int32_t slotIndex;

    tHeaderImage() { zero(); }
    ~tHeaderImage(); // wipes: an opened slot holds key material
    tHeaderImage(const tHeaderImage&) = delete;
    tHeaderImage& operator=(const tHeaderImage&) = delete;

    void zero() {
        std::memset(&header, 0, sizeof header);
        slotIndex = 0;
    }
    bool validIndex() const { return slotIndex >= 0 && slotIndex < Qvc::SlotCount; }
    KeySlot& slot() { return header.slots[slotIndex]; }
    const KeySlot& slot() const { return header.slots[slotIndex]; }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(&header); }
};

} // namespace PelkContainers
