// What the system has mounted, as the container operations need to know it: a container that is
// mounted must not be rewritten under its volume, and letters in use are shown as busy.
#pragma once

#include <cstdint>
#include <string>

namespace PelkContainers {

// True when a mounted disk is served from this file (the same file under any name).
bool containerIsMounted(const std::string& path);

// Bit i set: letter 'A' + i is in use.
uint32_t lettersInUse();

} // namespace PelkContainers
