// Handles to host objects, and waiting on them.
#pragma once

#include "win32/Types.h"

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

BOOL CloseHandle(HANDLE handle);
// Events and mutexes. A mutex whose owner thread or process ended without releasing it is
// handed to the next waiter with WAIT_ABANDONED.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
