// One row per cipher the driver offers (AES once per processor path) and what the shared
// tests expect of it. What only one cipher does stays in that cipher's own test file.
#pragma once

#include "CipherTestSupport.h"
#include "cipher/BlockCipher.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

namespace TestSupport {

struct CipherCase {
    const char* name;
    Driver::CipherPtr (*make)();
    uint32_t id, keyLength, blockSize;
    bool wholeBuffer;
    std::optional<Path> path; // AES only: which implementation the object uses

    // The published vectors: file, section ("" = all), field names, and how many this
    // cipher can take (vectors with keys longer than its key are skipped).
    const char *vectorFile, *vectorSection, *plainField, *cipherField;
    size_t vectorCount;

    // Crypto++ in this system's byte order, keys zero-padded as ours; null where Crypto++
    // has no such cipher.
    Bytes (*reference)(const Bytes& key, const Bytes& plain);
    int randomCases;
    uint32_t maxRandomUnits;

    std::vector<size_t> partialLengths; // lengths a direct call and a range both refuse
    bool emptyCallSucceeds;             // encrypt/decrypt of zero bytes
    bool emptyKeyAccepted;              // setKey(key, 0) keys with all zeros
    bool padsShortKeys;                 // a short key equals the same key zero-padded

    size_t liveScheduleBytes; // non-zero bytes a keyed object at least holds
    size_t leftAfterWipe;     // non-zero bytes its released block may keep (vtable, fields)
    bool liveShowsKey;        // the schedule holds the key bytes themselves
};

inline void PrintTo(const CipherCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<CipherCase>& cipherTable();

Bytes referenceAes256(const Bytes& key, const Bytes& plain);
Bytes referenceBlowfish(const Bytes& key, const Bytes& plain);
Bytes referenceTwofish(const Bytes& key, const Bytes& plain);
Bytes referenceCast256(const Bytes& key, const Bytes& plain);

} // namespace TestSupport
