// The encrypted file of the file tool: a 32-bit chunk count, then per chunk a 12-byte record
// (plain, packed and stored length, little-endian) and the stored bytes: the zlib stream of
// the chunk, padded to whole Blowfish blocks and encrypted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace PelkTools {

constexpr uint32_t ChunkBytes = 1024 * 1024;
constexpr uint32_t MaxPackedBytes = 2 * 1024 * 1024;
constexpr uint32_t FileBlockBytes = 8;
constexpr size_t FileHeaderBytes = 4;
constexpr size_t RecordBytes = 12;
// The smallest record on disk: its lengths and one block.
constexpr size_t MinChunkOnDisk = RecordBytes + FileBlockBytes;

struct tChunkRecord {
    uint32_t plain = 0;  // p: 1..ChunkBytes
    uint32_t packed = 0; // c: the zlib stream's length
    uint32_t stored = 0; // s: c rounded up to a multiple of 8, at most MaxPackedBytes
};

constexpr uint32_t roundUpToBlock(uint32_t length) {
    return (length + FileBlockBytes - 1) / FileBlockBytes * FileBlockBytes;
}

inline void putLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t getLe32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

inline void putRecord(uint8_t* at, const tChunkRecord& record) {
    putLe32(at, record.plain);
    putLe32(at + 4, record.packed);
    putLe32(at + 8, record.stored);
}

inline tChunkRecord getRecord(const uint8_t* at) {
    return {getLe32(at), getLe32(at + 4), getLe32(at + 8)};
}

enum class eRecordCheck {
    Valid,
    OutOfBounds,   // a length outside the format's bounds
    NotWholeBlocks // a stored length that is not a multiple of the block size
};

// Checks a record before anything is read or allocated for it; why says which length is off.
eRecordCheck checkRecord(const tChunkRecord& record, std::string& why);

} // namespace PelkTools
