// A point where tests can hold a volume's worker while it serves a request (with the store
// in use), to show what happens to requests behind it. Unset in normal use.
#pragma once

#include <cstdint>

namespace Driver {

using ServeHook = void (*)(int32_t volumeNumber);
void setServeHook(ServeHook hook);

} // namespace Driver
