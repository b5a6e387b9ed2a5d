// System threads (std::thread underneath) with a handle that can be waited on and closed, and
// a recorded priority. Thread handles live in the one handle table (ZwClose closes any handle).
#pragma once

#include "kernel/Objects.h"
#include "kernel/Sync.h"

#include <cstddef>

namespace Kernel {
class SystemThread;
}

// A thread object; its header is signaled when the thread has ended.
struct KTHREAD {
    DISPATCHER_HEADER Header;
    Kernel::SystemThread* Thread; // null for threads the kernel layer did not start
    KPRIORITY Priority;
};
using PKTHREAD = KTHREAD*;
using ETHREAD = KTHREAD;
using PETHREAD = KTHREAD*;

struct CLIENT_ID {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
};
using PCLIENT_ID = CLIENT_ID*;

using KSTART_ROUTINE = void(void* startContext);
using PKSTART_ROUTINE = KSTART_ROUTINE*;

struct OBJECT_TYPE;
using POBJECT_TYPE = OBJECT_TYPE*;
extern POBJECT_TYPE* PsThreadType;

constexpr KPRIORITY LOW_PRIORITY = 0;
constexpr KPRIORITY LOW_REALTIME_PRIORITY = 16;
constexpr KPRIORITY HIGH_PRIORITY = 31;

// The process handle, object attributes and client id may be null.
NTSTATUS PsCreateSystemThread(HANDLE* threadHandle, ACCESS_MASK desiredAccess,
                              OBJECT_ATTRIBUTES* objectAttributes, HANDLE processHandle,
                              CLIENT_ID* clientId, PKSTART_ROUTINE startRoutine,
                              void* startContext);
// Ends the calling system thread (by unwinding its stack back to the kernel layer, so the
// start routine must let exceptions pass). From any other thread: STATUS_INVALID_PARAMETER.
NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus);

PKTHREAD KeGetCurrentThread();
PETHREAD PsGetCurrentThread();
KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority); // returns the old one
KPRIORITY KeQueryPriorityThread(PKTHREAD thread);

// A referenced pointer to the thread of a thread handle (objectType may be null or
// *PsThreadType). Release it with ObDereferenceObject.
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess,
                                   POBJECT_TYPE objectType, KPROCESSOR_MODE accessMode,
                                   void** object, void* handleInformation);
void ObDereferenceObject(void* object);
#define ObfDereferenceObject ObDereferenceObject

// Waits for a thread handle. STATUS_SUCCESS, STATUS_TIMEOUT or STATUS_INVALID_HANDLE.
NTSTATUS ZwWaitForSingleObject(HANDLE handle, BOOLEAN alertable, LARGE_INTEGER* timeout);

namespace Kernel {

// Started system threads that have not yet ended.
size_t liveSystemThreads();
// The exit status of an ended thread (STATUS_PENDING while it runs).
NTSTATUS threadExitStatus(HANDLE threadHandle);

} // namespace Kernel
