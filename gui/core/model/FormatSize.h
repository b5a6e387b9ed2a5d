// Byte counts as people read them: "512 bytes", "1.50 KB", "1024.00 MB", "2.00 GB".
#pragma once

#include <cstdint>
#include <string>

namespace QuorlinCore {

std::string formatSize(int64_t bytes);

} // namespace QuorlinCore
