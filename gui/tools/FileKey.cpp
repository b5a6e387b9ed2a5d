/*
 * Derives the file tool's key and keys a fresh Blowfish provider with it. The SHA-256 digest of
 * the password, or of the default file password when the password is empty, is mixed byte by byte
 * with the settings' key base.
 */
#include "FileKey.h"

#include "cipher/SecureWipe.h"
#include "cipher/sha256/Sha256.h"

namespace PelkTools {

void fileKeyBytes(const std::string& password, const tToolSettings& settings, uint8_t* key56) {
    const std::string& hashed = password.empty() ? settings.fileDefaultPassword : password;
    Driver::Sha256::Digest digest = Driver::Sha256::digest(hashed.data(), hashed.size());
    // The digest repeats every 32 bytes and the sum wraps at 8 bits. For i = 40 this gives key[40]
    // = (D[8] XOR B[40]) + 40.
    for (size_t i = 0; i < settings.fileKeyBase.size(); ++i)
        key56[i] = static_cast<uint8_t>((digest[i % digest.size()] ^ settings.fileKeyBase[i]) + i);
    Driver::secureWipe(digest.data(), digest.size());
}

std::unique_ptr<PelkUtilities::CCryptoBlowfish> setFileKey(const std::string& password,
                                                           const tToolSettings& settings) {
    auto provider = std::make_unique<PelkUtilities::CCryptoBlowfish>();
    Driver::KeyBytes<56> key;
    fileKeyBytes(password, settings, key.data());
    // A key that the provider refuses yields null, so no unkeyed provider is ever returned.
    if (!provider->setKey(key.data(), provider->keyLength()))
        return nullptr;
    return provider;
}

std::unique_ptr<PelkUtilities::CCryptoBlowfish> setFileKey(const std::string& password) {
    return setFileKey(password, toolSettings());
}

} // namespace PelkTools
