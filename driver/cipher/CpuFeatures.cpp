#include "cipher/CpuFeatures.h"

#include <atomic>
#include <cpuid.h>
#include <cstdlib>
#include <cstring>

namespace Driver::CpuFeatures {
namespace {

bool envForcesPortable() {
    const char* v = std::getenv("QUORLIN_PORTABLE_CRYPTO");
    return v && *v && std::strcmp(v, "0") != 0;
}

std::atomic<bool>& forced() {
    static std::atomic<bool> flag{envForcesPortable()};
    return flag;
}

std::atomic<bool> narrowAes{false};

// Leaf 7 by hand: clang 14 (the fuzz build) knows neither "sha" nor "vaes" as feature names.
bool leaf7Bit(bool inEcx, unsigned bit) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return ((inEcx ? c : b) >> bit & 1u) != 0;
}
// Asked once: CPUID is slow (in a virtual machine it traps), and the hash asks per block.
bool cpuHasSha() {
    static const bool has = leaf7Bit(false, 29);
    return has;
}
bool cpuHasVaes() {
    static const bool has = leaf7Bit(true, 9);
    return has;
}

} // namespace

bool hasAesNi() {
    return !portableForced() && __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}
bool hasShaNi() {
    return !portableForced() && cpuHasSha() && __builtin_cpu_supports("sse4.1");
}
bool hasAvx2() {
    return !portableForced() && __builtin_cpu_supports("avx2");
}

bool hasAvx512() {
    return !portableForced() && __builtin_cpu_supports("avx512f");
}

bool hasWideAes() {
    return hasAesNi() && !narrowAes.load(std::memory_order_relaxed) &&
           __builtin_cpu_supports("avx512f") && cpuHasVaes();
}

void forceNarrowAes(bool on) {
    narrowAes.store(on, std::memory_order_relaxed);
}

void forcePortable(bool on) {
    forced().store(on, std::memory_order_relaxed);
}
bool portableForced() {
    return forced().load(std::memory_order_relaxed);
}

} // namespace Driver::CpuFeatures
