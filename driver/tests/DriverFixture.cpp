/*
 * Test helpers that load the driver through the simulated kernel and reach it only by device
 * requests. Each request helper builds its record in a LowBlock and points at strings through
 * LowText. Control requests use a lazily opened control handle under the current caller, and
 * volume requests use one cached handle per volume number. SetUp resets kernel-wide state before a
 * test, and actAs drops the control handle so the next request reopens it as the new account.
 * unload closes every handle before unloading, then checks that no pool memory, system thread or
 * control device is left.
 */
#include "DriverFixture.h"

#include "DriverEntry.h"
#include "ServeHook.h"

#include "cipher/BlockCipher.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace DriverTest {

using namespace VDisk;

std::u16string u16(std::string_view text) {
    return Kernel::toUtf16(text);
}

AlignedBuffer::AlignedBuffer(size_t size, size_t alignment) : m_size(size) {
    // Rounds up to a whole number of alignment blocks; e.g. size 1000 with alignment 4096 gives
    // 4096, while size 0 gives 0 and so asks for one block instead.
    size_t rounded = (size + alignment - 1) / alignment * alignment;
    m_data = static_cast<uint8_t*>(std::aligned_alloc(alignment, rounded ? rounded : alignment));
    if (m_data == nullptr)
        throw std::bad_alloc();
    // Zeroes the rounded length, which covers every byte of size; for size 0 nothing is touched.
    std::memset(m_data, 0, rounded);
}

AlignedBuffer::~AlignedBuffer() {
    std::free(m_data);
}

void fillPattern(uint8_t* data, size_t length, uint32_t seed) {
    // The seed is multiplied before the loop so that neighbouring seeds start far apart; each
    // output byte is bits 16 to 23 of the state after one step.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        state = state * 214013u + 2531011u;
        data[i] = uint8_t(state >> 16);
    }
}

// Points the kernel at this test's temporary directory and clears trace lines, injected faults and
// armed allocation failures that an earlier test may have left.
void DriverFixture::SetUp() {
    Kernel::setStateDirectory(m_dir);
    Kernel::clearDebugLines();
    Kernel::clearFaults();
    Kernel::PoolStats::failAllocations(0, 0);
}

void DriverFixture::TearDown() {
    // The hook is cleared before unloading so that a test's hook is not left in place for the next
    // test.
    Driver::setServeHook(nullptr);
    // A test that has already called unload itself is not unloaded a second time.
    if (loaded())
        unload();
    Kernel::clearFaults();
    Kernel::PoolStats::failAllocations(0, 0);
}

void DriverFixture::setOption(const std::string& name, const Kernel::RegistryValue& value) {
    ASSERT_EQ(Kernel::machineRegistry().setValue(OptionsKey, name, value), STATUS_SUCCESS);
}

NTSTATUS DriverFixture::loadDriver() {
    return Kernel::loadDriver(&DriverEntry, RegistryPath, &m_driver);
}

void DriverFixture::load() {
    ASSERT_EQ(loadDriver(), STATUS_SUCCESS);
}

void DriverFixture::unload() {
    // The cached control and volume handles are closed before the unload, and the checks after it
    // expect zero outstanding pool bytes, no live system threads and no control device.
    m_control.reset();
    for (auto& handle : m_volumes)
        handle.reset();
    ASSERT_EQ(Kernel::unloadDriver(m_driver), STATUS_SUCCESS);
    m_driver = nullptr;
    EXPECT_EQ(Kernel::PoolStats::outstandingTotal(), 0u);
    EXPECT_EQ(Kernel::liveSystemThreads(), 0u);
    EXPECT_FALSE(Kernel::deviceExists(u"\\Device\\PelkDriveControl0"));
}

NTSTATUS DriverFixture::openControl(Kernel::FileHandle& out) {
    return Kernel::openDevice(u"\\\\.\\PelkDriveControl0", m_caller, out);
}

void DriverFixture::actAs(uint32_t uid) {
    // Dropping the control handle makes the next control() reopen the device under the new caller;
    // gid is simply set equal to uid.
    m_control.reset();
    m_caller.uid = uid;
    m_caller.gid = uid;
}

void DriverFixture::actAs(uint32_t uid, int32_t pid) {
    actAs(uid);
    // Runs after actAs(uid), which leaves pid alone, so only this overload changes the process.
    m_caller.pid = pid;
}

Kernel::FileHandle& DriverFixture::control() {
    // Opened on first use with whatever m_caller holds at that moment.
    if (!m_control) {
        m_control = std::make_unique<Kernel::FileHandle>();
        EXPECT_EQ(openControl(*m_control), STATUS_SUCCESS);
    }
    return *m_control;
}

NTSTATUS DriverFixture::controlRequest(uint32_t code, void* in, uint32_t inLength, void* out,
                                       uint32_t outLength, uint32_t* information) {
    // The driver always gets somewhere to write information, even when the caller passes null.
    uint32_t ignored = 0;
    return Kernel::sendRequest(control(),
                               Kernel::Request::deviceControl(code, in, inLength, out, outLength),
                               information ? information : &ignored);
}

NTSTATUS DriverFixture::reserve(uint8_t letter, VDiskReserve* answer, uint8_t* output) {
    LowBlock record(sizeof(VDiskReserve));
    LowBlock out(sizeof(VDiskReserve));
    record.as<VDiskReserve>().driveLetter = letter;
    uint32_t information = 0;
    NTSTATUS status = controlRequest(IOCTL_VDISK_RESERVE, record.data(), sizeof(VDiskReserve),
                                     out.data(), sizeof(VDiskReserve), &information);
    // The answer is copied from the input record, which the driver rewrites in place; the separate
    // output buffer is only returned through output.
    if (answer)
        *answer = record.as<VDiskReserve>();
    if (output)
        std::memcpy(output, out.data(), sizeof(VDiskReserve));
    return status;
}

NTSTATUS DriverFixture::mount(const MountOrder& order) {
    LowBlock record(sizeof(VDiskMount));
    // Both LowText copies stay alive until the request returns; an empty string is sent as address
    // 0, never as a pointer to an empty text.
    LowText path(order.path);
    LowText password(order.password);
    auto& r = record.as<VDiskMount>();
    r.volumeNumber = order.volume;
    r.storeKind = order.kind;
    r.dataSize = order.size;
    r.path = order.path.empty() ? 0 : path.address();
    r.cipherId = order.cipherId;
    r.password = order.password.empty() ? 0 : password.address();
    std::memcpy(r.storedKey, order.storedKey, sizeof(r.storedKey));
    r.dataOffset = order.offset;
    r.readOnly = order.readOnly ? 1 : 0;
    return controlRequest(IOCTL_VDISK_MOUNT, record.data(), sizeof(VDiskMount));
}

NTSTATUS DriverFixture::unmount(int32_t number) {
    // An 8-byte record with the signed number in its first four bytes and zeros after it.
    LowBlock record(8);
    std::memcpy(record.data(), &number, sizeof(number));
    return controlRequest(IOCTL_VDISK_UNMOUNT, record.data(), 8);
}

NTSTATUS DriverFixture::query(uint8_t letter, VDiskQuery& answer) {
    LowBlock record(sizeof(VDiskQuery));
    record.as<VDiskQuery>().driveLetter = letter;
    NTSTATUS status = controlRequest(IOCTL_VDISK_QUERY, record.data(), sizeof(VDiskQuery));
    // Copied back even when the query fails, so the caller sees exactly what the driver left in
    // the record.
    answer = record.as<VDiskQuery>();
    return status;
}

uint32_t DriverFixture::reserveAndMount(uint8_t letter, MountOrder order) {
    VDiskReserve answer{};
    // Uses EXPECT rather than ASSERT, so a failure is recorded and the reserved number is still
    // returned.
    EXPECT_EQ(reserve(letter, &answer), STATUS_SUCCESS);
    order.volume = answer.volumeNumber;
    EXPECT_EQ(mount(order), STATUS_SUCCESS);
    return answer.volumeNumber;
}

Kernel::FileHandle& DriverFixture::volume(uint32_t number) {
    // Handles are cached by volume number and opened as the test process itself, not as m_caller,
    // so actAs does not change who makes volume requests.
    auto& handle = m_volumes[number];
    if (!handle) {
        handle = std::make_unique<Kernel::FileHandle>();
        std::u16string name = u"\\\\.\\PelkDriveVolume" + u16(std::to_string(number));
        EXPECT_EQ(Kernel::openDevice(name, Kernel::CallerContext::self(), *handle), STATUS_SUCCESS);
    }
    return *handle;
}

NTSTATUS DriverFixture::volumeControl(uint32_t number, uint32_t code, void* in, uint32_t inLength,
                                      void* out, uint32_t outLength, uint32_t* information) {
    uint32_t ignored = 0;
    return Kernel::sendRequest(volume(number),
                               Kernel::Request::deviceControl(code, in, inLength, out, outLength),
                               information ? information : &ignored);
}

NTSTATUS DriverFixture::readVolume(uint32_t number, void* buffer, uint32_t length, uint64_t offset,
                                   uint32_t* information) {
    uint32_t ignored = 0;
    return Kernel::sendRequest(volume(number), Kernel::Request::read(buffer, length, offset),
                               information ? information : &ignored);
}

NTSTATUS DriverFixture::writeVolume(uint32_t number, const void* buffer, uint32_t length,
                                    uint64_t offset, uint32_t* information) {
    uint32_t ignored = 0;
    return Kernel::sendRequest(volume(number), Kernel::Request::write(buffer, length, offset),
                               information ? information : &ignored);
}

std::string DriverFixture::makeContainer(const std::string& name, uint64_t size, uint32_t seed) {
    std::string path = (m_dir / name).string();
    std::vector<uint8_t> bytes(size);
    fillPattern(bytes.data(), bytes.size(), seed);
    // The container holds exactly size bytes of the pattern for seed.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::vector<uint8_t> DriverFixture::readFile(const std::string& path, uint64_t offset,
                                             size_t length) {
    std::vector<uint8_t> bytes(length);
    int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    // Expects a full read of length bytes at offset; a short file fails the check and leaves the
    // missing bytes zero.
    EXPECT_EQ(::pread(fd, bytes.data(), length, off_t(offset)), ssize_t(length));
    ::close(fd);
    return bytes;
}

bool DriverFixture::traced(const std::string& text) const {
    // True as soon as any trace line contains text anywhere within it.
    for (const std::string& line : Kernel::debugLines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace DriverTest
