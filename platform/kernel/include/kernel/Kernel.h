// The NT-style kernel API that drivers are written against (our own, small implementation).
#pragma once

#include "kernel/CallerMemory.h"
#include "kernel/Debug.h"
#include "kernel/Faults.h"
#include "kernel/Files.h"
#include "kernel/IoManager.h"
#include "kernel/Irp.h"
#include "kernel/Objects.h"
#include "kernel/Pool.h"
#include "kernel/Registry.h"
#include "kernel/Status.h"
#include "kernel/Strings.h"
#include "kernel/Sync.h"
#include "kernel/Threads.h"
#include "kernel/Types.h"
