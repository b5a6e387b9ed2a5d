/*
 * Copies between this process and another pid with process_vm_readv and process_vm_writev. Each
 * copy loops through transfer, because a call may move fewer bytes than asked, and resumes at the
 * first byte not yet copied.
 */
#include "ProcessMemory.h"

#include <sys/uio.h>

namespace Host::ProcessMemory {

namespace {
// Adds each call's count to `done` until `length` is reached. A zero or negative count, from an
// error or from no progress, fails the whole copy, so a partly done copy still returns false.
template <typename Call> bool transfer(size_t length, Call call) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = call(done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

bool read(pid_t pid, uint64_t address, void* destination, size_t length) {
    // Address 0 is refused unless nothing is to be copied. A zero length returns true without any
    // system call.
    if (length && address == 0) {
        return false;
    }
    return transfer(length, [&](size_t done) {
        struct iovec local {
            static_cast<char*>(destination) + done, length - done
        };
        struct iovec remote {
            reinterpret_cast<void*>(address + done), length - done
        };
        return process_vm_readv(pid, &local, 1, &remote, 1, 0);
    });
}

bool write(pid_t pid, uint64_t address, const void* source, size_t length) {
    if (length && address == 0) {
        return false;
    }
    return transfer(length, [&](size_t done) {
        struct iovec local {
            const_cast<char*>(static_cast<const char*>(source)) + done, length - done
        };
        struct iovec remote {
            reinterpret_cast<void*>(address + done), length - done
        };
        return process_vm_writev(pid, &local, 1, &remote, 1, 0);
    });
}

} // namespace Host::ProcessMemory
