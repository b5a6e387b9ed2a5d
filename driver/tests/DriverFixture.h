// Loads the driver through its entry, as the system does, with its registry key in a private
// state directory, and talks to it only through requests.
#pragma once

#include "LowMemory.h"

#include "kernel/Kernel.h"
#include "shared/VDiskRecords.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace DriverTest {

inline const std::u16string RegistryPath =
    u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\PelkDrive";
inline const char* OptionsKey = "SYSTEM\\CurrentControlSet\\Services\\PelkDrive\\Options";

std::u16string u16(std::string_view text);

// What a mount request carries, with the defaults of a plain file mount.
struct MountOrder {
    uint32_t volume = 0;
    uint32_t kind = VDisk::StoreKindFile;
    std::string path; // file kind; empty sends a null pointer
    uint64_t size = 1 << 20;
    uint64_t offset = 0;
    uint32_t cipherId = 0;
    std::string password; // empty sends a null pointer
    uint8_t storedKey[VDisk::StoredKeyBytes] = {};
    bool readOnly = false;
};

// A buffer aligned for direct transfers.
class AlignedBuffer final {
public:
    explicit AlignedBuffer(size_t size, size_t alignment = 4096);
    ~AlignedBuffer();
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    uint8_t* m_data;
    size_t m_size;
};

// Bytes that differ per position and per seed.
void fillPattern(uint8_t* data, size_t length, uint32_t seed);

class DriverFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void setOption(const std::string& name, const Kernel::RegistryValue& value);
    NTSTATUS loadDriver();
    void load();
    // Closes every handle, unloads, and checks that nothing of the driver is left.
    void unload();
    bool loaded() const { return m_driver != nullptr; }

    Kernel::FileHandle& control();
    // Later control requests come from account `uid` (the control device is opened again).
    void actAs(uint32_t uid);
    // ... from process `pid` of account `uid`.
    void actAs(uint32_t uid, int32_t pid);
    NTSTATUS openControl(Kernel::FileHandle& out);
    NTSTATUS controlRequest(uint32_t code, void* in, uint32_t inLength, void* out = nullptr,
                            uint32_t outLength = 0, uint32_t* information = nullptr);

    NTSTATUS reserve(uint8_t letter, VDisk::VDiskReserve* answer = nullptr,
                     uint8_t* output = nullptr);
    NTSTATUS mount(const MountOrder& order);
    NTSTATUS unmount(int32_t volume);
    NTSTATUS query(uint8_t letter, VDisk::VDiskQuery& answer);
    // Reserve, then mount on the number reserve returned; returns that number.
    uint32_t reserveAndMount(uint8_t letter, MountOrder order);

    Kernel::FileHandle& volume(uint32_t number);
    NTSTATUS volumeControl(uint32_t number, uint32_t code, void* in, uint32_t inLength, void* out,
                           uint32_t outLength, uint32_t* information = nullptr);
    NTSTATUS readVolume(uint32_t number, void* buffer, uint32_t length, uint64_t offset,
                        uint32_t* information = nullptr);
    NTSTATUS writeVolume(uint32_t number, const void* buffer, uint32_t length, uint64_t offset,
                         uint32_t* information = nullptr);

    // A container file in the test's directory, filled with a pattern.
    std::string makeContainer(const std::string& name, uint64_t size, uint32_t seed = 1);
    std::vector<uint8_t> readFile(const std::string& path, uint64_t offset, size_t length);

    bool traced(const std::string& text) const;

    TestSupport::TempDir m_tempDir{"pelkdrive"};
    std::filesystem::path m_dir = m_tempDir.path();
    DRIVER_OBJECT* m_driver = nullptr;
    std::unique_ptr<Kernel::FileHandle> m_control;
    Kernel::CallerContext m_caller = Kernel::CallerContext::self();
    std::unique_ptr<Kernel::FileHandle> m_volumes[VDisk::VolumeCount];
};

} // namespace DriverTest
