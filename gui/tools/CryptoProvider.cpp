/*
 * Applies any ICryptoProvider to a buffer whose length is a block multiple, and wraps the driver's
 * Blowfish rounds as CCryptoBlowfish, which hands each call straight to them.
 */
#include "CryptoProvider.h"

namespace PelkUtilities {

namespace {
// The driver's Blowfish 448 object: it takes keys up to 56 bytes without cutting them to 32,
// so every key length keeps the published schedule.
constexpr uint32_t WideBlowfishId = 6;

using Call = bool (ICryptoProvider::*)(const uint8_t*, uint8_t*, size_t);

// A block size of 0 counts as 1, and a length that is not a block multiple fails before any call,
// e.g. 20 bytes with 8-byte blocks. Providers without wholeBuffer get one call per block; the call
// is left of && all, so later blocks are still processed after one fails.
bool applyProvider(ICryptoProvider& provider, Call call, const uint8_t* input, uint8_t* output,
                   size_t length) {
    const size_t block = provider.blockSize() > 0 ? static_cast<size_t>(provider.blockSize()) : 1;
    if (length % block != 0)
        return false;
    if (provider.wholeBuffer())
        return (provider.*call)(input, output, length);
    bool all = true;
    for (size_t at = 0; at < length; at += block)
        all = (provider.*call)(input + at, output + at, block) && all;
    return all;
}
} // namespace

// wholeBuffer is true, so applyProvider passes the whole buffer in one call; if createCipher
// yields nothing, setKey, encrypt and decrypt all return false.
CCryptoBlowfish::CCryptoBlowfish()
    : ICryptoProvider(CipherId, true, DefaultKeyLength),
      m_rounds(Driver::createCipher(WideBlowfishId)) {}

CCryptoBlowfish::~CCryptoBlowfish() = default;

bool CCryptoBlowfish::setKey(const uint8_t* key, uint32_t length) {
    return m_rounds && m_rounds->setKey(key, length);
}

bool CCryptoBlowfish::encrypt(const uint8_t* input, uint8_t* output, size_t length) {
    return m_rounds && m_rounds->encrypt(input, output, length);
}

bool CCryptoBlowfish::decrypt(const uint8_t* input, uint8_t* output, size_t length) {
    return m_rounds && m_rounds->decrypt(input, output, length);
}

bool encryptWithProvider(ICryptoProvider& provider, const uint8_t* input, uint8_t* output,
                         size_t length) {
    return applyProvider(provider, &ICryptoProvider::encrypt, input, output, length);
}

bool decryptWithProvider(ICryptoProvider& provider, const uint8_t* input, uint8_t* output,
                         size_t length) {
    return applyProvider(provider, &ICryptoProvider::decrypt, input, output, length);
}

} // namespace PelkUtilities
