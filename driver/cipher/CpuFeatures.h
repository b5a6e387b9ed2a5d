// Run-time choice between processor instructions and portable code.
// Both paths give identical results; tests run both.
#pragma once

namespace Driver::CpuFeatures {

bool hasAesNi();
bool hasShaNi();
bool hasAvx2();
bool hasAvx512();
// The 512-bit AES instructions (AVX-512 with VAES); false while narrow AES is forced.
bool hasWideAes();

// Forces the portable paths for objects created or calls made afterwards.
// Also set by the environment variable QUORLIN_PORTABLE_CRYPTO=1.
void forcePortable(bool on);
bool portableForced();

// Keeps AES to its 128-bit instructions for objects keyed afterwards (tests of that path).
void forceNarrowAes(bool on);

} // namespace Driver::CpuFeatures
