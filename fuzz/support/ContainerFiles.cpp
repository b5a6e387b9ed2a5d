#include "ContainerFiles.h"

#include "Scratch.h"

#include "SealKey.h"
#include "SlotSeal.h"

#include <cstring>

namespace Fuzz {

void prepareContainerCalls() {
    static const bool done = [] {
        scratchDir();
        // The real count makes one derivation take most of a second; a fuzz run needs many.
        Corvend::setSealKeyIterationsForTesting(1000);
        return true;
    }();
    (void)done;
}

std::string sealedHeader(const std::string& plain, unsigned sealMask, const char* password) {
    prepareContainerCalls();
    std::string header = plain.substr(0, Qvc::HeaderSize);
    header.resize(Qvc::HeaderSize, '\0');
    for (int index = 0; index < Qvc::SlotCount; ++index) {
        if (!(sealMask & (1u << index)))
            continue;
        Qvc::KeySlot slot;
        std::memcpy(&slot, header.data() + Qvc::slotOffset(index), sizeof slot);
        uint8_t sealed[Qvc::SlotSize];
        // A slot that would seal to a free one (first word zero) stays as it was.
        if (PelkContainers::sealSlotCopy(slot, password, sealed))
            std::memcpy(header.data() + Qvc::slotOffset(index), sealed, sizeof sealed);
    }
    return header;
}

} // namespace Fuzz
