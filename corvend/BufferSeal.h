// The buffer cipher behind encryptBuffer/decryptBuffer: a deterministic, length-preserving
// wide-block cipher, so every output byte depends on every input byte.
//
// The buffer is split into halves L and R and passed through a six-round Feistel network whose
// round function, in the manner of LION, hashes one half into a stream-cipher key and XORs the
// stream into the other half: F(Kr, X) = AES-256-CTR under HMAC-SHA256(Kr, length || X).
// Round keys are HMAC-SHA256(sealKey, "round" || r). Four rounds already give a strong
// pseudo-random permutation; the two more are margin for short (8-byte) buffers.
#pragma once

#include "SealKey.h"

#include <cstddef>
#include <cstdint>

namespace Corvend {

constexpr size_t SealUnit = 8;
constexpr int SealRounds = 6;

// In place; false (data untouched) when length is 0 or not a multiple of 8.
bool sealBuffer(uint8_t* data, size_t length, const SealKey& key);
bool unsealBuffer(uint8_t* data, size_t length, const SealKey& key);

} // namespace Corvend
