// The display names of the cipher ids 0..8, in id order (English; callers translate).
#pragma once

#include <cstdint>

namespace QuorlinCore {

constexpr uint32_t CipherCount = 9;

// "None", "AES (Rijndael) 256 bit", ...; an unknown id gives "".
const char* cipherName(uint32_t cipherId);

} // namespace QuorlinCore
