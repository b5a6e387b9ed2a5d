#include "cipher/CpuFeatures.h"

#include <atomic>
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

} // namespace

bool hasAesNi() {
    return !portableForced() && __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}
bool hasShaNi() {
    return !portableForced() && __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
}
bool hasAvx2() {
    return !portableForced() && __builtin_cpu_supports("avx2");
}

bool hasAvx512() {
    return !portableForced() && __builtin_cpu_supports("avx512f");
}

bool hasWideAes() {
    return hasAesNi() && !narrowAes.load(std::memory_order_relaxed) &&
           __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vaes");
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
