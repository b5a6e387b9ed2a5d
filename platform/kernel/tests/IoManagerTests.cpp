// The I/O manager against a tiny driver defined here: loading, opens, every buffer method,
// pending completion from another thread, cancellation and unloading.
#include "kernel/Kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Control codes the test driver answers, all for device type 0x8000 with any access: three
// buffered (echo, pend, no completion), one METHOD_NEITHER and one METHOD_OUT_DIRECT.
constexpr ULONG IOCTL_ECHO = CTL_CODE(0x8000, 1, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_NEITHER = CTL_CODE(0x8000, 2, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_PEND = CTL_CODE(0x8000, 3, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_NO_COMPLETE = CTL_CODE(0x8000, 4, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_OUT_DIRECT = CTL_CODE(0x8000, 5, METHOD_OUT_DIRECT, FILE_ANY_ACCESS);
// Written into each device extension by makeDevice; dispatch refuses any device without it.
constexpr uint32_t extensionMagic = 0x4B544553;

// One dispatch call: the device and the major function.
struct Call {
    DEVICE_OBJECT* device;
    UCHAR major;
};

// What the test driver saw; reset by the fixture.
struct DriverLog {
    std::mutex lock;
    std::vector<Call> calls;
    IRP* pending = nullptr; // under the cancel spin lock
    // Set by cancelRoutine and read by the tests without taking the lock.
    std::atomic<int> cancelRoutineCalls{0};
    std::atomic<bool> cancelFlagSeen{false};
    // System address the driver last got from an MDL, compared with the caller's buffer.
    void* mapped = nullptr;
    std::vector<uint8_t> written;
    // What a METHOD_NEITHER request carried: the caller's context, its raw input and output
    // addresses, and the string read from the input.
    Kernel::CallerContext caller;
    void* type3 = nullptr;
    void* userBuffer = nullptr;
    std::string neitherText;
    DEVICE_OBJECT* ioDevice = nullptr;
    DEVICE_OBJECT* exclusiveDevice = nullptr;

    // Counts logged calls of one major function under the lock, since dispatch appends under the
    // same lock.
    size_t count(UCHAR major) {
        std::lock_guard guard(lock);
        return std::count_if(calls.begin(), calls.end(),
                             [&](const Call& c) { return c.major == major; });
    }
    size_t total() {
        std::lock_guard guard(lock);
        return calls.size();
    }
};

// Points at the current fixture's log from SetUp to TearDown, which is how the driver callbacks
// reach it.
DriverLog* logOf = nullptr;

// Sets status and information, then completes the IRP; returning the status lets dispatch paths
// end with a single return.
NTSTATUS complete(IRP* irp, NTSTATUS status, uintptr_t information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Runs with the cancel spin lock held; it clears the parked IRP and releases the lock at the IRQL
// saved in the IRP before completing, so completion happens outside the lock.
void cancelRoutine(DEVICE_OBJECT*, IRP* irp) {
    logOf->cancelRoutineCalls += 1;
    logOf->cancelFlagSeen = irp->Cancel != FALSE;
    logOf->pending = nullptr;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    complete(irp, STATUS_CANCELLED);
}

// The driver's worker side: completes the parked request from another thread.
bool completePending(NTSTATUS status, uintptr_t information) {
    // Takes the parked IRP and clears its cancel routine under the cancel spin lock, so a
    // concurrent cancel cannot also complete it; returns false when nothing is parked.
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    IRP* irp = logOf->pending;
    logOf->pending = nullptr;
    if (irp != nullptr)
        IoSetCancelRoutine(irp, nullptr);
    IoReleaseCancelSpinLock(irql);
    if (irp == nullptr)
        return false;
    complete(irp, status, information);
    return true;
}

NTSTATUS deviceControl(IRP* irp, IO_STACK_LOCATION* stack) {
    const auto& p = stack->Parameters.DeviceIoControl;
    switch (p.IoControlCode) {
    case IOCTL_ECHO: {
        auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
        // Reverses the shared prefix of input and output in the system buffer; with 6 bytes in and
        // 16 out, n is 6.
        const ULONG n = std::min(p.InputBufferLength, p.OutputBufferLength);
        std::reverse(buffer, buffer + n);
        // Bytes past the reported length must not reach the caller.
        std::memset(buffer + n, 0xEE, p.OutputBufferLength - n);
        return complete(irp, STATUS_SUCCESS, n);
    }
    case IOCTL_NEITHER: {
        // Records what METHOD_NEITHER passes through unchanged: the caller's context and the
        // caller's own buffer addresses.
        logOf->caller = irp->Caller;
        logOf->type3 = p.Type3InputBuffer;
        logOf->userBuffer = irp->UserBuffer;
        // Reads up to 64 bytes, terminator included, from the caller's input address, then writes
        // "OK" and its terminator, 3 bytes, to the caller's output.
        NTSTATUS status = Kernel::readCallerString(
            irp, reinterpret_cast<uintptr_t>(p.Type3InputBuffer), 64, logOf->neitherText);
        if (NT_SUCCESS(status))
            status = Kernel::writeCallerMemory(irp, reinterpret_cast<uintptr_t>(irp->UserBuffer),
                                               "OK", 3);
        // Information is 3 only on success; a bad address completes the IRP with the failure
        // status from the caller-memory helper.
        return complete(irp, status, NT_SUCCESS(status) ? 3 : 0);
    }
    case IOCTL_PEND: {
        // Marks the IRP pending, then parks it and sets the cancel routine under the spin lock, so
        // completePending and a cancel see a consistent pending pointer.
        IoMarkIrpPending(irp);
        KIRQL irql;
        IoAcquireCancelSpinLock(&irql);
        logOf->pending = irp;
        IoSetCancelRoutine(irp, cancelRoutine);
        IoReleaseCancelSpinLock(irql);
        return STATUS_PENDING;
    }
    case IOCTL_NO_COMPLETE:
        return STATUS_SUCCESS; // a driver fault: returns without completing
    case IOCTL_OUT_DIRECT: {
        // A failed mapping gives null, which the driver reports as STATUS_INSUFFICIENT_RESOURCES.
        void* out = MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority);
        if (out == nullptr)
            return complete(irp, STATUS_INSUFFICIENT_RESOURCES);
        logOf->mapped = out;
        // Fills the whole output length through the mapped system address.
        std::memset(out, 0x5A, p.OutputBufferLength);
        return complete(irp, STATUS_SUCCESS, p.OutputBufferLength);
    }
    default:
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS dispatch(DEVICE_OBJECT* device, IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    {
        std::lock_guard guard(logOf->lock);
        logOf->calls.push_back({device, stack->MajorFunction});
    }
    // Every device made by makeDevice carries the magic; any other device fails with
    // STATUS_UNSUCCESSFUL.
    if (*static_cast<uint32_t*>(device->DeviceExtension) != extensionMagic)
        return complete(irp, STATUS_UNSUCCESSFUL);
    switch (stack->MajorFunction) {
    case IRP_MJ_READ:
    case IRP_MJ_WRITE: {
        const ULONG length = stack->Parameters.Read.Length;
        // Read and write need an MDL whose byte count equals the requested length; both majors use
        // the Read parameters.
        if (irp->MdlAddress == nullptr || MmGetMdlByteCount(irp->MdlAddress) != length)
            return complete(irp, STATUS_INVALID_PARAMETER);
        auto* data = static_cast<uint8_t*>(
            MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
        if (data == nullptr)
            return complete(irp, STATUS_INSUFFICIENT_RESOURCES);
        logOf->mapped = data;
        const int64_t offset = stack->Parameters.Read.ByteOffset.QuadPart;
        if (stack->MajorFunction == IRP_MJ_READ) {
            for (ULONG i = 0; i < length; ++i)
                data[i] = static_cast<uint8_t>(offset + i);
        } else {
            logOf->written.assign(data, data + length);
        }
        return complete(irp, STATUS_SUCCESS, length);
    }
    case IRP_MJ_DEVICE_CONTROL:
        return deviceControl(irp, stack);
    default:
        // Create, close and cleanup simply succeed.
        return complete(irp, STATUS_SUCCESS);
    }
}

NTSTATUS makeDevice(DRIVER_OBJECT* driver, const char16_t* name, const char16_t* link, ULONG type,
                    BOOLEAN exclusive, DEVICE_OBJECT** out) {
    UNICODE_STRING deviceName;
    UNICODE_STRING linkName;
    RtlInitUnicodeString(&deviceName, name);
    RtlInitUnicodeString(&linkName, link);
    // The extension holds four uint32_t values, the first being the magic; a failed create returns
    // before *out is used.
    NTSTATUS status =
        IoCreateDevice(driver, sizeof(uint32_t) * 4, &deviceName, type, 0, exclusive, out);
    if (!NT_SUCCESS(status))
        return status;
    *static_cast<uint32_t*>((*out)->DeviceExtension) = extensionMagic;
    // The status of creating the link becomes the result.
    return IoCreateSymbolicLink(&linkName, &deviceName);
}

// Deletes both links and then every device of the driver; it also cleans up when the entry fails
// part-way.
void unload(DRIVER_OBJECT* driver) {
    for (const char16_t* link : {u"\\??\\KTestIo", u"\\??\\KTestExcl"}) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, link);
        IoDeleteSymbolicLink(&name);
    }
    while (driver->DeviceObject != nullptr)
        IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS testDriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
    // The I/O device is shared and uses direct I/O, so its reads and writes arrive with an MDL;
    // the second device is exclusive.
    NTSTATUS status = makeDevice(driver, u"\\Device\\KTestIo", u"\\??\\KTestIo", FILE_DEVICE_DISK,
                                 FALSE, &logOf->ioDevice);
    if (NT_SUCCESS(status)) {
        logOf->ioDevice->Flags |= DO_DIRECT_IO;
        status = makeDevice(driver, u"\\Device\\KTestExcl", u"\\??\\KTestExcl", FILE_DEVICE_UNKNOWN,
                            TRUE, &logOf->exclusiveDevice);
    }
    if (!NT_SUCCESS(status)) {
        unload(driver);
        return status;
    }
    // Registers dispatch only for these six majors; every other major stays unregistered, which
    // UnregisteredMajorFunctionNeverReachesTheDriver relies on.
    for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_CLEANUP, IRP_MJ_READ, IRP_MJ_WRITE,
                        IRP_MJ_DEVICE_CONTROL})
        driver->MajorFunction[major] = dispatch;
    driver->DriverUnload = unload;
    return STATUS_SUCCESS;
}

// Leaves a device and a link behind and fails.
NTSTATUS failingDriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
    DEVICE_OBJECT* device = nullptr;
    makeDevice(driver, u"\\Device\\KTestBroken", u"\\??\\KTestBroken", FILE_DEVICE_UNKNOWN, FALSE,
               &device);
    // The loader has to remove what this entry left and log it, as FailedEntryLeavesNothingBehind
    // checks.
    return STATUS_INSUFFICIENT_RESOURCES;
}

// True when any stored debug line contains text.
bool debugLineContains(const std::string& text) {
    for (const auto& line : Kernel::debugLines()) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

class IoManager : public ::testing::Test {
protected:
    void SetUp() override {
        logOf = &m_log;
        // Snapshot of outstanding pool allocations; TearDown requires the same total, so each test
        // must release everything the driver and I/O manager allocated.
        m_pool = Kernel::PoolStats::outstandingTotal();
        Kernel::clearDebugLines();
        // The driver object is named after the last component of this registry path, here
        // \Driver\KTest.
        ASSERT_EQ(STATUS_SUCCESS,
                  Kernel::loadDriver(testDriverEntry,
                                     u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\"
                                     u"KTest",
                                     &m_driver));
    }

    void TearDown() override {
        // Tests that unload the driver themselves set m_driver to null first.
        if (m_driver != nullptr) {
            EXPECT_EQ(STATUS_SUCCESS, Kernel::unloadDriver(m_driver));
        }
        // After unload, the device and its link must both be gone.
        EXPECT_FALSE(Kernel::deviceExists(u"\\Device\\KTestIo"));
        EXPECT_FALSE(Kernel::linkTarget(u"\\??\\KTestIo").has_value());
        EXPECT_EQ(m_pool, Kernel::PoolStats::outstandingTotal());
        Kernel::clearFaults();
        logOf = nullptr;
    }

    // Opens as this process and only expects success, so on failure the returned handle is simply
    // not open.
    Kernel::FileHandle open(const std::u16string& name) {
        Kernel::FileHandle handle;
        EXPECT_EQ(STATUS_SUCCESS, Kernel::openDevice(name, Kernel::CallerContext::self(), handle));
        return handle;
    }

    DriverLog m_log;
    DRIVER_OBJECT* m_driver = nullptr;
    size_t m_pool = 0;
};

TEST_F(IoManager, LoadNamesTheDriverAndFinishesInitialisation) {
    EXPECT_EQ(u"\\Driver\\KTest", Kernel::view(&m_driver->DriverName));
    // loadDriver clears DO_DEVICE_INITIALIZING on devices created during the entry.
    EXPECT_FALSE(m_log.ioDevice->Flags & DO_DEVICE_INITIALIZING);
    EXPECT_EQ(m_log.ioDevice, Kernel::findDevice(u"\\\\.\\KTestIo"));
}

TEST_F(IoManager, OpenAndCloseReachTheDriverInOrder) {
    {
        Kernel::FileHandle handle = open(u"\\\\.\\KTestIo");
        ASSERT_TRUE(handle.isOpen());
        EXPECT_EQ(m_log.ioDevice, handle.device());
        EXPECT_EQ(STATUS_SUCCESS, Kernel::closeDevice(handle));
        EXPECT_FALSE(handle.isOpen());
        // A second close of the same handle is refused.
        EXPECT_EQ(STATUS_INVALID_HANDLE, Kernel::closeDevice(handle));
    }
    std::lock_guard guard(m_log.lock);
    // Open sends create, and close sends cleanup then close, in that order.
    ASSERT_EQ(3u, m_log.calls.size());
    EXPECT_EQ(IRP_MJ_CREATE, m_log.calls[0].major);
    EXPECT_EQ(IRP_MJ_CLEANUP, m_log.calls[1].major);
    EXPECT_EQ(IRP_MJ_CLOSE, m_log.calls[2].major);
}

TEST_F(IoManager, HandleClosesItselfWhenDestroyed) {
    { Kernel::FileHandle handle = open(u"\\??\\KTestIo"); }
    EXPECT_EQ(1u, m_log.count(IRP_MJ_CLOSE));
}

TEST_F(IoManager, MissingAndInitialisingDevicesCannotBeOpened) {
    Kernel::FileHandle handle;
    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND,
              Kernel::openDevice(u"\\\\.\\KTestNothing", Kernel::CallerContext::self(), handle));
    // A device created after the driver entry stays closed until the driver clears the flag.
    DEVICE_OBJECT* late = nullptr;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Device\\KTestLate");
    ASSERT_EQ(STATUS_SUCCESS,
              IoCreateDevice(m_driver, 16, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &late));
    *static_cast<uint32_t*>(late->DeviceExtension) = extensionMagic;
    // A device still flagged as initialising exists but cannot be opened.
    EXPECT_EQ(STATUS_NO_SUCH_DEVICE,
              Kernel::openDevice(u"\\Device\\KTestLate", Kernel::CallerContext::self(), handle));
    late->Flags &= ~DO_DEVICE_INITIALIZING;
    EXPECT_EQ(STATUS_SUCCESS,
              Kernel::openDevice(u"\\Device\\KTestLate", Kernel::CallerContext::self(), handle));
    // The open handle closes only when it is destroyed, after this check.
    EXPECT_EQ(0u, m_log.count(IRP_MJ_CLOSE));
}

TEST_F(IoManager, ExclusiveDeviceAdmitsOneOpenHandle) {
    Kernel::FileHandle first = open(u"\\\\.\\KTestExcl");
    Kernel::FileHandle second;
    EXPECT_EQ(STATUS_ACCESS_DENIED,
              Kernel::openDevice(u"\\\\.\\KTestExcl", Kernel::CallerContext::self(), second));
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(1u, m_log.count(IRP_MJ_CREATE)); // the refused open never reached the driver
    // Closing the first handle frees the exclusive device for the next open.
    Kernel::closeDevice(first);
    EXPECT_EQ(STATUS_SUCCESS,
              Kernel::openDevice(u"\\\\.\\KTestExcl", Kernel::CallerContext::self(), second));

    // A shared device takes any number.
    Kernel::FileHandle a = open(u"\\\\.\\KTestIo");
    Kernel::FileHandle b = open(u"\\\\.\\KTestIo");
    EXPECT_TRUE(a.isOpen() && b.isOpen());
}

TEST_F(IoManager, BufferedControlCopiesInAndOnlyTheReportedLengthOut) {
    Kernel::FileHandle handle = open(u"\\\\.\\KTestIo");
    char in[] = "abcdef";
    char out[16];
    std::memset(out, 'x', sizeof out);
    uint32_t information = 0;
    ASSERT_EQ(STATUS_SUCCESS,
              Kernel::sendRequest(
                  handle, Kernel::Request::deviceControl(IOCTL_ECHO, in, 6, out, sizeof out),
                  &information));
    // Information is the reversed length, 6, and only those bytes are copied out, so the 0xEE fill
    // past them never reaches out.
    EXPECT_EQ(6u, information);
    EXPECT_EQ("fedcba", std::string(out, 6));
    EXPECT_EQ(std::string(10, 'x'), std::string(out + 6, 10));
    // The caller's input is untouched because the driver reversed the system buffer.
    EXPECT_STREQ("abcdef", in);
}

TEST_F(IoManager, NeitherMethodPassesCallerAddressesAndContext) {
    Kernel::CallerContext caller = Kernel::CallerContext::self();
    // The changed uid and gid show that the driver gets the context given at open, not the
    // process's own.
    caller.uid = 1234;
    caller.gid = 5678;
    Kernel::FileHandle handle;
    ASSERT_EQ(STATUS_SUCCESS, Kernel::openDevice(u"\\\\.\\KTestIo", caller, handle));
    char in[] = "container.qvc";
    char out[8] = {};
    uint32_t information = 0;
    ASSERT_EQ(STATUS_SUCCESS,
              Kernel::sendRequest(
                  handle,
                  Kernel::Request::deviceControl(IOCTL_NEITHER, in, sizeof in, out, sizeof out),
                  &information));
    // METHOD_NEITHER hands the caller's own addresses to the driver, not copies.
    EXPECT_EQ(static_cast<void*>(in), m_log.type3);
    EXPECT_EQ(static_cast<void*>(out), m_log.userBuffer);
    EXPECT_EQ(::getpid(), m_log.caller.pid);
    EXPECT_EQ(1234u, m_log.caller.uid);
    EXPECT_EQ(5678u, m_log.caller.gid);
    EXPECT_EQ("container.qvc", m_log.neitherText);
    EXPECT_STREQ("OK", out);
    EXPECT_EQ(3u, information);

    // A bad address in the record fails the request, it does not fault.
    EXPECT_EQ(STATUS_ACCESS_VIOLATION,
              Kernel::sendRequest(handle,
                                  Kernel::Request::deviceControl(IOCTL_NEITHER,
                                                                 reinterpret_cast<void*>(0x10), 8,
                                                                 out, sizeof out),
                                  &information));
}

TEST_F(IoManager, PendingRequestCompletesFromAnotherThread) {
    Kernel::FileHandle handle = open(u"\\\\.\\KTestIo");
    uint8_t out[4] = {};
    // startRequest returns without waiting, so the pending request can be inspected.
    auto request = Kernel::startRequest(
        handle, Kernel::Request::deviceControl(IOCTL_PEND, nullptr, 0, out, sizeof out));
    ASSERT_NE(nullptr, request);
    EXPECT_FALSE(request->done());
    // A short wait times out while the IRP is parked.
    EXPECT_FALSE(request->wait(std::chrono::milliseconds(20)));
    // The driver marked the IRP pending on its current stack location.
    EXPECT_TRUE(IoGetCurrentIrpStackLocation(request->irp())->Control & SL_PENDING_RETURNED);

    std::thread worker([] { completePending(STATUS_SUCCESS, 2); });
    // Blocks until the worker thread completes the IRP with information 2.
    request->wait();
    worker.join();
    EXPECT_TRUE(request->done());
    EXPECT_EQ(STATUS_SUCCESS, request->status());
    EXPECT_EQ(2u, request->information());
    EXPECT_TRUE(request->irp()->PendingReturned);
    EXPECT_FALSE(request->cancel()); // done: nothing left to cancel
    EXPECT_EQ(0, m_log.cancelRoutineCalls.load());
}

TEST_F(IoManager, CancelWhilePendingCallsTheCancelRoutine) {
    Kernel::FileHandle handle = open(u"\\\\.\\KTestIo");
    auto request = Kernel::startRequest(
        handle, Kernel::Request::deviceControl(IOCTL_PEND, nullptr, 0, nullptr, 0));
    ASSERT_FALSE(request->done());
    // cancel runs the cancel routine before it returns, since the count is already 1.
    EXPECT_TRUE(request->cancel());
    EXPECT_EQ(1, m_log.cancelRoutineCalls.load());
    // The IRP's Cancel flag was already set when the routine ran.
    EXPECT_TRUE(m_log.cancelFlagSeen);
    ASSERT_TRUE(request->wait(std::chrono::seconds(10)));
    EXPECT_EQ(STATUS_CANCELLED, request->status());
    // A second cancel finds nothing left to cancel and does not run the routine again.
    EXPECT_FALSE(request->cancel());
    EXPECT_EQ(1, m_log.cancelRoutineCalls.load());
    // The cancel spin lock was released: the worker side can still take it.
    EXPECT_FALSE(completePending(STATUS_SUCCESS, 0));
}

TEST_F(IoManager, CloseWaitsForRequestsInFlight) {
    Kernel::FileHandle handle = open(u"\\\\.\\KTestIo");
    auto request = Kernel::startRequest(
        handle, Kernel::Request::deviceControl(IOCTL_PEND, nullptr, 0, nullptr, 0));
    std::thread closer([&] { Kernel::closeDevice(handle); });
    // Polls for up to about five seconds until the closer has sent cleanup.
    for (int i = 0; i < 5000 && m_log.count(IRP_MJ_CLEANUP) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(1u, m_log.count(IRP_MJ_CLEANUP));
    // Close is held back while the pending request is still in flight.
    EXPECT_EQ(0u, m_log.count(IRP_MJ_CLOSE));
    // Completing the request lets the closer send close and return.
    completePending(STATUS_SUCCESS, 0);
    closer.join();
    EXPECT_EQ(1u, m_log.count(IRP_MJ_CLOSE));
    EXPECT_EQ(STATUS_SUCCESS, request->status());
}

TEST_F(IoManager, UnregisteredMajorFunctionNeverReachesTheDriver) {
    Kernel::FileHandle handle = open(u"\\\\.\\KTestIo");
    const size_t calls = m_log.total();
    uint32_t information = 99;
    // None of these majors has a dispatch routine, so each fails with zero information and no
    // logged call.
    for (UCHAR major : {IRP_MJ_FLUSH_BUFFERS, IRP_MJ_SHUTDOWN, IRP_MJ_FILE_SYSTEM_CONTROL,
                        IRP_MJ_INTERNAL_DEVICE_CONTROL, IRP_MJ_SYSTEM_CONTROL}) {
        EXPECT_EQ(STATUS_INVALID_DEVICE_REQUEST,
                  Kernel::sendRequest(handle,
                                      Kernel::Request::control(major, 0, nullptr, 0, nullptr, 0),
                                      &information));
        EXPECT_EQ(0u, information);
    }
    EXPECT_EQ(calls, m_log.total());
}

TEST_F(IoManager, DirectReadAndWriteMapTheCallersBuffer) {
    Kernel::FileHandle handle = open(u"\\\\.\\KTestIo");
    std::vector<uint8_t> buffer(4096, 0);
    uint32_t information = 0;
    ASSERT_EQ(
        STATUS_SUCCESS,
        Kernel::sendRequest(handle, Kernel::Request::read(buffer.data(), 4096, 512), &information));
    EXPECT_EQ(4096u, information);
    // The address the driver mapped is the caller's own buffer.
    EXPECT_EQ(static_cast<void*>(buffer.data()), m_log.mapped);
    for (size_t i = 0; i < buffer.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(512 + i), buffer[i]);

    const std::vector<uint8_t> data(1024, 0x3C);
    ASSERT_EQ(
        STATUS_SUCCESS,
        Kernel::sendRequest(handle, Kernel::Request::write(data.data(), 1024, 0), &information));
    EXPECT_EQ(data, m_log.written);
}

TEST_F(IoManager, FailedMappingReachesTheDriverAsANullAddress) {
    Kernel::FileHandle handle = open(u"\\\\.\\KTestIo");
    std::vector<uint8_t> buffer(512, 0x11);
    uint32_t information = 0;
    // Makes the next MDL mapping return null, so the driver takes its failure path.
    Kernel::failNextMdlMapping();
    EXPECT_EQ(
        STATUS_INSUFFICIENT_RESOURCES,
        Kernel::sendRequest(handle, Kernel::Request::read(buffer.data(), 512, 0), &information));
    EXPECT_EQ(0u, information);
    // The failed read changed none of the caller's bytes.
    EXPECT_EQ(std::vector<uint8_t>(512, 0x11), buffer);
    // The injected failure covers one mapping only, so the next read succeeds.
    EXPECT_EQ(
        STATUS_SUCCESS,
        Kernel::sendRequest(handle, Kernel::Request::read(buffer.data(), 512, 0), &information));
}

TEST_F(IoManager, OutDirectControlMapsTheOutputBuffer) {
    Kernel::FileHandle handle = open(u"\\\\.\\KTestIo");
    std::vector<uint8_t> out(100, 0);
    uint32_t information = 0;
    ASSERT_EQ(STATUS_SUCCESS,
              Kernel::sendRequest(
                  handle,
                  Kernel::Request::deviceControl(IOCTL_OUT_DIRECT, nullptr, 0, out.data(), 100),
                  &information));
    EXPECT_EQ(static_cast<void*>(out.data()), m_log.mapped);
    EXPECT_EQ(std::vector<uint8_t>(100, 0x5A), out);
}

TEST_F(IoManager, RequestLeftUncompletedIsCompletedAndReported) {
    Kernel::FileHandle handle = open(u"\\\\.\\KTestIo");
    uint32_t information = 0;
    // The I/O manager completes a request the driver returned without completing, keeps its
    // success status and logs a line about it.
    EXPECT_EQ(STATUS_SUCCESS,
              Kernel::sendRequest(
                  handle, Kernel::Request::deviceControl(IOCTL_NO_COMPLETE, nullptr, 0, nullptr, 0),
                  &information));
    EXPECT_TRUE(debugLineContains("without completing"));
}

TEST_F(IoManager, UnloadWithAnOpenHandleKeepsTheHandleSafe) {
    Kernel::FileHandle handle = open(u"\\\\.\\KTestIo");
    // Unloading with a handle still open succeeds and removes the device.
    ASSERT_EQ(STATUS_SUCCESS, Kernel::unloadDriver(m_driver));
    m_driver = nullptr;
    EXPECT_FALSE(Kernel::deviceExists(u"\\Device\\KTestIo"));
    const size_t calls = m_log.total();
    std::vector<uint8_t> buffer(512);
    uint32_t information = 0;
    // Requests through the stale handle fail without reaching the driver, and its close succeeds
    // without sending anything.
    EXPECT_EQ(
        STATUS_NO_SUCH_DEVICE,
        Kernel::sendRequest(handle, Kernel::Request::read(buffer.data(), 512, 0), &information));
    EXPECT_EQ(STATUS_SUCCESS, Kernel::closeDevice(handle));
    EXPECT_EQ(calls, m_log.total());
}

TEST_F(IoManager, FailedEntryLeavesNothingBehind) {
    // Starts non-null so the test can see loadDriver set it to null on failure.
    DRIVER_OBJECT* broken = reinterpret_cast<DRIVER_OBJECT*>(1);
    EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES,
              Kernel::loadDriver(failingDriverEntry, u"\\Registry\\Machine\\X\\Broken", &broken));
    EXPECT_EQ(nullptr, broken);
    EXPECT_FALSE(Kernel::deviceExists(u"\\Device\\KTestBroken"));
    EXPECT_FALSE(Kernel::linkTarget(u"\\??\\KTestBroken").has_value());
    // The loader logs what the failed driver left behind and names the driver after its registry
    // path.
    EXPECT_TRUE(debugLineContains("left by driver \\Driver\\Broken"));
}

TEST_F(IoManager, DriverWithoutUnloadRoutineStaysLoaded) {
    DRIVER_OBJECT* other = nullptr;
    ASSERT_EQ(STATUS_SUCCESS,
              Kernel::loadDriver([](DRIVER_OBJECT*, UNICODE_STRING*) { return STATUS_SUCCESS; },
                                 u"\\Registry\\Machine\\X\\NoUnload", &other));
    // Without DriverUnload the driver cannot be unloaded.
    EXPECT_EQ(STATUS_INVALID_DEVICE_REQUEST, Kernel::unloadDriver(other));
    other->DriverUnload = [](DRIVER_OBJECT*) {};
    EXPECT_EQ(STATUS_SUCCESS, Kernel::unloadDriver(other));
    // Unloading a driver that is already unloaded is an invalid parameter.
    EXPECT_EQ(STATUS_INVALID_PARAMETER, Kernel::unloadDriver(other));
}

} // namespace
