// The sector transform of every cipher on a 1 MiB buffer, beside OpenSSL and Crypto++ ECB
// reference lines measured in the same run.
#include "BenchTable.h"
#include "cipher/BlockCipher.h"
#include "cipher/sha256/Sha256.h"
#include "shared/CipherIds.h"

#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/cast.h>
#include <cryptopp/gost.h>
#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// 1 MiB: the size of every timed buffer and the byte count credited per iteration.
constexpr size_t BufferSize = 1 << 20;

// Each byte is the low 8 bits of one Mersenne Twister draw, so the same seed gives the same bytes
// on every run.
std::vector<uint8_t> randomBuffer(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// The index is the cipher id. Main's comparison rows build their names through this same function,
// so a row and its benchmark always agree.
const char* shortName(uint32_t id) {
    static const char* names[] = {"None",        "AES",       "GOST-simple",
                                  "GOST-gamma",  "GOST-back", "Blowfish256",
                                  "Blowfish448", "Twofish",   "CAST256"};
    return names[id];
}

// The key buffer is seeded with the cipher id, so each cipher gets the same key on every run.
// Sealing writes into a separate buffer, so every iteration starts from the same plaintext.
void sectorSeal(benchmark::State& state, uint32_t id) {
    auto cipher = Driver::createCipher(id);
    auto key = randomBuffer(Driver::StoredKeyLength, id);
    Driver::keyFromPassword(*cipher, "bench", key.data());
    auto plain = randomBuffer(BufferSize, 1);
    std::vector<uint8_t> stored(BufferSize);
    for (auto _ : state) {
        Driver::sealSectors(*cipher, plain.data(), stored.data(), 1 << 20, BufferSize);
        benchmark::DoNotOptimize(stored.data());
    }
    // This byte count becomes the bytes_per_second counter that RateCollector reads.
    state.SetBytesProcessed(int64_t(state.iterations()) * BufferSize);
}

// Unlike sectorSeal, the transform works in place, so each iteration opens the previous
// iteration's output.
void sectorOpen(benchmark::State& state, uint32_t id) {
    auto cipher = Driver::createCipher(id);
    auto key = randomBuffer(Driver::StoredKeyLength, id);
    Driver::keyFromPassword(*cipher, "bench", key.data());
    auto data = randomBuffer(BufferSize, 2);
    for (auto _ : state) {
        Driver::openSectors(*cipher, data.data(), 1 << 20, BufferSize);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BufferSize);
}

// Reference line: ECB encryption through OpenSSL's EVP interface. A null cipher type ends the run
// with an error before any EVP call.
void openSslEcb(benchmark::State& state, const EVP_CIPHER* type, int keyLength) {
    if (!type) {
        state.SkipWithError("cipher not available in this OpenSSL");
        return;
    }
    auto key = randomBuffer(keyLength, 3), plain = randomBuffer(BufferSize, 4);
    // The output gets 64 bytes beyond the input, which is more than the one block
    // EVP_EncryptUpdate may write past the input length.
    std::vector<uint8_t> out(BufferSize + 64);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Initialisation takes two steps so that the key length can be set after the cipher is chosen
    // and before the key is passed in. Blowfish takes keys of variable length, and here they are
    // 32 bytes.
    EVP_EncryptInit_ex(ctx, type, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, keyLength);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr);
    // With padding off and 1 MiB a whole number of blocks, no final block is needed, so
    // EVP_EncryptFinal is never called.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : state) {
        int len = 0;
        EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), int(BufferSize));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * BufferSize);
}

// The key is set once, outside the timed loop. Main passes 32 bytes for every algorithm.
template <typename Algorithm> void cryptoppEcb(benchmark::State& state, size_t keyLength) {
    auto key = randomBuffer(keyLength, 5), plain = randomBuffer(BufferSize, 6);
    std::vector<uint8_t> out(BufferSize);
    typename CryptoPP::ECB_Mode<Algorithm>::Encryption ecb(key.data(), keyLength);
    for (auto _ : state) {
        ecb.ProcessData(out.data(), plain.data(), BufferSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BufferSize);
}

// This benchmark and openSslSha256 hash the same seeded buffer (seed 7), so their ratio compares
// equal work.
void oursSha256(benchmark::State& state) {
    auto data = randomBuffer(BufferSize, 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(Driver::Sha256::digest(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * BufferSize);
}

void openSslSha256(benchmark::State& state) {
    auto data = randomBuffer(BufferSize, 7);
    unsigned char digest[32];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BufferSize);
}

// Masks the 1 MiB buffer in place on each iteration. Main compares it with plainXorPass against a
// target of 0.5.
void positionMaskPass(benchmark::State& state) {
    auto data = randomBuffer(BufferSize, 8);
    for (auto _ : state) {
        Driver::positionMask(data.data(), 4096, data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BufferSize);
}

// The floor for any masking pass: one 64-bit XOR per word.
void plainXorPass(benchmark::State& state) {
    auto data = randomBuffer(BufferSize, 8);
    uint64_t pattern = 0x0123456789ABCDEFull;
    for (auto _ : state) {
        // Views the buffer as 131072 64-bit words (1 MiB / 8).
        auto* words = reinterpret_cast<uint64_t*>(data.data());
        for (size_t i = 0; i < BufferSize / 8; ++i)
            words[i] ^= pattern;
        benchmark::DoNotOptimize(data.data());
        // The pattern changes on every pass; XOR with the same pattern twice would restore the
        // buffer.
        pattern += 1;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BufferSize);
}

// For id 1 and "seal", the name ends in "/AES/seal".
std::string ours(uint32_t id, const char* direction) {
    return std::string("quorlin/") + shortName(id) + "/" + direction;
}

} // namespace

int main(int argc, char** argv) {
    // Blowfish lives in OpenSSL 3's legacy provider.
    OSSL_PROVIDER_load(nullptr, "legacy");
    // Once any provider is loaded explicitly, OpenSSL 3 no longer loads the default provider by
    // itself, so it is loaded here for AES and SHA-256.
    OSSL_PROVIDER_load(nullptr, "default");

    // Id 0 ("None" in shortName) is skipped; every other id below Count gets a seal benchmark and
    // an open benchmark.
    for (uint32_t id = 1; id < CipherIds::Count; ++id) {
        benchmark::RegisterBenchmark(ours(id, "seal").c_str(), sectorSeal, id);
        benchmark::RegisterBenchmark(ours(id, "open").c_str(), sectorOpen, id);
    }
    benchmark::RegisterBenchmark("openssl/aes-256-ecb", openSslEcb, EVP_aes_256_ecb(), 32);
    benchmark::RegisterBenchmark("openssl/bf-ecb", openSslEcb, EVP_bf_ecb(), 32);
    benchmark::RegisterBenchmark("cryptopp/Twofish-ecb", cryptoppEcb<CryptoPP::Twofish>, 32);
    benchmark::RegisterBenchmark("cryptopp/CAST256-ecb", cryptoppEcb<CryptoPP::CAST256>, 32);
    benchmark::RegisterBenchmark("cryptopp/GOST-ecb", cryptoppEcb<CryptoPP::GOST>, 32);
    benchmark::RegisterBenchmark("cryptopp/Blowfish-ecb", cryptoppEcb<CryptoPP::Blowfish>, 32);
    benchmark::RegisterBenchmark("quorlin/SHA-256", oursSha256);
    benchmark::RegisterBenchmark("openssl/SHA-256", openSslSha256);
    benchmark::RegisterBenchmark("quorlin/positionMask", positionMaskPass);
    benchmark::RegisterBenchmark("plain/xor64", plainXorPass);

    benchmark::Initialize(&argc, argv);
    // Prints the usual console output and keeps each run's rate for the comparison table.
    Bench::RateCollector rates;
    benchmark::RunSpecifiedBenchmarks(&rates);
    benchmark::Shutdown();

    // Each target is a minimum ours/reference ratio: a 0.25 row passes at 250 MB/s against 1000
    // MB/s. A target of 0 is always met, so that row only reports.
    std::vector<Bench::Comparison> rows = {
        {ours(1, "seal"), "openssl/aes-256-ecb", 0.25},
        {ours(1, "open"), "openssl/aes-256-ecb", 0.25},
        {ours(5, "seal"), "cryptopp/Blowfish-ecb", 1.0},
        {ours(6, "seal"), "cryptopp/Blowfish-ecb", 1.0},
        {ours(5, "seal"), "openssl/bf-ecb", 0.0},
        {ours(7, "seal"), "cryptopp/Twofish-ecb", 1.0},
        {ours(7, "open"), "cryptopp/Twofish-ecb", 1.0},
        {ours(8, "seal"), "cryptopp/CAST256-ecb", 1.0},
        {ours(8, "open"), "cryptopp/CAST256-ecb", 1.0},
        {ours(2, "seal"), "cryptopp/GOST-ecb", 1.0},
        {ours(2, "open"), "cryptopp/GOST-ecb", 1.0},
        {ours(3, "seal"), "cryptopp/GOST-ecb", 1.0},
        {ours(4, "seal"), "cryptopp/GOST-ecb", 1.0},
        {"quorlin/SHA-256", "openssl/SHA-256", 0.8},
        {"quorlin/positionMask", "plain/xor64", 0.5},
    };
    int missed = Bench::printComparisons(rates, rows);
    std::printf("\n%d target(s) missed\n", missed);
    // The exit status is 0 whatever the number of misses.
    return 0;
}
