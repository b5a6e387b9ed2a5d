// Named and unnamed events and mutexes. Names starting with "Global\" are shared by every
// account; other names (and "Local\" ones) are per account. An existing name on create gives a
// handle to the existing object with ERROR_ALREADY_EXISTS.
#pragma once

#include "win32/Types.h"

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
HANDLE OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// Not in the Windows API: WaitForSingleObject on an event, also telling the account (uid) whose
// SetEvent the wait took; (DWORD)-1 when it is not known. A server learns its client from
// this, never from what the client wrote.
DWORD WaitForEventFrom(HANDLE event, DWORD milliseconds, DWORD* setByUid);
