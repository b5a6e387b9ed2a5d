// Copies between the host and a client's address space (the client's pid from SO_PEERCRED).
// A bad address fails the copy, never the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace Host::ProcessMemory {

bool read(pid_t pid, uint64_t address, void* destination, size_t length);
bool write(pid_t pid, uint64_t address, const void* source, size_t length);

} // namespace Host::ProcessMemory
