// The calling thread's last error.
#pragma once

#include "win32/Types.h"

DWORD GetLastError();
void SetLastError(DWORD error);
