/*
 * Reads, writes and checks the progress mark in the header's reserved tail. The mark is a 32-byte
 * record at ReservedTailOffset: an 8-byte magic, the journal id, the sequence, and a digest over
 * the first 24 bytes, so a torn or foreign tail fails the check. The reserved-tail pair moves the
 * whole tail as raw bytes, and its buffer must hold ReservedTailSize bytes.
 */
#include "ContainerProgress.h"

#include "FileHandle.h"
#include "SectorDigest.h"

#include <cstring>

namespace PelkContainers {

namespace {

constexpr char MarkMagic[8] = {'Q', 'R', 'P', 'R', 'O', 'G', 'R', '1'};

struct tStoredMark {
    char magic[8];
    uint64_t journalId;
    uint64_t sequence;
    uint64_t digest; // over the fields before it
};
static_assert(sizeof(tStoredMark) == ProgressMarkBytes);

} // namespace

bool readProgressMark(int fd, tProgressMark& mark) {
    tStoredMark stored{};
    if (!readAllAt(fd, &stored, sizeof stored, Qvc::ReservedTailOffset))
        return false;
    // A wrong magic and a wrong digest both count as no mark, and mark is left untouched whenever
    // false is returned.
    if (std::memcmp(stored.magic, MarkMagic, sizeof MarkMagic) != 0 ||
        stored.digest != bytesDigest(reinterpret_cast<const uint8_t*>(&stored),
                                     offsetof(tStoredMark, digest)))
        return false;
    mark.journalId = stored.journalId;
    mark.sequence = stored.sequence;
    return true;
}

bool writeProgressMark(int fd, const tProgressMark& mark) {
    tStoredMark stored{};
    std::memcpy(stored.magic, MarkMagic, sizeof MarkMagic);
    stored.journalId = mark.journalId;
    stored.sequence = mark.sequence;
    stored.digest =
        bytesDigest(reinterpret_cast<const uint8_t*>(&stored), offsetof(tStoredMark, digest));
    return writeAllAt(fd, &stored, sizeof stored, Qvc::ReservedTailOffset);
}

bool readReservedTail(int fd, uint8_t* tail) {
    return readAllAt(fd, tail, Qvc::ReservedTailSize, Qvc::ReservedTailOffset);
}

bool writeReservedTail(int fd, const uint8_t* tail) {
    return writeAllAt(fd, tail, Qvc::ReservedTailSize, Qvc::ReservedTailOffset);
}

} // namespace PelkContainers
