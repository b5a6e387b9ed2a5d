// Run-time choice between processor instructions and portable code.
// Both paths give identical results; tests run both.
#pragma once

namespace Driver::CpuFeatures {

bool hasAesNi();
bool hasShaNi();
bool hasAvx2();

// Forces the portable paths for objects created or calls made afterwards.
// Also set by the environment variable QUORLIN_PORTABLE_CRYPTO=1.
void forcePortable(bool on);
bool portableForced();

} // namespace Driver::CpuFeatures
