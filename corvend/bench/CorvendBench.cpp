// The key derivation's cost per password (what a guess costs an attacker, and what opening a
// container costs once), and the buffer seal with the key already derived.
#include "BufferSeal.h"
#include "SealKey.h"

#include "drivecontrol/Corvend.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void BM_SealKeyDerivation(benchmark::State& state) {
    uint64_t round = 0;
    for (auto _ : state) {
        Corvend::clearSealKeyCache();
        const std::string password = "bench password " + std::to_string(round++);
        Corvend::SealKey key;
        Corvend::deriveSealKey(password.c_str(), key);
        benchmark::DoNotOptimize(key);
    }
    state.counters["iterations"] = Corvend::sealKeyIterations();
}
BENCHMARK(BM_SealKeyDerivation)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SealBuffer(benchmark::State& state) {
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)), 0x5A);
    Corvend::SealKey key{};
    for (auto _ : state) {
        Corvend::sealBuffer(buffer.data(), buffer.size(), key);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SealBuffer)->Arg(88)->Arg(512)->Arg(4096)->Arg(65536);

// Five slots tried with one password: one derivation, then the cache.
void BM_EncryptBufferCached(benchmark::State& state) {
    PelkDrive::IPelkDriveControl* control = getPelkDriveControl();
    uint8_t slot[88] = {};
    control->encryptBuffer(slot, slot, sizeof slot, "cached password");
    for (auto _ : state) {
        control->decryptBuffer(slot, slot, sizeof slot, "cached password");
        benchmark::DoNotOptimize(slot);
    }
}
BENCHMARK(BM_EncryptBufferCached);

} // namespace

BENCHMARK_MAIN();
