// The driver's load entry and unload routine.
#include "DriverInstance.h"
#include "Pool.h"

#include "cipher/BlockCipher.h"
#include "kernel/Kernel.h"

namespace Driver {
namespace {

DRIVER_OBJECT* driverObject = nullptr;

void* cipherAllocate(size_t size) noexcept {
    return poolAllocate(size);
}
void cipherRelease(void* block) noexcept {
    poolFree(block);
}

NTSTATUS dispatchRequest(DEVICE_OBJECT* device, IRP* irp) {
    return driverInstance->dispatch(device, irp);
}

// The instance is deleted before the allocator is reset, so ciphers freed during teardown still go
// back to the pool.
void destroyInstance() {
    poolDelete(driverInstance);
    driverInstance = nullptr;
    resetCipherAllocator();
}

void unloadDriver(DRIVER_OBJECT*) {
    if (driverInstance == nullptr)
        return;
    // The instance is stopped before it is destroyed.
    driverInstance->stop();
    destroyInstance();
    driverObject = nullptr;
}

// Each listed major function is routed to dispatchRequest; all others keep the system default.
constexpr UCHAR DispatchedFunctions[] = {
    IRP_MJ_CREATE,   IRP_MJ_CLOSE,          IRP_MJ_CLEANUP,        IRP_MJ_READ,
    IRP_MJ_WRITE,    IRP_MJ_FLUSH_BUFFERS,  IRP_MJ_DEVICE_CONTROL, IRP_MJ_INTERNAL_DEVICE_CONTROL,
    IRP_MJ_SHUTDOWN, IRP_MJ_SYSTEM_CONTROL,
};

} // namespace
} // namespace Driver

extern "C" __attribute__((visibility("default"))) NTSTATUS
DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath) {
    using namespace Driver;
    driverObject = driver;
    // Ciphers live in the driver's pool while it is loaded.
    setCipherAllocator(CipherAllocator{cipherAllocate, cipherRelease});

    // Created after the allocator is set, so any cipher the instance makes comes from the pool.
    driverInstance = poolNew<DriverInstance>(driver);
    if (driverInstance == nullptr) {
        resetCipherAllocator();
        driverObject = nullptr;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Dispatch and unload are installed only once the instance exists, since dispatchRequest
    // dereferences it.
    for (UCHAR function : DispatchedFunctions)
        driver->MajorFunction[function] = dispatchRequest;
    driver->DriverUnload = unloadDriver;

    NTSTATUS status = driverInstance->start(registryPath);
    // When start fails, the instance is torn down here, and a later unload returns early because
    // driverInstance is null.
    if (!NT_SUCCESS(status)) {
        destroyInstance();
        driverObject = nullptr;
    }
    return status;
}
