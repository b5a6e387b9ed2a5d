// The key that seals buffers for a password: PBKDF2-HMAC-SHA256, slow on purpose, kept for a
// short while per password so that trying five key slots costs one derivation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Corvend {

constexpr size_t SealKeyLength = 32;
using SealKey = std::array<uint8_t, SealKeyLength>;

// Iterations of PBKDF2-HMAC-SHA256 per password: about 0.15 s with the SHA instructions of a
// current x86-64 processor (corvend_bench), several times that without them.
constexpr uint32_t SealKeyIterations = 600000;
// The seal is deterministic and the file format has no room for a per-container salt, so the
// salt is fixed per format: it keeps tables made for other programs useless, not per-file ones.
constexpr char SealSalt[] = "Quorlin key slot seal 1";
// How long a derived key stays cached after its last use.
constexpr unsigned SealKeyCacheSeconds = 120;

// The key for a NUL-terminated password (null is the empty password), from the cache when the
// same password was used within SealKeyCacheSeconds.
void deriveSealKey(const char* password, SealKey& key);

// Forgets (and wipes) every cached key. Also done at process exit.
void clearSealKeyCache();

// Test support only: a lower iteration count keeps test suites fast; 0 restores the real
// count. Never call this in the product.
void setSealKeyIterationsForTesting(uint32_t iterations);
uint32_t sealKeyIterations();
// Test support only: how many derivations ran since the process started.
uint64_t sealKeyDerivationCount();

} // namespace Corvend
