// The one rule a new password must meet, wherever it is set: the creation wizard, the
// change-password dialog, `quorlin create` and `quorlin passwd`. No widgets, so every front end
// judges alike.
#pragma once

#include <cstddef>
#include <string>

namespace PelkContainers {

inline constexpr size_t kMinimumPasswordLength = 8;

// Characters (UTF-8 code points), not bytes: a password of 8 accented letters is 8 long.
size_t passwordLength(const std::string& utf8);

enum class tPasswordStrength { Acceptable, Empty, TooShort };

// Not empty, and at least 8 characters unless the user allows weak passwords. An unencrypted
// container (cipher "None") needs no password at all.
tPasswordStrength checkPasswordStrength(const std::string& password, bool allowWeak,
                                        bool encrypted = true);

// The English message for a refusal (empty for Acceptable), shown through translate.
const char* passwordStrengthMessage(tPasswordStrength strength);

} // namespace PelkContainers
