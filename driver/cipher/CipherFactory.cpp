/*
 * Turns a cipher id into a new, unkeyed cipher object. Each case uses the non-throwing operator
 * new, so a short allocator gives a null pointer instead of an exception. An unknown id also gives
 * null, and the caller keys the object afterwards.
 */
#include "cipher/BlockCipher.h"
#include "cipher/aes/Aes256.h"
#include "cipher/blowfish/Blowfish.h"
#include "cipher/cast256/Cast256.h"
#include "cipher/gost/Gost.h"
#include "cipher/twofish/Twofish.h"
#include "shared/CipherIds.h"

#include <new>

namespace Driver {

CipherPtr createCipher(uint32_t id) {
    switch (id) {
    case CipherIds::Aes256:
        return CipherPtr(new (std::nothrow) Driver::Aes256());
    case CipherIds::GostSimple:
        return CipherPtr(new (std::nothrow) Gost(Gost::Mode::Simple));
    case CipherIds::GostGamma:
        return CipherPtr(new (std::nothrow) Gost(Gost::Mode::Gamma));
    case CipherIds::GostGammaBackLink:
        return CipherPtr(new (std::nothrow) Gost(Gost::Mode::GammaBackLink));
    // Both Blowfish variants are one class with a different id and the key length later passed to
    // setKey: 32 or 56 bytes.
    case CipherIds::Blowfish256:
        return CipherPtr(new (std::nothrow) Blowfish(CipherIds::Blowfish256, 32));
    case CipherIds::Blowfish448:
        return CipherPtr(new (std::nothrow) Blowfish(CipherIds::Blowfish448, 56));
    case CipherIds::Twofish256:
        return CipherPtr(new (std::nothrow) Twofish());
    case CipherIds::Cast256:
        return CipherPtr(new (std::nothrow) Driver::Cast256());
    default:
        return nullptr;
    }
}

} // namespace Driver
