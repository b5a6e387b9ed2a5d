#include "cipher/BlockCipher.h"
#include "cipher/MaskPattern.h"

#include <cstring>

namespace Driver {
namespace {

using MaskPattern::maskByte;
using MaskPattern::maskPage;

using CipherCall = bool (BlockCipher::*)(const uint8_t*, uint8_t*, size_t);

bool eachUnit(BlockCipher& cipher, CipherCall call, const uint8_t* src, uint8_t* dst,
              size_t length) {
    const uint32_t unit = cipher.blockSize() ? cipher.blockSize() : 1;
    if (length % unit != 0)
        return false;
    bool ok = true;
    for (size_t at = 0; at < length; at += unit)
        ok = (cipher.*call)(src + at, dst + at, unit) && ok; // every unit is processed
    return ok;
}

bool applyRange(BlockCipher& cipher, CipherCall whole, CipherCall units, const uint8_t* src,
                uint8_t* dst, size_t length) {
    uint32_t unit = cipher.blockSize();
    if (unit == 0)
        unit = 1;
    if (length % unit != 0)
        return false;
    return (cipher.*(cipher.wholeBuffer ? whole : units))(src, dst, length);
}

} // namespace

bool BlockCipher::encryptUnits(const uint8_t* src, uint8_t* dst, size_t length) {
    return eachUnit(*this, &BlockCipher::encrypt, src, dst, length);
}

bool BlockCipher::decryptUnits(const uint8_t* src, uint8_t* dst, size_t length) {
    return eachUnit(*this, &BlockCipher::decrypt, src, dst, length);
}

bool encryptRange(BlockCipher& cipher, const uint8_t* src, uint8_t* dst, size_t length) {
    return applyRange(cipher, &BlockCipher::encrypt, &BlockCipher::encryptUnits, src, dst, length);
}

bool decryptRange(BlockCipher& cipher, const uint8_t* src, uint8_t* dst, size_t length) {
    return applyRange(cipher, &BlockCipher::decrypt, &BlockCipher::decryptUnits, src, dst, length);
}

// Within a 256-byte page (aligned on position) the mask's second byte is constant, so a page
// is the fixed 0..255 pattern XOR one byte, applied a word at a time.
void positionMaskInto(const uint8_t* from, uint8_t* to, uint64_t position, size_t length) {
    size_t i = 0;
    while (i < length && ((position + i) & 0xFF) != 0) {
        to[i] = from[i] ^ maskByte(position + i);
        ++i;
    }
    for (; i + 256 <= length; i += 256) {
        uint64_t high = MaskPattern::pageHigh(position + i);
        for (int w = 0; w < 32; ++w) {
            uint64_t v;
            std::memcpy(&v, from + i + w * 8, 8);
            v ^= maskPage.words[w] ^ high;
            std::memcpy(to + i + w * 8, &v, 8);
        }
    }
    for (; i < length; ++i)
        to[i] = from[i] ^ maskByte(position + i);
}

void positionMask(uint8_t* data, uint64_t position, size_t length) {
    positionMaskInto(data, data, position, length);
}

bool sealSectors(BlockCipher& cipher, const uint8_t* plain, uint8_t* stored, uint64_t position,
                 size_t length) {
    if (!encryptRange(cipher, plain, stored, length))
        return false;
    positionMask(stored, position, length);
    return true;
}

bool openSectors(BlockCipher& cipher, uint8_t* data, uint64_t position, size_t length) {
    uint32_t unit = cipher.blockSize() ? cipher.blockSize() : 1;
    if (length % unit != 0)
        return false; // refuse before masking so a rejected buffer stays as it was
    positionMask(data, position, length);
    return decryptRange(cipher, data, data, length);
}

// A chunk at a time, unmasked on its way from the stored bytes and decrypted while it is still
// in the first-level cache: one pass over memory where a copy first made three.
bool openSectorsFrom(BlockCipher& cipher, const uint8_t* stored, uint8_t* plain,
                     uint64_t position, size_t length) {
    if (stored == plain)
        return openSectors(cipher, plain, position, length);
    const size_t unit = cipher.blockSize() ? cipher.blockSize() : 1;
    if (length % unit != 0)
        return false;
    const size_t chunk = unit >= 4096 ? unit : 4096 / unit * unit;
    bool ok = true;
    for (size_t at = 0; at < length; at += chunk) {
        const size_t n = length - at < chunk ? length - at : chunk;
        positionMaskInto(stored + at, plain + at, position + at, n);
        ok = decryptRange(cipher, plain + at, plain + at, n) && ok; // every chunk is opened
    }
    return ok;
}

} // namespace Driver
