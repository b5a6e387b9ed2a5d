// The one Run value that lives outside the hive: the desktop's autostart entry.
#pragma once

#include "RegistryBackend.h"

#include <optional>
#include <string>

namespace Win32Registry::Autostart {

bool isAutostartValue(Hive hive, const std::string& keyPath, const char* valueName);
std::string desktopFile();         // $XDG_CONFIG_HOME/autostart/Quorlin.desktop
std::optional<std::string> read(); // the command line of the Exec line, if the entry exists
uint32_t write(const std::string& commandLine);
uint32_t remove();

} // namespace Win32Registry::Autostart
