// The driver's load entry, as the system calls it.
#pragma once

#include "kernel/Kernel.h"

extern "C" NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath);
