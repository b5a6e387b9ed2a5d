// Mounting a container file with a password, the way the command line does it: every key slot
// is tried; the disk gets the slot's own letter or the first free one.
#pragma once

#include <cstdint>
#include <string>

namespace QuorlinCore {

// False with the drive-control error code in `error`.
bool mountContainerFile(const std::string& path, const char* password, bool readOnly,
                        uint32_t& error);

} // namespace QuorlinCore
