// The effective password: a typed password combined with a secret keyfile.
#pragma once

#include <string>

namespace PelkContainers {

constexpr size_t KeyfilePasswordLength = 32;

// The password unchanged when keyfilePath is empty, names no file, or the file is empty or
// unreadable; otherwise 32 non-zero characters made from the keyfile's hashed blocks and the
// password. The caller wipes the result after use.
std::string deriveKeyfilePassword(const std::string& password, const std::string& keyfilePath);

} // namespace PelkContainers
