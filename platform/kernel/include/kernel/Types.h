// Basic NT-style scalar types used throughout the kernel layer (64-bit Linux shapes).
#pragma once

#include <cstddef>
#include <cstdint>

using NTSTATUS = int32_t;
using BOOLEAN = uint8_t;
using CHAR = char;
using CCHAR = char;
using UCHAR = uint8_t;
using WCHAR = char16_t;
using SHORT = int16_t;
using CSHORT = int16_t;
using USHORT = uint16_t;
using LONG = int32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using SIZE_T = size_t;
using PVOID = void*;
using HANDLE = void*;
using PHANDLE = HANDLE*;
using KIRQL = uint8_t;
using PKIRQL = KIRQL*;
using KPRIORITY = int32_t;
using ACCESS_MASK = uint32_t;

#ifndef TRUE
// Guarded so that a definition made earlier by another header is kept instead of redefined.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// LowPart and HighPart overlay the low and high halves of QuadPart on a little-endian target: a
// QuadPart of -1 reads as LowPart 0xFFFFFFFF and HighPart -1. The timeouts of the wait calls are
// passed in QuadPart.
union LARGE_INTEGER {
    struct {
        uint32_t LowPart;
        int32_t HighPart;
    };
    int64_t QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    uintptr_t Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

// One byte wide, and passed through the wait calls.
enum KPROCESSOR_MODE : uint8_t { KernelMode = 0, UserMode = 1 };

// Only these two wait reasons are defined for KeWaitForSingleObject callers.
enum KWAIT_REASON : uint32_t { Executive = 0, UserRequest = 6 };

// IRQL levels are recorded by the spin-lock calls but change no scheduling.
constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;

// Access rights (the usual bit values).
constexpr ACCESS_MASK DELETE = 0x00010000;
constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
constexpr ACCESS_MASK MAXIMUM_ALLOWED = 0x02000000;
constexpr ACCESS_MASK GENERIC_READ = 0x80000000;
constexpr ACCESS_MASK GENERIC_WRITE = 0x40000000;
constexpr ACCESS_MASK GENERIC_EXECUTE = 0x20000000;
constexpr ACCESS_MASK GENERIC_ALL = 0x10000000;
constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;
constexpr ACCESS_MASK FILE_APPEND_DATA = 0x0004;
constexpr ACCESS_MASK FILE_ANY_ACCESS = 0;
constexpr ACCESS_MASK FILE_READ_ACCESS = 0x0001;
constexpr ACCESS_MASK FILE_WRITE_ACCESS = 0x0002;
constexpr ACCESS_MASK KEY_QUERY_VALUE = 0x0001;
constexpr ACCESS_MASK KEY_SET_VALUE = 0x0002;
constexpr ACCESS_MASK KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr ACCESS_MASK KEY_NOTIFY = 0x0010;
// Includes KEY_QUERY_VALUE, KEY_ENUMERATE_SUB_KEYS and KEY_NOTIFY (1 | 8 | 0x10 = 0x19), plus the
// 0x00020000 bit.
constexpr ACCESS_MASK KEY_READ = 0x00020019;
constexpr ACCESS_MASK KEY_WRITE = 0x00020006;
constexpr ACCESS_MASK KEY_ALL_ACCESS = 0x000F003F;
constexpr ACCESS_MASK THREAD_ALL_ACCESS = 0x001FFFFF;

#ifndef FIELD_OFFSET
#define FIELD_OFFSET(type, field) offsetof(type, field)
#endif
#ifndef CONTAINING_RECORD
// Steps back from a pointer to an embedded field to its enclosing record; a field at offset 16
// whose address is 0x1010 gives a record at 0x1000. This is how a LIST_ENTRY inside a driver
// structure leads back to that structure.
#define CONTAINING_RECORD(address, type, field)                                                    \
    (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))
#endif
#ifndef UNREFERENCED_PARAMETER
// The cast to void marks the parameter as used, so unused-parameter warnings stay quiet.
#define UNREFERENCED_PARAMETER(p) static_cast<void>(p)
#endif
