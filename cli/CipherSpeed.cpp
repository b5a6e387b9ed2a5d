/*
 * Times a cipher's sector sealing and opening over one buffer, each direction for at least a given
 * wall-clock time, and reports the speed in 10^6 bytes per second. measureCipherSpeed builds the
 * cipher and keys it from a fixed password. It then hands each direction as a lambda to
 * megabytesPerSecond, which repeats the lambda and counts the bytes processed.
 */
#include "CipherSpeed.h"

#include "cipher/BlockCipher.h"

#include <chrono>
#include <vector>

namespace Cli {
namespace {

// One untimed pass runs first, then whole passes repeat until elapsed reaches seconds. For
// example, 10 passes of 4194304 bytes in 0.35 s give 41943040 / 0.35 / 1e6 ≈ 119.8 MB/s.
template <typename Pass> double megabytesPerSecond(size_t bytes, double seconds, Pass pass) {
    using Clock = std::chrono::steady_clock;
    pass(); // warm caches and tables
    size_t done = 0;
    auto start = Clock::now();
    double elapsed = 0;
    do {
        pass();
        done += bytes;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return done / elapsed / 1e6;
}

} // namespace

bool measureCipherSpeed(uint32_t cipherId, size_t bufferBytes, double secondsPerDirection,
                        CipherSpeed& result) {
    Driver::CipherPtr cipher = Driver::createCipher(cipherId);
    if (!cipher)
        return false;
    std::vector<uint8_t> storedKey(Driver::StoredKeyLength, 0x5A);
    Driver::keyFromPassword(*cipher, "benchmark", storedKey.data());
    // Rounds the buffer down to whole 512-byte sectors, so 1000 bytes become 512.
    bufferBytes -= bufferBytes % 512;
    std::vector<uint8_t> plain(bufferBytes, 0x33), stored(bufferBytes);

    result.cipherId = cipherId;
    result.encryptMBps = megabytesPerSecond(bufferBytes, secondsPerDirection, [&] {
        Driver::sealSectors(*cipher, plain.data(), stored.data(), 0, bufferBytes);
    });
    result.decryptMBps = megabytesPerSecond(bufferBytes, secondsPerDirection, [&] {
        Driver::openSectors(*cipher, stored.data(), 0, bufferBytes);
    });
    return true;
}

} // namespace Cli
