/*
 * Validates one chunk record read from an encrypted file against the format's bounds, so a reader
 * can refuse it before reading or allocating its stored bytes. The checks run in a fixed order,
 * and the first one that fails names its length in why.
 */
#include "FileFormat.h"

namespace PelkTools {

eRecordCheck checkRecord(const tChunkRecord& record, std::string& why) {
    if (record.plain == 0 || record.plain > ChunkBytes) {
        why = "plain length " + std::to_string(record.plain) + " outside 1.." +
              std::to_string(ChunkBytes);
        return eRecordCheck::OutOfBounds;
    }
    if (record.stored > MaxPackedBytes || record.packed > MaxPackedBytes) {
        why = "packed length " + std::to_string(record.packed) + " or stored length " +
              std::to_string(record.stored) + " beyond " + std::to_string(MaxPackedBytes);
        return eRecordCheck::OutOfBounds;
    }
    if (record.stored % FileBlockBytes != 0) {
        why = "stored length " + std::to_string(record.stored) + " is not whole blocks";
        return eRecordCheck::NotWholeBlocks;
    }
    // Both lengths are at most MaxPackedBytes here, so rounding cannot overflow. Packed 13 needs
    // stored 16, and packed 0 is refused outright.
    if (record.packed == 0 || roundUpToBlock(record.packed) != record.stored) {
        why = "packed length " + std::to_string(record.packed) + " does not fit stored length " +
              std::to_string(record.stored);
        return eRecordCheck::OutOfBounds;
    }
    return eRecordCheck::Valid;
}

} // namespace PelkTools
