// The progress mark a cipher change keeps in the container's header, in the reserved tail that
// nothing else uses: which journal the change belongs to and the newest journal record whose
// window may have been written. It is written (and flushed) before any sector of that window,
// so a journal whose newest record is older than the mark (an earlier copy put back, or its
// newest record lost) is told apart from the one the container's data follows.
#pragma once

#include "shared/KeySlot.h"

#include <cstdint>

namespace PelkContainers {

struct tProgressMark {
    uint64_t journalId = 0;
    uint64_t sequence = 0;
};

constexpr size_t ProgressMarkBytes = 32;
static_assert(ProgressMarkBytes <= Qvc::ReservedTailSize);

// False when the header holds no intact mark.
bool readProgressMark(int fd, tProgressMark& mark);
bool writeProgressMark(int fd, const tProgressMark& mark);
bool readReservedTail(int fd, uint8_t* tail);
bool writeReservedTail(int fd, const uint8_t* tail);

} // namespace PelkContainers
