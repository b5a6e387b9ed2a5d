/*
 * Maps a cipher id to its English display name through a fixed table indexed by id.
 */
#include "model/CipherNames.h"

namespace QuorlinCore {

namespace {
constexpr const char* Names[CipherCount] = {
    "None",
    "AES (Rijndael) 256 bit",
    "GOST 28147-89 (simple) 256 bit",
    "GOST 28147-89 (gamma) 256 bit",
    "GOST 28147-89 (gamma back link) 256 bit",
    "Blowfish 256 bit",
    "Blowfish 448 bit",
    "Twofish 256 bit",
    "CAST 256 bit",
};
}

const char* cipherName(uint32_t cipherId) {
    // Example: id 1 gives "AES (Rijndael) 256 bit", while id 9 or higher gives "".
    return cipherId < CipherCount ? Names[cipherId] : "";
}

} // namespace QuorlinCore
