// The tools' built-in values, read as settings: the defaults keep files and messages made
// by earlier builds readable; the desktop's settings store (or a test, or a CLI option) may
// put other values in their place.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace PelkTools {

using tFileKeyBase = std::array<uint8_t, 56>;

struct tToolSettings {
    // Stands for an empty password of the text encrypter.
    std::string textDefaultPassword;
    // Hashed in place of an empty password of the file encryption tool.
    std::string fileDefaultPassword;
    // Mixed into every file key; files decrypt only with the base they were made with.
    tFileKeyBase fileKeyBase{};
};

tToolSettings defaultToolSettings();

// The values in force: the source's if one is set, else the defaults.
tToolSettings toolSettings();

// null restores the defaults.
using tToolSettingsSource = std::function<tToolSettings()>;
void setToolSettingsSource(tToolSettingsSource source);

} // namespace PelkTools
