// Process-wide odds and ends.
#pragma once

#include "win32/Types.h"

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
DWORD GetTickCount(); // milliseconds since boot, wrapping after 49.7 days
void Sleep(DWORD milliseconds);
