// Pieces the kernel layer's source files share; not part of the public API.
#pragma once

#include "kernel/Faults.h"
#include "kernel/Status.h"

#include <memory>
#include <string>
#include <string_view>

namespace Kernel {

// Anything a handle can stand for (files, keys, threads). Dropping the last reference releases
// the underlying resource.
class HandleObject {
public:
    virtual ~HandleObject() = default;
};

HANDLE insertHandle(std::shared_ptr<HandleObject> object);
std::shared_ptr<HandleObject> lookupHandle(HANDLE handle);
std::shared_ptr<HandleObject> removeHandle(HANDLE handle);

template <typename T> std::shared_ptr<T> lookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}

// True when a failure was requested at this point (and uses one request up).
bool consumeFault(FaultPoint point);

// Appends one line to the debug sink as it is.
void appendDebugLine(std::string line);

// `\\.\X`, `\DosDevices\X` and `\GLOBAL??\X` written as `\??\X`; other names as they are.
std::u16string canonicalObjectName(std::u16string_view name);

} // namespace Kernel
