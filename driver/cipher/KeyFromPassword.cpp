/*
 * Unmasks the 56-byte stored key with the SHA-256 digest of the password, then keys the cipher
 * with its first keyLength bytes.
 */
#include "cipher/BlockCipher.h"
#include "cipher/SecureWipe.h"
#include "cipher/sha256/Sha256.h"

#include <cstring>

namespace Driver {

namespace {
constexpr char DefaultPassword[] = "PelkNova";
}

bool keyFromPassword(BlockCipher& cipher, const char* password, const uint8_t* storedKey) {
    if (password == nullptr || *password == '\0')
        password = DefaultPassword;
    Sha256::Digest digest = Sha256::digest(password, std::strlen(password));
    KeyBytes<StoredKeyLength> key;
    for (size_t j = 0; j < StoredKeyLength; ++j)
        key[j] = static_cast<uint8_t>((storedKey[j] ^ digest[j % Sha256::DigestSize]) + j);
    secureWipe(digest.data(), digest.size());
    return cipher.setKey(key.data(), cipher.keyLength);
}

} // namespace Driver
