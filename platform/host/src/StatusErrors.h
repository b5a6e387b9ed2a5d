// NTSTATUS of a request, as the Windows error code GetLastError gives user mode.
#pragma once

#include <cstdint>

namespace Host {

uint32_t errorFromStatus(int32_t status);

} // namespace Host
