// Measures how fast this machine stores and reads back sectors with each cipher.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Cli {

struct CipherSpeed {
    uint32_t cipherId = 0;
    double encryptMBps = 0; // 10^6 bytes per second
    double decryptMBps = 0;
};

// Runs the sector transform (as a mounted volume does) over a buffer of bufferBytes for about
// secondsPerDirection each way. False if the cipher id names no cipher.
bool measureCipherSpeed(uint32_t cipherId, size_t bufferBytes, double secondsPerDirection,
                        CipherSpeed& result);

} // namespace Cli
