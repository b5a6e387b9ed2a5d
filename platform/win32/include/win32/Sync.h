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

// Not in the Windows API. SetEventSaying: SetEvent that also hands `bytes` (4096 at most) to
// the wait that takes the signal. WaitForEventFrom: WaitForSingleObject on an event, also
// telling the account (uid) whose set the wait took ((DWORD)-1 when not known) and what it said
// (up to `size` bytes into `said`, their count in `saidLength`). A server learns its client and
// the client's words from these, never from memory that every member may write.
BOOL SetEventSaying(HANDLE event, const void* bytes, DWORD length);
DWORD WaitForEventFrom(HANDLE event, DWORD milliseconds, DWORD* setByUid, void* said = nullptr,
                       DWORD size = 0, DWORD* saidLength = nullptr);
