// The key of an encrypted file: SHA-256 of the password, mixed with the key base.
#pragma once

#include "CryptoProvider.h"
#include "ToolSettings.h"

#include <memory>
#include <string>

namespace PelkTools {

// A Blowfish provider keyed for the file tool; null only when memory is short. An empty
// password hashes the settings' default file password instead.
std::unique_ptr<PelkUtilities::CCryptoBlowfish> setFileKey(const std::string& password,
                                                           const tToolSettings& settings);
std::unique_ptr<PelkUtilities::CCryptoBlowfish> setFileKey(const std::string& password);

// The 56 key bytes before the provider takes its first 32 (for tests and the format's own
// writers): key[i] = (D[i mod 32] XOR B[i]) + i.
void fileKeyBytes(const std::string& password, const tToolSettings& settings, uint8_t* key56);

} // namespace PelkTools
